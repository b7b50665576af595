/*
 * Checks character properties, case mapping, composition, UTF-16 decoding, text segmentation and
 * locale lookup against fixed expected values, with no state shared between tests. The
 * segmentation tests hand the break functions a callback that fetches a class by index, taking it
 * from the same property lookups tested on their own above. A wrong table entry can therefore fail
 * both a property row and a segmentation test, so look at the property rows first.
 */
#include "text/engine/unicode/unicode_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/engine/unicode/locale_records.h"
#include "text/engine/unicode/text_breaks.h"

namespace {

TEST(UnicodeTest, CharacterProperties) {
  struct Case {
    const char* name;
    std::int32_t (*property)(std::uint32_t);
    std::uint32_t code;
    std::int32_t expected;
  };
  // The line break rows pin an older class set: U+05D0 is AL, U+3041 NS, the closing parenthesis
  // CL and the joiner CM, where later Unicode data has separate classes. Newer property data would
  // change these rows and the 0xA6A0 ones. Hangul repeats every 28 code points, one LV syllable
  // and then 27 LVT, so 0xAC00 + 28 = 0xAC1C is H2 again.
  const Case cases[] = {
      {"hangul_lv_is_h2", ucdLineBreak, 0xAC00, kLbH2},
      {"hangul_lvt_is_h3", ucdLineBreak, 0xAC01, kLbH3},
      {"hangul_next_lv", ucdLineBreak, 0xAC1C, kLbH2},
      {"unicode52_is_unassigned", ucdGeneralCategory, 0xA6A0, kCn},
      {"unicode52_breaks_as_xx", ucdLineBreak, 0xA6A0, kLbXX},
      {"a_macron_upper", ucdGeneralCategory, 0x0100, kLu},
      {"a_macron_lower", ucdGeneralCategory, 0x0101, kLl},
      {"hebrew_letter_is_al", ucdLineBreak, 0x05D0, kLbAL},
      {"small_kana_is_ns", ucdLineBreak, 0x3041, kLbNS},
      {"zwj_is_cm", ucdLineBreak, 0x200D, kLbCM},
      {"parenthesis_closes_as_cl", ucdLineBreak, ')', kLbCL},
      {"space", ucdLineBreak, ' ', kLbSP},
      {"script_arabic", ucdScript, 0x0627, 1},
      {"script_thai", ucdScript, 0x0E01, 60},
      {"script_common", ucdScript, '1', kScriptCodeCommon},
      {"script_inherited", ucdScript, 0x0300, kScriptCodeCommon},
      {"bidi_alef", ucdBidiClass, 0x0627, 0},
      {"bidi_latin", ucdBidiClass, 'a', 8},
      {"joining_beh_dual", ucdJoiningType, 0x0628, 3},
      {"joining_alef_right", ucdJoiningType, 0x0627, 5},
      {"grapheme_devanagari_virama", ucdGraphemeBreak, 0x094D, 13},
      {"grapheme_devanagari_ka", ucdGraphemeBreak, 0x0915, 14},
      {"grapheme_thai_leading_vowel", ucdGraphemeBreak, 0x0E40, 10},
      {"grapheme_hangul_lvt", ucdGraphemeBreak, 0xAC01, 9},
      {"word_apostrophe", ucdWordBreak, '\'', 11},
      {"word_digit", ucdWordBreak, '7', 6},
      {"fallback_thai", ucdFallbackClass, 0x0E01, 20},
      {"fallback_ideograph", ucdFallbackClass, 0x4E00, 61},
      {"fallback_beyond_bmp_ideograph", ucdFallbackClass, 0x20001, 96},
  };
  for (const Case& c : cases) EXPECT_EQ(c.property(c.code), c.expected) << c.name;
  EXPECT_TRUE(ucdIsWide(0x4E00));
  EXPECT_FALSE(ucdIsWide('a'));
  EXPECT_TRUE(ucdIsWhiteSpace(0x3000));
  EXPECT_TRUE(ucdIsDefaultIgnorable(0x200B));
  EXPECT_TRUE(ucdIsVariationSelector(0xFE0F));
  EXPECT_TRUE(ucdIsNonSpacingMark(0x0300));
  EXPECT_EQ(ucdMirror('('), std::uint32_t(')'));
  EXPECT_EQ(ucdMirror(')'), std::uint32_t('('));
  // A character without a mirrored partner comes back unchanged.
  EXPECT_EQ(ucdMirror('a'), std::uint32_t('a'));
}

TEST(UnicodeTest, CaseMappingAndComposition) {
  // The mapping returns how many units it wrote, and the string is built from that count, so no
  // terminator is needed. Sharp s gives 2 units, "SS". A negative count becomes an empty string,
  // which fails the comparison.
  char16_t out[3];
  auto upper = [&](std::uint32_t c, std::uint32_t flags) {
    const std::int32_t n = ucdToUpper(c, flags, out);
    return std::u16string(out, n < 0 ? 0 : std::size_t(n));
  };
  auto lower = [&](std::uint32_t c, std::uint32_t flags) {
    const std::int32_t n = ucdToLower(c, flags, out);
    return std::u16string(out, n < 0 ? 0 : std::size_t(n));
  };
  EXPECT_EQ(upper('a', 0), u"A");
  EXPECT_EQ(lower('A', 0), u"a");
  EXPECT_EQ(upper('i', kCaseTurkic), u"\u0130");
  EXPECT_EQ(lower('I', kCaseTurkic), u"\u0131");
  EXPECT_EQ(upper(0x00DF, 0), u"SS");
  EXPECT_EQ(upper(0x01C5, 0), u"\u01C4");  // title-case triple
  EXPECT_EQ(lower(0x01C5, 0), u"\u01C6");
  EXPECT_EQ(upper('1', 0), u"1");
  const std::uint32_t eAcute[] = {'e', 0x0301};
  const std::uint32_t hangulLV[] = {0x1100, 0x1161};
  // Hangul composes by arithmetic: the first L and V give 0xAC00, and 0x11A8 is trailing index 1,
  // hence 0xAC01. Starting from the composed 0xAC00 must give the same result.
  const std::uint32_t hangulLVT[] = {0x1100, 0x1161, 0x11A8};
  const std::uint32_t lvPlusT[] = {0xAC00, 0x11A8};
  const std::uint32_t none[] = {'a', 'b'};
  EXPECT_EQ(ucdCompose(eAcute, 2), 0xE9);
  EXPECT_EQ(ucdCompose(hangulLV, 2), 0xAC00);
  EXPECT_EQ(ucdCompose(hangulLVT, 3), 0xAC01);
  EXPECT_EQ(ucdCompose(lvPlusT, 2), 0xAC01);
  EXPECT_EQ(ucdCompose(none, 2), -1);
}

TEST(UnicodeTest, Utf16Decoding) {
  // The two low surrogates in a row yield a single -2, and the high surrogate cut off by the end
  // yields another.
  const std::u16string text = u"a\U0001F600\xDC00\xDC01z\xD800";
  std::size_t at = 0;
  std::vector<std::int32_t> got;
  // -1 means the end and -2 ill-formed input, so only -1 may stop the loop.
  for (std::int32_t c; (c = utf16Next(text.data(), &at, text.size())) != -1;) got.push_back(c);
  EXPECT_EQ(got, (std::vector<std::int32_t>{'a', 0x1F600, -2, 'z', -2}));
}

std::vector<std::pair<std::size_t, std::int32_t>> breaksOf(const std::u16string& text) {
  auto classAt = [](void* user, std::size_t p) {
    return ucdLineBreak(static_cast<const std::u16string*>(user)->at(p));
  };
  std::vector<std::pair<std::size_t, std::int32_t>> out;
  std::size_t at = 0;
  // The callback takes a plain void*, which a pointer to the const parameter would not convert to.
  std::u16string copy = text;
  while (at < text.size()) {
    std::int32_t kind = 0;
    // Each call resumes at the previous break, so the loop ends only if the result moves forward.
    at = lineBreakNext(at, text.size(), classAt, &copy, &kind);
    out.push_back({at, kind});
  }
  return out;
}

TEST(UnicodeTest, LineBreakOpportunities) {
  using Breaks = std::vector<std::pair<std::size_t, std::int32_t>>;
  EXPECT_EQ(breaksOf(u"a b"), (Breaks{{2, kBreakAllowed}, {3, kBreakMandatory}}));
  EXPECT_EQ(breaksOf(u"a(b"), (Breaks{{1, kBreakAllowed}, {3, kBreakMandatory}}));
  // CR LF stays together: one mandatory break at 4, none at 3.
  EXPECT_EQ(breaksOf(u"ab\r\n"), (Breaks{{4, kBreakMandatory}}));
  EXPECT_EQ(breaksOf(u"\x4E00\x4E01"), (Breaks{{1, kBreakAllowed}, {2, kBreakMandatory}}));
  EXPECT_EQ(breaksOf(u"a\x0301 b"), (Breaks{{3, kBreakAllowed}, {4, kBreakMandatory}}));
}

TEST(UnicodeTest, WordSegments) {
  auto classAt = [](void* user, std::size_t p) {
    return ucdWordBreak(static_cast<const std::u16string*>(user)->at(p));
  };
  struct Case {
    std::u16string text;
    std::size_t end;
  };
  // Punctuation joins only between matching neighbours: the apostrophe in "can't" does, the period
  // before a space does not. Two spaces are two segments.
  const Case cases[] = {{u"can't stop", 5}, {u"3.14 x", 4}, {u"ab. c", 2}, {u"  x", 1}, {u"a", 1}};
  for (const Case& c : cases) {
    std::u16string copy = c.text;
    EXPECT_EQ(wordSegmentEnd(0, copy.size(), classAt, &copy), c.end);
  }
}

TEST(UnicodeTest, LocaleRecords) {
  struct Case {
    const char* name;
    const char* tag;
  };
  // A region can lose the language's tag: "ja" gives "JAN " but "ja_JP" gives "dflt".
  const Case cases[] = {{"zh-Hant-TW", "ZHT "}, {"zh_SG", "dflt"}, {"ZH", "dflt"}, {"ja_JP", "dflt"},
                        {"ja", "JAN "},        {"tr", "TRK "},    {"", "dflt"},   {"haw", "HAW "}};
  for (const Case& c : cases) {
    const std::uint32_t tag = localeGetOTTag(localeLookup(c.name));
    // The tag holds its first letter in the top byte, and short tags are padded with a space.
    char text[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    EXPECT_STREQ(text, c.tag) << c.name;
  }
  const LocaleRecord* hk = localeLookup("zh_HK");
  ASSERT_STREQ(hk->region, "HK");
  const LocaleRecord* zh = localeParent(hk);
  EXPECT_STREQ(zh->language, "zh");
  EXPECT_STREQ(zh->region, "");
  // Compared by address: the parent chain must end at the one default record, whose own parent is
  // null.
  EXPECT_EQ(localeParent(zh), localeDefault());
  EXPECT_EQ(localeParent(localeDefault()), nullptr);
  EXPECT_TRUE(localeIsTurkic(localeLookup("az")));
  EXPECT_FALSE(localeIsTurkic(localeLookup("en")));
  EXPECT_TRUE(localeLookup("he")->flags & kLocaleRightToLeft);
}

}  // namespace
