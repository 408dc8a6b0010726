/*
 * Checks a look-up table built over an ordered map from paths to modules, and a memo built over
 * that table. The map is the reference: a probe goes to both, and the table must give back the
 * map's own entry, at the same address, or null where the map has none. The memo is asked with a
 * reference to a module inside the map and keeps the value first made for it. Map, table and memo
 * are built in that order, each from the one before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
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
  // Paths compare component by component without being normalized, so "/r/lib/./db.ts" and
  // "/r/lib/db.ts" stay two keys, while "/r/lib//legacy.ts" equals "/r/lib/legacy.ts".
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
    for (const auto& [key, number] : modules) {
      EXPECT_EQ(same_path(probe, key), fs::path(probe) == key)
          << probe << " / " << key;
    }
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
  // The map's own keys, asked for by address, and copies of them.
  for (const auto& entry : modules) {
    EXPECT_EQ(table.find(entry.first), &entry) << entry.first;
    const fs::path copy = entry.first;
    EXPECT_EQ(table.find(copy), &entry) << entry.first;
  }
}

TEST(ModuleTable, EmptyIndexFindsNothing) {
  const std::map<fs::path, int> none;
  const ModuleTable<int> table(none);
  EXPECT_EQ(table.find("/a.js"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

// Threads that ask for one module's value at once all read one value, made
// from that module; a module outside the table is refused.
TEST(ModuleTable, MemoHandsEveryThreadOneValue) {
  std::map<fs::path, int> modules{{"/a.js", 1}, {"/b.js", 2}};
  const ModuleTable<int> table(modules);
  const ModuleMemo<int, std::string> memo(table);
  constexpr size_t kThreads = 8;
  std::vector<const std::string*> seen(kThreads);
  {
    // The jthreads join when this block closes, so every slot of `seen` is written before the loop
    // below reads it. Each thread writes only its own slot.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        seen[t] = &memo.get(modules.at("/b.js"),
                            [](int m) { return std::to_string(m * 10); });
      });
    }
  }
  for (const std::string* value : seen) {
    EXPECT_EQ(value, seen.front());
    EXPECT_EQ(*value, "20");
  }
  // This maker would give an empty string, yet the address is still that of "20": a value already
  // made is not replaced.
  EXPECT_EQ(&memo.get(modules.at("/b.js"), [](int) { return std::string(); }),
            seen.front());
  // Equal in value to the module of "/a.js" but at another address, so the memo must tell modules
  // by identity.
  const int stray = 1;
  EXPECT_THROW(memo.get(stray, [](int) { return std::string(); }),
               std::out_of_range);
}

}  // namespace
}  // namespace railvane
