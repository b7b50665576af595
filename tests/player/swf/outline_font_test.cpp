// Tests of outline fonts: records made for the text engine, the engine
// objects made on first use and retried after a failure, the glyph and code
// maps, outline segments in twips and the glyph edges, and the order in which
// the engine gets its objects back.
#include "player/swf/outline_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/swf/script_player.h"
#include "tests/player/swf/test_movie_host.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

// Letters map to glyphs 1..26 in both cases (so a glyph has two codes);
// every other code has glyph 0. Glyph 5's outline is a move, a line and a
// curve, scaled by the matrix's a term (in 16.16).
class FakeFontEngine : public FontEngineClient {
 public:
  void* openFile(const std::uint8_t* data, std::int32_t) override {
    log.push_back("open");
    return failOpens-- > 0 ? nullptr : const_cast<std::uint8_t*>(data);
  }
  void disposeFile(void*) override { log.push_back("dispose"); }
  void* createFont(void* file) override { return file != nullptr ? &font : nullptr; }
  void setFontClientData(void*, SCharacter* c) override { client = c; }
  void releaseFont(void*) override { log.push_back("release font"); }
  void* createInstance(void*, std::int32_t a, std::int32_t b, std::int32_t& error) override {
    error = a == 2 && b == 1 ? 0 : 1;
    return &instance;
  }
  std::int32_t instanceGlyphCount(void*) override { return 27; }
  std::int32_t setInstanceMode(void*, std::int32_t m) override {
    mode = m;
    return 0;
  }
  void releaseInstance(void*) override { log.push_back("release instance"); }
  std::int32_t glyphForCode(void*, std::uint32_t code, std::uint16_t& glyph) override {
    ++lookups;
    if (code == failCode) return 3;
    glyph = code >= 'A' && code <= 'Z' ? std::uint16_t(code - 'A' + 1)
            : code >= 'a' && code <= 'z' ? std::uint16_t(code - 'a' + 1)
                                         : 0;
    return 0;
  }
  std::int32_t instanceOutline(void*, std::uint16_t glyph, const std::int32_t m[6],
                               std::vector<OutlineCommand>& out) override {
    lastMatrix.assign(m, m + 6);
    ++guarded;
    out.clear();
    if (glyph != 5) return 1;
    const std::int64_t s = m[0];
    auto sc = [s](std::int32_t v) { return std::int32_t(v * s / 0x10000); };
    out.push_back({OutlineCommand::kMoveTo, sc(0x10000), sc(-0x10000)});
    out.push_back({OutlineCommand::kLineTo, sc(-0xA00), sc(-0xA00)});
    out.push_back({OutlineCommand::kCurveTo, sc(0x8000), 0, sc(0x10000), sc(0x10000)});
    return 0;
  }
  void* allocate(std::size_t bytes) override {
    log.push_back("allocate " + std::to_string(bytes));
    return ::operator new(bytes);
  }
  void deallocate(void* block) override {
    log.push_back("deallocate");
    ::operator delete(block);
  }
  void enterGuard() override { ++guardDepth; }
  void leaveGuard() override { --guardDepth; }

  int font = 0, instance = 0;
  int failOpens = 0;
  std::uint32_t failCode = 0x10000;
  int lookups = 0, mode = -1, guarded = 0, guardDepth = 0;
  SCharacter* client = nullptr;
  std::vector<std::int32_t> lastMatrix;
  std::vector<std::string> log;
};

const std::uint8_t kFontFile[8] = {'O', 'T', 'T', 'O', 0, 0, 0, 0};

TEST(OutlineFontTest, TwipsFromEngineUnits) {
  const struct {
    std::int32_t units, twips;
  } cases[] = {{0, 0},           {0x10000, 20},     {-0x10000, -20}, {0x8000, 10},
               {-0x8000, -10},   {0x180, 0},        {0x1000, 1},     {-0xA00, -1},
               {0x7FFFFFFF, 655360}};
  for (const auto& c : cases) EXPECT_EQ(outlineUnitsToTwips(c.units), c.twips) << c.units;
}

TEST(OutlineFontTest, EngineObjectsOnFirstUseAndRetriedAfterAFailure) {
  FakeFontEngine engine;
  engine.failOpens = 1;
  auto* record = new SCharacter(nullptr, 9, kCharShape, 0);
  record->initOutlineFont(engine, kFontFile, sizeof kFontFile);
  EXPECT_EQ(record->type, kCharFont);
  EXPECT_EQ(record->tagCode, 91);
  EXPECT_EQ(record->data, kFontFile);
  EXPECT_TRUE(rectIsEmpty(record->bounds));
  EXPECT_EQ(record->outlineFont()->m_fontFlags, 4);

  EXPECT_EQ(record->getFontObject(), nullptr) << "the file could not be parsed";
  EXPECT_EQ(record->getFontObject(), &engine.font) << "the next call tries again";
  EXPECT_EQ(engine.client, record);
  EXPECT_EQ(record->getFontInstance(), &engine.instance);
  EXPECT_EQ(engine.mode, 1);
  EXPECT_EQ(record->outlineFont()->m_glyphCount, 27);

  EXPECT_EQ(record->glyphIndexForCode('C'), 3);
  EXPECT_EQ(record->glyphIndexForCode('c'), 3);
  EXPECT_EQ(record->glyphIndexForCode('1'), SCharacter::kNoGlyph) << "glyph 0";

  // A failing lookup abandons the table; the next call builds it again.
  engine.failCode = 0x1234;
  EXPECT_EQ(record->codeForGlyphIndex(3), SCharacter::kNoGlyph);
  EXPECT_EQ(record->outlineFont()->m_glyphToCode, nullptr);
  engine.failCode = 0x10000;
  engine.lookups = 0;
  EXPECT_EQ(record->codeForGlyphIndex(3), 'C') << "the lower of the two codes";
  EXPECT_EQ(engine.lookups, 0x10000);
  EXPECT_EQ(record->codeForGlyphIndex(0), 0) << "every other code has glyph 0; code 0 is the lowest";
  EXPECT_EQ(record->codeForGlyphIndex(27), SCharacter::kNoGlyph);
  EXPECT_EQ(engine.lookups, 0x10000) << "the table is built once";

  // Freeing gives the objects back in order.
  engine.log.clear();
  record->freeData();
  EXPECT_EQ(engine.log, (std::vector<std::string>{"deallocate", "release instance", "release font", "dispose"}));
  delete record;
}

TEST(OutlineFontTest, SegmentsAndGlyphEdges) {
  FakeFontEngine engine;
  SCharacter record(nullptr, 9, kCharFont, 0);
  record.initOutlineFont(engine, kFontFile, sizeof kFontFile);

  MATRIX flipped;  // a float matrix reaches the engine in fixed form, y flipped
  matrixSetValues(flipped, 1.0, 0.5, 0.0, 1.0, 0, 0);
  matrixToFloat(flipped);
  ASSERT_EQ(flipped.form, kMatrixFloat);
  record.loadGlyphOutline(5, flipped);
  EXPECT_EQ(engine.lastMatrix, (std::vector<std::int32_t>{0x10000, -0x8000, 0, -0x10000, 0, 0}));
  EXPECT_EQ(engine.guardDepth, 0);

  OutlineSegment s;
  EXPECT_EQ(record.nextOutlineSegment(nullptr, s), SCharacter::kSegmentMove);
  EXPECT_EQ(s.anchor2.x, 20);
  EXPECT_EQ(s.anchor2.y, -20);
  EXPECT_EQ(record.nextOutlineSegment(nullptr, s), SCharacter::kSegmentEdge);
  EXPECT_TRUE(s.straight);
  EXPECT_EQ(s.anchor1.x, 20);
  EXPECT_EQ(s.anchor2.x, -1);
  EXPECT_EQ(s.control.x, 9) << "(20 - 1) halved";
  EXPECT_EQ(s.control.y, -11) << "(-20 - 1) halved toward minus infinity";
  EXPECT_EQ(record.nextOutlineSegment(nullptr, s), SCharacter::kSegmentEdge);
  EXPECT_FALSE(s.straight);
  EXPECT_EQ(s.anchor1.x, -1);
  EXPECT_EQ(s.control.x, 10);
  EXPECT_EQ(s.anchor2.y, 20);
  EXPECT_EQ(record.nextOutlineSegment(nullptr, s), SCharacter::kSegmentEnd);

  // Edges at a scale of 1024, moved by the matrix given.
  class Sink : public GlyphEdgeSink {
   public:
    void beginEdges() override { ++begun; }
    void addEdge(const OutlineSegment& e) override { edges.push_back(e); }
    int begun = 0;
    std::vector<OutlineSegment> edges;
  } sink;
  MATRIX shift;
  shift.tx = 100;
  record.buildGlyphEdges(nullptr, sink, 5, &shift);
  EXPECT_EQ(engine.lastMatrix[0], 0x4000000);
  EXPECT_EQ(sink.begun, 1);
  ASSERT_EQ(sink.edges.size(), 2u) << "the move adds no edge";
  EXPECT_EQ(sink.edges[0].anchor1.x, 1024 * 20 + 100);
  EXPECT_EQ(sink.edges[1].anchor2.y, 1024 * 20);

  // A glyph the engine has no outline for ends at once.
  record.loadGlyphOutline(6, MATRIX());
  EXPECT_EQ(record.nextOutlineSegment(nullptr, s), SCharacter::kSegmentEnd);
  record.freeData();
}

// A DefineFont4 record gets its engine objects from the movie's host.
TEST(OutlineFontTest, FontTagRecordsUseTheHostsEngine) {
  class EngineHost : public TestMovieHost {
   public:
    FontEngineClient* fontEngine() override { return engine; }
    FontEngineClient* engine = nullptr;
  } host;
  FakeFontEngine engine;
  ScriptPlayer movie(host);
  SCharacter* font = movie.createCharacter(3);
  font->type = kCharFont;
  font->tagCode = 91;
  font->data = kFontFile;
  font->dataLength = sizeof kFontFile;
  EXPECT_EQ(font->getFontObject(), nullptr) << "no engine";
  host.engine = &engine;
  EXPECT_EQ(font->getFontObject(), &engine.font);
  SCharacter* shape = movie.createCharacter(4);
  EXPECT_EQ(shape->outlineFont(), nullptr);
  EXPECT_EQ(shape->glyphIndexForCode('A'), SCharacter::kNoGlyph);
}

// A DefineFont4 record made while an engine is there stays linked in the
// dictionary: characters defined before it whose ids share its chain (the
// low 7 bits) are still found.
TEST(OutlineFontTest, AnOutlineFontKeepsTheCharactersOfItsDictionaryChain) {
  class EngineHost : public TestMovieHost {
   public:
    FontEngineClient* fontEngine() override { return &engine; }
    FakeFontEngine engine;
  } host;
  swfw::TagStream tags;
  tags.add(swfw::defineBinaryData(1, kFontFile)).add(swfw::defineBinaryData(129, kFontFile));
  tags.add(swfw::defineFont4(257, 0, "Outline", kFontFile));
  tags.add(swfw::showFrame()).add(swfw::endTag());
  swfw::MovieHeader header;
  header.version = 10;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  ScriptPlayer movie(host);
  movie.pushSwfData(file.data(), std::int32_t(file.size()));
  ASSERT_EQ(movie.gotoFrame(0, false), 0);
  ASSERT_NE(movie.findCharacter(257), nullptr);
  EXPECT_NE(movie.findCharacter(257)->outlineFont(), nullptr);
  EXPECT_NE(movie.findCharacter(129), nullptr);
  EXPECT_NE(movie.findCharacter(1), nullptr);
}

}  // namespace
