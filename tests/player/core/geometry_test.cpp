/*
 * Pins the results of the geometry and colour arithmetic to exact numbers, so that a change in
 * rounding, clamping or empty handling shows up at once. Small builders make rectangles and
 * matrices in a known form, and the tests compare each call's output with hand-worked values or,
 * for inverses, with a calculation in doubles. A matrix keeps its factors in 16.16 fixed point or
 * in float, as its form field says. Some calls convert an operand in place, so the tests also
 * check the form afterwards.
 */
#include "player/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// 65536 is 1.0 in 16.16 fixed point, so kOne / 2 is 0.5. Small raw factors in the cases below,
// such as 1 or 16, are steps of 1/65536.
constexpr std::int32_t kOne = 0x10000;
constexpr std::int32_t E = kEmptyRectCoord;

SRECT emptyRect() {
  SRECT r;
  rectSetEmpty(r);
  return r;
}

bool sameRect(const SRECT& a, const SRECT& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// The factors are raw 16.16 values, while tx and ty are whole units and are not scaled by 65536.
// The form must be set together with the factors, because it says whether _fixed or _fp is the one
// to read.
MATRIX fixedMatrix(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t tx = 0,
                   std::int32_t ty = 0) {
  MATRIX m;
  m._fixed = {a, b, c, d};
  m.tx = tx;
  m.ty = ty;
  m.form = kMatrixFixed;
  return m;
}

MATRIX floatMatrix(float a, float b, float c, float d, std::int32_t tx = 0, std::int32_t ty = 0) {
  MATRIX m;
  m._fp = {a, b, c, d};
  m.tx = tx;
  m.ty = ty;
  m.form = kMatrixFloat;
  return m;
}

// Each row runs one pair through both helpers, which round halves differently. fixedMul rounds
// them up, so -0x8000 * 1 / 65536 = -0.5 gives 0; fixedDiv rounds them away from zero, so -1 *
// 65536 / 0x20000 = -0.5 gives -1. A quotient beyond 32 bits is clamped: 0x8000 * 65536 / 1 = 2^31
// becomes 0x7FFFFFFF. Division by zero gives 0.
TEST(GeometryTest, FixedPointHelpersRoundAndSaturate) {
  struct Case {
    const char* name;
    std::int32_t a, b, mul, div;
  };
  const Case cases[] = {
      // -0.5 units round up to 0; +0.5 up to 1; -1.5 up to -1.
      {"minus_half", -0x8000, 1, 0, INT32_MIN},
      {"plus_half", 0x8000, 1, 1, 0x7FFFFFFF},
      {"minus_one_and_half", -0x18000, 1, -1, INT32_MIN},
      {"ones", kOne, kOne, kOne, kOne},
      {"third", kOne, 3 * kOne, kOne * 3, 21845},
      {"minus_third", -kOne, 3 * kOne, -kOne * 3, -21845},
      {"half_of_unit_away_from_zero", 1, 0x20000, 2, 1},
      {"minus_half_of_unit_away_from_zero", -1, 0x20000, -2, -1},
      {"divide_by_zero", 12345, 0, 0, 0},
      {"quotient_above_range", 0x40000000, kOne / 2, 0x20000000, 0x7FFFFFFF},
      {"quotient_below_range", -0x40000000, kOne / 2, -0x20000000, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixedMul(c.a, c.b), c.mul) << c.name;
    EXPECT_EQ(fixedDiv(c.a, c.b), c.div) << c.name;
  }
}

TEST(GeometryTest, RectangleOperations) {
  const SRECT a{0, 10, 0, 10};
  const SRECT b{10, 20, 5, 30};
  const SRECT far{100, 200, 100, 200};
  SRECT out;

  EXPECT_TRUE(sameRect(emptyRect(), SRECT{E, E, E, E}));
  // The empty rectangle is neutral in a union; its marker must not take part in the minimum and
  // maximum as if it were a coordinate.
  rectUnion(emptyRect(), a, out);
  EXPECT_TRUE(sameRect(out, a));
  rectUnion(a, emptyRect(), out);
  EXPECT_TRUE(sameRect(out, a));
  rectUnion(emptyRect(), emptyRect(), out);
  EXPECT_TRUE(rectIsEmpty(out));
  rectUnion(a, b, out);
  EXPECT_TRUE(sameRect(out, SRECT{0, 20, 0, 30}));

  rectIntersect(a, far, out);
  EXPECT_TRUE(rectIsEmpty(out));
  // x runs from 10 to 10 and y from max(0, 5) = 5 to min(10, 30) = 10. A strip without width keeps
  // its real edges and is not turned into the empty marker, in line with touching rectangles
  // counting as overlapping.
  rectIntersect(a, b, out);  // they share the edge x = 10
  EXPECT_TRUE(sameRect(out, SRECT{10, 10, 5, 10}));
  EXPECT_TRUE(rectTestOverlap(a, b));
  EXPECT_FALSE(rectTestOverlap(a, far));
  EXPECT_FALSE(rectTestOverlap(emptyRect(), a));

  out = a;
  // Moving each edge in by 6 would give xmin 6 and xmax 4; crossed edges must end as the empty
  // marker.
  rectInflate(-6, out);  // more than half the width
  EXPECT_TRUE(rectIsEmpty(out));
  out = a;
  rectInflate(2, out);
  EXPECT_TRUE(sameRect(out, SRECT{-2, 12, -2, 12}));
  out = a;
  rectScale(out, -1);
  EXPECT_TRUE(rectIsEmpty(out));
  out = emptyRect();
  rectOffset(5, 5, out);
  EXPECT_TRUE(rectIsEmpty(out));

  EXPECT_TRUE(rectPointIn(a, SPOINT{10, 0}));
  EXPECT_FALSE(rectPointIn(a, SPOINT{11, 0}));
  EXPECT_TRUE(rectContains(SRECT{0, 20, 0, 30}, b));
  // The tolerance applies to each edge by itself and includes its limit: four differences of 1
  // pass, one difference of 2 fails. An empty rectangle does not match a real one even at 1000.
  EXPECT_TRUE(rectApproxEqual(a, SRECT{1, 9, -1, 11}, 1));
  EXPECT_FALSE(rectApproxEqual(a, SRECT{2, 10, 0, 10}, 1));
  EXPECT_FALSE(rectApproxEqual(a, emptyRect(), 1000));
  EXPECT_TRUE(rectApproxEqual(emptyRect(), emptyRect(), 0));

  out = emptyRect();
  rectUnionPoint(SPOINT{3, 4}, out);
  EXPECT_TRUE(sameRect(out, SRECT{3, 3, 4, 4}));
  rectUnionPoint(SPOINT{-1, 9}, out);
  EXPECT_TRUE(sameRect(out, SRECT{-1, 3, 4, 9}));

  SRECT huge;
  rectSetHuge(huge);
  EXPECT_TRUE(sameRect(huge, SRECT{-4194304, 4194303, -4194304, 4194303}));

  EXPECT_EQ(rectDistance(a, SRECT{13, 20, 14, 20}), 5);  // gaps 3 and 4
  EXPECT_EQ(rectDistance(a, b), 0);
  EXPECT_EQ(rectDiagonal(SRECT{0, 30, 0, 40}), 50);
}

// Indices 0 to 3 are the corners, from (xmin, ymax) by way of (xmax, ymax); 4 to 7 are the middles
// of the edges and 8 is the centre. Values outside that range, here -1 and 100, fall back to the
// centre.
TEST(GeometryTest, RectReferencePoints) {
  const SRECT r{-3, 10, 2, 8};  // centre ((-3 + 10) >> 1, 5) = (3, 5)
  const struct {
    std::int32_t index;
    SPOINT expected;
  } cases[] = {{0, {-3, 8}}, {1, {10, 8}}, {2, {10, 2}}, {3, {-3, 2}}, {4, {3, 8}},
               {5, {10, 5}}, {6, {3, 2}},  {7, {-3, 5}}, {8, {3, 5}},  {-1, {3, 5}}, {100, {3, 5}}};
  for (const auto& c : cases) {
    SPOINT p;
    rectGetPoint(r, c.index, p);
    EXPECT_EQ(p.x, c.expected.x) << c.index;
    EXPECT_EQ(p.y, c.expected.y) << c.index;
  }
}

TEST(GeometryTest, RectMapProportionalMovesEdgesByScaledOffsets) {
  SRECT dst{0, 200, 0, 100};
  // The last argument is both read and rewritten. dst is 200 wide against a source of 100, so
  // horizontal offsets count double: xmin moves by 10 * 2 to 20, xmax by (90 - 100) * 2 to 180.
  // Vertically the factor is 1.
  rectMapProportional(SRECT{0, 100, 0, 100}, SRECT{10, 90, -10, 50}, dst);
  EXPECT_TRUE(sameRect(dst, SRECT{20, 180, -10, 50}));
  SRECT flat{0, 10, 0, 10};  // zero-width source counts as width 1
  rectMapProportional(SRECT{5, 5, 0, 10}, SRECT{6, 5, 0, 10}, flat);
  EXPECT_TRUE(sameRect(flat, SRECT{10, 10, 0, 10}));
}

TEST(GeometryTest, VectorLengthAndDistances) {
  EXPECT_NEAR(vectorLength({3 * kOne, 4 * kOne}), 5 * kOne, 2);
  EXPECT_EQ(vectorLength({0, 0}), 0);
  EXPECT_EQ(vectorLength({-7, 0}), 7);
  EXPECT_EQ(vectorLength({0, 9}), 9);
  // The table interpolation is good to about 1e-5 of the length.
  EXPECT_NEAR(vectorLength({100 * kOne, 100 * kOne}), std::lround(100 * std::sqrt(2.0) * kOne), 100);
  EXPECT_NEAR(vectorLength({1000, 37}), 1000.684, 1.0);
  EXPECT_EQ(pointApproxLength({-3, 4}), 3 + 4 - 1);
  EXPECT_EQ(pointApproxDistance({1, 1}, {4, 5}), 3 + 4 - 1);
  EXPECT_EQ(pointDistance({1, 1}, {4, 5}), 5);
  // Angles are degrees in 16.16, seen from the second point towards the first, and signed: a
  // negative y difference gives -90, not 270.
  EXPECT_EQ(pointAngle({0, 10}, {0, 0}), 90 * kOne);
  EXPECT_EQ(pointAngle({0, -10}, {0, 0}), -90 * kOne);

  SPOINT polar;
  pointPolar(polar, 10, 0, SPOINT{5, 5});
  EXPECT_EQ(polar.x, 15);
  EXPECT_EQ(polar.y, 5);
  pointPolar(polar, 10, 90 * kOne, SPOINT{0, 0});
  EXPECT_EQ(polar.x, 0);
  EXPECT_EQ(polar.y, 10);
}

TEST(GeometryTest, VectorSetLengthUsesFloatsThenFixedPointForLongVectors) {
  SPOINT v{3, 4};
  vectorSetLength(v, 10);
  EXPECT_EQ(v.x, 6);
  EXPECT_EQ(v.y, 8);
  SPOINT zero{0, 0};
  vectorSetLength(zero, 10);
  EXPECT_EQ(zero.x, 0);
  // x*x + y*y beyond 32 bits takes the 16.16 path.
  SPOINT big{600 * kOne, 800 * kOne};
  // The ratio is 10 / 1000 = 0.01, or 655.36 steps of 1/65536. Held as 655 it gives 600 * 655 =
  // 393000 where 6 * kOne is 393216, hence the wide tolerance.
  vectorSetLength(big, 10 * kOne);
  EXPECT_NEAR(big.x, 6 * kOne, 400);  // the 16.16 ratio is good to about 0.1%
  EXPECT_NEAR(big.y, 8 * kOne, 400);
}

TEST(GeometryTest, IdentityFormFollowsSwf8Rules) {
  MATRIX m = fixedMatrix(5, 6, 7, 8, 9, 10);
  matrixSetIdentity(m, true);
  EXPECT_EQ(m.form, kMatrixFloat);
  EXPECT_EQ(m._fp.a, 1.0f);
  EXPECT_EQ(m._fp.d, 1.0f);
  EXPECT_EQ(m._fixed.b, 0);
  EXPECT_EQ(m.tx, 0);
  matrixSetIdentity(m, false);
  EXPECT_EQ(m.form, kMatrixFixed);
  EXPECT_EQ(m._fixed.a, kOne);
  EXPECT_EQ(m._fixed.d, kOne);
  const MATRIX byDefault{};
  EXPECT_EQ(byDefault._fixed.a, kOne);
  EXPECT_EQ(byDefault.form, kMatrixFixed);
}

TEST(GeometryTest, FactorAccessorsRoundPerForm) {
  MATRIX fixed = fixedMatrix(kOne, 0, 0, kOne);
  // 1.99999 * 65536 is 131071.34. Truncation goes toward zero, so the negative factor becomes
  // -131071 and not -131072. matrixSetA below rounds with rintf instead.
  matrixSetValues(fixed, 1.99999, -0.5, 0.25, -1.99999, 3, 4);
  EXPECT_EQ(fixed._fixed.a, 131071);  // truncated
  EXPECT_EQ(fixed._fixed.d, -131071);
  matrixSetA(fixed, 1.99999);
  EXPECT_EQ(fixed._fixed.a, 131071);  // rintf(131071.34)
  matrixSetA(fixed, 1e12);
  EXPECT_EQ(fixed._fixed.a, INT32_MAX);  // saturates as the device converts
  EXPECT_DOUBLE_EQ(matrixGetB(fixed), -0.5);

  MATRIX f = floatMatrix(1, 0, 0, 1);
  matrixSetValues(f, 0.1, 0.2, 0.3, 0.4, 0, 0);
  EXPECT_EQ(f._fp.a, 0.1f);
  EXPECT_DOUBLE_EQ(matrixGetC(f), double(0.3f));
  matrixToFixed(f);
  EXPECT_EQ(f.form, kMatrixFixed);
  EXPECT_EQ(f._fixed.d, 26214);  // rintf(0.4f * 65536)
  matrixToFloat(f);
  EXPECT_EQ(f._fp.d, 26214.0f / 65536.0f);
}

TEST(GeometryTest, RotationConstantOvershootsSlightly) {
  MATRIX m;
  matrixSetRotation(90, m);
  EXPECT_EQ(m.form, kMatrixFloat);
  // The cosine of 90 degrees is not 0 here: an angle too large by 2.05e-10 radians gives
  // -2.05e-10, while the sine still rounds to 1.0f. A check of a against exactly 0 would miss this
  // quarter turn.
  EXPECT_LT(m._fp.a, 0.0f);
  EXPECT_NEAR(m._fp.a, -2.05e-10, 0.01e-10);
  EXPECT_EQ(m._fp.b, 1.0f);
  EXPECT_EQ(m._fp.c, -1.0f);

  matrixSetFixedRotation(90 * kOne, m);
  EXPECT_EQ(m.form, kMatrixFixed);
  EXPECT_EQ(m._fixed.b, kOne);
  EXPECT_EQ(m._fixed.c, -kOne);
  EXPECT_NEAR(m._fixed.a, 0, 1);
}

TEST(GeometryTest, TransformPointsRoundPerProduct) {
  struct Case {
    const char* name;
    MATRIX m;
    SPOINT in, out, delta;
  };
  const Case cases[] = {
      {"fixed_scale", fixedMatrix(kOne + kOne / 2, 0, 0, kOne / 2, 10, 20), {3, 5}, {15, 23}, {5, 3}},
      // Each product rounds by itself: 0.5 * 1 + 0.5 * 1 gives 1 + 1.
      {"fixed_shear", fixedMatrix(kOne / 2, 0, kOne / 2, kOne, 0, 0), {1, 1}, {2, 1}, {2, 1}},
      {"float_scale_rounds_to_even", floatMatrix(0.5f, 0, 0, 2.5f, 1, 1), {5, 3}, {3, 9}, {2, 8}},
      {"float_rotation", floatMatrix(0, 1, -1, 0, 100, 0), {10, 20}, {80, 10}, {-20, 10}},
  };
  for (const Case& c : cases) {
    SPOINT p;
    matrixTransformPoint(c.m, c.in, p);
    EXPECT_EQ(p.x, c.out.x) << c.name;
    EXPECT_EQ(p.y, c.out.y) << c.name;
    matrixDeltaTransformPoint(c.m, c.in, p);
    EXPECT_EQ(p.x, c.delta.x) << c.name;
    EXPECT_EQ(p.y, c.delta.y) << c.name;
  }

  SRECT r;
  // The result is the box around the turned rectangle. The new x is 100 - y, so y from 0 to 20
  // gives x from 80 to 100, and the new y is the old x.
  matrixTransformRect(floatMatrix(0, 1, -1, 0, 100, 0), SRECT{0, 10, 0, 20}, r);
  EXPECT_TRUE(sameRect(r, SRECT{80, 100, 0, 10}));
  matrixTransformRect(floatMatrix(2, 0, 0, 2), emptyRect(), r);
  EXPECT_TRUE(rectIsEmpty(r));

  SPOINTF fp;
  matrixTransformFloatPoint(floatMatrix(2, 0, 0, 3, 1, 1), SPOINTF{0.25f, 0.5f}, fp);
  EXPECT_EQ(fp.x, 1.5f);
  EXPECT_EQ(fp.y, 2.5f);
}

TEST(GeometryTest, ConcatOfMixedFormsTurnsBothOperandsToFloat) {
  MATRIX scale = fixedMatrix(2 * kOne, 0, 0, 2 * kOne, 10, 0);
  MATRIX shift = floatMatrix(1, 0, 0, 1, 5, 7);
  MATRIX out;
  // The first operand is applied first, so tx is 10 * 1 + 5 = 15. The operands are not read-only:
  // scale comes back in float form, and a caller must look at its form before reading the factors
  // again.
  matrixConcat(scale, shift, out);
  EXPECT_EQ(scale.form, kMatrixFloat);
  EXPECT_EQ(scale._fp.a, 2.0f);
  EXPECT_EQ(shift.form, kMatrixFloat);
  EXPECT_EQ(out.form, kMatrixFloat);
  EXPECT_EQ(out._fp.a, 2.0f);
  EXPECT_EQ(out.tx, 15);
  EXPECT_EQ(out.ty, 7);

  // Fixed with fixed stays fixed; a rotation then a translation.
  MATRIX rot = fixedMatrix(0, kOne, -kOne, 0, 10, 0);
  MATRIX move = fixedMatrix(kOne, 0, 0, kOne, 1, 2);
  matrixConcat(rot, move, rot);  // output may be an operand
  EXPECT_EQ(rot.form, kMatrixFixed);
  EXPECT_EQ(rot._fixed.b, kOne);
  EXPECT_EQ(rot.tx, 11);
  EXPECT_EQ(rot.ty, 2);

  MATRIX half = floatMatrix(1, 0, 0, 1, 0, 0);
  MATRIX up = floatMatrix(1.5f, 0, 0, 1.5f, 0, 0);
  half.tx = 1;
  half.ty = 3;
  MATRIX r;
  // 1 * 1.5 = 1.5 rounds to 2 in both modes; only 3 * 1.5 = 4.5 tells them apart.
  matrixConcatFloat(half, up, r, true);  // 1.5 and 4.5 round half up
  EXPECT_EQ(r.tx, 2);
  EXPECT_EQ(r.ty, 5);
  matrixConcatFloat(half, up, r, false);  // to even
  EXPECT_EQ(r.tx, 2);
  EXPECT_EQ(r.ty, 4);
}

// The exact inverse in doubles, in the matrix's own units.
void expectNearExactInverse(const MATRIX& m, const MATRIX& inv, double tolerance, const char* name) {
  const double a = matrixGetA(m), b = matrixGetB(m), c = matrixGetC(m), d = matrixGetD(m);
  const double det = a * d - b * c;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // Fixed inverses are compared in raw steps, so a tolerance of 1.0 means 1/65536 for them.
  const double scale = inv.form == kMatrixFixed ? 65536.0 : 1.0;
  EXPECT_NEAR(matrixGetA(inv) * scale, ia * scale, tolerance) << name;
  EXPECT_NEAR(matrixGetB(inv) * scale, ib * scale, tolerance) << name;
  EXPECT_NEAR(matrixGetC(inv) * scale, ic * scale, tolerance) << name;
  EXPECT_NEAR(matrixGetD(inv) * scale, id * scale, tolerance) << name;
  EXPECT_NEAR(inv.tx, -(ia * m.tx + ic * m.ty), 2.0) << name;
  EXPECT_NEAR(inv.ty, -(ib * m.tx + id * m.ty), 2.0) << name;
}

TEST(GeometryTest, InvertKeepsPrecisionAtEveryScale) {
  struct Case {
    const char* name;
    MATRIX m;
  };
  // The rows reach both ends of the fixed range. Factors near 2^30 make products near 2^60 in the
  // determinant, more than the 53 bits of a double can hold exactly. In tiny_factors the
  // determinant of the raw values is just 4 * 3 - 1 * 1 = 11.
  const Case cases[] = {
      {"scale_and_move", fixedMatrix(2 * kOne, 0, 0, 4 * kOne, 100, -60)},
      {"rotation", fixedMatrix(0, kOne, -kOne, 0, 30, 40)},
      {"small_skew", fixedMatrix(kOne, 1, 0, kOne, 7, 9)},
      {"near_two_to_the_30", fixedMatrix(0x40000000, 0x00100000, 0x00200000, 0x3FFF0000, 1000, 2000)},
      {"tiny_factors", fixedMatrix(4, 1, 1, 3, 0, 0)},
      {"float_skew", floatMatrix(2, 1, 1, 3, 10, 20)},
      {"float_scale", floatMatrix(0.5f, 0, 0, 0.25f, 10, 20)},
  };
  for (const Case& c : cases) {
    MATRIX inv;
    ASSERT_TRUE(matrixInvert(c.m, inv, false)) << c.name;
    EXPECT_EQ(inv.form, c.m.form) << c.name;
    expectNearExactInverse(c.m, inv, c.m.form == kMatrixFixed ? 1.0 : 1e-6, c.name);
  }
}

TEST(GeometryTest, InvertOfSingularMatrixFailsWithIdentity) {
  const MATRIX singular[] = {fixedMatrix(kOne, kOne, kOne, kOne, 5, 5), fixedMatrix(0, 0, 0, kOne),
                             floatMatrix(1, 2, 2, 4), floatMatrix(1e-40f, 0, 0, 1)};  // denormal a
  // out starts full of nines, so a failing call must itself write the identity, in the form the
  // flag asks for. The last determinant is about 1e-40 and not 0, but its reciprocal is too large
  // for a float.
  for (const MATRIX& m : singular) {
    MATRIX out = fixedMatrix(9, 9, 9, 9, 9, 9);
    EXPECT_FALSE(matrixInvert(m, out, true));
    EXPECT_EQ(out.form, kMatrixFloat);
    EXPECT_EQ(out._fp.a, 1.0f);
    EXPECT_EQ(out.tx, 0);
    EXPECT_FALSE(matrixInvert(m, out, false));
    EXPECT_EQ(out._fixed.a, kOne);
  }
}

TEST(GeometryTest, ApproxEqualBringsOperandsToOneForm) {
  MATRIX fixed = fixedMatrix(kOne, 0, 0, kOne, 3, 4);
  MATRIX floating = floatMatrix(1.0f + 1.0f / 65536, 0, 0, 1, 3, 4);
  EXPECT_TRUE(matrixApproxEqual(fixed, floating, 1));
  EXPECT_EQ(floating.form, kMatrixFixed);
  EXPECT_FALSE(matrixApproxEqual(fixed, floating = floatMatrix(1.001f, 0, 0, 1, 3, 4), 1));

  MATRIX f1 = floatMatrix(1, 0, 0, 1);
  MATRIX x2 = fixedMatrix(kOne + 40, 0, 0, kOne, 50, 50);
  // The flag picks the common form and with it the unit of the tolerance. In float, 40 / 65536 =
  // 0.0006 is within 0.001; in fixed, 40 steps exceed 39.
  EXPECT_TRUE(matrixApproxEqualLinear(f1, x2, 0.001, true));  // translation ignored
  EXPECT_EQ(x2.form, kMatrixFloat);
  EXPECT_FALSE(matrixApproxEqualLinear(f1, x2, 39, false));
  EXPECT_EQ(f1.form, kMatrixFixed);
}

TEST(GeometryTest, MatrixClassifiers) {
  // Off-diagonal factors of up to 16 raw steps pass as zero, 17 do not. Near-identity allows the
  // same 16 steps around 65536, from 65520 to 65552, and ignores the translation.
  EXPECT_TRUE(matrixIsAxisAlignedPositive(fixedMatrix(2, 16, -16, 3)));
  EXPECT_FALSE(matrixIsAxisAlignedPositive(fixedMatrix(2, 17, 0, 3)));
  EXPECT_FALSE(matrixIsAxisAlignedPositive(floatMatrix(-1, 0, 0, 1)));
  EXPECT_TRUE(matrixIsNearIdentity(fixedMatrix(65520, 16, -16, 65552, 999, 999)));
  EXPECT_FALSE(matrixIsNearIdentity(fixedMatrix(65519, 0, 0, kOne)));
  EXPECT_TRUE(matrixIsNearIdentity(floatMatrix(1.0f + 1.0f / 4096, 0, 0, 1)));
  EXPECT_TRUE(matrixIsOblique(fixedMatrix(1, 1, 0, 0)));
  EXPECT_FALSE(matrixIsOblique(fixedMatrix(0, 1, 1, 0)));
  EXPECT_FALSE(matrixIsOblique(floatMatrix(2, 0, 0, 2)));
}

TEST(GeometryTest, ScaleDistanceAndDecompose) {
  EXPECT_EQ(matrixScaleDistance(fixedMatrix(kOne, 0, 0, kOne), 100), 100);
  EXPECT_EQ(matrixScaleDistance(fixedMatrix(kOne / 1000, 0, 0, kOne / 1000), 100), 1);
  EXPECT_EQ(matrixScaleDistance(fixedMatrix(kOne / 1000, 0, 0, kOne / 1000), -1), 0);

  MATRIX rotated;
  matrixSetRotation(30, rotated);
  // a and b are the image of the x axis, c and d that of the y axis. Scaling each pair by its own
  // factor keeps the axes at right angles, so no skew may be reported.
  rotated._fp.a *= 2;
  rotated._fp.b *= 2;
  rotated._fp.c *= 3;
  rotated._fp.d *= 3;
  SPOINT scale;
  std::int32_t angle;
  bool skewed = true;
  matrixDecompose(rotated, scale, angle, &skewed);
  EXPECT_NEAR(scale.x, 2 * kOne, 8);
  EXPECT_NEAR(scale.y, 3 * kOne, 8);
  EXPECT_NEAR(angle, 30 * kOne, 64);
  EXPECT_FALSE(skewed);

  matrixDecompose(fixedMatrix(kOne, 0, kOne, kOne), scale, angle, &skewed);
  EXPECT_TRUE(skewed);
  EXPECT_EQ(angle, 0);
}

TEST(GeometryTest, MapRectAnchorsMaxEdgesVertically) {
  MATRIX m;
  // The factors are destination size over source size: 200 / 100 and 100 / 50. ty comes from the
  // max edges, 120 - 50 * 2 = 20.
  matrixMapRect(SRECT{0, 100, 0, 50}, SRECT{10, 210, 20, 120}, m, false);
  EXPECT_EQ(m.form, kMatrixFixed);
  EXPECT_EQ(m._fixed.a, 2 * kOne);
  EXPECT_EQ(m._fixed.d, 2 * kOne);
  EXPECT_EQ(m.tx, 10);
  EXPECT_EQ(m.ty, 120 - 100);
  matrixMapRect(SRECT{0, 0, 0, 50}, SRECT{10, 10, 20, 120}, m, false);
  EXPECT_EQ(m._fixed.a, 0);  // zero-width destination
  matrixMapRect(SRECT{0, 100, 0, 50}, SRECT{10, 210, 20, 120}, m, true);
  EXPECT_EQ(m.form, kMatrixFloat);
  EXPECT_EQ(m._fp.a, 2.0f);
  EXPECT_EQ(m.ty, 20);
}

TEST(GeometryTest, ColorTransformConcatAndApply) {
  ColorTransform half;  // alpha halved, red shifted by +10
  // A multiplier of 256 is 1.0, so 128 halves. flags is derived from the fields and has to be
  // refreshed by updateFlags after they are written; 3 here means a multiplier and an added term,
  // while 2 further down means an added term alone.
  half.aa = 128;
  half.rb = 10;
  half.updateFlags();
  EXPECT_EQ(half.flags, 3);
  ColorTransform dim;
  dim.ra = 64;
  dim.rb = -4;
  dim.updateFlags();
  EXPECT_EQ(dim.flags, 3);

  ColorTransform both;
  ColorTransform::concat(both, dim, half);  // half first, then dim
  EXPECT_EQ(both.ra, 64);
  EXPECT_EQ(both.rb, -4 + ((10 * 64) >> 8));
  EXPECT_EQ(both.aa, 128);
  ColorTransform viaPrepend = dim;
  viaPrepend.prepend(half);
  EXPECT_TRUE(viaPrepend.equals(both));
  ColorTransform identity;
  ColorTransform::concat(both, identity, half);
  EXPECT_TRUE(both.equals(half));
  viaPrepend = identity;
  viaPrepend.prepend(dim);
  EXPECT_TRUE(viaPrepend.equals(dim));

  // The fields run blue, green, red, alpha, so the third value, 200, is the red that becomes 210.
  // Alpha is 255 * 128 >> 8 = 127.
  RGBI pixels[2] = {{10, 20, 200, 255}, {0, 0, 250, 100}};
  half.applyToRGBI(pixels, 2);
  EXPECT_EQ(pixels[0].red, 210);
  EXPECT_EQ(pixels[0].alpha, 127);
  EXPECT_EQ(pixels[1].red, 255);  // clamped
  EXPECT_EQ(pixels[1].alpha, 50);
  ColorTransform addOnly;
  addOnly.bb = -30;
  addOnly.updateFlags();
  EXPECT_EQ(addOnly.flags, 2);
  addOnly.applyToRGBI(pixels, 1);
  EXPECT_EQ(pixels[0].blue, 0);

  EXPECT_EQ(colorChannelTransform(255, 256, 32767), 255);
  EXPECT_EQ(colorChannelTransform(255, 256, -32768), 0);
  EXPECT_EQ(colorChannelTransform(3, -256, 10), 7);  // floor(-3) + 10
  EXPECT_EQ(colorChannelAdd(250, 10), 255);
}

TEST(GeometryTest, ArgbScaleAndUnpremultiply) {
  // The results match channel * (factor + 1) >> 8: factor 255 changes nothing, and 128 turns 0xFF
  // into 255 * 129 >> 8 = 0x80.
  EXPECT_EQ(argbScale(0x80402010, 255), 0x80402010u);
  EXPECT_EQ(argbScale(0x80402010, 0x100), 0u);  // low 8 bits of the factor
  EXPECT_EQ(argbScale(0xFFFFFFFF, 128), 0x80808080u);
  EXPECT_EQ(argbScale(0x80402010, 128), 0x40201008u);

  EXPECT_EQ(unpremultiplyTable[0], 0);
  // Entry n is 255 * 256 / n, a factor with 8 fraction bits. Entry 0 holds 0, so a pixel with
  // alpha 0 becomes 0 and nothing is divided by zero.
  EXPECT_EQ(unpremultiplyTable[1], 65280);
  EXPECT_EQ(unpremultiplyTable[2], 32640);
  EXPECT_EQ(unpremultiplyTable[255], 256);
  EXPECT_EQ(argbUnpremultiply(0), 0u);
  EXPECT_EQ(argbUnpremultiply(0xFF123456), 0xFF123456u);
  EXPECT_EQ(argbUnpremultiply(0x00123456), 0u);
  // Entry 128 is 510, and 0x40 * 510 >> 8 = 127 = 0x7F; alpha itself is kept.
  EXPECT_EQ(argbUnpremultiply(0x80404040), 0x807F7F7Fu);
  EXPECT_EQ(argbUnpremultiply(0x10FF0000), 0x10FF0000u);  // not premultiplied: saturates
}

}  // namespace
