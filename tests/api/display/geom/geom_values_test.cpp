// The compiled value classes of sprax.geom as script sees them: Point,
// Rectangle, Matrix, ColorTransform and Vector3D against a double-precision
// model of their formulas, their texts and edge cases, and the integer
// rectangle natives take from a Rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/display/geom/geometry_objects.h"
#include "tests/api/display/geom/geom_test_support.h"

namespace geom_test {
namespace {


// Builds value objects from plain numbers, calls them by property name through GeomFixture and
// compares the slots read back. Expected values are either literals or formulas evaluated here in
// C++ doubles. Many comparisons are exact, so where rounding occurs the grouping of a model's sums
// and products is part of what is checked. Several methods change their receiver, which is why
// tests that try many operations build a new object from the same numbers for each. GoogleTest
// makes a new fixture object per test, so nothing carries over from one test to the next.
class GeomValuesTest : public ::testing::Test {
 protected:
  GeomFixture f;

  // The numbers fill the constructor's parameters in order, so {1, 2, 3, 4} for a Rectangle means
  // x, y, width and height.
  std::string textOf(std::uint32_t id, std::initializer_list<double> args) {
    return f.text(f.makeNumbers(id, args)->toAtom());
  }
  std::string textOfDefault(std::uint32_t id) { return f.text(f.make(id)->toAtom()); }
  // The six slots of a Matrix.
  std::vector<double> slotsOf(ScriptObject* m) {
    // The order is the constructor's, so an expected list reads like the arguments that would
    // build the same matrix: index 4 is tx and index 5 is ty.
    std::vector<double> out;
    for (const char* name : {"a", "b", "c", "d", "tx", "ty"}) out.push_back(f.getNumber(m, name));
    return out;
  }
  std::vector<double> rectOf(ScriptObject* r) {
    std::vector<double> out;
    for (const char* name : {"x", "y", "width", "height"}) out.push_back(f.getNumber(r, name));
    return out;
  }
};

TEST_F(GeomValuesTest, TextsShowEveryValueInTheNumberForm) {
  EXPECT_EQ(textOf(kPoint, {1.5, -2}), "(x=1.5, y=-2)");
  EXPECT_EQ(textOf(kRectangle, {1, 2, 3, 4}), "(x=1, y=2, w=3, h=4)");
  EXPECT_EQ(textOfDefault(kMatrix), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
  EXPECT_EQ(textOfDefault(kColorTransform),
            "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
            "greenOffset=0, blueOffset=0, alphaOffset=0)");
  // The fourth component, 9, does not appear in the text.
  EXPECT_EQ(textOf(kVector3D, {1, 2.5, -3, 9}), "Vector3D(1, 2.5, -3)");
  EXPECT_EQ(textOfDefault(kVector3D), "Vector3D(0, 0, 0)");
  // NaN is spelled out, and 1e21 is large enough for the number form to switch to an exponent with
  // an explicit plus sign.
  EXPECT_EQ(textOf(kPoint, {kNaN, 1e21}), "(x=NaN, y=1e+21)");
}

// For {2, 0, 0, 4, 10, 20} the inverse scales are 1/2 and 1/4, and the translation is -(0.5 x 10)
// = -5 and -(0.25 x 20) = -5. With a zero scale 1/0 is infinite, and infinity x 0 makes tx NaN.
// {1, 2, 2, 4} has determinant 1 x 4 - 2 x 2 = 0, so the whole matrix becomes the identity and the
// translation 5, 6 is lost as well.
TEST_F(GeomValuesTest, MatrixInvertTakesTheFastPathWithoutRotationAndFallsBackToIdentity) {
  struct Case {
    const char* name;
    std::vector<double> in, expected;
  };
  const Case cases[] = {
      {"scale_and_translate", {2, 0, 0, 4, 10, 20}, {0.5, 0, 0, 0.25, -5, -5}},
      // No singularity test on the fast path: a zero scale becomes an infinity.
      {"zero_scale_fast_path", {0, 0, 0, 4, 0, 0}, {kInf, 0, 0, 0.25, kNaN, -0.0}},
      {"singular_becomes_identity", {1, 2, 2, 4, 5, 6}, {1, 0, 0, 1, 0, 0}},
      {"rotated", {0, 1, -1, 0, 3, 4}, {0, -1, 1, 0, -4, 3}},
  };
  for (const Case& c : cases) {
    ScriptObject* m = f.makeNumbers(kMatrix, {c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]});
    f.call(m, "invert");
    const std::vector<double> got = slotsOf(m);
    for (std::size_t i = 0; i < 6; ++i) {
      // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right answer. The
      // expected -0.0 has no such branch: it equals +0.0, so the sign of that zero is not checked.
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << c.name << " slot " << i;
      } else {
        EXPECT_EQ(got[i], c.expected[i]) << c.name << " slot " << i;
      }
    }
  }
}

TEST_F(GeomValuesTest, MatrixConcatFastPathLeavesBAndCExactlyZero) {
  // An infinite scale would turn 0 x inf into NaN on the full formula.
  ScriptObject* m = f.makeNumbers(kMatrix, {kInf, 0, 0, 2, 1, 1});
  f.call(m, "concat", {f.makeNumbers(kMatrix, {3, 0, 0, 4, 5, 6})->toAtom()});
  const std::vector<double> got = slotsOf(m);
  EXPECT_EQ(got[1], 0.0);
  // EXPECT_EQ treats -0 and +0 as equal, so the sign needs a look of its own.
  EXPECT_FALSE(std::signbit(got[1]));
  EXPECT_EQ(got[2], 0.0);
  // d is 2 x 4 = 8, and ty below is 1 x 4 + 6 = 10. Both are the same on either path, since the
  // infinity sits in a.
  EXPECT_EQ(got[3], 8.0);
  EXPECT_EQ(got[4], 8.0);  // 1 x 3 + 5
  EXPECT_EQ(got[5], 10.0);

  // A NaN b is "not 0" and takes the full formula.
  ScriptObject* n = f.makeNumbers(kMatrix, {1, kNaN, 0, 1, 0, 0});
  f.call(n, "concat", {f.makeNumbers(kMatrix, {2, 0, 0, 2, 0, 0})->toAtom()});
  EXPECT_TRUE(std::isnan(f.getNumber(n, "b")));
  EXPECT_TRUE(std::isnan(f.getNumber(n, "a")));  // 1 x 2 + NaN x 0
  // d is built from the receiver's c and d, 0 x 0 + 1 x 2, so the NaN in b does not reach it.
  EXPECT_EQ(f.getNumber(n, "d"), 2.0);
}

// The matrix operations against the formulas computed here in doubles.
TEST_F(GeomValuesTest, MatrixOperationsMatchTheDoubleModel) {
  // These inputs are exact binary fractions, so the products and sums of the transform, concat and
  // translate models lose nothing to rounding. The rotate model has no such luck, as its cosine
  // and sine are rounded values.
  const double a = 1.25, b = -0.5, c = 0.75, d = 2.0, tx = 10.5, ty = -3.25;
  const double px = 3.5, py = -7.125;
  // concat, rotate and the calls after them overwrite the receiver, so every operation starts from
  // a new matrix with the same six values.
  const auto fresh = [&] { return f.makeNumbers(kMatrix, {a, b, c, d, tx, ty}); };
  const auto point = [&] { return f.makeNumbers(kPoint, {px, py})->toAtom(); };

  ScriptObject* q = f.object(f.call(fresh(), "transformPoint", {point()}));
  // Worked through: 1.25 x 3.5 + 0.75 x -7.125 = -0.96875, plus 10.5 gives x = 9.53125. For y, 2 x
  // -7.125 - 0.5 x 3.5 = -16, minus 3.25 gives -19.25.
  EXPECT_EQ(f.getNumber(q, "x"), (a * px + c * py) + tx);
  EXPECT_EQ(f.getNumber(q, "y"), (d * py + b * px) + ty);
  q = f.object(f.call(fresh(), "deltaTransformPoint", {point()}));
  // The delta form leaves the translation out, so the same point gives -0.96875 and -16.
  EXPECT_EQ(f.getNumber(q, "x"), a * px + c * py);
  EXPECT_EQ(f.getNumber(q, "y"), d * py + b * px);

  // concat with the translation of m added before the cross term.
  const double ma = 0.5, mb = 0.25, mc = -1.5, md = 3, mtx = 7, mty = -2;
  ScriptObject* m = fresh();
  f.call(m, "concat", {f.makeNumbers(kMatrix, {ma, mb, mc, md, mtx, mty})->toAtom()});
  // The receiver is applied first and the argument second. The new a is 1.25 x 0.5 + -0.5 x -1.5 =
  // 1.375, and the new tx is 10.5 x 0.5 + 7 = 12.25, then -3.25 x -1.5 = 4.875 more, giving
  // 17.125.
  EXPECT_EQ(slotsOf(m), (std::vector<double>{a * ma + b * mc, 0 + (a * mb + b * md), 0 + (c * ma + d * mc),
                                             d * md + c * mb, (tx * ma + mtx) + ty * mc, (ty * md + mty) + tx * mb}));

  // rotate is concat with (cos, sin, -sin, cos).
  // Through a volatile, so the model's cos and sin run in the library the
  // product uses rather than being folded by the compiler.
  volatile double angleSource = 0.3;
  const double angle = angleSource;
  m = fresh();
  f.call(m, "rotate", {f.num(angle)});
  const double cs = std::cos(angle), sn = std::sin(angle);
  // This is the concat model with ma = cs, mb = sn, mc = -sn, md = cs and no translation. The old
  // tx and ty turn too, since the rotation applies after the matrix. The sums keep concat's
  // grouping because another order could differ in the last bit and fail the exact comparison.
  EXPECT_EQ(slotsOf(m), (std::vector<double>{a * cs + b * -sn, 0 + (a * sn + b * cs), 0 + (c * cs + d * -sn),
                                             d * cs + c * sn, (tx * cs + 0) + ty * -sn, (ty * cs + 0) + tx * sn}));

  m = fresh();
  f.call(m, "translate", {f.num(1.5), f.num(-2.5)});
  // Translation touches the last two slots alone: 10.5 + 1.5 = 12 and -3.25 - 2.5 = -5.75.
  EXPECT_EQ(slotsOf(m), (std::vector<double>{a, b, c, d, tx + 1.5, ty + -2.5}));

  // createGradientBox over the SWF gradient square: a = d = 1 at its size.
  m = fresh();
  f.call(m, "createGradientBox", {f.num(1638.4), f.num(1638.4)});
  // The scale is 1638.4 / 1638.4 = 1 and the offset is half the size, 819.2. Nothing of the
  // matrix's earlier values survives, so this replaces rather than concatenates.
  EXPECT_EQ(slotsOf(m), (std::vector<double>{1, 0, 0, 1, 819.2, 819.2}));

  m = fresh();
  const double half = 3.141592653589793 / 2;
  // The arguments are the two scales, the angle in radians and the translation. Starting from a
  // matrix that is not the identity also shows that the old values are replaced.
  f.call(m, "createBox", {f.num(2), f.num(3), f.num(half), f.num(4), f.num(5)});
  const std::vector<double> box = slotsOf(m);
  // The double nearest to a quarter turn has a cosine of about 6e-17, not 0, so a and d come out
  // as tiny leftovers and need a tolerance.
  EXPECT_NEAR(box[0], 0, 1e-15);
  // b takes the second scale and c the first: b = 3 x sin = 3 and c = -sin x 2 = -2. Swapping the
  // scales would go unnoticed in a test with equal ones.
  EXPECT_EQ(box[1], 3 * std::sin(half));
  EXPECT_EQ(box[2], -std::sin(half) * 2);
  EXPECT_NEAR(box[3], 0, 1e-15);
  EXPECT_EQ(box[4], 4.0);
  EXPECT_EQ(box[5], 5.0);
}

TEST_F(GeomValuesTest, ANullPointArgumentIsASlotReadOfNull) {
  const vm_test::ThrownError e = f.thrownBy([&] { f.call(f.make(kMatrix), "transformPoint", {atom::kNullObject}); });
  // Reading a slot of null reports 1009. This differs from the 2007 that Matrix3D's methods report
  // for a null argument.
  EXPECT_EQ(e.id, 1009);
}

TEST_F(GeomValuesTest, ColorTransformColorPacksTheOffsetsWithoutMasking) {
  ScriptObject* ct = f.make(kColorTransform);
  f.set(ct, "redOffset", f.num(-1));
  // -1 shifted left by 16 is 0xFFFF0000, or 4294901760. A version that masked red to eight bits
  // would give 0x00FF0000 instead.
  EXPECT_EQ(f.getNumber(ct, "color"), 4294901760.0);
  f.set(ct, "redOffset", f.num(0));
  f.set(ct, "greenOffset", f.num(12.7));
  // The offset is cut to the integer 12 before packing, and 12 x 256 = 3072.
  EXPECT_EQ(f.getNumber(ct, "color"), 3072.0);

  f.set(ct, "alphaMultiplier", f.num(0.5));
  // 16744448 is 255 x 65536 + 128 x 256. Setting the color writes those offsets and zeroes the
  // red, green and blue multipliers, while the alpha multiplier set just above keeps its 0.5.
  f.set(ct, "color", f.num(16744448));
  EXPECT_EQ(f.getNumber(ct, "redOffset"), 255);
  EXPECT_EQ(f.getNumber(ct, "greenOffset"), 128);
  EXPECT_EQ(f.getNumber(ct, "blueOffset"), 0);
  for (const char* name : {"redMultiplier", "greenMultiplier", "blueMultiplier"})
    EXPECT_EQ(f.getNumber(ct, name), 0) << name;
  EXPECT_EQ(f.getNumber(ct, "alphaMultiplier"), 0.5);
  EXPECT_EQ(f.getNumber(ct, "color"), 16744448.0);
}

TEST_F(GeomValuesTest, ColorTransformConcatAppliesTheSecondFirst) {
  // The arguments are four multipliers and then four offsets, both in the order red, green, blue,
  // alpha.
  ScriptObject* ct = f.makeNumbers(kColorTransform, {2, 1, 1, 0.5, 10, 0, 0, 4});
  f.call(ct, "concat", {f.makeNumbers(kColorTransform, {1, 1, 1, 3, 5, 0, 0, 8})->toAtom()});
  EXPECT_EQ(f.getNumber(ct, "redMultiplier"), 2);
  // The argument's offset passes through the receiver's multiplier: 10 + 2 x 5 = 20. In the other
  // order it would be 5 + 1 x 10 = 15. Alpha works the same way: 0.5 x 3 = 1.5 and 4 + 0.5 x 8 =
  // 8.
  EXPECT_EQ(f.getNumber(ct, "redOffset"), 20);
  EXPECT_EQ(f.getNumber(ct, "alphaMultiplier"), 1.5);
  EXPECT_EQ(f.getNumber(ct, "alphaOffset"), 8);

  const vm_test::ThrownError e = f.thrownBy([&] { f.call(ct, "concat", {atom::kNullObject}); });
  EXPECT_EQ(e.id, 1009);
  EXPECT_EQ(f.getNumber(ct, "alphaOffset"), 8);  // nothing changed before the throw
}

TEST_F(GeomValuesTest, PointOperations) {
  ScriptObject* p1 = f.makeNumbers(kPoint, {4, 8});
  ScriptObject* p2 = f.makeNumbers(kPoint, {0, 0});
  // The fraction weighs the first point, so 0.25 lies a quarter of the way from p2 to p1: 0 + 0.25
  // x 4 = 1 and 0.25 x 8 = 2. Fraction 1 would give p1.
  ScriptObject* q = f.object(f.call(f.cls(kPoint)->toAtom(), "interpolate", {p1->toAtom(), p2->toAtom(), f.num(0.25)}));
  EXPECT_EQ(f.getNumber(q, "x"), 1);
  EXPECT_EQ(f.getNumber(q, "y"), 2);
  EXPECT_EQ(f.number(f.call(f.cls(kPoint)->toAtom(), "distance",
                            {f.makeNumbers(kPoint, {3, 0})->toAtom(), f.makeNumbers(kPoint, {0, 4})->toAtom()})),
            5);

  ScriptObject* n = f.makeNumbers(kPoint, {3, 4});
  // The length is 5, so each coordinate is scaled by 1/5 to reach the wanted length of 1.
  f.call(n, "normalize", {f.num(1)});
  EXPECT_DOUBLE_EQ(f.getNumber(n, "x"), 0.6);
  EXPECT_DOUBLE_EQ(f.getNumber(n, "y"), 0.8);
  ScriptObject* origin = f.make(kPoint);
  // The origin has no direction and a length of 0 to divide by. It has to stay where it is rather
  // than turn into NaN.
  f.call(origin, "normalize", {f.num(1)});
  EXPECT_EQ(f.getNumber(origin, "x"), 0);
  EXPECT_EQ(f.getNumber(origin, "y"), 0);

  ScriptObject* polar = f.object(f.call(f.cls(kPoint)->toAtom(), "polar", {f.num(2), f.num(0.5)}));
  EXPECT_EQ(f.getNumber(polar, "x"), 2 * std::cos(0.5));
  EXPECT_EQ(f.getNumber(polar, "y"), 2 * std::sin(0.5));
  EXPECT_TRUE(f.p.core->toBoolean(f.call(p1, "equals", {f.makeNumbers(kPoint, {4, 8})->toAtom()})));
  // NaN is not equal to itself, so two points with the same NaN coordinate are not equal.
  EXPECT_FALSE(f.p.core->toBoolean(f.call(f.makeNumbers(kPoint, {kNaN, 0}), "equals",
                                          {f.makeNumbers(kPoint, {kNaN, 0})->toAtom()})));
}

TEST_F(GeomValuesTest, RectangleEdgesMoveOneSideOnly) {
  struct Case {
    const char* property;
    double value;
    std::vector<double> expected;
  };
  // Setting left or top keeps the opposite edge: left = 5 leaves the right edge at 10 and shrinks
  // the width to 5, and top = -5 keeps the bottom at 10 and grows the height to 15. Setting right
  // or bottom keeps the origin and changes the size alone.
  const Case cases[] = {
      {"left", 5, {5, 0, 5, 10}},
      {"right", 5, {0, 0, 5, 10}},
      {"top", -5, {0, -5, 10, 15}},
      {"bottom", 4, {0, 0, 10, 4}},
  };
  for (const Case& c : cases) {
    ScriptObject* r = f.makeNumbers(kRectangle, {0, 0, 10, 10});
    f.set(r, c.property, f.num(c.value));
    EXPECT_EQ(rectOf(r), c.expected) << c.property;
  }
  ScriptObject* r = f.makeNumbers(kRectangle, {1, 2, 10, 20});
  ScriptObject* corner = f.object(f.get(r, "bottomRight"));
  EXPECT_EQ(f.getNumber(corner, "x"), 11);
  EXPECT_EQ(f.getNumber(corner, "y"), 22);
  f.set(r, "topLeft", f.makeNumbers(kPoint, {0, 0})->toAtom());
  // The bottom right corner stays at (11, 22), so moving the top left to the origin grows the size
  // from 10 by 20 to 11 by 22.
  EXPECT_EQ(rectOf(r), (std::vector<double>{0, 0, 11, 22}));
}

TEST_F(GeomValuesTest, RectangleContainmentAndEmptiness) {
  ScriptObject* r = f.makeNumbers(kRectangle, {0, 0, 10, 10});
  const auto contains = [&](double x, double y) {
    return f.p.core->toBoolean(f.call(r, "contains", {f.num(x), f.num(y)}));
  };
  EXPECT_TRUE(contains(0, 0));
  EXPECT_FALSE(contains(10, 5));  // the right edge is outside
  EXPECT_FALSE(contains(kNaN, 5));

  struct RectCase {
    std::initializer_list<double> inner;
    bool contained;
  };
  // A rectangle contains itself, although its right and bottom edges are outside for points. A
  // zero-width one counts when it lies inside, at x = 2, but not on the left edge at x = 0. The
  // last case reaches 5 + 6 = 11, past the right edge.
  for (const RectCase& c : {RectCase{{0, 0, 10, 10}, true}, RectCase{{2, 2, 0, 5}, true},
                            RectCase{{0, 0, 0, 5}, false}, RectCase{{5, 5, 6, 1}, false}}) {
    EXPECT_EQ(f.p.core->toBoolean(f.call(r, "containsRect", {f.makeNumbers(kRectangle, c.inner)->toAtom()})),
              c.contained);
  }
  // A size is empty when it is 0 or less. NaN fails that comparison, so a NaN width does not count
  // as empty, while -1 does.
  EXPECT_FALSE(f.p.core->toBoolean(f.call(f.makeNumbers(kRectangle, {0, 0, kNaN, 5}), "isEmpty")));
  EXPECT_TRUE(f.p.core->toBoolean(f.call(f.makeNumbers(kRectangle, {0, 0, -1, 5}), "isEmpty")));
}

TEST_F(GeomValuesTest, RectangleIntersectionAndUnion) {
  struct Case {
    const char* name;
    std::initializer_list<double> a, b;
    std::vector<double> intersection, unionOf;
    bool intersects;
  };
  // Touching edges share no area, so their intersection is all zeros, yet their union spans 0 to
  // 15. An empty rectangle adds nothing to a union: {0, 0, 0, 0} with {5, 5, 1, 1} gives the
  // second unchanged and is not stretched to the origin. When both are empty the argument is the
  // one returned, negative width included.
  const Case cases[] = {
      {"touching", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 15, 10}, false},
      {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}, true},
      {"empty_at_origin", {0, 0, 0, 0}, {5, 5, 1, 1}, {0, 0, 0, 0}, {5, 5, 1, 1}, false},
      {"both_empty", {1, 1, 0, 3}, {7, 7, -1, 1}, {0, 0, 0, 0}, {7, 7, -1, 1}, false},
  };
  for (const Case& c : cases) {
    // The same pair serves the three calls, so this also needs intersection and union to return
    // new rectangles and leave the receiver alone.
    ScriptObject* a = f.makeNumbers(kRectangle, c.a);
    const Atom b = f.makeNumbers(kRectangle, c.b)->toAtom();
    EXPECT_EQ(rectOf(f.object(f.call(a, "intersection", {b}))), c.intersection) << c.name;
    EXPECT_EQ(rectOf(f.object(f.call(a, "union", {b}))), c.unionOf) << c.name;
    EXPECT_EQ(f.p.core->toBoolean(f.call(a, "intersects", {b})), c.intersects) << c.name;
  }
}

TEST_F(GeomValuesTest, Vector3DOperationsMatchTheDoubleModel) {
  const double x = 1.5, y = -2.25, z = 4.0, w = 7;
  const double vx = -0.5, vy = 3.125, vz = 2.0, vw = 9;
  // w is 7 here and 9 in the other vector, so a w that leaked into a dot product, length or
  // distance would show in the result.
  const auto fresh = [&] { return f.makeNumbers(kVector3D, {x, y, z, w}); };
  const auto other = [&] { return f.makeNumbers(kVector3D, {vx, vy, vz, vw})->toAtom(); };
  const auto components = [&](ScriptObject* v) {
    return std::vector<double>{f.getNumber(v, "x"), f.getNumber(v, "y"), f.getNumber(v, "z"), f.getNumber(v, "w")};
  };
  const double dot = (x * vx + y * vy) + z * vz;
  const double length = std::sqrt((x * x + y * y) + z * z);
  const double otherLength = std::sqrt((vx * vx + vy * vy) + vz * vz);

  EXPECT_EQ(f.number(f.call(fresh(), "dotProduct", {other()})), dot);
  // The cross product is (-17, -5, 3.5625) and carries w = 1, while add and subtract return w = 0,
  // whatever the inputs hold.
  EXPECT_EQ(components(f.object(f.call(fresh(), "crossProduct", {other()}))),
            (std::vector<double>{y * vz - z * vy, z * vx - x * vz, x * vy - y * vx, 1}));
  EXPECT_EQ(f.getNumber(fresh(), "length"), length);
  EXPECT_EQ(f.getNumber(fresh(), "lengthSquared"), (x * x + y * y) + z * z);
  EXPECT_EQ(components(f.object(f.call(fresh(), "add", {other()}))), (std::vector<double>{x + vx, y + vy, z + vz, 0}));
  EXPECT_EQ(components(f.object(f.call(fresh(), "subtract", {other()}))),
            (std::vector<double>{x - vx, y - vy, z - vz, 0}));
  EXPECT_EQ(f.number(f.call(f.cls(kVector3D)->toAtom(), "angleBetween", {fresh()->toAtom(), other()})),
            std::acos(dot / (length * otherLength)));
  EXPECT_EQ(f.number(f.call(f.cls(kVector3D)->toAtom(), "distance", {fresh()->toAtom(), other()})),
            std::sqrt(((x - vx) * (x - vx) + (y - vy) * (y - vy)) + (z - vz) * (z - vz)));

  ScriptObject* v = fresh();
  // normalize returns the length from before the change.
  EXPECT_EQ(f.number(f.call(v, "normalize")), length);
  // The model multiplies by the reciprocal, as dividing by the length can differ in the last bit
  // and break the exact comparison. w is left at 7.
  EXPECT_EQ(components(v), (std::vector<double>{x * (1 / length), y * (1 / length), z * (1 / length), w}));
  v = fresh();
  f.call(v, "project");
  // project divides x, y and z by w through its reciprocal, and w itself stays 7 instead of
  // becoming 1.
  EXPECT_EQ(components(v), (std::vector<double>{x * (1 / w), y * (1 / w), z * (1 / w), w}));
  v = fresh();
  f.call(v, "scaleBy", {f.num(-3)});
  EXPECT_EQ(components(v), (std::vector<double>{x * -3, y * -3, z * -3, w}));
}

TEST_F(GeomValuesTest, Vector3DConstantsAndComparisons) {
  ScriptObject* x = f.object(f.get(f.cls(kVector3D), "X_AXIS"));
  ScriptObject* yAxis = f.object(f.get(f.cls(kVector3D), "Y_AXIS"));
  ScriptObject* cross = f.object(f.call(x, "crossProduct", {yAxis->toAtom()}));
  EXPECT_EQ(f.text(cross->toAtom()), "Vector3D(0, 0, 1)");
  // The result matches Z_AXIS in x, y and z but not in w, which is 1 here and 0 in the constant.
  EXPECT_EQ(f.getNumber(cross, "w"), 1);
  EXPECT_EQ(f.getNumber(f.object(f.get(f.cls(kVector3D), "Z_AXIS")), "w"), 0);

  ScriptObject* zero = f.make(kVector3D);
  // A zero vector reports length 0 and stays zero, with no division by that length.
  EXPECT_EQ(f.number(f.call(zero, "normalize")), 0);
  EXPECT_EQ(f.text(zero->toAtom()), "Vector3D(0, 0, 0)");
  EXPECT_TRUE(std::isnan(f.getNumber(f.makeNumbers(kVector3D, {kNaN, 0, 0}), "length")));

  // The two vectors differ in w alone, by 0.05. That is within 0.1 but not within 0.01, so the
  // flag for comparing w decides the second and third checks below.
  ScriptObject* a = f.makeNumbers(kVector3D, {0, 0, 0, 1});
  const Atom b = f.makeNumbers(kVector3D, {0, 0, 0, 1.05})->toAtom();
  const auto near = [&](double tolerance, bool allFour) {
    return f.p.core->toBoolean(f.call(a, "nearEquals", {b, f.num(tolerance), atom::fromBoolean(allFour)}));
  };
  EXPECT_TRUE(near(0.1, true));
  EXPECT_FALSE(near(0.01, true));
  EXPECT_TRUE(near(0.01, false));
  // The compared components are identical, but a difference of 0 is not below NaN either, so a NaN
  // tolerance matches nothing.
  EXPECT_FALSE(near(kNaN, false));
  // Without its second argument equals skips w. Passing true brings w in, and 0.05 is enough to
  // fail.
  EXPECT_TRUE(f.p.core->toBoolean(f.call(a, "equals", {b})));
  EXPECT_FALSE(f.p.core->toBoolean(f.call(a, "equals", {b, atom::kTrue})));
  EXPECT_EQ(f.getNumber(a, "w"), 1);
}

TEST_F(GeomValuesTest, RectangleToIntRectRoundsEachEdgeTiesToEven) {
  struct Case {
    const char* name;
    std::initializer_list<double> rect;
    SRECT expected;  // xmin, xmax, ymin, ymax
  };
  // The far edge is added up in doubles and then rounded, so the size is not rounded separately.
  // In negative_halves, -0.5 + 1 = 0.5 rounds to 0, whereas rounding first would give 0 + 1 = 1. A
  // negative width is not swapped, so xmax may be less than xmin. For the infinities, -inf + inf
  // is NaN and becomes 0, while 1e300 is clamped to the largest integer.
  const Case cases[] = {
      {"halves", {0.5, 1.5, 2.0, 2.0}, {0, 2, 2, 4}},
      {"negative_width", {10, 10, -5, 3}, {10, 5, 10, 13}},
      {"negative_halves", {-0.5, -1.5, 1, 1}, {0, 0, -2, 0}},
      {"nan_gives_zero", {kNaN, 3, 1, kNaN}, {0, 0, 3, 0}},
      {"infinities_saturate", {-kInf, 0, kInf, 1e300}, {INT32_MIN, 0, 0, INT32_MAX}},
  };
  for (const Case& c : cases) {
    SRECT out{};
    // This conversion is called straight from C++ rather than as a script method. The atom must
    // hold a Rectangle, and null throws, as checked below.
    f.top->toIntRect(f.makeNumbers(kRectangle, c.rect)->toAtom(), out);
    EXPECT_EQ(out.xmin, c.expected.xmin) << c.name;
    EXPECT_EQ(out.xmax, c.expected.xmax) << c.name;
    EXPECT_EQ(out.ymin, c.expected.ymin) << c.name;
    EXPECT_EQ(out.ymax, c.expected.ymax) << c.name;
  }
  const vm_test::ThrownError e = f.thrownBy([&] {
    SRECT out{};
    f.top->toIntRect(atom::kNullObject, out);
  });
  EXPECT_EQ(e.id, 1009);
}

}  // namespace
}  // namespace geom_test
