#include "text/engine/layout/line_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/glyph_records.h"
#include "text/engine/layout/line_breaks.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/layout/shaping.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Letters and the hyphen advance 200 units of a 1000-unit em, the space
// 300, the tab 100, digits and Hebrew alef and bet 200.
fixture::OpenFont& composeFont() {
  static fixture::OpenFont font(fontwriter::writeSfnt(fixture::basicFont(
      {{'\t', 0}, {'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}, {'e', 1}, {'x', 1}, {'.', 1}, {'-', 1}, {'1', 1}, {'2', 1}, {' ', 2}, {0x5D0, 1}, {0x5D1, 1}}, 1000,
      4)));
  return font;
}

struct Paragraph {
  Paragraph(const std::u16string& text, VQT_Justifier_* j, std::int32_t level = 0) : justifier(j), level(level) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    prepare(store, {{text, 0}}, j, level);
  }
  // Appends the pieces (text, source index of its first unit), then
  // analyses, prepares breaks and shapes.
  static void prepare(VQT_TextStore_* store, std::initializer_list<std::pair<std::u16string, std::int32_t>> pieces,
                      VQT_Justifier_* j, std::int32_t level) {
    for (const auto& [text, base] : pieces) textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, base);
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = composeFont().font();
    paragraphAnalyse(store, 0, store->count, level);
    lineBreaksPrepare(store, 0, store->count, j);
    paragraphShape(store, 0, store->count, nullptr, 0);
  }
  ~Paragraph() { textStoreRelease(store); }
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;
  VQT_LineResult_ compose(std::int32_t start, std::int32_t width, bool forceFit = false,
                          VQT_TabProvider_* tabs = nullptr, VQT_DecimalProvider_* decimal = nullptr,
                          VQT_HyphenProvider_* hyphens = nullptr) {
    VQT_LineResult_ r{};
    lineCompose(store, start, store->count, level, width, forceFit, justifier, tabs, decimal, hyphens, &r);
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
    lineCompose(p.store, 0, 5, 0, kNoWidthLimit, false, ea, nullptr, nullptr, nullptr, &whole);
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

// A hyphenator with fixed points (source indexes): the replacement of a
// point is the range's text with a hyphen inserted there.
struct Hyphenator {
  struct Iterator {
    Hyphenator* owner;
    std::int32_t from, to;
    std::size_t next = 0;
    std::int32_t point = -1;
    VQT_TextStore_* store = nullptr;
  };
  // text marks each point with '='.
  Hyphenator(const std::u16string& marked, VQT_Justifier_* j) : justifier(j) {
    for (char16_t ch : marked) {
      if (ch == u'=') points.push_back(std::int32_t(text.size()));
      else text += ch;
    }
    provider.begin = [](VQT_HyphenProvider_* p, VQT_Error*, std::int32_t from, std::int32_t to) -> void* {
      auto* self = reinterpret_cast<Hyphenator*>(p);
      self->ranges.emplace_back(from, to);
      auto* it = new Iterator{self, from, to};
      while (it->next < self->points.size() && self->points[it->next] <= from) ++it->next;
      return it;
    };
    provider.hasNext = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      return it->next < it->owner->points.size() && it->owner->points[it->next] < it->to;
    };
    provider.next = [](void* i, VQT_Error*) -> std::int32_t {
      auto* it = static_cast<Iterator*>(i);
      return it->point = it->owner->points[it->next++];
    };
    provider.replacement = [](void* i, VQT_Error* err, std::int32_t* first, std::int32_t* end) -> VQT_TextStore_* {
      auto* it = static_cast<Iterator*>(i);
      if (it->owner->fail) {
        *err = engineErrorCode(kEngineOutOfMemory, 99, 1);
        return nullptr;
      }
      textStoreRelease(it->store);
      it->store = textStoreCreate(fixture::mallocMemory(), err);
      const std::u16string& t = it->owner->text;
      const auto from = std::size_t(it->from), at = std::size_t(it->point), to = std::size_t(it->to);
      Paragraph::prepare(it->store, {{t.substr(from, at - from), it->from}, {u"-", it->point},
                                     {t.substr(at, to - at), it->point}},
                         it->owner->justifier, 0);
      *first = 0;
      *end = it->store->count;
      return it->store;
    };
    provider.release = [](void* i, VQT_Error*) {
      auto* it = static_cast<Iterator*>(i);
      textStoreRelease(it->store);
      delete it;
    };
  }
  VQT_HyphenProvider_ provider;  // first: the callbacks cast back to the owner
  std::u16string text;
  std::vector<std::int32_t> points;
  VQT_Justifier_* justifier;
  bool fail = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
};

std::u16string codes(const VQT_TextStore_* store) {
  std::u16string out;
  for (std::int32_t i = 0; i < store->count; ++i) out += char16_t(store->slots[i].code);
  return out;
}

TEST(LineComposerTest, Hyphenation) {
  Justifiers js;
  justifierSetMode(js.space, 0);
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  struct Case {
    const char16_t* text;
    std::int32_t width;
    std::int32_t lineEnd;  // in the hyphenated store
    bool hyphenated;
    std::int32_t natural;
  };
  const Case cases[] = {
      // The word after the space breaks at its point; the hyphen ends the line.
      {u"aaa bbb=ccc", 7 * L + S, 8, true, 7 * L + S},
      // Of two points the one that fills the line better wins.
      {u"aaa bb=bb=cc", 8 * L + S, 9, true, 8 * L + S},
      // One long word: the emergency break gives way to the point.
      {u"aaaa=bbbb", 6 * L, 5, true, 5 * L},
      // A hyphenated line that would overflow is not taken.
      {u"aaa bbbbbb=c", 7 * L + S, 4, false, 3 * L},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text)));
    Hyphenator hy(k.text, js.space);
    Paragraph p(hy.text, js.space);
    const std::u16string original = codes(p.store);
    const std::int32_t count = p.store->count;
    VQT_LineResult_ r{};
    const std::int32_t end = lineCompose(p.store, 0, count, 0, k.width, false, js.space, nullptr, nullptr,
                                         &hy.provider, &r);
    EXPECT_EQ(hy.ranges.size(), 1u);
    EXPECT_EQ(end, p.store->count);
    EXPECT_EQ(end, count + (k.hyphenated ? 1 : 0));
    EXPECT_EQ(r.hyphenFlag, k.hyphenated ? 1 : 0);
    EXPECT_EQ(r.lineEnd, k.lineEnd);
    EXPECT_EQ(r.naturalWidth, k.natural);
    if (k.hyphenated) {
      // The line ends with the hyphen inserted at a point.
      const std::int32_t at = std::int32_t(p.store->bounds[r.lineEnd - 1].word0 & kBoundarySourceMask);
      EXPECT_NE(std::find(hy.points.begin(), hy.points.end(), at), hy.points.end());
      // The next line starts after the hyphen and keeps the replacement.
      VQT_LineResult_ next{};
      EXPECT_EQ(lineCompose(p.store, r.lineEnd, end, 0, 100 * L, false, js.space, nullptr, nullptr, &hy.provider,
                            &next),
                end);
      EXPECT_EQ(next.lineEnd, end);
      EXPECT_EQ(next.hyphenFlag, 0);
    } else {
      EXPECT_EQ(codes(p.store), original);
    }
    // Composing the paragraph again from its start puts the text back.
    VQT_LineResult_ whole{};
    EXPECT_EQ(lineCompose(p.store, 0, p.store->count, 0, 100 * L, false, js.space, nullptr, nullptr, &hy.provider,
                          &whole),
              count);
    EXPECT_EQ(codes(p.store), original);
    EXPECT_EQ(whole.lineEnd, count);
    EXPECT_EQ(p.store->err, 0);
  }
  {
    // The provider is asked about the source range from the fitting line's
    // end to the overflowing word's end; its failure becomes the store's.
    Hyphenator hy(u"aaa bbb=ccc dd", js.space);
    hy.fail = true;
    Paragraph p(hy.text, js.space);
    const std::u16string original = codes(p.store);
    VQT_LineResult_ r{};
    lineCompose(p.store, 0, p.store->count, 0, 7 * L + S, false, js.space, nullptr, nullptr, &hy.provider, &r);
    EXPECT_EQ(hy.ranges, (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 10}}));
    EXPECT_EQ(engineErrorKind(p.store->err), kEngineOutOfMemory);
    // The failure loses none of the text after the word.
    EXPECT_EQ(codes(p.store), original);
  }
}

TEST(LineComposerTest, HyphenationTriesLeaveTheRestOfTheParagraphInPlace) {
  // Each point tried is measured with its replacement in place; the text
  // after the overflowing word stays where it is while the points are
  // tried (moving it for every try costs the rest of a long paragraph
  // times the points of every line). The justifier, asked about each try,
  // checks that the store holds the tail unmoved or not at all.
  Justifiers js;
  justifierSetMode(js.space, 0);
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  std::u16string marked = u"aaa bbb=ccc=ddd ";
  for (int k = 0; k < 200; ++k) marked += u"xe.1 ed2 ";
  Hyphenator hy(marked, js.space);
  Paragraph p(hy.text, js.space);
  static struct Watch {
    const VQT_TextStore_* store = nullptr;
    std::u16string tail;
    std::int32_t from = 0;
    std::int32_t tries = 0;
    bool moved = false;
    bool (*prefer)(VQT_Justifier_*, const VQT_LineValues_*, std::int32_t, const VQT_LineValues_*, std::int32_t,
                   std::int32_t, const VQT_TextStore_*) = nullptr;
  } watch;
  watch = Watch{};
  watch.store = p.store;
  watch.from = 16;
  watch.tail = codes(p.store).substr(16);
  watch.prefer = js.space->preferFitting;
  js.space->preferFitting = [](VQT_Justifier_* j, const VQT_LineValues_* fit, std::int32_t fitEnd,
                               const VQT_LineValues_* over, std::int32_t overEnd, std::int32_t width,
                               const VQT_TextStore_* store) -> bool {
    if (store == watch.store) {
      ++watch.tries;
      for (std::int32_t k = watch.from; k < store->count && k - watch.from < std::int32_t(watch.tail.size()); ++k)
        if (store->slots[k].code != watch.tail[std::size_t(k - watch.from)]) watch.moved = true;
    }
    return watch.prefer(j, fit, fitEnd, over, overEnd, width, store);
  };
  const std::int32_t count = p.store->count;
  VQT_LineResult_ r{};
  const std::int32_t end =
      lineCompose(p.store, 0, count, 0, 8 * L + S, false, js.space, nullptr, nullptr, &hy.provider, &r);
  js.space->preferFitting = watch.prefer;
  EXPECT_GE(watch.tries, 2);
  EXPECT_FALSE(watch.moved);
  // The point after bbb is kept; the rest of the paragraph follows the hyphen.
  EXPECT_EQ(r.hyphenFlag, 1);
  EXPECT_EQ(r.lineEnd, 8);
  EXPECT_EQ(end, count + 1);
  EXPECT_EQ(p.store->count, count + 1);
  EXPECT_EQ(codes(p.store).substr(17), watch.tail);
  EXPECT_EQ(p.store->err, 0);
}

TEST(LineComposerTest, HyphenationTrialSeesTheSlotAfterItsBreak) {
  // "111" after the point keeps the hyphen from allowing a break, so the
  // trial line ends where the word did, before an opening bracket: the
  // East Asian justifier (push in) looks at that slot and keeps the line
  // that fits.
  const std::int32_t L = fixMulDiv(200, 2048, 1000), S = fixMulDiv(300, 2048, 1000);
  VQT_Error err = 0;
  VQT_Justifier_* ea = eastAsianJustifierCreate(fixture::mallocMemory(), &err, localeLookup("ja"));
  eastAsianJustifierSetStyle(ea, 0);
  justifierSetMode(ea, 0);
  {
    Hyphenator hy(u"aaa bbb=111\u300C\u3042", ea);
    Paragraph p(hy.text, ea);
    const std::u16string original = codes(p.store);
    VQT_LineResult_ r{};
    lineCompose(p.store, 0, p.store->count, 0, 7 * L + S, false, ea, nullptr, nullptr, &hy.provider, &r);
    EXPECT_EQ(r.hyphenFlag, 0);
    EXPECT_EQ(r.lineEnd, 4);
    EXPECT_EQ(codes(p.store), original);
    EXPECT_EQ(p.store->err, 0);
  }
  justifierRelease(ea);
}

TEST(LineComposerTest, SpacingFacesVisualNeighbours) {
  // A justifier with two pair rules of one em: after 'a' facing bet or a
  // digit, and before 'b' facing alef. Text order and visual order give
  // these clusters different neighbours in mixed-direction lines.
  static const VQT_SpacingRule_ em{0, 2048, 2048, 2048, 0};
  VQT_Justifier_ j;
  j.mode = 0;
  j.classify = [](VQT_Justifier_*, VQT_TextStore_* store, std::int32_t first, std::int32_t end) {
    for (std::int32_t i = first; i < end; ++i) {
      const std::uint32_t ch = store->slots[i].code;
      slotSetJustificationClass(store->slots[i], ch == 'a'                          ? 10
                                                 : ch == 'b'                        ? 13
                                                 : ch == 0x5D0                      ? 11
                                                 : ch == 0x5D1 || ch == '1' || ch == '2' ? 12
                                                                                    : 3);
    }
  };
  j.pairRule = [](VQT_Justifier_*, std::int32_t c, std::int32_t n, bool before) -> const VQT_SpacingRule_* {
    return (!before && c == 10 && n == 12) || (before && c == 13 && n == 11) ? &em : nullptr;
  };
  struct Case {
    const char16_t* text;
    std::int32_t level;
    bool spaced;
  };
  const Case cases[] = {
      {u"a\u05D0\u05D1", 0, true},   // a, bet, alef
      {u"a\u05D1\u05D0", 0, false},  // a, alef, bet
      {u"\u05D0\u05D1a", 1, true},   // a, bet, alef on a right-to-left line
      {u"a\u05D0 12", 0, true},       // a, 1, 2, space, alef: digits inside the Hebrew
      {u"\u05D0 12b", 0, true},       // 1, 2, space, alef, b: the run's far end
      {u"12b", 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text)));
    Paragraph p(k.text, &j, k.level);
    const VQT_LineResult_ r = p.compose(0, kNoWidthLimit);
    std::int32_t advances = 0, spacing = 0;
    for (std::int32_t i = 0; i < p.store->count; ++i) {
      advances += p.store->slots[i].advance;
      spacing += p.store->slots[i].spaceAfter + p.store->slots[i].format->spaceBefore;
    }
    EXPECT_EQ(r.naturalWidth, advances + (k.spaced ? 2048 : 0));
    EXPECT_EQ(spacing, k.spaced ? 2048 : 0);
  }
  // A paragraph level above every slot's (a caller may pass any) makes the
  // line one run of its direction: a faces bet only left to right.
  for (const std::int32_t level : {1000, 1001, 0x7FFFFFFE, 0x7FFFFFFF}) {
    SCOPED_TRACE(level);
    Paragraph p(u"a\u05D1\u05D0", &j, 0);
    VQT_LineResult_ r{};
    lineCompose(p.store, 0, p.store->count, level, kNoWidthLimit, false, &j, nullptr, nullptr, nullptr, &r);
    std::int32_t advances = 0;
    for (std::int32_t i = 0; i < p.store->count; ++i) advances += p.store->slots[i].advance;
    EXPECT_EQ(r.naturalWidth, advances + ((level & 1) == 0 ? 2048 : 0));
  }
}

TEST(LineComposerTest, VisualNeighboursPastOneLongCluster) {
  // A letter with 200000 marks, then as many Hebrew letters: each of those
  // has the long cluster as its neighbour on the left of its run, which
  // was once found by a walk back through all its marks.
  Justifiers js;
  justifierSetMode(js.space, 0);
  constexpr std::size_t kN = 200000;
  std::u16string text = u"a";
  text.append(kN, u'\u0301');
  text.append(kN, u'\u05D0');
  Paragraph p(text, js.space);
  const VQT_LineResult_ r = p.compose(0, kNoWidthLimit);
  EXPECT_EQ(r.lineEnd, p.store->count);
  std::int32_t advances = 0;
  for (std::int32_t i = 0; i < p.store->count; ++i) advances += p.store->slots[i].advance;
  EXPECT_EQ(r.naturalWidth, advances);
}

}  // namespace
