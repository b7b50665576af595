#include "text/quillet/sadf_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/swf/outline_font.h"
#include "tests/text/quillet/font_fixture.h"

namespace sadf_path_test {

using namespace quillet;
using namespace quillet_fonts;

struct Element {
  std::int32_t type;
  float x, y, cx, cy;
};

std::vector<Element> elementsOf(const SADFPathData& data) {
  std::vector<Element> out;
  for (std::int32_t i = 0; i < data.elementCount; ++i) {
    const SADFPathElement& e = data.elements[i];
    out.push_back({e.type, e.x, e.y, e.type == 2 ? e.cx : 0.0f, e.type == 2 ? e.cy : 0.0f});
  }
  return out;
}

void expectElements(const SADFPathData& data, const std::vector<Element>& expected, const char* name) {
  const std::vector<Element> got = elementsOf(data);
  ASSERT_EQ(got.size(), expected.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type, expected[i].type) << name << " element " << i;
    EXPECT_EQ(got[i].x, expected[i].x) << name << " element " << i;
    EXPECT_EQ(got[i].y, expected[i].y) << name << " element " << i;
    EXPECT_EQ(got[i].cx, expected[i].cx) << name << " element " << i;
    EXPECT_EQ(got[i].cy, expected[i].cy) << name << " element " << i;
  }
}

TEST(SADFPathTest, DefineFont3GlyphsComeDownToTheEmSquareWithYUp) {
  FontMovie m({swfw::defineFont3(fontOf(1, "Three", {glyph('A', rectangleGlyph(0, 0, 20480, -20480))})),
               swfw::defineFont2(fontOf(2, "Two", {glyph('A', rectangleGlyph(0, 0, 1024, -1024))}))});
  for (std::uint16_t id : {1, 2}) {
    SADFPath path(nullptr, m.character(id), 'A');
    ASSERT_TRUE(path.buildFromSwfFont(nullptr)) << id;
    const SADFPathData& data = *path.outline();
    EXPECT_EQ(data.kind, 0);
    EXPECT_EQ(data.emSize, 1024.0f);
    EXPECT_EQ(data.code, std::uint32_t('A'));
    EXPECT_EQ(data.contourCount, 1);
    EXPECT_EQ(data.xMin, 0.0f);
    EXPECT_EQ(data.yMin, 0.0f);
    EXPECT_EQ(data.xMax, 1024.0f);
    EXPECT_EQ(data.yMax, 1024.0f);
    EXPECT_EQ(data.zoneMask, 0u);
    // The end record, back at the start point, adds no move.
    expectElements(data, {{0, 0, 0, 0, 0}, {1, 1024, 0, 0, 0}, {1, 1024, 1024, 0, 0}, {1, 0, 1024, 0, 0},
                          {1, 0, 0, 0, 0}},
                   "square");
  }
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(SADFPathTest, ContoursCurvesAndBounds) {
  // A contour closed at its start, a style change there (no move), a second
  // contour elsewhere with a curve whose control point widens the bounds.
  Bytes twoContours = ShapeRecords()
                          .change(true, 0, 0, 0, 1)
                          .line(100, 0)
                          .line(0, -100)
                          .line(-100, 100)
                          .change(false, 0, 0, 1, 0)  // at the contour's start: no move
                          .change(true, 200, 0, 0, 0)
                          .curve(50, -300, 50, 300)
                          .line(-100, 0)
                          .end();
  swfw::ShapeBuilder line;
  line.fill1(1).moveTo(0, 0).lineBy(100, 0);
  swfw::ShapeBuilder nothing;  // the end record alone
  FontMovie m({swfw::defineFont2(fontOf(
      1, "Shapes", {glyph('a', twoContours), glyph('b', line.shape()), glyph('c', nothing.shape())}))});
  SCharacter* font = m.character(1);

  SADFPath path(nullptr, font, 'a');
  ASSERT_TRUE(path.buildFromSwfFont(nullptr));
  expectElements(*path.outline(),
                 {{0, 0, 0, 0, 0},
                  {1, 100, 0, 0, 0},
                  {1, 100, 100, 0, 0},
                  {1, 0, 0, 0, 0},
                  {0, 200, 0, 0, 0},
                  {2, 300, 0, 250, 300},
                  {1, 200, 0, 0, 0}},
                 "two contours");
  EXPECT_EQ(path.outline()->contourCount, 2);
  EXPECT_EQ(path.outline()->yMax, 300.0f) << "the control point widens the bounds";
  EXPECT_EQ(path.outline()->yMin, -0.0f);
  EXPECT_EQ(path.outline()->xMax, 300.0f);

  SADFPath open(nullptr, font, 'b');
  ASSERT_TRUE(open.buildFromSwfFont(nullptr));
  EXPECT_EQ(open.outline()->elementCount, 3) << "move, line, and a move at the end away from the start";
  EXPECT_EQ(open.outline()->xMin, 0.0f);
  EXPECT_EQ(open.outline()->xMax, 100.0f);
  EXPECT_EQ(open.outline()->yMin, 0.0f);
  EXPECT_EQ(open.outline()->yMax, 0.0f);

  SADFPath empty(nullptr, font, 'c');
  EXPECT_FALSE(empty.buildFromSwfFont(nullptr)) << "an end record alone";
  EXPECT_FALSE(empty.hasData());
  EXPECT_EQ(m.host.corruptFlags, 0);
}

TEST(SADFPathTest, EightBitCodesPickTheirGlyphOffset) {
  HandFont hand;
  for (std::uint16_t code : {60, 61, 62, 65, 66}) {
    hand.glyphs.push_back({code, rectangleGlyph(0, 0, 10 * code, -10)});
  }
  FontMovie m({hand.tag()});
  SADFPath path(nullptr, m.character(1), 65);
  ASSERT_TRUE(path.buildFromSwfFont(nullptr));
  EXPECT_EQ(path.outline()->xMax, 650.0f) << "code 65 is at index 3: the fourth offset";
  SADFPath missing(nullptr, m.character(1), 64);
  EXPECT_FALSE(missing.buildFromSwfFont(nullptr)) << "a code the font lacks";
  EXPECT_EQ(m.host.corruptFlags, 0) << "a missing code is no corruption";
  // Wide offsets and codes, the code table first.
  hand.wideCodes = hand.wideOffsets = hand.codesFirst = true;
  hand.glyphs.push_back({0x4E00, rectangleGlyph(0, 0, 77, -10)});
  FontMovie wide({hand.tag()});
  SADFPath han(nullptr, wide.character(1), 0x4E00);
  ASSERT_TRUE(han.buildFromSwfFont(nullptr));
  EXPECT_EQ(han.outline()->xMax, 77.0f);
  EXPECT_EQ(han.outline()->code, 0x4E00u);
}

// Every way the glyph table can be cut or wrong: each flags corrupt content
// and keeps the path data of the previous build.
TEST(SADFPathTest, ReadsStayInsideTheFontAndKeepThePreviousData) {
  HandFont hand;
  hand.codesFirst = true;  // the last glyph's shape ends the table
  hand.glyphs = {{'A', rectangleGlyph(0, 0, 100, -100)}, {'B', rectangleGlyph(0, 0, 200, -200)}};
  const struct {
    const char* name;
    std::uint16_t code;
    void (*spoil)(SCharacter&);
  } cases[] = {
      {"code table offset past the table", 'A',
       [](SCharacter& c) {
         const_cast<std::uint8_t*>(c.data)[4] = 0xFF;  // entry 2 of 16-bit offsets
       }},
      {"table shorter than its offsets", 'A', [](SCharacter& c) { c.dataLength = 5; }},
      {"code table cut", 'B', [](SCharacter& c) { c.dataLength = 7; }},
      {"shape cut by one byte", 'B', [](SCharacter& c) { c.dataLength -= 1; }},
      {"shape cut by three bytes", 'B', [](SCharacter& c) { c.dataLength -= 3; }},
      {"glyph offset past the table", 'B',
       [](SCharacter& c) {
         const_cast<std::uint8_t*>(c.data)[2] = 0xF0;  // entry 1
       }},
  };
  for (const auto& c : cases) {
    FontMovie m({hand.tag()});
    SCharacter* font = m.character(1);
    SADFPath path(nullptr, font, c.code);
    ASSERT_TRUE(path.buildFromSwfFont(nullptr)) << c.name;
    SADFPathData* before = path.outline();
    const float xMax = before->xMax;
    ASSERT_EQ(m.host.corruptFlags, 0) << c.name;
    c.spoil(*font);
    EXPECT_FALSE(path.buildFromSwfFont(nullptr)) << c.name;
    EXPECT_GT(m.host.corruptFlags, 0) << c.name;
    EXPECT_EQ(path.outline(), before) << c.name;
    EXPECT_EQ(path.outline()->xMax, xMax) << c.name;
  }
}

TEST(SADFPathTest, AStyleIndexBeyondTheOneFillIsCorrupt) {
  swfw::ShapeBuilder s;
  s.fill1(2).moveTo(0, 0).lineBy(100, 0).lineBy(0, -100);
  FontMovie m({swfw::defineFont2(fontOf(1, "Styles", {glyph('a', s.shape())}))});
  SADFPath path(nullptr, m.character(1), 'a');
  EXPECT_FALSE(path.buildFromSwfFont(nullptr));
  EXPECT_FALSE(path.hasData());
  EXPECT_GT(m.host.corruptFlags, 0);
}

TEST(SADFPathTest, ReleasingAndHandingOver) {
  FontMovie m({swfw::defineFont2(fontOf(1, "F", {glyph('A', rectangleGlyph(0, 0, 10, -10)),
                                                  glyph('B', rectangleGlyph(0, 0, 20, -20))}))});
  SADFPath path(nullptr, m.character(1), 'A');
  ASSERT_TRUE(path.buildFromSwfFont(nullptr));
  path.m_code = 'B';
  ASSERT_TRUE(path.buildFromSwfFont(nullptr)) << "a second build replaces the data";
  EXPECT_EQ(path.outline()->xMax, 20.0f);
  path.releaseData();
  EXPECT_FALSE(path.hasData());

  // Handed-over data is filed with the store, once, and freed by it.
  PathDataStore store;
  {
    SADFPath handed(nullptr, m.character(1), 'A');
    handed.fileHandedOverDataIn(&store);
    ASSERT_TRUE(handed.buildFromSwfFont(nullptr));
    handed.handOverData();
    handed.releaseData();
    EXPECT_TRUE(handed.hasData()) << "handed-over data stays the path's outline";
  }
  EXPECT_EQ(store.size(), 1u);
  // Without a store, handed-over data belongs to whoever took it.
  SADFPathData* taken = nullptr;
  {
    SADFPath handed(nullptr, m.character(1), 'A');
    ASSERT_TRUE(handed.buildFromSwfFont(nullptr));
    handed.handOverData();
    taken = handed.outline();
  }
  EXPECT_EQ(taken->elementCount, 5);
  freePathData(taken);
}

TEST(SADFPathTest, HintingSize) {
  const struct {
    float size;
    std::int32_t gridFit;
    float angle, scaleX, scaleY;
    float expected;
  } cases[] = {
      {48, 1, 0.0f, 0.5f, 2.0f, 24.0f},   {48, 2, 0.0f, 0.5f, 2.0f, 24.0f},
      {48, 1, 1.5705f, 0.5f, 2.0f, 6.0f}, {48, 1, -1.5705f, 0.5f, 2.0f, 6.0f},
      {48, 1, 3.141f, 0.5f, 2.0f, 24.0f}, {48, 1, 0.5f, 0.5f, 2.0f, 1024.0f},
      {48, 0, 0.0f, 0.5f, 2.0f, 1024.0f}, {48, 3, 0.0f, 0.5f, 2.0f, 1024.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hintingSize(c.size, c.gridFit, c.angle, c.scaleX, c.scaleY), c.expected)
        << c.gridFit << " at " << c.angle;
  }
}

// An engine with one glyph ('A', glyph 1): a move, a line and a curve in
// 16.16 units scaled by the request's a term; y as the engine gives it
// (down).
class FakeFontEngine : public FontEngineClient {
 public:
  void* openFile(const std::uint8_t* data, std::int32_t) override { return const_cast<std::uint8_t*>(data); }
  void disposeFile(void*) override {}
  void* createFont(void* file) override { return file != nullptr ? &font : nullptr; }
  void setFontClientData(void*, SCharacter*) override {}
  void releaseFont(void*) override {}
  void* createInstance(void*, std::int32_t, std::int32_t, std::int32_t& error) override {
    error = 0;
    return &instance;
  }
  std::int32_t instanceGlyphCount(void*) override { return 2; }
  std::int32_t setInstanceMode(void*, std::int32_t) override { return 0; }
  void releaseInstance(void*) override {}
  std::int32_t glyphForCode(void*, std::uint32_t code, std::uint16_t& glyph) override {
    glyph = code == 'A' ? 1 : code == ' ' ? 2 : 0;
    return 0;
  }
  std::int32_t instanceOutline(void*, std::uint16_t glyph, const std::int32_t m[6],
                               std::vector<OutlineCommand>& out) override {
    requestScale = m[0];
    out.clear();
    if (glyph != 1) return 0;
    const std::int64_t s = m[0];
    auto sc = [s](std::int32_t v) { return std::int32_t(v * s / 0x10000); };
    out.push_back({OutlineCommand::kMoveTo, 0, 0});
    out.push_back({OutlineCommand::kLineTo, sc(0x10000), sc(-0x20000)});
    out.push_back({OutlineCommand::kCurveTo, sc(0x30000), sc(-0x10000), sc(0x20000), sc(0x8000)});
    return 0;
  }
  void* allocate(std::size_t bytes) override { return ::operator new(bytes); }
  void deallocate(void* block) override { ::operator delete(block); }

  int font = 0, instance = 0;
  std::int32_t requestScale = 0;
};

TEST(SADFPathTest, FontEngineOutlinesInTheEmSquare) {
  static const std::uint8_t kFontFile[8] = {'O', 'T', 'T', 'O', 0, 0, 0, 0};
  FakeFontEngine engine;
  SCharacter record(nullptr, 7, kCharShape, 0);
  record.initOutlineFont(engine, kFontFile, sizeof kFontFile);
  struct FreeRecord {
    SCharacter& record;
    ~FreeRecord() { record.freeData(); }
  } freeRecord{record};

  for (float size : {1024.0f, 24.0f}) {
    SADFPath path(nullptr, &record, 'A');
    ASSERT_TRUE(path.buildFromFontEngine(size)) << size;
    EXPECT_EQ(engine.requestScale, std::int32_t(size * 65536)) << "requested at the size";
    const SADFPathData& data = *path.outline();
    EXPECT_EQ(data.contourCount, 1);
    EXPECT_EQ(data.code, std::uint32_t('A'));
    // The engine's unit at the request size is the whole em: the same
    // outline in 1024 units whatever the size, y negated.
    expectElements(data, {{0, 0, 0, 0, 0}, {1, 1024, 2048, 0, 0}, {2, 2048, -512, 3072, 1024}}, "engine outline");
    EXPECT_EQ(data.xMin, 0.0f);
    EXPECT_EQ(data.xMax, 3072.0f) << "the control point counts";
    EXPECT_EQ(data.yMin, -512.0f);
    EXPECT_EQ(data.yMax, 2048.0f);
  }

  SADFPath path(nullptr, &record, 'A');
  ASSERT_TRUE(path.buildFromFontEngine(1024.0f));
  SADFPathData* kept = path.outline();
  path.m_code = 'B';
  EXPECT_FALSE(path.buildFromFontEngine(1024.0f)) << "no glyph for the code";
  EXPECT_EQ(path.outline(), kept);
  EXPECT_FALSE(path.buildFromFontEngine(0.0f)) << "no outline at size 0";
  EXPECT_EQ(path.outline(), kept);
  path.m_code = ' ';
  EXPECT_FALSE(path.buildFromFontEngine(1024.0f)) << "a glyph without commands";
  EXPECT_FALSE(path.hasData()) << "releases the previous data";

  FontMovie m({swfw::defineFont2(fontOf(1, "Swf", {glyph('A', rectangleGlyph(0, 0, 10, -10))}))});
  SADFPath swf(nullptr, m.character(1), 'A');
  EXPECT_FALSE(swf.buildFromFontEngine(1024.0f)) << "a SWF font has no engine outline";
  SADFPath engineFont(nullptr, &record, 'A');
  EXPECT_FALSE(engineFont.buildFromSwfFont(nullptr)) << "an engine font has no glyph shapes";
}

}  // namespace sadf_path_test
