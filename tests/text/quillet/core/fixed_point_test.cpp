/*
 * Checks the 16.16 fixed-point arithmetic in two ways: hand-picked inputs with results known to
 * the unit, and long sweeps compared with the same calculation in double precision. The lookup
 * tables are recomputed from their formulas first, then come the conversions, products, quotients,
 * roots, sines and powers. The expected numbers record how each function rounds, including results
 * a unit short of the exact one, so a change in rounding shows up here even where accuracy stays
 * good. Sweeps over random words draw them from Spread and allow a few units of error.
 */
#include "text/quillet/core/fixed_point.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace quillet;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Deterministic values spread over every magnitude of a 32-bit word.
class Spread {
 public:
  // Steps a 64-bit linear congruential generator and takes its upper half as the word. A shift of
  // 0 to 31, taken from state bits 16 to 20, then spreads the results over all bit lengths; an
  // unshifted word would nearly always be large. The result can be 0, so callers that divide by it
  // must skip that.
  std::uint32_t next() {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint32_t word = std::uint32_t(m_state >> 32);
    return word >> (std::uint32_t(m_state >> 16) % 32);
  }

 private:
  // Each Spread starts from this same state, so a failing input comes back on the next run.
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

TEST(FixedPointTest, TablesFollowTheirFormulas) {
  // Entry i counts the leading zeros of i as an 8-bit number: 0 gives 8, 1 gives 7, and 128 to 255
  // give 0.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(kLeadingZeroTable[i], 8 - int(std::bit_width(unsigned(i)))) << i;
  // Index i stands for the interval from i + 128 to i + 129, sampled at its middle. Taking 256 off
  // keeps the entries within a byte: 65536 / 128.5 rounds to 510 and is stored as 254.
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(kReciprocalSeedTable[i], std::lround(65536.0 / (i + 128.5)) - 256) << i;
  // The 96 entries cover arguments from about a quarter up to one, since (i + 32.3) / 128 runs
  // from 0.252 to 0.995. The first is 510 - 256 = 254, the last 257 - 256 = 1.
  for (int i = 0; i < 96; ++i)
    EXPECT_EQ(kRsqrtSeedTable[i], std::lround(256.0 / std::sqrt((i + 32.3) / 128.0)) - 256) << i;
  // There are 257 entries because both ends of the quarter turn are stored. They are floored, not
  // rounded: entry 128 is 46340, although the sine there is 46340.95 units.
  for (int i = 0; i <= 256; ++i)
    EXPECT_EQ(kQuarterSineTable[i], std::int32_t(std::floor(65536.0 * std::sin(i * M_PI / 512.0)))) << i;
  // Entry 0 is checked apart, as the formula below would divide by zero.
  EXPECT_EQ(kReciprocalTable[0], 0);
  for (int i = 1; i < 512; ++i) EXPECT_EQ(kReciprocalTable[i], 65536 / i) << i;
  // The ends the format documents.
  EXPECT_EQ(kReciprocalSeedTable[0], 254);
  EXPECT_EQ(kReciprocalSeedTable[7], 228);
  EXPECT_EQ(kReciprocalSeedTable[127], 1);
  EXPECT_EQ(kQuarterSineTable[256], 65536);
  EXPECT_EQ(kReciprocalTable[511], 128);
}

TEST(FixedPointTest, CountLeadingZeros) {
  const struct {
    std::uint32_t v;
    int expected;
  } cases[] = {{0, 32}, {1, 31}, {0xFF, 24}, {0x100, 23}, {0xFFFF, 16}, {0x10000, 15},
               {0xFFFFFF, 8}, {0x1000000, 7}, {0x7FFFFFFF, 1}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  // The inputs sit on both sides of each byte boundary, such as 0xFFFF with 16 and 0x10000 with
  // 15, and 0 must give the full 32.
  for (const auto& c : cases) EXPECT_EQ(countLeadingZeros(c.v), c.expected) << c.v;
}

TEST(FixedPointTest, ToFixedTruncatesTowardZeroAndDropsWhatDoesNotFit) {
  const float denormal = std::numeric_limits<float>::denorm_min();
  const struct {
    const char* name;
    float f;
    std::int32_t expected;
  } cases[] = {
      {"zero", 0.0f, 0},
      {"negative_zero", -0.0f, 0},
      {"one", 1.0f, kFixedOne},
      {"minus_one_and_a_half", -1.5f, -98304},
      {"one_unit", 1.0f / 65536, 1},
      {"half_a_unit_truncates", 1.0f / 131072, 0},
      {"minus_one_and_a_half_units", -1.5f / 65536, -1},
      {"largest_fitting", 32767.998046875f, 0x7FFFFF80},
      {"fraction_truncated", 0.7f, 45875},  // 0.7 * 65536 = 45875.2
      {"subnormal", denormal, 0},
      {"largest_subnormal", std::bit_cast<float>(0x007FFFFFu), 0},
      {"infinity", std::numeric_limits<float>::infinity(), 0},
      {"minus_infinity", -std::numeric_limits<float>::infinity(), 0},
      {"nan", std::numeric_limits<float>::quiet_NaN(), 0},
      {"far_too_small", 1e-20f, 0},
      {"two_to_the_31_keeps_low_bits", 2147483648.0f, 0},
  };
  // Truncation goes toward zero here, so -1.5 units become -1, whereas fixedMul rounds down. At
  // 2147483648.0 the scaled value is 2^47, whose low 32 bits are 0.
  for (const auto& c : cases) EXPECT_EQ(toFixed(c.f), c.expected) << c.name;
}

TEST(FixedPointTest, ToFloatIsExactBelow256AndTruncatesAbove) {
  const struct {
    const char* name;
    std::int32_t r;
    float expected;
  } cases[] = {
      {"one", kFixedOne, 1.0f},
      {"minus_one_unit", -1, -1.0f / 65536},
      {"most_negative", kMin, -32768.0f},
      {"largest", kMax, 32767.998046875f},  // 31 significant bits cut to 24
      {"just_below_256", 256 * kFixedOne - 1, 255.9999847412109375f},
      {"above_256_truncates", 256 * kFixedOne + 1, 256.0f},
      {"negative_truncates_toward_zero", -(256 * kFixedOne + 1), -256.0f},
  };
  // Rounding to nearest would turn the largest value into 32768.0; cutting its low 7 bits leaves
  // 0x7FFFFF80, which is 32767.998046875.
  for (const auto& c : cases) EXPECT_EQ(toFloat(c.r), c.expected) << c.name;
  // The bits are compared because -0.0 would also compare equal to 0.0.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(toFloat(0)), 0u) << "zero is +0.0";
  // Every value below 256.0 survives the round trip.
  for (std::int32_t r = -(1 << 24) + 1; r < (1 << 24); r += 4099) EXPECT_EQ(toFixed(toFloat(r)), r) << r;
}

TEST(FixedPointTest, ProductIsTheFloorTakenTo32Bits) {
  const struct {
    std::int32_t a, b, expected;
  } cases[] = {
      {kFixedOne, kFixedOne, kFixedOne},
      {3 * kFixedOne, -2 * kFixedOne, -6 * kFixedOne},
      {1, kFixedOne / 2, 0},       // 0.5 units round down
      {-1, kFixedOne / 2, -1},     // -0.5 units round down too
      {-1, 1, -1},
      {kMin, kFixedOne, kMin},
      {kMin, kMin, 0},        // 2^46: the low 32 bits are 0
      {kMax, 2 * kFixedOne, -2},   // wraps
  };
  // The full product is shifted down by 16 and then cut to 32 bits. For the last case that is 2^32
  // - 2, which reads as -2.
  for (const auto& c : cases) EXPECT_EQ(fixedMul(c.a, c.b), c.expected) << c.a << " x " << c.b;
  EXPECT_EQ(fixedSquare(-3 * kFixedOne), 9 * kFixedOne);
  // One unit squared is 1 / 65536 of a unit and rounds down to 0.
  EXPECT_EQ(fixedSquare(-1), 0);
  EXPECT_EQ(fixedSquare(kMin), 0);
}

TEST(FixedPointTest, DivisionResultsAndStatuses) {
  const struct {
    const char* name;
    std::int32_t num, den, expected, status;
    int tolerance;  // units below or above the truncated quotient
  } cases[] = {
      {"one_by_two", kFixedOne, 2 * kFixedOne, 32767, kDivDone, 0},
      {"three_by_two", 3 * kFixedOne, 2 * kFixedOne, 98303, kDivDone, 0},
      {"minus_one_by_three", -kFixedOne, 3 * kFixedOne, -21845, kDivDone, 0},
      {"one_by_minus_one", kFixedOne, -kFixedOne, -65535, kDivDone, 0},
      {"by_one_is_exact", -123456789, kFixedOne, -123456789, kDivDone, 0},
      {"zero_numerator", 0, 5 * kFixedOne, 0, kDivDone, 0},
      {"by_zero", kFixedOne, 0, 0, kDivByZero, 0},
      {"underflow", 1, kMax, 0, kDivUnderflow, 0},
      {"overflow_raw", kMax, 1, 0, kDivOverflow, 0},
      {"overflow_20000_by_half", 20000 * kFixedOne, kFixedOne / 2, 0, kDivOverflow, 0},
      {"most_negative_by_two", kMin, 2 * kFixedOne, -1073741824, kDivDone, 2},
      {"most_negative_by_itself", kMin, kMin, 65536, kDivDone, 2},
  };
  // Even a quotient that 16.16 holds exactly may come out a unit short, as 1.0 / 2.0 gives 32767,
  // while dividing by 1.0 returns the numerator. Each failure returns 0, so only the status tells
  // it from a true zero: 20000.0 / 0.5 is 40000.0, too large for the format.
  for (const auto& c : cases) {
    std::int32_t status = -1;
    const std::int32_t q = fixedDiv(c.num, c.den, status);
    EXPECT_NEAR(q, c.expected, c.tolerance) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
}

TEST(FixedPointTest, DivisionStaysWithinTwoUnitsBelowAndOneAboveTheTruncatedQuotient) {
  Spread spread;
  for (int i = 0; i < 200000; ++i) {
    std::int32_t num = std::int32_t(spread.next());
    std::int32_t den = std::int32_t(spread.next());
    // The two lowest bits of i flip the signs in turn, so all four combinations of flips come up
    // equally often.
    if (i & 1) num = -num;
    if (i & 2) den = -den;
    if (den == 0 || num == 0) continue;
    // The numerator is widened first, since 65536 times a 32-bit value needs up to 48 bits.
    const std::int64_t exact = std::int64_t(num) * 65536 / den;  // truncated
    std::int32_t status;
    const std::int32_t q = fixedDiv(num, den, status);
    // The 2 units of margin leave out quotients just past the range: the result may fall 2 units
    // short of the exact one, and so still fit.
    if (std::llabs(exact) >= (std::int64_t(1) << 31) + 2) {
      ASSERT_EQ(status, kDivOverflow) << num << " / " << den;
    } else if (exact == 0) {
      // A quotient below one unit may be reported as an underflow or come back as done with at
      // most one unit.
      ASSERT_TRUE(status == kDivUnderflow || (status == kDivDone && std::abs(q) <= 1)) << num << " / " << den;
    }
    if (status != kDivDone) {
      ASSERT_EQ(q, 0);
      continue;
    }
    // The sign is turned so that a positive count means too close to zero: for an exact -100 and a
    // result of -98 it is 2.
    const std::int64_t below = exact < 0 ? q - exact : exact - q;  // distance toward zero
    ASSERT_GE(below, -1) << num << " / " << den;
    ASSERT_LE(below, 2) << num << " / " << den;
  }
}

TEST(FixedPointTest, SquareRoots) {
  EXPECT_EQ(fixedSqrt(0), 0u);
  // The roots of 1.0 and 4.0 come out one unit below 65536 and 131072; callers cannot count on
  // exact roots of perfect squares.
  EXPECT_EQ(fixedSqrt(kFixedOne), 65535u);
  EXPECT_EQ(fixedSqrt(4 * kFixedOne), 131071u);
  EXPECT_EQ(fixedRsqrt(kFixedOne), 65535u);
  EXPECT_EQ(fixedRsqrtQ12(kFixedOne), 4095u);
  // No seed is looked up for 0 (its index would lie outside the table).
  EXPECT_EQ(fixedRsqrt(0), 0u);
  EXPECT_EQ(fixedRsqrtQ12(0), 0u);
  EXPECT_EQ(sqrtShifted(0, 38), 0u);

  // The seed table is fitted near the low end of each interval, so the
  // core's result can be some 60 parts per billion off (about 120 units of
  // its 31 bits) near the bottom of an interval. Shifted down to 16.16 that
  // is within a unit; the wider square root of a 24.8 value shows a few.
  Spread spread;
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t a = spread.next();
    if (a == 0) continue;
    const double root = std::sqrt(double(a));
    const auto near = [](std::uint32_t got, double exact) {
      const double slack = 1.0 + exact * 6e-8;
      return double(got) >= std::floor(exact) - slack && double(got) <= std::floor(exact) + slack;
    };
    // The factors turn the root of the raw integer into each function's scale. For 16.16 input,
    // sqrt(a / 65536) * 65536 is sqrt(a) * 256; for 24.8 input, sqrt(a / 256) * 65536 is sqrt(a) *
    // 4096. The reciprocals are 65536 * 256 and 4096 * 256 over the root.
    ASSERT_TRUE(near(fixedSqrt(a), root * 256.0)) << a;
    ASSERT_TRUE(near(fixedSqrtQ24(a), root * 4096.0)) << a;
    ASSERT_TRUE(near(fixedRsqrt(a), 16777216.0 / root)) << a;
    ASSERT_TRUE(near(fixedRsqrtQ12(a), 1048576.0 / root)) << a;
  }
  // The core is tested on words with at least one of the top two bits set. The loop ends when x
  // wraps past 2^32 and lands below its start.
  for (std::uint32_t x = 0x40000000u; x >= 0x40000000u; x += 0x00C0FFEE) {
    // The constant is 2^46, so results run from 2^31 at the lowest x down to about 2^30 at the
    // highest.
    const double exact = 70368744177664.0 / std::sqrt(double(x));
    ASSERT_NEAR(double(rsqrtCore(x)), exact, 1.0 + exact * 6e-8) << x;
  }
}

TEST(FixedPointTest, Normalize) {
  const struct {
    const char* name;
    std::int32_t x, y, ux, uy;
  } cases[] = {
      {"down", 0, -5 * kFixedOne, 0, -kFixedOne},
      {"up", 0, 1, 0, kFixedOne},
      {"left", -7 * kFixedOne, 0, -kFixedOne, 0},
      {"three_four_five", 3 * kFixedOne, 4 * kFixedOne, 39321, 52428},
      {"negative_component_rounds_down", -3 * kFixedOne, 4 * kFixedOne, -39322, 52428},
  };
  // Vectors along an axis give exactly 1.0, even one that is a single unit long. Others are
  // floored per component: 0.6 is 39321.6 units, hence 39321 for 3 and -39322 for -3.
  for (const auto& c : cases) {
    std::int32_t ux = 0, uy = 0;
    EXPECT_EQ(fixedNormalize(c.x, c.y, ux, uy), 1) << c.name;
    EXPECT_EQ(ux, c.ux) << c.name;
    EXPECT_EQ(uy, c.uy) << c.name;
  }
  // A zero vector has no direction: the call returns 0 and must leave both outputs alone, which
  // the marker values 77 and 88 reveal.
  std::int32_t ux = 77, uy = 88;
  EXPECT_EQ(fixedNormalize(0, 0, ux, uy), 0);
  EXPECT_EQ(ux, 77);
  EXPECT_EQ(uy, 88);

  Spread spread;
  for (int i = 0; i < 100000; ++i) {
    std::int32_t x = std::int32_t(spread.next()), y = std::int32_t(spread.next());
    if (i & 1) x = -x;
    if (i & 2) y = -y;
    if (x == 0 || y == 0) continue;
    const double length = std::hypot(double(x), double(y));
    ASSERT_EQ(fixedNormalize(x, y, ux, uy), 1);
    ASSERT_NEAR(ux, std::floor(x * 65536.0 / length), 2.0) << x << "," << y;
    ASSERT_NEAR(uy, std::floor(y * 65536.0 / length), 2.0) << x << "," << y;
  }
  // The squares of these two components add up to 2^63, one more than a signed 64-bit integer
  // holds.
  EXPECT_EQ(fixedNormalize(kMin, kMin, ux, uy), 1);
  EXPECT_NEAR(ux, -46341, 2);
  EXPECT_NEAR(uy, -46341, 2);
}

TEST(FixedPointTest, SineAndCosine) {
  const struct {
    const char* name;
    std::int32_t angle, sine, cosine;
    int cosineTolerance;
  } cases[] = {
      {"zero", 0, 0, 65536, 0},
      {"quarter_turn", 102943, 65535, 0, 3},
      {"minus_eighth", -51472, -46338, 46340, 3},
      {"full_turn", 411774, 0, 65536, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixedSin(c.angle), c.sine) << c.name;
    EXPECT_NEAR(fixedCos(c.angle), c.cosine, c.cosineTolerance) << c.name;
  }
  // Every angle, the largest ones included, stays within a few units.
  for (std::int64_t a = kMin; a <= kMax; a += 9973 * 1021) {
    // A full turn is taken as exactly 411774 units, although 2 pi is nearer 411774.83. The angle
    // is rescaled to match; otherwise the missing 0.83 units per turn would add up over the 5215
    // turns to the largest angle, to about 0.07 radians.
    const double radians = double(a) / 65536.0 * (3.141592653589793 * 2 * 65536 / 411774);
    ASSERT_NEAR(fixedSin(std::int32_t(a)), 65536.0 * std::sin(radians), 6.0) << a;
    ASSERT_NEAR(fixedCos(std::int32_t(a)), 65536.0 * std::cos(radians), 6.0) << a;
  }
}

TEST(FixedPointTest, Power) {
  EXPECT_EQ(fixedPow(kFixedOne / 2, kFixedOne), 32768);
  EXPECT_EQ(fixedPow(kFixedOne / 2, 2 * kFixedOne), 16384);
  // The exact root is 46341 units; the 28 units on top come from the approximated curves.
  EXPECT_EQ(fixedPow(kFixedOne / 2, kFixedOne / 2), 46369);
  for (std::int32_t x : {0, 1, 1000, kFixedOne / 3, kFixedOne, kFixedOne + kFixedOne / 2, 2 * kFixedOne - 1})
    EXPECT_EQ(fixedPow(x, 0), 65536) << x;
  // The quadratic log2 errs by up to about 0.008, which the exponent scales:
  // some 0.55 percent per unit of p, on top of the exp2 curve's few tenths.
  for (std::int32_t x = 655; x < kFixedOne; x += 977) {
    for (std::int32_t p = 0; p <= 4 * kFixedOne; p += 6553) {
      const double exact = 65536.0 * std::pow(x / 65536.0, p / 65536.0);
      // The allowance grows with the exponent, from 0.4 percent at p = 0 to 2.8 percent at p =
      // 4.0, plus 2 units for rounding of small results.
      ASSERT_NEAR(fixedPow(x, p), exact, 2.0 + exact * (0.004 + 0.006 * p / 65536.0)) << x << " ^ " << p;
    }
  }
  // Outside the domain the result is defined: the largest value at most.
  EXPECT_EQ(fixedPow(kFixedOne + kFixedOne / 2, 200 * kFixedOne), kMax);
  // Bases below 0 or from 2.0 up are outside the domain, so no value is expected of them, only
  // that the result is not negative.
  for (std::int32_t x : {kMin, -1, 2 * kFixedOne, kMax})
    for (std::int32_t p : {kMin, -kFixedOne, kMax}) {
      const std::int32_t r = fixedPow(x, p);
      EXPECT_GE(r, 0) << x << " ^ " << p;
    }
}

}  // namespace
