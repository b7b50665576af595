/*
 * Checks the conversions between text and numbers in both directions, along with number atoms,
 * boolean words, separator searches and lead bytes. Most tests run a table of cases through one
 * loop and name the failing input in the message. The parsers report success separately from the
 * value they store, so the tests check both, including what is left in the output after a failure.
 * Double parsing is checked by a small table, then by exact hard cases, then bit by bit against
 * the C library.
 */
#include "player/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "player/core/number_format.h"
#include "platform/host/host_settings.h"
#include "tests/player/core/player_core_test_support.h"

namespace {

using player_test::take;

TEST(NumberTextTest, IntegerParsing) {
  struct Case {
    const char* text;
    std::int32_t radix;
    // Strict parsing refuses text left over after the number; lenient parsing stops there and
    // succeeds if it has read a digit. So "12x" gives 12 only when lenient, while "x" and "-" fail
    // even then.
    bool strict;
    bool ok;
    std::int32_t value;  // meaningful when stored
  };
  // Radixes 2 to 36 are usable, with 1 and 37 as the refused neighbours. Leading spaces, tabs and
  // line breaks are skipped, and a plus sign is allowed.
  const Case cases[] = {
      {"  -1f", 16, true, true, -31},   {"12x", 10, false, true, 12},       {"12x", 10, true, false, 0},
      {"x", 10, false, false, 0},       {"-", 10, false, false, 0},         {"+7", 10, true, true, 7},
      {"\t\r\n 9", 10, true, true, 9},  {"z", 36, true, true, 35},          {"12", 1, true, false, 0},
      {"12", 37, true, false, 0},       {"2147483647", 10, true, true, INT32_MAX},
      {"-2147483648", 10, true, true, INT32_MIN}, {"ffffffff", 16, true, true, -1},
      {"4294967296", 10, true, false, 0}, {"99999999999", 10, false, false, 0},
      // Magnitudes of 2^31..2^32-1 have no signed 32-bit value; only unsigned
      // hexadecimal keeps the bit pattern (colours).
      {"2147483648", 10, true, false, 0}, {"-2147483649", 10, true, false, 0},
      {"3000000000", 10, true, false, 0}, {"-3000000000", 10, true, false, 0},
      {"-4294967295", 10, true, false, 0}, {"3000000000x", 10, false, false, 0},
      {"-ffffffff", 16, true, false, 0}, {"-80000000", 16, true, true, INT32_MIN},
      {"80000000", 16, true, true, INT32_MIN}, {"11111111111111111111111111111111", 2, true, false, 0},
  };
  for (const Case& c : cases) {
    // The starting value is one that no case expects, so a success that stores nothing is noticed.
    std::int32_t out = 1234;
    EXPECT_EQ(stringToIntRadix(c.text, &out, c.radix, c.strict), c.ok) << c.text;
    // After a failure the output is not compared, because it depends on the kind of failure, as
    // the two calls below the loop show.
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
  std::int32_t out = 1234;
  EXPECT_FALSE(stringToIntRadix("x", &out, 10, false));
  EXPECT_EQ(out, 0) << "lenient mode stores what it read";
  out = 1234;
  EXPECT_FALSE(stringToIntRadix("123456789012", &out, 10, false));
  EXPECT_EQ(out, 1234) << "an overflow leaves the output alone";
  EXPECT_TRUE(stringToIntRadix16(u" 42", &out, 10, true));
  EXPECT_EQ(out, 42);
  // Null text is a plain failure, not a crash.
  EXPECT_FALSE(stringToIntRadix16(nullptr, &out, 10, true));
}

TEST(NumberTextTest, DoubleParsing) {
  struct Case {
    const char* text;
    bool strict, ok;
    double value;
  };
  // An exponent mark without digits is accepted even in strict mode, so "1e" reads as 1. A value
  // too large for a double is a success that stores infinity, and a zero stays zero however large
  // its exponent.
  const Case cases[] = {
      {"1e", true, true, 1},       {".5", true, true, 0.5},    {".", true, false, 0},
      {" -2.5E+2", true, true, -250}, {"3.25abc", false, true, 3.25}, {"3.25abc", true, false, 0},
      {"1e-3", true, true, 0.001}, {"0e99999999999", true, true, 0}, {"1e400", true, true, INFINITY},
      {"", true, false, 0},        {"-", true, false, 0},      {"123456789", true, true, 123456789},
  };
  for (const Case& c : cases) {
    double out = -1;
    EXPECT_EQ(stringToDouble(c.text, &out, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(out, c.value) << c.text;
    }
  }
}

TEST(NumberTextTest, DoubleParsingGivesTheNearestDouble) {
  // Texts whose digits summed one by one land a unit off, and texts whose
  // magnitude lies beyond the exponent range only through their digits.
  const std::string zeros(100000, '0');
  struct Case {
    std::string text;
    double value;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
  // ending in 992. In the long texts digits and exponent cancel: a 1 in decimal place 100001 times
  // 10^100001 is exactly 1, so neither part may overflow or vanish on its own.
  const Case cases[] = {
      {"3.14159", 3.14159},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1e100000", INFINITY},
      {"-1e100000", -INFINITY},
      {"1" + zeros, INFINITY},
      {"1" + zeros + "e-100000", 1},
      {"0." + zeros + "1e100001", 1},
      {"1e-100000", 0},
      {"1e99999999999999999999", INFINITY},
  };
  for (const Case& c : cases) {
    double out = -1;
    ASSERT_TRUE(stringToDouble(c.text.c_str(), &out, true)) << c.text.substr(0, 40);
    // The comparison is exact, since EXPECT_DOUBLE_EQ would let a result a few units off pass.
    EXPECT_EQ(out, c.value) << c.text.substr(0, 40);
  }
}

TEST(NumberTextTest, DoubleParsingAgreesWithStrtod) {
  // Random decimal texts, read by both; every bit must agree.
  std::mt19937 random(45);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += char('0' + random() % 10);
    return text;
  };
  int disagreements = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = digits(1 + int(random() % 20));
    // The fraction may have no digits at all, so texts such as "12." are covered too.
    if (random() % 2 != 0) text += "." + digits(int(random() % 20));
    // Exponents run from -330 to 329, past both ends of the double range, so infinities, zeros and
    // subnormal values come up as well.
    if (random() % 3 == 0) text += "e" + std::to_string(int(random() % 660) - 330);
    double ours = 0;
    ASSERT_TRUE(stringToDouble(text.c_str(), &ours, true)) << text;
    const double reference = std::strtod(text.c_str(), nullptr);
    // The counter goes up only on a mismatch, and only the first five are printed; the check after
    // the loop still sees the full count.
    if (std::memcmp(&ours, &reference, sizeof ours) != 0 && ++disagreements <= 5) {
      ADD_FAILURE() << text << ": " << ours << " against " << reference;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(NumberTextTest, ToUint32) {
  struct Case {
    double x;
    std::uint32_t expected;
  };
  // The fraction is dropped towards zero, then the rest is taken modulo 2^32: -1.5 becomes -1 and
  // so 4294967295, and 4294967296.5 becomes 0. NaN and the infinities give 0.
  const Case cases[] = {{-0.5, 0},       {-1.5, 4294967295u}, {4294967296.5, 0}, {-4294967297.0, 4294967295u},
                        {NAN, 0},        {INFINITY, 0},       {-INFINITY, 0},    {3.9, 3},
                        {1e20, 1661992960u}};
  for (const Case& c : cases) EXPECT_EQ(doubleToUInt32(c.x), c.expected) << c.x;
}

TEST(NumberTextTest, RoundingHalvesAwaySaturates) {
  struct Case {
    double x;
    std::int32_t rounded;
  };
  // Values beyond the 32-bit range stop at its nearest end instead of wrapping, unlike the
  // unsigned conversion above. NaN has no nearest end and gives 0.
  const Case cases[] = {
      {2.5, 3},         {-2.5, -3},         {2.4999, 2},         {-0.4, 0},
      {1e10, INT32_MAX}, {-1e10, INT32_MIN}, {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN},
      {NAN, 0},         {2147483647.4, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(roundHalfAway(c.x), c.rounded) << c.x;
}

TEST(NumberTextTest, IntegerText) {
  // The longest result is a sign and 32 binary digits plus the terminator, 34 units, so 40 are
  // enough.
  char16_t out[40];
  EXPECT_TRUE(intToString16Radix(-255, out, 16));
  EXPECT_EQ(std::u16string(out), u"-ff");
  // INT32_MIN has no positive counterpart in 32 bits, so negating it as a signed value before
  // writing the digits would overflow.
  EXPECT_TRUE(intToString16Radix(INT32_MIN, out, 10));
  EXPECT_EQ(std::u16string(out), u"-2147483648");
  EXPECT_FALSE(intToString16Radix(1, out, 37));
  EXPECT_EQ(take(intToStringRadix(0, 2)), "0");
  EXPECT_EQ(take(intToStringRadix(35, 36)), "z");
  EXPECT_EQ(take(intToStringRadix(1, 1)), "<null>");
}

// An atom keeps its tag in the low three bits. Whole numbers from -2^28 to 2^28 - 1 are stored in
// the bits above it; anything else becomes a pointer to a double held elsewhere.
TEST(NumberTextTest, NumberAtoms) {
  vxgc_test::CollectorFixture fx;
  std::uintptr_t atom = 0;
  newNumberAtom(fx.gc, &atom, 268435455.0);
  EXPECT_EQ(atom & 7, kScriptAtomIntTag);
  // The shift is done on a signed type so that negative values keep their sign.
  EXPECT_EQ(static_cast<std::intptr_t>(atom) >> 3, 268435455);
  newNumberAtom(fx.gc, &atom, -268435456.0);
  EXPECT_EQ(static_cast<std::intptr_t>(atom) >> 3, -268435456);
  newNumberAtom(fx.gc, &atom, -0.0);
  EXPECT_EQ(atom, 0u) << "-0 is integer 0";
  newNumberAtom(fx.gc, &atom, 268435456.0);
  ASSERT_EQ(atom & 7, kScriptAtomDoubleTag);
  // Clearing the tag bits gives back the address of the double, which must therefore be aligned to
  // eight bytes.
  EXPECT_EQ(*reinterpret_cast<const double*>(atom & ~std::uintptr_t(7)), 268435456.0);
  newNumberAtom(fx.gc, &atom, 0.5);
  EXPECT_EQ(atom & 7, kScriptAtomDoubleTag);
}

TEST(NumberTextTest, BooleansAndSearches) {
  // Numeric text counts by its value, so "0.0" is false, and the words are matched without regard
  // to case.
  EXPECT_TRUE(parseBooleanText("1"));
  EXPECT_FALSE(parseBooleanText("0.0"));
  EXPECT_TRUE(parseBooleanText("YES"));
  EXPECT_TRUE(parseBooleanText("True"));
  EXPECT_FALSE(parseBooleanText("no"));
  EXPECT_FALSE(parseBooleanText(nullptr));
  const char* path = "a/b\\c";
  // Whichever separator comes last wins, whatever the argument order: here the backslash at index
  // 3, after the slash at index 1.
  EXPECT_EQ(findLastOfTwo('/', '\\', path), path + 3);
  EXPECT_EQ(findLastOfTwo('/', '\\', ""), nullptr);
  const char16_t* wide = u"x.y/z";
  EXPECT_EQ(findLastOfTwo16('.', '/', wide), wide + 3);
}

TEST(NumberTextTest, LeadBytesFollowTheSystemCodePage) {
  // The defaults have to be checked before the scope below puts other settings in force.
  EXPECT_FALSE(isSystemDoubleByte()) << "UTF-8 by default";
  EXPECT_FALSE(isLeadByte(0x81));
  HostSettings japanese;
  japanese.systemCodePage = 932;
  ScopedHostSettings scope(japanese);
  EXPECT_TRUE(isSystemDoubleByte());
  EXPECT_TRUE(isLeadByte(0x81));
  EXPECT_TRUE(isLeadByte(0xFC));
  // In code page 932 the byte 0xA1 is a single-byte katakana sign, between the two lead-byte
  // ranges.
  EXPECT_FALSE(isLeadByte(0xA1));
  // The same byte is a lead byte for script 2, so this function answers from the script passed in
  // and not from the system code page.
  EXPECT_TRUE(isLeadByteForScript(0xA1, 2));
  EXPECT_FALSE(isLeadByteForScript(0xFA, 2));
  EXPECT_TRUE(isLeadByteForScript(0xFE, 25));
  EXPECT_FALSE(isLeadByteForScript(0xA1, 7));
}

TEST(NumberFormatTest, OlderModelText) {
  struct Case {
    double x;
    const char* expected;
  };
  // Text is rounded to 15 significant digits and trailing zeros are dropped. Plain notation
  // reaches down to 0.00001 and stays below 1e15. The choice follows the rounded value:
  // 99999999999999.99 rounds up to 1e14, which still fits in 15 digits and is written in full.
  // Negative zero loses its sign.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345678.0, "1.23456789012346e+17"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1e+15"},
      {2.5, "2.5"},
      {-0.5, "-0.5"},
      {5, "5"},
      {-0.0, "0"},
      {-2147483648.0, "-2147483648"},
      {2147483648.0, "2147483648"},
      {1.5e-7, "1.5e-7"},
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {0.99999999999999999, "1"},
      {9.9999999999999995e20, "1e+21"},
      {99999999999999.99, "100000000000000"},
      {123.456, "123.456"},
      {1.7976931348623157e308, "1.79769313486232e+308"},
      {5e-324, "4.94065645841247e-324"},
      {-1e-7, "-1e-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(numberToString(c.x)), c.expected) << c.expected;
    char16_t wide[kNumberTextCapacity];
    numberToString16(c.x, wide);
    // The expected text is plain ASCII, so widening it byte by byte gives the right 16-bit string.
    EXPECT_EQ(std::u16string(wide), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
  }
}

}  // namespace
