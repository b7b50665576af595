#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_numbers.h"
#include "tests/vm/core/number_samples.h"
#include "vm/core/big_unsigned.h"
#include "vm/core/math_utils.h"

namespace zemplar {
namespace {

std::u16string widen(std::string_view text) { return {text.begin(), text.end()}; }

// The C library's reading, correctly rounded, subnormals and overflow included.
double oracle(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(NumberParseTest, ToNumber) {
  struct Case {
    const char* name;
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"spaces", "   ", 0},
      {"surrounded", "  12 \t\n", 12},
      {"hex", "0x1F", 31},
      {"hex_upper", "0X1f", 31},
      {"negative_hex", "-0x10", -16},
      {"hex_without_digits", "0x", kNaN},
      {"trailing_letters", "12abc", kNaN},
      {"infinity", "Infinity", kInf},
      {"minus_infinity", "-Infinity", -kInf},
      {"plus_infinity", "+Infinity", kInf},
      // After "Infinity" and a blank nothing more is examined.
      {"infinity_then_blank_then_text", "Infinity x", kInf},
      {"infinity_then_letter", "Infinityx", kNaN},
      {"lower_case_infinity", "infinity", kNaN},
      {"exponent_letter_alone", "1e", 1},
      {"exponent_plus_alone", "1e+", 1},
      {"exponent_minus_alone", "1e-", kNaN},
      {"leading_point", ".5", 0.5},
      {"trailing_point", "5.", 5},
      {"lone_point", ".", kNaN},
      {"sign_only", "-", kNaN},
      {"double_sign", "+-1", kNaN},
      {"negative_zero", "-0", -0.0},
      {"exponent", "1.5e3", 1500},
      {"negative_exponent", "15E-1", 1.5},
      {"overflow", "1e309", kInf},
      {"underflow", "1e-400", 0},
      {"exponent_beyond_int32", "1e99999999999999999999", kInf},
      {"negative_exponent_beyond_int32", "-1e-99999999999999999999", -0.0},
      {"zeros_then_big_exponent", "0e99999999999", 0},
      {"long_zero_fraction_then_exponent", "0.00000000000000000000000001e26", 1},
      {"no_break_space_is_not_blank", "\xA0" "1", kNaN},
      {"vertical_tab_and_form_feed", "\v\f1\r", 1},
      {"embedded_nul", std::string("1\0", 2), kNaN},
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(sameNumber, MathUtils::convertStringToNumber(c.text), c.expected) << c.name;
    EXPECT_PRED2(sameNumber, MathUtils::convertStringToNumber(Utf16Units(widen(c.text))),
                 c.expected)
        << c.name << " (16-bit)";
  }
}

TEST(NumberParseTest, SixteenBitBlanksAndUnits) {
  struct Case {
    const char* name;
    std::u16string text;
    double expected;
  };
  const Case cases[] = {
      {"em_space", u"\u2003" u"7", 7},
      {"zero_width_space", u"\u200B" u"7\u200B", 7},
      {"line_separator", u"\u2028" u"7\u2029", 7},
      {"math_space", u"\u205F" u"7", 7},
      {"ideographic_space", u"\u3000" u"7\u3000", 7},
      {"byte_order_mark", u"\uFEFF" u"7", kNaN},
      {"wide_digit_is_no_digit", u"7\uFF10", kNaN},
      {"unit_with_low_byte_of_a_digit", u"\u0131", kNaN},
  };
  for (const Case& c : cases)
    EXPECT_PRED2(sameNumber, MathUtils::convertStringToNumber(Utf16Units(c.text)), c.expected)
        << c.name;
}

// parseFloat: the longest valid prefix; blank-only text is no number.
TEST(NumberParseTest, ParseFloatPrefix) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    double expected;
  };
  const Case cases[] = {
      {"prefix", "3.14abc", true, 3.14},
      {"blank_only", "  ", false, 0},
      {"empty", "", false, 0},
      {"letters", "abc", false, 0},
      {"exponent_minus_without_digits", "1e-x", false, 0},
      {"exponent_letter_then_text", "1ex", true, 1},
      {"point_exponent", ".e1", false, 0},
      {"second_point", "1.2.3", true, 1.2},
      {"hex_is_zero", "0x10", true, 0},
      {"infinity_then_text_after_blank", "-Infinity and more", true, -kInf},
  };
  for (const Case& c : cases) {
    double value = -12345;
    EXPECT_EQ(MathUtils::convertStringToDouble(c.text, value, false), c.ok) << c.name;
    if (c.ok) {
      EXPECT_PRED2(sameNumber, value, c.expected) << c.name;
    } else {
      EXPECT_EQ(value, -12345) << c.name << ": untouched on failure";
    }
  }
  double value = 1;
  EXPECT_TRUE(MathUtils::convertStringToDouble(" ", value, true));
  EXPECT_EQ(value, 0);
}

TEST(NumberParseTest, ParseInt) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t radix;
    bool strict;
    double expected;
  };
  const Case cases[] = {
      {"hex_auto", "0x10", 0, false, 16},
      {"hex_given", "0x10", 16, false, 16},
      {"hex_prefix_in_radix_10", "0x10", 10, false, 0},
      {"base36", "z", 36, false, 35},
      {"base36_upper", "Z", 36, false, 35},
      {"radix_one", "12", 1, false, kNaN},
      {"radix_37", "12", 37, false, kNaN},
      {"decimal_default", "  -42xyz", 0, false, -42},
      {"strict_trailing_text", "42xyz", 0, true, kNaN},
      {"strict_trailing_blanks", "42  ", 0, true, 42},
      {"no_digits", "xyz", 10, false, kNaN},
      {"sign_only", "-", 10, false, kNaN},
      {"hex_prefix_only", "0x", 16, false, kNaN},
      {"digit_above_radix_stops", "129", 2, false, 1},
      {"negative_zero", "-0", 10, false, -0.0},
      {"leading_zeros", "00017", 10, false, 17},
      // From 2^53 up, power-of-two radixes are rounded from all the bits.
      {"hex_two_pow_53", "20000000000000", 16, false, 9007199254740992.0},
      {"hex_tie_to_even_down", "20000000000001", 16, false, 9007199254740992.0},
      {"hex_tie_to_even_up", "20000000000003", 16, false, 9007199254740996.0},
      {"hex_above_tie", "200000000000011", 16, false, 144115188075855904.0},
      // 53 bits 2^52 + 1, the rounding bit, then a set bit 20 places later.
      {"binary_sticky", "1" + std::string(51, '0') + "1" + "1" + std::string(20, '0') + "1", 2,
       false, std::ldexp(4503599627370498.0, 22)},
      {"octal_tie_after_leading_zero_bits", "0000400000000000000001", 8, false, 9007199254740992.0},
  };
  for (const Case& c : cases)
    EXPECT_PRED2(sameNumber, MathUtils::parseIntDigits(c.text, c.radix, c.strict), c.expected)
        << c.name;
  // 257 hex digits pass the largest double.
  EXPECT_EQ(MathUtils::parseIntDigits(std::string(257, 'f'), 16, false), kInf);
  EXPECT_EQ(MathUtils::parseIntDigits(std::string(5000, '7'), 10, false), kInf);
}

// Random decimal texts of up to 40 digits and every exponent of the range:
// the correctly rounded value, as the standard library reads it.
TEST(NumberParseTest, MatchesCorrectRounding) {
  std::mt19937_64 random(2024);
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    const int digits = 1 + static_cast<int>(random() % 40);
    for (int d = 0; d < digits; ++d) text.push_back(static_cast<char>('0' + random() % 10));
    if (random() % 3 == 0) text.insert(random() % text.size(), ".");
    const int exponent = static_cast<int>(random() % 760) - 380;
    text += "e" + std::to_string(exponent);
    double ours = 0;
    ASSERT_TRUE(MathUtils::convertStringToDouble(text, ours, true)) << text;
    ASSERT_PRED2(sameNumber, ours, oracle(text)) << text;
  }
}

// The exact decimal text of the midpoint between value and the next double
// up: (2m + 1) x 2^(e - 1) for value = m x 2^e.
std::string midpointText(double value) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  std::int64_t mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  if (exponent < -1074) {  // subnormal: the mantissa loses the bits below 2^-1074
    mantissa >>= -1074 - exponent;
    exponent = -1074;
  }
  BigUnsigned exact(static_cast<std::uint64_t>(2 * mantissa + 1));
  const int binaryExponent = exponent - 1;
  if (binaryExponent >= 0) exact.lshift(binaryExponent, exact);
  for (int i = 0; i < -binaryExponent; ++i) exact.multAndIncrementBy(5, 0);
  std::string digits;
  while (!exact.isZero()) digits.insert(digits.begin(), static_cast<char>('0' + exact.divModSmall(10)));
  return binaryExponent >= 0 ? digits : digits + "e-" + std::to_string(-binaryExponent);
}

// Texts the fast reading must agree on with the exact one: shortest forms,
// long and short forms, exact ties between two doubles and texts just off
// them, random digits at any exponent, and all of these with blanks, signs
// and trailing characters around them.
std::string differentialText(std::mt19937_64& random, long i) {
  const double value = number_samples::positiveDouble(random, static_cast<int>(random() % 8));
  std::string text;
  switch (i % 5) {
    case 0: text = std::string(MathUtils::convertDoubleToString(value, 0, 15).view()); break;
    case 1: {
      char buffer[64];
      const int precision = static_cast<int>(random() % 30);
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific, precision);
      text.assign(buffer, written.ptr);
      break;
    }
    case 2: {
      text = midpointText(value);
      const std::size_t e = std::min(text.find('e'), text.size());
      if (random() % 3 == 1) text.insert(e, "000001");                  // just above the tie
      const std::size_t cut = 17 + random() % 8;
      if (random() % 3 == 2 && e > cut) text.erase(cut, e - cut);  // just below the tie
      break;
    }
    default: {
      const int digits = 1 + static_cast<int>(random() % 40);
      for (int d = 0; d < digits; ++d) text.push_back(static_cast<char>('0' + random() % 10));
      if (random() % 3 == 0) text.insert(random() % (text.size() + 1), ".");
      if (random() % 2 == 0) text += (random() % 2 == 0 ? "e" : "E") + std::to_string(static_cast<int>(random() % 800) - 400);
      break;
    }
  }
  if (random() % 4 == 0) {
    static const char* const kBefore[] = {" ", "-", "+", "\t-", " +", "--", "."};
    static const char* const kAfter[] = {" ", "x", "e", "e+", "e-", ".", "..", " 1", "0", "e5x", "\n"};
    text = kBefore[random() % 7] + text + kAfter[random() % 11];
  }
  return text;
}

// The exact reading is the reference: the same result and bits for every
// text, strict or not, in 8-bit and 16-bit units. The default sample runs in
// about a second; set NUMBER_DIFFERENTIAL_SAMPLES for a long run.
TEST(NumberParseTest, FastReadingMatchesTheExactReading) {
  const long samples = number_samples::differentialSamples(80000);
  std::mt19937_64 random(4242);
  for (long i = 0; i < samples; ++i) {
    const std::string text = differentialText(random, i);
    for (const bool strict : {true, false}) {
      double exact = 1234;
      const bool exactOk = MathUtils::convertStringToDoubleExact(text, exact, strict);
      double fast = 1234;
      ASSERT_EQ(MathUtils::convertStringToDouble(text, fast, strict), exactOk) << text << strict;
      ASSERT_PRED2(sameNumber, fast, exact) << text << strict;
      if (i % 4 != 0) continue;
      const std::u16string wide = widen(text);
      fast = 1234;
      ASSERT_EQ(MathUtils::convertStringToDouble(Utf16Units(wide), fast, strict), exactOk) << text;
      ASSERT_PRED2(sameNumber, fast, exact) << text << strict;
    }
  }
}

// Texts of 2,000 digits: the mantissa keeps 780 significant digits and a
// sticky one, whatever the length and wherever the point.
TEST(NumberParseTest, TwoThousandDigits) {
  std::mt19937_64 random(5);
  std::string randomDigits;
  for (int i = 0; i < 2000; ++i) randomDigits.push_back(static_cast<char>('1' + random() % 9));
  // 1 + 2^-53, the tie between 1 and the next double, exactly.
  const std::string tie = "1.00000000000000011102230246251565404236316680908203125";
  const std::string zeros(2000 - tie.size(), '0');
  const std::vector<std::string> texts = {
      "1" + std::string(1999, '0'),
      randomDigits,
      "0." + randomDigits,
      randomDigits + "e-1990",
      randomDigits + "e-2320",  // subnormal
      randomDigits + "e-2330",  // below half the least subnormal
      "0." + std::string(300, '0') + randomDigits.substr(0, 1700),
      "0." + std::string(1990, '0') + "1e1700",
      std::string(1000, '0') + randomDigits.substr(0, 1000) + "e-1300",
      randomDigits.substr(0, 1000) + "." + randomDigits.substr(1000),
      tie + zeros,               // a tie: even, so 1
      tie + zeros + "1",         // past the tie: the next double
      tie.substr(0, tie.size() - 1) + "4" + std::string(1900, '9'),  // just below the tie
  };
  for (const std::string& text : texts) {
    double ours = 0;
    ASSERT_TRUE(MathUtils::convertStringToDouble(text, ours, true)) << text.substr(0, 60);
    EXPECT_PRED2(sameNumber, ours, oracle(text)) << text.substr(0, 60);
    EXPECT_PRED2(sameNumber, MathUtils::convertStringToNumber(Utf16Units(widen(text))), ours);
  }
  double value = 0;
  ASSERT_TRUE(MathUtils::convertStringToDouble(tie + zeros, value, true));
  EXPECT_EQ(value, 1.0);
  ASSERT_TRUE(MathUtils::convertStringToDouble(tie + zeros + "1", value, true));
  EXPECT_EQ(value, 1.0000000000000002);
}

}  // namespace
}  // namespace zemplar
