#include "core/heap_pages.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/files.h"

namespace railvane {

namespace {

// glibc reserves each thread's heap as one block of this size, aligned to
// it (twice the largest mmap threshold, on 64-bit systems), and makes it
// writable as the heap grows: the heap holding a block is the block's
// address with the low bits cleared.
constexpr uintptr_t kThreadHeapSpan = uintptr_t{64} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// glibc serves a block of this size or more by a mapping of its own, not
// from the heap (advise_huge_pages_for_main_heap sets it, and so keeps it
// from moving).
constexpr size_t kMapThreshold = size_t{128} << 10;
// /proc/self/maps lists a line per mapping; a run has some hundreds.
constexpr uint64_t kMapsBudget = uint64_t{4} << 20;

std::atomic<bool> advising{false};

// The heaps advised, for the advice to be taken back, and the blocks that
// hold their fronts; never destroyed, as the pool's threads outlive every
// static.
struct Advised {
  std::mutex lock;
  std::vector<uintptr_t> heaps;
  std::vector<void*> fronts;
};
Advised& advised() {
  static auto* held = new Advised;
  return *held;
}

// Parses a hexadecimal address at the front of `text`, consuming it.
bool read_address(std::string_view& text, uintptr_t& out) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), out, 16);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// The next space-separated field of `line`, consumed.
std::string_view next_field(std::string_view& line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
// The heap the calling thread allocates from, by the address of a block of
// it, or 0 for the main heap, which lies below the program break (checked
// first: the main thread drains too).
uintptr_t thread_heap_base() {
  void* probe = std::malloc(1);
  if (probe == nullptr) return 0;
  const uintptr_t base =
      reinterpret_cast<uintptr_t>(probe) & ~(kThreadHeapSpan - 1);
  std::free(probe);
  return base < reinterpret_cast<uintptr_t>(::sbrk(0)) ? 0 : base;
}

// Advises the heap at `base` once, if the mappings show one there: a heap
// of another layout or a block mapped apart shows other mappings in the
// range, and is left alone.
void advise_heap_at(uintptr_t base) {
  if (base == 0) return;
  auto maps = read_bytes_within("/proc/self/maps", kMapsBudget);
  if (!maps || !maps_show_anonymous_range(*maps, base, kThreadHeapSpan)) return;

  Advised& held = advised();
  std::lock_guard<std::mutex> hold(held.lock);
  if (!advising.load()) return;
  if (std::find(held.heaps.begin(), held.heaps.end(), base) != held.heaps.end())
    return;  // a heap two threads share
  held.heaps.push_back(base);
  // The heap's first huge page holds its own records, written before this
  // advice: it stays in small pages (see skip_front_of_this_heap).
  (void)::madvise(reinterpret_cast<void*>(base), kThreadHeapSpan,
                  MADV_HUGEPAGE);
}
#endif

}  // namespace

bool maps_show_anonymous_range(std::string_view maps, uintptr_t begin,
                               size_t size) {
  const uintptr_t end = begin + size;
  uintptr_t covered = begin;  // mappings found contiguous from `begin`
  while (!maps.empty() && covered < end) {
    const size_t newline = std::min(maps.find('\n'), maps.size());
    std::string_view line = maps.substr(0, newline);
    maps.remove_prefix(std::min(newline + 1, maps.size()));
    uintptr_t from = 0;
    uintptr_t to = 0;
    if (!read_address(line, from) || !line.starts_with('-')) return false;
    line.remove_prefix(1);
    if (!read_address(line, to)) return false;
    if (to <= covered) continue;       // before the range
    if (from > covered) return false;  // a gap
    const std::string_view perms = next_field(line);
    next_field(line);  // offset
    next_field(line);  // device
    const std::string_view inode = next_field(line);
    const std::string_view name = next_field(line);
    if (perms.size() != 4 || perms[3] != 'p' || inode != "0" || !name.empty())
      return false;
    covered = to;
  }
  return covered >= end;
}

// The main heap grows with brk, and each extension is a mapping of its own
// that the kernel does not merge with an advised one: the advice has to
// come before the growth it covers. So the heap is grown once, here, by a
// window that most runs never leave, and the window is advised; the pad
// and trim threshold keep it mapped, so freeing at its top does not hand
// the advised pages back only to fault them in again as small ones.
void advise_huge_pages_for_main_heap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr size_t kWindow = size_t{128} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kWindow));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kWindow));
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // A block larger than all free space grows the heap, whichever bin would
  // serve it; glibc would map it apart at its usual threshold, which is
  // put back after. Through a volatile pointer: an unused block may be
  // left out.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  void* volatile grow = std::malloc(mallinfo2().fordblks + 4096);
  std::free(grow);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapThreshold));
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (after > from) {
    (void)madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
  }
#endif
}

void begin_huge_pages_for_worker_heaps() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  advising.store(true);
#endif
}

void advise_huge_pages_for_this_heap() {
  thread_local bool asked = false;
  if (asked || !advising.load(std::memory_order_relaxed)) return;
  asked = true;
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  try {
    advise_heap_at(thread_heap_base());
  } catch (...) {
    // Out of memory while reading the mappings: the heap stays as it is.
  }
#endif
}

void skip_front_of_this_heap() {
  thread_local bool asked = false;
  if (asked || !advising.load(std::memory_order_relaxed)) return;
  asked = true;
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  const uintptr_t base = thread_heap_base();
  if (base == 0) return;
  Advised& held = advised();
  std::lock_guard<std::mutex> hold(held.lock);
  if (!advising.load() ||
      std::find(held.heaps.begin(), held.heaps.end(), base) == held.heaps.end())
    return;
  // Blocks from the heap's top until one reaches past the front; glibc
  // writes only the header of each, a page in thirty. Copying the front
  // into a huge page instead (MADV_COLLAPSE) first drains the page lists
  // of every core, which on a virtual machine took some 3 ms a call under
  // the process's memory lock: threads and heaps being made waited, and
  // every fault behind them.
  constexpr size_t kBlock = kMapThreshold - (size_t{8} << 10);
  const uintptr_t front_end = base + kHugePage;
  for (size_t i = 0; i < kHugePage / kBlock + 2; ++i) {
    void* block = std::malloc(kBlock);
    if (block == nullptr) return;
    try {
      held.fronts.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return;
    }
    const auto at = reinterpret_cast<uintptr_t>(block);
    if (at < base || at + kBlock >= front_end) return;
  }
#endif
}

void end_huge_pages_for_worker_heaps() {
#if defined(__GLIBC__) && defined(MADV_NOHUGEPAGE)
  Advised& held = advised();
  std::lock_guard<std::mutex> hold(held.lock);
  if (!advising.exchange(false)) return;
  for (uintptr_t heap : held.heaps) {
    (void)::madvise(reinterpret_cast<void*>(heap), kThreadHeapSpan,
                    MADV_NOHUGEPAGE);
  }
  held.heaps.clear();
#endif
}

}  // namespace railvane
