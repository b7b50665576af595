// Surface settings of cached objects: a cache-as-bitmap matrix (the cache is
// rendered once under it and composited under every transform), the focus
// bounds of objects inside caches, the opaque background and the scroll
// rectangle, checked on the pixels of a small stage.
#include <gtest/gtest.h>

#include <string>

#include "player/display/render_transform.h"
#include "render/surface/cached_surface.h"
#include "tests/player/display/counting_object.h"
#include "tests/player/display/definition_movie.h"
#include "tests/player/display/timeline_test_support.h"
#include "tools/swfwriter/shape_builder.h"

namespace {

using display_test::DefinitionMovie;
using display_test::pixelAt;
using display_test::StageFixture;

constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// An opaque red rectangle 5..30 x 5..25 pixels; the shape's bounds reach
// 2..56 x 2..46 pixels.
swfw::Tag settingsShape() {
  swfw::ShapeBuilder s;
  const std::uint32_t red = s.addFill(swfw::FillStyle::solid({255, 0, 0, 255}));
  s.fill1(red).rectangle({100, 600, 100, 500});
  return swfw::defineShape(3, 1, {40, 1120, 40, 920}, s);
}

// A 64 x 48 pixel stage (twips / 20) with the shape on it as a counting
// object at depth 1.
struct SettingsStage {
  StageFixture f{10, true};
  DefinitionMovie defs{{settingsShape()}};
  render_test::MemoryCanvas canvas{64, 48, kCanvasArgb32Premultiplied};
  display_test::CountingObject* object = nullptr;

  SettingsStage() {
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 2, DisplayList::kScaleExactFit);
    object = new (f.player->m_gc) display_test::CountingObject(*f.player);
    object->m_character = defs.character(1);
    object->m_characterType = object->m_character->type;
    object->m_matrix = MATRIX{};
    object->m_flags = SObject::kVisible;
    object->m_xScale = object->m_yScale = 100.0;
    f.root().linkChildBefore(object, nullptr);
    object->setSurface(f.root().surface());
    object->m_depth = 1;
    object->invalidate(SObject::kContentChanged);
  }
  void setMatrix(const MATRIX& m) {
    object->invalidate(SObject::kContentChanged);
    object->m_matrix = m;
  }
  void render() {
    f.stage->invalidateAll();
    f.stage->render();
  }
};

MATRIX fixedMatrix(double a, double b, double c, double d, std::int32_t tx, std::int32_t ty) {
  MATRIX m;
  matrixSetValues(m, a, b, c, d, tx, ty);
  return m;
}

struct Probe {
  std::int32_t x, y;
  std::uint32_t expected;
};

void expectPixels(const render_test::MemoryCanvas& canvas, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes) {
    EXPECT_EQ(pixelAt(canvas, p.x, p.y), p.expected) << "at " << p.x << "," << p.y << std::hex << " got "
                                                      << pixelAt(canvas, p.x, p.y);
  }
}

TEST(SurfaceSettingsTest, ACacheAsBitmapMatrixRendersTheCacheOnceForEveryTransform) {
  SettingsStage s;
  MATRIX half;
  matrixSetFloatScale(0.5f, 0.5f, half);
  s.object->setCacheAsBitmapMatrix(&half);
  s.object->setCacheAsBitmap(true);
  s.render();
  const coreplayer::Surface& surface = *s.object->drawSurface();
  ASSERT_TRUE(surface.m_cacheValid);
  EXPECT_TRUE(surface.m_placedByMatrix);
  EXPECT_LE(surface.m_cacheWidth, 30) << "the shape is cached at half its 54-pixel width";
  ASSERT_EQ(s.object->draws, 1);

  // Object pixel (10, 8) lies in the red rectangle, (2, 2) outside it; each
  // transform maps them to stage pixels.
  struct Case {
    const char* name;
    MATRIX matrix;
    Probe inside, outside;
  };
  const Case cases[] = {
      {"identity", MATRIX{}, {10, 8, kRed}, {2, 2, kWhite}},
      {"scaled twice", fixedMatrix(2, 0, 0, 2, 0, 0), {20, 16, kRed}, {4, 4, kWhite}},
      {"turned a quarter", fixedMatrix(0, 1, -1, 0, 1280, 0), {56, 10, kRed}, {62, 2, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.setMatrix(c.matrix);
    s.render();
    EXPECT_EQ(s.object->draws, 1) << "composited from the same cache";
    expectPixels(s.canvas, {c.inside, c.outside});
  }

  // Another cache matrix renders the cache again.
  MATRIX full;
  matrixSetFloatScale(1.0f, 1.0f, full);
  s.object->setCacheAsBitmapMatrix(&full);
  s.render();
  EXPECT_EQ(s.object->draws, 2);
  EXPECT_GT(s.object->drawSurface()->m_cacheWidth, 50);
}

// A listed object's cache is rendered before the stage's rectangles, even
// while the object is hidden; the list is emptied.
TEST(SurfaceSettingsTest, AListedCacheAsBitmapMatrixObjectIsRenderedAtOnce) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    SettingsStage s;
    MATRIX half;
    matrixSetFloatScale(0.5f, 0.5f, half);
    s.object->setCacheAsBitmapMatrix(&half);
    s.object->setCacheAsBitmap(true);
    s.object->m_flags &= ~SObject::kVisible;
    if (listed) {
      s.f.stage->addCachedMatrixObject(*s.object);
      s.object->extra().cacheAsBitmapMatrix->registered = true;
    }
    s.render();
    EXPECT_EQ(s.object->draws, listed ? 1 : 0);
    EXPECT_EQ(s.object->drawSurface()->m_dirty.count, listed ? 0 : 1);
    EXPECT_EQ(s.f.stage->cachedMatrixObjectCount(), 0u);
    EXPECT_FALSE(s.object->extra().cacheAsBitmapMatrix->registered);
    expectPixels(s.canvas, {{10, 8, kWhite}});
  }
}

TEST(SurfaceSettingsTest, FocusBoundsAreCarriedOutOfTheCachesAnObjectDrawsInto) {
  struct Case {
    const char* name;
    bool cached;
    bool byMatrix;
  };
  for (const Case c : {Case{"drawn directly", false, false}, Case{"in a cache", true, false},
                       Case{"in a cache under its own matrix", true, true}}) {
    SCOPED_TRACE(c.name);
    SettingsStage s;
    // The shape holds a second copy of itself at (3, 2) pixels; the parent
    // sits at (5, 4) pixels.
    SObject* child = display_test::placeCharacter(s.f, s.defs.character(1), 1, fixedMatrix(1, 0, 0, 1, 60, 40),
                                                  s.object);
    ASSERT_NE(child, nullptr);
    s.setMatrix(fixedMatrix(1, 0, 0, 1, 100, 80));
    if (c.byMatrix) {
      MATRIX same;
      matrixSetFloatScale(1.0f, 1.0f, same);
      s.object->setCacheAsBitmapMatrix(&same);
    }
    s.object->setCacheAsBitmap(c.cached);
    s.render();
    EXPECT_EQ(child->surface() != s.f.stage->mainSurface(), c.cached);
    // The shape's bounds 40..1120 x 40..920 twips, moved by 160 x 120, in
    // stage units (twips / 5).
    const SRECT expected = {40, 256, 32, 208};
    const SRECT bounds = child->focusBounds(s.f.stage->mainSurface());
    EXPECT_NEAR(bounds.xmin, expected.xmin, 4);
    EXPECT_NEAR(bounds.xmax, expected.xmax, 4);
    EXPECT_NEAR(bounds.ymin, expected.ymin, 4);
    EXPECT_NEAR(bounds.ymax, expected.ymax, 4);

    s.f.stage->m_focusRectBounds = {0, 1, 0, 1};
    s.f.stage->invalidateFocusRect(child);
    EXPECT_EQ(s.f.stage->m_focusRectBounds.xmin, bounds.xmin);
    EXPECT_EQ(s.f.stage->m_focusRectBounds.ymax, bounds.ymax);

    // The focus rectangle's left bar (3 pixels from x 10) is drawn there.
    s.f.stage->m_focusObject = child;
    s.render();
    expectPixels(s.canvas, {{11, 20, 0xFFFFFF00u}, {14, 20, kRed}});
  }
}

// A skew: x' = x + y / 2. Its caches are wider than the object's rectangle.
MATRIX skewed() { return fixedMatrix(1, 0, 0.5, 1, 0, 0); }

TEST(SurfaceSettingsTest, AnOpaqueBackgroundFillsTheObjectsRectangle) {
  struct Case {
    const char* name;
    MATRIX matrix;
    Probe shape, background, outside;
  };
  // Object pixel (10, 8) is red, (40, 30) uncovered inside the bounds and
  // (0, 0) outside them; under the skew (5, 44) lies in the cache but
  // outside the object's rectangle.
  const Case cases[] = {
      {"upright", MATRIX{}, {10, 8, kRed}, {40, 30, kGreen}, {0, 0, kWhite}},
      {"skewed", skewed(), {14, 8, kRed}, {55, 30, kGreen}, {5, 44, kWhite}},
  };
  for (const bool cached : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ", drawn directly"));
      SettingsStage s;
      s.setMatrix(c.matrix);
      s.object->setCacheAsBitmap(cached);
      s.object->setOpaqueBackground(true, 0x00FF00);
      s.render();
      EXPECT_EQ(s.object->drawSurface()->m_cacheValid, cached);
      expectPixels(s.canvas, {c.shape, c.background, c.outside});

      s.object->setOpaqueBackground(false, 0);
      s.render();
      expectPixels(s.canvas, {c.shape, {c.background.x, c.background.y, kWhite}});
    }
  }
}

TEST(SurfaceSettingsTest, AScrollRectangleShiftsAndCutsTheContent) {
  struct Case {
    const char* name;
    MATRIX matrix;
    SRECT scroll;  // twips
    std::initializer_list<Probe> probes;
  };
  // The red rectangle covers 5..30 x 5..25 pixels of the object.
  const Case cases[] = {
      // Shifted by (-10, -5): red at 0..15 x 0..10, cut there.
      {"shifted", MATRIX{}, {200, 500, 100, 300}, {{2, 2, kRed}, {14, 9, kRed}, {17, 5, kWhite}, {12, 12, kWhite}}},
      // Not shifted, cut to 20 x 12 pixels.
      {"at the origin", MATRIX{}, {0, 400, 0, 240},
       {{2, 2, kWhite}, {7, 7, kRed}, {19, 11, kRed}, {22, 7, kWhite}, {7, 13, kWhite}}},
      // Shifted as above under the skew: cut along the slanted sides.
      {"skewed", skewed(), {200, 500, 100, 300}, {{3, 2, kRed}, {17, 9, kRed}, {2, 9, kWhite}, {19, 2, kWhite}}},
  };
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "drawn directly");
    SettingsStage s;
    s.object->setCacheAsBitmap(cached);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      s.setMatrix(c.matrix);
      s.object->setScrollRect(&c.scroll);
      s.render();
      EXPECT_EQ(s.object->drawSurface()->m_cacheValid, cached);
      expectPixels(s.canvas, c.probes);
    }

    s.setMatrix(MATRIX{});
    s.object->setScrollRect(nullptr);
    s.render();
    expectPixels(s.canvas, {{7, 7, kRed}, {25, 20, kRed}, {2, 2, kWhite}});
  }
}

// A cached container whose scroll rectangle alone moves keeps its pixels,
// shifted, and draws only the strip the shift uncovers.
TEST(SurfaceSettingsTest, AScrollAloneShiftsTheCachedPixels) {
  SettingsStage s;
  s.object->m_flags &= ~SObject::kVisible;
  auto* container = new (s.f.player->m_gc) display_test::CountingObject(*s.f.player);
  container->m_characterType = kCharSprite;
  container->m_matrix = MATRIX{};
  container->m_flags = SObject::kVisible;
  container->m_xScale = container->m_yScale = 100.0;
  s.f.root().linkChildBefore(container, nullptr);
  container->setSurface(s.f.root().surface());
  container->m_depth = 2;
  container->invalidate(SObject::kContentChanged);
  ASSERT_NE(display_test::placeCharacter(s.f, s.defs.character(1), 1, MATRIX{}, container), nullptr);
  container->setCacheAsBitmap(true);
  const SRECT view = {0, 800, 0, 600};  // 40 x 30 pixels
  container->setScrollRect(&view);
  s.render();
  ASSERT_EQ(container->draws, 1);

  // Ten pixels to the right: the pixels move left, the right strip is new.
  const SRECT right = {200, 1000, 0, 600};
  container->setScrollRect(&right);
  SRECT present[8];
  s.f.stage->collectPresentRects(present);
  const coreplayer::Surface& surface = *container->drawSurface();
  EXPECT_EQ(surface.m_scrollDeltaX, -10);
  ASSERT_EQ(surface.m_dirty.count, 1);
  EXPECT_EQ(surface.m_dirty.rects[0].xmin, 30 * surface.antialias());
  s.f.stage->render();
  EXPECT_EQ(container->draws, 2) << "one strip drawn";
  expectPixels(s.canvas, {{2, 10, kRed}, {17, 10, kRed}, {22, 10, kWhite}, {12, 27, kWhite}});
}

// A cached child inside the scrolled container moves with the shifted
// pixels: its cache is composited at its new place without being drawn
// again, and the container still draws only the uncovered strip.
TEST(SurfaceSettingsTest, AScrollShiftsACachedChildWithThePixels) {
  SettingsStage s;
  s.object->m_flags &= ~SObject::kVisible;
  const auto counting = [&](std::int32_t type, std::int32_t depth, SObject& parent) {
    auto* o = new (s.f.player->m_gc) display_test::CountingObject(*s.f.player);
    o->m_characterType = type;
    o->m_matrix = MATRIX{};
    o->m_flags = SObject::kVisible;
    o->m_xScale = o->m_yScale = 100.0;
    parent.linkChildBefore(o, nullptr);
    o->setSurface(parent.surface());
    o->m_depth = depth;
    o->invalidate(SObject::kContentChanged);
    return o;
  };
  display_test::CountingObject* container = counting(kCharSprite, 2, s.f.root());
  display_test::CountingObject* child = counting(s.defs.character(1)->type, 1, *container);
  child->m_character = s.defs.character(1);
  child->setCacheAsBitmap(true);
  container->setCacheAsBitmap(true);
  const SRECT view = {0, 800, 0, 600};  // 40 x 30 pixels
  container->setScrollRect(&view);
  s.render();
  ASSERT_EQ(container->draws, 1);
  ASSERT_EQ(child->draws, 1);
  ASSERT_TRUE(child->drawSurface()->m_cacheValid);
  expectPixels(s.canvas, {{7, 7, kRed}, {29, 10, kRed}, {31, 10, kWhite}});
  const std::int32_t aa = container->drawSurface()->antialias();
  const std::int32_t childOrigin = child->drawSurface()->m_originX;

  struct Step {
    const char* name;
    std::int32_t scrollX;  // twips
    std::int32_t stripFrom;  // pixels of the strip drawn
    std::initializer_list<Probe> probes;
  };
  const Step steps[] = {
      {"ten_pixels_right", 200, 30, {{2, 10, kRed}, {19, 10, kRed}, {21, 10, kWhite}, {12, 27, kWhite}}},
      {"back_again", 0, 0, {{4, 10, kWhite}, {7, 7, kRed}, {29, 10, kRed}, {31, 10, kWhite}}},
  };
  int containerDraws = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const SRECT scrolled = {step.scrollX, step.scrollX + 800, 0, 600};
    container->setScrollRect(&scrolled);
    SRECT present[8];
    s.f.stage->collectPresentRects(present);
    const coreplayer::Surface& surface = *container->drawSurface();
    ASSERT_EQ(surface.m_dirty.count, 1);
    EXPECT_EQ(surface.m_dirty.rects[0].xmin, step.stripFrom * aa);
    EXPECT_EQ(surface.m_dirty.rects[0].xmax - surface.m_dirty.rects[0].xmin, 10 * aa) << "a 10-pixel strip";
    EXPECT_EQ(child->drawSurface()->m_originX, childOrigin - step.scrollX * aa / 20);
    s.f.stage->render();
    EXPECT_EQ(container->draws, ++containerDraws) << "one strip drawn";
    EXPECT_EQ(child->draws, 1) << "the child's cache is reused";
    expectPixels(s.canvas, step.probes);
  }
}

// The object search finds the content where the scroll rectangle shifts
// it, and nothing outside the rectangle (its top edge in, its bottom out).
TEST(SurfaceSettingsTest, TheObjectSearchFollowsTheScrollRectangle) {
  SettingsStage s;
  // Red (object twips 100..600 x 100..500) fills the rectangle's top and
  // bottom edges after the shift by (-200, -200).
  const SRECT scroll = {200, 500, 200, 400};
  s.object->setScrollRect(&scroll);
  s.render();
  struct Case {
    const char* name;
    SPOINT point;  // stage units (twips / 5)
    bool hit;
  };
  const Case cases[] = {
      {"shifted content", {10, 10}, true},
      {"content cut off", {70, 30}, false},
      {"top edge", {30, 0}, true},
      {"bottom edge", {30, 40}, false},
  };
  RenderTransform stage;
  stage.matrix = s.f.stage->stageMatrix();
  for (const Case& c : cases) {
    EXPECT_EQ(s.f.root().findObjectAt(stage, c.point), c.hit ? s.object : nullptr) << c.name;
  }
}

}  // namespace
