// gc/vmpi_clock.cpp: CLOCK_MONOTONIC in nanoseconds serves as the performance
// counter, so its frequency is a constant; the wall clock comes from
// gettimeofday and the zone rules from the C library's re-entrant calls.
#include "gc/vmpi_clock.h"

#include <cmath>
#include <ctime>

#include <sys/time.h>

#include "gc/arm_numeric.h"

std::uint64_t vmpiGetPerformanceCounter() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

std::uint64_t vmpiGetPerformanceFrequency() { return 1000000000u; }

std::int64_t vmpiMillisFromTime(std::int64_t seconds, std::int64_t microseconds) {
  // Unsigned arithmetic gives the device's two's-complement wrap without
  // signed overflow.
  std::uint32_t millis = std::uint32_t(seconds) * 1000u + std::uint32_t(microseconds / 1000);
  return static_cast<std::int32_t>(millis);
}

std::int64_t vmpiGetTimeMillis() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return vmpiMillisFromTime(now.tv_sec, now.tv_usec);
}

double vmpiGetDate() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  double millis = (double(now.tv_sec) + double(now.tv_usec) / 1000000.0) * 1000.0;
  double whole = 0;
  std::modf(millis, &whole);
  return whole;
}

double vmpiLocalTimeZoneOffset() {
  time_t now = time(nullptr);
  struct tm local, utc;
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // mktime reads both as local time; gmtime's fields carry no daylight
  // saving, so the difference is the standard offset of the zone.
  return double(mktime(&local) - mktime(&utc)) * 1000.0;
}

double vmpiDaylightSavingsOffset(double time) {
  // The full 64-bit time is used: a 32-bit conversion would give every date
  // after 2038 (and before 1901) the rules of the boundary date.
  time_t seconds = static_cast<time_t>(vmpi::armToInt64(time / 1000.0));
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return 0.0;
  return local.tm_isdst > 0 ? 3600000.0 : 0.0;
}
