#include "core/heap_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace railvane {
namespace {

// A thread's heap as glibc reserves it (writable front, reserved rest),
// between a library and a thread's stack, in /proc/self/maps form.
constexpr const char* kMaps =
    "55d0c0000000-55d0c0021000 rw-p 00000000 00:00 0          [heap]\n"
    "7f0000000000-7f0000021000 rw-p 00000000 00:00 0 \n"
    "7f0000021000-7f0004000000 ---p 00000000 00:00 0 \n"
    "7f0004000000-7f0008000000 rw-p 00000000 00:00 0 \n"
    "7f0008000000-7f000c000000 rw-p 00000000 00:00 0 \n"
    "7f000c000000-7f000c200000 r-xp 00000000 fe:00 4242       "
    "/usr/lib/libx.so\n"
    "7f000c200000-7f0010000000 rw-p 00000000 00:00 0 \n"
    "7f0010000000-7f0010001000 ---p 00000000 00:00 0 \n"
    "7f0010001000-7f0014000000 rw-s 00000000 00:01 77         /dev/zero "
    "(deleted)\n"
    "7fff00000000-7fff00021000 rw-p 00000000 00:00 0          [stack]\n";

TEST(HeapPages, MapsShowAnonymousRange) {
  constexpr uintptr_t kSpan = uintptr_t{64} << 20;
  struct Case {
    uintptr_t begin;
    size_t size;
    bool anonymous;
  };
  const Case cases[] = {
      // Writable front and reserved rest: one heap.
      {0x7f0000000000, kSpan, true},
      // Two heaps the kernel merged into one mapping, asked for the second.
      {0x7f0004000000, kSpan, true},
      {0x7f0006000000, size_t{32} << 20, true},
      // A library inside the range.
      {0x7f000a000000, kSpan, false},
      // A shared mapping, and a name.
      {0x7f0010000000, kSpan, false},
      {0x55d0c0000000, 0x21000, false},
      {0x7fff00000000, 0x1000, false},
      // Across a hole, and past the last mapping.
      {0x7f0014000000, kSpan, false},
      {0x800000000000, kSpan, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maps_show_anonymous_range(kMaps, c.begin, c.size), c.anonymous)
        << std::hex << c.begin;
  }
  // Lines that cannot be read show nothing.
  EXPECT_FALSE(
      maps_show_anonymous_range("not a mapping\n", 0x7f0000000000, kSpan));
  EXPECT_FALSE(maps_show_anonymous_range("", 0x7f0000000000, kSpan));
}

// Without begin, no thread's heap is advised; taking the advice back is
// safe any number of times.
TEST(HeapPages, AdviceIsOptional) {
  advise_huge_pages_for_this_heap();
  end_huge_pages_for_worker_heaps();
  end_huge_pages_for_worker_heaps();
}

}  // namespace
}  // namespace railvane
