// platform/host/time_zone.h: the local time zone's offsets that date
// arithmetic needs, from the C library's zone rules. The zone is the POSIX
// TZ variable (a rule such as "EST5EDT,M3.2.0,M11.1.0" needs no zone
// database; a zone name uses the system's when it has one); unset, the
// system's local time. Both offsets come from the same zone, and the
// daylight-saving offset is the zone's own shift at that time (30 minutes on
// Lord Howe Island, not always an hour).
#pragma once
#include <optional>
#include <string>

// The daylight-saving shift in force at a time (ms since 1970), in ms; 0.0
// outside daylight saving and for a time the C library cannot convert.
[[nodiscard]] double getDaylightSavingOffset(double milliseconds);
// The zone's standard offset from UTC at a time, without daylight saving, in
// ms (east positive); 0.0 for a time the C library cannot convert.
[[nodiscard]] double getTimeZoneOffset(double milliseconds);

// Sets TZ (nullopt unsets it) and makes the C library read it. Changes the
// zone for the whole process: call it while no other thread converts times.
void setHostTimeZone(const std::optional<std::string>& posixZone);

// Sets the zone for a scope and restores the previous one after it.
class ScopedHostTimeZone {
 public:
  explicit ScopedHostTimeZone(const std::string& posixZone);
  ~ScopedHostTimeZone();
  ScopedHostTimeZone(const ScopedHostTimeZone&) = delete;
  ScopedHostTimeZone& operator=(const ScopedHostTimeZone&) = delete;

 private:
  std::optional<std::string> previous;
};
