#include "text/engine/layout/engine_font_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "player/core/text_engine_home.h"
#include "player/swf/s_character.h"
#include "tests/text/engine/fixture_fonts.h"
#include "tools/fontwriter/builtin_font.h"

namespace {

// The outline-font calls of the SWF player, on a font-writer CFF font: the
// glyph of a code, the instance the renderer makes (hinting, quadratic
// curves) and the outline it reads as commands.
TEST(EngineFontClientTest, OutlineFontsGetQuadraticOutlines) {
  using namespace fontwriter;
  CffFont cff;
  cff.charstrings = {polygonCharstring({{{0, 0}, {500, 0}, {500, 700}}}),
                     Charstring().num(0).num(0).op(kRmoveto).num(0).num(300).num(200).num(300).num(200).num(0)
                         .op(kRrcurveto).op(kEndchar).bytes};
  SfntFont f = fixture::basicFont({{'A', 1}}, 1000, 2);
  f.version = kOtto;
  f.tables["CFF "] = cffTable(cff);
  const Bytes bytes = writeSfnt(f);
  TextEngineHome home;
  vqt::EngineFontClient client(home);
  void* file = client.openFile(bytes.data(), std::int32_t(bytes.size()));
  ASSERT_NE(file, nullptr);
  void* font = client.createFont(file);
  ASSERT_NE(font, nullptr);
  std::uint16_t glyph = 0;
  EXPECT_EQ(client.glyphForCode(font, 'A', glyph), 0);
  EXPECT_EQ(glyph, 1);
  std::int32_t error = -1;
  void* instance = client.createInstance(font, 2, 1, error);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(client.instanceGlyphCount(instance), 2);
  EXPECT_EQ(client.setInstanceMode(instance, 1), 0);
  const std::int32_t matrix[6] = {20 << 16, 0, 0, 20 << 16, 0, 0};
  std::vector<OutlineCommand> commands;
  ASSERT_EQ(client.instanceOutline(instance, glyph, matrix, commands), 0);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands.front().kind, OutlineCommand::kMoveTo);
  EXPECT_EQ(commands[1].kind, OutlineCommand::kCurveTo);
  EXPECT_EQ(commands.back().kind, OutlineCommand::kLineTo);  // the closing line
  EXPECT_FALSE(home.busy());  // every call gave the guard back
  client.enterGuard();
  EXPECT_EQ(client.instanceGlyphCount(instance), 2);  // nests inside the renderer's hold
  EXPECT_TRUE(home.busy());
  client.leaveGuard();
  EXPECT_FALSE(home.busy());
  client.releaseInstance(instance);
  client.releaseFont(font);
  client.disposeFile(file);
  // A TrueType font has no instance (kind 4).
  const Bytes trueType = writeSfnt(fixture::basicFont({{'A', 1}}));
  void* otherFile = client.openFile(trueType.data(), std::int32_t(trueType.size()));
  void* other = client.createFont(otherFile);
  EXPECT_EQ(client.createInstance(other, 2, 1, error), nullptr);
  EXPECT_EQ(engineErrorKind(error), kEngineUnsupported);
  client.releaseFont(other);
  client.disposeFile(otherFile);
}

// A DefineFont4 character draws through the engine: its glyph for a code,
// and the glyph's edges at the renderer's scale of 1024.
TEST(EngineFontClientTest, DefineFont4CharactersGetTheirEdges) {
  using namespace fontwriter;
  CffFont cff;
  cff.charstrings = {polygonCharstring({{{0, 0}, {10, 0}, {10, 10}}}),
                     polygonCharstring({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}})};
  SfntFont f = fixture::basicFont({{'A', 1}}, 1000, 2);
  f.version = kOtto;
  f.tables["CFF "] = cffTable(cff);
  const Bytes bytes = writeSfnt(f);
  TextEngineHome home;
  vqt::EngineFontClient client(home);
  SCharacter record(nullptr, 4, kCharFont, 0);
  record.initOutlineFont(client, bytes.data(), std::int32_t(bytes.size()));
  EXPECT_EQ(record.glyphIndexForCode('A'), 1);
  EXPECT_EQ(record.glyphIndexForCode('Z'), SCharacter::kNoGlyph);
  class Sink : public GlyphEdgeSink {
   public:
    void beginEdges() override {}
    void addEdge(const OutlineSegment& e) override { edges.push_back(e); }
    std::vector<OutlineSegment> edges;
  } sink;
  record.buildGlyphEdges(nullptr, sink, 1, nullptr);
  ASSERT_EQ(sink.edges.size(), 4u);  // the box's four sides
  std::int32_t maxX = 0, minY = 0;
  for (const OutlineSegment& e : sink.edges) {
    EXPECT_TRUE(e.straight);
    maxX = std::max(maxX, e.anchor2.x);
    minY = std::min(minY, e.anchor2.y);
  }
  // 500 and 700 thousandths of an em of 1024, in twips, y down.
  EXPECT_NEAR(maxX, 512 * 20, 20);
  EXPECT_NEAR(minY, -717 * 20, 40);
  EXPECT_FALSE(home.busy());
  record.freeData();
}

}  // namespace
