#include "vm/core/double_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace zemplar {
namespace {

std::string allDigits(DoubleDigits& generator, int limit = 400) {
  std::string digits;
  for (int digit = generator.nextDigit(); digit >= 0 && limit-- > 0; digit = generator.nextDigit())
    digits.push_back(static_cast<char>('0' + digit));
  return digits;
}

// Shortest digits and decimal exponents (value = 0.digits x 10^k), across the
// fast (128-bit) and the big-integer set-ups and the binade boundaries.
TEST(DoubleDigitsTest, ShortestDigits) {
  struct Case {
    const char* name;
    double value;
    const char* digits;
    std::int32_t exponent;
    bool fast;
  };
  const Case cases[] = {
      {"zero", 0.0, "0", 1, true},
      {"one_and_a_half", 1.5, "15", 1, true},
      {"tenth", 0.1, "1", 0, true},
      {"point_three", 0.30000000000000004, "30000000000000004", 0, true},
      {"power_of_two_boundary", 1.0 / 1024, "9765625", -3, true},
      {"big_integer", 1e23, "1", 24, true},
      {"above_fast_range", 1e300, "1", 301, false},
      {"largest", 1.7976931348623157e308, "17976931348623157", 309, false},
      {"least_subnormal", 5e-324, "5", -323, false},
      {"largest_subnormal", 2.225073858507201e-308, "2225073858507201", -307, false},
      {"least_normal", 2.2250738585072014e-308, "22250738585072014", -307, false},
      {"below_fast_range", 1.2345e-30, "12345", -29, false},
  };
  for (const Case& c : cases) {
    DoubleDigits generator(c.value, 0, 0);
    EXPECT_EQ(generator.isFast(), c.fast) << c.name;
    EXPECT_EQ(generator.decimalExponent(), c.exponent) << c.name;
    EXPECT_EQ(allDigits(generator), c.digits) << c.name;
    EXPECT_TRUE(generator.isFinished()) << c.name;
    EXPECT_EQ(generator.nextDigit(), -1) << c.name;
  }
}

// The formatting modes narrow the termination window by 10^precision: the
// digits run on into the exact binary value.
TEST(DoubleDigitsTest, FormattingModesRunPastTheShortestDigits) {
  DoubleDigits tenth(0.1, 1, 20);
  EXPECT_EQ(allDigits(tenth).substr(0, 22), "1000000000000000055511");
  DoubleDigits huge(1e300, 1, 20);  // big-integer set-up
  EXPECT_FALSE(huge.isFast());
  EXPECT_EQ(allDigits(huge).substr(0, 30), "100000000000000005250476025520");
}

}  // namespace
}  // namespace zemplar
