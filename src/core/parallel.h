#pragma once
// Runs work(i) for every i in [0, count) on a small pool of threads. Callers
// write result i into slot i, so results come out in input order whatever
// the thread count.

#include <cstddef>
#include <functional>

namespace railvane {

// `threads` 0 means one per hardware thread. If threads cannot be started,
// fewer workers (or the calling thread alone) finish the list.
void parallel_for(size_t count, size_t threads,
                  const std::function<void(size_t)>& work);

// Sizes the heap for worker threads that keep what they build (the module
// indexes): call once at start-up, before any thread starts. Never changes a
// result.
void configure_worker_heap();

}  // namespace railvane
