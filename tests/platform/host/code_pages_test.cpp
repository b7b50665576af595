// Code pages: the table conversions (Windows-1252, Mac Roman), the system code
// page as a host setting (UTF-8 by default, Shift-JIS when switched), iconv's
// multi-byte and stateful code pages, UTF-16 byte orders and the fallbacks.
#include "platform/host/code_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "platform/host/eight_bit_code_pages.h"
#include "platform/host/host_settings.h"

namespace {

// Copies the text and frees the converter's buffer with the matching system allocator. It stops at
// the first NUL and needs a non-null pointer, so even null input must come back as an allocated
// empty string.
std::string takeBytes(char* bytes) {
  std::string copy(bytes);
  Vxgc::systemFree(bytes);
  return copy;
}

// For UTF-16 output, which holds zero bytes. It reads exactly `size` bytes, so the caller must not
// ask for more than the conversion wrote, terminator included.
std::string takeBytes(char* bytes, std::size_t size) {
  std::string copy(bytes, size);
  Vxgc::systemFree(bytes);
  return copy;
}

std::u16string takeUnits(char16_t* units) {
  std::u16string copy(units);
  Vxgc::systemFree(units);
  return copy;
}

// Sets the system code page for as long as the object lives; the other host settings keep their
// empty defaults.
class SystemCodePage {
 public:
  explicit SystemCodePage(int codePage) : scope(HostSettings{codePage, {}}) {}

 private:
  ScopedHostSettings scope;
};

const char kNihonUtf8[] = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
const char kNihonShiftJis[] = "\x93\xFA\x96\x7B";

TEST(CodePagesTest, Utf8ToWindows1252) {
  struct Case {
    const char* name;
    const char* utf8;
    const char* expected;
  };
  // A lead byte at the end is decoded as if its missing bits were zero: 0xC3 gives 3 << 6 = 0xC0.
  // The lead 0xFC promises six bytes but reading must stop at the NUL, leaving one question mark.
  // Some literals are split because a following "b" would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"null", nullptr, ""},
      {"ascii_copied", "plain", "plain"},
      {"euro_from_table", "\xE2\x82\xAC", "\x80"},
      {"e_acute_two_bytes", "\xC3\xA9", "\xE9"},
      {"oe_ligature_from_table", "\xC5\x92", "\x8C"},
      {"undefined_slot_81", "\xC2\x81", "\x81"},
      {"no_form_consumes_three", "a\xE4\xB8\xAD" "b", "a?b"},
      {"stray_continuation_copied", "\x80" "x", "\x80" "x"},
      {"lead_at_end", "x\xC3", "x\xC0"},
      {"four_byte_no_form", "\xF0\x9F\x98\x80" "z", "?z"},
      {"truncated_long_lead_stops_at_end", "\xFC\x80", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(takeBytes(utf8ToCodePage(c.utf8, true)), c.expected) << c.name;
}

TEST(CodePagesTest, CodePageToUtf8ByKind) {
  struct Case {
    const char* name;
    const char* bytes;
    int kind;
    bool flag;
    const char* expected;
  };
  // The flag matters only for the platform default: true selects Windows-1252, false the system
  // code page. Mac Roman stays Mac Roman with the flag set. A lone 0xC3 is repaired to U+FFFD (EF
  // BF BD), and kinds 7 and 0 yield an empty string.
  const Case cases[] = {
      {"null", nullptr, kEncodingWindows1252, false, ""},
      {"empty", "", kEncodingMacRoman, false, ""},
      {"1252_euro", "\x80", kEncodingWindows1252, false, "\xE2\x82\xAC"},
      {"1252_undefined_81", "\x81", kEncodingWindows1252, false, "\xC2\x81"},
      {"1252_high_half", "\xE9\xFF", kEncodingWindows1252, false, "\xC3\xA9\xC3\xBF"},
      {"mac_roman_e_acute", "\x8E", kEncodingMacRoman, false, "\xC3\xA9"},
      {"mac_roman_euro", "\xDB", kEncodingMacRoman, true, "\xE2\x82\xAC"},
      {"latin1_kind_is_1252", "\x80", kEncodingWindowsLatin1, false, "\xE2\x82\xAC"},
      {"default_with_flag_is_1252", "\x80", kEncodingPlatformDefault, true, "\xE2\x82\xAC"},
      {"default_is_system_utf8", "\xC3\xA9", kEncodingPlatformDefault, false, "\xC3\xA9"},
      {"default_utf8_repairs", "\xC3", kEncodingPlatformDefault, false, "\xEF\xBF\xBD"},
      {"ascii_copied", "abc", kEncodingMacRoman, false, "abc"},
      {"unknown_kind", "\x80", 7, false, ""},
      {"player_kind", "\x80", 0, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(takeBytes(codePageToUtf8(c.bytes, c.kind, c.flag)), c.expected) << c.name;
}

TEST(CodePagesTest, SystemCodePageIsAHostSetting) {
  struct RejectingHandler : CodePageSupport {
    bool isSupported(int codePage) const override { return codePage != 932; }
  } rejecting;
  EXPECT_EQ(getSystemCodePage(nullptr), kCodePageUtf8);
  {
    SystemCodePage shiftJis(932);
    EXPECT_EQ(getSystemCodePage(nullptr), 932);
    // The host setting is still 932, but a handler that rejects it forces the fallback to Mac
    // Roman.
    EXPECT_EQ(getSystemCodePage(&rejecting), kCodePageMacRoman);
  }
  // 1200 is UTF-16: the conversions below accept it, yet it is refused as the system code page
  // just like 0 and 99999.
  for (int unusable : {0, 1200, 99999}) {
    SystemCodePage setting(unusable);
    EXPECT_EQ(getSystemCodePage(nullptr), kCodePageMacRoman) << unusable;
  }
}

TEST(CodePagesTest, ShiftJisSystemCodePageReachesDoubleByteText) {
  SystemCodePage shiftJis(932);
  EXPECT_EQ(takeBytes(utf8ToCodePage(kNihonUtf8, false)), kNihonShiftJis);
  EXPECT_EQ(takeBytes(codePageToUtf8(kNihonShiftJis, kEncodingPlatformDefault, false)), kNihonUtf8);
  // The flag still selects Windows-1252; é has no Shift-JIS form, so the
  // whole text is refused rather than partly converted.
  EXPECT_EQ(takeBytes(codePageToUtf8("\x80", kEncodingPlatformDefault, true)), "\xE2\x82\xAC");
  // Even the convertible "a" is lost here. utf16ToCodePageBytes differs: it puts a question mark
  // for each character without a form and keeps the rest.
  EXPECT_EQ(takeBytes(utf8ToCodePage("a\xC3\xA9", false)), "");
  EXPECT_EQ(takeBytes(codePageToUtf8("\x81", kEncodingPlatformDefault, false)), "") << "truncated lead";
}

TEST(CodePagesTest, CodePageBytesToUtf16) {
  struct Case {
    const char* name;
    const char* bytes;
    int codePage;
    std::u16string expected;
  };
  // 0x80 is the euro sign in 1252 but U+0080 in 28591. In the invalid Shift-JIS case 0x20 can't
  // follow the lead 0x81, so the whole text is read again as UTF-8: 0x81 becomes U+FFFD, the space
  // stays and C3 A9 becomes é.
  const Case cases[] = {
      {"utf8", "\xE2\x82\xAC", 65001, u"\u20AC"},
      {"windows_1252", "\x80\xE9", 1252, u"\u20AC\u00E9"},
      {"latin1", "\x80\xE9", 28591, u"\u0080\u00E9"},
      {"mac_roman", "\x8E", 10000, u"\u00E9"},
      {"shift_jis", kNihonShiftJis, 932, u"\u65E5\u672C"},
      {"cyrillic_1251", "\xC0", 1251, u"\u0410"},
      {"koi8_r", "\xE1", 20866, u"\u0410"},
      {"invalid_shift_jis_read_as_utf8", "\x81\x20\xC3\xA9", 932, u"\uFFFD \u00E9"},
      {"no_converter_is_mac_roman", "\x8E", 12345, u"\u00E9"},
      {"negative_is_mac_roman", "\x8E", -5, u"\u00E9"},
      {"null", nullptr, 932, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(takeUnits(codePageBytesToUtf16(c.bytes, c.codePage)), c.expected) << c.name;
}

// The bytes of 1200 and 1201 go with their length (their units may hold
// zero bytes); each buffer below is exactly as long as its bytes.
TEST(CodePagesTest, Utf16BytesAreReadByTheirLength) {
  struct Case {
    const char* name;
    std::string bytes;
    int codePage;
    std::u16string expected;
  };
  // The explicit lengths are needed because a std::string built from a plain literal would end at
  // its first zero byte. In the six-byte case the second unit is zero, so the "B" behind it is not
  // converted.
  const Case cases[] = {
      {"utf16_little_endian", std::string("A\0B\0", 4), 1200, u"AB"},
      {"utf16_big_endian", std::string("\0A\x4E\x2D", 4), 1201, u"A\u4E2D"},
      {"ends_at_a_zero_unit", std::string("A\0\0\0B\0", 6), 1200, u"A"},
      {"odd_last_byte_dropped", std::string("A\0B", 3), 1200, u"A"},
      {"one_byte", std::string("A", 1), 1201, u""},
      {"empty", std::string(), 1200, u""},
      {"byte_code_page_ends_at_nul", std::string("\x80\0\xE9", 3), 1252, u"\u20AC"},
  };
  for (const Case& c : cases) {
    // A std::string keeps a NUL behind its characters, which would hide a read one byte too far;
    // the vector has nothing behind its last byte. For the empty case data() may be null.
    const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(takeUnits(codePageBytesToUtf16(exact.data(), exact.size(), c.codePage)), c.expected) << c.name;
  }
}

// NUL-terminated bytes are never read past their NUL, whatever lies behind
// it; for UTF-16 that NUL ends the text even inside a unit.
TEST(CodePagesTest, NulTerminatedBytesAreNotReadPastTheirNul) {
  // Scanning by units would miss the end: behind "AB" the next little-endian unit is 00 43, which
  // isn't zero, and "C" would be pulled into the text.
  const char bytes[] = {'A', 'B', '\0', 'C', '\0', '\0'};  // "AB", one NUL, then bytes of something else
  EXPECT_EQ(takeUnits(codePageBytesToUtf16(bytes, 1200)), u"\u4241");
  EXPECT_EQ(takeUnits(codePageBytesToUtf16(bytes, 1201)), u"\u4142");
  // The third byte pairs with the NUL, which would make a valid U+0043. The NUL ends the text
  // first, so the half unit is dropped.
  const char odd[] = {'A', 'B', 'C', '\0', 'D', '\0', '\0', '\0'};
  EXPECT_EQ(takeUnits(codePageBytesToUtf16(odd, 1200)), u"\u4241");
}

TEST(CodePagesTest, Utf16ToCodePageBytes) {
  struct Case {
    const char* name;
    std::u16string text;
    int codePage;
    std::string expected;
  };
  // A surrogate pair counts as one character and gives one mark. 50220 switches character sets
  // with escape sequences, so it must return to ASCII (ESC ( B) before the question mark, or the
  // mark would be read as half of a double-byte character. The lone surrogate is built from units,
  // as a string literal can't hold it.
  const Case cases[] = {
      {"windows_1252", u"A\u20AC", 1252, "A\x80"},
      {"no_form_is_question_mark", u"x\u4E2Dy", 1252, "x?y"},
      {"mac_roman", u"\u00E9\u20AC", 10000, "\x8E\xDB"},
      {"utf8", u"\u00E9", 65001, "\xC3\xA9"},
      {"shift_jis", u"\u65E5\u672C", 932, kNihonShiftJis},
      {"pair_without_form_is_one_mark", u"a\U0001F600b", 932, "a?b"},
      {"lone_surrogate", std::u16string{u'a', 0xD800}, 932, "a?"},
      {"stateful_returns_to_ascii_for_mark", u"\u65E5\U0001F600", 50220,
       "\x1B$BF|\x1B(B?"},
      {"no_converter_is_mac_roman", u"\u00E9", 12345, "\x8E"},
      {"empty", u"", 932, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(takeBytes(utf16ToCodePageBytes(c.text.c_str(), c.codePage)), c.expected) << c.name;
  EXPECT_EQ(takeBytes(utf16ToCodePageBytes(nullptr, 1252)), "");
  // Six bytes are two units and a two-byte terminator; the length is needed because "A" already
  // contains a zero byte.
  EXPECT_EQ(takeBytes(utf16ToCodePageBytes(u"A\u4E2D", 1200), 6), std::string("A\0\x2D\x4E\0\0", 6));
  EXPECT_EQ(takeBytes(utf16ToCodePageBytes(u"A\u4E2D", 1201), 6), std::string("\0A\x4E\x2D\0\0", 6));
}

TEST(CodePagesTest, EightBitTablesRoundTripEveryByte) {
  // An int counter, since an 8-bit one would wrap before reaching 256. The round trip also covers
  // undefined slots, so no two bytes may share a code point.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(unicodeToWindows1252(windows1252ToUnicode(std::uint8_t(byte))), byte);
    EXPECT_EQ(unicodeToMacRoman(macRomanToUnicode(std::uint8_t(byte))), byte);
  }
  EXPECT_EQ(unicodeToWindows1252(0x4E2D), -1);
  // Mac Roman has the euro sign at 0xDB, the slot once used by the currency sign U+00A4, which
  // therefore has no form.
  EXPECT_EQ(unicodeToMacRoman(0x00A4), -1);
}

}  // namespace
