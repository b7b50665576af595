// platform/host/monitor.h: the monitor that worker code builds its shared
// state from: a critical section (abort-aware, recursive) with the state's
// fields beside it, and conditions that wait with the section's mutex. What
// each state holds and which predicate each condition stands for belongs to
// the worker classes that instantiate Monitor.
#pragma once
#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "platform/host/critical_section.h"

// A condition variable waited on with a section the caller holds. While the
// caller waits, the section is free for other threads (all its recursion
// levels) and out of the caller's enter frame; both are restored before the
// wait returns. Wake-ups may be spurious: re-check the predicate.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  void wait(PlatformCriticalSection& section);
  // Waits at most `milliseconds` (real time on the monotonic clock); answers
  // false when the time ran out.
  [[nodiscard]] bool waitFor(PlatformCriticalSection& section, std::int64_t milliseconds);
  // Waits until the condition is signalled (true) or `milliseconds` of the
  // host clock (clock.h) have passed (false). Spurious wake-ups do not end
  // it, and a signal that meets the time-out still counts: the signals are
  // counted. Under a virtual clock, whose time moves only when a test moves
  // it, the wait wakes every few real milliseconds to read the clock again.
  // Signal with the section held, or a signal given before the wait begins
  // can be missed.
  [[nodiscard]] bool waitForHostTime(PlatformCriticalSection& section, std::int64_t milliseconds);
  void signal();
  void broadcast();

 private:
  pthread_cond_t fCondition;
  std::atomic<std::uint64_t> fSignals{0};  // signals and broadcasts given
};

template <typename State>
class Monitor : public PlatformCriticalSection, public State {
 public:
  using State::State;
};

// Holds a monitor (or any section) for a scope.
using MonitorScope = CriticalSectionScope;
