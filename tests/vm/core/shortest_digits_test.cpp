#include "vm/core/shortest_digits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_numbers.h"
#include "tests/vm/core/number_samples.h"
#include "vm/core/math_utils.h"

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

// Mode 0 as it was written before the text was laid out in place: NaN, the
// infinities and int32 values first (-0 gives "0"), then the digits of
// shortestDigitsOf laid out plainly from 1e-6 to below 1e21 and with an
// exponent outside. The in-place layout must give the same text.
std::string referenceShortestText(double value) {
  if (value != value) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const double magnitude = std::fabs(value);
  if (magnitude < 2147483648.0 && magnitude == std::floor(magnitude)) {
    return (value < 0 ? "-" : "") + std::to_string(static_cast<std::int64_t>(magnitude));
  }
  const ShortestDigits digits = shortestDigitsOf(magnitude);
  const std::string all = digits.first() + std::string(digits.rest());
  const std::int32_t e10 = digits.e10;
  std::string text = value < 0 ? "-" : "";
  if (e10 >= 0 && e10 <= 20) {
    const std::size_t units = static_cast<std::size_t>(e10) + 1;
    if (all.size() > units) {
      text += all.substr(0, units) + "." + all.substr(units);
    } else {
      text += all + std::string(units - all.size(), '0');
    }
  } else if (e10 < 0 && e10 >= -6) {
    text += "0." + std::string(static_cast<std::size_t>(-e10 - 1), '0') + all;
  } else {
    text += all.substr(0, 1);
    if (all.size() > 1) text += "." + all.substr(1);
    text += std::string(e10 < 0 ? "e-" : "e+") + std::to_string(e10 < 0 ? -e10 : e10);
  }
  return text;
}

std::string shortestText(double value) {
  return std::string(MathUtils::convertDoubleToString(value, MathUtils::DTOSTR_SHORTEST, 0).view());
}

double nextUp(double value) { return std::nextafter(value, kInf); }
double nextDown(double value) { return std::nextafter(value, -kInf); }

TEST(ShortestTextTest, EdgeValuesMatchTheReference) {
  std::vector<double> values = {
      0.0, kNaN, kInf, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, nextUp(DBL_TRUE_MIN), nextDown(DBL_MIN),
      0.1, 0.5, 1.0, 1.5, 2.5, 9.5, 12.25, 99.5, 0.125, 0.3 + 0.6,
      // Exact ties between two shortest texts, and values with 17 digits.
      567544605408544.25, 1.2345678901234567e300, 1.2345678901234567e-300, 0.30000000000000004,
      9.999999999999999e22, 1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308,
      // int32 and its edges, where the integer path used to stop.
      2147483647.0, 2147483648.0, 2147483649.0, 4294967295.0, 4294967296.0,
      // Integers around 2^53 and 2^63, and just past them.
      9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 4503599627370497.0,
      4503599627370496.5, 9223372036854775808.0, 18446744073709551616.0, 1e15, 1e16, 1e17,
      123456789012345.0, 999999999999999.0, 1e15 + 0.5};
  // Powers of ten around the ends of the plain form, with their neighbours.
  for (const double edge : {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e19, 1e20, 1e21, 1e22, 1e23}) {
    values.insert(values.end(), {nextDown(nextDown(edge)), nextDown(edge), edge, nextUp(edge),
                                 nextUp(nextUp(edge)), edge * 1.5, edge * 9.999});
  }
  for (const double edge : {9007199254740992.0, 9223372036854775808.0}) {
    for (int step = 0; step < 8; ++step) {
      values.insert(values.end(), {edge - 1 - step, std::ldexp(1.0, 53) - 0.5 * step, nextUp(edge) + step});
    }
  }
  // Subnormals of one to 52 bits.
  for (int bit = 0; bit < 52; ++bit) {
    values.push_back(std::bit_cast<double>(std::uint64_t{1} << bit));
    values.push_back(std::bit_cast<double>((std::uint64_t{1} << bit) * 3 - 1));
  }
  for (const double value : values) {
    for (const double signed_value : {value, -value}) {
      EXPECT_EQ(shortestText(signed_value), referenceShortestText(signed_value))
          << std::hexfloat << signed_value;
    }
  }
}

// Any bit pattern (NaNs, infinities and subnormals included) and the
// categories of number_samples (integers near 2^53, exponent-form edges,
// values with few fraction bits where ties live), with both signs.
TEST(ShortestTextTest, RandomBitPatternsMatchTheReference) {
  const long samples = number_samples::differentialSamples(1000000);
  std::mt19937_64 random(20261217);
  for (long i = 0; i < samples; ++i) {
    double value = i % 2 == 0 ? std::bit_cast<double>(random())
                              : number_samples::positiveDouble(random, static_cast<int>(i / 2));
    if (i % 4 == 3) value = -value;
    ASSERT_EQ(shortestText(value), referenceShortestText(value)) << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace zemplar
