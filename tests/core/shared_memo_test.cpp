#include "core/shared_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parallel.h"

namespace railvane {
namespace {

// Workers adding the same keys at once all get the entry added first, and
// every entry stays where it was while the shards grow.
TEST(SharedMemo, FirstAddWinsAndEntriesStayPut) {
  SharedMemo<std::string> memo;
  constexpr size_t kKeys = 2000;
  constexpr size_t kWorkers = 8;
  std::vector<std::vector<const std::string*>> seen(
      kWorkers, std::vector<const std::string*>(kKeys));
  parallel_for(kWorkers, kWorkers, [&](size_t worker) {
    for (size_t k = 0; k < kKeys; ++k) {
      const std::string key = "key " + std::to_string(k);
      const std::string& entry =
          memo.add(key, key + " from " + std::to_string(worker));
      EXPECT_EQ(entry.substr(0, key.size() + 6), key + " from ");
      seen[worker][k] = &entry;
    }
  });
  for (size_t k = 0; k < kKeys; ++k) {
    const std::string* found = memo.find("key " + std::to_string(k));
    ASSERT_NE(found, nullptr) << k;
    for (size_t worker = 0; worker < kWorkers; ++worker)
      EXPECT_EQ(seen[worker][k], found) << k;
  }
  EXPECT_EQ(memo.find("key"), nullptr);
  EXPECT_EQ(memo.find(""), nullptr);
}

}  // namespace
}  // namespace railvane
