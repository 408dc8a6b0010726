// Configured dependency rules as the driver prepares them and the module
// index applies them to the files of a tree.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzers/dependency_inference/custom_rules.h"
#include "analyzers/javascript/index.h"
#include "support/analysis.h"

namespace railvane {
namespace {

using namespace railvane::testing;

DependencyRule rule(std::string name, std::vector<std::string> globs,
                    std::vector<std::string> packages) {
  DependencyRule r;
  r.name = std::move(name);
  r.kind = DependencyKind::Datastore;
  r.path_globs = std::move(globs);
  r.packages = std::move(packages);
  return r;
}

// Runs the same matching through the JavaScript module index, so that the imports come from parsed
// files instead of hand-made records.
TEST(DependencyRules, MatchFilesOfATreeByPathGlobAndPackagePrefix) {
  TempDir tmp;
  // The root is made canonical before the file paths are built from it, so the paths given to the
  // index and the keys looked up later share one spelling.
  fs::path root = fs::canonical(tmp.dir("proj"));
  write_file(root / "src/db/client.ts", "export const db = 1;\n");
  write_file(root / "src/users.ts",
             "import x from 'express-session';\n"
             "import { Pool } from '@acme/db/pool';\n");
  write_file(root / "src/db/pool.ts",
             "import pg from 'pg';\nexport default pg;\n");

  RailvaneConfig config = default_config();
  // The order fixes the indexes in the results: 0 is Database, 1 is Acme, 2 is Sessions.
  config.dependency = {rule("Database", {"src/db/**"}, {"pg"}),
                       rule("Acme", {}, {"@acme"}),
                       rule("Sessions", {}, {"express"})};
  auto compiled = CompiledDependencyRules::compile(config);
  ASSERT_TRUE(compiled.has_value());
  // The index takes the compiled rules as a shared, read-only object.
  auto rules =
      std::make_shared<const CompiledDependencyRules>(std::move(*compiled));

  std::vector<fs::path> paths = {root / "src/db/client.ts",
                                 root / "src/db/pool.ts",
                                 root / "src/users.ts"};
  JsModuleIndex index = build_js_module_index(root, paths, rules);

  using Matches = std::vector<DependencyRuleMatch>;
  // A file without an entry counts as having no matches, which keeps a failed comparison readable.
  auto matches_of = [&](const char* file) {
    auto it = index.rule_matches.find(root / file);
    return it == index.rule_matches.end() ? Matches{} : it->second;
  };
  EXPECT_EQ(matches_of("src/db/client.ts"),
            (Matches{{0, "Configured path match", 1, false}}));
  EXPECT_EQ(matches_of("src/db/pool.ts"),
            (Matches{{0, "Configured package match: pg", 1, true}}));
  EXPECT_EQ(matches_of("src/users.ts"),
            (Matches{{1, "Configured package match: @acme/db/pool", 2, true}}));
}

}  // namespace
}  // namespace railvane
