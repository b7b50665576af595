// platform/host/clock.cpp
#include "platform/host/clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace {

// Supplies the time behind every timing call through one atomic pointer: hostClock() answers the
// installed clock, or the system clock while the pointer is null, and the free functions look it
// up afresh on each call. The millisecond count subtracts a base kept in the clock object itself,
// so an installed clock counts from its own origin. Deadlines for timed waits bypass the pointer.
SystemClock& systemHostClock() {
  static SystemClock clock;
  return clock;
}

std::atomic<HostClock*> installedHostClock{nullptr};

std::int64_t microsecondsOf(const struct timespec& t) {
  return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

std::uint64_t SystemClock::monotonicMicroseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint64_t(microsecondsOf(now));
}

std::int64_t SystemClock::realtimeMicroseconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return microsecondsOf(now);
}

struct timespec monotonicDeadlineAfter(std::int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(milliseconds / 1000);
  deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
  // Both parts are under one second, so a single carry is enough: 700 ms past the second plus 1500
  // ms gives 1,200,000,000 ns, stored as one more second and 200,000,000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

void SystemClock::sleepMilliseconds(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  const struct timespec wake = monotonicDeadlineAfter(milliseconds);
  // An absolute wake-up time, so signals that interrupt the sleep do not
  // stretch it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
  }
}

void VirtualClock::sleepMilliseconds(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  advanceMilliseconds(std::uint64_t(milliseconds));
  sched_yield();
}

void VirtualClock::advanceMicroseconds(std::uint64_t microseconds) {
  monotonic.fetch_add(microseconds);
  realtime.fetch_add(std::int64_t(microseconds));
}

HostClock& hostClock() {
  HostClock* installed = installedHostClock.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : systemHostClock();
}

// Scopes may nest but must end in reverse order, since each puts back the clock it found.
ScopedHostClock::ScopedHostClock(HostClock& clock) : previous(installedHostClock.exchange(&clock)) {}
ScopedHostClock::~ScopedHostClock() { installedHostClock.store(previous); }

std::uint64_t getMicrosecondClock() { return hostClock().monotonicMicroseconds(); }

void initMillisecondClockBase() {
  HostClock& clock = hostClock();
  std::uint64_t unset = 0;
  // Only a base of 0 is replaced, so once a nonzero origin is stored, later or racing calls leave
  // it alone.
  clock.millisecondBase.compare_exchange_strong(unset, clock.monotonicMicroseconds());
}

std::int64_t getMillisecondClock() {
  HostClock& clock = hostClock();
  const std::uint64_t elapsed = clock.monotonicMicroseconds() - clock.millisecondBase.load();
  // Adding half a millisecond rounds the division: 1499 microseconds give 1, 1500 give 2.
  return std::int64_t((elapsed + 500) / 1000);
}

double getCurrentTimeMillis() { return double(hostClock().realtimeMicroseconds()) / 1000.0; }
