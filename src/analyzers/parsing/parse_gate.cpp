/*
 * Blocks each acquire until its capped weight fits; release must pass the same byte count.
 */
#include "analyzers/parsing/parse_gate.h"

namespace railvane {

void ParseGate::acquire(size_t bytes) {
  const size_t w = weight(bytes);
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + w <= capacity_; });
  in_use_ += w;
}

void ParseGate::release(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= weight(bytes);
  }
  // Waiters differ in weight: one woken alone might still not fit.
  freed_.notify_all();
}

}  // namespace railvane
