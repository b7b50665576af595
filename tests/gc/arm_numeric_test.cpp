/*
 * Checks floating-point to integer conversion and integer division against the results of ARM
 * instructions. Values out of range saturate at the target type's bounds, NaN becomes 0 and
 * fractions are cut toward zero. Division by zero yields 0 and leaves the dividend as remainder.
 * Plain C++ leaves many of these inputs undefined, so callers need the helpers to give one fixed
 * answer. Most tests run a table whose case name is printed on failure.
 */
#include "gc/arm_numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/test_numbers.h"

namespace {

TEST(ArmNumericTest, DoubleToInt32) {
  struct Case {
    const char* name;
    double in;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"nan", kNaN, 0},
      {"neg_nan", -kNaN, 0},
      {"plus_inf", kInf, INT32_MAX},
      {"minus_inf", -kInf, INT32_MIN},
      {"max", 2147483647.0, INT32_MAX},
      {"max_plus_fraction", 2147483647.9, INT32_MAX},
      {"max_plus_one", 2147483648.0, INT32_MAX},
      {"min", -2147483648.0, INT32_MIN},
      {"min_minus_fraction", -2147483648.5, INT32_MIN},
      {"min_minus_one", -2147483649.0, INT32_MIN},
      {"truncates_up", -1.9, -1},
      {"truncates_down", 1.9, 1},
      {"neg_zero", -0.0, 0},
      {"huge", 1e300, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(vmpi::armToInt32(c.in), c.expected) << c.name;
}

TEST(ArmNumericTest, DoubleToUnsigned) {
  struct Case {
    const char* name;
    double in;
    std::uint32_t expected32;
    std::uint64_t expected64;
  };
  // Each input goes through both widths. 4294967296.0 is one past UINT32_MAX, so it saturates in
  // 32 bits yet converts exactly in 64.
  const Case cases[] = {
      {"nan", kNaN, 0, 0},
      {"negative", -1.0, 0, 0},
      {"minus_inf", -kInf, 0, 0},
      {"small_negative_fraction", -0.5, 0, 0},
      {"max32", 4294967295.0, UINT32_MAX, 4294967295ull},
      {"max32_plus_one", 4294967296.0, UINT32_MAX, 4294967296ull},
      {"two_pow_64", 18446744073709551616.0, UINT32_MAX, UINT64_MAX},
      {"plus_inf", kInf, UINT32_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vmpi::armToUint32(c.in), c.expected32) << c.name;
    EXPECT_EQ(vmpi::armToUint64(c.in), c.expected64) << c.name;
  }
}

TEST(ArmNumericTest, DoubleToInt64Saturates) {
  // 2^63 is about 9.223e18, so 9.3e18 lies just outside the range on either side.
  EXPECT_EQ(vmpi::armToInt64(9.3e18), INT64_MAX);
  EXPECT_EQ(vmpi::armToInt64(-9.3e18), INT64_MIN);
  EXPECT_EQ(vmpi::armToInt64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(vmpi::armToInt64(kNaN), 0);
  // This is 2^52 + 1, which a double holds exactly. Going through a float would lose the final 1.
  EXPECT_EQ(vmpi::armToInt64(4503599627370497.0), 4503599627370497);
}

TEST(ArmNumericTest, FloatSource) {
  EXPECT_EQ(vmpi::armConvert<std::int32_t>(3e9f), INT32_MAX);
  // Narrow targets saturate at their own bounds: -40000 gives -32768, where wrapping to 16 bits
  // would give 25536.
  EXPECT_EQ(vmpi::armConvert<std::int16_t>(-40000.0f), INT16_MIN);
  EXPECT_EQ(vmpi::armConvert<std::uint8_t>(std::nanf("")), 0);
}

TEST(ArmNumericTest, IntegerDivision) {
  struct Case {
    const char* name;
    std::int32_t a, b, quotient, remainder;
  };
  // The remainder is a - quotient * b. For 7 by 0 that is 7 - 0 = 7, and for -7 by 2 it is -7 + 6
  // = -1. INT32_MIN by -1 has no positive counterpart in 32 bits, so the quotient wraps back to
  // INT32_MIN.
  const Case cases[] = {
      {"by_zero", 7, 0, 0, 7},
      {"zero_by_zero", 0, 0, 0, 0},
      {"min_by_minus_one", INT32_MIN, -1, INT32_MIN, 0},
      {"truncates_toward_zero", -7, 2, -3, -1},
      {"plain", 9, 3, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vmpi::armDiv(c.a, c.b), c.quotient) << c.name;
    EXPECT_EQ(vmpi::armRem(c.a, c.b), c.remainder) << c.name;
  }
  EXPECT_EQ(vmpi::armDiv(10u, 0u), 0u);
  EXPECT_EQ(vmpi::armRem(10u, 0u), 10u);
  // The operands must be treated as unsigned: read as signed, this would be -1 / 2, which is 0.
  EXPECT_EQ(vmpi::armDiv(UINT32_MAX, 2u), 0x7FFFFFFFu);
}

TEST(ArmNumericTest, CharIsUnsigned) {
  // The device's ABI makes plain char unsigned; the build sets the same.
  EXPECT_FALSE(std::numeric_limits<char>::is_signed);
}

}  // namespace
