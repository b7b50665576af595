/*
 * Checks how the space and East Asian justifiers classify characters, hand out spacing rules and
 * choose between two line ends, and how lineBadness rates a line. Prepared runs text through
 * analysis and break preparation with a given justifier, after which the tests read classes from
 * the slots and break kinds from the boundaries. The choice and badness tests fill in line values
 * by hand instead of composing lines. Widths and capacities there are plain numbers, while rule
 * values and badness count 2048 as one whole.
 */
#include "text/engine/layout/justifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Needs neither fonts nor shaping, since the tests read just classes, properties and break kinds.
// The justifier is borrowed: the test that created it also releases it.
struct Prepared {
  Prepared(const std::u16string& text, VQT_Justifier_* j) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    paragraphAnalyse(store, 0, store->count, 0);
    lineBreaksPrepare(store, 0, store->count, j);
  }
  ~Prepared() { textStoreRelease(store); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  std::vector<std::int32_t> classes() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < store->count; ++i) out.push_back(slotJustificationClass(store->slots[i]));
    return out;
  }
  // Gives one entry more than there are slots: entry i is the boundary before slot i, and the last
  // one follows the final slot. Kind 1 is no break, 2 an allowed one and 3 a mandatory one.
  std::vector<std::int32_t> breaks() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i <= store->count; ++i) out.push_back(boundaryBreakKind(store->bounds[i]));
    return out;
  }
  VQT_TextStore_* store = nullptr;
};

TEST(JustifierTest, SpaceJustifierClassesAndBreaks) {
  VQT_Error err = 0;
  VQT_Justifier_* plain = spaceJustifierCreate(fixture::mallocMemory(), &err, localeLookup("en"));
  VQT_Justifier_* french = spaceJustifierCreate(fixture::mallocMemory(), &err, localeLookup("fr"));
  VQT_Justifier_* thai = spaceJustifierCreate(fixture::mallocMemory(), &err, localeLookup("th"));
  ASSERT_EQ(err, 0);
  {
    Prepared p(u"ab c\td\u00A0e\nf", plain);
    // Letters are class 0, the word space 5, the tab 1, the no-break space 6 and the line feed 2.
    EXPECT_EQ(p.classes(), (std::vector<std::int32_t>{0, 0, 5, 0, 1, 0, 6, 0, 2, 0}));
    // A break after the space and the tab; mandatory ones after the line feed and at the end.
    EXPECT_EQ(p.breaks(), (std::vector<std::int32_t>{1, 1, 1, 2, 1, 2, 1, 1, 1, 3, 3}));
    EXPECT_EQ(p.store->slots[0].props & 3, 3u);  // no character property
  }
  {
    // French: half a space before ';' that never breaks, a full one inside guillemets.
    Prepared p(u"a ; \u00AB b", french);
    EXPECT_EQ(p.classes(), (std::vector<std::int32_t>{0, 7, 0, 5, 0, 6, 0}));
    // Boundary 2 lies between the space and ';', so the mark cannot be parted from its word.
    EXPECT_EQ(boundaryBreakKind(p.store->bounds[2]), 1);
    // Against a whole of 2048, 1024 is the half space before ';', and a maximum of 2048 keeps the
    // guillemet space from growing past its full width.
    EXPECT_EQ(french->classRule(french, 7)->optimum, 1024);
    EXPECT_EQ(french->classRule(french, 6)->maximum, 2048);
  }
  EXPECT_EQ(plain->classRule(plain, 5)->maximum, 3072);  // word spaces to 1.5 times
  EXPECT_EQ(plain->letterRule.maximum, 0);
  EXPECT_EQ(thai->letterRule.maximum, 2048);  // Thai letter spacing by default
  EXPECT_EQ(plain->pairRule(plain, 0, 1, true), nullptr);
  // The pointers are compared: pairRule returns the justifier's own letterRule, not a copy of it.
  EXPECT_EQ(plain->pairRule(plain, 0, 0, false), &plain->letterRule);
  EXPECT_TRUE(plain->isHanging(plain, 5));
  EXPECT_FALSE(plain->isHanging(plain, 0));
  justifierRelease(plain);
  justifierRelease(french);
  justifierRelease(thai);
}

TEST(JustifierTest, EastAsianJustifier) {
  VQT_Error err = 0;
  VQT_Justifier_* j = eastAsianJustifierCreate(fixture::mallocMemory(), &err, localeLookup("ja"));
  ASSERT_NE(j, nullptr);
  // Parentheses give 0 and the others 3, the value for no property. Slot 2 below, the same
  // parenthesis, carries the matching 0 in its props.
  EXPECT_EQ(j->charProperty(j, 0xFF08, false), 0);
  EXPECT_EQ(j->charProperty(j, 0xFF1A, true), 3);
  EXPECT_EQ(j->charProperty(j, 0xFE35, true), 0);
  EXPECT_EQ(j->charProperty(j, 'a', false), 3);
  Prepared p(u"\u3042\u3001\uFF08a", j);
  // Hiragana 23, ideographic comma 11, full-width parenthesis 6 (horizontal), Latin 28 (horizontal only).
  EXPECT_EQ(p.classes(), (std::vector<std::int32_t>{23, 11, 6, 28}));
  EXPECT_EQ(p.store->slots[2].props & 3, 0u);
  // After a comma (row 5) before an ideograph (row 2): rule 6 after the comma.
  const VQT_SpacingRule_* after = j->pairRule(j, 11, 23, false);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->shrinkPriority, 2);
  // The same gap seen from the other side: the hiragana asks about the comma before it and gets no
  // rule, so the gap is not spaced twice.
  EXPECT_EQ(j->pairRule(j, 23, 11, true), nullptr);
  EXPECT_TRUE(j->isHanging(j, 21));

  // Kinsoku styles: push in moves a closing mark onto the line when the
  // overflowing line can shrink; push out only keeps the fitting break.
  VQT_LineValues_ fit{}, over{};
  // At a width of 1000 one line is 100 short and the other 100 too long. Its shrink capacity of
  // 200 at priority 0 covers that overflow.
  fit.width = 900;
  over.width = 1100;
  over.shrink[0] = 200;
  // Slot 1 is what would start the next line if the fitting end, 1, were kept.
  slotSetJustificationClass(p.store->slots[1], 11);
  j->style = 0;
  EXPECT_FALSE(j->preferFitting(j, &fit, 1, &over, 2, 1000, p.store));
  j->style = 1;
  EXPECT_TRUE(j->preferFitting(j, &fit, 1, &over, 2, 1000, p.store));
  j->style = 0;
  over.shrink[0] = 0;
  over.shrink[1] = 200;  // odd priorities never count
  EXPECT_TRUE(j->preferFitting(j, &fit, 1, &over, 2, 1000, p.store));
  justifierRelease(j);
}

// Each even priority that is used up adds 2048, and the one that covers the rest adds its used
// fraction. At width 1150, the 150 missing units take all 100 of priority 0 (2048) and 50 of the
// 100 at priority 2 (1024), 3072 in all.
TEST(JustifierTest, BadnessWalksEverySecondPriority) {
  struct Case {
    const char* name;
    // The width to fill; the line's own width is 1000 in each case.
    std::int32_t width;
    std::vector<std::pair<std::int32_t, std::int32_t>> stretch, shrink;  // priority, capacity
    std::int32_t expected;
  };
  // With no usable capacity, a line that is too short rates 0x7FFFF7FF, which is 2048 below the
  // 0x7FFFFFFF of one that is too long.
  const Case cases[] = {
      {"exact", 1000, {}, {}, 0},
      {"half_of_priority_zero", 1050, {{0, 100}}, {}, 1024},
      {"priority_zero_used_up_then_two", 1150, {{0, 100}, {2, 100}}, {}, 2048 + 1024},
      {"odd_priority_ignored_when_stretching", 1050, {{1, 100}}, {}, 0x7FFFF7FF},
      {"odd_priority_ignored_when_shrinking", 950, {}, {{3, 100}}, 0x7FFFFFFF},
      {"shrink_exactly_used_up", 900, {}, {{0, 100}}, 2048},
  };
  for (const Case& c : cases) {
    // Zeroed for each case, so priorities that the case does not list have no capacity.
    VQT_LineValues_ v{};
    v.width = 1000;
    for (auto [p, cap] : c.stretch) v.stretch[p] = cap;
    for (auto [p, cap] : c.shrink) v.shrink[p] = cap;
    EXPECT_EQ(lineBadness(&v, c.width), c.expected) << c.name;
  }
}

}  // namespace
