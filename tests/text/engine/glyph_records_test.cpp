/*
 * Checks that a laid-out line survives being packed into glyph records and read back. Line turns
 * text into a store with mapped glyphs and scaled metrics, and its build packs that store; walk
 * replays the records through visitor callbacks that collect rows of numbers in Seen. The tests
 * compare those rows with values worked out from the slots or by hand, so slot changes belong
 * between constructing a Line and calling build. A walk result of 1 stands for a complete decode,
 * -1 for records cut short.
 */
#include "text/engine/layout/glyph_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/glyph_mapping.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Glyph g advances 100·(g+1) of a 1000-unit em; ids 1-6 are Latin letters,
// 7-8 Hebrew, 300 a letter beyond the one-byte range.
fixture::OpenFont& recordsFont() {
  // A function static, so the font outlives the stores whose slots point to it.
  static fixture::OpenFont font(fontwriter::writeSfnt(fixture::basicFont(
      {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {' ', 5}, {'e', 6}, {0x5D0, 7}, {0x5D1, 8}, {'z', 300}}, 1000, 320)));
  return font;
}

// Owns a store and the records built from it. Copying is deleted because both are raw pointers
// that the destructor gives back.
struct Line {
  explicit Line(const std::u16string& text) {
    VQT_Error err = 0;
    store = textStoreCreate(fixture::mallocMemory(), &err);
    textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, 0);
    // runMapGlyphs below is handed no font, so the slots need theirs first. Advances belong to
    // glyphs, which is why metrics follow the mapping and scaling comes last.
    for (std::int32_t i = 0; i < store->count; ++i) store->slots[i].font = recordsFont().font();
    paragraphAnalyse(store, 0, store->count, 0);
    runMapGlyphs(nullptr, store, 0, store->count);
    glyphSetDefaultMetrics(store, 0, store->count, recordsFont().font(), 0);
    runScaleMetrics(store, 0, store->count);
  }
  ~Line() {
    glyphRecordsFree(fixture::mallocMemory(), records);
    textStoreRelease(store);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Call this once per Line, after the last slot change: records is overwritten, and the
  // destructor frees just the pointer it finds there. The level has to match the one the store was
  // analysed with.
  void build(std::int32_t level = 0) {
    // The last two entries come back as the records' top (1800) and bottom (-500).
    const std::int32_t set[8] = {0, 0, 0, 0, 0, 0, 1800, -500};
    records = lineBuildGlyphRecords(store, 0, store->count, store->count, level, set);
  }
  VQT_TextStore_* store = nullptr;
  VQT_GlyphRecords_* records = nullptr;
};

// The visitor has to stay the first member, because the callbacks receive its address and cast it
// back to Seen. Glyph rows hold font, id, size, colour, x, y and rotation; cluster rows hold
// start, split and end x, the half-open source range and two flags.
struct Seen {
  VQT_GlyphVisitor_ visitor;
  std::vector<std::vector<std::int64_t>> glyphs, clusters;
};

Seen walk(const VQT_GlyphRecords_* records, std::int32_t* result) {
  Seen seen;
  seen.visitor.glyph = [](VQT_GlyphVisitor_* v, VQT_FCM_Font_* font, std::uint32_t id, std::int32_t size,
                          std::uint32_t b, std::uintptr_t, std::int32_t x, std::int32_t y, std::int32_t rotation) {
    // The font pointer is stored as an integer so that a row holds one type and whole rows compare
    // with ==.
    reinterpret_cast<Seen*>(v)->glyphs.push_back(
        {std::int64_t(reinterpret_cast<std::intptr_t>(font)), id, size, b, x, y, rotation});
    return 0;
  };
  seen.visitor.cluster = [](VQT_GlyphVisitor_* v, std::int32_t sx, std::int32_t split, std::int32_t ex,
                            std::int32_t si, std::int32_t ei, std::int32_t ws, std::int32_t we) {
    reinterpret_cast<Seen*>(v)->clusters.push_back({sx, split, ex, si, ei, ws, we});
    return 0;
  };
  *result = glyphRecordsWalk(records, &seen.visitor);
  return seen;
}

TEST(GlyphRecordsTest, CommonGlyphsCostOneByte) {
  Line empty(u"");
  empty.build();
  ASSERT_NE(empty.records, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(empty.records->bytes, empty.records->bytes + empty.records->byteCount),
            (std::vector<std::uint8_t>{26, 0}));
  std::int32_t result = 0;
  walk(empty.records, &result);
  EXPECT_EQ(result, 1);

  Line l(u"abz");
  l.build();
  ASSERT_NE(l.records, nullptr);
  const std::vector<std::uint8_t> bytes(l.records->bytes, l.records->bytes + l.records->byteCount);
  // The first glyph takes 23 with two bytes, 'b' one byte (28 + 2), 'z' (300) 27 with two.
  const auto at = [&](std::uint8_t v) { return std::find(bytes.begin(), bytes.end(), v) != bytes.end(); };
  // The helper finds a value anywhere in the bytes, so these checks say nothing about its
  // position.
  EXPECT_TRUE(at(23));
  EXPECT_TRUE(at(28 + 2));
  EXPECT_TRUE(at(27));
  EXPECT_EQ(bytes.back(), 0);
  EXPECT_EQ(l.records->top, 1800);
  EXPECT_EQ(l.records->bottom, -500);
}

// Lines of random letters, Hebrew and spaces with random placements,
// justification space and colours: the walk gives back every glyph's font,
// id, size, colour and position in visual order, and clusters that tile
// the source text.
TEST(GlyphRecordsTest, RandomLinesRoundTrip) {
  const char16_t alphabet[] = {u'a', u'b', u'c', u'd', u' ', u'e', u'\u05D0', u'\u05D1', u'z'};
  // The fixed seed repeats the same lines on every run, so the round number in a failure message
  // identifies the line.
  std::mt19937 rng(1109);
  for (std::int32_t round = 0; round < 200; ++round) {
    std::u16string text;
    const std::size_t n = rng() % 24;
    for (std::size_t i = 0; i < n; ++i) text += alphabet[rng() % std::size(alphabet)];
    Line l(text);
    VQT_TextStore_* s = l.store;
    for (std::int32_t i = 0; i < s->count; ++i) {
      s->slots[i].clientB = rng() % 3 == 0 ? 0x80FF0000u : 0xFF000000u;
      // The range is -300 to 599, so the following glyph can be pulled back as well as pushed
      // away.
      s->slots[i].spaceAfter = rng() % 4 == 0 ? std::int32_t(rng() % 900) - 300 : 0;
      if (rng() % 5 == 0) {
        VQT_SlotFormat_* f = textStoreMutableFormat(s, i);
        f->xPlacement += std::int32_t(rng() % 400) - 200;
        f->yPlacement += std::int32_t(rng() % 400) - 200;
      }
    }
    const std::int32_t level = std::int32_t(rng() % 2);
    // The constructor analysed the text at level 0. The levels are resolved again here so that the
    // slots agree with the level given to build.
    paragraphAnalyse(s, 0, s->count, level);
    l.build(level);
    ASSERT_NE(l.records, nullptr);
    // The expected visual order and pen positions.
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < s->count; ++i) order.push_back(i);
    // Reverses each stretch at or above lv, from the highest level down. For "ab" and an alef on a
    // right-to-left line the levels are 2 2 1: level 2 turns 0 1 2 into 1 0 2, then level 1 turns
    // that into 2 0 1, which shows the alef, a, b.
    for (std::int32_t lv = 62; lv >= 1; --lv) {
      for (std::size_t a = 0; a < order.size();) {
        if (slotLevel(s->slots[order[a]]) < lv) {
          ++a;
          continue;
        }
        std::size_t b = a;
        while (b < order.size() && slotLevel(s->slots[order[b]]) >= lv) ++b;
        std::reverse(order.begin() + std::ptrdiff_t(a), order.begin() + std::ptrdiff_t(b));
        a = b;
      }
    }
    std::vector<std::vector<std::int64_t>> expected;
    std::int64_t pen = 0;
    for (std::int32_t i : order) {
      const VQT_Slot_& slot = s->slots[i];
      expected.push_back({std::int64_t(reinterpret_cast<std::intptr_t>(slot.font)), slot.code, slot.size,
                          slot.clientB, std::int32_t(pen + slot.format->xPlacement), slot.format->yPlacement, 0});
      // Placement is left out of the pen: it shifts its own glyph and none of the later ones.
      pen += slot.advance + slot.spaceAfter;
    }
    std::int32_t result = 0;
    const Seen seen = walk(l.records, &result);
    EXPECT_EQ(result, 1) << round;
    ASSERT_EQ(seen.glyphs, expected) << round;
    // Clusters: every source index lies in exactly one.
    std::vector<std::int32_t> covered(text.size(), 0);
    for (const auto& c : seen.clusters)
      for (std::int64_t k = c[3]; k < c[4]; ++k)
        if (k >= 0 && k < std::int64_t(text.size())) ++covered[std::size_t(k)];
    // A count of 0 would be a gap between clusters and 2 an overlap. The alphabet has one UTF-16
    // unit per character, so source indexes match positions in text.
    EXPECT_EQ(covered, std::vector<std::int32_t>(text.size(), 1)) << round;
  }
}

TEST(GlyphRecordsTest, LigatureSubClustersAndEmptyClusters) {
  // A ligature of three letters gives three clusters split evenly (the font
  // has no carets), each with its component's source range.
  {
    Line l(u"abc");
    textStoreLigateRange(l.store, 0, 3, 1);
    // 3072 divides evenly into three parts of 1024, with the split points at their middles: 512,
    // 1536 and 2560.
    l.store->slots[0].advance = l.store->slots[0].extentAfter = 3072;
    l.build();
    std::int32_t result = 0;
    const Seen seen = walk(l.records, &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(seen.glyphs.size(), 1u);
    // One glyph yields three rows. The last two columns are set just at the outer ends: the first
    // flag on the first cluster, the second on the last.
    const std::vector<std::vector<std::int64_t>> expected = {
        {0, 512, 1024, 0, 1, 1, 0}, {1024, 1536, 2048, 1, 2, 0, 0}, {2048, 2560, 3072, 2, 3, 0, 1}};
    EXPECT_EQ(seen.clusters, expected);
  }
  // A cluster without width waits for the next one with width: the gap
  // between 'a' (whose box ends early) and 'c' is split at its middle and
  // the empty cluster sits there.
  {
    Line l(u"abc");
    const std::int32_t a = l.store->slots[0].advance;
    // The box of 'a' now ends at half its advance while the pen still moves the full advance,
    // which opens the gap before 'c'.
    l.store->slots[0].extentAfter = a / 2;
    l.store->slots[1].advance = l.store->slots[1].extentAfter = 0;
    l.build();
    std::int32_t result = 0;
    const Seen seen = walk(l.records, &result);
    ASSERT_EQ(seen.clusters.size(), 3u);
    // With an advance of 400 the box ends at 200 and 'c' starts at 400, so the middle is 300.
    const std::int64_t mid = (a / 2 + a) / 2;
    EXPECT_EQ(seen.clusters[0][2], mid);
    EXPECT_EQ(seen.clusters[1][0], mid);
    EXPECT_EQ(seen.clusters[1][2], mid);
    EXPECT_EQ(seen.clusters[2][0], mid);
  }
}

TEST(GlyphRecordsTest, TruncatedRecordsDoNotDecode) {
  Line l(u"abc");
  l.build();
  ASSERT_NE(l.records, nullptr);
  l.records->byteCount -= 1;  // drop the final 0
  std::int32_t result = 0;
  walk(l.records, &result);
  EXPECT_EQ(result, -1);
  // The count is restored before the destructor passes the records to glyphRecordsFree.
  l.records->byteCount += 1;
}

}  // namespace
