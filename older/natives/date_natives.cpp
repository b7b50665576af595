// older/natives/date_natives.cpp
#include "older/natives/date_natives.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "older/natives/native_arguments.h"
#include "platform/host/clock.h"
#include "platform/host/time_zone.h"
#include "player/core/numeric_utils.h"
#include "player/core/sprax_string.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "vm/builtins/date_value.h"

namespace older_dates {

using older_natives::numberArgument;
using older_natives::truncateToInt32;

// Implements the date methods over one stored number, milliseconds since 1970 in UTC, with NaN for
// an invalid date. dispatch converts the arguments into Fields, reads the receiver's stored time
// and shifts it to local time unless the method index is a universal one. Getters split that time
// into calendar parts; setters rebuild it through makeDay, makeTime and makeDate, after which it
// returns to UTC, passes timeClip and is stored. The SWF version changes some results, so it is
// handed down to the steps that depend on it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
constexpr double kMaxTime = 8.64e15;

// Days before each month, by leap flag. The thirteenth entry is the year's length, so daysInMonth
// also works for December: 365 - 334 = 31.
constexpr std::uint16_t kMonthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The values are the native's method indexes, so their order is fixed. dispatch also relies on the
// plain getters being the run from 0 to kGetMilliseconds.
enum Method : std::int32_t {
  kGetFullYear = 0, kGetYear, kGetMonth, kGetDate, kGetDay, kGetHours, kGetMinutes, kGetSeconds, kGetMilliseconds,
  kSetFullYear, kSetMonth, kSetDate, kSetHours, kSetMinutes, kSetSeconds, kSetMilliseconds, kGetTime, kSetTime,
  kGetTimezoneOffset, kToString, kSetYear,
};
// Added to a method index to select its UTC form: 128 + 5 = 133 reads the hours without the local
// shift.
constexpr std::int32_t kUniversal = 128;
constexpr std::int32_t kConstructor = 256;
constexpr std::int32_t kUTC = 257;
constexpr std::int32_t kFieldCount = 7;

// The integral part, NaN and the infinities kept.
double integerPart(double x) { return std::isfinite(x) ? std::trunc(x) : x; }
// To 32 bits: NaN 0, out of range the nearest limit.
std::int32_t toInt(double x) { return truncateToInt32(x); }

// Rounds down rather than towards zero, so one millisecond before 1970 belongs to day -1.
double day(double t) { return std::floor(t / kMsPerDay); }

// Day number of 1 January of year y, counting the leap days passed since 1970: 1973 gives 1095 + 1
// = 1096.
double dayFromYear(double y) {
  return 365.0 * (y - 1970) + std::floor((y - 1969) * 0.25) - std::floor((y - 1901) / 100) +
         std::floor((y - 1601) / 400);
}

std::int32_t daysInYear(std::int32_t y) {
  if (y % 4 != 0) return 365;
  if (y % 100 != 0) return 366;
  return y % 400 == 0 ? 366 : 365;
}
std::int32_t leapOf(std::int32_t y) { return daysInYear(y) == 366 ? 1 : 0; }
std::int32_t daysInMonth(std::int32_t leap, std::int32_t m) { return kMonthStarts[leap][m + 1] - kMonthStarts[leap][m]; }

// The day within the year and the year's leap flag.
std::int32_t dayWithinYear(double t, std::int32_t& leap) {
  const std::int32_t y = yearFromTime(t);
  leap = leapOf(y);
  return toInt(integerPart(day(t) - dayFromYear(y)));
}

std::int32_t monthFromTime(double t) {
  std::int32_t leap = 0;
  const std::int32_t d = dayWithinYear(t, leap);
  // December is what remains after the loop, so a day past the table's end still gives a valid
  // month.
  for (std::int32_t m = 0; m <= 10; ++m)
    if (d < kMonthStarts[leap][m + 1]) return m;
  return 11;
}

std::int32_t dateFromTime(double t) {
  std::int32_t leap = 0;
  const std::int32_t d = dayWithinYear(t, leap);
  // The day within the year counts from 0, hence the added 1: day 31 falls in month 1 and gives 32
  // - 31 = 1, the first of February.
  return (d + 1) - kMonthStarts[leap][monthFromTime(t)];
}

std::int32_t weekDay(double t) {
  // Day 0 was a Thursday, index 4 when Sunday is 0. Days before 1970 can leave a negative
  // remainder: day -5 gives -1, which becomes 6, Saturday.
  const std::int32_t w = toInt(integerPart(std::fmod(day(t) + 4, 7)));
  return w < 0 ? w + 7 : w;
}

// fmod keeps the sign of its dividend, so a time before 1970 leaves a negative remainder; adding
// the range turns hour -1 into 23.
std::int32_t wrapped(double x, std::int32_t range) {
  const std::int32_t v = toInt(integerPart(x));
  return v < 0 ? v + range : v;
}
std::int32_t hourFromTime(double t) { return wrapped(std::fmod(std::floor((t + 0.5) / kMsPerHour), 24), 24); }
std::int32_t minFromTime(double t) { return wrapped(std::fmod(std::floor(t / kMsPerMinute), 60), 60); }
std::int32_t secFromTime(double t) { return wrapped(std::fmod(std::floor(t / kMsPerSecond), 60), 60); }
std::int32_t msFromTime(double t) { return wrapped(std::fmod(t, kMsPerSecond), 1000); }

// Parts are not limited to their usual ranges: 90 minutes simply add an hour and a half. A NaN
// part makes the whole sum NaN.
double makeTime(double h, double m, double s, double ms) {
  return integerPart(h) * kMsPerHour + integerPart(m) * kMsPerMinute + integerPart(s) * kMsPerSecond +
         integerPart(ms);
}

double makeDay(double year, double month, double date) {
  // Needed before the integer conversions below, where toInt would turn NaN into 0 and yield a
  // plausible but false day.
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return kNaN;
  const double y = integerPart(year), m = integerPart(month), d = integerPart(date);
  // Months outside 0 to 11 carry into the year. Month 14 of 2020 becomes month 2 of 2021, and
  // month -1 becomes December of the year before.
  double r = std::fmod(m, 12);
  if (r < 0) r += 12;
  const std::int32_t mn = toInt(std::floor(r));
  const std::int32_t ym = toInt(y + std::floor(m / 12));
  // The date counts from 1 and is not range-checked, so date 0 is the last day of the previous
  // month.
  return dayFromYear(ym) + kMonthStarts[leapOf(ym)][mn] + d - 1;
}

double makeDate(double dayNumber, double time) { return dayNumber * kMsPerDay + time; }

// Arguments in call order. count is how many were converted; missing tells an omitted setter
// argument from one that was passed as NaN.
struct Fields {
  double value[kFieldCount];
  bool missing[kFieldCount];
  std::int32_t count;
};

double makeDateFromFields(const Fields& f) {
  double year = f.value[0];
  // Short years belong to the 1900s, so 99 means 1999; a NaN year fails the comparison and stays
  // NaN.
  if (year < 100) year += 1900;
  return makeDate(makeDay(year, f.value[1], f.value[2]), makeTime(f.value[3], f.value[4], f.value[5], f.value[6]));
}

// A stored value the arithmetic can read: values the constructor stored
// unclipped (beyond +-8.64e15 or infinite) count as invalid.
double readable(double t) { return std::isfinite(t) && std::fabs(t) <= kMaxTime ? t : kNaN; }

// A zone query at a time the C library can convert (any finite answer
// serves for an invalid date).
double zoneTime(double t) { return readable(t) == t ? t : 0.0; }

void formatDate(double t, SpraxString& out) {
  t = readable(t);
  if (std::isnan(t)) {
    out.append("Invalid Date");
    return;
  }
  const double lt = localTime(t);
  const std::int32_t month = monthFromTime(lt), wd = weekDay(lt);
  // Both numbers become offsets into the packed name strings, so they must be in range before the
  // text is built.
  if (month < 0 || month > 11 || wd < 0 || wd > 6) {
    out.append("Invalid Date");
    return;
  }
  // Local minus UTC, the opposite sign to timezoneOffsetMinutes. The sign is split off so that
  // division and remainder work on a positive number: -330 prints as GMT-0530.
  std::int32_t off = toInt((lt - t) / kMsPerMinute);
  char sign = '+';
  if (off < 0) {
    sign = '-';
    off = -off;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%.3s %.3s %d %02d:%02d:%02d GMT%c%02d%02d %d", kDayNames + wd * 3,
                kMonthNames + month * 3, dateFromTime(lt), hourFromTime(lt), minFromTime(lt), secFromTime(lt), sign,
                off / 60, off % 60, yearFromTime(lt));
  out.append(text);
}

void resultString(CorePlayer& player, NativeCallInfo& call, double t, std::int32_t version) {
  SpraxString text("");
  formatDate(t, text);
  call.result.setSpraxString(player, text, version);
}

Fields collect(CorePlayer& player, NativeCallInfo& call, bool withDefaults) {
  static constexpr double kDefaults[kFieldCount] = {0, 0, 1, 0, 0, 0, 0};
  Fields f{};
  f.count = 0;
  for (std::int32_t i = 0; i < call.argc && i < kFieldCount; ++i) {
    // The first undefined argument ends the list; later ones are neither converted nor used.
    if (call.argv[i].isUndefined()) break;
    f.value[i] = numberArgument(player, call.argv[i]);
    ++f.count;
  }
  for (std::int32_t i = f.count; i < kFieldCount; ++i) {
    // A setter called without arguments therefore sees NaN in value[0], which leads to an invalid
    // date except where the setter turns NaN into 0.
    f.value[i] = withDefaults ? kDefaults[i] : kNaN;
    f.missing[i] = !withDefaults;
  }
  return f;
}

double orField(const Fields& f, std::int32_t i, double current) { return f.missing[i] ? current : f.value[i]; }

double dateSetter(std::int32_t k, const Fields& f, double tp, std::int32_t version) {
  double year, month, date;
  if (k == kSetFullYear || k == kSetYear) {
    year = f.value[0];
    if (k == kSetYear && year >= 0 && year <= 99) year += 1900;
    month = orField(f, 1, monthFromTime(tp));
    date = orField(f, 2, dateFromTime(tp));
  } else if (k == kSetMonth) {
    year = yearFromTime(tp);
    // A NaN or omitted month counts as January.
    month = std::isnan(f.value[0]) ? 0 : f.value[0];
    if (!f.missing[1]) {
      date = f.value[1];
    } else {
      date = dateFromTime(tp);
      const std::int32_t mi = toInt(month), di = toInt(date);
      // January 31 moved to February stays in February.
      if (version >= 7 && mi >= 0 && mi <= 11 && di >= 1 && di <= 31) {
        // From 31 January 2021, setting month 1 gives 28 February in version 7 and later; older
        // versions keep date 31, which makeDay carries to 3 March. The month check above also
        // guards the table index.
        const std::int32_t last = daysInMonth(leapOf(toInt(year)), mi);
        if (di >= last) date = last;
      }
    }
  } else {
    year = yearFromTime(tp);
    month = monthFromTime(tp);
    date = f.value[0];
  }
  // The time of day is carried over unchanged. For 23:00 on 31 December 1969 the remainder is
  // minus one hour, and from version 8 a day is added to make it 23 hours. An invalid date gives
  // NaN here and so stays invalid.
  double w = std::fmod(tp, kMsPerDay);
  if (version >= 8 && w < 0) w += kMsPerDay;
  return makeDate(makeDay(year, month, date), w);
}

double timeSetter(std::int32_t k, const Fields& f, double tp) {
  // Starts from the current parts so that omitted arguments keep them.
  double h = hourFromTime(tp), m = minFromTime(tp), s = secFromTime(tp), ms = msFromTime(tp);
  switch (k) {
    case kSetHours:
      h = f.value[0];
      m = orField(f, 1, m);
      s = orField(f, 2, s);
      ms = orField(f, 3, ms);
      break;
    case kSetMinutes:
      // Converted to integers first: NaN becomes 0.
      m = toInt(f.value[0]);
      s = toInt(orField(f, 1, s));
      ms = toInt(orField(f, 2, ms));
      break;
    case kSetSeconds:
      s = f.value[0];
      ms = orField(f, 1, ms);
      break;
    default:
      ms = f.value[0];
      break;
  }
  // Excess carries upward: setting minutes to 90 at 10:00 gives 11:30.
  return makeDate(day(tp), makeTime(h, m, s, ms));
}

// The calling thread's movie decides the version; the player's own is the fallback.
std::int32_t callVersion(CorePlayer& player, const NativeCallInfo& call) {
  if (call.thread != nullptr && call.thread->m_player != nullptr) return call.thread->m_player->swfVersion();
  return player.getSwfVersion();
}


std::int32_t yearFromTime(double t) {
  // A usable year for NaN and the infinities keeps the calendar helpers' table lookups in range.
  if (!std::isfinite(t)) return 1970;
  return zemplar::DateValue::yearOf(t);
}

double localTime(double t) {
  const double at = zoneTime(t);
  return t + getTimeZoneOffset(at) + getDaylightSavingOffset(at);
}

double localToUTC(double t) {
  // The zone offset comes off first so that daylight saving is looked up near the real UTC time.
  // With a zone of -5 hours and one hour of daylight saving, local 12:00 becomes 12 + 5 - 1 =
  // 16:00 UTC.
  const double z = getTimeZoneOffset(zoneTime(t));
  return t - z - getDaylightSavingOffset(zoneTime(t - z));
}

double timezoneOffsetMinutes(double t) { return (t - localTime(t)) / kMsPerMinute; }

double timeClip(double t) {
  if (!std::isfinite(t) || t < -kMaxTime || t > kMaxTime) return kNaN;
  // Adding 0.0 turns a negative zero, such as the truncation of -0.5, into plain zero.
  return std::trunc(t) + 0.0;
}

void dispatch(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  const std::int32_t version = callVersion(*player, call);
  std::int32_t k = call.methodIndex;
  // Called without new, the constructor ignores its arguments and receiver and returns the current
  // time as text.
  if (k == kConstructor && call.isConstruct == 0) {
    resultString(*player, call, getCurrentTimeMillis(), version);
    return;
  }
  const bool withDefaults = k == kConstructor || k == kUTC;
  // Arguments are converted before the stored time is read, so a setter works from what the date
  // holds after the conversions.
  const Fields f = collect(*player, call, withDefaults);
  if (k == kUTC) {
    if (f.count >= 2) call.result.setDouble(makeDateFromFields(f), *player);
    return;
  }
  ScriptObjectBase* self = call.thisObject;
  if (self == nullptr) return;
  if (k == kConstructor) {
    double t;
    if (f.count == 0) {
      t = getCurrentTimeMillis();
      if (version >= 8) t = roundHalfUp(t);
    } else if (f.count == 1) {
      // A single argument is already a UTC time value; two or more are local calendar fields and
      // need converting.
      t = f.value[0];
    } else {
      t = localToUTC(makeDateFromFields(f));
    }
    self->setDateValue(t);
    self->m_nativeKind = ScriptObjectBase::kKindDate;
    return;
  }
  double stored = 0;
  if (self->m_nativeKind != ScriptObjectBase::kKindDate || !self->dateValue(stored)) return;
  // Answered from the raw stored number, before readable turns out-of-range values into NaN: a
  // date constructed from 9e15 returns 9e15 here but NaN for its year.
  if (k == kGetTime) {
    call.result.setDouble(stored, *player);
    return;
  }
  const double t = readable(stored);
  if (k == kSetTime) {
    const double clipped = timeClip(f.value[0]);
    self->setDateValue(clipped);
    call.result.setDouble(clipped, *player);
    return;
  }
  if (k == kGetTimezoneOffset) {
    call.result.setDouble(timezoneOffsetMinutes(t), *player);
    return;
  }
  const bool universal = k >= kUniversal;
  if (universal) k -= kUniversal;
  if ((k <= kGetMilliseconds || k == kGetTime || k == kGetTimezoneOffset) && std::isnan(t)) {
    call.result.setDouble(kNaN, *player);
    return;
  }
  const double tp = universal ? t : localTime(t);
  double next = tp;
  switch (k) {
    case kGetFullYear: call.result.setDouble(yearFromTime(tp), *player); return;
    case kGetYear: call.result.setDouble(double(yearFromTime(tp)) - 1900, *player); return;
    case kGetMonth: call.result.setDouble(monthFromTime(tp), *player); return;
    case kGetDate: call.result.setDouble(dateFromTime(tp), *player); return;
    case kGetDay: call.result.setDouble(weekDay(tp), *player); return;
    case kGetHours: call.result.setDouble(hourFromTime(tp), *player); return;
    case kGetMinutes: call.result.setDouble(minFromTime(tp), *player); return;
    case kGetSeconds: call.result.setDouble(secFromTime(tp), *player); return;
    case kGetMilliseconds: call.result.setDouble(msFromTime(tp), *player); return;
    // Passes t rather than tp because formatDate makes the local shift itself.
    case kToString: resultString(*player, call, t, version); return;
    case kSetFullYear:
    case kSetMonth:
    case kSetDate:
    case kSetYear:
      next = dateSetter(k, f, tp, version);
      break;
    case kSetHours:
    case kSetMinutes:
    case kSetSeconds:
    case kSetMilliseconds:
      next = timeSetter(k, f, tp);
      break;
    default:
      break;
  }
  // The setters above worked in local time, so their result must return to UTC before it is
  // clipped and stored.
  if (!universal) next = localToUTC(next);
  const double clipped = timeClip(next);
  self->setDateValue(clipped);
  call.result.setDouble(clipped, *player);
}

}  // namespace older_dates

void dateNative(NativeCallInfo& call) { older_dates::dispatch(call); }
