// vm/builtins/date_value.cpp: the calendar arithmetic, local time and text
// forms of DateValue. Day and time arithmetic runs in doubles; every
// conversion of a double to a 32-bit field goes through the ARM helpers, so
// the unclipped values fromFields can produce (up to the infinities) give
// saturated fields instead of undefined behaviour.
#include "vm/builtins/date_value.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "gc/arm_numeric.h"
#include "gc/vmpi_clock.h"
#include "vm/core/math_utils.h"

namespace zemplar {

namespace {

// Splits a millisecond count into calendar fields, and composes such a count from fields. Reading
// goes from the instant to a day number, then through the year search and the month table; writing
// joins composeDay and composeTime in composeDate. Local readings shift the instant with localTime
// and then treat it like UTC, and utcTime undoes the shift. The field setters work both ways: they
// read the fields not given, compose, convert back to UTC if needed and clip. The text forms read
// the same fields and print them through patterns.
constexpr double kTimeNaN = std::numeric_limits<double>::quiet_NaN();

// Days of the year before the first of each month, and the year's length.
constexpr std::int16_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr const char* kDayNames = "SunMonTueWedThuFriSat";
constexpr const char* kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

bool isFinite(double x) { return !MathUtils::isNaN(x) && !std::isinf(x); }

// Floor puts an instant before 1970 in the day that contains it: -1 gives day -1, not day 0.
double dayOf(double t) { return std::floor(t / DateValue::kMsPerDay); }

// Counts 365 days a year plus the leap days in between; the base years make each quotient step in
// the year after a leap or skipped leap year. For 2001: 365 * 31 = 11315, plus 8, minus 1, plus 1,
// gives day 11323. Floor keeps the count right before 1970 as well.
double dayFromYear(std::int32_t year) {
  const double y = year;
  return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
         std::floor((y - 1601) / 400);
}

double timeFromYear(std::int64_t year) {
  assert(year >= std::numeric_limits<std::int32_t>::min() &&
         year <= std::numeric_limits<std::int32_t>::max() && "32-bit year");
  return dayFromYear(static_cast<std::int32_t>(year)) * DateValue::kMsPerDay;
}

const std::int16_t* monthStartRow(std::int32_t year) { return kMonthStart[DateValue::isLeapYear(year) ? 1 : 0]; }

// fmod of the value by the period as a 32-bit integer in [0, period).
std::int32_t positiveRemainder(double value, double period) {
  std::int32_t r = vmpi::armToInt32(std::fmod(value, period));
  // fmod keeps the sign of the value, so instants before 1970 need the period added: one
  // millisecond before the epoch is minute -1, whose remainder -1 becomes 59.
  return r < 0 ? r + static_cast<std::int32_t>(period) : r;
}

}  // namespace

DateValue::DateValue() : m_time(kTimeNaN) {}

bool DateValue::isLeapYear(std::int32_t year) {
  return (year & 3) == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::int32_t DateValue::yearOf(double t) {
  assert(!MathUtils::isNaN(t) && "yearOf of NaN");
  // A window of years around the instant: at least 365 and at most 366 days
  // per year. The bounds saturate, so instants beyond the 32-bit years give
  // the extreme years.
  const double d = dayOf(t);
  std::int64_t lo, hi;
  // Day 11323 (2001-01-01) gives lo 2000 and hi 2002. Before 1970 the divisors swap places,
  // because dividing a negative day by the shorter year gives the lower bound.
  if (t >= 0) {
    lo = vmpi::armToInt32(std::floor(d / 366) + 1970);
    hi = vmpi::armToInt32(std::ceil(d / 365) + 1970);
  } else {
    lo = vmpi::armToInt32(std::floor(d / 365) + 1970);
    hi = vmpi::armToInt32(std::ceil(d / 366) + 1970);
  }
  // Binary search for the last year that starts at or before t. If mid starts after t, the answer
  // lies below it; otherwise mid is the answer when the next year starts after t. With the window
  // 2000 to 2002 and t at the start of 2001, mid 2001 is returned in the first round. The 64-bit
  // bounds keep mid - 1 from overflowing at the lowest year.
  while (lo < hi) {
    const std::int64_t mid = vmpi::armToInt32((double(lo) + double(hi)) * 0.5);
    if (timeFromYear(mid) > t) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
      if (timeFromYear(mid + 1) > t) return static_cast<std::int32_t>(mid);
    }
  }
  return static_cast<std::int32_t>(lo);
}

std::int32_t DateValue::dayWithinYear(double t) {
  return vmpi::armToInt32(dayOf(t) - dayFromYear(yearOf(t)));
}

std::int32_t DateValue::monthOf(double t) {
  const std::int32_t day = dayWithinYear(t);
  const std::int16_t* row = monthStartRow(yearOf(t));
  std::int32_t month = 0;
  // Picks the last month whose start is not above the day. Day 59 is March 1 in a common year,
  // where row[2] is 59, but February 29 in a leap year, where it is 60. Stopping before row[12]
  // keeps the index a real month even for a day past the year's end.
  for (std::int32_t i = 1; i < 12 && row[i] <= day; ++i) month = i;
  return month;
}

std::int32_t DateValue::dayOfMonthOf(double t) {
  // The month's start never exceeds the day (month 0 starts at 0), so this
  // stays inside 32 bits even for a saturated day.
  return dayWithinYear(t) - monthStartRow(yearOf(t))[monthOf(t)] + 1;
}

std::int32_t DateValue::weekdayOf(double t) {
  // Day 0, 1970-01-01, is a Thursday.
  return positiveRemainder(dayOf(t) + 4, 7);
}

// The added half millisecond does not push a small whole-millisecond instant into the next hour:
// 3599999 still gives hour 0.
std::int32_t DateValue::hoursOf(double t) { return positiveRemainder(std::floor((t + 0.5) / kMsPerHour), 24); }
std::int32_t DateValue::minutesOf(double t) { return positiveRemainder(std::floor(t / kMsPerMinute), 60); }
std::int32_t DateValue::secondsOf(double t) { return positiveRemainder(std::floor(t / kMsPerSecond), 60); }
std::int32_t DateValue::millisecondsOf(double t) { return positiveRemainder(t, 1000); }

// The daylight-saving adjustment is looked up with the UTC instant t, not with the shifted one. A
// zone offset of 3600000 and an adjustment of 3600000 turn 0 into 7200000.
double DateValue::localTime(double t) {
  return (vmpiLocalTimeZoneOffset() + t) + vmpiDaylightSavingsOffset(t);
}

double DateValue::utcTime(double l) {
  const double guess = l - vmpiLocalTimeZoneOffset();
  return guess - vmpiDaylightSavingsOffset(guess);
}

double DateValue::timezoneOffsetOf(double t) { return (t - localTime(t)) / kMsPerMinute; }

double DateValue::composeDay(double year, double month, double date) {
  if (!isFinite(year) || !isFinite(month) || !isFinite(date)) return kTimeNaN;
  const double y = MathUtils::toInteger(year);
  const double m = MathUtils::toInteger(month);
  const double dt = MathUtils::toInteger(date);
  // The floor carries negative months too: year 2003 with month -1 gives ym 2002 and, once 12 is
  // added to the remainder, month 11. Month 14 gives 2004 and month 2.
  const double ym = std::floor(m / 12) + y;
  double mn = std::fmod(m, 12);
  if (mn < 0) mn += 12;
  const std::int32_t mi = vmpi::armToInt32(std::floor(mn));
  if (mi < 0 || mi > 11) return kTimeNaN;
  const std::int32_t yi = vmpi::armToInt32(ym);
  // The date is added as a plain day count, so April 31 lands on May 1 and date 0 on the last day
  // of the month before.
  return dayFromYear(yi) + monthStartRow(yi)[mi] + (dt - 1);
}

double DateValue::composeTime(double hours, double minutes, double seconds, double ms) {
  if (!isFinite(hours) || !isFinite(minutes) || !isFinite(seconds) || !isFinite(ms)) return kTimeNaN;
  // Parts are not held to their usual ranges: 25 hours gives 90000000, which composeDate carries
  // into the next day.
  return MathUtils::toInteger(hours) * kMsPerHour + MathUtils::toInteger(minutes) * kMsPerMinute +
         MathUtils::toInteger(seconds) * kMsPerSecond + MathUtils::toInteger(ms);
}

double DateValue::composeDate(double day, double time) {
  if (!isFinite(day) || !isFinite(time)) return kTimeNaN;
  return MathUtils::toInteger(day) * kMsPerDay + MathUtils::toInteger(time);
}

double DateValue::clip(double x) {
  if (!isFinite(x) || std::fabs(x) > kMaxTime) return kTimeNaN;
  // Adding 0 turns a -0 left by the truncation, as from -0.5, into +0.
  return MathUtils::toInteger(x) + 0;
}

double DateValue::fromFields(double year, double month, double date, double hours, double minutes,
                             double seconds, double ms, bool utc) {
  // 99 becomes 1999 and -1 becomes 1899, while 100 stays. A NaN year fails the comparison and
  // makes composeDay return NaN.
  if (year < 100) year += 1900;
  const double t = composeDate(composeDay(year, month, date), composeTime(hours, minutes, seconds, ms));
  return utc ? t : utcTime(t);
}

void DateValue::setToNow() { m_time = vmpiGetDate(); }

void DateValue::setTime(double value) { m_time = clip(value); }

double DateValue::getField(std::int32_t code) const {
  if (MathUtils::isNaN(m_time)) return kTimeNaN;
  if (code < 0 || code > kTimeValue) return 0;
  if (code == kTimezoneOffset) return timezoneOffsetOf(m_time);
  if (code == kTimeValue) return m_time;
  const double t = code >= kLocalYear ? localTime(m_time) : m_time;
  // Local codes are the UTC codes plus 8, so the remainder names the field in both bases: 12 % 8
  // is 4, the hours. Codes 16 and 17 must have returned before this, or they would read as year
  // and month.
  switch (code % 8) {
    case kUtcYear: return yearOf(t);
    case kUtcMonth: return monthOf(t);
    case kUtcDate: return dayOfMonthOf(t);
    case kUtcDay: return weekdayOf(t);
    case kUtcHours: return hoursOf(t);
    case kUtcMinutes: return minutesOf(t);
    case kUtcSeconds: return secondsOf(t);
    default: return millisecondsOf(t);
  }
}

void DateValue::setTimeFields(double hours, double minutes, double seconds, double ms, bool utc) {
  if (MathUtils::isNaN(m_time)) return;
  const double l = utc ? m_time : localTime(m_time);
  if (MathUtils::isNaN(hours)) hours = hoursOf(l);
  if (MathUtils::isNaN(minutes)) minutes = minutesOf(l);
  if (MathUtils::isNaN(seconds)) seconds = secondsOf(l);
  if (MathUtils::isNaN(ms)) ms = millisecondsOf(l);
  // The day must come from l, in the same base as the time fields, or a local time near midnight
  // could be joined to the wrong day.
  double n = composeDate(dayOf(l), composeTime(hours, minutes, seconds, ms));
  if (!utc) n = utcTime(n);
  m_time = clip(n);
}

void DateValue::setDateFields(double year, double month, double date, bool utc) {
  double l;
  if (MathUtils::isNaN(m_time)) {
    if (MathUtils::isNaN(year)) return;
    // Fields not given are then read from 0 as January 1 at midnight, so a year of 2000 alone
    // gives 2000-01-01 00:00 in the chosen base.
    l = 0;
  } else {
    l = utc ? m_time : localTime(m_time);
  }
  if (MathUtils::isNaN(year)) year = yearOf(l);
  if (MathUtils::isNaN(month)) month = monthOf(l);
  if (MathUtils::isNaN(date)) date = dayOfMonthOf(l);
  // The time of day is carried over as one remainder, untouched by the new date. For l = -1 the
  // remainder -1 becomes 86399999, the last millisecond of the day.
  double timeInDay = std::fmod(l, kMsPerDay);
  if (timeInDay < 0) timeInDay += kMsPerDay;
  double n = composeDate(composeDay(year, month, date), timeInDay);
  // Conversion comes before the clip because the limit applies to the UTC value, not to the local
  // one.
  if (!utc) n = utcTime(n);
  m_time = clip(n);
}

std::int32_t DateValue::printPattern(std::span<char16_t> buffer, const char* pattern,
                                     std::initializer_list<PatternValue> values) {
  assert(!buffer.empty() && "room for the terminator");
  std::size_t out = 0;
  auto put = [&](char16_t unit) {
    assert(out + 1 < buffer.size() && "date text buffer too small");
    // One unit is held back for the terminator. Where asserts are compiled out, units that do not
    // fit are dropped, so the final write of 0 stays inside the buffer.
    if (out + 1 < buffer.size()) buffer[out++] = unit;
  };
  auto putDigits = [&](std::int32_t v) {
    const IntegerText text = MathUtils::convertIntegerToString(v, false);
    for (char c : text.view()) put(static_cast<unsigned char>(c));
  };
  const PatternValue* next = values.begin();
  // Values are consumed in the order of the directives, and their kinds must match: an integer
  // given to %3 or %s leaves a null text pointer to be read.
  auto take = [&]() -> const PatternValue& {
    assert(next != values.end() && "a value for every directive");
    return *next++;
  };
  for (const char* p = pattern; *p != 0; ++p) {
    if (*p != '%') {
      put(static_cast<unsigned char>(*p));
      continue;
    }
    const char directive = *++p;
    // A '%' at the very end stops here; otherwise the loop's increment would step past the NUL.
    if (directive == 0) break;
    switch (directive) {
      case '2': {
        // Two digits, as the device writes them; callers pass 0-99.
        const std::int32_t v = take().number;
        put(static_cast<char16_t>('0' + vmpi::armDiv(v, 10)));
        put(static_cast<char16_t>('0' + vmpi::armRem(v, 10)));
        break;
      }
      case '3': {
        const char* s = take().text;
        // Names point into run-together tables, so the limit of three matters: month 2 points at
        // "Mar", followed directly by "Apr".
        for (int i = 0; i < 3 && s[i] != 0; ++i) put(static_cast<unsigned char>(s[i]));
        break;
      }
      case 'c': put(static_cast<char16_t>(take().number)); break;
      case 'd': putDigits(take().number); break;
      case 's':
        for (const char* s = take().text; *s != 0; ++s) put(static_cast<unsigned char>(*s));
        break;
      default: break;
    }
  }
  buffer[out] = 0;
  return static_cast<std::int32_t>(out);
}

bool DateValue::format(std::span<char16_t> buffer, std::int32_t kind, std::int32_t& length) const {
  assert(buffer.size() >= kFormatUnits && "format buffer");
  if (kind < kToString || kind > kToUTCString) return false;
  // Must come before the field reads, since yearOf asserts that its argument is not NaN.
  if (MathUtils::isNaN(m_time)) {
    length = printPattern(buffer, "Invalid Date", {});
    return true;
  }
  const double t = m_time;
  const double l = kind == kToUTCString ? t : localTime(t);
  const std::int32_t year = yearOf(l);
  const char* monthName = kMonthNames + 3 * monthOf(l);
  const std::int32_t date = dayOfMonthOf(l);
  const char* dayName = kDayNames + 3 * weekdayOf(l);
  const std::int32_t hours = hoursOf(l);
  const std::int32_t minutes = minutesOf(l);
  const std::int32_t seconds = secondsOf(l);
  // Minutes east of Greenwich.
  const std::int32_t offset = vmpi::armToInt32((l - t) / kMsPerMinute);
  const std::int32_t sign = offset < 0 ? '-' : '+';
  // An offset of -210 minutes gives sign '-', 3 hours and 30 minutes, printed as GMT-0330.
  // Widening before the negation matters because the lowest 32-bit value has no positive
  // counterpart.
  const std::int64_t absOffset = offset < 0 ? -std::int64_t(offset) : offset;
  const auto offsetHours = static_cast<std::int32_t>(absOffset / 60);
  const auto offsetMinutes = static_cast<std::int32_t>(absOffset % 60);
  // Hours 0 and 12 both print as 12, and 13 prints as 01; the letter comes from the 24-hour value,
  // so 0 is AM and 12 is PM.
  const std::int32_t hours12 = hours % 12 == 0 ? 12 : hours % 12;
  const std::int32_t meridiem = hours < 12 ? 'A' : 'P';

  switch (kind) {
    case kToString:
      length = printPattern(buffer, "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d",
                            {dayName, monthName, date, hours, minutes, seconds, sign, offsetHours,
                             offsetMinutes, year});
      break;
    case kToDateString:
    case kToLocaleDateString:
      length = printPattern(buffer, "%3 %3 %d %d", {dayName, monthName, date, year});
      break;
    case kToTimeString:
      length = printPattern(buffer, "%2:%2:%2 GMT%c%2%2",
                            {hours, minutes, seconds, sign, offsetHours, offsetMinutes});
      break;
    case kToLocaleString:
      length = printPattern(buffer, "%3 %3 %d %d %2:%2:%2 %cM",
                            {dayName, monthName, date, year, hours12, minutes, seconds, meridiem});
      break;
    case kToLocaleTimeString:
      length = printPattern(buffer, "%2:%2:%2 %cM", {hours12, minutes, seconds, meridiem});
      break;
    // Reached for kToUTCString alone, as the range test above refuses other kinds; its fields were
    // read from t unshifted.
    default:
      length = printPattern(buffer, "%3 %3 %d %2:%2:%2 %d UTC",
                            {dayName, monthName, date, hours, minutes, seconds, year});
      break;
  }
  return true;
}

}  // namespace zemplar
