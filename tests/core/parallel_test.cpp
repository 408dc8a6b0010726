#include "core/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace railvane {
namespace {

size_t fail_from = 0;
size_t starts_tried = 0;

// Worker starts that fail, from the given worker on, with out of memory or
// with no thread left: every item is still done once, on the workers that
// started or on the calling thread, and nothing aborts.
TEST(ParallelFor, FinishesWhenWorkersCannotStart) {
  struct Case {
    size_t fail_from;
    bool out_of_memory;
  };
  const Case cases[] = {{0, true}, {2, true}, {0, false}, {3, false}};
  for (const Case& c : cases) {
    fail_from = c.fail_from;
    if (c.out_of_memory) {
      set_worker_start_hook([](size_t worker) {
        ++starts_tried;
        if (worker >= fail_from) throw std::bad_alloc();
      });
    } else {
      set_worker_start_hook([](size_t worker) {
        ++starts_tried;
        if (worker >= fail_from) {
          throw std::system_error(
              std::make_error_code(std::errc::resource_unavailable_try_again));
        }
      });
    }
    // A worker for each item: more than earlier calls can have left
    // waiting, so that some must start; the starts stop at the first
    // failure.
    starts_tried = 0;
    std::vector<int> done(500, 0);
    parallel_for(done.size(), done.size(), [&](size_t i) { ++done[i]; });
    set_worker_start_hook(nullptr);
    EXPECT_GT(starts_tried, c.fail_from);
    for (size_t i = 0; i < done.size(); ++i) {
      ASSERT_EQ(done[i], 1) << "item " << i << " from " << c.fail_from;
    }
  }
}

// Runs `calls` of parallel_for on `threads` where every item waits (a
// bounded while) until all threads have taken one, and returns the threads
// that ran each call.
std::vector<std::set<std::thread::id>> threads_of_calls(size_t calls,
                                                        size_t threads) {
  std::vector<std::set<std::thread::id>> used(calls);
  for (size_t call = 0; call < calls; ++call) {
    std::mutex lock;
    std::condition_variable all_in;
    std::set<std::thread::id>& ids = used[call];
    parallel_for(threads, threads, [&](size_t) {
      std::unique_lock<std::mutex> hold(lock);
      ids.insert(std::this_thread::get_id());
      all_in.notify_all();
      all_in.wait_for(hold, std::chrono::seconds(10),
                      [&] { return ids.size() == threads; });
    });
  }
  return used;
}

// Workers are kept from one call to the next: once a call has had its
// helpers, later calls start no thread, and the calling thread takes part.
TEST(ParallelFor, KeepsItsWorkers) {
  (void)threads_of_calls(1, 4);
  starts_tried = 0;
  set_worker_start_hook([](size_t) { ++starts_tried; });
  const auto used = threads_of_calls(10, 4);
  set_worker_start_hook(nullptr);
  EXPECT_EQ(starts_tried, 0u);
  for (const auto& ids : used) {
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
  }
}

// Calls made at once from several threads, and calls made from inside an
// item, each do every item once.
TEST(ParallelFor, ConcurrentAndNestedCallsFinish) {
  constexpr size_t kOuter = 40, kInner = 25;
  std::vector<std::atomic<int>> done(4 * kOuter * kInner);
  std::vector<std::thread> callers;
  for (size_t c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      parallel_for(kOuter, 4, [&](size_t i) {
        parallel_for(kInner, 3,
                     [&](size_t j) { ++done[(c * kOuter + i) * kInner + j]; });
      });
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i].load(), 1) << i;
}

// A child of fork has none of its parent's workers, and its calls still
// finish, the first and the next (an alarm ends a child that hangs).
TEST(ParallelFor, ForkedChildFinishes) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no thread after such a fork";
#else
  (void)threads_of_calls(1, 4);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    for (int call = 0; call < 2; ++call) {
      std::vector<std::atomic<int>> done(200);
      parallel_for(done.size(), 4, [&](size_t i) { ++done[i]; });
      for (const auto& d : done) {
        if (d.load() != 1) ::_exit(1);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// A worker's out of memory reaches the caller as the same exception.
TEST(ParallelFor, WorkerOutOfMemoryReachesCaller) {
  EXPECT_THROW(parallel_for(64, 4,
                            [](size_t i) {
                              if (i == 5) throw std::bad_alloc();
                            }),
               std::bad_alloc);
}

// A process pinned to one core counts one core, and a pool asked for "one
// per core" then runs on the calling thread alone.
// Whether a mapping of the main heap carries the huge page advice: each
// mapping in smaps is a header line (lower-case hex address first), then
// fields, the last of them its flags.
[[maybe_unused]] bool main_heap_advised() {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool in_heap = false;
  while (std::getline(maps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) &&
        !std::isupper(static_cast<unsigned char>(line[0]))) {
      in_heap = line.find("[heap]") != std::string::npos;
    } else if (in_heap && line.rfind("VmFlags:", 0) == 0 &&
               line.find(" hg") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The main heap is grown once and advised for huge pages at start-up, in a
// fresh process as at start-up; a probe block the compiler may drop as
// unused would leave it unadvised.
TEST(WorkerHeap, MainHeapIsAdvisedForHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizer's allocator owns the heap";
#else
  if (address_space_limited() ||
      !std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    GTEST_SKIP() << "no transparent huge pages here";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        configure_worker_heap();
        std::_Exit(main_heap_advised() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ParallelFor, PinnedToOneCoreRunsOneWorker) {
  std::set<std::thread::id> ids;
  std::vector<int> done(64, 0);
  unsigned cores = 0;
  {
    const CorePin pin(0);
    ASSERT_TRUE(pin.pinned());
    cores = pin.cores_before();
    EXPECT_EQ(available_cores(), 1u);
    std::mutex lock;
    parallel_for(done.size(), 0, [&](size_t i) {
      std::lock_guard<std::mutex> hold(lock);
      ids.insert(std::this_thread::get_id());
      done[i] = 1;
    });
  }
  EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(done, std::vector<int>(64, 1));
  EXPECT_EQ(available_cores(), cores);
}

// The n-th allowed core, counted round: a worker number past the cores
// wraps, and each pin gives the cores back when it goes.
TEST(CorePin, TakesTheNthAllowedCoreRound) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  const size_t count = cores.size();
  for (size_t n : {size_t{0}, size_t{1}, count, count + 1, 3 * count - 1}) {
    {
      const CorePin pin(n);
      ASSERT_TRUE(pin.pinned());
      EXPECT_EQ(pin.cores_before(), count);
      cpu_set_t now;
      ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
      EXPECT_EQ(CPU_COUNT(&now), 1) << n;
      EXPECT_TRUE(CPU_ISSET(cores[n % count], &now)) << n;
    }
    EXPECT_EQ(available_cores(), count) << n;
  }
}

std::mutex tidied_lock;
std::multiset<std::thread::id> tidied;

void record_tidy() {
  std::lock_guard<std::mutex> hold(tidied_lock);
  tidied.insert(std::this_thread::get_id());
}

// A tidy runs once on each idle worker, and not on the calling thread.
TEST(ParallelFor, TidiesEachIdleWorkerOnce) {
  std::vector<int> done(256, 0);
  std::mutex lock;
  std::set<std::thread::id> workers;
  parallel_for(done.size(), 4, [&](size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    workers.insert(std::this_thread::get_id());
    done[i] = 1;
  });
  workers.erase(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> hold(tidied_lock);
    tidied.clear();
  }
  tidy_threads(&record_tidy);
  // The workers of that call are idle now: each tidies in its own time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto tidied_workers = [&] {
    std::lock_guard<std::mutex> hold(tidied_lock);
    size_t count = 0;
    for (const std::thread::id& id : workers) count += tidied.count(id);
    return count;
  };
  while (tidied_workers() < workers.size() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  parallel_for(done.size(), 4, [&](size_t i) { done[i] = 2; });
  tidy_threads(nullptr);  // later requests run nothing
  parallel_for(done.size(), 4, [&](size_t i) { done[i] = 3; });
  EXPECT_EQ(done, std::vector<int>(256, 3));
  std::lock_guard<std::mutex> hold(tidied_lock);
  EXPECT_EQ(tidied.count(std::this_thread::get_id()), 0u);
  for (const std::thread::id& id : workers) EXPECT_EQ(tidied.count(id), 1u);
}

}  // namespace
}  // namespace railvane
