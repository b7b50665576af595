/*
 * Checks how date text becomes a time value in milliseconds, with NaN for text that is not
 * understood. The table of forms runs through parseDateUnits twice, as 8-bit and as 16-bit units,
 * so both paths must agree. Expected values come from DateValue::fromFields through small helpers,
 * which ties these tests to that function too. Text without an offset is local time, so the table
 * test sets the Pacific zone first. One test calls matchDateWord alone to see its in-out
 * arguments, and the last formats times with DateValue and reads the text back.
 */
#include "vm/builtins/date_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "tests/support/test_numbers.h"
#include "tests/vm/builtins/date_test_support.h"
#include "vm/builtins/date_value.h"

namespace zemplar {
namespace {

using test::kPacificZone;
using test::ScopedTimeZone;

constexpr double kHour = DateValue::kMsPerHour;
constexpr double kMinute = DateValue::kMsPerMinute;

double parse8(std::string_view text) {
  return parseDateUnits(Latin1Units(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

double parse16(std::u16string_view text) { return parseDateUnits(Utf16Units(text.data(), text.size())); }

// Months count from 0, so utc(2003, 0, 2) is 2 January 2003. fromFields adds 1900 to years below
// 100, so expected years are written in full.
double utc(double year, double month, double date, double hours = 0, double minutes = 0, double seconds = 0) {
  return DateValue::fromFields(year, month, date, hours, minutes, seconds, 0, true);
}

// In the Pacific zone, winter dates are eight hours behind UTC.
double pacificWinter(double year, double month, double date, double hours = 0, double minutes = 0) {
  // Local midnight is 08:00 UTC, hence the added 28800000 ms. A summer date would come out an hour
  // off, since the zone is then seven hours behind.
  return utc(year, month, date, hours, minutes) + 8 * kHour;
}

// NaN is unequal to itself, so EXPECT_EQ would fail on a correct NaN; that case goes through isnan
// instead.
void expectSame(double actual, double expected, const std::string& name) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << name << " gave " << actual;
  } else {
    EXPECT_EQ(actual, expected) << name;
  }
}

// The order of zone parts matters: a number may follow UTC and replace its 0, while a second
// number after +0100 is refused. An offset is subtracted from the fields read as UTC, so +0530
// takes 5 * 60 + 30 = 330 minutes off. GMT alone leaves the time local, unlike UTC. Of two month
// names the later one counts.
TEST(DateParserTest, Forms) {
  ScopedTimeZone zone(kPacificZone);
  struct Case {
    const char* text;
    double expected;  // NaN: not understood
  };
  const Case cases[] = {
      // The text form of toString reads back.
      {"Thu Jan 1 00:00:00 GMT+0000 1970", 0},
      {"Wed Dec 31 16:00:00 GMT-0800 1969", 0},
      {"Sun Mar 12 03:00:00 GMT-0700 2023", 1678615200000.0},
      // Slashes: month/date/year; local time without an offset.
      {"1/2/2003", pacificWinter(2003, 0, 2)},
      {"12/31/1999 23:59:59", pacificWinter(1999, 11, 31, 23, 59) + 59000},
      {"Jan 2, 2003 10:30 PM", pacificWinter(2003, 0, 2, 22, 30)},
      {"Jan 2, 2003 12:00 AM", pacificWinter(2003, 0, 2, 0)},
      {"Jan 2, 2003 12:15 PM", pacificWinter(2003, 0, 2, 12, 15)},
      {"Jan 2, 2003 9:05:07 AM", pacificWinter(2003, 0, 2, 9, 5) + 7000},
      {"2 Jan 2003", pacificWinter(2003, 0, 2)},
      {"2003 Jan 2", pacificWinter(2003, 0, 2)},
      // Two-digit years: 1900 is added; a year must be above 69 unless it
      // follows a month and a date given with slashes.
      {"1/2/03", pacificWinter(1903, 0, 2)},
      {"Jan 2 99", pacificWinter(1999, 0, 2)},
      {"Jan 2 70", pacificWinter(1970, 0, 2)},
      {"Jan 2 03", kNaN},
      {"Jan 2 69", kNaN},
      // Words.
      {"Mon Jan 2 2003", pacificWinter(2003, 0, 2)},
      {"Jan 2 2003 GMT", pacificWinter(2003, 0, 2)},
      {"Jan 2 2003 UTC", utc(2003, 0, 2)},
      {"jan 2 2003", kNaN},
      {"January 2 2003", kNaN},
      {"Jan 2 2003 10:00 pm", kNaN},
      {"(Jan 2 2003", kNaN},
      {"Jan 2 2003 Z", kNaN},
      {"Jan 2 2003 PM", kNaN},
      {"Jan 2 2003 13:00 PM", kNaN},
      // Offsets: hours up to 23, else hhmm; '-' is a sign before a digit only.
      {"Jan 2 2003 +0530", utc(2003, 0, 2) - 330 * kMinute},
      {"Jan 2 2003 -8", utc(2003, 0, 2) + 480 * kMinute},
      {"Jan 2 2003 + 5", utc(2003, 0, 2) - 300 * kMinute},
      {"Jan 2 2003 +0100 +0200", kNaN},
      {"Jan 2 2003 UTC +0100", utc(2003, 0, 2) - 60 * kMinute},
      {"Jan 2 2003 +0100 UTC", utc(2003, 0, 2)},
      // Terminators.
      {"2003-01-02", kNaN},
      {"Jan 2, 2003 10:30PM", kNaN},
      {"Jan 2,2003", pacificWinter(2003, 0, 2)},
      {"Jan 2 2003 10:30:15:20", kNaN},
      {"2/3/4/2003", kNaN},
      // Incomplete.
      {"", kNaN},
      {"Jan 2", kNaN},
      {"10:30 2003", kNaN},
      {"Invalid Date", kNaN},
      {"Jan Feb 2 2003", pacificWinter(2003, 1, 2)},
  };
  for (const Case& c : cases) {
    expectSame(parse8(c.text), c.expected, c.text);
    // Widening char by char keeps the text the same because the cases are plain ASCII.
    const std::string text = c.text;
    expectSame(parse16(std::u16string(text.begin(), text.end())), c.expected, std::string("16-bit ") + c.text);
  }
}

TEST(DateParserTest, OutOfRangeAndWrappingNumbers) {
  ScopedTimeZone zone(kPacificZone);
  // Not clipped: a year far beyond the valid range reads as it is.
  EXPECT_GT(parse8("Jan 2 2000000 UTC"), DateValue::kMaxTime);
  // Runs of ten or more digits keep their low 32 bits: 4294967366 is 70.
  EXPECT_EQ(parse8("Jan 2 4294967366 UTC"), utc(1970, 0, 2));
  // The results are dropped: what matters is that huge days, months, years and offsets get through
  // the arithmetic and the call returns.
  for (const char* text : {"Jan 2 99999999999999999999 UTC", "4294967295/4294967295/4294967295",
                           "Jan 2147483648 2003", "Jan 2 2003 +2147483647", "Jan 2 2003 -99999999999"}) {
    (void)parse8(text);  // defined, whatever it reads
  }
}

TEST(DateParserTest, SixteenBitUnits) {
  // Units above 255 are never letters, digits or separators.
  EXPECT_TRUE(std::isnan(parse16(u"Jan 2 2003 \u00e9t")));
  // The low byte of U+0100 is 0 and that of U+0120 below is 0x20, the space. Narrowing units to 8
  // bits before classifying them would hide both letters.
  EXPECT_TRUE(std::isnan(parse16(u"Jan\u0100 2 2003")));
  EXPECT_TRUE(std::isnan(parse16(u"Jan 2 2003 \u0120")));
  EXPECT_EQ(parse16(u"Jan 2 2003\u0000UTC"), utc(2003, 0, 2)) << "control units separate";
}

// A word may change hours, month or offset, and a refused word leaves all three alone. AM turns 12
// into 0, PM keeps 12 and turns 1 into 13, and PM with 13 is refused. GMT is accepted but leaves
// the offset at -1, while UTC sets it to 0.
TEST(DateParserTest, MatchDateWord) {
  struct Case {
    const char* word;
    std::int32_t hoursBefore;
    bool accepted;
    std::int32_t hoursAfter, month;
    double offset;
  };
  const Case cases[] = {
      {"AM", 12, true, 0, -1, -1},  {"AM", 11, true, 11, -1, -1}, {"PM", 12, true, 12, -1, -1},
      {"PM", 1, true, 13, -1, -1},  {"PM", 13, false, 13, -1, -1}, {"AM", -1, false, -1, -1, -1},
      {"XM", 1, false, 1, -1, -1},  {"Dec", -1, true, -1, 11, -1}, {"Sat", -1, true, -1, -1, -1},
      {"GMT", -1, true, -1, -1, -1}, {"UTC", -1, true, -1, -1, 0},  {"Utc", -1, false, -1, -1, -1},
      {"J", -1, false, -1, -1, -1}, {"June", -1, false, -1, -1, -1}, {"J1n", -1, false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    const std::string_view w = c.word;
    std::int32_t hours = c.hoursBefore, month = -1;
    double offset = -1;
    const Latin1Units units(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
    EXPECT_EQ(matchDateWord(units, 0, w.size(), hours, month, offset), c.accepted) << c.word;
    EXPECT_EQ(hours, c.hoursAfter) << c.word;
    EXPECT_EQ(month, c.month) << c.word;
    EXPECT_EQ(offset, c.offset) << c.word;
  }
}

TEST(DateParserTest, TextFormsReadBack) {
  // Every whole second of toString reads back to itself, in both zones.
  for (const char* zoneName : {kPacificZone, test::kUtcZone}) {
    ScopedTimeZone zone(zoneName);
    // The times include both daylight saving changes, the largest valid time and a day in December
    // of year 100, the first year to which 1900 is not added.
    for (double t : {0.0, 1678615199000.0, 1678615200000.0, 1699174800000.0, -2208988800000.0, 8.64e15,
                     -62135596800000.0 + 100 * 365 * DateValue::kMsPerDay, 2540246400000.0}) {
      std::u16string buffer(DateValue::kFormatUnits, u'\0');
      std::int32_t length = 0;
      ASSERT_TRUE(DateValue(t).format(std::span<char16_t>(buffer.data(), buffer.size()), DateValue::kToString, length));
      // The text carries its own offset, so even the repeated hour in November reads back to one
      // exact time.
      EXPECT_EQ(parse16(std::u16string_view(buffer.data(), std::size_t(length))), t) << zoneName << " " << t;
    }
  }
}

}  // namespace
}  // namespace zemplar
