// tests/support/thread_cpu_clock.h: the calling thread's processor time, for
// bounds on how long single-threaded work may take. Such a bound holds on a
// loaded machine, where the wall clock also counts the time other processes
// had the processor, and still catches work that grows out of proportion.
#pragma once

#include <ctime>

namespace test_support {

inline double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace test_support
