// platform/host/clock.h: the clocks all timing rests on. One interface,
// HostClock, reads CLOCK_MONOTONIC and CLOCK_REALTIME and sleeps; tests
// install a VirtualClock in its place (ScopedHostClock), so time-outs,
// budgets and timers run on time they control. On top of it: the monotonic
// microsecond clock, the millisecond clock counted from the platform start,
// the wall-clock time and the conversions to the platform's absolute time
// (seconds since 2001). Time zones: time_zone.h.
//
// Every clock here is 64-bit and never wraps, so deadlines and elapsed times
// stay right however long the process runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

class HostClock {
 public:
  virtual ~HostClock() = default;
  // Microseconds from an arbitrary origin; never goes back.
  [[nodiscard]] virtual std::uint64_t monotonicMicroseconds() = 0;
  // Microseconds since 1 January 1970 UTC.
  [[nodiscard]] virtual std::int64_t realtimeMicroseconds() = 0;
  // Blocks the calling thread; a virtual clock advances instead. 0 or less
  // returns at once.
  virtual void sleepMilliseconds(std::int64_t milliseconds) = 0;

  // The monotonic reading taken by initMillisecondClockBase (0 until then).
  std::atomic<std::uint64_t> millisecondBase{0};
};

class SystemClock final : public HostClock {
 public:
  std::uint64_t monotonicMicroseconds() override;
  std::int64_t realtimeMicroseconds() override;
  void sleepMilliseconds(std::int64_t milliseconds) override;
};

// Time that moves only when told: by advance(), or by a sleep, which moves it
// by the time slept and yields the processor. Thread-safe.
class VirtualClock final : public HostClock {
 public:
  explicit VirtualClock(std::uint64_t monotonicStart = 0, std::int64_t realtimeStart = 1600000000000000)
      : monotonic(monotonicStart), realtime(realtimeStart) {}
  std::uint64_t monotonicMicroseconds() override { return monotonic.load(); }
  std::int64_t realtimeMicroseconds() override { return realtime.load(); }
  void sleepMilliseconds(std::int64_t milliseconds) override;

  void advanceMicroseconds(std::uint64_t microseconds);
  void advanceMilliseconds(std::uint64_t milliseconds) { advanceMicroseconds(milliseconds * 1000); }

 private:
  std::atomic<std::uint64_t> monotonic;
  std::atomic<std::int64_t> realtime;
};

// The clock in use: the system clock unless a test installed another.
[[nodiscard]] HostClock& hostClock();

// Installs a clock for a scope (the clock must outlive it). Not for use while
// other threads read the clock.
class ScopedHostClock {
 public:
  explicit ScopedHostClock(HostClock& clock);
  ~ScopedHostClock();
  ScopedHostClock(const ScopedHostClock&) = delete;
  ScopedHostClock& operator=(const ScopedHostClock&) = delete;

 private:
  HostClock* previous;
};

// Monotonic microseconds of the clock in use.
[[nodiscard]] std::uint64_t getMicrosecondClock();
// Takes the millisecond clock's origin from the clock in use, once.
void initMillisecondClockBase();
// Milliseconds since initMillisecondClockBase (since the clock's origin
// before it), rounded to nearest.
[[nodiscard]] std::int64_t getMillisecondClock();
// Milliseconds since 1970 UTC, with the fraction.
[[nodiscard]] double getCurrentTimeMillis();

// Seconds from 1970 to 2001, the epoch of the platform's absolute time.
inline constexpr double kAbsoluteTimeIntervalSince1970 = 978307200.0;
[[nodiscard]] inline double absoluteTimeFromMillis(double milliseconds) {
  return milliseconds / 1000.0 - kAbsoluteTimeIntervalSince1970;
}
[[nodiscard]] inline double millisFromAbsoluteTime(double absoluteTime) {
  return (absoluteTime + kAbsoluteTimeIntervalSince1970) * 1000.0;
}

// The CLOCK_MONOTONIC time `milliseconds` (0 or more) from now, for timed
// waits of the C library; always the real clock, never a virtual one.
[[nodiscard]] struct timespec monotonicDeadlineAfter(std::int64_t milliseconds);
