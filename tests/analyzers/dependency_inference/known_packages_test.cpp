/*
 * Checks the built-in catalogue of known packages, first by looking up sample specifiers and then
 * by walking its rows. Lookup goes by row order, so the position of a row decides the result when
 * patterns of several rows fit. The second test guards that order and the size of the table
 * against careless edits.
 */
#include "analyzers/dependency_inference/known_packages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace railvane {
namespace {

// Turns the row pointer into an optional name, so that a miss (null) and a hit can be compared
// with the same expected type.
std::optional<std::string> found(std::string_view specifier) {
  const KnownPackage* row = find_known_package(specifier);
  if (!row) return std::nullopt;
  return std::string(row->name);
}

TEST(FindKnownPackage, MatchesByNameSubpathRootAndScopePrefix) {
  struct Case {
    const char* specifier;
    std::optional<std::string> name;
  };
  // "pg/lib/client" and "psycopg2.extras" match since a separator follows the pattern, while
  // "@prisma/clientx" fails because "x" follows it.
  const Case cases[] = {
      {"pg", "Postgres client"},
      {"pg/lib/client", "Postgres client"},
      {"psycopg2.extras", "Postgres client"},
      {"pg-pool", std::nullopt},  // neither "/" nor "." follows "pg"
      {"@aws-sdk/client-s3", "AWS SDK"},
      {"aws-sdk", "AWS SDK"},
      {"boto3", "AWS SDK"},
      {"@aws-sdk", std::nullopt},  // the "/" belongs to the pattern
      {"kysely", "Kysely"},        // row order: before "ky" of HTTP client
      {"ky", "HTTP client"},
      {"ky/distribution", "HTTP client"},
      {"./redis", std::nullopt},  // a relative import has an empty root
      {"requests.adapters", "HTTP client"},
      {"redis.asyncio", "Redis"},
      {"ioredis", "Redis"},
      {"Stripe", std::nullopt},  // exact case
      {"stripe", "Stripe"},
      {"@prisma/client", "Prisma"},
      {"@prisma/client/runtime", "Prisma"},
      {"@prisma/clientx", std::nullopt},
      {"sqlalchemy.orm", "SQLAlchemy"},
      {"firebase_admin.auth", "Firebase"},
      {"", std::nullopt},
      {"express", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.specifier), c.name) << c.specifier;
  }
}

TEST(FindKnownPackage, CatalogueHasItsShape) {
  size_t patterns = 0;
  size_t slash_patterns = 0;
  for (const KnownPackage& row : KNOWN_PACKAGES) {
    EXPECT_TRUE(row.kind == DependencyKind::Datastore ||
                row.kind == DependencyKind::External)
        << row.name;
    for (std::string_view pattern : row.patterns) {
      ++patterns;
      if (pattern.ends_with('/')) ++slash_patterns;
      // Every pattern finds its own row or an earlier one.
      const KnownPackage* hit = find_known_package(pattern);
      ASSERT_NE(hit, nullptr) << pattern;
      // Rows lie in one table, so a lower address means an earlier row; a pattern may be shadowed
      // by an earlier row but must not fall through to a later one.
      EXPECT_LE(hit, &row) << pattern;
    }
  }
  // Adding or removing a pattern means changing this total too.
  EXPECT_EQ(patterns, 46u);
  EXPECT_EQ(slash_patterns, 1u);
  EXPECT_EQ(KNOWN_PACKAGES.front().name, "Prisma");
  EXPECT_EQ(KNOWN_PACKAGES.back().name, "Algolia");
  // Fixed positions make a row inserted or moved ahead of them show up here.
  EXPECT_EQ(KNOWN_PACKAGES[17].name, "Elasticsearch");
  EXPECT_EQ(KNOWN_PACKAGES[18].kind, DependencyKind::External);
}

}  // namespace
}  // namespace railvane
