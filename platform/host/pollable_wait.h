// platform/host/pollable_wait.h: PollableWait, an event one thread waits on
// and any thread signals, like TThreadWait, whose wait can also watch
// descriptors: a thread that waits for its own sockets and for work other
// threads hand it takes one blocking call for both. A signal writes the
// eventfd only while a waiter is inside the wait, so signals that come
// while the waiter runs cost no system call.
//
// One waiting thread at a time; signal from any thread.
#pragma once
#include <poll.h>

#include <atomic>
#include <cstdint>

class PollableWait {
 public:
  // The most descriptors one wait watches besides its own.
  static constexpr nfds_t kMaxEntries = 16;

  PollableWait();
  ~PollableWait();
  PollableWait(const PollableWait&) = delete;
  PollableWait& operator=(const PollableWait&) = delete;

  // Waits up to milliseconds (negative: without limit) for a signal or for
  // one of the count entries to report an event (their revents are set);
  // true when a signal ended it, which the wait consumes. A signal given
  // since the last wait ends it at once.
  bool wait(std::int64_t milliseconds, pollfd* entries = nullptr, nfds_t count = 0);
  void signal();
  void reset() { m_signalled.store(false); }

 private:
  int m_fd;
  std::atomic<bool> m_signalled{false};
  std::atomic<bool> m_waiting{false};
};
