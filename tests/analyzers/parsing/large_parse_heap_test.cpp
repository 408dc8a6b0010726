#include "analyzers/parsing/large_parse_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace railvane::large_parse_heap {
namespace {

TEST(LargeParseHeap, ScopesNestAndRestore) {
  EXPECT_FALSE(active());
  {
    const Scope outer(true);
    EXPECT_TRUE(active());
    {
      const Scope inner(false);  // changes nothing
      EXPECT_TRUE(active());
    }
    EXPECT_TRUE(active());
  }
  EXPECT_FALSE(active());
  const Scope off(false);
  EXPECT_FALSE(active());
}

TEST(LargeParseHeap, BlocksAreAlignedOwnedAndZeroedWhenReused) {
  const Scope scope(true);
  void* probe = allocate(8, false);
  if (probe == nullptr) GTEST_SKIP() << "no region in this build";
  std::vector<void*> blocks = {probe};
  // Sizes across the small classes and the powers of two.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{1008},
        size_t{1009}, size_t{5000}, size_t{1} << 20}) {
    void* p = allocate(size, false);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
    EXPECT_TRUE(owns(p));
    EXPECT_GE(capacity(p), size);
    std::memset(p, 0xAB, size);
    blocks.push_back(p);
  }
  // A freed block comes back for its class, zeroed when asked for.
  void* dirty = allocate(200, false);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xCD, 200);
  release(dirty);
  auto* again = static_cast<unsigned char*>(allocate(200, true));
  ASSERT_EQ(static_cast<void*>(again), dirty);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(again[i], 0) << i;
  blocks.push_back(again);
  // Past a slot: the caller's heap serves instead.
  EXPECT_EQ(allocate(SIZE_MAX / 2, false), nullptr);
  for (void* p : blocks) release(p);

  void* elsewhere = std::malloc(64);
  EXPECT_FALSE(owns(elsewhere));
  EXPECT_FALSE(owns(nullptr));
  std::free(elsewhere);
}

}  // namespace
}  // namespace railvane::large_parse_heap
