// The display node of text lines: bounds from the glyph runs, lines drawn
// on a stage (device-font glyphs through the canvas with an inline graphic,
// embedded DefineFont4 glyphs as outlines or glyph-renderer records), mask
// lines, and the canvas the bitmap cache purges. The embedded font is a CFF
// box (500 x 700 units of 1000) so that pixels can be worked out by hand;
// whole images are compared with goldens.
#include <memory>
#include <vector>

#include "api/display/display_object.h"
#include "player/display/csm_settings.h"
#include "player/display/render_transform.h"
#include "player/swf/player_movies.h"
#include "render/raster/r_color.h"
#include "render/gpu/core_graphics_canvas.h"
#include "render/surface/sub_disp.h"
#include "tests/api/text/text_block_support.h"
#include "tests/player/display/definition_movie.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"
#include "text/engine/layout/engine_font_client.h"
#include "text/engine/layout/line_iterator.h"
#include "text/fields/text_s_object.h"
#include "text/quillet/player_glyph_hooks.h"
#include "tools/fontwriter/cff_writer.h"
#include "tools/fontwriter/cmap_writer.h"
#include "tools/fontwriter/font_tables.h"
#include "tools/fontwriter/sfnt_writer.h"
#include "tools/swfwriter/swf_tags.h"

namespace text_api_test {
namespace {

using display_test::pixelAt;
using zemplar::TextLineObject;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// "A" and "B" are one box glyph, 500 x 700 units of 1000 on the baseline.
fontwriter::Bytes boxFont() {
  fontwriter::CffFont cff;
  cff.name = "Box";
  cff.fontBBox = {0, 0, 500, 700};
  cff.privateDict.defaultWidthX = 600;
  const fontwriter::Bytes box = fontwriter::polygonCharstring({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}});
  cff.charstrings = {box, box};
  fontwriter::SfntFont font;
  font.version = fontwriter::kOtto;
  font.tables["CFF "] = fontwriter::cffTable(cff);
  fontwriter::Os2Fields os2;
  os2.typoAscender = 700;
  os2.typoDescender = -300;
  font.tables["OS/2"] = fontwriter::os2Table(os2);
  font.tables["cmap"] = fontwriter::cmapTable({{3, 1, fontwriter::cmapFormat4({{'A', 1}, {'B', 1}})}});
  fontwriter::HeadFields head;
  head.unitsPerEm = 1000;
  head.xMax = 500;
  head.yMax = 700;
  font.tables["head"] = fontwriter::headTable(head);
  font.tables["hhea"] = fontwriter::horizontalHeader(700, -300, 0, 2);
  font.tables["hmtx"] = fontwriter::metricsTable({{600, 0}, {600, 0}});
  font.tables["maxp"] = fontwriter::maxpTable(2, false);
  font.tables["post"] = fontwriter::postTable(-75, 50);
  return fontwriter::writeSfnt(font);
}

// Outlives the movie (a base destroyed after the fixture): the engine font
// of its font character is released through the client.
struct FontEngineBase {
  std::unique_ptr<vqt::EngineFontClient> fontClient;
};

class TextLineNodeTest : public FontEngineBase, public TextBlockFixture {
 protected:
  // The root movie holds the box font as "Box" (DefineFont4).
  void SetUp() override {
    glyphHooks = std::make_unique<quillet::PlayerGlyphHooks>(*player);
    player->m_glyphTextHooks = glyphHooks.get();
    fontClient = std::make_unique<vqt::EngineFontClient>(player->textEngineHome());
    movies->setFontEngine(fontClient.get());
    const fontwriter::Bytes font = boxFont();
    loadMovie([&](swfw::TagStream& tags) { tags.add(swfw::defineFont4(1, 0x04, "Box", font)); });
  }
  void TearDown() override {
    stage->root()->freeRenderCacheTree(false);
    if (canvas != nullptr) stage->mainSurface()->setCanvas(nullptr);
    player->m_glyphTextHooks = nullptr;
    TextBlockFixture::TearDown();
  }

  zemplar::ElementFormatObject* boxFormat(double size, const char* renderingMode, const char* hinting = "none") {
    auto* description = static_cast<zemplar::FontDescriptionObject*>(top->constructWithFormat<"SSSSSS">(
        top->playerClass(zemplar::FontDescriptionObject::kPlayerClassId), str("Box"), str("normal"), str("normal"),
        str("embeddedCFF"), str(renderingMode), str(hinting)));
    return kept.keep(static_cast<zemplar::ElementFormatObject*>(top->constructWithFormat<"on">(
        top->playerClass(zemplar::ElementFormatObject::kPlayerClassId), description, size)));
  }
  TextLineObject* lineOf(zemplar::ScriptObject* content, double width = 1000) {
    return TextBlockFixture::lineOf(call(newBlock(content), "createTextLine", {atom::kNullObject, num(width)}));
  }
  TextSObject* nodeOf(TextLineObject* line) { return static_cast<TextSObject*>(line->node()); }
  // The line on the root at (x, y) pixels.
  void show(TextLineObject* line, double x, double y) {
    set(line, "x", num(x));
    set(line, "y", num(y));
    call(rootObject(), "addChild", {line->toAtom()});
  }
  zemplar::ScriptObject* redBox(double size) {
    zemplar::ScriptObject* shape = kept.keep(top->constructWithFormat<"">(top->playerClass(zemplar::DisplayObject::kShapeClass)));
    zemplar::ScriptObject* g = object(get(shape, "graphics"));
    call(g, "beginFill", {num(0xCC2200)});
    call(g, "drawRect", {num(0), num(0), num(size), num(size)});
    call(g, "endFill");
    return shape;
  }
  // Renders the stage into a white canvas of width x height pixels, one
  // pixel a pixel.
  void render(std::int32_t width, std::int32_t height) {
    if (canvas == nullptr) {
      canvas = std::make_unique<render_test::MemoryCanvas>(width, height, kCanvasArgb32Premultiplied);
      stage->mainSurface()->setCanvas(canvas.get());
      stage->setStageMatrix({0, width * 20, 0, height * 20}, {0, width, 0, height}, 0, DisplayList::kScaleExactFit);
    }
    stage->invalidateAll();
    stage->render();
  }
  std::int32_t countNotWhite(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    std::int32_t n = 0;
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = x0; x < x1; ++x) n += pixelAt(*canvas, x, y) != kWhite;
    return n;
  }

  std::unique_ptr<render_test::MemoryCanvas> canvas;
  std::unique_ptr<quillet::PlayerGlyphHooks> glyphHooks;
};

TEST_F(TextLineNodeTest, GlyphBoundsAreTheScaledFontBoxAroundTheGlyphs) {
  // One box at 20 pixels: 10 x 14 pixels from the origin, one pixel more
  // right and down; in twips.
  TextSObject* node = nodeOf(lineOf(textElement("A", boxFormat(20, "normal"))));
  ASSERT_NE(node, nullptr);
  const SRECT& b = node->glyphBounds();
  EXPECT_EQ(b.xmin, 0);
  EXPECT_EQ(b.ymin, -280);
  EXPECT_EQ(b.xmax, 220);
  EXPECT_EQ(b.ymax, 20);

  // A quarter turn (code 1, "rotate270") lays the box on its side: 14
  // pixels wide and 10 tall, plus the pixel each way.
  zemplar::ElementFormatObject* turned = boxFormat(20, "normal");
  set(turned, "textRotation", strAtom("rotate270"));
  const SRECT& r = nodeOf(lineOf(textElement("A", turned)))->glyphBounds();
  EXPECT_EQ(r.xmax - r.xmin, 300);
  EXPECT_EQ(r.ymax - r.ymin, 220);

  // Without glyphs the node has no bounds and still draws its children
  // (the line's inline graphic).
  TextLineObject* line = lineOf(group({textElement("A", boxFormat(20, "normal")), graphicElement(redBox(8), 8, 8)}));
  ASSERT_NE(line, nullptr);
  TextSObject* emptied = nodeOf(line);
  SRECT box;
  emptied->getTextLineBounds(box);
  emptied->setLine(box, nullptr);
  EXPECT_TRUE(rectIsEmpty(emptied->glyphBounds()));
  show(line, 0, 12);
  render(32, 16);
  const std::int32_t gx = std::int32_t(numberOf(object(call(line, "getChildAt", {num(0)})), "x"));
  EXPECT_EQ(pixelAt(*canvas, gx + 4, 8), 0xFFCC2200u) << "the child is drawn";
  EXPECT_EQ(pixelAt(*canvas, 5, 8), kWhite) << "no glyph";
}

TEST_F(TextLineNodeTest, DeviceFontLineWithAnInlineGraphic) {
  TextLineObject* line =
      lineOf(group({textElement("Hello ", format(16)), graphicElement(redBox(12), 12, 12), textElement(" sprax", format(16))}));
  ASSERT_NE(line, nullptr);
  ASSERT_GT(line->engineLine()->deviceGlyphCount, 0);
  show(line, 4, 24);
  render(120, 32);
  EXPECT_FALSE(player->hasCorruptContent());
  EXPECT_EQ(raster_test::compareWithGolden(*canvas, "text_line_device_font_graphic"), "");

  // The graphic sits on the baseline after "Hello "; the glyphs are dark
  // ink between it and the line's start; nothing above the ascent.
  const double graphicX = numberOf(object(call(line, "getChildAt", {num(0)})), "x");
  const std::int32_t gx = std::int32_t(4 + graphicX);
  EXPECT_EQ(pixelAt(*canvas, gx + 6, 24 - 6), 0xFFCC2200u);
  EXPECT_GT(countNotWhite(4, 8, gx - 1, 25), 40) << "\"Hello\" is drawn";
  EXPECT_GT(countNotWhite(gx + 13, 8, 120, 25), 40) << "\"sprax\" is drawn";
  EXPECT_EQ(countNotWhite(0, 0, 120, 4), 0);
  TextSObject* node = nodeOf(line);
  EXPECT_TRUE(node->hasCanvas());
  EXPECT_GE(node->getMemorySize(), sizeof(TextSObject) + 40u * 16u * 4u) << "the canvas counts";
}

TEST_F(TextLineNodeTest, PurgedCanvasReturnsAtTheNextRender) {
  TextLineObject* line = lineOf(textElement("Hello", format(16)));
  show(line, 2, 20);
  render(64, 24);
  TextSObject* node = nodeOf(line);
  ASSERT_TRUE(node->hasCanvas());
  const std::int32_t ink = countNotWhite(0, 0, 64, 24);
  EXPECT_GT(ink, 20);
  // The node holds one lock on its canvas, however often it draws.
  render(64, 24);
  EXPECT_EQ(node->canvasLockCount(), 1);

  EXPECT_GT(movies->bitmapCache()->purge(~std::uint64_t(0)), 0u);
  EXPECT_FALSE(node->hasCanvas());
  EXPECT_EQ(node->m_colors, nullptr) << "the drawing that showed the canvas went with it";

  render(64, 24);
  EXPECT_TRUE(node->hasCanvas());
  EXPECT_EQ(node->canvasLockCount(), 1);
  EXPECT_EQ(countNotWhite(0, 0, 64, 24), ink);
}

TEST_F(TextLineNodeTest, DefineFont4LineInCffMode) {
  // "ABA" at 20 pixels: boxes 10 x 14 pixels every 12 pixels.
  TextLineObject* line = lineOf(textElement("ABA", boxFormat(20, "cff", "horizontalStem")));
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->engineLine()->embeddedGlyphCount, 3);
  show(line, 3, 20);
  render(48, 24);
  EXPECT_FALSE(player->hasCorruptContent());
  EXPECT_EQ(raster_test::compareWithGolden(*canvas, "text_line_define_font4_cff"), "");
  // Box interiors are dark, the gaps between them white.
  for (std::int32_t left : {3, 15, 27}) {
    EXPECT_LT(pixelAt(*canvas, left + 5, 13) & 0xFF, 0x40u) << left;
    EXPECT_EQ(pixelAt(*canvas, left + 11, 13), kWhite) << left;
  }
  EXPECT_EQ(pixelAt(*canvas, 8, 3), kWhite) << "above the boxes";
  const CSMSettings* settings = nodeOf(line)->extra().csmSettings;
  ASSERT_NE(settings, nullptr) << "\"cff\" runs set the node's renderer settings";
  EXPECT_EQ(settings->antiAliasType, CSMSettings::kAdvancedRenderer);
  EXPECT_EQ(settings->gridFitType, 2);
}

TEST_F(TextLineNodeTest, NormalRenderingModeDrawsOutlinesAndLeavesTheSettings) {
  TextLineObject* line = lineOf(textElement("AB", boxFormat(20, "normal")));
  show(line, 3, 20);
  render(32, 24);
  TextSObject* node = nodeOf(line);
  EXPECT_EQ(node->extra().csmSettings, nullptr);
  for (const RColor* c = node->m_colors; c != nullptr; c = c->m_next)
    EXPECT_EQ(c->m_type, kColorSolid) << "outlines under the run's colour only";
  // Outlines cover whole pixels: box 1 is x 3..13, y 6..20.
  EXPECT_EQ(pixelAt(*canvas, 3, 6), 0xFF000000u);
  EXPECT_EQ(pixelAt(*canvas, 12, 19), 0xFF000000u);
  EXPECT_EQ(pixelAt(*canvas, 13, 19), kWhite);
  EXPECT_EQ(pixelAt(*canvas, 3, 5), kWhite);
  EXPECT_EQ(pixelAt(*canvas, 3, 20), kWhite);
}

TEST_F(TextLineNodeTest, MaskLineFillsTheMaskColourWithoutGlyphBitmaps) {
  TextLineObject* line = lineOf(textElement("AB", boxFormat(20, "cff")));
  TextSObject* node = nodeOf(line);
  ASSERT_NE(node, nullptr);
  show(line, 0, 20);
  node->setClipDepth(5);
  RenderTransform t;
  matrixSetIdentity(t.matrix, true);
  t.colorTransform.setIdentity();
  node->freeRenderCache();
  node->buildDrawing(t, nullptr, false, false);
  std::int32_t clips = 0;
  for (const RColor* c = node->m_colors; c != nullptr; c = c->m_next) {
    EXPECT_EQ(c->m_type, kColorClip);
    ++clips;
  }
  EXPECT_EQ(clips, 1);
  EXPECT_NE(node->m_edges, nullptr);
  node->freeRenderCache();
}

TEST_F(TextLineNodeTest, MixedLineKeepsItsOutlinesWhenTheCanvasChangesSize) {
  // A box of the embedded font, then device text: at twice the width the
  // device canvas is made anew while the outlines are already built.
  TextLineObject* line = lineOf(group({textElement("A", boxFormat(20, "normal")), textElement("Hello", format(16))}));
  ASSERT_NE(line, nullptr);
  ASSERT_GT(line->engineLine()->embeddedGlyphCount, 0);
  ASSERT_GT(line->engineLine()->deviceGlyphCount, 0);
  show(line, 3, 20);
  render(160, 24);
  EXPECT_EQ(pixelAt(*canvas, 8, 12), 0xFF000000u) << "the box";
  set(line, "scaleX", num(2));
  render(160, 24);
  EXPECT_TRUE(nodeOf(line)->hasCanvas());
  EXPECT_EQ(pixelAt(*canvas, 8, 12), 0xFF000000u) << "the box, wider";
  EXPECT_EQ(pixelAt(*canvas, 20, 12), 0xFF000000u) << "the box, wider";
}

TEST_F(TextLineNodeTest, HugeMatricesKeepTheCanvasOnTheStage) {
  // Glyph bounds under these matrices reach the ends of the device range.
  TextLineObject* line = lineOf(textElement("Hello", format(16)));
  show(line, 2, 20);
  render(64, 24);
  TextSObject* node = nodeOf(line);
  const std::uint64_t drawn = node->getMemorySize();
  for (const double scale : {1e8, -1e8}) {
    RenderTransform t;
    matrixSetIdentity(t.matrix, true);
    matrixToFloat(t.matrix);
    matrixSetValues(t.matrix, scale, 0, 0, scale, 0, 0);
    t.colorTransform.setIdentity();
    node->freeRenderCache();
    node->buildDrawing(t, nullptr, false, false);
    EXPECT_TRUE(node->hasCanvas()) << scale << ": the whole stage is covered";
    EXPECT_LE(node->getMemorySize(), drawn + 64u * 24u * 4u) << scale << ": at most the stage's pixels";
  }
  node->freeRenderCache();
}

}  // namespace
}  // namespace text_api_test

namespace text_api_test {
namespace {

// On a stage whose canvas is a plain graphics canvas, device text is drawn
// straight into it (no canvas of the node's own), over what lies below and
// under what comes after, with the pixels the canvas path gives; a masked
// line still goes through the node's canvas.
TEST_F(TextLineNodeTest, DeviceTextGoesStraightIntoAGraphicsCanvas) {
  TextLineObject* line = lineOf(textElement("Hello", format(16)));
  show(line, 2, 20);
  render(64, 24);
  TextSObject* node = nodeOf(line);
  ASSERT_TRUE(node->hasCanvas());
  std::vector<std::uint32_t> throughCanvas;
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 64; ++x) throughCanvas.push_back(pixelAt(*canvas, x, y));

  ZRCoreGraphicsCanvas target(nullptr, 64, 24, kCanvasArgb32Premultiplied, kCanvasMemory);
  ASSERT_TRUE(target.createBitmapContext());
  stage->mainSurface()->setCanvas(&target);
  stage->invalidateAll();
  stage->render();
  EXPECT_FALSE(node->hasCanvas()) << "no canvas of its own";
  std::int32_t ink = 0, apart = 0;
  for (std::int32_t y = 0; y < 24; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const std::uint32_t p =
          reinterpret_cast<const std::uint32_t*>(target.pixels + std::ptrdiff_t(target.rowBytes) * y)[x];
      const std::uint32_t q = throughCanvas[std::size_t(y * 64 + x)];
      ink += p != kWhite;
      for (int shift = 0; shift < 32; shift += 8)
        apart = std::max<std::int32_t>(apart, std::abs(std::int32_t(p >> shift & 0xFF) - std::int32_t(q >> shift & 0xFF)));
    }
  EXPECT_GT(ink, 20);
  EXPECT_LE(apart, 2) << "the same pixels as through the canvas";

  // A mask clips by its shape, which the direct drawing cannot follow.
  zemplar::ScriptObject* mask = redBox(30);
  call(rootObject(), "addChild", {mask->toAtom()});
  set(line, "mask", mask->toAtom());
  stage->invalidateAll();
  stage->render();
  EXPECT_TRUE(node->hasCanvas());
  stage->root()->freeRenderCacheTree(false);
  stage->mainSurface()->setCanvas(canvas.get());
}

}  // namespace
}  // namespace text_api_test
