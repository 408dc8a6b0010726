/*
 * Lets released values go at once, or stores them for good once the keeping flag is set.
 */
#include "core/exit_memory.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace railvane {

namespace {

std::atomic<bool> keeping{false};

}  // namespace

void keep_memory_until_exit() {
  keeping.store(true);
}

void release(std::shared_ptr<void> value) {
  if (!keeping.load() || !value) return;
  static std::mutex lock;
  // Never deleted, so no destructor frees the kept values at exit.
  static auto* const kept = new std::vector<std::shared_ptr<void>>();
  const std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(value));
}

}  // namespace railvane
