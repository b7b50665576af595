// Shapes written by the SWF writer, defined by the definition-tag handlers,
// placed on a stage and rendered through the display list into a memory
// canvas (checked against a golden image and pixels worked out by hand);
// hit tests against the same drawings; script drawing rendered the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "player/display/drawing_command_list.h"
#include "player/display/render_transform.h"
#include "player/swf/definition_tags.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/display_test_support.h"
#include "tests/player/swf/test_movie_host.h"
#include "tests/render/raster/golden_png.h"
#include "tests/render/render_test_support.h"
#include "tools/swfwriter/shape_builder.h"
#include "tools/swfwriter/swf_bytes.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

using display_test::closeTo;
using display_test::DefinitionMovie;
using display_test::morphSquares;
using display_test::pixelAt;
using display_test::placeCharacter;
using display_test::StageFixture;

// The scene of the golden: an opaque red rectangle, a half-transparent
// blue square over it, a black-to-white linear gradient and a 3-pixel
// green line, on a 64 x 48 stage at anti-alias 4.
swfw::ShapeBuilder goldenShape() {
  swfw::ShapeBuilder s;
  const std::uint32_t red = s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  const std::uint32_t blue = s.addFill(swfw::FillStyle::solid({0, 0, 255, 128}));
  swfw::FillStyle ramp;
  ramp.type = swfw::FillStyle::kLinearGradient;
  ramp.matrix = {1000, 0, 0, 1000, 950, 160};  // the gradient square to 500 twips across
  ramp.gradient = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
  const std::uint32_t gradient = s.addFill(ramp);
  swfw::LineStyle green;
  green.width = 60;
  green.color = {0, 255, 0, 255};
  const std::uint32_t line = s.addLine(green);
  s.fill1(red).rectangle({100, 600, 100, 500});
  s.fill1(blue).rectangle({400, 900, 300, 800});
  s.fill1(gradient).rectangle({700, 1200, 60, 260});
  s.fill1(0).line(line).moveTo(100, 880).lineBy(1100, 0);
  return s;
}

TEST(RenderTest, AShapeRenderedThroughTheDisplayList) {
  StageFixture f(10, true);
  DefinitionMovie defs({swfw::defineShape(3, 1, {70, 1230, 40, 910}, goldenShape())});
  ASSERT_NE(defs.character(1), nullptr);
  render_test::MemoryCanvas canvas(64, 48, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
  ASSERT_NE(placeCharacter(f, defs.character(1), 1), nullptr);
  f.stage->render();
  EXPECT_FALSE(f.player->hasCorruptContent());

  struct Probe {
    const char* name;
    std::int32_t x, y;
    std::uint32_t expected;
  };
  // Pixels worked out by hand: white background; blue at alpha 128 is
  // (0, 0, 128) premultiplied, over white (255 x 127 / 255 = 127 left) and
  // over red.
  const Probe probes[] = {
      {"background", 2, 2, 0xFFFFFFFF},
      {"red", 10, 10, 0xFFFF0000},
      {"blue_over_red", 25, 20, 0xFF7F0080},
      {"blue_over_white", 40, 35, 0xFF7F7FFF},
      {"green_line", 30, 44, 0xFF00FF00},
      {"gradient_dark_end", 36, 6, 0xFF0A0A0A},
      {"gradient_light_end", 59, 6, 0xFFF5F5F5},
  };
  for (const Probe& p : probes) {
    EXPECT_TRUE(closeTo(pixelAt(canvas, p.x, p.y), p.expected, 12))
        << p.name << ": " << std::hex << pixelAt(canvas, p.x, p.y);
  }
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "display_list_shape"), "");
}

// Two squares of one fill overlapping by a quarter, clockwise both.
swfw::ShapeBuilder overlappingSquares() {
  swfw::ShapeBuilder s;
  const std::uint32_t fill = s.addFill(swfw::FillStyle::solid({10, 20, 30, 255}));
  s.fill1(fill).rectangle({0, 400, 0, 400}).rectangle({200, 600, 200, 600});
  return s;
}

TEST(RenderTest, HitTestsFollowTheFillRule) {
  StageFixture f(10, true);
  DefinitionMovie defs({swfw::defineShape(3, 1, {0, 600, 0, 600}, overlappingSquares()),
                        swfw::defineShape(4, 2, {0, 600, 0, 600}, overlappingSquares(), {0, 600, 0, 600}, 0x04)});
  SObject* evenOdd = placeCharacter(f, defs.character(1), 1);
  MATRIX right;
  right.tx = 1000;
  SObject* nonZero = placeCharacter(f, defs.character(2), 2, right);
  ASSERT_NE(evenOdd, nullptr);
  ASSERT_NE(nonZero, nullptr);
  struct Case {
    const char* name;
    SPOINT point;
    bool evenOddHit, nonZeroHit;
  };
  const Case cases[] = {
      {"first_square_only", {100, 100}, true, true},
      {"overlap", {300, 300}, false, true},
      {"second_square_only", {500, 500}, true, true},
      {"outside_both", {500, 100}, false, false},
      {"top_edge_counts", {100, 0}, true, true},
      {"bottom_edge_does_not", {500, 600}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evenOdd->hitTestPoint(evenOdd->m_matrix, nullptr, c.point, false), c.evenOddHit) << c.name;
    const SPOINT shifted{c.point.x + 1000, c.point.y};
    EXPECT_EQ(nonZero->hitTestPoint(nonZero->m_matrix, nullptr, shifted, false), c.nonZeroHit) << c.name;
  }
  // The tests built geometry only; the counters are left at zero.
  EXPECT_TRUE(evenOdd->m_flags & SObject::kGeometryOnlyDrawing);
  for (RColor* c = evenOdd->m_colors; c != nullptr; c = c->m_next) EXPECT_EQ(c->m_inside, 0);

  // The search over the tree finds the topmost drawing under the point;
  // bounds alone do not count.
  RenderTransform stage;
  EXPECT_EQ(f.root().findObjectAt(stage, {300, 300}), nullptr);
  EXPECT_EQ(f.root().findObjectAt(stage, {100, 100}), evenOdd);
  EXPECT_EQ(f.root().findObjectAt(stage, {1300, 300}), nonZero);
}

TEST(RenderTest, TheObjectSearchCollectsEveryHitInOrder) {
  StageFixture f(10, true);
  DefinitionMovie defs({swfw::defineShape(3, 1, {0, 600, 0, 600}, overlappingSquares())});
  SObject* lower = placeCharacter(f, defs.character(1), 1);
  SObject* hidden = placeCharacter(f, defs.character(1), 2);
  SObject* anonymous = placeCharacter(f, defs.character(1), 3);
  auto* lowerScript = new (f.fx.gc) display_test::FakeDisplayObject();
  auto* hiddenScript = new (f.fx.gc) display_test::FakeDisplayObject();
  lower->setDisplayObject(lowerScript);
  hidden->setDisplayObject(hiddenScript);
  hidden->m_flags &= ~SObject::kVisible;
  struct Case {
    const char* name;
    SPOINT point;
    bool ignoreVisible;
    std::vector<Vxgc::RCObject*> hits;
    SObject* topmost;
  };
  const Case cases[] = {
      {"visible_only_skip_no_display_object", {100, 100}, false, {lowerScript}, anonymous},
      {"invisible_too", {100, 100}, true, {lowerScript, hiddenScript}, anonymous},
      {"even_odd_hole_hits_nothing", {300, 300}, true, {}, nullptr},
  };
  for (const Case& c : cases) {
    display_test::CollectedHits collected;
    RenderTransform stage;
    EXPECT_EQ(f.root().findObjectsAt(stage, c.point, c.ignoreVisible, &collected), c.topmost) << c.name;
    EXPECT_EQ(collected.hits, c.hits) << c.name;
  }
}

TEST(RenderTest, AMovedObjectIsDrawnAgainWhereItIsNow) {
  StageFixture f(10, true);
  DefinitionMovie defs({swfw::defineShape(3, 1, {0, 600, 0, 600}, overlappingSquares())});
  SObject* shape = placeCharacter(f, defs.character(1), 1);
  render_test::MemoryCanvas canvas(80, 40, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 1600, 0, 800}, {0, 80, 0, 40}, 0, DisplayList::kScaleExactFit);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 5, 5), 0xFF0A141Eu);
  MATRIX moved = shape->m_matrix;
  moved.tx = 1000;
  shape->setMatrix(moved);
  shape->invalidate(SObject::kTransformChanged);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 5, 5), 0xFFFFFFFFu) << "the old place is repainted";
  EXPECT_EQ(pixelAt(canvas, 55, 5), 0xFF0A141Eu) << "the drawing follows the new matrix";
}

TEST(RenderTest, MasksDecideWhatTheSiblingsTheyCoverShow) {
  StageFixture f(10, true);
  swfw::ShapeBuilder small;
  small.fill1(small.addFill(swfw::FillStyle::solid({0, 0, 0, 255}))).rectangle({0, 200, 0, 200});
  DefinitionMovie defs({swfw::defineShape(3, 1, {0, 600, 0, 600}, overlappingSquares()),
                        swfw::defineShape(3, 2, {0, 200, 0, 200}, small)});
  SObject* mask = placeCharacter(f, defs.character(2), 1);
  mask->setClipDepth(5);
  SObject* covered = placeCharacter(f, defs.character(1), 3);
  RenderTransform stage;
  EXPECT_EQ(f.root().findObjectAt(stage, {100, 100}), covered);
  EXPECT_EQ(f.root().findObjectAt(stage, {350, 350}), nullptr) << "outside the mask";

  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 5, 5), 0xFF0A141Eu) << "inside the mask";
  EXPECT_EQ(pixelAt(canvas, 15, 15), 0xFFFFFFFFu) << "covered but outside the mask";
}

TEST(RenderTest, ScriptDrawingRenders) {
  StageFixture f(10, true);
  SObject* sprite = f.place(&f.root(), 1, kCharScriptSprite, {0, 0, 0, 0});
  auto* list = new DrawingCommandList(*sprite);
  sprite->setDrawingCommands(list);
  list->beginFill(0x0000FF, 100, 0);
  list->moveTo(0, 0, 0);
  list->lineTo(400, 0, 0);
  list->lineTo(400, 400, 0);
  list->lineTo(0, 400, 0);
  list->endFill();
  // A triangle list whose second triangle names vertex 7 of 4: the first
  // is drawn, the drawing stops there.
  list->beginFill(0xFF0000, 100, 0);
  const double vertices[] = {30, 0, 39, 0, 39, 9, 30, 9};
  const std::int32_t indices[] = {0, 1, 2, 0, 2, 7};
  list->drawTriangles(vertices, 8, indices, 6, nullptr, 0, 0);
  list->endFill();
  render_test::MemoryCanvas canvas(40, 40, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 800, 0, 800}, {0, 40, 0, 40}, 0, DisplayList::kScaleExactFit);
  f.stage->render();
  EXPECT_EQ(pixelAt(canvas, 10, 10), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(canvas, 30, 10), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(canvas, 38, 1), 0xFFFF0000u) << "first triangle";
  EXPECT_EQ(pixelAt(canvas, 31, 8), 0xFFFFFFFFu) << "second triangle not drawn";
}

TEST(RenderTest, MorphShapesFollowTheirRatio) {
  StageFixture f(10, true);
  const std::vector<std::uint8_t> body = morphSquares();
  struct Case {
    std::int16_t ratio;
    SRECT edges;
    std::uint16_t red, blue;
  };
  const Case cases[] = {
      {0, {100, 500, 100, 500}, 255, 0},
      {std::int16_t(0x8000), {200, 650, 200, 650}, 128, 127},
      {std::int16_t(0xFFFF), {300, 800, 300, 800}, 0, 255},
  };
  std::int32_t depth = 10;
  for (const Case& c : cases) {
    SCharacter* character = f.character(kCharMorphShape, {0, 800, 0, 800});
    character->data = body.data();
    character->dataLength = std::int32_t(body.size());
    character->tagCode = swfw::kDefineMorphShape;
    SObject* morph = placeCharacter(f, character, ++depth);
    ASSERT_NE(morph, nullptr);
    morph->setRatio(c.ratio);
    RenderTransform t;
    morph->buildDrawing(t, nullptr, false, false);
    ASSERT_FALSE(f.player->hasCorruptContent());
    SRECT bounds;
    rectSetEmpty(bounds);
    for (const REdge* e = morph->m_edges; e != nullptr; e = e->next) {
      rectUnionPoint({e->x1, e->y1}, bounds);
      rectUnionPoint({e->x2, e->y2}, bounds);
    }
    EXPECT_NEAR(bounds.xmin, c.edges.xmin, 1) << c.ratio;
    EXPECT_NEAR(bounds.xmax, c.edges.xmax, 1) << c.ratio;
    EXPECT_NEAR(bounds.ymax, c.edges.ymax, 1) << c.ratio;
    ASSERT_NE(morph->m_edges, nullptr);
    const RColor* fill = morph->m_edges->color1;
    EXPECT_NEAR(fill->m_rgb.red, c.red, 1) << c.ratio;
    EXPECT_NEAR(fill->m_rgb.blue, c.blue, 1) << c.ratio;
  }
  // An end-edge offset past the body marks the content corrupt.
  std::vector<std::uint8_t> bad = body;
  bad[1] = 0x7F;
  SCharacter* broken = f.character(kCharMorphShape, {0, 800, 0, 800});
  broken->data = bad.data();
  broken->dataLength = std::int32_t(bad.size());
  SObject* object = placeCharacter(f, broken, 30);
  RenderTransform t;
  object->buildDrawing(t, nullptr, false, false);
  EXPECT_EQ(object->m_edges, nullptr);
  EXPECT_TRUE(f.player->hasCorruptContent());
}

// Start and end edges at opposite ends of the 32-bit range (their
// difference does not fit in 32 bits) mix in the device's wrapping
// arithmetic, without overflow, at every ratio.
TEST(RenderTest, MorphEdgesAtTheEndsOfTheRangeMix) {
  StageFixture f(10, true);
  swfw::SwfBytes styles;
  styles.u8(1);
  styles.u8(0x00);
  styles.rgba({255, 0, 0, 255});
  styles.rgba({0, 0, 255, 255});
  styles.u8(0);
  swfw::ShapeBuilder start, end;
  start.fill0(1).moveTo(-0x40000000, -0x40000000).lineBy(-0xFFFF, 0x400).lineBy(0xFFFF, 0x400);
  end.fill0(1).moveTo(0x3FFFFFFF, 0x3FFFFFFF).lineBy(0xFFFF, 0x400).lineBy(-0xFFFF, 0x400);
  const std::vector<std::uint8_t> startEdges = start.shape(), endEdges = end.shape();
  const auto offset = std::uint32_t(styles.bytes().size() + startEdges.size());
  std::vector<std::uint8_t> body;
  for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(offset >> (8 * i)));
  body.insert(body.end(), styles.bytes().begin(), styles.bytes().end());
  body.insert(body.end(), startEdges.begin(), startEdges.end());
  body.insert(body.end(), endEdges.begin(), endEdges.end());
  std::int32_t depth = 10;
  for (const std::int32_t ratio : {0, 0x4000, 0x8000, 0xFFFF}) {
    SCharacter* character = f.character(kCharMorphShape, {0, 800, 0, 800});
    character->data = body.data();
    character->dataLength = std::int32_t(body.size());
    character->tagCode = swfw::kDefineMorphShape;
    SObject* morph = placeCharacter(f, character, ++depth);
    ASSERT_NE(morph, nullptr);
    morph->setRatio(std::int16_t(ratio));
    RenderTransform t;
    morph->buildDrawing(t, nullptr, false, false);
    EXPECT_FALSE(f.player->hasCorruptContent()) << ratio;
  }
}

// Static text draws through the glyph renderer, which comes with the glyph
// issue; until then a static text object builds nothing. That issue turns
// this test on (and changes its expectation to glyph edges).
// A 4 x 4 DefineBitsLossless2 bitmap of known pixels, one with alpha, filling
// a square at four stage pixels per texel without smoothing.
TEST(RenderTest, ALosslessBitmapFillShowsItsPixels) {
  const std::uint32_t texels[16] = {
      0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,  //
      0xFF000000, 0x80800000, 0xFFFFFF00, 0xFF00FFFF,  //
      0xFF808080, 0xFFFF00FF, 0x00000000, 0xFF102030,  //
      0xFF404040, 0xFFC0C0C0, 0xFF008000, 0xFF800000,
  };
  std::vector<std::uint8_t> argb;
  for (std::uint32_t p : texels) {
    for (int shift = 24; shift >= 0; shift -= 8) argb.push_back(std::uint8_t(p >> shift));
  }
  swfw::ShapeBuilder square;
  const swfw::Matrix texelsOf80Twips{80 << 16, 0, 0, 80 << 16, 0, 0};
  square.fill1(square.addFill(swfw::FillStyle::bitmap(1, texelsOf80Twips, swfw::FillStyle::kClippedBitmapHard)))
      .rectangle({0, 320, 0, 320});
  StageFixture f(10, true);
  DefinitionMovie defs({swfw::defineBitsLossless(true, 1, 5, 4, 4, argb),
                        swfw::defineShape(3, 2, {0, 320, 0, 320}, square)});
  ASSERT_NE(defs.character(2), nullptr);
  render_test::MemoryCanvas canvas(32, 32, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 640, 0, 640}, {0, 32, 0, 32}, 2, DisplayList::kScaleExactFit);
  MATRIX at;
  at.tx = at.ty = 160;  // eight pixels in
  ASSERT_NE(placeCharacter(f, defs.character(2), 1, at), nullptr);
  f.stage->render();
  EXPECT_FALSE(f.player->hasCorruptContent());
  // Each texel covers four by four pixels from (8, 8); its middle pixel is
  // the texel itself, premultiplied colours over the white stage.
  for (int ty = 0; ty < 4; ++ty) {
    for (int tx = 0; tx < 4; ++tx) {
      const std::uint32_t t = texels[ty * 4 + tx];
      const std::uint32_t keep = 255 - (t >> 24);  // white left under the texel
      std::uint32_t expected = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) expected |= std::min<std::uint32_t>((t >> shift & 0xFF) + keep, 255) << shift;
      const std::uint32_t got = pixelAt(canvas, 8 + 4 * tx + 2, 8 + 4 * ty + 2);
      EXPECT_TRUE(closeTo(got, expected, 2)) << tx << "," << ty << ": " << std::hex << got << " not " << expected;
    }
  }
  EXPECT_EQ(pixelAt(canvas, 3, 3), 0xFFFFFFFFu) << "outside the square";
  EXPECT_EQ(raster_test::compareWithGolden(canvas, "lossless_bitmap_fill"), "");
}

// A DefineFont3 font of two box glyphs ('A' tall, 'B' wide) and a DefineText
// of "ABA" in black at 12 pixels.
std::vector<swfw::Tag> staticTextTags() {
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

TEST(RenderTest, StaticTextDrawsItsGlyphs) {
  StageFixture f(10, true);
  DefinitionMovie defs(staticTextTags());
  ASSERT_NE(defs.character(2), nullptr);
  render_test::MemoryCanvas canvas(32, 20, kCanvasArgb32Premultiplied);
  f.stage->mainSurface()->setCanvas(&canvas);
  f.stage->setStageMatrix({0, 640, 0, 400}, {0, 32, 0, 20}, 2, DisplayList::kScaleExactFit);
  SObject* text = placeCharacter(f, defs.character(2), 1);
  ASSERT_NE(text, nullptr);
  f.stage->render();
  EXPECT_FALSE(f.player->hasCorruptContent());
  // Without a glyph renderer every glyph is an outline.
  EXPECT_NE(text->m_edges, nullptr);
  // Both 'A's are tall boxes, the 'B' between them a wide, lower one.
  for (const auto& [x, y] : {std::pair{4, 12}, std::pair{22, 9}, std::pair{13, 13}}) {
    EXPECT_TRUE(closeTo(pixelAt(canvas, x, y), 0xFF000000u, 8)) << x << "," << y << std::hex << " " << pixelAt(canvas, x, y);
  }
  EXPECT_EQ(pixelAt(canvas, 13, 8), 0xFFFFFFFFu) << "above the B";
  EXPECT_EQ(pixelAt(canvas, 3, 3), 0xFFFFFFFFu) << "above the text";
}

}  // namespace
