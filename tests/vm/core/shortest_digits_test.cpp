#include "vm/core/shortest_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>


namespace zemplar {
namespace {

std::string shortestDigitsText(const ShortestDigits& digits) {
  EXPECT_EQ(digits.count(), static_cast<std::int32_t>(digits.rest().size()) + 1);
  return digits.first() + std::string(digits.rest());
}

TEST(ShortestDigitsTest, DigitsAndExponent) {
  struct Case {
    const char* name;
    double value;
    const char* digits;
    std::int32_t e10;
  };
  const Case cases[] = {
      {"one", 1.0, "1", 0},
      {"tenth", 0.1, "1", -1},
      {"point_three", 0.30000000000000004, "30000000000000004", -1},
      {"tie_taken_upward", 567544605408544.25, "5675446054085443", 14},
      {"no_tie_when_exact", 2.5, "25", 0},
      {"trailing_zeros_dropped", 1e23, "1", 23},
      {"least_subnormal", 5e-324, "5", -324},
      {"largest_subnormal", 2.225073858507201e-308, "2225073858507201", -308},
      {"largest", 1.7976931348623157e308, "17976931348623157", 308},
  };
  for (const Case& c : cases) {
    const ShortestDigits digits = shortestDigitsOf(c.value);
    EXPECT_EQ(shortestDigitsText(digits), c.digits) << c.name;
    EXPECT_EQ(digits.e10, c.e10) << c.name;
  }
}

}  // namespace
}  // namespace zemplar
