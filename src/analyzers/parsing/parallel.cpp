/*
 * Calls `work` once for each index below `count`, on threads that draw from one shared counter,
 * and returns when all are done.
 */
#include "analyzers/parsing/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace railvane {

void parallel_for(size_t count, size_t threads,
                  const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      work(i);
    }
  };
  if (threads == 0) threads = std::thread::hardware_concurrency();
  // An unknown core count, 0, becomes 1; 8 threads for 3 items become 3.
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  if (threads == 1) {
    drain();
    return;
  }
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(drain);
    } catch (const std::system_error&) {
      // The threads already started still drain every index; with none, the caller does.
      break;
    }
  }
  if (pool.empty()) drain();
  for (auto& worker : pool) worker.join();
}

}  // namespace railvane
