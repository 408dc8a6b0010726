#pragma once
// Pins the calling thread (and the threads it starts) to the first core of
// its affinity mask while in scope, then restores the mask: for tests that
// compare a run on one core with a run on every core.

#include <sched.h>

namespace railvane::testing {

class OneCore {
 public:
  OneCore() {
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (pinned_) (void)sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

  bool pinned() const { return pinned_; }
  // The cores allowed before the pin.
  int cores_before() const { return CPU_COUNT(&saved_); }

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

}  // namespace railvane::testing
