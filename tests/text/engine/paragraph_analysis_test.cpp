/*
 * Checks how a text store decodes UTF-16 and how paragraph analysis then fills it in: bidi levels,
 * cluster and word boundaries, scripts, kerning and rotation. Text goes in through an append call,
 * which makes one slot per code point and one boundary more than there are slots. paragraphAnalyse
 * must run next, since it writes its results into those same slots and boundaries, where the tests
 * read them back. Levels are compared both with hand-worked tables and with ICU on generated text.
 */
#include "text/engine/layout/paragraph_analysis.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Owns one text store filled from a UTF-16 string and releases it when the test scope ends.
// Copying is deleted because two owners would release the same store twice. Construction only
// appends; a test that needs levels, scripts or clusters calls paragraphAnalyse itself. Append
// failures are read from store->err, not from the local err.
struct Store {
  explicit Store(const std::u16string& text) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
  }
  ~Store() { textStoreRelease(store); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  std::vector<std::int32_t> levels() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < store->count; ++i) out.push_back(slotLevel(store->slots[i]));
    return out;
  }
  // Boundary i lies before slot i and boundary count after the last one, so i may run from 0 to
  // count inclusive.
  std::uint32_t word0(std::int32_t i) const { return store->bounds[i].word0; }
  VQT_TextStore_* store = nullptr;
};

TEST(TextStoreTest, AppendDecodesAndRejectsMalformedText) {
  Store s(u"a\U0001F600b");
  ASSERT_EQ(s.store->err, 0);
  ASSERT_EQ(s.store->count, 3);
  EXPECT_EQ(s.store->slots[1].code, 0x1F600u);
  // The emoji takes two UTF-16 units but one slot, so source offsets jump from 1 to 3: a at 0, the
  // emoji at 1, b at 3 and the end of the text at 4.
  const std::uint32_t sources[] = {0, 1, 3, 4};
  for (std::int32_t i = 0; i <= 3; ++i) {
    EXPECT_EQ(s.word0(i) & kBoundarySourceMask, sources[i]) << i;
    EXPECT_NE(s.word0(i) & kBoundaryCaretStop, 0u) << i;
    EXPECT_EQ(s.store->bounds[i].word1, 0x82u) << i;
  }
  EXPECT_EQ(s.store->slots[0].size, 2048);
  EXPECT_EQ(slotScript(s.store->slots[0]), 127);

  // The x before the lone surrogate is valid on its own, yet the count must stay at 3: a failing
  // append leaves none of its slots behind.
  const std::u16string bad = u"x\xD800y";
  textStoreAppendText(s.store, bad.data(), 0, bad.size(), utf16Next, 10);
  EXPECT_EQ(engineErrorKind(s.store->err), 7);
  EXPECT_EQ(s.store->count, 3);
  // Every later operation returns at once.
  textStoreAppendText(s.store, u"z", 0, 1, utf16Next, 4);
  EXPECT_EQ(s.store->count, 3);
}

TEST(ParagraphAnalysisTest, BidiLevels) {
  struct Case {
    const char* name;
    std::u16string text;
    std::int32_t paragraphLevel;
    std::vector<std::int32_t> expected;
  };
  // Sixty RLEs: thirty-one pushes reach 61, the rest overflow; thirty PDFs
  // consume the twenty-nine overflows and pop once, to 59.
  std::u16string deep(60, u'\u202B');
  deep += u'\u05D0';
  deep += std::u16string(30, u'\u202C');
  deep += u'\u05D1';
  // The codes themselves take their predecessor's level.
  std::vector<std::int32_t> deepLevels(60, 0);
  // Copying the predecessor runs along a whole series of codes. The first RLE takes the paragraph
  // level 0 and the other fifty-nine repeat it; the thirty PDFs all repeat the 61 of the alef. The
  // last PDF has by then popped to 59, but that first shows on the bet after it.
  deepLevels.push_back(61);
  for (std::int32_t i = 0; i < 30; ++i) deepLevels.push_back(61);
  deepLevels.push_back(59);
  // Each list holds one level per slot, explicit codes included. In number_separators the comma
  // between two digits counts as part of the number, so 1,2 is level 2 throughout, while the space
  // between the Hebrew letter and the number takes level 1.
  const Case cases[] = {
      {"nested_rle_stop_at_61", deep, 0, deepLevels},
      {"digits_after_latin", u"ab 12", 0, {0, 0, 0, 0, 0}},
      {"digits_after_arabic_are_an", u"\u0627\u0628 12", 0, {1, 1, 1, 2, 2}},
      {"space_between_hebrew_words", u"\u05D0 \u05D1", 0, {1, 1, 1}},
      {"latin_in_rtl_paragraph", u"ab \u05D0", 1, {2, 2, 1, 1}},
      {"nsm_follows_base", u"\u05D0\u0301a", 0, {1, 1, 0}},
      {"separator_takes_paragraph_level", u"\u05D0\t\u05D1", 0, {1, 0, 1}},
      {"override_turns_latin_rtl", u"\u202Eab\u202Cc", 0, {0, 1, 1, 1, 0}},
      {"number_separators", u"\u05D0 1,2", 0, {1, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    Store s(c.text);
    paragraphAnalyse(s.store, 0, s.store->count, c.paragraphLevel);
    EXPECT_EQ(s.store->err, 0) << c.name;
    EXPECT_EQ(s.levels(), c.expected) << c.name;
  }
}

// The levels of generated text without brackets, isolates and separators
// (whose handling the newer algorithm changed) equal ICU's, except on the
// explicit codes, which ICU removes.
TEST(ParagraphAnalysisTest, LevelsMatchIcu) {
  // Every character here and in explicitCodes is a single UTF-16 unit, so index i means the same
  // character in the text, in the store's slots and in ICU's level array. A character needing a
  // surrogate pair would break the comparison below.
  const char16_t palette[] = {u'a', u'b', u'\u05D0', u'\u05D1', u'\u0627', u'\u0628', u'1', u'2', u'\u0661',
                              u'+', u'-', u'$', u'%', u',', u'.', u':', u'\u0301', u' ', u'!', u'"', u'\u00B7'};
  const char16_t explicitCodes[] = {u'\u202A', u'\u202B', u'\u202D', u'\u202E', u'\u202C'};
  // The fixed seed makes every run generate the same texts, so a failing round can be repeated.
  std::mt19937 rng(109);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  std::int32_t compared = 0;
  for (std::int32_t round = 0; round < 400; ++round) {
    std::u16string text;
    const std::size_t length = 1 + rng() % 40;
    std::int32_t depth = 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (rng() % 8 == 0) {
        const char16_t c = explicitCodes[rng() % 5];
        // depth counts pushes less pops. A push at 8 is dropped and its step is spent, so the text
        // can come out shorter than length. Deep nesting would reach this engine's top level of
        // 61, where the current Unicode algorithm goes on to 125 and the levels would differ.
        if (c != u'\u202C' && depth >= 8) continue;
        depth += c == u'\u202C' ? -1 : 1;
        text += c;
      } else {
        text += palette[rng() % std::size(palette)];
      }
    }
    text += round % 2 == 0 ? u'a' : u'\u05D0';  // no trailing whitespace
    const std::int32_t paragraphLevel = std::int32_t(rng() % 2);
    Store s(text);
    paragraphAnalyse(s.store, 0, s.store->count, paragraphLevel);
    status = U_ZERO_ERROR;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), std::int32_t(text.size()),
                  UBiDiLevel(paragraphLevel), nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The array belongs to bidi and holds one level per UTF-16 unit; the next ubidi_setPara call
    // replaces it, so it is used only within this round.
    const UBiDiLevel* icu = ubidi_getLevels(bidi, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // ICU flattens a paragraph it finds one-directional to the paragraph
    // level (embeddings of one direction included): nothing to compare.
    if (ubidi_getDirection(bidi) != UBIDI_MIXED) continue;
    ++compared;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0x202A && text[i] <= 0x202E) continue;
      std::string hex;
      for (char16_t c : text) hex += std::to_string(unsigned(c)) + " ";
      ASSERT_EQ(slotLevel(s.store->slots[i]), icu[i]) << "round " << round << " at " << i << ": " << hex
                                                    << " paragraph level " << paragraphLevel;
    }
  }
  ubidi_close(bidi);
  // Skipped rounds check nothing, so more than 300 of the 400 must have been compared for the test
  // to count.
  EXPECT_GT(compared, 300);
}

TEST(ParagraphAnalysisTest, ClustersWordsAndAtoms) {
  {
    Store s(u"a\r\nb");
    // The return value is the number of clusters: a, the CR LF pair and b. Boundary 2, between CR
    // and LF, is therefore neither a cluster edge nor a caret stop.
    EXPECT_EQ(paragraphAnalyse(s.store, 0, 4, 0), 3);
    EXPECT_NE(s.word0(1) & kBoundaryCluster, 0u);
    EXPECT_EQ(s.word0(2) & (kBoundaryCluster | kBoundaryCaretStop), 0u);
    EXPECT_NE(s.word0(3) & kBoundaryCluster, 0u);
  }
  {
    // A base with two marks: one cluster, one caret stop.
    Store s(u"e\u0301\u0302 go");
    EXPECT_EQ(paragraphAnalyse(s.store, 0, s.store->count, 0), 4);
    EXPECT_NE(s.word0(0) & kBoundaryCaretStop, 0u);
    for (std::int32_t i : {1, 2}) EXPECT_EQ(s.word0(i) & (kBoundaryCluster | kBoundaryCaretStop), 0u) << i;
    // Words start at 0, 3 (the space) and 4.
    for (std::int32_t i = 0; i <= 6; ++i)
      EXPECT_EQ((s.word0(i) & kBoundaryWord) != 0, i == 0 || i == 3 || i == 4 || i == 6) << i;
    // The atom list and its searches.
    EXPECT_EQ(s.store->atomCount, 5);
    // The last argument picks the kind of boundary: false stops at clusters, true only at words.
    // From 4, a word search passes the cluster edge at 5, inside "go", and ends at 6. A start
    // inside a cluster, such as 1, moves on to that cluster's end. The start itself is never
    // returned, and -1 means nothing lies further that way.
    EXPECT_EQ(textStoreFindNextBoundary(s.store, 0, false), 3);
    EXPECT_EQ(textStoreFindNextBoundary(s.store, 1, false), 3);
    EXPECT_EQ(textStoreFindNextBoundary(s.store, 4, true), 6);
    EXPECT_EQ(textStoreFindNextBoundary(s.store, 6, false), -1);
    EXPECT_EQ(textStoreFindPreviousBoundary(s.store, 3, false), 0);
    EXPECT_EQ(textStoreFindPreviousBoundary(s.store, 6, true), 4);
    EXPECT_EQ(textStoreFindPreviousBoundary(s.store, 0, false), -1);
  }
  {
    // Devanagari ka + virama + ssa is one cluster; the Hangul jamo L V T one syllable.
    Store s(u"\u0915\u094D\u0937\u1100\u1161\u11A8");
    EXPECT_EQ(paragraphAnalyse(s.store, 0, s.store->count, 0), 2);
    EXPECT_NE(s.word0(3) & kBoundaryCluster, 0u);
  }
}

TEST(ParagraphAnalysisTest, ScriptsAndKerning) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<std::int32_t> scripts;
  };
  // Characters without a script of their own take one from their neighbours. In the second text
  // the 1 and the first space look ahead to the Hebrew letter (26), and the space after it keeps
  // 26 until the a brings 35. Where no character has a script, as in the first text, 35 is the
  // default.
  const Case cases[] = {
      {"digits_and_punctuation_default", u"12, 3.", {35, 35, 35, 35, 35, 35}},
      {"leading_common_takes_first_script", u"1 \u05D0 a", {26, 26, 26, 26, 35}},
      {"mark_follows_its_base", u"\u0627\u064B", {1, 1}},
      {"han_then_common", u"\u4E00\u3002", {24, 24}},
  };
  for (const Case& c : cases) {
    Store s(c.text);
    paragraphAnalyse(s.store, 0, s.store->count, 0);
    std::vector<std::int32_t> scripts;
    for (std::int32_t i = 0; i < s.store->count; ++i) scripts.push_back(slotScript(s.store->slots[i]));
    EXPECT_EQ(scripts, c.scripts) << c.name;
  }
  // Automatic kerning is off around Han and Katakana, on between Latin letters.
  Store s(u"ab\u4E00c\u30A2d");
  paragraphAnalyse(s.store, 0, s.store->count, 0);
  // Entry i belongs to the boundary before slot i. Only boundary 1 has a Latin letter on both
  // sides, a and b; each of 2 to 5 touches the Han or Katakana character, and 0 is the start of
  // the text.
  const std::int32_t expected[] = {0, 1, 0, 0, 0, 0};
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(boundaryKerning(s.store->bounds[i]), expected[i]) << i;
}

TEST(ParagraphAnalysisTest, GroupsJoinTheParagraph) {
  VQT_Error err = 0;
  VQT_TextStore_* inner = textStoreCreate(fixture::mallocMemory(), &err);
  textStoreAppendText(inner, u"\u05D2", 0, 1, utf16Next, 3);
  // The outer slots end up as alef, space, group, x and the Han character. Only the outer store is
  // passed to paragraphAnalyse, which must reach the gimel through the group slot.
  Store s(u"\u05D0 ");
  textStoreAppendObject(s.store, kSlotGroup, 0, inner, 2, 2);
  textStoreAppendText(s.store, u"x\u4E00", 0, 2, utf16Next, 4);
  // Starting every slot at 4 makes the rotation checks below meaningful: they expect 0 or 1, so a
  // slot left untouched would fail.
  for (std::int32_t i = 0; i < s.store->count; ++i) slotSetRotation(s.store->slots[i], 4);
  slotSetRotation(inner->slots[0], 4);
  paragraphAnalyse(s.store, 0, s.store->count, 0);
  // The space lies between two Hebrew letters once the group's text counts.
  EXPECT_EQ(s.levels(), (std::vector<std::int32_t>{1, 1, 0, 0, 0}));
  // The group's own slot stays at level 0 while the letter inside it gets level 1, so the two have
  // to be read separately.
  EXPECT_EQ(slotLevel(inner->slots[0]), 1);
  EXPECT_EQ(slotScript(inner->slots[0]), 26);
  EXPECT_NE(s.word0(2) & kBoundaryCluster, 0u);
  EXPECT_NE(s.word0(3) & kBoundaryCluster, 0u);
  // Wide characters stand upright; the group's inside takes 0.
  paragraphApplyAutoRotation(s.store, 0, s.store->count, 1, 0);
  EXPECT_EQ(slotRotation(s.store->slots[3]), 0);
  EXPECT_EQ(slotRotation(s.store->slots[4]), 1);
  EXPECT_EQ(slotRotation(inner->slots[0]), 0);
}

}  // namespace
