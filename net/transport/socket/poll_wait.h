// net/transport/socket/poll_wait.h: poll() as the socket primitives wait
// with it. A signal that interrupts the call says nothing about the
// descriptors: the wait goes on for the time that is left, so that a healthy
// connection is never taken for a failed one.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

// poll's answer over the entries, waiting at most timeoutMs (negative:
// without limit); -1 only for an error other than an interruption.
inline int pollWaitingOutSignals(pollfd* entries, nfds_t count, std::int64_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0));
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      wait = int(std::clamp<std::int64_t>(left, 0, INT_MAX));
    }
    const int ready = ::poll(entries, count, wait);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}
