// The geometry around drawings: fill sampling matrices, stroke widths on the
// device, scaling-grid cells and device bounds grown by stroke margins.
#include <gtest/gtest.h>

#include <cmath>

#include "player/display/drawing_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/scale9_mapping.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::rectText;
using display_test::StageFixture;

MATRIX scaled(double a, double d, std::int32_t tx = 0, std::int32_t ty = 0) {
  MATRIX m;
  m.form = kMatrixFloat;
  m._fp = {float(a), 0, 0, float(d)};
  m.tx = tx;
  m.ty = ty;
  return m;
}

TEST(DrawingGeometryTest, BitmapFillInverse) {
  struct Case {
    const char* name;
    MATRIX fill, object;
    std::int32_t divisor;
    MatrixFixedFactors factors;
    std::int32_t tx, ty;
  };
  // A bitmap drawn at 20 twips a pixel, the object scaled by 0.2 to
  // sub-pixels at anti-alias 4: one bitmap pixel per device pixel.
  const Case cases[] = {
      {"one_to_one", scaled(20, 20), scaled(0.2, 0.2), 4, {0x10000, 0, 0, 0x10000}, 0, 0},
      {"offset_object", scaled(20, 20), scaled(0.2, 0.2, 40, 80), 4, {0x10000, 0, 0, 0x10000}, -10 << 16, -20 << 16},
      {"double_size", scaled(20, 20), scaled(0.4, 0.4), 4, {0x8000, 0, 0, 0x8000}, 0, 0},
      {"singular_gives_identity", scaled(0, 20), scaled(0.2, 0.2), 4, {0x10000, 0, 0, 0x10000}, 0, 0},
  };
  for (const Case& c : cases) {
    MATRIX out;
    computeBitmapFillInverse(c.fill, c.object, c.divisor, out, true);
    EXPECT_EQ(out.form, kMatrixFixed) << c.name;
    EXPECT_EQ(out._fixed.a, c.factors.a) << c.name;
    EXPECT_EQ(out._fixed.d, c.factors.d) << c.name;
    EXPECT_EQ(out.tx, c.tx) << c.name;
    EXPECT_EQ(out.ty, c.ty) << c.name;
  }
  // A rotated fill takes the general path; mapped back it is the identity.
  MATRIX rotated;
  matrixSetRotation(90, rotated);
  MATRIX out;
  computeBitmapFillInverse(rotated, scaled(1, 1), 1, out, true);
  EXPECT_EQ(out._fixed.a, 0);
  EXPECT_EQ(out._fixed.b, -0x10000);
}

TEST(DrawingGeometryTest, StrokeWidthsOnTheDevice) {
  struct Case {
    const char* name;
    std::int32_t width;
    std::uint32_t flags;
    MATRIX m;
    std::int32_t antialias, expected;
  };
  const Case cases[] = {
      {"scaling", 100, 0, scaled(0.2, 0.2), 4, 20},
      {"no_scale_either_way_aa4", 20, 6, scaled(0.01, 0.01), 4, 4},
      {"no_vertical_scale_takes_x", 100, 2, scaled(0.5, 2), 1, 50},
      {"no_horizontal_scale_takes_y", 100, 4, scaled(0.5, 2), 1, 200},
      {"at_least_one", 1, 6, scaled(1, 1), 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(strokeDeviceWidth(c.width, c.flags, c.m, c.antialias), c.expected, 1) << c.name;
  }
}

TEST(DrawingGeometryTest, ScalingGridCells) {
  Scale9Mapping mapping;
  mapping.init(false, MATRIX{});
  mapping.grid = {100, 200, 100, 200};
  struct Case {
    SPOINT p;
    std::int32_t cell;
  };
  const Case cases[] = {{{100, 150}, 3}, {{101, 150}, 4}, {{200, 150}, 5}, {{50, 50}, 0}, {{300, 300}, 8}, {{150, 100}, 1}};
  for (const Case& c : cases) EXPECT_EQ(mapping.cellOf(c.p), c.cell) << c.p.x << "," << c.p.y;
}

// Script coordinates choose their cell saturated: huge values at the ends
// of the range (each cell moves y by 1000 times its number, so the mapped y
// tells the cell); NaN and infinities convert without overflow too (their
// mapped point is not a number, whatever the cell).
TEST(DrawingGeometryTest, ScalingGridCellsOfUnboundedScriptCoordinates) {
  Scale9Mapping mapping;
  mapping.init(true, MATRIX{});
  matrixSetIdentity(mapping.relative, true);
  mapping.grid = {-100, 100, -100, 100};
  for (std::int32_t i = 0; i < 9; ++i) mapping.cells[i].ty = 1000 * i;
  struct Case {
    const char* name;
    float x;
    std::int32_t cell;
  };
  const Case cases[] = {
      {"huge", 1e20f, 5},
      {"minus_huge", -1e20f, 3},
      {"past_32_bits", 3e9f, 5},
      {"inside", 50.0f, 4},
  };
  for (const Case& c : cases) {
    SPOINTF out;
    mapping.mapPointFloat({c.x, 0.0f}, out);
    EXPECT_EQ(out.y, 1000.0f * c.cell) << c.name;
  }
  for (const float x : {NAN, INFINITY, -INFINITY}) {
    SPOINTF out;
    mapping.mapPointFloat({x, 0.0f}, out);
    EXPECT_TRUE(std::isnan(out.y)) << x;
  }
}

TEST(DrawingGeometryTest, DeviceBoundsGrowByTheStrokeMargin) {
  // Edges 100 twips inside the bounds (a 200-twip stroke).
  struct Case {
    const char* name;
    std::int32_t version;
    std::uint8_t shape4Flags;
    MATRIX m;
    const char* expected;
    bool gridParent = false;
  };
  const Case cases[] = {
      // Scaled to 1/100: the margin shrinks with the shape.
      {"scaling_stroke", 8, 0x01, scaled(0.01, 0.01), "{0,20,0,10}"},
      // Non-scaling: the margin stays 100 twips = 5 device units at anti-alias 1.
      {"non_scaling_stroke", 8, 0x02, scaled(0.01, 0.01), "{-4,24,-4,14}"},
      // SWF 7 maps the declared bounds and adds nothing.
      {"swf7", 7, 0x02, scaled(0.01, 0.01), "{0,20,0,10}"},
      // SWF 9 reaches half an anti-alias unit further right and down.
      {"swf9_scaling", 9, 0x01, scaled(0.01, 0.01), "{0,21,0,11}"},
      // Below a scaling grid strokes keep their size: padded as non-scaling.
      {"under_a_grid", 8, 0x01, scaled(0.01, 0.01), "{-4,24,-4,14}", true},
  };
  for (const Case& c : cases) {
    StageFixture f(c.version);
    SObject* parent = &f.root();
    if (c.gridParent) {
      parent = f.place(&f.root(), 1, kCharSprite);
      parent->setScalingGrid({500, 1500, 300, 700});
    }
    SObject* shape = f.place(parent, 1, kCharShape, {0, 2000, 0, 1000});
    shape->m_character->edgeBounds = {100, 1900, 100, 900};
    shape->m_character->tagCode = 83;
    shape->m_character->typeData.shape4Flags = c.shape4Flags;
    SRECT out;
    shape->computeDeviceBounds(c.m, out);
    EXPECT_EQ(rectText(out), c.expected) << c.name;
  }
}

}  // namespace
