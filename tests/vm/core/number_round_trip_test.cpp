// Shortest text of random doubles: reads back to the same bits through our own
// parser, and has the digits of the standard library's shortest form.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "vm/core/math_utils.h"

namespace zemplar {
namespace {

#ifdef NUMBER_TESTS_SANITIZED
constexpr int kRoundTrips = 200000;
#else
constexpr int kRoundTrips = 1000000;
#endif

// Normal values of every exponent, subnormals, ordinary magnitudes, integers
// near the 2^53 edge and the extremes of the range, in turn.
double randomDouble(std::mt19937_64& random, int i) {
  const std::uint64_t bits = random();
  switch (i % 5) {
    case 0: return std::bit_cast<double>((bits & ~(std::uint64_t{0x7FF} << 52)) |
                                         (std::uint64_t{1 + (bits >> 52) % 0x7FE} << 52));
    case 1: return std::bit_cast<double>(bits & ((std::uint64_t{1} << 52) - 1));  // subnormal
    case 2: return std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(random() % 140) - 123);
    case 3: return static_cast<double>(static_cast<std::int64_t>(bits) >> (random() % 64));
    default: {
      const int exponent = random() % 2 == 0 ? 1023 - static_cast<int>(random() % 40)
                                             : -1022 + static_cast<int>(random() % 40);
      return std::ldexp(1.0 + static_cast<double>(bits >> 12) / 4503599627370496.0, exponent);
    }
  }
}

// Digits and exponent of a shortest text, whichever layout it has:
// "1.25e-7" and "0.000000125" both give {"125", -7}.
std::pair<std::string, int> normalise(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  int exponent = 0;
  const std::size_t e = text.find('e');
  if (e != std::string_view::npos) {
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    text = text.substr(0, e);
  }
  const std::size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  int pointPosition = static_cast<int>(digits.size());
  if (point != std::string_view::npos) digits += text.substr(point + 1);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return {"0", 0};
  const std::size_t last = digits.find_last_not_of('0');
  exponent += pointPosition - static_cast<int>(first) - 1;
  return {digits.substr(first, last - first + 1), exponent};
}

// The exact decimal digits of a double, without trailing zeros.
std::string exactDigits(double value) {
  char buffer[1200];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, 800);
  return normalise(std::string_view(buffer, result.ptr)).first;
}

TEST(NumberRoundTripTest, ShortestTextReadsBackToTheSameBits) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < kRoundTrips; ++i) {
    double value = randomDouble(random, i);
    if (random() % 2 != 0) value = -value;
    const DoubleText text = MathUtils::convertDoubleToString(value, 0, 15);
    double back = 0;
    ASSERT_TRUE(MathUtils::convertStringToDouble(text.view(), back, true)) << text.view();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value))
        << text.view();
    if (i % 8 == 0) {
      char reference[64];
      const auto result = std::to_chars(reference, reference + sizeof reference, value,
                                        std::chars_format::scientific);
      const auto ours = normalise(text.view());
      const auto theirs = normalise(std::string_view(reference, result.ptr));
      if (ours != theirs) {
        // Only an exact tie between two shortest candidates may differ: the
        // generator takes the upper one, the reference the even one.
        ASSERT_EQ(ours.second, theirs.second) << text.view();
        ASSERT_EQ(exactDigits(value), theirs.first + "5") << text.view();
        ASSERT_EQ(ours.first.substr(0, ours.first.size() - 1),
                  theirs.first.substr(0, theirs.first.size() - 1)) << text.view();
      }
    }
  }
}

// toExponential(16) and toPrecision(17) keep every double apart.
TEST(NumberRoundTripTest, SeventeenDigitFormsReadBack) {
  std::mt19937_64 random(77);
  for (int i = 0; i < kRoundTrips / 20; ++i) {
    const double value = randomDouble(random, i);
    for (const auto& [mode, precision] : {std::pair{MathUtils::DTOSTR_EXPONENTIAL, 16},
                                          std::pair{MathUtils::DTOSTR_PRECISION, 17}}) {
      const DoubleText text = MathUtils::convertDoubleToString(value, mode, precision);
      double back = 0;
      ASSERT_TRUE(MathUtils::convertStringToDouble(text.view(), back, true)) << text.view();
      ASSERT_EQ(back, value) << text.view();
    }
  }
}

}  // namespace
}  // namespace zemplar
