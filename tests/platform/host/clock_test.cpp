// Clocks on a virtual clock (64-bit, no wrap past 2^31 ms) and the system
// clock, the absolute-time conversions, and the zone offsets of POSIX TZ
// rules, including a half-hour shift and a southern-hemisphere summer.
#include "platform/host/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/host/time_zone.h"

namespace {

constexpr std::uint64_t kTwoTo31 = 2147483648u;

TEST(ClockTest, MillisecondClockRunsPast2To31) {
  // The clock is set in microseconds, so it starts 10 ms short of 2^31 ms. The 64-bit constant
  // keeps the product from overflowing.
  VirtualClock clock((kTwoTo31 - 10) * 1000);
  ScopedHostClock installed(clock);
  EXPECT_EQ(getMillisecondClock(), std::int64_t(kTwoTo31 - 10)) << "no base yet: counts from the origin";
  clock.advanceMilliseconds(20);
  EXPECT_EQ(getMillisecondClock(), std::int64_t(kTwoTo31 + 10));
  // 499 microseconds past a whole millisecond still round down; the next one makes 500 and rounds
  // up.
  clock.advanceMicroseconds(499);
  EXPECT_EQ(getMillisecondClock(), std::int64_t(kTwoTo31 + 10));
  clock.advanceMicroseconds(1);
  EXPECT_EQ(getMillisecondClock(), std::int64_t(kTwoTo31 + 11)) << "rounded to nearest";
}

TEST(ClockTest, BaseIsTakenOnce) {
  VirtualClock clock(5000000);
  ScopedHostClock installed(clock);
  initMillisecondClockBase();
  EXPECT_EQ(getMillisecondClock(), 0);
  clock.advanceMilliseconds(250);
  // A second call must not move the base, or the reading would fall back to 0 instead of 5250 -
  // 5000 = 250.
  initMillisecondClockBase();
  EXPECT_EQ(getMillisecondClock(), 250);
  // The microsecond clock ignores the base: 5000000 + 250000.
  EXPECT_EQ(getMicrosecondClock(), 5250000u);
}

TEST(ClockTest, VirtualSleepAdvancesBothClocks) {
  // The second argument is the wall clock's start in microseconds, 1000 ms here, hence 1040 after
  // sleeping 40. The negative sleep moves neither clock.
  VirtualClock clock(0, 1000000);
  ScopedHostClock installed(clock);
  hostClock().sleepMilliseconds(40);
  hostClock().sleepMilliseconds(-3);
  EXPECT_EQ(getMillisecondClock(), 40);
  EXPECT_DOUBLE_EQ(getCurrentTimeMillis(), 1040.0);
}

TEST(ClockTest, SystemClockFollowsTheKernel) {
  const std::uint64_t before = getMicrosecondClock();
  hostClock().sleepMilliseconds(2);
  // Only a lower bound, since a loaded machine may sleep longer than asked.
  EXPECT_GE(getMicrosecondClock() - before, 2000u);
  EXPECT_NEAR(getCurrentTimeMillis() / 1000.0, double(std::time(nullptr)), 2.0);
}

TEST(ClockTest, AbsoluteTimeConversions) {
  // Absolute time counts seconds from 2001-01-01 UTC, which is 978307200 seconds after the 1970
  // epoch.
  EXPECT_EQ(absoluteTimeFromMillis(0), -978307200.0);
  EXPECT_EQ(millisFromAbsoluteTime(0), 978307200000.0);
  // Adding the large epoch shift costs a double some low bits, so the round trip is compared with
  // a tolerance.
  for (double ms : {0.0, 1.5, 1625097600123.0, -86400000.25}) EXPECT_NEAR(millisFromAbsoluteTime(absoluteTimeFromMillis(ms)), ms, 1e-3);
}

TEST(TimeZoneTest, OffsetsFollowTheZonesOwnRules) {
  constexpr double kJanuary = 1610668800000.0;  // 2021-01-15 00:00 UTC
  constexpr double kJuly = 1625097600000.0;     // 2021-07-01 00:00 UTC
  struct Case {
    const char* name;
    const char* zone;
    double when;
    double standardOffset;
    double daylightShift;
  };
  // POSIX rules count hours west of UTC as positive, so EST5 means -5 * 3600000 = -18000000 ms.
  // The standard offset stays the same in summer and the shift is reported apart: Lord Howe goes
  // from 10:30 to 11:00, giving 1800000. Times that can't be converted give 0 for both, even in a
  // zone whose offset isn't 0.
  const Case cases[] = {
      {"new_york_winter", "EST5EDT,M3.2.0,M11.1.0", kJanuary, -18000000, 0},
      {"new_york_summer_keeps_standard", "EST5EDT,M3.2.0,M11.1.0", kJuly, -18000000, 3600000},
      {"sydney_summer_in_january", "AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary, 36000000, 3600000},
      {"sydney_winter_in_july", "AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly, 36000000, 0},
      {"lord_howe_half_hour_shift", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", kJanuary, 37800000, 1800000},
      {"no_daylight_saving", "<+0530>-5:30", kJuly, 19800000, 0},
      {"utc", "UTC0", kJuly, 0, 0},
      {"unconvertible_time", "EST5EDT,M3.2.0,M11.1.0", NAN, 0, 0},
      {"far_beyond_time_t", "EST5EDT,M3.2.0,M11.1.0", 1e300, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedHostTimeZone zone(c.zone);
    EXPECT_EQ(getTimeZoneOffset(c.when), c.standardOffset) << c.name;
    EXPECT_EQ(getDaylightSavingOffset(c.when), c.daylightShift) << c.name;
  }
}

}  // namespace
