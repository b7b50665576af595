// Tests of the older model's date class (native class 103): the half
// millisecond of the hour field, the date setters under the rules of each
// SWF version, NaN arguments, the text form in a zone with daylight saving
// against the C library's own local time, two-digit years of UTC, and
// stored values beyond the valid range.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/time_zone.h"
#include "tests/older/natives/natives_test_support.h"
#include "tests/support/thread_cpu_clock.h"

namespace date_natives_test {

using namespace natives_test;

constexpr std::int32_t kGetFullYear = 0, kGetMonth = 2, kGetDate = 3, kGetHours = 5, kGetMinutes = 6,
                       kSetFullYear = 9, kSetMonth = 10, kSetMinutes = 13, kSetSeconds = 14, kGetTime = 16,
                       kSetTime = 17, kGetTimezoneOffset = 18, kToString = 19, kSetYear = 20, kUTCForm = 128,
                       kConstructor = 256, kUTC = 257;

class DateNativesTest : public ::testing::Test {
 protected:
  ScriptObject* date(OlderFixture& f, std::vector<ScriptAtom> args) {
    ScriptObject* d = f.object();
    static_cast<void>(f.callNative(kDateClass, kConstructor, d, std::move(args), true));
    return d;
  }
  double call(OlderFixture& f, ScriptObject* d, std::int32_t index, std::vector<ScriptAtom> args = {}) {
    return numberOf(f, f.callNative(kDateClass, index, d, std::move(args)));
  }
  ScopedHostTimeZone utc{"UTC0"};
};

TEST_F(DateNativesTest, HourFieldAddsHalfAMillisecond) {
  OlderFixture f;
  ScriptObject* d = date(f, {f.number(3599999.6)});
  EXPECT_EQ(d->m_nativeKind, ScriptObjectBase::kKindDate);
  EXPECT_EQ(call(f, d, kGetTime), 3599999.6);  // one argument is stored as it is
  EXPECT_EQ(call(f, d, kUTCForm + kGetHours), 1);
  EXPECT_EQ(call(f, d, kUTCForm + kGetMinutes), 59);
  EXPECT_EQ(call(f, d, kUTCForm + 7), 59);
  EXPECT_EQ(call(f, d, kUTCForm + 8), 999);
  // The function form gives text and leaves this alone.
  ScriptObject* plain = f.object();
  const ScriptAtom text = f.callNative(kDateClass, kConstructor, plain, {f.integer(0)});
  EXPECT_NE(f.text(text).find("GMT+0000"), std::string::npos);
  EXPECT_EQ(plain->m_nativeKind, 0);
}

TEST_F(DateNativesTest, SettersByVersion) {
  struct Case {
    std::uint8_t version;
    std::int32_t method;
    std::vector<double> args;
    double start;  // a time value, UTC
    const char* expected;  // year-month-date hour:minute, or "NaN"
  };
  const double jan31 = 980942400000.0;  // 2001-01-31 12:00
  const double before1970 = -300000000000.0;  // 1960-06-29 18:40
  const Case cases[] = {
      {7, kSetMonth, {1}, jan31, "2001-1-28 12:0"},
      {6, kSetMonth, {1}, jan31, "2001-2-3 12:0"},
      {8, kSetMonth, {1, 31}, jan31, "2001-2-3 12:0"},
      {8, kSetMonth, {NAN}, jan31, "2001-0-31 12:0"},
      {8, kSetFullYear, {1961}, before1970, "1961-5-29 18:40"},
      {7, kSetFullYear, {1961}, before1970, "1961-5-28 18:40"},
      {8, kSetYear, {99}, jan31, "1999-0-31 12:0"},
      {8, kSetYear, {100}, jan31, "100-0-31 12:0"},
      {8, kSetFullYear, {99}, jan31, "99-0-31 12:0"},
      {8, kSetMinutes, {NAN}, jan31, "2001-0-31 12:0"},
      {8, kSetSeconds, {NAN}, jan31, "NaN"},
  };
  for (const Case& c : cases) {
    OlderFixture f(c.version);
    ScriptObject* d = date(f, {f.number(c.start)});
    std::vector<ScriptAtom> args;
    for (const double a : c.args) args.push_back(f.number(a));
    f.callNative(kDateClass, c.method, d, args);
    std::string got = "NaN";
    if (!std::isnan(call(f, d, kGetTime))) {
      got = std::to_string(std::int64_t(call(f, d, kGetFullYear))) + "-" + std::to_string(std::int64_t(call(f, d, kGetMonth))) +
            "-" + std::to_string(std::int64_t(call(f, d, kGetDate))) + " " +
            std::to_string(std::int64_t(call(f, d, kGetHours))) + ":" + std::to_string(std::int64_t(call(f, d, kGetMinutes)));
    }
    EXPECT_EQ(got, c.expected) << int(c.version) << " method " << c.method;
  }
  OlderFixture f;
  ScriptObject* d = date(f, {f.integer(0)});
  EXPECT_TRUE(std::isnan(call(f, d, kSetTime)));  // no argument
  EXPECT_TRUE(std::isnan(call(f, d, kSetTime, {f.number(1e20)})));
}

TEST_F(DateNativesTest, FieldsAndUTC) {
  OlderFixture f;
  // Two-digit years mean the 1900s, negative ones too.
  EXPECT_EQ(numberOf(f, f.callNative(kDateClass, kUTC, nullptr, {f.integer(-1), f.integer(0)})), -2240524800000.0);
  EXPECT_EQ(numberOf(f, f.callNative(kDateClass, kUTC, nullptr, {f.integer(2000), f.integer(1), f.integer(29)})),
            951782400000.0);
  EXPECT_TRUE(f.callNative(kDateClass, kUTC, nullptr, {f.integer(2000)}).isUndefined());
  EXPECT_TRUE(f.callNative(kDateClass, kUTC, nullptr, {f.integer(2000), ScriptAtom(), f.integer(5)}).isUndefined());
  // An undefined argument ends the list: one argument, the time value 2000.
  ScriptObject* d = date(f, {f.integer(2000), ScriptAtom(), f.integer(5)});
  EXPECT_EQ(call(f, d, kGetTime), 2000);
  ScriptObject* fields = date(f, {f.integer(5), f.integer(0)});
  EXPECT_EQ(call(f, fields, kGetFullYear), 1905);
  // Methods on an object that is no date do nothing.
  EXPECT_TRUE(f.callNative(kDateClass, kGetTime, f.object()).isUndefined());
}

// The text the C library's local time gives for the instant.
std::string localText(double t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::time_t(t / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  long off = local.tm_gmtoff / 60;
  const char sign = off >= 0 ? '+' : '-';
  if (off < 0) off = -off;
  char text[96];
  std::snprintf(text, sizeof text, "%s %s %d %02d:%02d:%02d GMT%c%02ld%02ld %d", days[local.tm_wday],
                months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, off / 60,
                off % 60, local.tm_year + 1900);
  return text;
}

TEST_F(DateNativesTest, TextFollowsTheZoneRules) {
  const ScopedHostTimeZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  OlderFixture f;
  // Winter, summer, and the hours around both changes of 2024.
  for (const double t : {0.0, 1718000000000.0, 1711846799000.0, 1711846800000.0, 1729990799000.0,
                         1729990800000.0, -1000000000000.0}) {
    ScriptObject* d = date(f, {f.number(t)});
    EXPECT_EQ(f.text(f.callNative(kDateClass, kToString, d)), localText(t)) << t;
    const double offset = call(f, d, kGetTimezoneOffset);
    const std::time_t seconds = std::time_t(t / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    EXPECT_EQ(offset, -double(local.tm_gmtoff) / 60) << t;
  }
  // Local fields compose back to the same instant.
  ScriptObject* summer = date(f, {f.integer(2024), f.integer(6), f.integer(1), f.integer(12)});
  EXPECT_EQ(call(f, summer, kGetTime), 1719828000000.0);
}

TEST_F(DateNativesTest, ValuesBeyondTheRangeAreInvalid) {
  OlderFixture f;
  const double started = test_support::threadCpuSeconds();  // this thread's processor time: load does not count
  for (const double t : {1e20, -1e20, double(INFINITY), -double(INFINITY), 8.64e15 + 1}) {
    ScriptObject* d = date(f, {f.number(t)});
    EXPECT_EQ(call(f, d, kGetTime), t);
    for (std::int32_t index = 0; index <= 8; ++index) {
      EXPECT_TRUE(std::isnan(call(f, d, index))) << t << " " << index;
      EXPECT_TRUE(std::isnan(call(f, d, kUTCForm + index))) << t << " " << index;
    }
    EXPECT_TRUE(std::isnan(call(f, d, kGetTimezoneOffset)));
    EXPECT_EQ(f.text(f.callNative(kDateClass, kToString, d)), "Invalid Date");
    EXPECT_TRUE(std::isnan(call(f, d, kSetFullYear, {f.integer(2000), f.integer(0), f.integer(1)})));
  }
  ScriptObject* nan = date(f, {f.number(NAN)});
  EXPECT_EQ(f.text(f.callNative(kDateClass, kToString, nan)), "Invalid Date");
  EXPECT_LT(test_support::threadCpuSeconds() - started, 2.0);
}

}  // namespace date_natives_test
