// platform/host/pollable_wait.cpp
#include "platform/host/pollable_wait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace {

// About 34 years.
constexpr std::int64_t kLongestWaitMs = std::int64_t(1) << 40;

}  // namespace

PollableWait::PollableWait() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // A process that cannot make one eventfd is out of descriptors.
  if (m_fd < 0) std::abort();
}

PollableWait::~PollableWait() { close(m_fd); }

void PollableWait::signal() {
  // Flag first, then look for a waiter; the waiter announces itself first,
  // then looks at the flag: one of the two sees the other.
  if (m_signalled.exchange(true)) return;
  if (!m_waiting.load()) return;
  const std::uint64_t one = 1;
  while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool PollableWait::wait(std::int64_t milliseconds, pollfd* entries, nfds_t count) {
  assert(count <= kMaxEntries && "PollableWait watches at most kMaxEntries descriptors");
  count = std::min<nfds_t>(count, kMaxEntries);
  if (m_signalled.exchange(false)) return true;
  pollfd all[kMaxEntries + 1];
  all[0] = {m_fd, POLLIN, 0};
  for (nfds_t i = 0; i < count; ++i) {
    all[i + 1] = entries[i];
    all[i + 1].revents = 0;
  }
  m_waiting.store(true);
  // Capped far beyond any real wait, so that the deadline's nanoseconds
  // cannot overflow.
  const std::int64_t span = std::clamp<std::int64_t>(milliseconds, 0, kLongestWaitMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(span);
  while (!m_signalled.load()) {
    int timeout = -1;
    if (milliseconds >= 0) {
      // Rounded up: poll never ends the wait before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      timeout = int(std::clamp<std::int64_t>(left, 0, INT_MAX));
    }
    const int ready = poll(all, count + 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (milliseconds < 0 || std::chrono::steady_clock::now() < deadline) continue;
      break;
    }
    if ((all[0].revents & POLLIN) != 0) {
      std::uint64_t drained;
      while (read(m_fd, &drained, sizeof drained) < 0 && errno == EINTR) {
      }
      all[0].revents = 0;
      // A wake-up left from a signal an earlier wait consumed says nothing.
      if (!m_signalled.load() && ready == 1) continue;
    }
    break;
  }
  m_waiting.store(false);
  for (nfds_t i = 0; i < count; ++i) entries[i].revents = all[i + 1].revents;
  return m_signalled.exchange(false);
}
