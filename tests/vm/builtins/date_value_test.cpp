/*
 * Checks DateValue's calendar arithmetic, its clipping to the valid range, its field setters and
 * its text forms. Most tests walk a table of named cases and compare against fixed millisecond
 * values, or against a second route through fromFields. Local time comes from the process time
 * zone, so tests that read local fields or text with an offset hold a ScopedTimeZone while they
 * run. NaN has two meanings to keep apart: as a time it marks an invalid date, and as a setter
 * argument it means that the field is not given.
 */
#include "vm/builtins/date_value.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/date_test_support.h"

namespace zemplar {
namespace {

using test::kPacificZone;
using test::kUtcZone;
using test::ScopedTimeZone;


// The kind must be 0 to 6. For other kinds format leaves length alone, so it would still be -1
// when used as an index below.
std::string formatted(double time, std::int32_t kind) {
  std::array<char16_t, DateValue::kFormatUnits> buffer;
  // Filling with a visible unit makes the terminator check real: a zero at buffer[length] can only
  // have been written by format.
  buffer.fill(u'#');
  std::int32_t length = -1;
  EXPECT_TRUE(DateValue(time).format(buffer, kind, length));
  EXPECT_EQ(buffer[length], 0) << "terminated";
  return std::string(buffer.begin(), buffer.begin() + length);
}

// -0 == 0 is true, so the sign bit has to be looked at as well.
bool isPositiveZero(double x) { return x == 0 && !std::signbit(x); }

// Months, weekdays (Sunday is 0) and the day in the year count from 0. The row at -1 ms shows that
// times before 1970 round down to the previous day, not toward zero. 29 February 2000 and 1 March
// 2100 both have day 31 + 28 = 59, because 2100 has no leap day.
TEST(DateValueTest, UtcFields) {
  struct Case {
    const char* name;
    double time;
    std::int32_t year, month, date, weekday, hours, minutes, seconds, ms, dayInYear;
  };
  const Case cases[] = {
      {"epoch", 0, 1970, 0, 1, 4, 0, 0, 0, 0, 0},
      {"one_ms_before", -1, 1969, 11, 31, 3, 23, 59, 59, 999, 364},
      {"leap_day_2000", 951782400000.0, 2000, 1, 29, 2, 0, 0, 0, 0, 59},
      {"2100_not_leap", 4107542400000.0, 2100, 2, 1, 1, 0, 0, 0, 0, 59},
      {"year_0_start", -62167219200000.0, 0, 0, 1, 6, 0, 0, 0, 0, 0},
      {"year_0_leap_day", -62162121600000.0, 0, 1, 29, 2, 0, 0, 0, 0, 59},
      {"valid_maximum", 8.64e15, 275760, 8, 13, 6, 0, 0, 0, 0, 256},
      {"valid_minimum", -8.64e15, -271821, 3, 20, 2, 0, 0, 0, 0, 109},
      {"time_of_day", 946684799123.0, 1999, 11, 31, 5, 23, 59, 59, 123, 364},
  };
  // With offset 0, a local field (code + 8) must equal its UTC partner (code), which the inner
  // loop relies on.
  ScopedTimeZone zone(kUtcZone);
  for (const Case& c : cases) {
    const DateValue d(c.time);
    EXPECT_EQ(d.getField(DateValue::kUtcYear), c.year) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcMonth), c.month) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcDate), c.date) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcDay), c.weekday) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcHours), c.hours) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcMinutes), c.minutes) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcSeconds), c.seconds) << c.name;
    EXPECT_EQ(d.getField(DateValue::kUtcMilliseconds), c.ms) << c.name;
    EXPECT_EQ(DateValue::dayWithinYear(c.time), c.dayInYear) << c.name;
    // Local fields equal the UTC ones in a zone of offset 0.
    for (std::int32_t code = 0; code < 8; ++code)
      EXPECT_EQ(d.getField(code + 8), d.getField(code)) << c.name << " code " << code;
    EXPECT_EQ(d.getField(DateValue::kTimezoneOffset), 0) << c.name;
    EXPECT_EQ(d.getField(DateValue::kTimeValue), c.time) << c.name;
  }
}

TEST(DateValueTest, YearsAroundEveryBoundaryOfFourCenturies) {
  // Each January 1st and the millisecond before it, from 1599 to 2401 and
  // around year 0, against the day count of the Gregorian rules.
  for (std::int32_t year : {-401, -400, -101, -100, -1, 0, 1, 4, 1599, 1600, 1700, 1900, 1969, 1970,
                            2000, 2038, 2100, 2400, 2401}) {
    // Counts the days from 1970 one year at a time, independently of yearOf. At most one of the
    // two loops runs: 1971 gives 365, 1969 gives -365 and 1970 stays at 0.
    double days = 0;
    for (std::int32_t y = 1970; y < year; ++y) days += DateValue::isLeapYear(y) ? 366 : 365;
    for (std::int32_t y = year; y < 1970; ++y) days -= DateValue::isLeapYear(y) ? 366 : 365;
    const double start = days * DateValue::kMsPerDay;
    EXPECT_EQ(DateValue::yearOf(start), year);
    // One millisecond earlier is still 31 December, so a year estimate that is off by one at the
    // boundary shows up here.
    EXPECT_EQ(DateValue::yearOf(start - 1), year - 1);
    EXPECT_EQ(DateValue::monthOf(start - 1), 11);
    EXPECT_EQ(DateValue::dayOfMonthOf(start - 1), 31);
  }
}

// The rows cover the rule's branches: 2004 by 4, 1900 by 100 and 2000 by 400. Year 0 counts as a
// real year and is a leap year, and the same pattern holds below it.
TEST(DateValueTest, LeapYears) {
  struct Case {
    std::int32_t year;
    bool leap;
  };
  const Case cases[] = {{2000, true}, {1900, false}, {2100, false}, {2004, true}, {2003, false},
                        {0, true},    {-4, true},    {-100, false}, {-400, true}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(DateValue::isLeapYear(c.year), c.leap) << c.year;
}

// The limits belong to the valid range. Doubles are exact for whole numbers of this size, so
// 8.64e15 + 1 is a distinct value and must already be refused. Fractions are cut toward zero.
TEST(DateValueTest, ClipKeepsTheValidRangeOnly) {
  struct Case {
    const char* name;
    double in;
    double out;  // NaN: invalid
  };
  const Case cases[] = {
      {"maximum", 8.64e15, 8.64e15},    {"minimum", -8.64e15, -8.64e15},
      {"above", 8.64e15 + 1, kNaN},     {"below", -8.64e15 - 1, kNaN},
      {"minus_half", -0.5, 0},          {"minus_zero", -0.0, 0},
      {"truncates_up", 1.9, 1},         {"truncates_down", -1.9, -1},
      {"infinity", kInf, kNaN},         {"minus_infinity", -kInf, kNaN},
      {"nan", kNaN, kNaN},              {"huge", 1e300, kNaN},
  };
  for (const Case& c : cases) {
    DateValue d;
    d.setTime(c.in);
    if (std::isnan(c.out)) {
      EXPECT_TRUE(std::isnan(d.time())) << c.name;
    } else {
      EXPECT_EQ(d.time(), c.out) << c.name;
      // EXPECT_EQ accepts -0 for 0, so the sign needs its own check; -0.5 and -0.0 are the rows
      // that could leave a minus sign behind.
      if (c.out == 0) EXPECT_TRUE(isPositiveZero(d.time())) << c.name << ": never -0";
    }
  }
}

// Months outside 0 to 11 carry into the year, rounding down: -25 is -3 * 12 + 11, so month -25 of
// 2003 is December 2000. Date 0 is the last day of the month before. Fractions are cut off before
// the day is worked out.
TEST(DateValueTest, ComposeDayCarriesMonthsAndDates) {
  const double jan1st2004 = DateValue::composeDay(2004, 0, 1);
  EXPECT_EQ(jan1st2004 * DateValue::kMsPerDay, 1072915200000.0);
  EXPECT_EQ(DateValue::composeDay(2003, 12, 1), jan1st2004);
  EXPECT_EQ(DateValue::composeDay(2003, -1, 1), DateValue::composeDay(2002, 11, 1));
  EXPECT_EQ(DateValue::composeDay(2003, 2, 0), DateValue::composeDay(2003, 1, 28));
  EXPECT_EQ(DateValue::composeDay(2003.7, 0.9, 1.5), DateValue::composeDay(2003, 0, 1));
  EXPECT_EQ(DateValue::composeDay(2003, -25, 1), DateValue::composeDay(2000, 11, 1));
  // A NaN or an infinity in any one of the tested positions must make the whole result NaN, not a
  // number that looks valid.
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_TRUE(std::isnan(DateValue::composeDay(bad, 0, 1)));
    EXPECT_TRUE(std::isnan(DateValue::composeDay(2003, bad, 1)));
    EXPECT_TRUE(std::isnan(DateValue::composeDay(2003, 0, bad)));
    EXPECT_TRUE(std::isnan(DateValue::composeTime(bad, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(DateValue::composeTime(0, 0, 0, bad)));
    EXPECT_TRUE(std::isnan(DateValue::composeDate(bad, 0)));
    EXPECT_TRUE(std::isnan(DateValue::composeDate(0, bad)));
  }
  // 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4 = 3723004, with the fraction of the milliseconds
  // dropped.
  EXPECT_EQ(DateValue::composeTime(1, 2, 3, 4.9), 3723004);
  // Hours do not wrap at 24 and a negative minute is taken off, giving 89940000 ms, more than one
  // day.
  EXPECT_EQ(DateValue::composeTime(25, -1, 0, 0), 25 * 3600000.0 - 60000);
}

// The rule covers negative years too: -1 becomes 1899. Year 100 is the first that is kept as it
// is.
TEST(DateValueTest, FromFieldsAddsNineteenHundredToSmallYears) {
  struct Case {
    double year;
    double expectedYear;  // NaN: invalid
  };
  const Case cases[] = {{99, 1999}, {0, 1900}, {-1, 1899}, {100, 100}, {2003, 2003}, {kNaN, kNaN}};
  for (const Case& c : cases) {
    const double t = DateValue::fromFields(c.year, 0, 1, 0, 0, 0, 0, true);
    if (std::isnan(c.expectedYear)) {
      EXPECT_TRUE(std::isnan(t)) << c.year;
    } else {
      EXPECT_EQ(DateValue::yearOf(t), c.expectedYear) << c.year;
    }
  }
  EXPECT_EQ(DateValue::fromFields(1970, 0, 1, 0, 0, 0, 0, true), 0);
  // Not clipped.
  EXPECT_GT(DateValue::fromFields(300000, 0, 1, 0, 0, 0, 0, true), 8.64e15);
}

TEST(DateValueTest, FarOutsideTheRangeFieldsStayDefined) {
  // Only fromFields reaches these (the multi-argument constructor stores them
  // unclipped): the years saturate and nothing reads past a table.
  ScopedTimeZone zone(kPacificZone);
  // The assertion that follows matters, because a NaN here would turn the checks on far and -far
  // into checks of an invalid date.
  const double far = DateValue::fromFields(1e300, 0, 1, 0, 0, 0, 0, true);
  ASSERT_TRUE(std::isfinite(far));
  const double unreasonable[] = {far, -far, 1e300, -1e300, kInf, -kInf, 9e15,
                                 DateValue::fromFields(2000, 0, 1e308, 0, 0, 0, 0, false)};
  for (double t : unreasonable) {
    const DateValue d(t);
    // The field values have no expected result here; the calls must simply return for all 18
    // codes.
    for (std::int32_t code = 0; code < 18; ++code) (void)d.getField(code);
    for (std::int32_t kind = 0; kind < 7; ++kind) EXPECT_FALSE(formatted(t, kind).empty()) << t;
    const double month = d.getField(DateValue::kUtcMonth);
    // NaN fails both comparisons, so this also proves that the month is a number.
    EXPECT_TRUE(month >= 0 && month <= 11) << t;
  }
  EXPECT_EQ(DateValue::yearOf(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(DateValue::yearOf(-1e300), std::numeric_limits<std::int32_t>::min());
}

// An invalid date answers NaN even for codes that do not exist, so validity wins over the code. A
// valid date answers +0 for an unknown code.
TEST(DateValueTest, GetFieldOfAnInvalidDateOrAnUnknownCode) {
  const DateValue invalid;
  for (std::int32_t code : {-1, 0, 8, 16, 17, 18, 1000}) EXPECT_TRUE(std::isnan(invalid.getField(code))) << code;
  const DateValue valid(0);
  EXPECT_TRUE(isPositiveZero(valid.getField(18)));
  EXPECT_TRUE(isPositiveZero(valid.getField(-1)));
}

// Time fields alone cannot bring an invalid date back, and neither can a month. Giving a year can:
// month and date then default to 1 January and the time of day to midnight, in UTC or local time
// as the flag says.
TEST(DateValueTest, SettingFieldsOfAnInvalidDate) {
  ScopedTimeZone zone(kPacificZone);
  DateValue d;
  d.setTimeFields(1, 2, 3, 4, true);
  EXPECT_TRUE(std::isnan(d.time()));
  d.setDateFields(kNaN, 1, kNaN, false);
  EXPECT_TRUE(std::isnan(d.time())) << "a month alone leaves it invalid";
  d.setDateFields(2000, kNaN, kNaN, true);
  EXPECT_EQ(d.time(), 946684800000.0) << "UTC 2000-01-01 00:00";
  DateValue local;
  local.setDateFields(2000, kNaN, kNaN, false);
  EXPECT_EQ(local.time(), 946684800000.0 + 8 * DateValue::kMsPerHour) << "local 2000-01-01 00:00";
  // Unlike fromFields, setDateFields takes the year literally, so 5 means year 5 and not 1905.
  DateValue small;
  small.setDateFields(5, 0, 1, true);
  EXPECT_EQ(DateValue::yearOf(small.time()), 5) << "no 1900 added";
}

// The steps build on one another, so their order matters. Minute 5 gives 17 May 2003 13:05:30.250,
// month 13 moves that to 17 February 2004, and hour -1 then gives 16 February 23:05:30.250. NaN
// keeps a field, while an infinity makes the date invalid.
TEST(DateValueTest, SettingFieldsKeepsTheOthers) {
  ScopedTimeZone zone(kUtcZone);
  DateValue d(DateValue::fromFields(2003, 4, 17, 13, 45, 30, 250, true));
  d.setTimeFields(kNaN, 5, kNaN, kNaN, true);
  EXPECT_EQ(d.time(), DateValue::fromFields(2003, 4, 17, 13, 5, 30, 250, true));
  d.setDateFields(kNaN, 13, kNaN, true);
  EXPECT_EQ(d.time(), DateValue::fromFields(2004, 1, 17, 13, 5, 30, 250, true)) << "month 13 carries";
  d.setTimeFields(-1, kNaN, kNaN, kNaN, true);
  EXPECT_EQ(d.time(), DateValue::fromFields(2004, 1, 16, 23, 5, 30, 250, true)) << "hour -1 runs back";
  d.setTimeFields(kInf, kNaN, kNaN, kNaN, true);
  EXPECT_TRUE(std::isnan(d.time()));
  // One millisecond past the largest valid time, so the setter must clip its result.
  DateValue edge(8.64e15);
  edge.setTimeFields(kNaN, kNaN, kNaN, 1, true);
  EXPECT_TRUE(std::isnan(edge.time())) << "past the range";
}

TEST(DateValueTest, TextFormsAtUtc) {
  ScopedTimeZone zone(kUtcZone);
  // The index is the kind passed to format, so the order of these texts is part of the test.
  const char* const epoch[] = {
      "Thu Jan 1 00:00:00 GMT+0000 1970", "Thu Jan 1 1970", "00:00:00 GMT+0000", "Thu Jan 1 1970 12:00:00 AM",
      "Thu Jan 1 1970",                   "12:00:00 AM",    "Thu Jan 1 00:00:00 1970 UTC",
  };
  for (std::int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(formatted(0, kind), epoch[kind]) << kind;

  // The year -5 row goes through fromFields and so shows 1895. The year -1 row gives its time
  // directly, which is the way to get a negative year into the text.
  struct Case {
    const char* name;
    double time;
    std::int32_t kind;
    const char* text;
  };
  const Case cases[] = {
      {"noon_is_pm", 12 * 3600000.0, DateValue::kToLocaleTimeString, "12:00:00 PM"},
      {"afternoon", (13 * 3600 + 5 * 60 + 9) * 1000.0, DateValue::kToLocaleTimeString, "01:05:09 PM"},
      {"late_morning", (11 * 3600 + 59 * 60) * 1000.0, DateValue::kToLocaleString, "Thu Jan 1 1970 11:59:00 AM"},
      {"two_digit_day", 946684799000.0, DateValue::kToString, "Fri Dec 31 23:59:59 GMT+0000 1999"},
      {"small_year_gets_1900", DateValue::fromFields(-5, 2, 3, 4, 5, 6, 0, true), DateValue::kToUTCString,
       "Sun Mar 3 04:05:06 1895 UTC"},
      {"year_minus_one", -62198755200000.0, DateValue::kToUTCString, "Fri Jan 1 00:00:00 -1 UTC"},
      {"valid_maximum", 8.64e15, DateValue::kToUTCString, "Sat Sep 13 00:00:00 275760 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.time, c.kind), c.text) << c.name;
}

TEST(DateValueTest, InvalidDateText) {
  for (std::int32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(formatted(kNaN, kind), "Invalid Date") << kind;
  // The mark and the odd length would both change if format wrote anything before refusing an
  // unknown kind.
  std::array<char16_t, DateValue::kFormatUnits> buffer{};
  buffer[0] = u'#';
  std::int32_t length = 99;
  EXPECT_FALSE(DateValue(0).format(buffer, 7, length));
  EXPECT_FALSE(DateValue(0).format(buffer, -1, length));
  EXPECT_EQ(buffer[0], u'#') << "nothing written";
  EXPECT_EQ(length, 99);
}

// In a TZ string the sign is reversed: IST-5:30 lies east of Greenwich and shows as GMT+0530. The
// UTC form must stay the same in all of these zones.
TEST(DateValueTest, TextFormsShowTheZoneOffset) {
  struct Case {
    const char* zone;
    const char* text;
  };
  const Case cases[] = {
      {"IST-5:30", "Thu Jan 1 05:30:00 GMT+0530 1970"},
      {kPacificZone, "Wed Dec 31 16:00:00 GMT-0800 1969"},
      {kUtcZone, "Thu Jan 1 00:00:00 GMT+0000 1970"},
      {"NPT-5:45", "Thu Jan 1 05:45:00 GMT+0545 1970"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(formatted(0, DateValue::kToString), c.text) << c.zone;
    EXPECT_EQ(formatted(0, DateValue::kToUTCString), "Thu Jan 1 00:00:00 1970 UTC") << c.zone;
  }
}

TEST(DateValueTest, PacificTimeAcrossDaylightSavingChanges) {
  ScopedTimeZone zone(kPacificZone);
  // 2023: summer time from 2023-03-12 10:00 UTC to 2023-11-05 09:00 UTC.
  const double springForward = 1678615200000.0;
  // 09:00 UTC would be 02:00 summer time, so the clock goes back to 01:00 and that hour happens
  // twice.
  const double fallBack = 1699174800000.0;
  struct Case {
    const char* name;
    double time;
    std::int32_t date, hours, minutes, seconds;
    double offset;
    const char* text;
  };
  // The offset is in minutes and positive to the west: 480 in winter, 420 in summer. In spring the
  // local clock jumps from 01:59:59 to 03:00:00 within one second.
  const Case cases[] = {
      {"before_spring", springForward - 1000, 12, 1, 59, 59, 480, "Sun Mar 12 01:59:59 GMT-0800 2023"},
      {"spring", springForward, 12, 3, 0, 0, 420, "Sun Mar 12 03:00:00 GMT-0700 2023"},
      {"before_fall", fallBack - 1000, 5, 1, 59, 59, 420, "Sun Nov 5 01:59:59 GMT-0700 2023"},
      {"fall", fallBack, 5, 1, 0, 0, 480, "Sun Nov 5 01:00:00 GMT-0800 2023"},
      // The rules hold past 2038 too.
      {"summer_2050", 2540246400000.0, 30, 17, 0, 0, 420, "Thu Jun 30 17:00:00 GMT-0700 2050"},
  };
  for (const Case& c : cases) {
    const DateValue d(c.time);
    EXPECT_EQ(d.getField(DateValue::kLocalDate), c.date) << c.name;
    EXPECT_EQ(d.getField(DateValue::kLocalHours), c.hours) << c.name;
    EXPECT_EQ(d.getField(DateValue::kLocalMinutes), c.minutes) << c.name;
    EXPECT_EQ(d.getField(DateValue::kLocalSeconds), c.seconds) << c.name;
    EXPECT_EQ(d.getField(DateValue::kTimezoneOffset), c.offset) << c.name;
    EXPECT_EQ(formatted(c.time, DateValue::kToString), c.text) << c.name;
  }
  EXPECT_EQ(formatted(springForward, DateValue::kToTimeString), "03:00:00 GMT-0700");
  EXPECT_EQ(formatted(springForward, DateValue::kToLocaleString), "Sun Mar 12 2023 03:00:00 AM");
  EXPECT_EQ(formatted(springForward, DateValue::kToUTCString), "Sun Mar 12 10:00:00 2023 UTC");

  // Local fields to time values on both sides of each change.
  EXPECT_EQ(DateValue::fromFields(2023, 2, 12, 3, 0, 0, 0, false), springForward);
  EXPECT_EQ(DateValue::fromFields(2023, 2, 12, 1, 59, 59, 0, false), springForward - 1000);
  EXPECT_EQ(DateValue::fromFields(2023, 10, 5, 1, 0, 0, 0, false), fallBack) << "the repeated hour is standard time";
  // 00:59:59 occurs once, still in summer time, so it lies a whole hour and one second before the
  // change although the local clock shows one second less than 01:00.
  EXPECT_EQ(DateValue::fromFields(2023, 10, 5, 0, 59, 59, 0, false), fallBack - 3600000 - 1000);
  EXPECT_EQ(DateValue::fromFields(2023, 6, 1, 12, 0, 0, 0, false), DateValue::fromFields(2023, 6, 1, 19, 0, 0, 0, true));
  EXPECT_EQ(DateValue::fromFields(2023, 0, 1, 12, 0, 0, 0, false), DateValue::fromFields(2023, 0, 1, 20, 0, 0, 0, true));

  // Setting the local hour of a summer day keeps summer time; moving the
  // date into winter keeps the local time of day.
  DateValue d(DateValue::fromFields(2023, 6, 1, 12, 0, 0, 0, false));
  // 08:00 in July is 15:00 UTC. Moving to January keeps 08:00 on the local clock, which is then
  // 16:00 UTC, so the setter must work out the offset again for the new date.
  d.setTimeFields(8, kNaN, kNaN, kNaN, false);
  EXPECT_EQ(d.time(), DateValue::fromFields(2023, 6, 1, 15, 0, 0, 0, true));
  d.setDateFields(kNaN, 0, kNaN, false);
  EXPECT_EQ(d.getField(DateValue::kLocalHours), 8);
  EXPECT_EQ(d.time(), DateValue::fromFields(2023, 0, 1, 16, 0, 0, 0, true));
  EXPECT_EQ(DateValue::timezoneOffsetOf(d.time()), 480);
}

}  // namespace
}  // namespace zemplar
