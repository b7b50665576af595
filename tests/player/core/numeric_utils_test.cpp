/*
 * Checks the fixed-point trigonometry, the special-double helpers, the power-of-two search and the
 * two noise sources, partly against exact integers and partly against the host's math library
 * within a stated error. Fixed-point angles are in degrees with 16 fraction bits. The tests share
 * no state; the clock test installs its own virtual clock for its scope, so its hashes do not
 * depend on real time.
 */
#include "player/core/numeric_utils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

#include "platform/host/clock.h"

namespace {

// One degree is 65536 units, so 30 degrees is 1966080. The cast truncates toward zero, and the
// largest angle used here, 450, still fits easily in 32 bits.
constexpr std::int32_t deg(double d) { return static_cast<std::int32_t>(d * 65536); }

TEST(NumericUtilsTest, FixedSineAndCosine) {
  struct Case {
    const char* name;
    std::int32_t (*fn)(std::int32_t, int, int);
    std::int32_t angle, expected;
  };
  const Case cases[] = {
      {"sin 90", fixedSin, deg(90), 65536},     {"sin 0", fixedSin, 0, 0},
      {"sin 270", fixedSin, deg(270), -65536},  {"sin -90", fixedSin, deg(-90), -65536},
      {"sin 450", fixedSin, deg(450), 65536},   {"sin 30", fixedSin, deg(30), 32768},
      {"sin -360", fixedSin, deg(-360), 0},     {"cos 0", fixedCos, 0, 65536},
      {"cos 180", fixedCos, deg(180), -65536},  {"cos -90", fixedCos, deg(-90), 0},
      {"cos 60", fixedCos, deg(60), 32768},     {"cos 300", fixedCos, deg(300), 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.angle, 16, 16), c.expected) << c.name;
  // Between table entries the interpolation covers a quarter of the gap (the
  // device's shift), so results stay within three quarters of a gap: about
  // 215 units where the sine is steepest.
  for (double d = 0; d < 360; d += 7.3) {
    EXPECT_NEAR(fixedSin(deg(d), 16, 16), std::sin(d * M_PI / 180) * 65536, 220) << d;
  }
}

TEST(NumericUtilsTest, FixedArctangent) {
  EXPECT_EQ(fixedAtan(65536, 16, 16), 45 * 65536);
  EXPECT_EQ(fixedAtan(-65536, 16, 16), -45 * 65536);
  EXPECT_EQ(fixedAtan(0, 16, 16), 0);
  // 32768 is the ratio 0.5, whose arctangent is about 26.565 degrees; times 65536 that is 1740967.
  EXPECT_EQ(fixedAtan(32768, 16, 16), 1740967);
  EXPECT_NEAR(fixedAtan(2 * 65536, 16, 16), std::atan(2.0) * 180 / M_PI * 65536, 4);
  // The first argument is y and the second x, so (0, -1) points left, at 180 degrees.
  EXPECT_EQ(fixedAtan2(0, -65536, 16, 16), 180 * 65536);
  EXPECT_EQ(fixedAtan2(-65536, 0, 16, 16), -90 * 65536);
  // Two zeros give 90 degrees, unlike std::atan2, which gives 0.
  EXPECT_EQ(fixedAtan2(0, 0, 16, 16), 90 * 65536);
  EXPECT_NEAR(fixedAtan2(-65536, -65536, 16, 16), -135 * 65536, 2);
  // Held at the 32-bit limit the ratio is just under 32768, about 0.00175 degrees short of 90.
  // That is some 115 units, hence the tolerance of 120.
  EXPECT_NEAR(fixedAtan2(INT32_MAX, 1, 16, 16), 90 * 65536, 120) << "a ratio past 32 bits saturates near 90";
  EXPECT_GT(fixedAtan2(INT32_MAX, 1, 16, 16), 89 * 65536);
}

TEST(NumericUtilsTest, SpecialDoublesAndRounding) {
  // The bits are compared because a NaN never equals itself.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(nanValue()), 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(isInfiniteDouble(infinityValue()), 1);
  EXPECT_EQ(isInfiniteDouble(-infinityValue()), -1);
  EXPECT_EQ(isInfiniteDouble(nanValue()), 0);
  EXPECT_FALSE(isNaNDouble(infinityValue()));
  EXPECT_TRUE(isNaNDouble(nanValue()));
  EXPECT_TRUE(std::isnan(moduloOrNaN(5, 0)));
  EXPECT_TRUE(std::isnan(moduloOrNaN(5, -0.0)));
  EXPECT_EQ(moduloOrNaN(5.5, 2), 1.5);
  EXPECT_EQ(truncateTowardZero(-2.7), -2);
  EXPECT_EQ(truncateTowardZero(2.7), 2);
  // Halves go toward positive infinity, so -2.5 becomes -2 and not -3.
  EXPECT_EQ(roundHalfUp(-2.5), -2);
  EXPECT_EQ(roundHalfUp(2.5), 3);
}

TEST(NumericUtilsTest, NextPowerOfTwoRefusesWhatHasNoAnswer) {
  struct Case {
    std::uint32_t n, expected;
  };
  // The result is at least 2, even for 0. Above 0x80000000 the next power would need 33 bits, and
  // 0 reports that.
  const Case cases[] = {{0, 2},          {2, 2},          {3, 4},           {1024, 1024},
                        {1025, 2048},    {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u},
                        {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(nextPowerOfTwoAtLeastTwo(c.n), c.expected) << c.n;
}

TEST(NumericUtilsTest, NoiseAndRandom) {
  EXPECT_EQ(integerNoise(12345), integerNoise(12345));
  EXPECT_NE(integerNoise(0), integerNoise(1));
  TRandomFast r;
  std::set<std::int32_t> seen;
  for (int i = 0; i < 100; ++i) {
    const std::int32_t v = r.next();
    EXPECT_GE(v, 0);
    seen.insert(v);
  }
  EXPECT_NE(r.uValue, 0u);
  EXPECT_EQ(r.uXorMask, 0x48000000u);
  // Leaves room for up to nine repeated values in the hundred.
  EXPECT_GT(seen.size(), 90u);
  // A fixed state steps the same way every time.
  TRandomFast a{0x1234, 0x48000000, 0};
  TRandomFast b{0x1234, 0x48000000, 0};
  EXPECT_EQ(a.next(), b.next());
}

// The clock's milliseconds through integerNoise, sign kept.
TEST(NumericUtilsTest, RandomFromClockHashesTheMillisecondClock) {
  VirtualClock clock(0);
  const ScopedHostClock use(clock);
  EXPECT_EQ(randomFromClock(), 1235843709.0);
  clock.advanceMilliseconds(1);
  EXPECT_EQ(randomFromClock(), -288242957.0);
}

}  // namespace
