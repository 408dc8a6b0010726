#include "core/parallel.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/heap_pages.h"

namespace railvane {

namespace {

WorkerStartHook worker_start_hook = nullptr;

// The latest tidy asked for, and how many were asked for: each thread runs
// the tidy when the count differs from the one it last saw.
std::atomic<void (*)()> tidy_function{nullptr};
std::atomic<uint64_t> tidy_requests{0};
thread_local uint64_t tidy_seen = 0;

bool tidy_due() {
  return tidy_requests.load(std::memory_order_acquire) != tidy_seen;
}

void tidy_if_asked() {
  const uint64_t requests = tidy_requests.load(std::memory_order_acquire);
  if (requests == tidy_seen) return;
  tidy_seen = requests;
  try {
    if (auto* tidy = tidy_function.load()) tidy();
  } catch (...) {
    // A tidy that fails leaves what it would have given back.
  }
}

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

struct CorePin::Saved {
  cpu_set_t cores;
};

CorePin::CorePin(size_t n) {
  std::unique_ptr<Saved> saved(new (std::nothrow) Saved);
  if (!saved) return;
  CPU_ZERO(&saved->cores);
  if (sched_getaffinity(0, sizeof saved->cores, &saved->cores) != 0) return;
  const int count = CPU_COUNT(&saved->cores);
  if (count <= 0) return;
  cores_before_ = static_cast<unsigned>(count);
  size_t skip = n % static_cast<size_t>(count);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &saved->cores) || skip-- != 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) saved_ = std::move(saved);
    return;
  }
}

CorePin::~CorePin() {
  if (saved_) (void)sched_setaffinity(0, sizeof saved_->cores, &saved_->cores);
}

namespace {

// One call's share of the pool: slots for helpers not yet taken, and the
// helpers still draining with the caller. It lives on the caller's stack,
// which waits for every helper that took a slot.
struct Job {
  const std::function<void()>* drain = nullptr;
  size_t open = 0;
  size_t running = 0;
};

// Worker threads kept from one call to the next. A run makes some twenty
// pools, one after another and some at once; started and ended each time,
// their threads cost a clone, a stack handed back page by page, and the
// first touch of every page their heaps use. Kept, a thread's stack and
// its heaps' free memory serve the next call. The pool grows to the most
// helpers that calls have wanted at once and is never destroyed: its
// workers wait in it until the process ends.
class Pool {
 public:
  static Pool& get();

  // Runs `drain` on the calling thread and on up to `helpers` workers, and
  // returns once every one of them has returned.
  void run(size_t helpers, const std::function<void()>& drain) {
    Job job;
    job.drain = &drain;
    job.open = helpers;
    size_t spawn = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.push_back(&job);
      open_ += helpers;
      const size_t ready = waiting_ + starting_;
      spawn = open_ > ready ? std::min(helpers, open_ - ready) : 0;
      starting_ += spawn;
    }
    // As many workers as the job has slots: the pool keeps as many as two
    // indexes wanted at once, and woken all, most found the slots taken and
    // slept again, each having waited for a core first. A FastAPI scan's
    // three short steps took 1.9-2.8 ms less on dispatch (8 cores, 21
    // alternating runs, twice). A worker woken for a slot another took
    // meanwhile sleeps again; the slot was served.
    for (size_t i = 0; i < helpers; ++i) work_.notify_one();
    // A worker that cannot start (no thread left, out of memory) leaves its
    // share to the others and to the calling thread.
    size_t started = 0;
    try {
      for (; started < spawn; ++started) {
        if (worker_start_hook != nullptr) worker_start_hook(started);
        std::thread([this] { serve(); }).detach();
      }
    } catch (...) {
    }
    if (started < spawn) {
      std::lock_guard<std::mutex> hold(lock_);
      starting_ -= spawn - started;
    }
    drain();
    std::unique_lock<std::mutex> hold(lock_);
    if (job.open > 0) {
      open_ -= job.open;
      job.open = 0;
      jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    }
    finished_.wait(hold, [&] { return job.running == 0; });
  }

  // A child of fork has none of the workers: it starts a pool of its own
  // and leaves the parent's, whose lock and conditions it must not touch.
  static void forget_after_fork() { instance.store(nullptr); }

  // The pool, if one was made.
  static Pool* existing() { return instance.load(std::memory_order_acquire); }

  // Wakes the waiting workers for a tidy (see tidy_threads).
  void wake_for_tidy() {
    std::lock_guard<std::mutex> hold(lock_);
    work_.notify_all();
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    --starting_;
    for (;;) {
      ++waiting_;
      // An idle worker tidies as asked, still counted as waiting: a job
      // that comes meanwhile waits the moment the tidy takes.
      for (;;) {
        work_.wait(hold, [this] { return !jobs_.empty() || tidy_due(); });
        if (!jobs_.empty()) break;
        hold.unlock();
        tidy_if_asked();
        hold.lock();
      }
      --waiting_;
      Job* job = jobs_.front();
      if (--job->open == 0) jobs_.erase(jobs_.begin());
      --open_;
      ++job->running;
      hold.unlock();
      (*job->drain)();
      hold.lock();
      if (--job->running == 0) finished_.notify_all();
    }
  }

  static std::atomic<Pool*> instance;

  std::mutex lock_;
  std::condition_variable work_;      // workers wait here for a job
  std::condition_variable finished_;  // callers wait here for their helpers
  std::vector<Job*> jobs_;            // jobs with open slots, oldest first
  size_t open_ = 0;                   // open slots of all jobs
  size_t waiting_ = 0;                // workers waiting for a job
  size_t starting_ = 0;               // workers started, not yet waiting
};

std::atomic<Pool*> Pool::instance{nullptr};

Pool& Pool::get() {
  Pool* pool = instance.load(std::memory_order_acquire);
  if (pool != nullptr) return *pool;
  static std::once_flag registered;
  std::call_once(registered, [] {
    (void)pthread_atfork(nullptr, nullptr, &Pool::forget_after_fork);
  });
  auto* fresh = new Pool;
  if (instance.compare_exchange_strong(pool, fresh,
                                       std::memory_order_acq_rel)) {
    return *fresh;
  }
  delete fresh;
  return *pool;
}

}  // namespace

void tidy_threads(void (*tidy)()) {
  tidy_function.store(tidy);
  tidy_requests.fetch_add(1, std::memory_order_release);
  if (Pool* pool = Pool::existing()) pool->wake_for_tidy();
}

void parallel_for(size_t count, size_t threads,
                  const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  // The first exception of any worker (out of memory, say) stops the others
  // and is thrown again on the calling thread.
  std::mutex failure_lock;
  std::exception_ptr failure;
  const std::function<void()> drain = [&] {
    advise_huge_pages_for_this_heap();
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
  } else {
    // The calling thread drains with the helpers.
    Pool::get().run(threads - 1, drain);
  }
  if (failure) std::rethrow_exception(failure);
}

void share_worker_heaps() {
#if defined(__GLIBC__)
  if (address_space_limited()) return;
  // Three for every core, counted with the main heap: enough that the
  // pool's workers and the threads that end a stage seldom share one. Two
  // threads on one heap wait on its lock at nearly every block they take
  // or give back; the route workers, which the pool hands out in no set
  // order, shared heaps often enough that resolving the routes of a tree
  // of 3,500 files took anywhere from 55 to 120 ms on 8 cores (12 heaps
  // against 6, real trees on 8 cores: that stage in 15-33 % less time,
  // medians of 10 runs). With 12 heaps the route workers of a FastAPI tree
  // of 1,800 files still slept some 800 times a run on a heap's lock; with
  // 24, some 20 times, and whole runs took 2-4 % less time (real trees on 8
  // cores, 10 alternating runs), for 1-3 MB more at the peak. The main heap
  // is advised for huge pages, the workers' only while the indexes are
  // built (core/heap_pages.h): each would hold a partly used 2 MiB page of
  // its own. Before the workers were kept, when each pool started threads
  // of its own, 16 heaps made the peak 15-20 MB higher. One core runs no
  // workers: one heap.
  const unsigned cores = available_cores();
  mallopt(M_ARENA_MAX, static_cast<int>(cores < 2 ? 1 : cores * 3));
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
  begin_huge_pages_for_worker_heaps();
#endif
}

}  // namespace railvane
