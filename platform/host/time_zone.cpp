// platform/host/time_zone.cpp
#include "platform/host/time_zone.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

struct ZoneReading {
  long offsetSeconds;  // east of UTC, daylight saving included
  bool daylightSaving;
};

std::optional<ZoneReading> readZoneAt(double seconds) {
  // time_t is 64-bit; the bound keeps the conversion defined and inside what
  // localtime_r accepts.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e16) return std::nullopt;
  const time_t when = time_t(std::floor(seconds));
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return ZoneReading{local.tm_gmtoff, local.tm_isdst > 0};
}

// The zone's daylight-saving shift at a time in daylight saving: the offset
// there minus the nearest standard offset, searched month by month up to a
// year away in both directions. A zone that never leaves daylight saving
// falls back to the C library's standard offset of the rule.
long daylightShiftSeconds(double seconds, long offsetSeconds) {
  constexpr double kMonth = 30.0 * 86400.0;
  for (int months = 1; months <= 12; ++months) {
    for (double direction : {-1.0, 1.0}) {
      std::optional<ZoneReading> other = readZoneAt(seconds + direction * months * kMonth);
      if (other && !other->daylightSaving) return offsetSeconds - other->offsetSeconds;
    }
  }
  tzset();
  return offsetSeconds + timezone;  // timezone: seconds west of UTC
}

std::optional<std::string> currentTzVariable() {
  const char* value = std::getenv("TZ");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

double getDaylightSavingOffset(double milliseconds) {
  const double seconds = milliseconds / 1000.0;
  std::optional<ZoneReading> reading = readZoneAt(seconds);
  if (!reading || !reading->daylightSaving) return 0.0;
  return double(daylightShiftSeconds(seconds, reading->offsetSeconds)) * 1000.0;
}

double getTimeZoneOffset(double milliseconds) {
  const double seconds = milliseconds / 1000.0;
  std::optional<ZoneReading> reading = readZoneAt(seconds);
  if (!reading) return 0.0;
  long standard = reading->offsetSeconds;
  if (reading->daylightSaving) standard -= daylightShiftSeconds(seconds, reading->offsetSeconds);
  return double(standard) * 1000.0;
}

void setHostTimeZone(const std::optional<std::string>& posixZone) {
  if (posixZone) setenv("TZ", posixZone->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

ScopedHostTimeZone::ScopedHostTimeZone(const std::string& posixZone) : previous(currentTzVariable()) {
  setHostTimeZone(posixZone);
}

ScopedHostTimeZone::~ScopedHostTimeZone() { setHostTimeZone(previous); }
