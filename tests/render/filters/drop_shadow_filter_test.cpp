// The drop shadow family: offsets and margins worked by hand, bounds of
// outer, inner and two-sided effects, the effect kinds (knockout, hidden
// object, inner, on top), same-canvas sources, the refused alpha buffer,
// and golden images of the inner shadow, knockout, the three bevels and the
// gradient glow and bevel with pixels checked by hand.
#include "render/filters/drop_shadow_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "tests/render/filters/filter_test_support.h"
#include "tests/render/raster/golden_png.h"

namespace {

using filter_test::fields;
using filter_test::pixel;

constexpr std::uint32_t kOrange = 0xFFFF8000;

// The scene of the goldens: an opaque orange square 8..23 with a
// transparent hole 14..17 on a transparent 32 x 32 canvas.
Canvas* squareWithHole(filter_test::Scene& scene) {
  Canvas* source = scene.canvas(32, 32);
  filter_test::fill(*source, {8, 24, 8, 24}, kOrange);
  filter_test::fill(*source, {14, 18, 14, 18}, 0);
  return source;
}

// The filter over the whole source into a destination of its output bounds.
struct ShadowRun {
  ShadowRun(filter_test::Scene& scene, Canvas* source, DropShadowFilter& filter, const FilterScale& scale = {}) {
    const SRECT whole = {0, source->width, 0, source->height};
    filter.outputBounds(whole, whole, bounds, 1, scale);
    destination = scene.canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    ok = filter.apply(source, whole, destination, bounds, whole, scale);
  }
  // The destination pixel that shows source position (x, y).
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return pixel(*destination, x - bounds.xmin, y - bounds.ymin); }
  SRECT bounds{};
  Canvas* destination = nullptr;
  bool ok = false;
};

void setShadow(DropShadowFilter& f, double distance, double angle, double blur, std::uint32_t color) {
  f.m_distance = distance;
  f.m_angle = angle;
  f.m_blurX = f.m_blurY = blur;
  f.m_color = color;
}

TEST(DropShadowFilterTest, OffsetsInSubpixels) {
  struct Case {
    const char* name;
    double distance, angle, scale;
    DropShadowFilter::Offset expected;
  };
  const double quarter = std::numbers::pi / 4;
  const Case cases[] = {
      // X = Y = 2.828: Xq 724, whole 2, fraction 212.
      {"four_at_45_degrees", 4, quarter, 1, {2, 212, 2, 212}},
      // X = -0.5: Xq -128, whole -1, fraction 128.
      {"minus_half", 0.5, std::numbers::pi, 1, {-1, 128, 0, 0}},
      // Below -256 pixels the whole part still floors: -300.25 is -301 and
      // 192/256 (a truncating division would give -300 and -64).
      {"far_left", 300.25, std::numbers::pi, 1, {-301, 192, 0, 0}},
      {"scaled", 4, 0, 2.5, {10, 0, 0, 0}},
      {"nan_distance", NAN, quarter, 1, {0, 0, 0, 0}},
      {"nan_angle", 3, NAN, 1, {3, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    DropShadowFilter f;
    f.m_distance = c.distance;
    f.m_angle = c.angle;
    const DropShadowFilter::Offset o = f.scaledOffset({c.scale, c.scale});
    EXPECT_EQ(o.dx, c.expected.dx) << c.name;
    EXPECT_EQ(o.fx, c.expected.fx) << c.name;
    EXPECT_EQ(o.dy, c.expected.dy) << c.name;
    EXPECT_EQ(o.fy, c.expected.fy) << c.name;
  }
}

TEST(DropShadowFilterTest, Bounds) {
  const SRECT source = {0, 20, 0, 20};
  struct Case {
    const char* name;
    double distance, angle, blur;
    bool inner, twoSided;
    SRECT expected;
  };
  const Case cases[] = {
      // Glow: blur 6 gives lrint(3.5) = 4 on every side (ties to even).
      {"glow", 0, 0, 6, false, false, {-4, 24, -4, 24}},
      // Shadow to the right by 2 with margins 2: nothing more on the left.
      {"shadow_right", 2, 0, 2, false, false, {0, 24, -2, 22}},
      // Far right: the left side keeps the input.
      {"shadow_far_right", 10, 0, 2, false, false, {0, 32, -2, 22}},
      // Two-sided: margin plus offset on every side.
      {"bevel", 2, 0, 2, false, true, {-4, 24, -2, 22}},
      // Inner effects keep to the source bounds.
      {"inner", 2, 0, 8, true, false, {0, 20, 0, 20}},
  };
  for (const Case& c : cases) {
    DropShadowFilter f;
    setShadow(f, c.distance, c.angle, c.blur, 0xFF000000);
    f.m_inner = c.inner;
    f.m_twoSided = c.twoSided;
    SRECT out;
    f.outputBounds(source, source, out, 1, {});
    EXPECT_EQ(fields(out), fields(c.expected)) << c.name;
    f.outputBounds(source, source, out, 20, {});
    EXPECT_EQ(out.xmin, c.expected.xmin * 20) << c.name << " in twips";
  }
}

TEST(DropShadowFilterTest, KnockoutHiddenObjectAndStrength) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(16, 16);
  filter_test::fill(*source, {4, 12, 4, 12}, 0xFF00FF00);
  // Plain glow: outside the square the colour, inside the object on top.
  GlowFilter glow;
  setShadow(glow, 0, 0, 2, 0xFFFF0000);
  ShadowRun plain(scene, source, glow);
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.at(3, 8), 0x3F3F0000u) << "blurred alpha 63 one pixel out";
  EXPECT_EQ(plain.at(8, 8), 0xFF00FF00u) << "the object over its glow";
  // Knockout: nothing where the object is, the glow outside it.
  glow.m_knockout = true;
  ShadowRun knockout(scene, source, glow);
  EXPECT_EQ(knockout.at(8, 8), 0u);
  EXPECT_EQ(knockout.at(4, 8), 0u) << "alpha 191 glow cut by the opaque object";
  EXPECT_EQ(knockout.at(3, 8), 0x3F3F0000u);
  // Hidden object: only the effect, also where the object is.
  glow.m_knockout = false;
  glow.m_compositeSource = false;
  ShadowRun hidden(scene, source, glow);
  EXPECT_EQ(hidden.at(8, 8), 0xFFFF0000u);
  EXPECT_EQ(hidden.at(4, 8), 0xBFBF0000u);  // 191: (255 x 64 + 255 x 32) / 128
  // Strength 2 doubles the alpha the colour takes, capped at 255.
  glow.m_strength = 512;
  ShadowRun strong(scene, source, glow);
  EXPECT_EQ(strong.at(3, 8), 0x7E7E0000u);  // 63 x 2
  EXPECT_EQ(strong.at(4, 8), 0xFFFF0000u);  // 191 x 2 capped
}

TEST(DropShadowFilterTest, InnerEffectsStayInside) {
  filter_test::Scene scene;
  Canvas* source = scene.canvas(32, 32);
  filter_test::fill(*source, {3, 29, 3, 29}, 0xFF0000FF);
  filter_test::fill(*source, {7, 9, 7, 9}, 0x80000080);
  filter_test::fill(*source, {11, 12, 5, 6}, 0);
  DropShadowFilter shadow;
  setShadow(shadow, 3, 0.5, 4, 0xFF000000);
  shadow.m_inner = true;
  for (const bool knockout : {false, true}) {
    shadow.m_knockout = knockout;
    ShadowRun run(scene, source, shadow);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(fields(run.bounds), fields({0, 32, 0, 32}));
    for (std::int32_t y = 0; y < 32; ++y) {
      for (std::int32_t x = 0; x < 32; ++x) {
        if ((pixel(*source, x, y) >> 24) == 0) {
          ASSERT_EQ(run.at(x, y), 0u) << x << "," << y;
        }
      }
    }
    // Far from every edge the shadow is 0: the object itself, or (knockout)
    // the colour scaled by the object's alpha, nothing.
    EXPECT_EQ(run.at(20, 20), knockout ? 0u : 0xFF0000FFu);
  }
}

TEST(DropShadowFilterTest, SameCanvasDrawsTheObjectOverItsShadow) {
  filter_test::Scene scene;
  Canvas* canvas = scene.canvas(24, 24);
  filter_test::fill(*canvas, {4, 12, 4, 12}, 0xFF00FF00);
  DropShadowFilter shadow;
  setShadow(shadow, 4, 0, 2, 0xFF000000);
  const SRECT whole = {0, 24, 0, 24};
  ASSERT_TRUE(shadow.apply(canvas, whole, canvas, whole, whole, {}));
  // Origin shift: the left margin is 0 (dx 4 beyond the blur's 2), the top
  // one 2; so the object lands 2 rows lower, with its shadow 4 to the right.
  EXPECT_EQ(pixel(*canvas, 8, 8), 0xFF00FF00u);
  EXPECT_EQ(pixel(*canvas, 13, 9), 0xFF000000u) << "the shadow beside it";
  EXPECT_EQ(pixel(*canvas, 3, 9), 0u);
}

TEST(DropShadowFilterTest, RefusedAlphaBufferDrawsNothing) {
  filter_test::Scene scene;
  scene.player.version = 9;  // sides above 2880 are refused
  Canvas* source = scene.canvas(16, 16);
  filter_test::fill(*source, {4, 12, 4, 12}, 0xFF00FF00);
  DropShadowFilter shadow;
  setShadow(shadow, 0, 0, 2, 0xFF000000);
  shadow.m_blurY = 3000;  // the buffer grows to hold the whole blur
  Canvas* destination = scene.canvas(16, 16);
  const SRECT whole = {0, 16, 0, 16};
  ASSERT_TRUE(source->lock(nullptr) && destination->lock(nullptr));
  EXPECT_FALSE(shadow.applyToSurface(source, whole, destination, whole, whole, {}, nullptr, nullptr));
  destination->unlock(false);
  source->unlock(false);
  EXPECT_EQ(filter_test::alphaSum(*destination), 0);
  EXPECT_GT(scene.player.sizeChecks, 0);
  // A destination that is not premultiplied is refused before any work.
  Canvas* opaque = scene.canvas(16, 16, kCanvasRgb32Opaque);
  shadow.m_blurY = 2;
  EXPECT_FALSE(shadow.apply(source, whole, opaque, whole, whole, {}));
}

// ---- goldens ----

TEST(DropShadowFilterTest, GoldenInnerShadow) {
  // Blue inner shadow 2 to the right, blur 2: at the left edge the inverted
  // alpha 2 pixels out is 255 (opaque blue over the object), at x = 10 it
  // is 63: argbScale(blue, 63) = 0x3F00003F over orange = C0 60 3F.
  filter_test::Scene scene;
  Canvas* source = squareWithHole(scene);
  DropShadowFilter f;
  setShadow(f, 2, 0, 2, 0xFF0000FF);
  f.m_inner = true;
  ShadowRun run(scene, source, f);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(fields(run.bounds), fields({0, 32, 0, 32}));
  EXPECT_EQ(run.at(8, 10), 0xFF0000FFu);
  EXPECT_EQ(run.at(10, 10), 0xFFC0603Fu);
  EXPECT_EQ(run.at(20, 10), kOrange) << "deep inside: the object";
  EXPECT_EQ(run.at(4, 10), 0u) << "outside: nothing";
  EXPECT_EQ(raster_test::compareWithGolden(*run.destination, "filter_inner_shadow"), "");
}

TEST(DropShadowFilterTest, GoldenKnockoutShadow) {
  // Red shadow 2 to the right, blur 2, knockout. Two pixels right of the
  // square the shadow samples the alpha at x = 23, blurred to 191; so does
  // the hole's second column (x = 13).
  filter_test::Scene scene;
  Canvas* source = squareWithHole(scene);
  DropShadowFilter f;
  setShadow(f, 2, 0, 2, 0xFFFF0000);
  f.m_knockout = true;
  ShadowRun run(scene, source, f);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(fields(run.bounds), fields({0, 36, -2, 34}));
  EXPECT_EQ(run.at(24, 10), 0xFFFF0000u) << "alpha 255 around x = 22";
  EXPECT_EQ(run.at(25, 10), 0xBFBF0000u);
  EXPECT_EQ(run.at(10, 10), 0u) << "cut out by the object";
  EXPECT_EQ(run.at(15, 15), 0xBFBF0000u) << "the hole shows the shadow of its left edge";
  EXPECT_EQ(raster_test::compareWithGolden(*run.destination, "filter_knockout"), "");
}

// White highlight, navy shadow, 2 to the right, blur 2.
void setBevel(BevelFilter& f) {
  setShadow(f, 2, 0, 2, 0xFFFFFFFF);
  f.m_shadowColor = 0xFF000080;
}

TEST(DropShadowFilterTest, GoldenBevels) {
  // At x = 9 the difference is A(11) - A(7) = 255 - 63 = 192: white scaled
  // by 192 over orange = FF E0 C0. Two left of the square A(8) - A(4) = 191
  // - 0: white at 191. At the right edge (x = 23) A(25) - A(21) = 0 - 255.
  struct Case {
    const char* name;
    bool inner, onTop;
  };
  for (const Case& c : {Case{"filter_bevel_inner", true, false}, Case{"filter_bevel_outer", false, false},
                        Case{"filter_bevel_full", false, true}}) {
    filter_test::Scene scene;
    Canvas* source = squareWithHole(scene);
    BevelFilter f;
    setBevel(f);
    f.m_inner = c.inner;
    f.m_onTop = c.onTop;
    ShadowRun run(scene, source, f);
    ASSERT_TRUE(run.ok) << c.name;
    const std::uint32_t navy = 0xFF000080;
    if (c.inner) {
      EXPECT_EQ(fields(run.bounds), fields({0, 32, 0, 32}));
      EXPECT_EQ(run.at(9, 10), 0xFFFFE0C0u);
      EXPECT_EQ(run.at(23, 10), navy) << "shadow colour at full strength";
      EXPECT_EQ(run.at(6, 10), 0u) << "inner: nothing outside";
    } else {
      EXPECT_EQ(fields(run.bounds), fields({-4, 36, -2, 34}));
      EXPECT_EQ(run.at(6, 10), 0xBFBFBFBFu);
      EXPECT_EQ(run.at(9, 10), c.onTop ? 0xFFFFE0C0u : kOrange) << c.name;
      EXPECT_EQ(run.at(25, 10), argbScale(navy, 191)) << c.name;
    }
    EXPECT_EQ(raster_test::compareWithGolden(*run.destination, c.name), "") << c.name;
  }
}

TEST(DropShadowFilterTest, GoldenGradientGlow) {
  // Stops at 0, 63, 191 and 255: one pixel outside the square the blurred
  // alpha is 63, the stop 0x80FFFF00 premultiplied (c x 128 + c) >> 8.
  filter_test::Scene scene;
  Canvas* source = squareWithHole(scene);
  GradientGlowAndBevelFilter f(false);
  setShadow(f, 0, 0, 2, 0);
  f.m_gradient = {4, {0, 63, 191, 255}, {0x0000FF00, 0x80FFFF00, 0xFFFF0000, 0xFFFFFFFF}};
  f.rebuildRamp();
  EXPECT_EQ(f.filterType(), SurfaceFilter::kGradientGlow);
  ShadowRun run(scene, source, f);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(fields(run.bounds), fields({-2, 34, -2, 34}));
  EXPECT_EQ(run.at(7, 10), 0x80808000u);
  EXPECT_EQ(run.at(6, 10), 0u) << "ramp entry 0";
  EXPECT_EQ(run.at(10, 10), kOrange);
  EXPECT_EQ(run.at(14, 15), 0x80808000u) << "inside the hole, by its left edge";
  EXPECT_EQ(run.at(15, 15), 0u) << "the hole's middle";
  EXPECT_EQ(raster_test::compareWithGolden(*run.destination, "filter_gradient_glow"), "");
}

TEST(DropShadowFilterTest, GoldenGradientBevel) {
  // Index (v + 256) / 2: v = 192 at x = 9 picks 224, v = -192 at x = 22
  // picks 32; both are stops.
  filter_test::Scene scene;
  Canvas* source = squareWithHole(scene);
  GradientGlowAndBevelFilter f(true);
  setShadow(f, 2, 0, 2, 0);
  f.m_inner = true;
  f.m_gradient = {5, {0, 32, 128, 224, 255}, {0xFF000000, 0xFF0000FF, 0x00808080, 0xFFFFFF80, 0xFFFFFFFF}};
  f.rebuildRamp();
  EXPECT_EQ(f.filterType(), SurfaceFilter::kGradientBevel);
  ShadowRun run(scene, source, f);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.at(9, 10), 0xFFFFFF80u);
  EXPECT_EQ(run.at(22, 10), 0xFF0000FFu);
  EXPECT_EQ(run.at(20, 10), kOrange) << "no difference: entry 128 is transparent";
  EXPECT_EQ(raster_test::compareWithGolden(*run.destination, "filter_gradient_bevel"), "");
}

}  // namespace
