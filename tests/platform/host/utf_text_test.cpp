// UTF-8 <-> UTF-16: well-formed text both ways, and every malformed form
// replaced rather than passed through.
#include "platform/host/utf_text.h"

#include <gtest/gtest.h>

namespace {

TEST(UtfTextTest, Utf8ToUtf16) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // A three- or four-byte form of full length but with a forbidden value gives one U+FFFD, as ED
  // A0 80 does. C0 and F5 can lead no sequence, so C0 AF gives two, one for each byte. A cut
  // sequence gives one, and the byte that cut it is kept.
  const Case cases[] = {
      {"empty", "", u""},
      {"ascii", "Az", u"Az"},
      {"two_bytes", "\xC3\xA9", u"\u00E9"},
      {"three_bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"supplementary_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"overlong_two", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong_three", "\xE0\x80\x80", u"\uFFFD"},
      {"beyond_10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"lead_F5", "\xF5\x80", u"\uFFFD\uFFFD"},
      {"lone_continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated_at_end", "a\xE2\x82", u"a\uFFFD"},
      {"cut_by_ascii", "\xE2\x82" "A", u"\uFFFDA"},
      {"nul_inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(host::utf8ToUtf16(c.bytes), c.expected) << c.name;
}

TEST(UtfTextTest, Utf16ToUtf8) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", u"Az", "Az"},
      {"bmp", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"high_then_ascii", std::u16string{0xD83D, u'A'}, "\xEF\xBF\xBD" "A"},
      {"high_at_end", std::u16string{u'A', 0xD83D}, "A\xEF\xBF\xBD"},
      {"lone_low", std::u16string{0xDC00}, "\xEF\xBF\xBD"},
      {"reversed_pair", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::utf16ToUtf8(c.units), c.expected) << c.name;
}

TEST(UtfTextTest, EveryScalarValueRoundTrips) {
  // Below 0x800 each value is tried, which covers the one- and two-byte forms; above it, steps of
  // 97 sample the rest to keep the loop short.
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
    // Surrogates are not scalar values and would come back as U+FFFD.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    host::appendUtf8(utf8, c);
    std::size_t at = 0;
    ASSERT_EQ(host::decodeUtf8Sequence(utf8, at), c);
    // The decoder moves at past what it read, so U+0800 must take it from 0 to 3.
    ASSERT_EQ(at, utf8.size());
    ASSERT_EQ(host::utf16ToUtf8(host::utf8ToUtf16(utf8)), utf8);
  }
}

}  // namespace
