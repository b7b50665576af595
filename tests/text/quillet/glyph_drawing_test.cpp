// tests/text/quillet/glyph_drawing_test.cpp: static text through the glyph
// renderer (records placed into a glyph run, painted through the bitmap
// cache), position snapping and the skip counts of sub-pixel bitmaps.
#include "text/quillet/glyph_drawing.h"

#include <gtest/gtest.h>

#include "player/display/csm_settings.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/r_color.h"
#include "tests/player/display/definition_movie.h"
#include "tests/render/raster/golden_png.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/player_glyph_hooks.h"
#include "text/quillet/quillet.h"
#include "tools/swfwriter/shape_builder.h"

namespace {

using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

TEST(GlyphSnapTest, SnapsByFontKindAndGridFit) {
  struct Case {
    const char* name;
    bool defineFont4;
    float angle;
    std::int32_t gridFit;
    float x, y, expectedX, expectedY;
  };
  const Case cases[] = {
      {"swf_font_pixel_fit", false, 0.0f, 1, 10.3f, 5.4f, 10.75f, 5.0f},
      {"font4_pixel_fit", true, 0.0f, 1, 10.3f, 5.4f, 10.25f, 5.0f},
      {"swf_font_no_fit", false, 0.0f, 0, 10.3f, 5.4f, 10.75f, 5.5f},
      {"font4_quarter_turn", true, 1.5705f, 1, 10.3f, 5.4f, 10.0f, 5.5f},
      {"not_a_right_angle", false, 0.3f, 1, 10.3f, 5.4f, 10.3f, 5.4f},
  };
  for (const Case& c : cases) {
    float x = c.x, y = c.y;
    quillet::snapGlyphPosition(c.defineFont4, c.angle, c.gridFit, x, y);
    EXPECT_FLOAT_EQ(x, c.expectedX) << c.name;
    EXPECT_FLOAT_EQ(y, c.expectedY) << c.name;
  }
}

TEST(GlyphPaintTest, SkipCountsOfUncoveredPixels) {
  alignas(8) std::uint8_t block[sizeof(quillet::GlyphBitmap) + 6 * 4];
  auto* bitmap = reinterpret_cast<quillet::GlyphBitmap*>(block);
  bitmap->kind = 1;
  bitmap->width = 6;
  bitmap->height = 1;
  bitmap->pixels = block + sizeof(quillet::GlyphBitmap);
  const std::uint32_t row[6] = {0xFF102030, 0, 0, 0x01000000, 0, 0};
  std::memcpy(bitmap->pixels, row, sizeof row);
  quillet::encodeSkipCounts(*bitmap);
  std::uint32_t out[6];
  std::memcpy(out, bitmap->pixels, sizeof out);
  const std::uint32_t expectedTop[6] = {0, 1, 0, 0, 255, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i] >> 24, expectedTop[i]) << i;
  EXPECT_EQ(out[0] & 0xFFFFFF, 0x102030u) << "coverage kept";
}

// The fixture of the display list's render test: "ABA" in DefineFont3 boxes,
// here with CSMTextSettings selecting the advanced renderer.
std::vector<swfw::Tag> advancedTextTags() {
  swfw::Font font;
  font.id = 1;
  font.name = "Boxes";
  const auto box = [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    swfw::ShapeBuilder s;
    s.fill1(1).rectangle({x0, x1, y0, y1});
    return s.shape();
  };
  font.glyphs.push_back({'A', box(2000, -14000, 8000, 0), 10240, {}});
  font.glyphs.push_back({'B', box(1000, -8000, 16000, 0), 18000, {}});
  swfw::TextRecord record;
  record.fontId = 1;
  record.textHeight = 240;
  record.color = swfw::Rgba{0, 0, 0, 255};
  record.xOffset = 40;
  record.yOffset = 300;
  record.glyphs = {{0, 140}, {1, 220}, {0, 140}};
  return {swfw::defineFont3(font), swfw::defineText(false, 2, {0, 640, 0, 400}, {}, {record})};
}

// The settings body after the text id: advanced renderer, pixel grid fit,
// thickness and sharpness 0.
const std::uint8_t kAdvancedSettings[9] = {0x48, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(StaticTextRenderTest, AdvancedSettingsPlaceGlyphRecords) {
  StageFixture f(10, true);
  DefinitionMovie defs(advancedTextTags());
  SCharacter* text = defs.character(2);
  ASSERT_NE(text, nullptr);
  text->typeData.text.csmSettings = kAdvancedSettings;
  text->typeData.text.csmLength = 9;
  quillet::PlayerGlyphHooks hooks(*f.player);
  f.player->m_glyphTextHooks = &hooks;
  render_test::MemoryCanvas canvas(32, 20, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 640, 0, 400}, {0, 32, 0, 20}, 2, DisplayList::kScaleExactFit);
  SObject* object = placeCharacter(f, text, 1);
  ASSERT_NE(object, nullptr);
  object->setThread(f.root().thread());
  f.stage->render();
  EXPECT_FALSE(f.player->hasCorruptContent());
  RColor* run = nullptr;
  for (RColor* c = object->m_colors; c != nullptr; c = c->m_next) {
    if (c->m_type == kColorGlyph8) run = c;
  }
  ASSERT_NE(run, nullptr) << "a glyph run colour";
  ASSERT_NE(run->densityInfo(), nullptr);
  EXPECT_EQ(run->densityInfo()->m_count, 3) << "one record per glyph";
  EXPECT_NE(quillet::getQuilletForPlayer(*f.player)->m_bitmapCache, nullptr);
  EXPECT_EQ(pixelAt(canvas, 13, 3), 0xFFFFFFFFu) << "above the text";
  EXPECT_LT(pixelAt(canvas, 4, 12) & 0xFF, 0x40u) << "inside the first A";
  EXPECT_LT(pixelAt(canvas, 13, 12) & 0xFF, 0x40u) << "inside the B";
  EXPECT_EQ(pixelAt(canvas, 13, 8), 0xFFFFFFFFu) << "above the B";
  const std::uint32_t edge = pixelAt(canvas, 3, 12) & 0xFF;
  EXPECT_TRUE(edge > 0x40 && edge < 0xE0) << "the A's left edge is partly covered: " << edge;
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "static_text_glyph_renderer"), "");
  f.stage->root()->freeRenderCacheTree(false);
  f.player->m_glyphTextHooks = nullptr;
}

TEST(StaticTextRenderTest, CachesEmptyThirtySecondsLater) {
  StageFixture f(10, true);
  DefinitionMovie defs(advancedTextTags());
  SCharacter* text = defs.character(2);
  text->typeData.text.csmSettings = kAdvancedSettings;
  text->typeData.text.csmLength = 9;
  quillet::PlayerGlyphHooks hooks(*f.player);
  f.player->m_glyphTextHooks = &hooks;
  render_test::MemoryCanvas canvas(32, 20, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 640, 0, 400}, {0, 32, 0, 20}, 2, DisplayList::kScaleExactFit);
  SObject* object = placeCharacter(f, text, 1);
  object->setThread(f.root().thread());
  quillet::ageGlyphCaches(*f.player, 1000, 0);
  f.stage->render();
  quillet::Quillet* q = quillet::getQuilletForPlayer(*f.player);
  ASSERT_NE(q->m_outlineCache, nullptr);
  EXPECT_GT(q->m_outlineCache->count, 0u);
  EXPECT_GT(q->m_bitmapCache->count, 0u);
  f.stage->root()->freeRenderCacheTree(false);
  quillet::ageGlyphCaches(*f.player, 31001, 1001);
  EXPECT_EQ(q->m_outlineCache->count, 0u);
  EXPECT_EQ(q->m_bitmapCache->count, 0u);
  f.player->m_glyphTextHooks = nullptr;
}

}  // namespace
