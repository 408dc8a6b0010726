/*
 * Checks how configured dependency rules are compiled and then matched against a file's path and
 * imports. Small builders make rules and imports from a few fields, compile a config that holds
 * just those rules, and spell out the expected matches. A rule is known by its index in the
 * config, both in the compiled tables and in the matches, so the order of the rules in a case is
 * part of what it checks. The list of specifier prefixes is tested by itself first.
 */
#include "analyzers/dependency_inference/custom_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace railvane {
namespace {

// The kind is the same for every rule here because a match holds only the rule index, the detail
// text, a line and a flag, so the kind cannot affect a comparison.
DependencyRule rule(std::string name, std::vector<std::string> globs,
                    std::vector<std::string> packages) {
  DependencyRule r;
  r.name = std::move(name);
  r.kind = DependencyKind::Datastore;
  r.path_globs = std::move(globs);
  r.packages = std::move(packages);
  return r;
}

ImportRecord import(std::string specifier, uint32_t line) {
  ImportRecord record;
  record.specifier = std::move(specifier);
  record.line = line;
  return record;
}

CompiledDependencyRules compiled(std::vector<DependencyRule> rules) {
  // Starting from the default config leaves the dependency rules as the only input that differs
  // between cases.
  RailvaneConfig config = default_config();
  config.dependency = std::move(rules);
  auto result = CompiledDependencyRules::compile(config);
  EXPECT_TRUE(result.has_value());
  return std::move(result).value();
}

// A path match has no import to point at, so its line is fixed at 1 and its flag is false.
DependencyRuleMatch path_match(size_t rule) {
  return {rule, "Configured path match", 1, false};
}

// The detail quotes the specifier as the file imports it, not the package the rule names: rule
// "express" with import "express/lib/router" gives "Configured package match: express/lib/router".
DependencyRuleMatch package_match(size_t rule, std::string specifier,
                                  uint32_t line) {
  return {rule, "Configured package match: " + specifier, line, true};
}

TEST(SpecifierPrefixes, LongestFirstUpToEachSeparator) {
  using List = std::vector<std::string>;
  EXPECT_EQ(specifier_prefixes("a/b/c", '/'), (List{"a/b/c", "a/b", "a"}));
  EXPECT_EQ(specifier_prefixes("a.b.c", '.'), (List{"a.b.c", "a.b", "a"}));
  // The only separator is at index 1, so the one shorter prefix is ".", the text before it.
  EXPECT_EQ(specifier_prefixes("./db", '/'), (List{"./db", "."}));
  // A separator at index 0 leaves an empty prefix, which stays in the list.
  EXPECT_EQ(specifier_prefixes(".models", '.'), (List{".models", ""}));
  EXPECT_EQ(specifier_prefixes("pg-pool", '/'), (List{"pg-pool"}));
  // Empty input still gives one entry, the specifier itself, so the list is not empty.
  EXPECT_EQ(specifier_prefixes("", '/'), (List{""}));
}

TEST(CompiledDependencyRules, CompileCollectsGlobsAndPackages) {
  CompiledDependencyRules none = compiled({});
  // With no glob in the rules there is no glob set at all, rather than an empty one, so code that
  // uses path_globs has to test it first.
  EXPECT_FALSE(none.path_globs.has_value());
  EXPECT_TRUE(none.packages.empty());
  EXPECT_TRUE(none.match_file("src/a.ts", {import("pg", 1)}, '/').empty());

  CompiledDependencyRules rules =
      compiled({rule("A", {"src/db/**"}, {"pg", "pg", "redis"}),
                rule("B", {}, {"pg"}), rule("C", {"*.ts", "lib/**"}, {})});
  ASSERT_TRUE(rules.path_globs.has_value());
  EXPECT_EQ(rules.glob_rule, (std::vector<size_t>{0, 2, 2}));
  // A names "pg" twice but is listed once, and B shares the package, so the entry holds the
  // indexes 0 and 1 in ascending order.
  EXPECT_EQ(rules.packages.at("pg"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(rules.packages.at("redis"), (std::vector<size_t>{0}));
  EXPECT_EQ(rules.rules.size(), 3u);
}

TEST(CompiledDependencyRules, CompileFailsOnABadGlob) {
  RailvaneConfig config = default_config();
  // The first glob is good and the second is not: one bad glob fails the whole compilation instead
  // of being skipped.
  config.dependency = {rule("A", {"ok/**", "src/[a"}, {})};
  auto result = CompiledDependencyRules::compile(config);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
}

TEST(CompiledDependencyRules, MatchFile) {
  struct Case {
    const char* what;
    std::vector<DependencyRule> rules;
    std::string path;
    std::vector<ImportRecord> imports;
    char separator;
    std::vector<DependencyRuleMatch> expected;
  };
  // For "@aws-sdk/client-s3/dist/x" the prefixes cut at "/" include "@aws-sdk/client-s3" and
  // "@aws-sdk", so both the package rule and the scope rule match, each once. "express-session"
  // has no "/" and so no prefix "express".
  const Case cases[] = {
      {"package and its subpath, not a longer name",
       {rule("Express", {}, {"express"})},
       "src/a.ts",
       {import("express-session", 1), import("express/lib/router", 4)},
       '/',
       {package_match(0, "express/lib/router", 4)}},
      {"dotted module with the Python separator",
       {rule("SQLAlchemy", {}, {"sqlalchemy"})},
       "app/db.py",
       {import("sqlalchemy.orm", 3)},
       '.',
       {package_match(0, "sqlalchemy.orm", 3)}},
      {"dotted module with the JavaScript separator",
       {rule("SQLAlchemy", {}, {"sqlalchemy"})},
       "app/db.py",
       {import("sqlalchemy.orm", 3)},
       '/',
       {}},
      {"scoped package subpath and scope-only rule",
       {rule("S3", {}, {"@aws-sdk/client-s3"}), rule("AWS", {}, {"@aws-sdk"})},
       "src/a.ts",
       {import("@aws-sdk/client-s3/dist/x", 2)},
       '/',
       {package_match(0, "@aws-sdk/client-s3/dist/x", 2),
        package_match(1, "@aws-sdk/client-s3/dist/x", 2)}},
      {"package match replaces the path match of its rule",
       {rule("Db", {"src/db/**"}, {"pg"})},
       "src/db/client.ts",
       {import("pg", 7)},
       '/',
       {package_match(0, "pg", 7)}},
      {"earliest import decides detail and line",
       {rule("Db", {}, {"pg", "mysql2"})},
       "src/a.ts",
       {import("mysql2", 3), import("pg", 9)},
       '/',
       {package_match(0, "mysql2", 3)}},
      {"one package named by two rules matches both in rule order",
       {rule("A", {}, {"pg"}), rule("B", {}, {"pg"})},
       "src/a.ts",
       {import("pg", 2)},
       '/',
       {package_match(0, "pg", 2), package_match(1, "pg", 2)}},
      {"wildcard crosses slashes",
       {rule("Ts", {"*.ts"}, {})},
       "src/db/client.ts",
       {},
       '/',
       {path_match(0)}},
      {"glob case matters",
       {rule("Db", {"src/DB/*.ts"}, {})},
       "src/db/client.ts",
       {},
       '/',
       {}},
      {"path matches of several rules ascend, one per rule",
       {rule("A", {"lib/**"}, {}), rule("B", {"src/**", "**/*.ts"}, {}),
        rule("C", {"src/*"}, {})},
       "src/x.ts",
       {},
       '/',
       {path_match(1), path_match(2)}},
      {"package text compared exactly",
       {rule("Redis", {}, {"Redis"})},
       "src/a.ts",
       {import("redis", 1)},
       '/',
       {}},
  };
  for (const Case& c : cases) {
    CompiledDependencyRules rules = compiled(c.rules);
    // The whole list is compared, so a surplus match, a second match for the same rule or a wrong
    // order fails as well as a missing match.
    EXPECT_EQ(rules.match_file(c.path, c.imports, c.separator), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace railvane
