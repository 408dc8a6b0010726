/*
 * Holds the table of known packages and looks an import specifier up in it. The search walks the
 * rows in order and stops at the first pattern that fits, so moving a row can change the result.
 * One matcher serves both import styles: subpaths after "/" and dotted module names, whose first
 * part is passed along as `root`.
 */
#include "analyzers/dependency_inference/known_packages.h"

namespace railvane {

namespace {
constexpr DependencyKind kStore = DependencyKind::Datastore;
constexpr DependencyKind kExternal = DependencyKind::External;
}  // namespace

// Row order decides ties: "kysely" must hit Kysely before "ky" of the HTTP
// clients could.
const std::array<KnownPackage, 28> KNOWN_PACKAGES = {{
    {"Prisma", {"@prisma/client"}, kStore},
    {"Drizzle", {"drizzle-orm"}, kStore},
    {"TypeORM", {"typeorm"}, kStore},
    {"Sequelize", {"sequelize"}, kStore},
    {"Mongoose", {"mongoose"}, kStore},
    {"Postgres client", {"pg", "asyncpg", "psycopg", "psycopg2"}, kStore},
    {"MySQL client", {"mysql2"}, kStore},
    {"Redis", {"redis", "ioredis"}, kStore},
    {"SQLAlchemy", {"sqlalchemy"}, kStore},
    {"SQLModel", {"sqlmodel"}, kStore},
    {"PyMongo", {"pymongo"}, kStore},
    {"MongoDB", {"mongodb"}, kStore},
    {"SQLite", {"better-sqlite3", "aiosqlite"}, kStore},
    {"Knex", {"knex"}, kStore},
    {"Kysely", {"kysely"}, kStore},
    {"Supabase", {"@supabase/supabase-js", "supabase"}, kStore},
    {"Firebase", {"firebase-admin", "firebase_admin"}, kStore},
    {"Elasticsearch", {"@elastic/elasticsearch", "elasticsearch"}, kStore},
    {"Stripe", {"stripe"}, kExternal},
    {"AWS SDK", {"aws-sdk", "@aws-sdk/", "boto3"}, kExternal},
    {"Twilio", {"twilio"}, kExternal},
    {"SendGrid", {"@sendgrid/mail", "sendgrid"}, kExternal},
    {"OpenAI", {"openai"}, kExternal},
    {"HTTP client",
     {"axios", "got", "undici", "node-fetch", "ky", "requests", "httpx",
      "aiohttp"},
     kExternal},
    {"Resend", {"resend"}, kExternal},
    {"Postmark", {"postmark"}, kExternal},
    {"Cloudinary", {"cloudinary"}, kExternal},
    {"Algolia", {"algoliasearch"}, kExternal},
}};

namespace {

bool pattern_matches(std::string_view pattern, std::string_view specifier,
                     std::string_view root) {
  // Covers a whole scope: "@aws-sdk/" matches "@aws-sdk/client-s3".
  if (pattern.ends_with('/')) return specifier.starts_with(pattern);
  if (specifier == pattern || root == pattern) return true;
  // The slash must follow the pattern directly, so "pg/lib" matches "pg" but "pg-promise" does
  // not. The size test comes first because it keeps the index within the specifier.
  return specifier.size() > pattern.size() && specifier.starts_with(pattern) &&
         specifier[pattern.size()] == '/';
}

}  // namespace

const KnownPackage* find_known_package(std::string_view specifier) {
  // Without a dot, find gives npos and the root is the whole specifier; "sqlalchemy.orm" gives
  // "sqlalchemy". A relative specifier such as "./pg" has an empty root, which equals no pattern.
  std::string_view root = specifier.substr(0, specifier.find('.'));
  for (const KnownPackage& row : KNOWN_PACKAGES) {
    for (std::string_view pattern : row.patterns) {
      // Points into the constant table, so the caller must not free it.
      if (pattern_matches(pattern, specifier, root)) return &row;
    }
  }
  return nullptr;
}

}  // namespace railvane
