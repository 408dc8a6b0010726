#pragma once
// Runs work(i) for every i in [0, count) on a small pool of threads. Callers
// write result i into slot i, so results come out in input order whatever
// the thread count.

#include <cstddef>
#include <functional>
#include <memory>

namespace railvane {

// The cores this process may run on (its affinity mask), at least 1: a run
// pinned to one core gains nothing from more workers than that, and pays for
// each one's heap and switches.
unsigned available_cores();

// Holds the calling thread (and the threads it starts) on one of the cores
// the process may run on, the `n`-th of them counted round, while in scope;
// then gives it back the cores it had. Does nothing where the system cannot.
// For a stage that runs one worker per core: a worker that sleeps (on a
// lock, say) is woken on the core of the thread that wakes it, and on a
// machine that does not tell the system which cores share a cache, the
// workers piled up on a few cores while the others stood idle.
class CorePin {
 public:
  explicit CorePin(size_t n);
  ~CorePin();
  CorePin(const CorePin&) = delete;
  CorePin& operator=(const CorePin&) = delete;

  bool pinned() const { return saved_ != nullptr; }
  // The number of cores the thread had before.
  unsigned cores_before() const { return cores_before_; }

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the cores it had; null when not pinned
  unsigned cores_before_ = 0;
};

// `threads` 0 means one per available core, the calling thread among them;
// the others are workers kept from call to call. If threads cannot be
// started, fewer workers (or the calling thread alone) finish the list.
void parallel_for(size_t count, size_t threads,
                  const std::function<void(size_t)>& work);

// Runs `tidy` once on each worker thread of the pool, as soon as it has no
// work: for memory that only the thread holding it can give back (a heap
// of its own), once the stage that used it has ended, while the workers
// wait for the next. The threads that call parallel_for are left alone:
// they go on with the run. A later request replaces an earlier one.
void tidy_threads(void (*tidy)());

// Called before each worker thread starts, with its number; a hook that
// throws stands for a start that fails. For tests; null by default.
using WorkerStartHook = void (*)(size_t worker);
void set_worker_start_hook(WorkerStartHook hook);

// Sizes the heap and the stacks of worker threads: for workers that keep
// what they build (the module indexes), or, under a limit on address space,
// to reserve little. Call once at start-up, before any thread starts. Never
// changes a result.
void configure_worker_heap();

// Caps the C library's heaps at three for every available core, one on a
// single core (and below, under a limit on address space, as
// configure_worker_heap does): about one per thread of a run, where threads
// that share a heap wait on each other, and no more, as each heap keeps
// free memory and a partly used top of its own. Call once at start-up,
// before any thread starts. Never changes a result.
void share_worker_heaps();

// Whether the process runs under a limit on its address space.
bool address_space_limited();

}  // namespace railvane
