#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analyzers/tracing/module_table.h"

namespace railvane {
namespace {

namespace fs = std::filesystem;

// Every look-up answers as the ordered map of paths does, spellings with
// runs of separators included.
TEST(ModuleTable, FindsWhatThePathMapFinds) {
  std::map<fs::path, int> modules;
  int n = 0;
  for (const char* key :
       {"/r/app/api/users/route.ts", "/r/app/api/users/[id]/route.ts",
        "/r/lib/db.ts", "/r/lib/db/index.ts", "/r/lib//legacy.ts", "/r/lib/",
        "relative/a.js", "/", "/r/lib/./db.ts"}) {
    modules.emplace(key, n++);
  }
  const ModuleTable<int> table(modules);
  ASSERT_EQ(table.size(), modules.size());
  for (const char* probe :
       {"/r/app/api/users/route.ts", "/r/app/api/users/[id]/route.ts",
        "/r//app/api/users/route.ts", "//r/lib/db.ts", "/r/lib/db.ts/",
        "/r/lib/legacy.ts", "/r/lib//legacy.ts", "/r/lib", "/r/lib//",
        "/r/lib/./db.ts", "/r/lib/db", "relative/a.js", "relative//a.js",
        "/relative/a.js", "/", "//", "", "/r/lib/db/index.ts"}) {
    auto expected = modules.find(probe);
    const auto* found = table.find(probe);
    if (expected == modules.end()) {
      EXPECT_EQ(found, nullptr) << probe;
    } else {
      ASSERT_NE(found, nullptr) << probe;
      EXPECT_EQ(found->second, expected->second) << probe;
      EXPECT_EQ(&table.entry(*table.number(probe)), &*expected) << probe;
    }
  }
}

TEST(ModuleTable, EmptyIndexFindsNothing) {
  const std::map<fs::path, int> none;
  const ModuleTable<int> table(none);
  EXPECT_EQ(table.find("/a.js"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

}  // namespace
}  // namespace railvane
