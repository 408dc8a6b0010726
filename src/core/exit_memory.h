#pragma once
// Memory a command leaves behind when the process is about to exit. The exit
// gives all memory back at once; freed one block at a time, a large run's
// map, artifacts and indexes would take milliseconds more. Only main asks
// for that: everyone else (tests, other callers) frees as usual.

#include <memory>
#include <thread>
#include <utility>

namespace railvane {

// From now on, released values are kept until the process exits. Reachable
// from a static, so leak checkers do not count them.
void keep_memory_until_exit();

// Frees `value` now, or keeps it until exit once keep_memory_until_exit()
// was called.
void release(std::shared_ptr<void> value);

// A value held for a scope and released (see release) when the scope ends.
template <class T>
class Released {
 public:
  explicit Released(T value) : value_(std::make_shared<T>(std::move(value))) {}
  ~Released() { release(std::move(value_)); }
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;

  T& operator*() { return *value_; }
  T* operator->() { return value_.get(); }

 private:
  std::shared_ptr<T> value_;
};

// Frees `value` on a thread of its own, which the returned thread joins;
// for what a run no longer reads but takes milliseconds to free. Without a
// thread (or the memory for one) to be had, frees it here.
template <class T>
std::jthread free_apart(T value) {
  try {
    auto held = std::make_unique<T>(std::move(value));
    return std::jthread([held = std::move(held)]() mutable { held.reset(); });
  } catch (...) {
    return {};  // what held the value is gone with the attempt
  }
}

}  // namespace railvane
