/*
 * Checks conversion between UTF-8, UTF-16 and the system code page, byte order mark detection, the
 * version-dependent rules and the wide-string helpers. Whole-string conversions go through take or
 * takeUnits so that their results compare as standard strings. The buffer-based ones are called
 * with a null output to count, then with buffers that fit or fall short. Malformed text is
 * expected to turn into U+FFFD, while a short buffer gives a count of zero. The last test drives a
 * count past the 32-bit limit inside a collector frame, which must end in an abort.
 */
#include "player/core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gc/enter_frame.h"
#include "platform/host/host_settings.h"
#include "tests/gc/heap_test_support.h"
#include "tests/player/core/repeated_pages.h"
#include "player/core/wide_string.h"
#include "tests/player/core/player_core_test_support.h"

namespace {

using player_test::take;
using player_test::takeUnits;

std::u16string decode(const std::string& bytes) {
  return takeUnits(utf8ToUtf16(bytes.c_str()));
}

TEST(TextEncodingTest, Utf8ToUtf16) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
  };
  // The expected units fix how many replacements each fault produces. A truncated sequence, an
  // encoded surrogate or a value past the Unicode range gives a single U+FFFD, while the overlong
  // pair and the five-byte form give one for each byte. Surrogates are written with hex escapes
  // because a universal character name may not denote one.
  const Case cases[] = {
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"ascii and more", "a\xE2\x82\xAC" "b", u"a\u20ACb"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"lone continuation", "\xA9", u"\uFFFD"},
      {"truncated at the end", "x\xE2\x82", u"x\uFFFD"},
      {"truncated by ascii", "\xE2\x82y", u"\uFFFDy"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.units) << c.name;
  EXPECT_EQ(takeUnits(utf8ToUtf16(nullptr)), u"");
}

TEST(TextEncodingTest, DecodeCountsAndRespectsCapacity) {
  const std::uint8_t bytes[] = {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'};
  // A null output only counts: a and b take one unit each and the four-byte sequence takes two, so
  // six bytes make 4 units.
  EXPECT_EQ(decodeUtf8(bytes, 6, nullptr, 0), 4);
  char16_t units[4] = {9, 9, 9, 9};
  EXPECT_EQ(decodeUtf8(bytes, 6, units, 4), 4);
  EXPECT_EQ(units[1], 0xD83D);
  EXPECT_EQ(decodeUtf8(bytes, 6, units, 2), 0) << "a pair that does not fit empties the output";
  EXPECT_EQ(units[0], 0);
  // Three units would hold a and the pair but not b, so the result is still 0: the output is
  // complete or empty, never cut short.
  EXPECT_EQ(decodeUtf8(bytes, 6, units, 3), 0);
}

TEST(TextEncodingTest, Utf16ToUtf8) {
  EXPECT_EQ(take(utf16ToUtf8(u"\xD83D\xDE00", false)), "\xF0\x9F\x98\x80");
  // The literals are split because A is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(take(utf16ToUtf8(u"\xD83D" u"A", false)), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(take(utf16ToUtf8(u"\xDE00" u"A", false)), "\xEF\xBF\xBD" "A") << "a lone low surrogate too";
  EXPECT_EQ(take(utf16ToUtf8(u"x\xD83D", false)), "x\xEF\xBF\xBD");
  // The flag swaps the bytes of each unit first, so 0x4100 is read as 0x0041, the letter A.
  EXPECT_EQ(take(utf16ToUtf8(u"\x4100\x4200", true)), "AB");
  EXPECT_EQ(take(utf16ToUtf8(nullptr, false)), "");
  const char16_t units[] = {u'\u00E9', u'z'};
  EXPECT_EQ(encodeUtf8(units, 2, nullptr, 0), 3);
  std::uint8_t out[3] = {7, 7, 7};
  // Two bytes would hold the first letter, but z needs a third, so nothing is kept.
  EXPECT_EQ(encodeUtf8(units, 2, out, 2), 0);
  EXPECT_EQ(out[0], 0) << "a short buffer gives the empty string";
  EXPECT_EQ(encodeUtf8(units, 2, out, 3), 3);
  std::uint8_t four[4];
  // The last argument is the end of the output. A surrogate pair needs four bytes, so an end only
  // three bytes on gives 0.
  EXPECT_EQ(encodeUtf8CodePoint(0xD83D, 0xDE00, four, four + 4), 4);
  EXPECT_EQ(encodeUtf8CodePoint(0xD83D, 0xDE00, four, four + 3), 0);
}

TEST(TextEncodingTest, SelectorsAndByteOrderMarks) {
  // The text ends at a zero unit, not a zero byte, so the zero high bytes of the letters do not
  // stop it.
  const std::uint8_t bigEndian[] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00};
  EXPECT_EQ(take(convertToUTF8(bigEndian, kSelectorUtf16BigEndian)), "AB");
  const std::uint8_t littleEndian[] = {0x41, 0x00, 0xE9, 0x00, 0x00, 0x00};
  EXPECT_EQ(take(convertToUTF8(littleEndian, kSelectorUtf16LittleEndian)), "A\xC3\xA9");
  EXPECT_EQ(take(convertToUTF8("caf\xE9", 3)), "caf\xC3\xA9") << "Windows-1252";
  EXPECT_EQ(take(convertToUTF8("x", 0)), "x");
  EXPECT_EQ(take(convertToUTF8("x", 9)), "");
  EXPECT_EQ(take(convertToUTF8(nullptr, 0)), "");
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::int32_t expected;
  };
  // 0, 1 and 2 report the UTF-8, big-endian and little-endian marks, and 6 reports none. An
  // incomplete mark counts as none.
  const Case cases[] = {{{0xEF, 0xBB, 0xBF}, 0}, {{0xFE, 0xFF}, 1},      {{0xFF, 0xFE, 0x41, 0x00}, 2},
                        {{0xEF, 0xBB, 0x41}, 6}, {{0xFF}, 6},            {{}, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(detectByteOrderMark(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.expected);
  }
  EXPECT_EQ(detectByteOrderMark(nullptr), 6);
}

TEST(TextEncodingTest, SwfVersionRulesUnderShiftJis) {
  HostSettings settings;
  settings.systemCodePage = 932;
  ScopedHostSettings scope(settings);
  const char* sjis = "\x82\xA0";     // HIRAGANA LETTER A in Shift-JIS
  const char* utf8 = "\xE3\x81\x82";  // the same in UTF-8
  // Bytes are converted from the system code page only when the version is 6 and the flag is set;
  // otherwise they pass through unchanged.
  EXPECT_EQ(take(toUtf8ForSwfVersion(sjis, 6, true)), utf8);
  EXPECT_EQ(take(toUtf8ForSwfVersion(sjis, 6, false)), sjis);
  EXPECT_EQ(take(toUtf8ForSwfVersion(sjis, 5, true)), sjis);
  EXPECT_EQ(take(toUtf8ForSwfVersion(nullptr, 6, true)), "");
  // A version 5 target receives code page bytes and a version 6 target keeps UTF-8.
  EXPECT_EQ(take(fromUtf8ForSwfVersion(utf8, 5, 6)), sjis);
  EXPECT_EQ(take(fromUtf8ForSwfVersion(utf8, 6, 6)), utf8);
  EXPECT_EQ(fromUtf8ForSwfVersion(nullptr, 5, 6), nullptr);
  EXPECT_EQ(systemScriptCode(), 1);
  EXPECT_EQ(take(utf8ToSystemCodePage(utf8)), sjis);
}

TEST(WideStringTest, Helpers) {
  EXPECT_EQ(wideStringLength(u"abc"), 3);
  EXPECT_LT(wideStringCompare(u"abc", u"abd"), 0);
  EXPECT_EQ(wideStringCompare(u"abc", u"abc"), 0);
  EXPECT_GT(wideStringCompare(u"abcd", u"abc"), 0);
  // Only the first n units count: X and Y stand at index 2, beyond the limit of 2, and a limit of
  // 0 makes any two texts equal.
  EXPECT_EQ(wideStringCompareN(u"abX", u"abY", 2), 0);
  EXPECT_EQ(wideStringCompareN(u"a", u"b", 0), 0);
  EXPECT_EQ(wideStringCompareNoCase(u"\u00C9COLE", u"\u00E9cole", 5), 0);
  char16_t text[] = u"Stra\u00DFe \u0436";
  wideStringToUpper(text);
  // Mapping works in place and keeps the length, so the sharp s stays as it is instead of becoming
  // two letters.
  EXPECT_EQ(std::u16string(text), u"STRA\u00DFE \u0416");
  wideStringToLower(text);
  EXPECT_EQ(std::u16string(text), u"stra\u00DFe \u0436");
  char16_t copy[16];
  EXPECT_EQ(wideStringCopy(copy, u"hi"), copy);
  EXPECT_EQ(std::u16string(copy), u"hi");
  EXPECT_TRUE(isAsciiText(nullptr));
  EXPECT_FALSE(isAsciiText("a\x80"));
  // The count bounds the scan: three units stop before the accented letter, -1 runs to the
  // terminator and meets it, and 0 looks at nothing.
  EXPECT_TRUE(isAsciiUnits(u"abc\u00E9", 3));
  EXPECT_FALSE(isAsciiUnits(u"abc\u00E9", -1));
  EXPECT_TRUE(isAsciiUnits(u"\u00E9", 0));
  EXPECT_TRUE(isUtf16CodePage(1201));
  EXPECT_FALSE(isUtf16CodePage(65001));
  // Code page 1201 is big-endian UTF-16, so each unit's bytes are swapped; 1200 is copied as it
  // is.
  EXPECT_EQ(takeUnits(copyWideForCodePage(u"\x0102", 1201)), u"\x0201");
  EXPECT_EQ(takeUnits(copyWideForCodePage(u"\x0102", 1200)), u"\x0102");
}

TEST(TextEncodingTest, AUtf8CountPastTheSizeLimitIsTheTooLargeAbort) {
  // 716 million units of three bytes each: more than 2^31 - 1 bytes, which
  // only a wide count sees. Lengths of this kind are not a lack of memory.
  // (One count only: a pass over this many units is slow under ASan.)
  constexpr std::int32_t kUnits = 716'000'000;
  // The callback fills one chunk with the euro sign, which takes three UTF-8 bytes. 716,000,000
  // units make 2,148,000,000 bytes, 516,353 more than a signed 32-bit count can hold.
  const player_test::RepeatedPages units(std::size_t(kUnits) * 2, [](std::uint8_t* chunk) {
    auto* wide = reinterpret_cast<char16_t*>(chunk);
    for (std::size_t i = 0; i < player_test::RepeatedPages::kChunk / 2; ++i) wide[i] = u'\u20AC';
  });
  ASSERT_NE(units.data(), nullptr);
  const auto* text = static_cast<const char16_t*>(units.data());
  vxgc_test::ScopedHeap heap;
  std::int32_t counted = 0;
  {
    const vxgc_test::LogCapture log;
    Vxgc::EnterFrame frame;
    // The abort unwinds out of the body, so run returns false and the assignment never happens;
    // counted must still be 0 below.
    EXPECT_FALSE(frame.run([&] { counted = encodeUtf8(text, kUnits, nullptr, 0); }));
    EXPECT_EQ(log.lines().front(), "Implementation limit exceeded: attempting to allocate too-large object");
  }
  EXPECT_EQ(counted, 0);
}

}  // namespace
