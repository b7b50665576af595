#include "text/engine/layout/line_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/engine/fixture_fonts.h"
#include "text/engine/layout/glyph_mapping.h"
#include "text/engine/layout/glyph_run.h"
#include "text/engine/layout/line_dumper.h"
#include "text/engine/layout/paragraph_analysis.h"
#include "text/engine/unicode/unicode_properties.h"

namespace {

// Glyph g advances 100·(g+1) of a 1024-unit em: at the default size of
// one pixel 'a' advances 400 engine units, 'b' 600.
fixture::OpenFont& walkFont() {
  static fixture::OpenFont font(
      fontwriter::writeSfnt(fixture::basicFont({{'a', 1}, {'b', 2}, {'c', 3}, {' ', 4}}, 1024, 8)));
  return font;
}

const std::int32_t kBaselines[8] = {0, 0, 0, 0, 0, 0, 1800, -500};

VQT_TextStore_* mappedStore(const std::u16string& text, std::int32_t sourceBase = 0) {
  VQT_Error err = 0;
  VQT_TextStore_* store = textStoreCreate(fixture::mallocMemory(), &err);
  textStoreAppendText(store, text.data(), 0, text.size(), utf16Next, sourceBase);
  for (std::int32_t i = 0; i < store->count; ++i) {
    store->slots[i].font = walkFont().font();
    store->slots[i].clientB = 0xFF000000u;
  }
  paragraphAnalyse(store, 0, store->count, 0);
  runMapGlyphs(nullptr, store, 0, store->count);
  glyphSetDefaultMetrics(store, 0, store->count, walkFont().font(), 0);
  runScaleMetrics(store, 0, store->count);
  return store;
}

struct Owners final : vqt::LineFontOwners {
  void note(VQT_FCM_Font_* font) override { fonts.push_back(font); }
  std::vector<VQT_FCM_Font_*> fonts;
};

struct Walk {
  vqt::LineGlyphVisitor visitor;  // first: callbacks cast back
  std::vector<std::vector<std::int32_t>> glyphs;  // kind, id, x, y, run flags
  std::vector<std::int32_t> clusters;             // cluster indices
  std::vector<std::vector<std::int32_t>> elements;
  std::int32_t stopAfter = -1;
  std::int32_t result = 0;
  Walk(vqt::LineIterator& line, std::int32_t flags, std::int32_t stop = -1) : stopAfter(stop) {
    visitor.glyphCallback = [](vqt::LineGlyphVisitor* v, std::int32_t kind, std::uint32_t id, std::int32_t x,
                               std::int32_t y, std::int32_t runFlags) -> std::int32_t {
      auto* w = reinterpret_cast<Walk*>(v);
      w->glyphs.push_back({kind, std::int32_t(id), x, y, runFlags});
      return std::int32_t(w->glyphs.size()) != w->stopAfter;
    };
    visitor.clusterCallback = [](vqt::LineGlyphVisitor* v, std::int32_t index, std::uintptr_t) -> std::int32_t {
      reinterpret_cast<Walk*>(v)->clusters.push_back(index);
      return 1;
    };
    visitor.elementCallback = [](vqt::LineGlyphVisitor* v, std::int32_t x, std::int32_t y, std::uintptr_t element) {
      reinterpret_cast<Walk*>(v)->elements.push_back({x, y, std::int32_t(element)});
    };
    result = vqt::forEachLineGlyph(&line, &visitor, flags);
  }
};

TEST(LineIteratorTest, EndOnlyRecordsAndCounts) {
  VQT_TextStore_* empty = mappedStore(u"");
  vqt::LineIterator line(empty, 0, 0, 0, 0, 0, kBaselines, nullptr, nullptr);
  ASSERT_NE(line.records, nullptr);
  line.records->bytes[0] = 0;  // only the end opcode
  line.records->byteCount = 1;
  Walk w(line, 15);
  EXPECT_EQ(w.result, 1);
  EXPECT_TRUE(w.glyphs.empty() && w.clusters.empty() && w.elements.empty());
  EXPECT_EQ(line.recordsSize(), 9u);
  textStoreRelease(empty);

  // Counts: three glyphs, one translucent, two graphics; the owner list
  // hears of every embedded font other than the built-in one.
  VQT_TextStore_* s = mappedStore(u"abc");
  s->slots[1].clientB = 0x80FF0000u;
  textStoreAppendObject(s, kSlotGraphic, 7, nullptr, 3, 1);
  s->slots[3].clientA = 0x1234;
  Owners owners;
  vqt::LineIterator counted(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, &owners);
  EXPECT_EQ(counted.embeddedGlyphCount, 3);
  EXPECT_EQ(counted.deviceGlyphCount, 0);
  EXPECT_EQ(counted.atomCount, 4);
  EXPECT_TRUE(counted.hasTranslucentGlyph);
  EXPECT_EQ(counted.graphicElements, (std::vector<std::uintptr_t>{0x1234}));
  EXPECT_EQ(owners.fonts.size(), 3u);
  vqt::LineIterator builtin(s, 0, s->count, s->count, 0, 0, kBaselines, walkFont().font(), &owners);
  EXPECT_EQ(owners.fonts.size(), 3u);
  // The size is cached and counts bytes and words of the top level.
  const std::uint64_t size = counted.recordsSize();
  EXPECT_EQ(size, std::uint64_t(counted.records->byteCount) + 4u * std::uint64_t(counted.records->wordCount) + 8u);
  EXPECT_EQ(counted.recordsSize(), size);
  // Graphic markers report the graphic at the pen; a stop ends the walk.
  Walk graphics(counted, 8);
  EXPECT_EQ(graphics.result, 1);
  ASSERT_EQ(graphics.elements.size(), 1u);
  EXPECT_EQ(graphics.elements[0][2], 0x1234);
  Walk stopped(counted, 4, 1);
  EXPECT_EQ(stopped.result, 0);
  EXPECT_EQ(stopped.glyphs.size(), 1u);
  // A slot that is not yet a glyph fails the line before any records.
  s->slots[0].flags &= ~7u;
  vqt::LineIterator bad(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, nullptr);
  EXPECT_TRUE(bad.badSlotKind);
  EXPECT_EQ(bad.records, nullptr);
  textStoreRelease(s);
}

TEST(LineIteratorTest, RunFlagsAndRotation) {
  VQT_TextStore_* s = mappedStore(u"abcab");
  s->slots[3].clientB = 0xFF00FF00u;  // colour changes start runs at the fourth and fifth glyphs
  vqt::LineIterator line(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, nullptr);
  const struct {
    std::int32_t flags;
    std::vector<std::int32_t> runFlags;
  } cases[] = {
      {6, {2, 0, 0, 3, 7}},
      {4, {2, 0, 0, 3, 7}},
      {2, {}},  // no device glyphs on this line
  };
  for (const auto& c : cases) {
    Walk w(line, c.flags);
    EXPECT_EQ(w.result, 1);
    std::vector<std::int32_t> flags;
    for (const auto& g : w.glyphs) flags.push_back(g[4]);
    EXPECT_EQ(flags, c.runFlags) << c.flags;
  }
  // Glyph positions follow the pen; clusters are numbered in order.
  Walk w(line, 5);
  ASSERT_EQ(w.glyphs.size(), 5u);
  EXPECT_EQ(w.glyphs[1][2], 400);
  EXPECT_EQ(w.clusters, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  textStoreRelease(s);

  const struct {
    std::int32_t code, x, y, outX, outY;
  } rotations[] = {{0, 3, 5, 13, 25}, {1, 3, 5, 5, 23}, {2, 3, 5, 7, 15}, {3, 3, 5, 15, 17}, {7, 3, 5, -1, -1}};
  for (const auto& r : rotations) {
    std::int32_t x = -1, y = -1;
    vqt::rotatePoint(10, 20, r.code, r.x, r.y, &x, &y);
    EXPECT_EQ(x, r.outX) << r.code;
    EXPECT_EQ(y, r.outY) << r.code;
  }
}

TEST(LineIteratorTest, NestedRunSkipsOneClusterCallback) {
  VQT_TextStore_* inner = mappedStore(u"bc", 2);
  static const std::int32_t innerSet[8] = {0, 0, 0, 0, 0, 0, 1000, -300};
  VQT_TextStore_* s = mappedStore(u"ab");
  s->count = 1;  // keep "a", then the group, then "b" again
  s->bounds[1].word0 = kBoundaryCaretStop | kBoundaryCluster | 1;
  textStoreAppendObject(s, kSlotGroup, 0, inner, 1, 2);
  s->slots[1].font = const_cast<std::int32_t*>(innerSet);
  VQT_TextStore_* tail = mappedStore(u"a", 3);
  textStoreAppendObject(s, kSlotCharacter, 0, nullptr, 3, 1);
  s->slots[2] = tail->slots[0];
  tail->slots[0].format = s->slots[0].format;  // shared default either way
  textStoreRelease(tail);
  for (std::int32_t i = 0; i <= s->count; ++i) s->bounds[i].word0 |= kBoundaryCluster;
  vqt::LineIterator line(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, nullptr);
  ASSERT_NE(line.records, nullptr);
  Walk w(line, 5);
  EXPECT_EQ(w.result, 1);
  // 'a', then the group's two glyphs (a run of their own), then 'a'.
  ASSERT_EQ(w.glyphs.size(), 4u);
  std::vector<std::int32_t> flags;
  for (const auto& g : w.glyphs) flags.push_back(g[4]);
  EXPECT_EQ(flags, (std::vector<std::int32_t>{2, 3, 0, 7}));
  // Outer clusters: 'a' (0); the cluster ending at the group's marker is
  // skipped after the nested walk; the inner ones count on.
  EXPECT_EQ(w.clusters, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(w.glyphs[1][2], 400);  // the run's origin is the pen
  EXPECT_EQ(w.glyphs[2][2], 1000);
  EXPECT_EQ(line.embeddedGlyphCount, 4);
  textStoreRelease(s);
}

TEST(LineIteratorTest, LigatureAtomsMatchTheWalkedClusters) {
  // A ligature of c components is written as c clusters, so the line
  // counts c atoms for it, as many as a walk for atoms reports.
  for (std::int32_t components : {2, 3}) {
    VQT_TextStore_* s = mappedStore(u"abca");
    textStoreLigateRange(s, 0, components, 1);
    ASSERT_NE(s->slots[0].format->caretList, nullptr);
    vqt::LineIterator line(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, nullptr);
    Walk w(line, 9);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(std::int32_t(w.clusters.size()), 4);
    EXPECT_EQ(line.atomCount, 4) << components;
    textStoreRelease(s);
  }
}

TEST(LineIteratorTest, ManyGraphicsKeepTheirElements) {
  // Every graphic carries its own client word: a long line of them builds
  // in linear time and walks back each element in order.
  VQT_TextStore_* s = mappedStore(u"a");
  constexpr std::int32_t kGraphics = 100000;
  for (std::int32_t k = 0; k < kGraphics; ++k) {
    textStoreAppendObject(s, kSlotGraphic, 1, nullptr, 1 + k, 1);
    s->slots[s->count - 1].clientA = std::uintptr_t(0x1000 + k);
    s->bounds[s->count - 1].word0 |= kBoundaryCluster;
  }
  vqt::LineIterator line(s, 0, s->count, s->count, 0, 0, kBaselines, nullptr, nullptr);
  ASSERT_NE(line.records, nullptr);
  EXPECT_EQ(line.atomCount, kGraphics + 1);
  Walk w(line, 8);
  EXPECT_EQ(w.result, 1);
  ASSERT_EQ(w.elements.size(), std::size_t(kGraphics));
  for (std::int32_t k = 0; k < kGraphics; k += 997) EXPECT_EQ(w.elements[std::size_t(k)][2], 0x1000 + k);
  textStoreRelease(s);
}

struct Host final : vqt::LineDumpHost {
  bool fontInfo(VQT_FCM_Font_*, std::string* name, bool* bold, bool* italic) override {
    *name = "A<'B'>&\"C\"";
    *bold = true;
    *italic = false;
    return true;
  }
  std::int32_t graphicChild(std::uintptr_t element) override { return element == 0x55 ? 2 : -1; }
};

TEST(LineDumperTest, FormatsAndEscaping) {
  vqt::LineDumper d(0);
  const struct {
    std::int64_t value;
    const char* text;
  } fixed[] = {{3, " v='0.00146484375'"},
               {24576, " v='12.00000000000'"},
               {-2048, " v='-1.00000000000'"},
               {-3072, " v='-1.50000000000'"},
               {-2147483648LL, " v='-1048576.00000000000'"}};
  for (const auto& f : fixed) {
    d.out.clear();
    d.fixedAttr("v", f.value);
    EXPECT_EQ(d.out, f.text);
  }
  d.out.clear();
  for (std::int32_t code : {0, 1, 2, 3, 9}) d.rotationAttr("r", code);
  EXPECT_EQ(d.out, " r='0' r='270' r='180' r='90' r='0'");
  d.out.clear();
  d.colorAttr("c", 0x80FF0a01u);
  d.stringAttr("n", "a'b<&");
  d.stringAttr("m", std::string("x\ty\nz\r\x01\x7F\0", 9));
  EXPECT_EQ(d.out, " c='#80FF0A01' n='a&apos;b&lt;&amp;' m='x&#9;y&#10;z&#13;\uFFFD\uFFFD\uFFFD'");

  // A line of rotation 1: the glyph at stream (x, y) prints x = -y, y = -x.
  VQT_TextStore_* s = mappedStore(u"ab");
  vqt::LineIterator line(s, 0, s->count, s->count, 1, 0, kBaselines, nullptr, nullptr);
  Host host;
  vqt::LineDumper dumper(1);
  dumper.dump(&host, line.records, 1);
  const std::string& out = dumper.out;
  EXPECT_EQ(out.rfind("  <line ascent='0.87890625000' descent='0.24414062500' rotation='270'>\n", 0), 0u) << out;
  EXPECT_NE(out.find("fontName='A&lt;&apos;B&apos;&gt;&amp;&quot;C&quot;' isBold='y' isItalic='n'"), std::string::npos);
  // The second glyph sits at stream x = 400: printed as y = -x.
  EXPECT_NE(out.find("gid='2' pointSize='1.00000000000' x='0.00000000000' y='-0.19531250000' rotation='270'"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<cluster xLeft='0.00000000000'"), std::string::npos);
  EXPECT_NE(out.find("cursorOnLeft='n' cursorOnRight='y'"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 10), "  </line>\n");
  textStoreRelease(s);
}

}  // namespace
