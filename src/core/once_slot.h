#pragma once
// A value made on first use by whichever thread asks first, then read by
// every thread without a lock. Two threads asking at once may both make it;
// one result is kept and the other dropped, so it holds only values that
// any thread would make alike (what a module's text says, say).

#include <atomic>
#include <memory>

namespace railvane {

template <class T>
class OnceSlot {
 public:
  OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;
  ~OnceSlot() { delete value_.load(std::memory_order_acquire); }

  // The value, made by `make()` (returning a T) when none is held yet.
  template <class Make>
  const T& get(Make&& make) const {
    if (const T* held = value_.load(std::memory_order_acquire)) return *held;
    std::unique_ptr<const T> made(new const T(make()));  // T need not move
    const T* expected = nullptr;
    if (value_.compare_exchange_strong(expected, made.get(),
                                       std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return *made.release();
    }
    return *expected;
  }

  // The value when one is held, else null.
  const T* peek() const { return value_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<const T*> value_{nullptr};
};

}  // namespace railvane
