// Scan conversion: the three edge kinds, edge set-up, and input the
// rasteriser must refuse or clip (16-bit extremes, a missing second fill,
// curves taller than the reciprocal table).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/raster/r_color.h"
#include "tests/render/raster/raster_test_support.h"

namespace {

using raster_test::Paint;

TEST(ScanConversionTest, EdgeKinds) {
  struct Case {
    const char* name;
    std::int32_t x1, y1, x2, y2;
    bool curve, clipFill;
    std::int32_t kind;
  };
  // Factor 4, clip 0..64 sub-scanlines.
  const Case cases[] = {
      {"aligned_vertical", 8, 0, 8, 32, false, false, 1},
      {"aligned_vertical_of_clip_fill", 8, 0, 8, 32, false, true, 0},
      {"x_off_grid", 9, 0, 9, 32, false, false, 2},
      {"starts_off_grid", 8, 1, 8, 32, false, false, 2},
      {"ends_off_grid", 8, 0, 8, 33, false, false, 2},
      {"starts_above_clip", 8, -3, 8, 32, false, false, 1},
      {"ends_below_clip", 8, 0, 8, 70, false, false, 1},
      {"sloped", 8, 0, 12, 32, false, false, 2},
      {"curve", 8, 0, 8, 32, true, false, 2},
  };
  for (const Case& c : cases) {
    Paint p(16, 16);
    RColor* fill = p.scene.solid(p.raster, 0xff000000, 1);
    if (c.clipFill) fill->setColorType(kColorClip);
    REdge* edge = p.scene.line(fill, c.x1, c.y1, c.x2, c.y2);
    if (c.curve) {
      edge->isLine = 0;
      edge->cx = std::int16_t(c.x1 + 3);
    }
    p.raster.addEdges(p.scene.edges());
    p.raster.m_y = std::max(c.y1, 0);
    p.raster.activateEdges(p.raster.m_y);
    ASSERT_NE(p.raster.m_activeEdges, nullptr) << c.name;
    EXPECT_EQ(p.raster.m_activeEdges->kind, c.kind) << c.name;
    EXPECT_EQ(p.raster.m_edgeKindCount[c.kind], 1) << c.name;
  }
}

TEST(ScanConversionTest, EdgeSetUp) {
  REdge line{};
  line.x1 = 0, line.y1 = -4, line.x2 = 8, line.y2 = 12, line.isLine = 1, line.dir = 1;
  RActiveEdge active{};
  // Activated below its start: advanced by (y - y1) steps of 0.5.
  active.setUp(line, 0, false);
  EXPECT_EQ(active.dx, 0x8000);
  EXPECT_EQ(active.xFixed, 2 << 16);
  EXPECT_EQ(active.x, 2);
  EXPECT_EQ(active.stepMode, kStepLine);
  active.step(1);
  EXPECT_EQ(active.x, 3);  // 2.5 rounds up

  // At pixel resolution a straight curve crosses where the line does.
  REdge curve = line;
  curve.isLine = 0;
  curve.cx = 4, curve.cy = 4;
  for (std::int32_t y = 0; y < 12; ++y) {
    RActiveEdge a{}, b{};
    a.setUp(line, y, true);
    b.setUp(curve, y, true);
    EXPECT_EQ(b.stepMode, kStepCurvePixel);
    EXPECT_NEAR(b.x, a.x, 1) << "y " << y;
  }
}

TEST(ScanConversionTest, HorizontalEdgesAreNeverActivated) {
  Paint p(16, 16);
  RColor* fill = p.scene.solid(p.raster, 0xff000000, 1);
  p.scene.line(fill, 0, 8, 40, 8);
  p.raster.addEdges(p.scene.edges());
  p.raster.m_y = 8;
  p.raster.activateEdges(8);
  EXPECT_EQ(p.raster.m_activeEdges, nullptr);
}

TEST(ScanConversionTest, ExtremeCoordinatesStayInsideTheTarget) {
  // Edges at the ends of the 16-bit range: only the canvas is written (the
  // asan build checks every byte), and what covers it is painted.
  for (std::int32_t antialias : {1, 2, 4}) {
    Paint p(8, 8, kCanvasArgb32Premultiplied, antialias);
    RColor* red = p.scene.solid(p.raster, 0xffff0000, 1);
    p.scene.polygon(red, {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}});
    RColor* blue = p.scene.solid(p.raster, 0x800000ff, 2);
    p.scene.line(blue, -32768, -32768, 32767, 32767);
    p.scene.line(blue, 32767, -32768, -32768, 32767);
    p.scene.curve(blue, -32768, 0, 32767, 100, -32768, 200);
    p.shape({red});
    p.shape({blue});
    p.run();
    EXPECT_EQ(p.pixel(0, 7) >> 24, 0xffu) << antialias;
    EXPECT_EQ(p.pixel(7, 0) >> 24, 0xffu) << antialias;
  }
}

TEST(ScanConversionTest, MissingSecondFillAndTallCurves) {
  Paint p(8, 8, kCanvasArgb32Premultiplied, 1);
  RColor* red = p.scene.solid(p.raster, 0xffff0000, 1);
  // A two-fill edge without its second fill toggles the first alone.
  p.scene.line(red, 2, 0, 2, 8, kFillRuleTwoFills, nullptr);
  p.scene.line(red, 6, 0, 6, 8, kFillRuleTwoFills, nullptr);
  p.shape({red});
  RColor* blue = p.scene.solid(p.raster, 0xff0000ff, 2);
  // Taller than 256 sub-scanlines: refused, so blue paints nothing.
  p.scene.curve(blue, 0, -300, 8, 0, 0, 300);
  p.scene.line(blue, 7, -300, 7, 300);
  p.shape({blue});
  p.run();
  EXPECT_EQ(p.pixel(3, 3), 0xffff0000u);
  EXPECT_EQ(p.pixel(1, 3), 0u);
  // Blue's line alone opens a span up to the clip's end; the refused curve
  // closes nothing left of it.
  EXPECT_EQ(p.pixel(5, 3), 0xffff0000u);
  EXPECT_EQ(p.pixel(7, 3), 0xff0000ffu);
  EXPECT_EQ(p.player.corruptFlags, 0);
}

}  // namespace
