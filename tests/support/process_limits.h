// tests/support/process_limits.h: bounds on a (child) process that runs a
// case which may loop or grow without end, so that such a case fails where
// it runs instead of stalling or exhausting the machine.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace test_support {

// Limits the calling process to `seconds` of processor time and `space`
// bytes of address space beyond what it holds now. False when the limits
// cannot be set.
inline bool limitThisProcess(std::size_t space, rlim_t seconds) {
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit cpu{}, bytes{};
  if (::getrlimit(RLIMIT_CPU, &cpu) != 0 || ::getrlimit(RLIMIT_AS, &bytes) != 0) return false;
  cpu.rlim_cur = std::min<rlim_t>(seconds, cpu.rlim_max);
  bytes.rlim_cur = std::min<rlim_t>(pages * std::size_t(::sysconf(_SC_PAGESIZE)) + space, bytes.rlim_max);
  return ::setrlimit(RLIMIT_CPU, &cpu) == 0 && ::setrlimit(RLIMIT_AS, &bytes) == 0;
}

}  // namespace test_support
