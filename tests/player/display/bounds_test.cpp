// Bounds under rotation, scale and nested transforms, against a
// double-precision reference, and the geometric properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/player/display/display_test_support.h"

namespace {

using display_test::rectText;
using display_test::StageFixture;

// Maps x to a*x + c*y + tx and y to b*x + d*y + ty; the defaults are the identity.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  // this, then outer.
  [[nodiscard]] Affine then(const Affine& o) const {
    // The order matters: a move by 10 followed by a scale of 2 gives a translation of 20, while
    // the reverse order gives 10.
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
            tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
  }
};

Affine affine(double scaleX, double scaleY, double degrees, double tx, double ty) {
  const double r = degrees * M_PI / 180.0;
  // Scales first, then rotates. At 90 degrees and scale 1 this gives a = 0, b = 1, c = -1, d = 0,
  // so the point (1, 0) goes to (0, 1).
  return {scaleX * std::cos(r), scaleX * std::sin(r), -scaleY * std::sin(r), scaleY * std::cos(r), tx, ty};
}

MATRIX toMatrix(const Affine& m) {
  MATRIX out;
  out.form = kMatrixFloat;
  out._fp = {float(m.a), float(m.b), float(m.c), float(m.d)};
  // Translations are stored as whole numbers and the other terms as floats, so the stored matrix
  // can differ slightly from the one asked for.
  out.tx = std::int32_t(std::lround(m.tx));
  out.ty = std::int32_t(std::lround(m.ty));
  return out;
}

// The bounding box of the rectangle's corners mapped by m, in doubles.
void unionMapped(const Affine& m, const SRECT& r, double box[4]) {
  // Four corners are enough: an affine map turns the rectangle into a parallelogram, whose
  // extremes lie at its corners. The box is only ever widened, in the order xmin, xmax, ymin,
  // ymax.
  for (double x : {double(r.xmin), double(r.xmax)}) {
    for (double y : {double(r.ymin), double(r.ymax)}) {
      const double px = m.a * x + m.c * y + m.tx, py = m.b * x + m.d * y + m.ty;
      box[0] = std::min(box[0], px);
      box[1] = std::max(box[1], px);
      box[2] = std::min(box[2], py);
      box[3] = std::max(box[3], py);
    }
  }
}

TEST(BoundsTest, SubtreeBoundsMatchADoublePrecisionReference) {
  struct Level {
    double scaleX, scaleY, degrees, tx, ty;
    SRECT bounds;
  };
  struct Case {
    const char* name;
    std::vector<Level> chain;  // outermost first; each level is the previous one's child
  };
  // For rotated_90, x becomes 10 - y and y becomes x + 10, so 0..200 by 0..100 maps to -90..10 by
  // 10..210.
  const Case cases[] = {
      {"identity", {{1, 1, 0, 0, 0, {0, 200, 0, 100}}}},
      {"translated", {{1, 1, 0, 300, -40, {0, 200, 0, 100}}}},
      {"scaled", {{2.5, 0.5, 0, 0, 0, {-100, 200, -50, 100}}}},
      {"mirrored", {{-1, 1, 0, 0, 0, {0, 200, 0, 100}}}},
      {"rotated_30", {{1, 1, 30, 0, 0, {0, 200, 0, 100}}}},
      {"rotated_90", {{1, 1, 90, 10, 10, {0, 200, 0, 100}}}},
      {"rotated_scaled", {{3, 2, 45, 100, 100, {-20, 20, -20, 20}}}},
      {"nested_rotations",
       {{1, 1, 30, 1000, 0, {0, 200, 0, 100}}, {2, 2, 60, 50, 50, {0, 100, 0, 100}}}},
      {"nested_three_levels",
       {{0.5, 0.5, 0, 0, 0, {0, 10, 0, 10}},
        {1, 1, -45, 400, 0, {0, 300, 0, 30}},
        {1.5, 3, 10, -100, 200, {-60, 60, -60, 60}}}},
  };
  for (const Case& c : cases) {
    StageFixture f(9);
    SObject* parent = &f.root();
    SObject* top = nullptr;
    Affine chain;
    // Starts inside out, so the first mapped corner sets both ends of each axis.
    double box[4] = {1e300, -1e300, 1e300, -1e300};
    std::vector<Affine> levels;
    for (const Level& level : c.chain) {
      SObject* o = f.place(parent, 1, kCharSprite, level.bounds);
      ASSERT_NE(o, nullptr) << c.name;
      const Affine own = affine(level.scaleX, level.scaleY, level.degrees, level.tx, level.ty);
      o->setMatrix(toMatrix(own));
      chain = levels.empty() ? own : own.then(chain);
      // The reference uses the matrix as stored (single precision).
      const MATRIX& stored = o->m_matrix;
      const Affine exact{stored._fp.a, stored._fp.b, stored._fp.c, stored._fp.d, double(stored.tx), double(stored.ty)};
      levels.push_back(exact);
      Affine toTop = levels.back();
      // Goes from the direct parent out to the top level. With three levels k takes the values 1
      // and 0 in the body; with one level the body does not run.
      for (std::size_t k = levels.size() - 1; k-- > 0;) toTop = toTop.then(levels[k]);
      // Every level adds its own rectangle, because the bounds of the top object cover its whole
      // subtree.
      unionMapped(toTop, level.bounds, box);
      if (top == nullptr) top = o;
      parent = o;
    }
    SRECT out;
    top->getBoundsInWorld(out, false, false);
    SCOPED_TRACE(c.name);
    // The result is in whole units while the reference is in doubles, so a difference of up to 2
    // is accepted for rounding.
    EXPECT_NEAR(out.xmin, box[0], 2.0);
    EXPECT_NEAR(out.xmax, box[1], 2.0);
    EXPECT_NEAR(out.ymin, box[2], 2.0);
    EXPECT_NEAR(out.ymax, box[3], 2.0);
  }
}

TEST(BoundsTest, StrokesAndVersionChooseTheCharacterBounds) {
  struct Case {
    const char* name;
    std::int32_t version;
    bool excludeStrokes;
    const char* expected;
  };
  // Leaving strokes out has an effect at version 8, where the edges lie 1 unit inside the full
  // bounds; at version 7 the request changes nothing.
  const Case cases[] = {
      {"swf7_with_strokes", 7, false, "{0,200,0,100}"},
      {"swf7_without_strokes_still_bounds", 7, true, "{0,200,0,100}"},
      {"swf8_without_strokes_edges", 8, true, "{1,199,1,99}"},
      {"swf8_with_strokes", 8, false, "{0,200,0,100}"},
  };
  for (const Case& c : cases) {
    StageFixture f(c.version);
    SObject* o = f.place(1);
    // The flag picks the floating-point form of the matrix, so the version 7 cases run with the
    // fixed-point form.
    matrixSetIdentity(o->m_matrix, c.version >= 8);
    SRECT out;
    o->getBoundsInWorld(out, false, c.excludeStrokes);
    EXPECT_EQ(rectText(out), c.expected) << c.name;
  }
}

TEST(BoundsTest, ToStageAppliesAncestorsAndTheStageMatrix) {
  StageFixture f(9);
  // 11000 x 8000 twips on 1100 x 800 pixels gives a factor of 0.1 on both axes.
  f.stage->setStageMatrix({0, 11000, 0, 8000}, {0, 1100, 0, 800}, 0, DisplayList::kScaleShowAll);
  // The empty rectangle keeps the sprite from adding an area of its own.
  SObject* sprite = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
  sprite->setMatrix(toMatrix(affine(2, 2, 0, 1000, 0)));
  SObject* shape = f.place(sprite, 1);
  SRECT out;
  shape->getBoundsInWorld(out, true, false);
  // (0..200 x 2 + 1000) x 0.1 pixels-per-twip.
  EXPECT_EQ(rectText(out), "{100,140,0,20}");
  MATRIX toStage;
  matrixSetIdentity(toStage, true);
  // Adds the sprite and the stage matrix to the identity: 2 x 0.1 = 0.2 for the scale and 1000 x
  // 0.1 = 100 for the translation.
  ASSERT_TRUE(shape->concatParentTransforms(toStage, nullptr));
  EXPECT_FLOAT_EQ(toStage._fp.a, 0.2f);
  EXPECT_EQ(toStage.tx, 100);
  // Off the stage the chain breaks.
  MATRIX detached;
  matrixSetIdentity(detached, true);
  f.root().unlinkChild(sprite);
  // The shape still has its parent; the break is one level higher, so the walk has to fail there
  // and not only for an object without a parent.
  sprite->m_parent = nullptr;
  EXPECT_FALSE(shape->concatParentTransforms(detached, nullptr));
  f.root().linkChildBefore(sprite, nullptr);
}

TEST(BoundsTest, ConcatenatedColorTransform) {
  StageFixture f(9);
  SObject* sprite = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* shape = f.place(sprite, 1);
  ColorTransform half;
  half.ra = 128;
  half.updateFlags();
  sprite->setColorTransform(half);
  shape->setColorTransform(half);
  ColorTransform out;
  shape->getConcatenatedColorTransform(out);
  // The multipliers of parent and child are multiplied with 256 as 1.0: 128 x 128 / 256 = 64.
  // Green is untouched in both and stays at 256.
  EXPECT_EQ(out.ra, 64);
  EXPECT_EQ(out.ga, 256);
}

TEST(BoundsTest, GeometryProperties) {
  struct Case {
    const char* name;
    SRECT bounds;
    std::int32_t kind;
    double value;
    double xScale, yScale;
  };
  // Kinds 8 and 9 set width and height in pixels, 2 and 3 the scales in percent. A width of 20
  // pixels is 400 twips over 200, hence 200 percent; a height of 2.5 pixels is 50 twips over 100,
  // hence 50. A negative scale is kept and mirrors the object.
  const Case cases[] = {
      // 200 x 100 twips = 10 x 5 pixels.
      {"width_doubles", {0, 200, 0, 100}, 8, 20, 200, 100},
      {"height_halves", {0, 200, 0, 100}, 9, 2.5, 100, 50},
      {"width_zero", {0, 200, 0, 100}, 8, 0, 0, 100},
      // An unscaled width of 0: no division by zero.
      {"width_of_empty_shape", {0, 0, 0, 100}, 8, 30, 0, 100},
      {"x_scale", {0, 200, 0, 100}, 2, 150, 150, 100},
      {"y_scale", {0, 200, 0, 100}, 3, -50, 100, -50},
  };
  for (const Case& c : cases) {
    StageFixture f(9);
    SObject* o = f.place(&f.root(), 1, kCharShape, c.bounds);
    matrixSetIdentity(o->m_matrix, true);
    o->setGeometryProperty(c.kind, c.value);
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(o->m_xScale, c.xScale, 1e-9);
    EXPECT_NEAR(o->m_yScale, c.yScale, 1e-9);
    // The percentage and the matrix are separate fields, so both are checked: one must be a
    // hundredth of the other.
    EXPECT_NEAR(matrixGetA(o->m_matrix), c.xScale / 100, 1e-4);
    EXPECT_NEAR(matrixGetD(o->m_matrix), c.yScale / 100, 1e-4);
  }
}

TEST(BoundsTest, RotationRebuildsTheMatrixAndNaNMeansNone) {
  StageFixture f(9);
  SObject* o = f.place(1);
  matrixSetIdentity(o->m_matrix, true);
  // Only the rotation and scale terms are rebuilt, so this translation has to survive.
  o->m_matrix.tx = 77;
  o->setGeometryProperty(10, 90);
  EXPECT_NEAR(matrixGetA(o->m_matrix), 0, 1e-4);
  EXPECT_NEAR(matrixGetB(o->m_matrix), 1, 1e-4);
  EXPECT_NEAR(matrixGetC(o->m_matrix), -1, 1e-4);
  EXPECT_EQ(o->m_matrix.tx, 77);
  // NaN counts as an angle of 0, which undoes the 90 degrees set before.
  o->setGeometryProperty(10, std::nan(""));
  EXPECT_NEAR(matrixGetA(o->m_matrix), 1, 1e-4);
  EXPECT_NEAR(matrixGetB(o->m_matrix), 0, 1e-4);
}

TEST(BoundsTest, OlderContentRebuildsTheFixedForm) {
  StageFixture older(6);
  older.player->m_rootUsesSwf8Rules = false;
  SObject* p = older.place(1);
  p->setGeometryProperty(2, 50);
  EXPECT_EQ(p->m_matrix.form, kMatrixFixed);
  // In 16.16 fixed point 1.0 is 0x10000, so 50 percent is 0x8000.
  EXPECT_EQ(p->m_matrix._fixed.a, 0x8000);
}

TEST(BoundsTest, EditTextWidthSetsTheFieldRectangle) {
  StageFixture f(9);
  SObject* o = f.place(1, kCharEditText);
  auto* field = new (f.fx.gc) display_test::FakeTextField();
  field->bounds = {40, 240, 0, 100};
  o->setTextField(field);
  f.stage->render();
  // For a text field the width moves the right edge of its rectangle: 25 pixels are 500 twips, so
  // xmax becomes 40 + 500 = 540 and xmin stays.
  o->setGeometryProperty(8, 25);
  EXPECT_EQ(rectText(field->bounds), "{40,540,0,100}");
  EXPECT_TRUE(o->m_flags & SObject::kContentChanged);
  // Rendering clears the changed flag set by the resize. Without it the next check could not tell
  // a new change from the old one.
  f.stage->render();
  // The current width changes nothing.
  o->setGeometryProperty(8, 25);
  EXPECT_FALSE(o->m_flags & SObject::kContentChanged);
  SRECT local;
  o->getLocalBounds(true, local);
  EXPECT_EQ(rectText(local), "{40,540,0,100}");

  // Only sizes of 0 or more are taken (NaN is none), and a huge one
  // saturates instead of wrapping to an inverted rectangle.
  struct Case {
    const char* name;
    std::int32_t kind;
    double value;
    const char* expected;
  };
  // The cases share one field and run in order, so each starts from the rectangle the previous one
  // left. That is why the infinite height still shows the huge width, and why setting the width to
  // 0 leaves the saturated height.
  const Case cases[] = {
      {"nan_width", 8, std::nan(""), "{40,540,0,100}"},
      {"negative_height", 9, -5, "{40,540,0,100}"},
      {"huge_width", 8, 1e12, "{40,2147483647,0,100}"},
      {"infinite_height", 9, INFINITY, "{40,2147483647,0,2147483647}"},
      {"zero_width", 8, 0, "{40,40,0,2147483647}"},
  };
  for (const Case& c : cases) {
    o->setGeometryProperty(c.kind, c.value);
    EXPECT_EQ(rectText(field->bounds), c.expected) << c.name;
  }
}

}  // namespace

TEST(BoundsTest, StageBoundsFollowTheAncestorsByKind) {
  StageFixture f(9);
  SObject* sprite = f.place(&f.root(), 1, kCharSprite);
  matrixSetIdentity(sprite->m_matrix, true);
  sprite->m_matrix.tx = 1000;
  sprite->m_matrix.ty = 500;
  SObject* shape = f.place(sprite, 1, kCharShape);
  matrixSetIdentity(shape->m_matrix, true);
  shape->m_matrix.tx = 100;
  SObject* field = f.place(sprite, 2, kCharEditText);
  matrixSetIdentity(field->m_matrix, true);
  // Lives on the stack, so it must be detached from the object before the test ends.
  display_test::FakeTextField text;
  field->setTextField(&text);
  SObject* loose = f.place(&f.root(), 3, kCharShape);
  f.root().unlinkChild(loose);
  loose->m_parent = nullptr;
  struct Case {
    const char* name;
    SObject* object;
    bool contentMode;
    const char* expected;
  };
  // The shape covers 1000 + 100 = 1100 to 1300, plus one for the last column, and 500 to 600, plus
  // one for the last row. The sprite is as wide as its text field, which reaches beyond the shape
  // on both sides; those bounds get no extra unit.
  const Case cases[] = {
      // Device bounds include the last covered row and column.
      {"shape_through_its_parent", shape, false, "{1100,1301,500,601}"},
      {"sprite_world_bounds", sprite, false, "{1000,1400,500,700}"},
      {"sprite_content_bounds", sprite, true, "{1000,1400,500,700}"},
      {"text_field_bounds_mapped", field, false, "{1000,1400,500,700}"},
      {"off_stage_is_empty", loose, false, "empty"},
  };
  for (const Case& c : cases) {
    // Starts with a valid rectangle, so the empty result for the loose object must come from the
    // call.
    SRECT out{1, 2, 3, 4};
    c.object->getStageBounds(out, c.contentMode);
    EXPECT_EQ(rectText(out), c.expected) << c.name;
  }
  field->setTextField(nullptr);
  // The object was unlinked from the root above and is destroyed by hand.
  loose->destroy();
}
