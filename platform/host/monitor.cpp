// platform/host/monitor.cpp
#include "platform/host/monitor.h"

#include <algorithm>
#include <cassert>

#include "platform/host/clock.h"

// Wraps a pthread condition used together with a PlatformCriticalSection that the caller holds.
// Waits release and retake the section's mutex, while signal and broadcast also advance a counter
// by which waitForHostTime recognises a real signal.
Condition::Condition() {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Timed waits compare their deadline with the condition's own clock, which is the real-time
  // clock by default; it must match the monotonic deadline waitFor passes.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&fCondition, &attributes);
  pthread_condattr_destroy(&attributes);
}

Condition::~Condition() { pthread_cond_destroy(&fCondition); }

void Condition::wait(PlatformCriticalSection& section) {
  assert(section.isValid() && "a condition needs a working mutex");
  // The wait gives up the mutex without the section's own leave and enter, so the holder state is
  // set aside before it and restored once the mutex is owned again.
  const CoreCriticalSectionBase::HolderState held = section.suspendHolder();
  pthread_cond_wait(&fCondition, &section.fMutex);
  section.resumeHolder(held);
}

bool Condition::waitFor(PlatformCriticalSection& section, std::int64_t milliseconds) {
  assert(section.isValid() && "a condition needs a working mutex");
  const struct timespec deadline = monotonicDeadlineAfter(milliseconds);
  const CoreCriticalSectionBase::HolderState held = section.suspendHolder();
  const int result = pthread_cond_timedwait(&fCondition, &section.fMutex, &deadline);
  section.resumeHolder(held);
  // Spurious wake-ups also return 0, so true does not prove a signal and callers must recheck
  // their condition.
  return result == 0;
}

bool Condition::waitForHostTime(PlatformCriticalSection& section, std::int64_t milliseconds) {
  // How long one real wait lasts while a virtual clock is installed.
  constexpr std::int64_t kVirtualClockPollMs = 2;
  HostClock& clock = hostClock();
  const bool isVirtual = dynamic_cast<VirtualClock*>(&clock) != nullptr;
  const std::uint64_t signalsBefore = fSignals.load();
  const std::uint64_t deadline =
      clock.monotonicMicroseconds() + std::uint64_t(std::max<std::int64_t>(milliseconds, 0)) * 1000;
  for (;;) {
    const std::uint64_t now = clock.monotonicMicroseconds();
    // A zero or negative timeout returns here on the first pass, without releasing the section.
    if (now >= deadline) return fSignals.load() != signalsBefore;
    // Rounds up: 1500 microseconds left wait 2 ms, and 1 left waits 1 ms instead of spinning on 0.
    const auto remaining = std::int64_t((deadline - now + 999) / 1000);
    // A virtual clock can advance without waking this wait, so its time is looked at again after
    // at most 2 real milliseconds.
    static_cast<void>(waitFor(section, isVirtual ? std::min(remaining, kVirtualClockPollMs) : remaining));
    // A timed wait may report its time-out although a signal came with it.
    if (fSignals.load() != signalsBefore) return true;
  }
}

void Condition::signal() {
  // Counted before the wake-up so that the woken thread finds the counter changed.
  fSignals.fetch_add(1);
  pthread_cond_signal(&fCondition);
}
void Condition::broadcast() {
  fSignals.fetch_add(1);
  pthread_cond_broadcast(&fCondition);
}
