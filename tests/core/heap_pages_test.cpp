#include "core/heap_pages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/parallel.h"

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

// Whether the mapping holding `address` carries the huge-page advice, as
// /proc/self/smaps shows it ("hg" among its VmFlags).
bool advised_at(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0;
    uintptr_t to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 &&
        line.find('-') < line.find(' ')) {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

// Skipping a heap's front: the blocks it held keep their bytes, the heap
// goes on serving and freeing blocks, and, where the heap is advised, what
// it serves next lies past its first 2 MiB. Asked twice, or after the
// advice is taken back, it does nothing.
TEST(HeapPages, SkippingTheFrontServesPastIt) {
  // As the program starts: a thread's heap writable for 16 MiB at once.
  configure_worker_heap();
  std::thread worker([] {
    std::vector<unsigned char*> blocks;
    // Block b holds the bytes b, b + 1, ... (modulo 256).
    auto add = [&](size_t size) {
      auto* block = static_cast<unsigned char*>(std::malloc(size));
      EXPECT_NE(block, nullptr);
      for (size_t i = 0; block != nullptr && i < size; ++i)
        block[i] = static_cast<unsigned char>(blocks.size() + i);
      blocks.push_back(block);
      return block;
    };
    auto check = [&](size_t size, size_t first, size_t count) {
      for (size_t b = first; b < first + count; ++b) {
        for (size_t i = 0; i < size; ++i) {
          ASSERT_EQ(blocks[b][i], static_cast<unsigned char>(b + i))
              << "block " << b << " byte " << i;
        }
      }
    };
    for (int b = 0; b < 8; ++b) add(3000);
    advise_huge_pages_for_this_heap();
    for (int b = 0; b < 8; ++b) add(3000);
    const auto base =
        reinterpret_cast<uintptr_t>(blocks[0]) & ~((uintptr_t{64} << 20) - 1);
    const bool advised = advised_at(blocks[0]);
    skip_front_of_this_heap();
    // What the front still had free serves first; 1 MiB more, had the
    // front not been skipped, would fit in it.
    for (int b = 0; b < 350; ++b) add(3000);
    if (advised) {
      EXPECT_GE(reinterpret_cast<uintptr_t>(blocks.back()),
                base + (uintptr_t{2} << 20));
    }
    check(3000, 0, blocks.size());
    skip_front_of_this_heap();
    for (int b = 0; b < 16; ++b) add(3000);
    check(3000, 0, blocks.size());
    for (unsigned char* block : blocks) std::free(block);
  });
  worker.join();
  end_huge_pages_for_worker_heaps();
  skip_front_of_this_heap();
}

}  // namespace
}  // namespace railvane
