/*
 * Checks how numbers become text: the shortest form of a double, the fixed, precision and
 * exponential modes, and radix output of doubles and integers. Tables fix the edge cases. Two
 * random tests compare against an independent result, one from the exact digit generator and one
 * from a decimal expansion rounded in this code. The last test covers the variant that writes into
 * a caller's buffer, including what happens when the text does not fit.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/support/test_numbers.h"
#include "tests/vm/core/number_samples.h"
#include "vm/core/math_utils.h"

namespace zemplar {
namespace {

// Mode 0 is the shortest form. The precision of 15 does not cut its digits, since 0.1 + 0.2 comes
// out with seventeen.
std::string shortest(double value) {
  return std::string(MathUtils::convertDoubleToString(value, 0, 15).view());
}

std::string formatted(double value, std::int32_t mode, std::int32_t precision) {
  return std::string(MathUtils::convertDoubleToString(value, mode, precision).view());
}

TEST(NumberFormatTest, Shortest) {
  struct Case {
    const char* name;
    double value;
    const char* expected;
  };
  // Plain notation is used from 0.000001 up to just below 1e21, and an exponent outside that
  // range. Above 2^53 only even integers are doubles, so 9007199254740994 is the next one. In the
  // tie case both .2 and .3 lie 0.05 from .25 and read back as the same double, so the rule for
  // ties decides.
  const Case cases[] = {
      {"nan", kNaN, "NaN"},
      {"plus_inf", kInf, "Infinity"},
      {"minus_inf", -kInf, "-Infinity"},
      {"zero", 0.0, "0"},
      {"neg_zero", -0.0, "0"},
      {"int", -123, "-123"},
      {"int_min_takes_the_general_path", -2147483648.0, "-2147483648"},
      {"above_int32", 2147483648.0, "2147483648"},
      {"below_two_pow_53", 9007199254740991.0, "9007199254740991"},
      {"minus_two_pow_53", -9007199254740992.0, "-9007199254740992"},
      {"above_two_pow_53", 9007199254740994.0, "9007199254740994"},
      {"one_digit_negative_exponent", -2.5e-8, "-2.5e-8"},
      {"point_one_plus_point_two", 0.1 + 0.2, "0.30000000000000004"},
      {"least_subnormal", 5e-324, "5e-324"},
      {"largest", 1.7976931348623157e308, "1.7976931348623157e+308"},
      {"six_places", 0.000001, "0.000001"},
      {"seven_places", 1e-7, "1e-7"},
      {"small_with_fraction", 1.5e-7, "1.5e-7"},
      {"twenty_one_digits", 123e18, "123000000000000000000"},
      {"largest_plain", 999999999999999900000.0, "999999999999999900000"},
      {"e21", 1e21, "1e+21"},
      {"tenth", 0.1, "0.1"},
      // Two shortest texts exactly as near: the upper one, not the even one.
      {"tie_taken_upward", 567544605408544.25, "567544605408544.3"},
      {"neg_one_and_a_half", -1.5, "-1.5"},
      {"fraction_after_integer", 123.456, "123.456"},
      // Large values keep all their digits: 15 would read back as another double.
      {"two_pow_70", 1180591620717411303424.0, "1.1805916207174113e+21"},
      {"large_seventeen_digits", 1.2345678901234567e300, "1.2345678901234567e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortest(c.value), c.expected) << c.name;
}

// Mode 0 takes its digits from the standard library, laid out in place; the
// exact digit generator is the reference: the same text for every double.
// The default sample runs in about a second; set NUMBER_DIFFERENTIAL_SAMPLES
// for a long run.
TEST(NumberFormatTest, ShortestMatchesTheDigitGenerator) {
  const long samples = number_samples::differentialSamples(500000);
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 random(2026);
  for (long i = 0; i < samples; ++i) {
    double value = number_samples::positiveDouble(random, static_cast<int>(i));
    // The samples are positive, so every third one is negated to cover the sign.
    if (i % 3 == 0) value = -value;
    // Hexadecimal output on failure shows the exact bits of the value, which a rounded decimal
    // would hide.
    ASSERT_EQ(MathUtils::convertDoubleToString(value, 0, 15).view(),
              MathUtils::convertDoubleToStringByGenerator(value).view())
        << std::hexfloat << value;
  }
}

TEST(NumberFormatTest, FormattingModes) {
  constexpr std::int32_t kFixed = MathUtils::DTOSTR_FIXED;
  constexpr std::int32_t kPrecision = MathUtils::DTOSTR_PRECISION;
  constexpr std::int32_t kExponential = MathUtils::DTOSTR_EXPONENTIAL;
  struct Case {
    const char* name;
    double value;
    std::int32_t mode;
    std::int32_t precision;
    const char* expected;
  };
  // Rounding works on the exact binary value: 1.005 is stored slightly below its decimal and gives
  // "1.00", while 2.5 is a true tie and goes up. Negative values round by magnitude, so -1.25
  // gives "-1.3". The sign is kept when a negative value rounds to zero, but -0.0 prints without
  // one. In precision mode the choice of notation follows the carry: 99.7 at two digits becomes
  // 100, whose exponent 2 no longer fits two digits, hence "1.0e+2".
  const Case cases[] = {
      {"fixed_binary_below_tie", 1.005, kFixed, 2, "1.00"},
      {"fixed_rounds_into_first_place", 0.05, kFixed, 1, "0.1"},
      {"fixed_no_places", 123.456, kFixed, 0, "123"},
      {"fixed_exact_tie_rounds_up", 2.5, kFixed, 0, "3"},
      {"fixed_half", 0.5, kFixed, 0, "1"},
      {"fixed_carry_adds_digit", 9.96, kFixed, 1, "10.0"},
      {"fixed_negative_zero_result", -0.4, kFixed, 0, "-0"},
      {"fixed_neg_zero", -0.0, kFixed, 2, "0.00"},
      {"fixed_zero", 0.0, kFixed, 3, "0.000"},
      // The rounding digit is the one at the place after the last, not the
      // first digit of the value.
      {"fixed_far_below_places", 0.0006, kFixed, 1, "0.0"},
      {"fixed_just_below_places", 0.06, kFixed, 1, "0.1"},
      {"fixed_leading_zeros", 0.000123, kFixed, 5, "0.00012"},
      {"fixed_twenty_places", 0.1, kFixed, 20, "0.10000000000000000555"},
      {"fixed_large", 1e21, kFixed, 2, "1000000000000000000000.00"},
      {"fixed_negative", -1.25, kFixed, 1, "-1.3"},
      {"precision_exponential", 123456, kPrecision, 2, "1.2e+5"},
      {"precision_leading_zeros", 0.00012, kPrecision, 2, "0.00012"},
      {"precision_plain", 123.456, kPrecision, 4, "123.5"},
      {"precision_exact_digits", 123, kPrecision, 3, "123"},
      {"precision_pads", 1.5, kPrecision, 4, "1.500"},
      // A carry through every digit keeps the digit count.
      {"precision_carry_plain", 9.96, kPrecision, 2, "10"},
      {"precision_carry_fraction", 0.996, kPrecision, 2, "1.0"},
      {"precision_carry_leading_zeros", 0.0996, kPrecision, 2, "0.10"},
      {"precision_carry_to_exponential", 99.7, kPrecision, 2, "1.0e+2"},
      {"precision_twenty_one", 0.1, kPrecision, 21, "0.100000000000000005551"},
      {"precision_zero", 0.0, kPrecision, 3, "0.00"},
      {"exponential", 123456, kExponential, 2, "1.23e+5"},
      {"exponential_rounds", 0.1236, kExponential, 2, "1.24e-1"},
      {"exponential_exponent_zero", 1.5, kExponential, 2, "1.50e+0"},
      {"exponential_no_places", 9.6, kExponential, 0, "1e+1"},
      {"exponential_carry", 9.96, kExponential, 1, "1.0e+1"},
      {"exponential_zero", 0.0, kExponential, 2, "0.00e+0"},
      {"exponential_least_subnormal", 5e-324, kExponential, 3, "4.941e-324"},
      {"exponential_negative", -1e300, kExponential, 1, "-1.0e+300"},
      {"nan", kNaN, kFixed, 2, "NaN"},
      {"infinity", -kInf, kExponential, 2, "-Infinity"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatted(c.value, c.mode, c.precision), c.expected) << c.name;
}

// The exact decimal expansion of value (every double has one of at most 1074
// places) rounded half up at places after the point: what toFixed gives for
// values below 2^53.
std::string exactFixed(double value, std::int32_t places) {
  // The widest result is 309 integer digits, the point and 1100 places, 1410 characters in all, so
  // the conversion always has room.
  char buffer[1500];
  // More places are asked for than a double can need, so nothing is rounded here. The sign is left
  // off and put back at the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::fixed, 1100);
  std::string exact(buffer, result.ptr);
  const std::size_t point = exact.find('.');
  // The integer digits and the wanted places are joined without the point, so a carry can run
  // through both alike.
  std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(places));
  // One digit is enough to decide, because the expansion is exact and a 5 already means half or
  // more.
  if (exact[point + 1 + static_cast<std::size_t>(places)] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    // Every kept digit was a 9. For 9.96 at one place, "99" with a following 6 becomes "00" and
    // then "100".
    if (i == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[i - 1];
    }
  }
  // Counted from the end, so a digit added by the carry falls to the integer part: "100" with one
  // place splits into "10" and "0".
  const std::size_t integerDigits = kept.size() - static_cast<std::size_t>(places);
  std::string text = kept.substr(0, integerDigits);
  if (places > 0) text += "." + kept.substr(integerDigits);
  // The test is on the value, not on the rounded text: -0.4 at no places gives "-0", while -0.0
  // gets no sign.
  return (value < 0 ? "-" : "") + text;
}

TEST(NumberFormatTest, FixedMatchesExactRoundingBelowTwoPow53) {
  std::mt19937_64 random(99);
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes from 2^-40 to 2^52, mantissas random or short (ties).
    const int exponent = static_cast<int>(random() % 93) - 40;
    // The shift leaves 53 random bits, as many as a double's mantissa holds, so the conversion is
    // exact. Scaling by the exponent less 53 keeps the magnitude below 2^52.
    double value = std::ldexp(static_cast<double>(random() >> 11), exponent - 53);
    // Every fourth value is a small integer over a power of two up to 2^11. Such values often end
    // exactly on a half, as 5/2 does at no places, which full random mantissas hardly ever do.
    if (i % 4 == 0) value = std::ldexp(static_cast<double>(random() % 4096), -static_cast<int>(random() % 12));
    if (random() % 2 != 0) value = -value;
    const std::int32_t places = static_cast<std::int32_t>(random() % 21);
    ASSERT_EQ(formatted(value, MathUtils::DTOSTR_FIXED, places), exactFixed(value, places))
        << value << " places " << places;
  }
}

TEST(NumberFormatTest, RadixOfDoubles) {
  struct Case {
    const char* name;
    double value;
    std::int32_t radix;
    const char* expected;
  };
  // The fraction is cut off toward zero, so 10.75 gives "10", and -0.5 gives "0" without a sign.
  // Large integers print all their digits: 2^70 comes out in full, unlike the shortest form, which
  // rounds it to seventeen digits.
  const Case cases[] = {
      {"hex", 255, 16, "ff"},
      {"negative_binary", -255, 2, "-11111111"},
      {"fraction_dropped", 0.5, 2, "0"},
      {"negative_fraction", -0.5, 16, "0"},
      {"fraction_of_integer_dropped", 10.75, 10, "10"},
      {"base36", 35, 36, "z"},
      {"exact_above_2_pow_53", 1180591620717411303424.0, 10, "1180591620717411303424"},
      {"large_base_3", 1e20, 3, "220200020122120112010222022122002000100201"},
      {"nan", kNaN, 7, "NaN"},
      {"infinity", kInf, 2, "Infinity"},
  };
  for (const Case& c : cases) {
    const auto text = MathUtils::convertDoubleToStringRadix(c.value, c.radix);
    ASSERT_TRUE(text.has_value()) << c.name;
    EXPECT_EQ(text->view(), c.expected) << c.name;
  }
  // A radix outside 2 to 36 gives no value at all, where the integer version below returns empty
  // text.
  EXPECT_FALSE(MathUtils::convertDoubleToStringRadix(10, 1).has_value());
  EXPECT_FALSE(MathUtils::convertDoubleToStringRadix(10, 37).has_value());
  // The longest text: 1024 binary digits and the sign.
  const auto longest = MathUtils::convertDoubleToStringRadix(-1.7976931348623157e308, 2);
  ASSERT_TRUE(longest.has_value());
  // The largest double is (2^53 - 1) * 2^971, which in binary is 53 ones followed by 971 zeros.
  EXPECT_EQ(longest->view(), "-" + std::string(53, '1') + std::string(971, '0'));
}

TEST(NumberFormatTest, IntegerText) {
  struct Case {
    const char* name;
    std::int32_t value;
    std::int32_t radix;
    bool unsignedFlag;
    const char* expected;
  };
  // The flag makes the same 32 bits read as unsigned, so -1 becomes 4294967295. INT32_MIN is the
  // hard signed case, because its magnitude does not fit an int32; in hex it must still give
  // "-80000000". For base 36, 35 * 36 + 35 is the largest two-digit number, "zz".
  const Case cases[] = {
      {"zero", 0, 10, false, "0"},
      {"negative", -42, 10, false, "-42"},
      {"int_min", INT32_MIN, 10, false, "-2147483648"},
      {"int_min_hex", INT32_MIN, 16, false, "-80000000"},
      {"int_max", INT32_MAX, 10, false, "2147483647"},
      {"uint_of_minus_one", -1, 10, true, "4294967295"},
      {"uint_of_int_min", INT32_MIN, 10, true, "2147483648"},
      {"hex", 255, 16, false, "ff"},
      {"base36", 35 * 36 + 35, 36, false, "zz"},
      {"binary_uint_max", -1, 2, true, "11111111111111111111111111111111"},
      {"radix_one", 5, 1, false, ""},
      {"radix_37", 5, 37, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MathUtils::convertIntegerToStringRadix(c.value, c.radix, c.unsignedFlag).view(),
              c.expected)
        << c.name;
  }
  EXPECT_EQ(MathUtils::convertIntegerToString(-7, false).view(), "-7");
  // Read as unsigned, -7 is 2^32 - 7.
  EXPECT_EQ(MathUtils::convertIntegerToString(-7, true).view(), "4294967289");
}

TEST(NumberFormatTest, IntegerTextIntoABuffer) {
  struct Case {
    const char* name;
    std::int32_t value;
    std::size_t bufferSize;
    std::int32_t radix;
    bool unsignedFlag;
    const char* expected;  // nullptr: no room or bad radix
  };
  // The size must include the terminating NUL: "-123" has four characters and needs five bytes.
  // INT32_MIN in decimal has eleven and needs twelve, so a buffer of eleven is refused.
  const Case cases[] = {
      {"fits_exactly", -123, 5, 10, false, "-123"},
      {"sign_does_not_fit", -123, 4, 10, false, nullptr},
      {"digits_do_not_fit", 12345, 5, 10, false, nullptr},
      {"int_min_needs_twelve", INT32_MIN, 12, 10, false, "-2147483648"},
      {"int_min_eleven_is_short", INT32_MIN, 11, 10, false, nullptr},
      {"unsigned", -1, 11, 10, true, "4294967295"},
      {"hex_roomy", 4095, 64, 16, false, "fff"},
      {"empty_buffer", 1, 0, 10, false, nullptr},
      {"bad_radix", 1, 16, 40, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string storage(c.bufferSize + 2, '#');  // guard bytes on both sides
    // The span leaves out the first and last byte of the storage, so a write one byte beyond
    // either end changes a '#'.
    std::span<char> buffer(storage.data() + 1, c.bufferSize);
    // Starts at a length no text can have, so a successful call that fails to set it is noticed.
    std::int32_t length = -1;
    const char* text =
        MathUtils::convertIntegerToStringBuffer(c.value, buffer, length, c.radix, c.unsignedFlag);
    // The guards are checked before the outcomes part, since a refused call must not write outside
    // the buffer either.
    EXPECT_EQ(storage.front(), '#') << c.name;
    EXPECT_EQ(storage.back(), '#') << c.name;
    if (c.expected == nullptr) {
      EXPECT_EQ(text, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_EQ(std::string(text), c.expected) << c.name;  // NUL-terminated
    EXPECT_EQ(length, static_cast<std::int32_t>(std::string(c.expected).size())) << c.name;
    // The text ends at the buffer's end and does not start at its front: in the 64-byte case "fff"
    // takes bytes 60 to 62 and the NUL byte 63. Callers must use the returned pointer, not the
    // start of their buffer.
    EXPECT_EQ(text + length, buffer.data() + buffer.size() - 1) << c.name;  // written from the end
  }
}

}  // namespace
}  // namespace zemplar
