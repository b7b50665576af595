/*
 * Pins down the arithmetic helpers of MathUtils: integer conversion, index clamping, number
 * predicates, powers, rounding and the random generator. Most tests are tables centred on NaN,
 * infinities, signed zeros and the edges of the int32 range. The random tests recompute one step
 * by hand from a known seed, then check ranges over a long run and on a state that was not seeded.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tests/support/test_numbers.h"
#include "vm/core/math_utils.h"

namespace zemplar {
namespace {

// Conversion drops the fraction toward zero and turns NaN into 0. The index is then clamped to
// -10..10 for a length of 10; a negative one stays negative, so -2.9 gives -2 and not 8.
TEST(MathUtilsArithTest, ToIntegerAndNormalizeIndex) {
  struct Case {
    const char* name;
    double x;
    double integer;
    std::int32_t indexOfTen;  // normalizeIndex(x, 10)
  };
  const Case cases[] = {
      {"nan", kNaN, 0, 0},
      {"plus_inf", kInf, kInf, 10},
      {"minus_inf", -kInf, -kInf, -10},
      {"fraction_up", 2.9, 2, 2},
      {"fraction_down", -2.9, -2, -2},
      {"small_negative_gives_plus_zero", -0.5, 0, 0},
      {"above_length", 11.5, 11, 10},
      {"below_minus_length", -11.5, -11, -10},
      {"beyond_int32", 4294967296.5, 4294967296.0, 10},
      {"negative_beyond_int32", -1e20, -1e20, -10},
      {"int32_edge", 2147483647.9, 2147483647, 10},
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(sameNumber, MathUtils::toInteger(c.x), c.integer) << c.name;
    EXPECT_EQ(MathUtils::normalizeIndex(c.x, 10), c.indexOfTen) << c.name;
  }
  EXPECT_EQ(MathUtils::normalizeIndex(-5, 0), 0);
  EXPECT_EQ(MathUtils::normalizeIndex(1e10, INT32_MAX), INT32_MAX);
}

TEST(MathUtilsArithTest, Predicates) {
  EXPECT_TRUE(MathUtils::isNaN(kNaN));
  EXPECT_FALSE(MathUtils::isNaN(kInf));
  EXPECT_EQ(MathUtils::isInfinite(kInf), 1);
  EXPECT_EQ(MathUtils::isInfinite(-kInf), -1);
  EXPECT_EQ(MathUtils::isInfinite(kNaN), 0);
  EXPECT_TRUE(MathUtils::isNegZero(-0.0));
  EXPECT_FALSE(MathUtils::isNegZero(0.0));
  // A negative subnormal is tiny but not zero.
  EXPECT_FALSE(MathUtils::isNegZero(-1e-320));
  struct Case {
    std::uint32_t n;
    std::uint32_t expected;
  };
  // Powers of two stay as they are, except that 0 and 1 both give 2. The last input is the largest
  // power that fits 32 bits.
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{1024, 1024},
                        Case{1025, 2048}, Case{0x80000000u, 0x80000000u}})
    EXPECT_EQ(MathUtils::nextPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(MathUtilsArithTest, Pow) {
  struct Case {
    const char* name;
    double x;
    double y;
    double expected;
  };
  // One to an infinite power is NaN here, unlike the C library's 1. For 10 to the -320, inverting
  // 10 to the 320 would overflow and give 0, while the expected result is a subnormal.
  const Case cases[] = {
      {"nan_exponent", 2, kNaN, kNaN},
      {"zero_exponent_of_nan", kNaN, 0, 1},
      {"cube_root_of_negative", -8, 1.0 / 3, kNaN},
      {"minus_inf_odd", -kInf, 3, -kInf},
      {"minus_inf_even", -kInf, 2, kInf},
      {"minus_inf_negative_odd", -kInf, -3, -0.0},
      {"minus_inf_negative_even", -kInf, -2, -0.0},
      {"plus_inf_negative", kInf, -2, 0},
      {"one_to_inf", 1, kInf, kNaN},
      {"minus_one_to_minus_inf", -1, -kInf, kNaN},
      {"half_to_minus_inf", 0.5, -kInf, kInf},
      {"half_to_inf", 0.5, kInf, 0},
      {"two_to_minus_inf", 2, -kInf, 0},
      {"nan_to_inf", kNaN, kInf, kInf},
      {"integer_power", 3, 4, 81},
      {"negative_integer_power", 2, -3, 0.125},
      {"int_min_power_of_one", 1, -2147483648.0, 1},
      {"underflow_takes_the_library", 10, -320, 1e-320},
      {"negative_base_even_big", -2, 4294967296.0, kInf},
      {"negative_base_odd_fraction_free", -2, 3.0, -8},
      {"inf_fractional_small", kInf, 0.5, kInf},
      {"inf_fractional_negative", -kInf, -0.5, 0},
      {"inf_fractional_large", -kInf, 1.5, -kInf},
      {"zero_fractional_positive", -0.0, 0.5, 0},
      {"zero_fractional_negative", 0.0, -0.5, kInf},
      {"plain", 2, 0.5, std::sqrt(2.0)},
  };
  // EXPECT_EQ would reject NaN against NaN and accept -0.0 for 0.
  for (const Case& c : cases)
    EXPECT_PRED2(sameNumber, MathUtils::pow(c.x, c.y), c.expected) << c.name;
}

TEST(MathUtilsArithTest, Round) {
  struct Case {
    const char* name;
    double x;
    double expected;
  };
  // Halves go toward plus infinity. Simply adding 0.5 and taking the floor fails twice:
  // 0.49999999999999994 + 0.5 rounds to 1, and 4503599627370497 + 0.5 rounds to the next even
  // integer.
  const Case cases[] = {
      {"half_up", 2.5, 3},
      {"negative_half_up", -2.5, -2},
      {"below_half", 2.4999, 2},
      {"negative_small_gives_plus_zero", -0.4, 0},
      {"negative_zero_gives_plus_zero", -0.0, 0},
      {"just_below_half", 0.49999999999999994, 0},
      {"large_odd_integer_unchanged", 4503599627370497.0, 4503599627370497.0},
      {"nan", kNaN, kNaN},
      {"inf", -kInf, -kInf},
  };
  for (const Case& c : cases)
    EXPECT_PRED2(sameNumber, MathUtils::round(c.x), c.expected) << c.name;
}

TEST(MathUtilsArithTest, RandomSequenceFromAGivenSeed) {
  TRandomFast state;
  MathUtils::initRandom(state, 1);
  EXPECT_EQ(state.uXorMask, 0x48000000u);
  EXPECT_EQ(state.uSequenceLength, 0x7FFFFFFFu);
  // One step from 1: the register becomes the tap mask; then the noise.
  const std::uint32_t x = 0x48000000u * 71u;
  // The right shift by 21 must copy the sign bit, hence the signed cast; the rest relies on
  // unsigned wraparound.
  const std::uint32_t n = (x ^ (x << 13)) - static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 21);
  const std::uint32_t t = ((n * n * 15731u + 789221u) * n + 1376312589u) & 0x7FFFFFFFu;
  const std::uint32_t n2 = t + n;
  const std::uint32_t m =
      ((n2 ^ (n2 << 13)) - static_cast<std::uint32_t>(static_cast<std::int32_t>(n2) >> 21)) & 0x7FFFFFFFu;
  // Copied before the draw, so the integer form starts from the same state and must see the same
  // m.
  TRandomFast copy = state;
  // m has 31 bits, so dividing by 2^31 keeps the result below 1.
  EXPECT_EQ(MathUtils::random(state), m / 2147483648.0);
  EXPECT_EQ(state.uValue, 0x48000000u);
  EXPECT_EQ(MathUtils::randomInt(1000, copy), static_cast<std::int32_t>(m % 1000));

  TRandomFast other;
  MathUtils::initRandom(other, 123456789);
  for (int i = 0; i < 10000; ++i) {
    const double r = MathUtils::random(other);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    const std::int32_t k = MathUtils::randomInt(7, other);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
  }
  // A bound of zero or less gives 0.
  EXPECT_EQ(MathUtils::randomInt(0, other), 0);
  EXPECT_EQ(MathUtils::randomInt(-5, other), 0);
}

// The first draw must set up the generator by itself; the value drawn is left open and only its
// range is checked.
TEST(MathUtilsArithTest, UnseededStateSeedsItself) {
  TRandomFast state;
  const double r = MathUtils::random(state);
  EXPECT_EQ(state.uXorMask, 0x48000000u);
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

}  // namespace
}  // namespace zemplar
