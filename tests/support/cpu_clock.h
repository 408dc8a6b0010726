#pragma once
// The clock of the linear-time guards over hostile inputs: processor time of
// this process, which a busy machine does not inflate the way it does the
// wall clock. A guard's bound stays generous (sanitizer builds are slow);
// it fails on the quadratic cost it guards against, not on load.

#include <time.h>

#include <chrono>

namespace railvane::testing {

struct CpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CpuClock>;
  static constexpr bool is_steady = true;

  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) +
                      std::chrono::nanoseconds(ts.tv_nsec));
  }
};

}  // namespace railvane::testing
