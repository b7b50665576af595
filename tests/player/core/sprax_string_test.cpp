/*
 * Checks a byte string that tells an absent value from a present empty one, and pins down how its
 * buffer grows, formats, encodes and fails. Most tests build a string, apply one operation and
 * compare the text through a helper that shows absence as a visible marker. Cases that append
 * start from "" where the result may be empty, so that an operation that adds nothing is not
 * mistaken for an absent string. The last test runs inside a heap and an entry frame of its own,
 * because the failure it provokes ends the frame instead of returning.
 */
#include "player/core/sprax_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "gc/enter_frame.h"
#include "tests/gc/heap_test_support.h"
#include "tests/player/core/player_core_test_support.h"
#include "tests/player/core/repeated_pages.h"

namespace {

using player_test::take;

// Absence has a null c_str, which std::string cannot be built from, so it is shown as "<absent>"
// and stays distinct from "".
std::string text(const SpraxString& s) { return s.c_str() == nullptr ? "<absent>" : s.c_str(); }

TEST(SpraxStringTest, AbsentAndPresentEmptyStayApart) {
  SpraxString absent;
  // A null C string makes a present empty string, whose one byte of capacity holds the terminator.
  SpraxString empty(static_cast<const char*>(nullptr));
  EXPECT_TRUE(absent.isAbsent());
  EXPECT_FALSE(empty.isAbsent());
  EXPECT_EQ(empty.capacity(), 1);
  EXPECT_FALSE(absent.equals(empty));
  // Neither string sorts before the other although they are not equal, so the ordering alone
  // cannot tell absent from empty.
  EXPECT_FALSE(absent < empty);
  EXPECT_FALSE(empty < absent);
  EXPECT_TRUE(absent.equals(SpraxString()));
  EXPECT_TRUE(absent.equalsCString(nullptr));
  EXPECT_FALSE(empty.equalsCString(nullptr));
  SpraxString copy(absent);
  EXPECT_TRUE(copy.isAbsent());
  copy = "x";
  copy = absent;
  EXPECT_TRUE(copy.isAbsent());
}

TEST(SpraxStringTest, GrowthRule) {
  SpraxString s;
  s.appendChar('a');
  EXPECT_EQ(s.length(), 1);
  EXPECT_EQ(s.capacity(), 257);
  const char* buffer = s.c_str();
  s.appendChar('b');
  EXPECT_EQ(s.c_str(), buffer) << "a second byte fits";

  SpraxString big;
  big.set(std::string(2000, 'x').c_str());
  EXPECT_EQ(big.capacity(), 2001);
  big.appendChar('y');
  // With 2001 bytes the growth is 1000, giving 3001.
  EXPECT_EQ(big.capacity(), 2001 + 2001 / 2) << "half the old size above 1 KiB, not 256";

  SpraxString xy("xy");
  // The count is an upper limit: 2 takes "ab" from "abc", while 99 below stops at the terminator
  // after "cd".
  xy.appendN("abc", 2);
  EXPECT_EQ(text(xy), "xyab");
  xy.appendN("cd", 99);
  EXPECT_EQ(text(xy), "xyabcd");
  // The source lies inside the buffer that this call may have to replace.
  xy.append(xy.c_str());
  EXPECT_EQ(text(xy), "xyabcdxyabcd") << "appending itself survives the move of the buffer";
  xy.appendChar(0);
  EXPECT_EQ(xy.length(), 13) << "appendChar stores a NUL too";
}

TEST(SpraxStringTest, Substrings) {
  struct Case {
    int start, end;
    const char* expected;
  };
  // The end index is inclusive, so 0 to 0 gives "h", and -1 as the end means the rest of the
  // string. A range that starts past its end, or that reaches outside indexes 0 to 4, gives an
  // absent string and is not clipped.
  const Case cases[] = {{1, -1, "ello"}, {0, 0, "h"}, {3, 1, "<absent>"}, {0, 5, "<absent>"}, {5, -1, "<absent>"},
                        {-1, 2, "<absent>"}};
  const SpraxString hello("hello");
  for (const Case& c : cases) EXPECT_EQ(text(SpraxString(hello, c.start, c.end)), c.expected) << c.start << "," << c.end;
}

TEST(SpraxStringTest, IntegersInEveryRadix) {
  struct Case {
    std::int32_t value, radix;
    const char* expected;
  };
  // Only radix 10 shows a sign. The others print the 32-bit pattern, so -255 in radix 16 is 2^32 -
  // 255, or ffffff01. A radix of 1 or 37 appends nothing.
  const Case cases[] = {{0, 10, "0"},     {-255, 16, "ffffff01"}, {-1, 16, "ffffffff"}, {255, 2, "11111111"},
                        {35, 36, "z"},    {5, 37, ""},            {5, 1, ""},           {INT32_MIN, 10, "-2147483648"},
                        {-42, 10, "-42"}, {-1, 2, "11111111111111111111111111111111"}};
  for (const Case& c : cases) {
    SpraxString s("");
    s.appendInt(c.value, c.radix);
    EXPECT_EQ(text(s), c.expected) << c.value << " radix " << c.radix;
  }
}

TEST(SpraxStringTest, FormatDirectives) {
  SpraxString s;
  s.format("%d-%x-%p", 10, 255, 16);
  EXPECT_EQ(text(s), "10-ff-0x10");
  // %b gives f for 0 and t for other values. A digit directive pads a number to at least that
  // width, so 7 becomes 07 while 123 and -5 stay as they are. A null string prints as nothing.
  s.format("%b%b|%2|%2|%2|%c|%s|%s|%%", 0, 5, 7, 123, -5, 'Q', "str", static_cast<const char*>(nullptr));
  EXPECT_EQ(text(s), "ft|07|123|-5|Q|str||%");
  // Given text instead of a number, the digit limits the length: %3 cuts "Janx" to "Jan".
  s.format("%3 %f", "Janx", 2.5);
  EXPECT_EQ(text(s), "Jan 2.5");
  s.format("a%qb%d", 4);
  EXPECT_EQ(text(s), "ab4") << "an unknown directive takes no argument";
  s.format("end%");
  EXPECT_EQ(text(s), "end");
  s.appendFormat(nullptr);
  EXPECT_EQ(text(s), "end");
}

TEST(SpraxStringTest, ZeroPaddingGoesBeforeTheSign) {
  SpraxString s("");
  // The text "-5" has two characters, so one zero is put in front of it to reach three.
  s.appendZeroPadded(-5, 3);
  EXPECT_EQ(text(s), "0-5");
}

TEST(SpraxStringTest, QueriesAndCase) {
  SpraxString s("AbC\xE9z");
  // Bytes are read as signed: 0xE9 is 233, and 233 - 256 gives -23.
  EXPECT_EQ(s.charCodeAt(3), -23);
  EXPECT_EQ(s.charCodeAt(0), 'A');
  // The string has five bytes, so index 5 is already outside and gives NaN, as does a negative
  // index.
  EXPECT_TRUE(std::isnan(s.charCodeAt(5)));
  EXPECT_TRUE(std::isnan(s.charCodeAt(-1)));
  s.toLowerCase();
  EXPECT_EQ(text(s), "abc\xE9z");
  s.toUpperCase();
  EXPECT_EQ(text(s), "ABC\xE9Z") << "bytes above 0x7F never fold";
  s.truncate(2);
  EXPECT_EQ(text(s), "AB");
  // A length beyond the end leaves the string alone and does not extend it.
  s.truncate(9);
  EXPECT_EQ(text(s), "AB");
  EXPECT_TRUE(SpraxString("a") < SpraxString("b"));
  EXPECT_FALSE(SpraxString("b") < SpraxString("a"));
  SpraxString limited;
  limited.setWithMaxLength("abcdef", 3);
  EXPECT_EQ(text(limited), "abc");
  EXPECT_EQ(limited.capacity(), 4);
}

TEST(SpraxStringTest, UrlEncodingWithoutCodePage) {
  SpraxString plus("");
  // The third argument chooses how a space is written: "+" when true, "%20" when false. The slash
  // and the bytes above 0x7F are escaped either way.
  plus.appendURLEncoded("a b/\xC3\xA9", 9, true, false);
  EXPECT_EQ(text(plus), "a+b%2F%C3%A9");
  SpraxString percent("");
  percent.appendURLEncoded("a b/\xC3\xA9", 9, false, false);
  EXPECT_EQ(text(percent), "a%20b%2F%C3%A9");
  percent.appendURLEncoded(nullptr, 9, false, false);
  EXPECT_EQ(text(percent), "a%20b%2F%C3%A9");
}

TEST(SpraxStringTest, PercentEncodeUtf8) {
  EXPECT_EQ(take(percentEncodeUTF8(SpraxString("a-\xC3\xA9"), false)), "a-%C3%A9");
  EXPECT_EQ(take(percentEncodeUTF8(SpraxString("a b"), true)), "a%20b");
  // With the second argument true, '_' is escaped as well, while '.' and '-' still pass.
  EXPECT_EQ(take(percentEncodeUTF8(SpraxString("a.-_"), true)), "a.-%5F");
  EXPECT_EQ(take(percentEncodeUTF8(SpraxString("x\xE2\x82"), false)), "x") << "a cut sequence ends the output";
  // Empty input gives a null result, not an empty string.
  EXPECT_EQ(take(percentEncodeUTF8(SpraxString(""), false)), "<null>");
}

TEST(SpraxStringTest, AStringPastTheSizeLimitIsTheTooLargeAbort) {
  // 2^31 - 1 bytes appended to two: the sum has no 32-bit size. The heap's
  // too-large abort ends the entry; the string is left as it was.
  const player_test::RepeatedPages bytes(std::size_t(1) << 31, [](std::uint8_t* chunk) {
    std::memset(chunk, 'a', player_test::RepeatedPages::kChunk);
  });
  ASSERT_NE(bytes.data(), nullptr);
  vxgc_test::ScopedHeap heap;
  SpraxString s("ab");
  {
    const vxgc_test::LogCapture log;
    Vxgc::EnterFrame frame;
    // The two bytes already there plus INT32_MAX make 2^31 + 1, more than a signed 32-bit size can
    // hold. run returns false when the abort ends the entry, and control continues here.
    EXPECT_FALSE(frame.run([&] { s.appendN(static_cast<const char*>(bytes.data()), INT32_MAX); }));
    EXPECT_EQ(log.lines().front(), "Implementation limit exceeded: attempting to allocate too-large object");
  }
  EXPECT_EQ(text(s), "ab");
}

}  // namespace
