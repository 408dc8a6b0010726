#include "core/parallel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace railvane {

namespace {

// glibc places each thread arena's heap at an address aligned to the
// heap's largest size, 64 MiB on 64-bit systems, and a worker that keeps
// what it builds (an index of thousands of modules) touches tens of
// megabytes there: a page fault, and a page zeroed, per 4 KiB. Advised
// for transparent huge pages, the window faults once per 2 MiB instead
// (an index of 3,500 files: 5,300 faults where there were 14,400); the
// first 2 MiB, touched before the advice, keep small pages. A worker that
// shares the main heap (see share_worker_heaps) advises the window around
// it the same way, which saves faults there too. Where the kernel has no
// huge page to give, the advice changes nothing. Sanitizers bring
// allocators of their own.
void advise_huge_pages_for_thread_heap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr uintptr_t kHeapSpan = uintptr_t{64} << 20;
  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  const uintptr_t heap = reinterpret_cast<uintptr_t>(probe) & ~(kHeapSpan - 1);
  std::free(probe);
  (void)madvise(reinterpret_cast<void*>(heap), kHeapSpan, MADV_HUGEPAGE);
#endif
}

#if defined(__GLIBC__)
// The main heap grows with brk, and each extension is a mapping of its own
// that the kernel does not merge with an advised one: the advice has to
// come before the growth it covers. So the heap is grown once, here, by a
// window that most runs never leave, and the window is advised; the pad
// and trim threshold keep it mapped, so freeing at its top does not hand
// the advised pages back only to fault them in again as small ones.
void advise_huge_pages_for_main_heap() {
#if defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
  constexpr size_t kWindow = size_t{128} << 20;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kWindow));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kWindow));
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // A block larger than all free space grows the heap, whichever bin would
  // serve it; glibc would map it apart at its usual threshold, which is
  // put back after. Through a volatile pointer: an unused block may be
  // left out.
  constexpr int kMapThreshold = 128 << 10;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  void* volatile grow = std::malloc(mallinfo2().fordblks + 4096);
  std::free(grow);
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (after > from) {
    (void)madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE);
  }
#endif
}
#endif

WorkerStartHook worker_start_hook = nullptr;

}  // namespace

void set_worker_start_hook(WorkerStartHook hook) {
  worker_start_hook = hook;
}

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(size_t count, size_t threads,
                  const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  // The first exception of any worker (out of memory, say) stops the others
  // and is thrown again on the calling thread.
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto drain = [&] {
    try {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        work(i);
      }
    } catch (...) {
      next.store(count);
      std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  if (threads == 0) threads = available_cores();
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  if (threads == 1) {
    drain();
    if (failure) std::rethrow_exception(failure);
    return;
  }
  // Any failure to start a worker (no thread left, out of memory for its
  // state or for the pool itself) leaves the list to the workers that did
  // start, or to the calling thread: every started thread is joined below.
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
      if (worker_start_hook != nullptr) worker_start_hook(t);
      pool.emplace_back([&] {
        advise_huge_pages_for_thread_heap();
        drain();
      });
    }
  } catch (...) {
  }
  if (pool.empty()) drain();
  for (auto& worker : pool) worker.join();
  if (failure) std::rethrow_exception(failure);
}

void share_worker_heaps() {
#if defined(__GLIBC__)
  if (address_space_limited()) return;
  // Counted with the main heap. Measured on real trees with 8 cores: 16
  // heaps where there were 4, a peak 15-20 MB higher, and more page faults;
  // with 2, the workers wait on each other's locks.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(1u, available_cores() / 2)));
#endif
}

bool address_space_limited() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

void configure_worker_heap() {
  if (address_space_limited()) {
    // Under a limit on address space (ulimit -v, a container's), what is
    // reserved counts as much as what is used: glibc reserves 64 MiB for
    // each thread's arena (up to eight per core) and 8 MiB for each thread's
    // stack, some 1.5 GiB for a small job. Two arenas and 2 MiB stacks
    // leave that to what the work needs; the recursions of the analysis are
    // bounded far below.
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
      (void)pthread_attr_setstacksize(&attributes, size_t{2} << 20);
      (void)pthread_setattr_default_np(&attributes);
      pthread_attr_destroy(&attributes);
    }
#endif
    return;
  }
#if defined(__GLIBC__)
  // glibc gives each worker thread a heap of its own, made writable a page
  // at a time beyond its first size: one mprotect call, under the process's
  // memory lock, per 4 KiB that a worker keeps (some 13,000 calls for an
  // index of 3,500 files). With this pad a thread's first heap is writable
  // for 16 MiB at once; pages still cost memory only when touched, and at
  // most this much free memory stays with each heap.
  mallopt(M_TOP_PAD, 16 << 20);
  advise_huge_pages_for_main_heap();
#endif
}

}  // namespace railvane
