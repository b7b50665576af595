// tests/text/quillet/glyph_drawing_test.cpp: static text through the glyph
// renderer (records placed into a glyph run, painted through the bitmap
// cache), position snapping and the skip counts of sub-pixel bitmaps.
#include "text/quillet/glyph_drawing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "player/core/text_engine_home.h"
#include "player/display/csm_settings.h"
#include "player/swf/outline_font.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"
#include "tests/player/display/definition_movie.h"
#include "tests/render/raster/golden_png.h"
#include "tests/text/engine/fixture_fonts.h"
#include "tests/text/quillet/font_fixture.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/player_glyph_hooks.h"
#include "player/swf/font_tags.h"
#include "text/quillet/core/glyph_placement.h"
#include "text/quillet/quillet.h"
#include "text/engine/layout/engine_font_client.h"
#include "text/quillet/text_settings.h"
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

// The text of advancedTextTags drawn with the glyph renderer on a 32 x 20
// canvas; the placed records stay in the text's glyph run.
struct AdvancedText {
  AdvancedText() : defs(advancedTextTags()), hooks(*f.player), canvas(32, 20, kCanvasArgb32Premultiplied) {
    text = defs.character(2);
    text->typeData.text.csmSettings = kAdvancedSettings;
    text->typeData.text.csmLength = 9;
    f.player->m_glyphTextHooks = &hooks;
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 640, 0, 400}, {0, 32, 0, 20}, 2, DisplayList::kScaleExactFit);
    object = placeCharacter(f, text, 1);
    object->setThread(f.root().thread());
  }
  ~AdvancedText() {
    f.stage->root()->freeRenderCacheTree(false);
    f.player->m_glyphTextHooks = nullptr;
  }
  RDensityInfo* run() {
    for (RColor* c = object->m_colors; c != nullptr; c = c->m_next) {
      if (c->m_type == kColorGlyph8) return c->densityInfo();
    }
    return nullptr;
  }
  quillet::Quillet* renderer() { return quillet::getQuilletForPlayer(*f.player); }
  // A copy of the first placed record (an 'A'), not yet painted.
  quillet::GlyphRecord firstRecord() {
    quillet::GlyphRecord record = *quillet::recordOf(run()->m_entries[0]);
    record.bitmap = nullptr;
    return record;
  }
  void release(quillet::GlyphRecord& record) {
    if (record.bitmap != nullptr) renderer()->releaseBitmap(record.bitmap);
    record.bitmap = nullptr;
  }

  StageFixture f{10, true};
  DefinitionMovie defs;
  quillet::PlayerGlyphHooks hooks;
  render_test::MemoryCanvas canvas;
  SCharacter* text = nullptr;
  SObject* object = nullptr;
};

TEST(GlyphPaintTest, SameSubpixelPhaseSharesOneBitmap) {
  AdvancedText t;
  t.f.stage->render();
  ASSERT_NE(t.run(), nullptr);
  ASSERT_GT(t.run()->m_count, 0);
  quillet::GlyphRecord a = t.firstRecord(), b = a, c = a;
  a.x = 10.25f;
  b.x = 30.25f;
  c.x = 30.5f;
  for (quillet::GlyphRecord* r : {&a, &b, &c}) quillet::renderGlyphRecord(t.renderer(), *t.run(), *r);
  ASSERT_NE(a.bitmap, nullptr);
  EXPECT_EQ(a.bitmap, b.bitmap) << "the integer part of x is not in the key";
  EXPECT_NE(a.bitmap, c.bitmap) << "another sub-pixel phase";
  EXPECT_EQ(b.columnStart - a.columnStart, 20) << "the shared bitmap lands where each record is";
  for (quillet::GlyphRecord* r : {&a, &b, &c}) t.release(*r);
}

TEST(GlyphPaintTest, GlyphsTallerThan1023PixelsAreNotDrawn) {
  AdvancedText t;
  t.f.stage->render();
  ASSERT_NE(t.run(), nullptr);
  // Pixels are drawn for glyph heights up to 1023: find the largest size
  // (quarter pixels) that is drawn; one step more is not, and the drawn one
  // is exactly 1023 pixels tall (a step adds less than a pixel).
  const auto drawnHeight = [&](std::int16_t size) {
    quillet::GlyphRecord record = t.firstRecord();
    record.size = size;
    quillet::renderGlyphRecord(t.renderer(), *t.run(), record);
    const std::int32_t height = record.bitmap != nullptr ? std::int32_t(record.bitmap->height) : 0;
    t.release(record);
    return height;
  };
  std::int16_t drawn = 400, notDrawn = 12000;
  ASSERT_GT(drawnHeight(drawn), 0);
  ASSERT_EQ(drawnHeight(notDrawn), 0);
  while (notDrawn - drawn > 1) {
    const auto middle = std::int16_t((drawn + notDrawn) / 2);
    (drawnHeight(middle) > 0 ? drawn : notDrawn) = middle;
  }
  EXPECT_EQ(drawnHeight(drawn), 1023);
  EXPECT_EQ(drawnHeight(notDrawn), 0);
}

TEST(GlyphPaintTest, CacheSlotIsUsedOnlyUnderTheLockOfItsLookup) {
  AdvancedText t;
  t.f.stage->render();
  ASSERT_NE(t.run(), nullptr);
  quillet::Quillet* q = t.renderer();
  quillet::GlyphRecord mine = t.firstRecord(), theirs = mine;
  mine.x = theirs.x = 7.125f;  // a phase nothing has drawn yet
  const std::uint32_t entries = q->bitmapCache()->count;
  const std::uint32_t lookups = q->bitmapCache()->hits + q->bitmapCache()->misses;
  std::atomic<bool> done{false};
  std::thread other;
  {
    quillet::GlyphLockScope hold(*t.f.player);
    other = std::thread([&] {
      quillet::renderGlyphRecord(q, *t.run(), theirs);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The other thread waits for the lock before it looks the bitmap up:
    // the insertion slot of a lookup made earlier could be gone by now.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(q->bitmapCache()->hits + q->bitmapCache()->misses, lookups);
    quillet::renderGlyphRecord(q, *t.run(), mine);
    ASSERT_NE(mine.bitmap, nullptr);
    EXPECT_EQ(q->bitmapCache()->count, entries + 1);
  }
  other.join();
  EXPECT_EQ(theirs.bitmap, mine.bitmap) << "found what this thread inserted";
  EXPECT_EQ(q->bitmapCache()->count, entries + 1) << "inserted once";
  t.release(mine);
  t.release(theirs);
}

// A font's cutoff table is the one the drawing movie finds for it. Fonts
// are shared between movies: a table remembered from another movie's text
// gave that movie's cutoffs to this one and outlived the other's unload.
TEST(GlyphPlacementTest, CutoffTablesAreFoundForTheDrawingMovie) {
  AdvancedText t;
  t.f.stage->render();
  ASSERT_NE(t.run(), nullptr);
  SCharacter* font = t.defs.character(1);
  // The inside cutoff of the row a glyph drawn for the timeline takes.
  const auto insideCutoff = [&](ScriptThread* timeline) {
    t.object->setThread(timeline);
    MATRIX identity;
    matrixSetIdentity(identity, false);
    quillet::SQuilletRenderer renderer(t.renderer(), t.object, nullptr, &identity, &identity);
    std::int32_t order = 0;
    static_cast<void>(renderer.beginGlyphRun(false, order, true));
    renderer.renderGlyph(font, t.object->m_colors, 1, 'A', 0xFF000000u, 240, 40, 300, false);
    RDensityInfo* run = t.run();
    if (run == nullptr || run->m_count == 0) return -1.0f;
    const quillet::GlyphRecord* record = quillet::recordOf(run->m_entries[run->m_count - 1]);
    return run->m_styles[record->csmIndex].values[0];
  };
  const float own = insideCutoff(t.f.root().thread());
  ASSERT_GT(own, 0.0f) << "a built-in row";
  static_cast<void>(quillet::forgetFontTable(&t.defs.movie, "Boxes", 0));

  // Another movie, whose timeline the text joins, has a table of its own.
  auto other = std::make_unique<quillet_fonts::FontMovie>(std::vector<swfw::Tag>{});
  const std::vector<quillet::CSMSettingsValue> rows{{true, 1, 0.75, -0.75}, {true, 400, 0.75, -0.75}};
  ASSERT_EQ(quillet::setCSMTableFromSettings(other->movie, "Boxes", 0, quillet::kDarkText, &rows), -1);
  other->movie.storeRootObject(t.object);
  EXPECT_FLOAT_EQ(insideCutoff(&other->movie), 0.75f) << "the other movie's table";
  EXPECT_FLOAT_EQ(insideCutoff(t.f.root().thread()), own) << "not the other movie's table";
  other->movie.storeRootObject(nullptr);
  other.reset();  // its tables go with it
  EXPECT_FLOAT_EQ(insideCutoff(t.f.root().thread()), own);
  t.object->setThread(t.f.root().thread());
}

TEST(GlyphPlacementTest, AFontNameRunningPastItsDataIsCorrupt) {
  AdvancedText t;
  SCharacter* font = t.defs.character(1);
  FontCharacterObject* data = fontCharacterData(*font);
  ASSERT_NE(data, nullptr);
  // "Boxes" announces 5 bytes after flags, language and length; 4 remain.
  data->fontDataLength = 3 + 4;
  t.f.stage->render();
  EXPECT_TRUE(t.f.player->hasCorruptContent());
  ASSERT_NE(t.run(), nullptr);
  EXPECT_EQ(t.run()->m_count, 0) << "nothing placed";
}

TEST(GlyphPlacementTest, TextRendererScalesAndAngle) {
  AdvancedText t;
  RRasterizer* raster = t.object->getRasterizer();
  ASSERT_NE(raster, nullptr);
  const std::int32_t saved = raster->m_antialias;
  raster->m_antialias = 4;
  struct Case {
    const char* name;
    double a, b, c, d;
    float xScale, yScale, angle;
  };
  const Case cases[] = {
      {"identity", 1, 0, 0, 1, 5.0f, 5.0f, 0.0f},
      {"quarter_turn", 0, 1, -1, 0, 5.0f, 5.0f, -1.5707964f},
      {"stretched", 2, 0, 0, 0.5, 10.0f, 2.5f, 0.0f},
  };
  for (const Case& c : cases) {
    MATRIX m;
    m._fp = {float(c.a), float(c.b), float(c.c), float(c.d)};
    m.form = kMatrixFloat;
    quillet::SQuilletRenderer renderer(t.renderer(), t.object, nullptr, &m, &m);
    EXPECT_FLOAT_EQ(renderer.xScale, c.xScale) << c.name;
    EXPECT_FLOAT_EQ(renderer.yScale, c.yScale) << c.name;
    EXPECT_FLOAT_EQ(renderer.angle, c.angle) << c.name;
    EXPECT_EQ(renderer.subpixel, 7) << c.name << ": until the run begins";
  }
  raster->m_antialias = saved;
}

}  // namespace

namespace define_font4_text {

using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

// The CFF font of the DefineFont4 text: 'H' (glyph 1) of straight stems and
// 'O' (glyph 2) of two elliptic contours with overshoots, each with its
// stems declared, and blue zones at the baseline and the cap height.
fontwriter::Bytes engineFontFile() {
  using namespace fontwriter;
  auto declare = [](Charstring& c, const std::vector<std::pair<int, int>>& stems, std::uint8_t op) {
    int previous = 0;
    for (const auto& [a, b] : stems) c.num(a - previous).num(b - a), previous = b;
    c.op(op);
  };
  auto rect = [](Charstring& c, int& x, int& y, int x0, int y0, int x1, int y1) {
    c.num(x0 - x).num(y0 - y).op(kRmoveto);
    c.num(x1 - x0).num(0).op(kRlineto).num(0).num(y1 - y0).op(kRlineto).num(x0 - x1).num(0).op(kRlineto);
    x = x0, y = y1;
  };
  Charstring h;
  h.num(700);  // the width, before the first stem
  declare(h, {{21, 0}, {300, 400}, {700, 680}}, kHstem);  // bottom ghost, bar, top ghost
  declare(h, {{80, 200}, {500, 620}}, kVstem);
  int x = 0, y = 0;
  rect(h, x, y, 80, 0, 200, 700);
  rect(h, x, y, 500, 0, 620, 700);
  rect(h, x, y, 200, 300, 500, 400);
  h.op(kEndchar);
  // An ellipse as four cubics from its bottom, counter-clockwise (or
  // clockwise), relative to the current point.
  auto ellipse = [](Charstring& c, int& x, int& y, int cx, int cy, int rx, int ry, bool counterClockwise) {
    const int kx = int(std::lround(0.5523 * rx)), ky = int(std::lround(0.5523 * ry));
    c.num(cx - x).num(cy - ry - y).op(kRmoveto);
    const int s = counterClockwise ? 1 : -1;
    c.num(s * kx).num(0).num(s * (rx - kx)).num(ry - ky).num(0).num(ky);
    c.num(0).num(ky).num(-s * (rx - kx)).num(ry - ky).num(-s * kx).num(0);
    c.num(-s * kx).num(0).num(-s * (rx - kx)).num(-(ry - ky)).num(0).num(-ky);
    c.num(0).num(-ky).num(s * (rx - kx)).num(-(ry - ky)).num(s * kx).num(0).op(kRrcurveto);
    x = cx, y = cy - ry;
  };
  Charstring o;
  o.num(700);
  declare(o, {{-10, 100}, {600, 710}}, kHstem);
  declare(o, {{80, 200}, {500, 620}}, kVstem);
  x = 0, y = 0;
  ellipse(o, x, y, 350, 350, 270, 360, true);
  ellipse(o, x, y, 350, 350, 150, 250, false);
  o.op(kEndchar);
  CffFont cff;
  cff.charstrings = {Charstring().num(0).op(kEndchar).bytes, h.bytes, o.bytes};
  cff.privateDict.blueValues = {-10, 0, 700, 710};
  cff.privateDict.stdVW = 120;
  SfntFont f = fixture::basicFont({{'H', 1}, {'O', 2}}, 1000, 3);
  f.version = kOtto;
  f.tables["CFF "] = cffTable(cff);
  return writeSfnt(f);
}

// "HOH" in a DefineFont4 font through the glyph renderer: each glyph's
// record takes the placement and settings of a placed static text's first
// record, the outline comes from the font engine (hinted), and the
// coverage bitmaps are laid onto a white 48 x 24 canvas where the records
// put them.
TEST(DefineFont4TextTest, EngineOutlinesMatchTheGolden) {
  const fontwriter::Bytes fontFile = engineFontFile();
  AdvancedText t;
  t.f.stage->render();
  ASSERT_NE(t.run(), nullptr);
  TextEngineHome home;
  vqt::EngineFontClient client(home);
  SCharacter font(nullptr, 9, kCharFont, 0);
  font.initOutlineFont(client, fontFile.data(), std::int32_t(fontFile.size()));
  struct FreeRecord {
    SCharacter& record;
    ~FreeRecord() { record.freeData(); }
  } freeFont{font};
  std::vector<std::uint32_t> argb(48 * 24, 0xFFFFFFFF);
  const std::pair<char16_t, float> glyphs[] = {{u'H', 3.0f}, {u'O', 16.0f}, {u'H', 29.0f}};
  for (const auto& [code, x] : glyphs) {
    quillet::GlyphRecord record = t.firstRecord();
    record.font = &font;
    record.fontKey = quillet::getFontKey(font, t.f.player);
    record.charCode = code;
    record.size = 64;  // 16 pixels, in quarter pixels
    record.x = x;
    record.negY = -20.0f;
    quillet::renderGlyphRecord(t.renderer(), *t.run(), record);
    ASSERT_NE(record.bitmap, nullptr) << char(code);
    ASSERT_EQ(record.bitmap->kind, 0) << "one coverage byte per pixel";
    for (std::int32_t row = 0; row < record.bitmap->height; ++row) {
      for (std::int32_t column = 0; column < record.bitmap->width; ++column) {
        const std::int32_t px = record.columnStart + column, py = record.rowStart + row;
        if (px < 0 || px >= 48 || py < 0 || py >= 24) continue;
        const std::uint32_t coverage = record.bitmap->pixels[row * record.bitmap->width + column];
        const std::uint32_t level = 255 - std::min<std::uint32_t>(coverage, 255);
        std::uint32_t& pixel = argb[std::size_t(py * 48 + px)];
        const std::uint32_t darker = std::min(pixel & 0xFF, level);
        pixel = 0xFF000000u | darker << 16 | darker << 8 | darker;
      }
    }
    t.release(record);
  }
  EXPECT_FALSE(home.busy());
  render_test::MemoryCanvas canvas(48, 24, kCanvasArgb32Premultiplied);
  for (std::int32_t y = 0; y < 24; ++y)
    std::memcpy(canvas.pixels + y * canvas.rowBytes, &argb[std::size_t(y * 48)], 48 * 4);
  // By hand: the H's left stem is dark, the space between its stems above
  // the bar and the rows above the cap height are white, and so is the
  // hole of the O.
  EXPECT_LT(argb[14 * 48 + 5] & 0xFF, 0x40u) << "the H's left stem";
  EXPECT_EQ(argb[10 * 48 + 8], 0xFFFFFFFFu) << "between the H's stems";
  EXPECT_EQ(argb[2 * 48 + 5], 0xFFFFFFFFu) << "above the H";
  EXPECT_EQ(argb[14 * 48 + 21], 0xFFFFFFFFu) << "inside the O";
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "define_font4_text_engine"), "");
}

}  // namespace define_font4_text
