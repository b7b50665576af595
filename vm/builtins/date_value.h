// vm/builtins/date_value.h: zemplar::DateValue, the time value behind every
// Date (milliseconds since 1970-01-01 00:00:00 UTC, NaN for an invalid date),
// and the proleptic Gregorian calendar that reads it: fields in UTC or local
// time, composition from fields, clipping to +-8.64e15 and the seven text
// forms. Date strings are read by date_parser.h.
//
// Invariant: a value stored by setTime, setTimeFields or setDateFields is NaN
// or an integral number in [-8.64e15, 8.64e15], never -0. fromFields does not
// clip, so a Date made from fields may hold any double; every operation here
// stays defined for those (years saturate at the 32-bit bounds, conversions go
// through the ARM helpers). Local time comes from the C library's reentrant
// calls (gc/vmpi_clock.h), queried afresh on every use: nothing is cached.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace zemplar {

class DateValue {
 public:
  // Field codes of getField (the _get indices of Date): UTC fields 0-7, the
  // same fields in local time 8-15, the zone offset, the time value.
  enum Field : std::int32_t {
    kUtcYear = 0,
    kUtcMonth = 1,
    kUtcDate = 2,
    kUtcDay = 3,
    kUtcHours = 4,
    kUtcMinutes = 5,
    kUtcSeconds = 6,
    kUtcMilliseconds = 7,
    kLocalYear = 8,
    kLocalMonth = 9,
    kLocalDate = 10,
    kLocalDay = 11,
    kLocalHours = 12,
    kLocalMinutes = 13,
    kLocalSeconds = 14,
    kLocalMilliseconds = 15,
    kTimezoneOffset = 16,
    kTimeValue = 17,
  };

  // Text kinds of format (the _toString indices of Date).
  enum TextKind : std::int32_t {
    kToString = 0,
    kToDateString = 1,
    kToTimeString = 2,
    kToLocaleString = 3,
    kToLocaleDateString = 4,
    kToLocaleTimeString = 5,
    kToUTCString = 6,
  };

  static constexpr double kMsPerDay = 86400000.0;
  static constexpr double kMsPerHour = 3600000.0;
  static constexpr double kMsPerMinute = 60000.0;
  static constexpr double kMsPerSecond = 1000.0;
  // The largest magnitude of a valid time value (100,000,000 days).
  static constexpr double kMaxTime = 8.64e15;
  // The buffer every caller of format passes; no form takes 64 units.
  static constexpr std::size_t kFormatUnits = 256;

  // An invalid date.
  DateValue();
  explicit DateValue(double time) : m_time(time) {}

  [[nodiscard]] double time() const { return m_time; }

  // The current time, whole milliseconds, not clipped.
  void setToNow();
  // Stores clip(value).
  void setTime(double value);
  // The field of the code (table above); NaN for an invalid date whatever the
  // code, +0 for a code outside 0-17.
  [[nodiscard]] double getField(std::int32_t code) const;
  // Replaces the time-of-day fields that are not NaN (NaN keeps the current
  // one), in UTC or local time, and clips. An invalid date stays invalid.
  void setTimeFields(double hours, double minutes, double seconds, double ms, bool utc);
  // Replaces the calendar fields that are not NaN and clips. An invalid date
  // stays invalid unless a year is given; then it starts from time 0 of the
  // chosen base (local 1970-01-01 00:00 when not utc). Years below 100 are
  // taken as they are.
  void setDateFields(double year, double month, double date, bool utc);

  // One text form, NUL-terminated, into buffer (kFormatUnits units at least),
  // with its length in units; "Invalid Date" for an invalid date. False, with
  // nothing written, for a kind above 6.
  bool format(std::span<char16_t> buffer, std::int32_t kind, std::int32_t& length) const;

  // ---- the calendar, on time values ----

  // A time value from fields: years below 100 (negative ones too) get 1900
  // added; months outside 0-11 carry into the year, dates outside the month
  // run on. In local time unless utc. Not clipped; NaN when a field is NaN
  // or infinite.
  [[nodiscard]] static double fromFields(double year, double month, double date, double hours,
                                         double minutes, double seconds, double ms, bool utc);
  // The year containing the instant (not NaN); saturates at the 32-bit bounds
  // far outside the valid range.
  [[nodiscard]] static std::int32_t yearOf(double t);
  // 0-based day within the year, 0-11 month, 1-based day of the month,
  // weekday 0-6 (0 Sunday), hours, minutes, seconds, milliseconds.
  [[nodiscard]] static std::int32_t dayWithinYear(double t);
  [[nodiscard]] static std::int32_t monthOf(double t);
  [[nodiscard]] static std::int32_t dayOfMonthOf(double t);
  [[nodiscard]] static std::int32_t weekdayOf(double t);
  [[nodiscard]] static std::int32_t hoursOf(double t);
  [[nodiscard]] static std::int32_t minutesOf(double t);
  [[nodiscard]] static std::int32_t secondsOf(double t);
  [[nodiscard]] static std::int32_t millisecondsOf(double t);
  // (t - local(t)) / 60000, not rounded: positive west of Greenwich.
  [[nodiscard]] static double timezoneOffsetOf(double t);
  // Local time of a UTC instant, and the UTC instant of a local time (the
  // daylight-saving adjustment taken at the UTC guess l - A).
  [[nodiscard]] static double localTime(double t);
  [[nodiscard]] static double utcTime(double l);

  // Day number of a date (NaN when an argument is NaN or infinite), time
  // within a day, a time value from both, and the clip to the valid range
  // (NaN outside it; truncated toward zero, -0 becomes +0).
  [[nodiscard]] static double composeDay(double year, double month, double date);
  [[nodiscard]] static double composeTime(double hours, double minutes, double seconds, double ms);
  [[nodiscard]] static double composeDate(double day, double time);
  [[nodiscard]] static double clip(double x);
  [[nodiscard]] static bool isLeapYear(std::int32_t year);

  // One value of printPattern: an integer for %2, %c and %d, or a character
  // string for %3 and %s.
  struct PatternValue {
    PatternValue(std::int32_t v) : number(v) {}  // NOLINT: the natural spelling at call sites
    PatternValue(const char* s) : text(s) {}     // NOLINT
    std::int32_t number = 0;
    const char* text = nullptr;
  };
  // Copies the pattern into the buffer (NUL-terminated), replacing "%2" (two
  // digits), "%3" (three characters), "%c" (one character), "%d" (a signed
  // decimal) and "%s" (a string) by the next value; '%' with another
  // character writes neither. Returns the units written before the NUL.
  static std::int32_t printPattern(std::span<char16_t> buffer, const char* pattern,
                                   std::initializer_list<PatternValue> values);

 private:
  double m_time;
};

}  // namespace zemplar
