#include "text/engine/layout/line_composer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/glyph_records.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Letters advance 200 units of a 1000-unit em, the space 300, the tab 100,
// Hebrew alef 200.
fixture::OpenFont& composeFont() {
  static fixture::OpenFont font(fontwriter::writeSfnt(fixture::basicFont(
      {{'\t', 0}, {'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}, {'e', 1}, {'x', 1}, {'.', 1}, {' ', 2}, {0x5D0, 1}}, 1000,
      4)));
  return font;
}

struct Paragraph {
  Paragraph(const std::u16string& text, VQT_Justifier_* j, std::int32_t level = 0) : justifier(j), level(level) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = composeFont().font();
    paragraphAnalyse(store, 0, store->count, level);
    lineBreaksPrepare(store, 0, store->count, j);
    paragraphShape(store, 0, store->count, nullptr, 0);
  }
  ~Paragraph() { textStoreRelease(store); }
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;
  VQT_LineResult_ compose(std::int32_t start, std::int32_t width, bool forceFit = false,
                          VQT_TabProvider_* tabs = nullptr, VQT_DecimalProvider_* decimal = nullptr) {
    VQT_LineResult_ r{};
    lineCompose(store, start, store->count, level, width, forceFit, justifier, tabs, decimal, &r);
    return r;
  }
  std::int32_t letter() const { return store->slots[0].advance; }
  VQT_TextStore_* store = nullptr;
  VQT_Justifier_* justifier;
  std::int32_t level;
};

struct Justifiers {
  Justifiers() {
    VQT_Error err = 0;
    space = spaceJustifierCreate(fixture::mallocMemory(), &err, localeLookup("en"));
  }
  ~Justifiers() { justifierRelease(space); }
  VQT_Justifier_* space = nullptr;
};

TEST(LineComposerTest, BreaksAndCandidates) {
  Justifiers js;
  justifierSetMode(js.space, 0);
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  {
    // Words break at the space, which hangs: the natural width leaves it out.
    Paragraph p(u"ab cd", js.space);
    const VQT_LineResult_ r = p.compose(0, 3 * L);
    EXPECT_EQ(r.contentEnd, 2);
    EXPECT_EQ(r.lineEnd, 3);
    EXPECT_EQ(r.naturalWidth, 2 * L);
    EXPECT_NE(p.store->bounds[3].word1 & (1u << 5), 0u);  // the line-end mark
  }
  {
    // No break opportunity: an emergency break after the last cluster that fits.
    Paragraph p(u"abcde", js.space);
    const VQT_LineResult_ r = p.compose(0, 3 * L + 1);
    EXPECT_EQ(r.lineEnd, 3);
    EXPECT_EQ(r.naturalWidth, 3 * L);
  }
  {
    // The first cluster wider than the width: empty, unless forced.
    Paragraph p(u"ab", js.space);
    EXPECT_EQ(p.compose(0, L / 2).lineEnd, 0);
    EXPECT_EQ(p.compose(0, L / 2, true).lineEnd, 1);
  }
  {
    // A mandatory break ends the line although more would fit.
    Paragraph p(u"a\nb", js.space);
    EXPECT_EQ(p.compose(0, kNoWidthLimit).lineEnd, 2);
  }
  {
    // Hanging spaces of a right-to-left line lie left of x = 0.
    Paragraph p(u"\u05D0\u05D0 \u05D0", js.space, 1);
    const VQT_LineResult_ r = p.compose(0, 2 * L + S / 2);
    ASSERT_EQ(r.lineEnd, 3);
    const std::int32_t set[8] = {};
    VQT_GlyphRecords_* records = lineBuildGlyphRecords(p.store, 0, r.contentEnd, r.lineEnd, 1, set);
    struct Xs {
      VQT_GlyphVisitor_ v;
      std::vector<std::int32_t> x;
    } xs;
    xs.v.glyph = [](VQT_GlyphVisitor_* v, VQT_FCM_Font_*, std::uint32_t, std::int32_t, std::uint32_t, std::uintptr_t,
                    std::int32_t x, std::int32_t, std::int32_t) {
      reinterpret_cast<Xs*>(v)->x.push_back(x);
      return 0;
    };
    EXPECT_EQ(glyphRecordsWalk(records, &xs.v), 1);
    EXPECT_EQ(xs.x, (std::vector<std::int32_t>{-S, 0, L}));
    glyphRecordsFree(fixture::mallocMemory(), records);
  }
}

TEST(LineComposerTest, Justification) {
  Justifiers js;
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  {
    // Mode 1 leaves the last line alone, mode 2 stretches it.
    Paragraph p(u"ab cd", js.space);
    justifierSetMode(js.space, 1);
    EXPECT_EQ(p.compose(0, 10 * L).finalWidth, 4 * L + S);
    justifierSetMode(js.space, 2);
    EXPECT_EQ(p.compose(0, 10 * L).finalWidth, 10 * L);
  }
  {
    // A little extra width goes to the word space alone, up to 1.5 times.
    Paragraph p(u"ab cd", js.space);
    justifierSetMode(js.space, 2);
    p.compose(0, 4 * L + S + S / 4);
    EXPECT_EQ(p.store->slots[2].spaceAfter, S / 4);
    EXPECT_EQ(p.store->slots[0].spaceAfter, 0);
    // Beyond it the rest is shared by the word spaces, in proportion to their widths.
    p.compose(0, 4 * L + 3 * S);
    EXPECT_EQ(p.store->slots[2].spaceAfter, 2 * S);
  }
  {
    // Letter spacing once asked for: after the word spaces, the letters.
    spaceJustifierSetLetterRule(js.space, 0, 0, 2048);
    Paragraph p(u"ab cd", js.space);
    justifierSetMode(js.space, 2);
    p.compose(0, 4 * L + S + S / 2 + 100);
    // The word space is used up (it takes its share of the letter spacing too).
    EXPECT_GT(p.store->slots[2].spaceAfter, S / 2);
    EXPECT_LT(p.store->slots[2].spaceAfter, S / 2 + 100);
    EXPECT_GT(p.store->slots[0].spaceAfter + p.store->slots[1].format->spaceBefore, 0);
    spaceJustifierSetLetterRule(js.space, 0, 0, 0);
  }
}

TEST(LineComposerTest, GroupsAreComposedByThemselves) {
  // A group's inside is composed as one unlimited line without
  // justification; the justifier's mode is the caller's again afterwards.
  Justifiers js;
  justifierSetMode(js.space, 2);
  VQT_Error err = 0;
  VQT_TextStore_* inner = textStoreCreate(fixture::mallocMemory(), &err);
  textStoreAppendText(inner, u"c d", 0, 3, utf16Next, 1);
  for (std::int32_t i = 0; i < inner->count; ++i) inner->slots[i].font = composeFont().font();
  Paragraph p(u"a", js.space);
  textStoreAppendObject(p.store, kSlotGroup, 0, inner, 1, 3);
  paragraphAnalyse(p.store, 0, p.store->count, 0);
  lineBreaksPrepare(p.store, 0, p.store->count, js.space);
  paragraphShape(inner, 0, inner->count, nullptr, 0);
  const VQT_LineResult_ r = p.compose(0, 100 * p.letter());
  EXPECT_EQ(r.lineEnd, 2);
  EXPECT_NE(inner->bounds[3].word1 & (1u << 5), 0u);  // the group's own line end
  EXPECT_EQ(inner->slots[1].spaceAfter, 0);           // its space is not stretched
  EXPECT_EQ(js.space->mode, 2);
}

TEST(LineComposerTest, FrenchSpacesAndEastAsianStylesOnWholeLines) {
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  VQT_Error err = 0;
  VQT_Justifier_* french = spaceJustifierCreate(fixture::mallocMemory(), &err, localeLookup("fr"));
  justifierSetMode(french, 2);
  {
    // The space before ';' keeps half its width while the word space after
    // it takes all the stretch; no line ends between the word and ';'.
    Paragraph p(u"ab ; cd", french);
    const VQT_LineResult_ r = p.compose(0, 5 * L + S + S / 2 + 400);
    EXPECT_EQ(r.lineEnd, 7);
    EXPECT_EQ(p.store->slots[2].spaceAfter, -(S - S / 2));
    EXPECT_GT(p.store->slots[4].spaceAfter, 0);
    // Where "x ab" fits but "x ab ;" does not, the line ends after "x ".
    Paragraph q(u"x ab ; cd", french);
    EXPECT_EQ(q.compose(0, 3 * L + S + 50).lineEnd, 2);
  }
  justifierRelease(french);

  // East Asian styles: an ideographic comma cannot start a line. Push in
  // (0) shrinks the line at the first comma's space to keep the second
  // comma on it; push out only (1) breaks before the ideograph ahead of it.
  VQT_Justifier_* ea = eastAsianJustifierCreate(fixture::mallocMemory(), &err, localeLookup("ja"));
  justifierSetMode(ea, 2);
  std::int32_t ends[2] = {};
  for (std::int32_t style = 0; style < 2; ++style) {
    eastAsianJustifierSetStyle(ea, style);
    Paragraph p(u"\u3042\u3001\u3042\u3042\u3001\u3042", ea);
    VQT_LineResult_ whole{};
    justifierSetMode(ea, 0);
    lineCompose(p.store, 0, 5, 0, kNoWidthLimit, false, ea, nullptr, nullptr, &whole);
    justifierSetMode(ea, 2);
    ends[style] = p.compose(0, whole.naturalWidth - 1).lineEnd;
  }
  EXPECT_EQ(ends[0], 5);
  EXPECT_EQ(ends[1], 3);
  justifierRelease(ea);
}

TEST(LineComposerTest, TabStops) {
  Justifiers js;
  justifierSetMode(js.space, 0);
  const std::int32_t L = fixMulDiv(200, 2048, 1000);
  struct Stops {
    VQT_TabProvider_ provider;
    std::int32_t position, alignment;
  };
  Stops stops{{}, 10 * L, 3};
  stops.provider.nextStop = [](VQT_TabProvider_* p, std::int32_t, VQT_TabStop_* out) {
    auto* s = reinterpret_cast<Stops*>(p);
    out->position = s->position;
    out->alignment = s->alignment;
    out->token[0] = '.';
    return std::int32_t(1);
  };
  VQT_DecimalProvider_ never;
  never.matches = [](VQT_DecimalProvider_*, std::int32_t, const std::intptr_t*) { return std::int32_t(0); };
  {
    // A decimal tab whose token never occurs behaves as an end tab.
    Paragraph p(u"a\tbc", js.space);
    const VQT_LineResult_ r = p.compose(0, kNoWidthLimit, false, &stops.provider, &never);
    EXPECT_EQ(r.tabFlag, 1);
    EXPECT_EQ(p.store->slots[1].advance, 10 * L - L - 2 * L);
  }
  {
    // The token cluster gives half its width to the tab, the clusters after
    // it none; the search for it looks no further than the line.
    struct Dots {
      VQT_DecimalProvider_ provider;
      std::u16string text;
      std::int32_t furthest;
    };
    Dots dots{{}, u"a\tb.cc\nx.", -1};
    dots.provider.matches = [](VQT_DecimalProvider_* p, std::int32_t source, const std::intptr_t* token) {
      auto* d = reinterpret_cast<Dots*>(p);
      d->furthest = std::max(d->furthest, source);
      return std::int32_t(d->text[std::size_t(source)] == char16_t(token[0]));
    };
    Paragraph p(dots.text, js.space);
    const VQT_LineResult_ r = p.compose(0, kNoWidthLimit, false, &stops.provider, &dots.provider);
    EXPECT_EQ(r.lineEnd, 7);
    EXPECT_EQ(p.store->slots[1].advance, 10 * L - L - L - L / 2);
    dots.text = u"a\tbcc\nx.";
    Paragraph q(dots.text, js.space);
    EXPECT_EQ(q.compose(0, kNoWidthLimit, false, &stops.provider, &dots.provider).lineEnd, 6);
    EXPECT_EQ(q.store->slots[1].advance, 10 * L - 4 * L);
    EXPECT_LT(dots.furthest, 6);
    // A token inside a right-to-left run: the run's text before the token
    // gives nothing to the tab, the run's text after it all of its width.
    dots.text = u"a\t\u05D0.\u05D0\u05D0";
    Paragraph rtl(dots.text, js.space);
    rtl.compose(0, kNoWidthLimit, false, &stops.provider, &dots.provider);
    EXPECT_EQ(rtl.store->slots[1].advance, 10 * L - L - L / 2 - 2 * L);
  }
  {
    // A start tab: the text after it starts at the stop.
    stops.alignment = 1;
    Paragraph p(u"a\tbc", js.space);
    p.compose(0, kNoWidthLimit, false, &stops.provider, &never);
    EXPECT_EQ(p.store->slots[1].advance, 9 * L);
  }
  {
    // Without stops and without a width limit the tab reaches to the limit;
    // the widths after it saturate and the line still encodes and walks.
    Paragraph p(u"a\tbc", js.space);
    const VQT_LineResult_ r = p.compose(0, kNoWidthLimit);
    EXPECT_EQ(r.lineEnd, 4);
    EXPECT_EQ(r.naturalWidth, kNoWidthLimit);
    const std::int32_t set[8] = {};
    VQT_GlyphRecords_* records = lineBuildGlyphRecords(p.store, 0, r.contentEnd, r.lineEnd, 0, set);
    VQT_GlyphVisitor_ visitor;
    EXPECT_EQ(glyphRecordsWalk(records, &visitor), 1);
    glyphRecordsFree(fixture::mallocMemory(), records);
  }
}

}  // namespace
