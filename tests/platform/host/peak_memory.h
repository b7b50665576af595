// tests/platform/host/peak_memory.h: runs a piece of work in a forked child
// and tells whether its result was right and how much its peak memory grew,
// so that one test's growth is measured apart from the others'.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peak_memory {

// What the child reported.
enum Outcome { kWithinLimit = 0, kOverLimit = 1, kWrongResult = 2, kNoExit = -1 };

// work() answers whether its result is right; limitKb bounds the growth of
// the child's peak resident size while it runs.
template <typename Work>
Outcome check(Work&& work, long limitKb) {
  const pid_t child = ::fork();
  if (child < 0) return kNoExit;
  if (child == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const bool right = work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ::_exit(!right ? kWrongResult : after.ru_maxrss - before.ru_maxrss > limitKb ? kOverLimit : kWithinLimit);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kNoExit;
  return static_cast<Outcome>(WEXITSTATUS(status));
}

// The processor time (user and system) of the children waited for so far:
// its growth around check() is the child's own work, which the load of the
// machine does not lengthen as it does the wall clock.
inline double waitedChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace peak_memory
