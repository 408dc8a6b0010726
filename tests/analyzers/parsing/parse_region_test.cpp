#include "analyzers/parsing/parse_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace railvane::parse_region {
namespace {

TEST(ParseRegion, ScopesNestAndRestore) {
  EXPECT_FALSE(active());
  {
    const Scope outer;
    EXPECT_TRUE(active());
    {
      const Scope inner;
      EXPECT_TRUE(active());
    }
    EXPECT_TRUE(active());
  }
  EXPECT_FALSE(active());
}

// Each case runs on a thread of its own, with a slot of its own.
template <class Case>
void on_new_thread(Case run) {
  std::thread(run).join();
}

TEST(ParseRegion, BlocksAreAlignedOwnedAndZeroedWhenReused) {
  {
    const Scope probing;
    void* probe = allocate(8, false);
    if (probe == nullptr) GTEST_SKIP() << "no region in this build";
    release(probe);
  }
  on_new_thread([] {
    const Scope scope;
    std::vector<void*> blocks;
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
  });

  void* elsewhere = std::malloc(64);
  EXPECT_FALSE(owns(elsewhere));
  EXPECT_FALSE(owns(nullptr));
  std::free(elsewhere);
}

TEST(ParseRegion, ASlotStartsOverZeroedWhereAskedOnceItsBlocksAreFreed) {
  on_new_thread([] {
    const Scope scope;
    void* first = allocate(4000, false);
    if (first == nullptr) GTEST_SKIP() << "no region in this build";
    std::memset(first, 0xEF, 4000);
    release(first);
    // The slot starts over at its front, where the old block was.
    auto* fresh = static_cast<unsigned char*>(allocate(3000, true));
    ASSERT_EQ(static_cast<void*>(fresh), first);
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(fresh[i], 0) << i;
    // A block freed on another thread is kept: the slot goes on past it.
    std::thread([fresh] { release(fresh); }).join();
    void* next = allocate(3000, false);
    EXPECT_NE(next, static_cast<void*>(fresh));
    release(next);
    hand_back();  // a block still lives: nothing to hand back
  });
}

// All blocks at once: only for the holding the slot still has, and then
// as if each were freed.
TEST(ParseRegion, AllBlocksGoAtOnceOnlyForTheHoldingAsked) {
  on_new_thread([] {
    const Scope scope;
    void* first = allocate(100, false);
    if (first == nullptr) GTEST_SKIP() << "no region in this build";
    void* second = allocate(5000, false);
    const Holding two = holding();
    EXPECT_EQ(two.live, 2u);
    EXPECT_FALSE(release_all(Holding{}));
    EXPECT_FALSE(release_all(Holding{two.slot, 1}));
    EXPECT_FALSE(release_all(Holding{two.slot + 1, 2}));
    void* third = allocate(100, false);
    EXPECT_FALSE(release_all(two));  // a block was made since
    release(third);
    EXPECT_EQ(holding(), two);
    EXPECT_TRUE(release_all(two));
    EXPECT_EQ(holding(), (Holding{two.slot, 0}));
    // The slot starts over at its front.
    EXPECT_EQ(allocate(64, true), first);
    (void)second;
  });
}

// Slots are fewer than the threads a long process starts: a thread that
// ends hands its slot on.
TEST(ParseRegion, SlotsOfEndedThreadsServeNewOnes) {
  for (int thread = 0; thread < 200; ++thread) {
    on_new_thread([thread] {
      const Scope scope;
      void* p = allocate(100, false);
      if (p == nullptr) GTEST_SKIP() << "no region in this build";
      EXPECT_TRUE(owns(p)) << thread;
      release(p);
    });
  }
}

}  // namespace
}  // namespace railvane::parse_region
