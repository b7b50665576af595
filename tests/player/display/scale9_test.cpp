// Scaling grids: a sprite with a grid stretched on the stage keeps the
// corners and border of its shape at their size while the centre stretches
// (pixels worked out by hand); which objects get a grid mapping and where
// its cells land; and gradient and bitmap fills stretched with their
// outlines.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "player/display/drawing_builder.h"
#include "player/display/drawing_command_list.h"
#include "player/display/fill_matrices.h"
#include "player/display/render_transform.h"
#include "player/display/scale9_mapping.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/raster/r_color.h"
#include "render/surface/cached_surface.h"
#include "tests/player/display/definition_movie.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using display_test::closeTo;
using display_test::DefinitionMovie;
using display_test::morphSquares;
using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

constexpr std::uint16_t kGridSprite = 1;
constexpr std::uint16_t kFramedRect = 2;
constexpr std::uint16_t kPlainSprite = 3;
constexpr std::uint16_t kRightSquare = 4;

// A 600 x 400 twip (30 x 20 pixel) dark blue frame, 100 twips (5 pixels)
// wide, around a red centre; a green 2-pixel square in the top-left corner
// inside the frame; a 2-pixel black line across the middle of the centre.
swfw::ShapeBuilder framedRectangle() {
  swfw::ShapeBuilder s;
  const std::uint32_t frame = s.addFill(swfw::FillStyle::solid({0, 0, 128, 255}));
  const std::uint32_t centre = s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  const std::uint32_t corner = s.addFill(swfw::FillStyle::solid({0, 255, 0, 255}));
  swfw::LineStyle black;
  black.width = 40;
  black.color = {0, 0, 0, 255};
  const std::uint32_t line = s.addLine(black);
  s.fill1(frame).rectangle({0, 600, 0, 400});
  s.fill1(centre).rectangle({100, 500, 100, 300});
  s.fill1(corner).rectangle({40, 80, 40, 80});
  s.fill1(0).line(line).moveTo(100, 200).lineBy(400, 0);
  return s;
}

// A green square 540..580 x 40..80: inside the frame's top-right corner.
swfw::ShapeBuilder rightSquare() {
  swfw::ShapeBuilder s;
  s.fill1(s.addFill(swfw::FillStyle::solid({0, 255, 0, 255}))).rectangle({540, 580, 40, 80});
  return s;
}

// The grid runs along the inner edge of the frame.
std::vector<swfw::Tag> gridMovie() {
  swfw::TagStream empty;
  empty.add(swfw::showFrame()).add(swfw::endTag());
  return {swfw::defineShape(3, kFramedRect, {0, 600, 0, 400}, framedRectangle()),
          swfw::defineSprite(kGridSprite, empty), swfw::defineScalingGrid(kGridSprite, {100, 500, 100, 300}),
          swfw::defineSprite(kPlainSprite, empty),
          swfw::defineShape(3, kRightSquare, {540, 580, 40, 80}, rightSquare())};
}

MATRIX scaleMatrix(double a, double b, double c, double d, std::int32_t tx, std::int32_t ty) {
  MATRIX m;
  m._fixed = {std::int32_t(a * 65536), std::int32_t(b * 65536), std::int32_t(c * 65536), std::int32_t(d * 65536)};
  m.tx = tx;
  m.ty = ty;
  return m;
}

struct FrameProbe {
  const char* name;
  std::int32_t x, y;
  std::uint32_t expected;
};

// The framed rectangle stretched three times as wide and twice as high at
// (10, 10) pixels covers pixels 10..100 across and 10..50 down. Plainly
// scaled, its frame would be 15 pixels wide at the sides and 10 at top and
// bottom, and the line about 5 pixels thick. Through the grid the frame
// stays 5 pixels (10..15, 95..100 across; 10..15, 45..50 down) and the line
// 2 pixels (rows 29 and 30, about the middle of the centre at
// 10 + 5 + 30 / 2 = 30), running from 15 to 95.
constexpr FrameProbe kFrameProbes[] = {
    {"left_frame", 12, 30, 0xFF000080},   {"centre_past_left_frame", 17, 25, 0xFFFF0000},
    {"right_frame", 97, 25, 0xFF000080},  {"centre_before_right_frame", 92, 25, 0xFFFF0000},
    {"top_frame", 50, 12, 0xFF000080},    {"centre_below_top_frame", 50, 17, 0xFFFF0000},
    {"bottom_frame", 50, 47, 0xFF000080}, {"centre_above_bottom_frame", 50, 42, 0xFFFF0000},
    {"line_upper_row", 50, 29, 0xFF000000}, {"line_lower_row", 50, 30, 0xFF000000},
    {"line_near_left", 20, 30, 0xFF000000}, {"above_line", 50, 27, 0xFFFF0000},
    {"below_line", 50, 32, 0xFFFF0000},    {"outside", 105, 55, 0xFFFFFFFF},
};

void checkProbes(const render_test::MemoryCanvas& canvas, std::span<const FrameProbe> probes) {
  for (const FrameProbe& p : probes) {
    EXPECT_TRUE(closeTo(pixelAt(canvas, p.x, p.y), p.expected, 12))
        << p.name << ": " << std::hex << pixelAt(canvas, p.x, p.y);
  }
}

// A 110 x 60 pixel stage at 20 twips a pixel, anti-alias 4.
void useFrameStage(StageFixture& f, render_test::MemoryCanvas& canvas) {
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 2200, 0, 1200}, {0, 110, 0, 60}, 2, DisplayList::kScaleExactFit);
}

// The grid sprite stretched 3 x 2 at (10, 10) pixels holding the framed
// rectangle; null when a placement fails.
SObject* placeFramedGridSprite(StageFixture& f, DefinitionMovie& defs) {
  SObject* sprite = placeCharacter(f, defs.character(kGridSprite), 1, scaleMatrix(3, 0, 0, 2, 200, 200));
  if (sprite == nullptr || placeCharacter(f, defs.character(kFramedRect), 1, MATRIX{}, sprite) == nullptr) {
    return nullptr;
  }
  return sprite;
}

TEST(Scale9Test, AStretchedGridKeepsCornersAndBorderAtTheirSize) {
  StageFixture f(10, true);
  DefinitionMovie defs(gridMovie());
  render_test::MemoryCanvas canvas(110, 60, kCanvasArgb32Premultiplied);
  useFrameStage(f, canvas);
  SObject* sprite = placeFramedGridSprite(f, defs);
  ASSERT_NE(sprite, nullptr);
  SObject* square = placeCharacter(f, defs.character(kRightSquare), 2, MATRIX{}, sprite);
  ASSERT_NE(square, nullptr);
  f.stage->render();
  ASSERT_FALSE(f.player->hasCorruptContent());
  checkProbes(canvas, kFrameProbes);
  // The corner squares keep their 2 pixels: the left one at 12..14 (plainly
  // scaled it would cover 16..22 x 14..18), the right one 20 pixels from
  // the right edge at 97..99 (plainly 91..97), past its plain bounds, which
  // grew to hold it.
  const FrameProbe corners[] = {{"left_square", 13, 13, 0xFF00FF00},
                                {"frame_right_of_left_square", 18, 14, 0xFF000080},
                                {"right_square", 97, 13, 0xFF00FF00},
                                {"frame_left_of_right_square", 93, 13, 0xFF000080}};
  checkProbes(canvas, corners);
  // 99 pixels at anti-alias 4.
  EXPECT_GE(square->m_deviceBounds.xmax, 396);
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "scale9_framed_rectangle"), "");
}

// A sprite with a grid drawn through its surface keeps its grid: cached as
// a bitmap (drawn into its cache) or cut to a scroll rectangle around its
// content (drawn directly).
TEST(Scale9Test, ASpriteDrawnThroughItsSurfaceKeepsItsGrid) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "scroll rectangle");
    StageFixture f(10, true);
    DefinitionMovie defs(gridMovie());
    render_test::MemoryCanvas canvas(110, 60, kCanvasArgb32Premultiplied);
    useFrameStage(f, canvas);
    SObject* sprite = placeFramedGridSprite(f, defs);
    ASSERT_NE(sprite, nullptr);
    if (cached) {
      sprite->setCacheAsBitmap(true);
    } else {
      const SRECT all = {0, 600, 0, 400};
      sprite->setScrollRect(&all);
    }
    f.stage->render();
    EXPECT_EQ(sprite->drawSurface()->m_cacheValid, cached);
    checkProbes(canvas, kFrameProbes);
  }
}

// The object search finds drawings where the grid puts them: the right
// square (plainly at x 1820..1940 twips on the stage) is found at
// 1940..1980 and the frame where it would have been.
TEST(Scale9Test, TheObjectSearchFollowsTheGrid) {
  StageFixture f(10, true);
  DefinitionMovie defs(gridMovie());
  SObject* sprite = placeCharacter(f, defs.character(kGridSprite), 1, scaleMatrix(3, 0, 0, 2, 200, 200));
  ASSERT_NE(sprite, nullptr);
  SObject* frame = placeCharacter(f, defs.character(kFramedRect), 1, MATRIX{}, sprite);
  SObject* square = placeCharacter(f, defs.character(kRightSquare), 2, MATRIX{}, sprite);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(square, nullptr);
  RenderTransform stage;
  EXPECT_EQ(f.root().findObjectAt(stage, {1960, 260}), square);
  EXPECT_EQ(f.root().findObjectAt(stage, {1880, 260}), frame);
  EXPECT_EQ(f.root().findObjectAt(stage, {2010, 260}), nullptr);  // past the frame's right edge at 2000
}

// The same frame drawn by script on a sprite given its grid by script: the
// centre as path data, the line as a stroke.
TEST(Scale9Test, ScriptDrawingIsCutByTheGridToo) {
  StageFixture f(10, true);
  render_test::MemoryCanvas canvas(110, 60, kCanvasArgb32Premultiplied);
  useFrameStage(f, canvas);
  SObject* sprite = f.place(&f.root(), 1, kCharScriptSprite, {0, 0, 0, 0});
  auto* list = new DrawingCommandList(*sprite);
  sprite->setDrawingCommands(list);
  list->beginFill(0x000080, 100, 0);
  list->moveTo(0, 0, 0);
  list->lineTo(600, 0, 0);
  list->lineTo(600, 400, 0);
  list->lineTo(0, 400, 0);
  list->endFill();
  list->beginFill(0xFF0000, 100, 0);
  const std::int32_t commands[] = {1, 2, 2, 2, 2};
  const double centre[] = {5, 5, 25, 5, 25, 15, 5, 15, 5, 5};
  list->drawPath(commands, 5, centre, 10, 0);
  list->endFill();
  list->lineStyle(2, 0x000000, 100, false, 0, 3);
  list->moveTo(100, 200, 0);
  list->lineTo(500, 200, 0);
  sprite->setMatrix(scaleMatrix(3, 0, 0, 2, 200, 200));
  sprite->setScalingGrid({100, 500, 100, 300});
  f.stage->render();
  ASSERT_FALSE(f.player->hasCorruptContent());
  checkProbes(canvas, kFrameProbes);
}

// A morph shape below a grid: its start and end edges each go through the
// cells, then they are mixed at the ratio.
TEST(Scale9Test, MorphShapesMixTheirEdgesThroughTheGrid) {
  StageFixture f(10, true);
  const std::vector<std::uint8_t> body = morphSquares();  // 100..500 to 300..800
  SCharacter* character = f.character(kCharMorphShape, {0, 800, 0, 800});
  character->data = body.data();
  character->dataLength = std::int32_t(body.size());
  character->tagCode = swfw::kDefineMorphShape;
  SObject* morph = placeCharacter(f, character, 1);
  ASSERT_NE(morph, nullptr);
  morph->setRatio(std::int16_t(0x8000));  // half way
  // Cells that move the right-hand column 1000 twips on, the rest not.
  Scale9Mapping grid;
  grid.init(false, MATRIX{});
  grid.grid = {200, 700, 200, 700};
  for (const std::int32_t cell : {2, 5, 8}) grid.cells[cell].tx = 1000;
  RenderTransform t;
  morph->buildDrawing(t, &grid, false, false);
  ASSERT_FALSE(f.player->hasCorruptContent());
  SRECT bounds;
  rectSetEmpty(bounds);
  uniteEdgeBounds(morph->m_edges, nullptr, bounds);
  // Plainly half way is 200..650. The end's right side (800) lies in the
  // moved column: (500 + 1800) / 2 = 1150; its left (300) does not:
  // (100 + 300) / 2 = 200.
  EXPECT_NEAR(bounds.xmin, 200, 1);
  EXPECT_NEAR(bounds.xmax, 1150, 1);
  EXPECT_NEAR(bounds.ymin, 200, 1);
  EXPECT_NEAR(bounds.ymax, 650, 1);
  EXPECT_GE(morph->m_deviceBounds.xmax, 1149);
}

// What a grid does to the objects of its subtree, and where its cells put
// the corners of the content when scaled up, scaled below the margins,
// rotated, mirrored or skewed.
TEST(Scale9Test, WhichObjectsAreMappedAndWhereTheCellsLand) {
  StageFixture f(10, true);
  DefinitionMovie defs(gridMovie());
  SObject* sprite = placeCharacter(f, defs.character(kGridSprite), 1);
  ASSERT_NE(sprite, nullptr);
  SObject* shape = placeCharacter(f, defs.character(kFramedRect), 1, MATRIX{}, sprite);
  SObject* childSprite = placeCharacter(f, defs.character(kPlainSprite), 2, MATRIX{}, sprite);
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(childSprite, nullptr);
  ASSERT_FALSE(rectIsEmpty(sprite->extra().scalingGrid));

  struct Case {
    const char* name;
    MATRIX matrix;
    bool mapped;
    // Where the grid's inner corners (100, 100) and (500, 300) land, in
    // the sprite's parent space.
    SPOINT innerTopLeft, innerBottomRight;
  };
  const Case cases[] = {
      {"stretched", scaleMatrix(3, 0, 0, 2, 200, 200), true, {300, 300}, {1900, 900}},
      {"unscaled", scaleMatrix(1, 0, 0, 1, 0, 0), true, {100, 100}, {500, 300}},
      // 150 twips across for margins of 100 + 100: both shrink to
      // 150 / 201 of their size (75 twips); 100 down for 100 + 100.
      {"below_the_margins", scaleMatrix(0.25, 0, 0, 0.25, 0, 0), true, {75, 50}, {75, 50}},
      {"rotated", scaleMatrix(0, 1, -1, 0, 0, 0), false, {}, {}},
      {"mirrored", scaleMatrix(-3, 0, 0, 2, 0, 0), false, {}, {}},
      {"skewed", scaleMatrix(3, 0, 0.5, 2, 0, 0), false, {}, {}},
  };
  RenderTransform stage;
  for (const Case& c : cases) {
    sprite->m_matrix = c.matrix;
    Scale9Mapping buffer;
    const Scale9Mapping* mapping = SObject::getScale9Mapping(*sprite, stage, buffer, nullptr);
    EXPECT_EQ(mapping != nullptr, c.mapped) << c.name;
    if (mapping == nullptr) continue;
    SPOINT topLeft, bottomRight;
    mapping->mapPoint({100, 100}, topLeft);
    mapping->mapPoint({500, 300}, bottomRight);
    EXPECT_NEAR(topLeft.x, c.innerTopLeft.x, 1) << c.name;
    EXPECT_NEAR(topLeft.y, c.innerTopLeft.y, 1) << c.name;
    EXPECT_NEAR(bottomRight.x, c.innerBottomRight.x, 1) << c.name;
    EXPECT_NEAR(bottomRight.y, c.innerBottomRight.y, 1) << c.name;

    // The shape child is drawn through the same cells from its own space;
    // a sprite child is scaled plainly.
    Scale9Mapping childBuffer;
    const Scale9Mapping* forShape = SObject::getScale9Mapping(*shape, stage, childBuffer, mapping);
    ASSERT_NE(forShape, nullptr) << c.name;
    SPOINT viaShape;
    forShape->mapPoint({500, 300}, viaShape);
    EXPECT_EQ(viaShape.x, bottomRight.x) << c.name;
    EXPECT_EQ(viaShape.y, bottomRight.y) << c.name;
    Scale9Mapping spriteBuffer;
    EXPECT_EQ(SObject::getScale9Mapping(*childSprite, stage, spriteBuffer, mapping), nullptr) << c.name;
  }
}

// Gradient and bitmap fills follow how the grid moved their outline: from
// the bounds they had without it (defined) onto those it gave them
// (current), in the object's own space, before the object's matrix.
TEST(Scale9Test, FillMatricesStretchWithTheirOutlines) {
  struct Case {
    const char* name;
    std::int32_t type;
    SRECT defined, current;
    // The device-to-fill matrix: a and tx (16.16 for bitmaps, gradient
    // units for gradients); d stays 1.
    std::int32_t a, tx;
  };
  const SRECT empty{kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord};
  const Case cases[] = {
      {"gradient_unmoved", kColorGradient, {0, 100, 0, 100}, {0, 100, 0, 100}, 0x10000, 0},
      // Twice as wide and 100 twips on: the gradient's inverse halves and
      // its origin moves 100 twips (x 256 gradient units) on.
      {"gradient_stretched", kColorGradient, {100, 200, 0, 100}, {300, 500, 0, 100}, 0x8000, -12800},
      {"gradient_without_outline", kColorGradient, {0, 100, 0, 100}, empty, 0x10000, 0},
      {"bitmap_stretched", kColorBitmap, {100, 200, 0, 100}, {300, 500, 0, 100}, 0x8000, -50 * 0x10000},
      {"bitmap_without_outline", kColorBitmap, empty, {300, 500, 0, 100}, 0x10000, 0},
  };
  const MATRIX identity{};
  SBitmapCore bitmap;
  for (const Case& c : cases) {
    RColor colour(nullptr);
    if (c.type == kColorGradient) {
      GradientRecord ramp{};
      ramp.count = 2;
      ramp.ratios[1] = 255;
      ramp.colours[0] = 0xFF000000;
      ramp.colours[1] = 0xFFFFFFFF;
      colour.setGradientFill(ColorTransform{}, true, 0, 0, identity, ramp);
    } else {
      colour.setBitmapFill(ColorTransform{}, &bitmap, identity, true, false);
    }
    colour.boundsPair()->defined = c.defined;
    colour.boundsPair()->current = c.current;
    setupScale9FillMatrices(&colour, nullptr, identity, 1, true, false);
    const MATRIX& m = c.type == kColorGradient ? colour.gradientFill()->deviceMatrix : colour.bitmapFill()->m_matrix;
    EXPECT_EQ(m._fixed.a, c.a) << c.name;
    EXPECT_EQ(m._fixed.d, 0x10000) << c.name;
    EXPECT_EQ(m.tx, c.tx) << c.name;
  }
}

}  // namespace
