/*
 * Pins down what the C string helpers do with null, empty and high-byte input as well as with
 * plain text. Copies go through take, which makes them comparable as text and shows a null result
 * as "<null>". Searches and prefix tests return a pointer into the text they were given, so they
 * are checked by address, and such a result lasts only as long as that text.
 */
#include "player/core/c_string_utils.h"

#include <gtest/gtest.h>

#include "tests/player/core/player_core_test_support.h"

namespace {

using player_test::take;

TEST(CStringUtilsTest, CopiesAndSearches) {
  EXPECT_EQ(take(duplicateString("abc")), "abc");
  EXPECT_EQ(take(duplicateString(nullptr)), "<null>");
  EXPECT_EQ(take(duplicateStringN("abcdef", 2)), "ab");
  EXPECT_EQ(take(concatStrings("ab", "cd")), "abcd");
  EXPECT_EQ(take(concatStrings("ab", nullptr)), "<null>");
  const char* t = "a/b/c";
  EXPECT_EQ(findChar(t, '/'), t + 1);
  EXPECT_EQ(findLastChar(t, '/'), t + 3);
  EXPECT_EQ(findLastChar("", '/'), nullptr);
  const char* accented = "x\xE9";
  // 0xE9 is 233, and 233 - 256 = -23, so both forms of the argument find the same byte.
  EXPECT_EQ(findChar(accented, -23), accented + 1) << "bytes compare as signed bytes";
  EXPECT_EQ(findChar(accented, 0xE9), accented + 1);
  EXPECT_EQ(findSubstring(t, ""), t);
  EXPECT_EQ(findSubstring(t, nullptr), t);
  EXPECT_EQ(findSubstring(t, "b/c"), t + 2);
  EXPECT_EQ(findSubstring(t, "z"), nullptr);
}

TEST(CStringUtilsTest, CaseInsensitiveComparisons) {
  EXPECT_LT(compareIgnoreCase("ABC", "abd"), 0);
  EXPECT_EQ(compareIgnoreCase("MiXeD", "mixed"), 0);
  EXPECT_NE(compareIgnoreCase("\xC9", "\xE9"), 0) << "only ASCII letters fold";
  EXPECT_EQ(compareIgnoreCaseN("NETSTREAM", "NetStream", 9), 0);
  EXPECT_EQ(compareIgnoreCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(compareIgnoreCaseN("abcX", "ABCy", 4), 0);
  EXPECT_EQ(compareIgnoreCaseN("ab", "ab", 10), 0) << "stops at the NUL";
  EXPECT_EQ(compareIgnoreCaseN("a", "b", 0), 0);
  EXPECT_TRUE(equalsIgnoreCase("Us-Ascii", "us-ascii"));
  // Null equals nothing here, not even another null.
  EXPECT_FALSE(equalsIgnoreCase(nullptr, nullptr));
  EXPECT_TRUE(stringsEqual("a", "a", true));
  EXPECT_FALSE(stringsEqual("A", "a", true));
  EXPECT_TRUE(stringsEqual("A", "a", false));
}

TEST(CStringUtilsTest, PrefixTests) {
  const char* url = "FILE:///a";
  // The result points just past the five matched characters, at "///a".
  EXPECT_EQ(skipPrefixIgnoreCase(url, "file:"), url + 5);
  EXPECT_EQ(skipPrefix(url, "file:"), nullptr);
  EXPECT_EQ(skipPrefix("ab", "abc"), nullptr);
  EXPECT_EQ(skipPrefix(nullptr, "a"), nullptr);
  const char16_t* wide = u"Http://x";
  EXPECT_EQ(skipPrefixIgnoreCaseWide(wide, "http:"), wide + 5);
  EXPECT_EQ(skipPrefixWide(wide, "http:"), nullptr);
  // The low byte of U+0168 is 0x68, the letter h, so a comparison that cut the unit down to a byte
  // would match wrongly.
  EXPECT_EQ(skipPrefixIgnoreCaseWide(u"\u0168ttp", "http"), nullptr) << "a wide unit is never a byte";
  // Bytes of 0x80 and above match themselves (UTF-8 "é").
  const char* accented = "\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(skipPrefix(accented, "\xC3\xA9"), accented + 2);
  EXPECT_EQ(skipPrefixIgnoreCase(accented, "\xC3\xA9T"), accented + 3);
  EXPECT_EQ(skipPrefix(accented, "\xC3\xA8"), nullptr);
}

TEST(CStringUtilsTest, DecimalParsing) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // Parsing stops at the first character that is not a digit, and only a leading minus is
  // accepted. A result of 0 may therefore mean "0" or no number.
  const Case cases[] = {{"-12ab", -12}, {"-x", 0},          {" 5", 0},  {"+5", 0}, {"", 0},
                        {"007", 7},     {"2147483647", INT32_MAX}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(parseDecimalInt(c.text), c.expected) << (c.text ? c.text : "null");
  EXPECT_EQ(parseDecimalIntWide(u"-42z"), -42);
}

TEST(CStringUtilsTest, HexDigits) {
  // Only the low four bits count: 0x1A gives 10, hence A.
  EXPECT_EQ(hexDigitChar(0x1A), 'A');
  EXPECT_EQ(hexDigitChar(9), '9');
  EXPECT_EQ(hexDigitValue('f'), 15);
  EXPECT_EQ(hexDigitValue('F'), 15);
  EXPECT_EQ(hexDigitValue('g'), -1);
  EXPECT_TRUE(isHexDigit('a'));
  EXPECT_FALSE(isHexDigit('.'));
}

}  // namespace
