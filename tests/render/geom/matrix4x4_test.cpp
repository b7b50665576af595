/*
 * Checks 4x4 matrix arithmetic against values worked out by hand or against a second route to the
 * same result. Points are row vectors: translation sits in row 3, and a matrix appended later acts
 * later. In the calls that build a scale, rotation or translation, a final true replaces the
 * matrix and false appends to what it holds, so the order of calls is the order of transforms.
 * Decompositions, quaternions and inverses are mostly checked by going there and back. Operations
 * that can refuse are also given input they must reject, in several cases with a check that the
 * matrix was left untouched.
 */
#include "render/geom/matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

Matrix4x4 identity() {
  Matrix4x4 m;
  m.setDiagonal(1.0f);
  return m;
}

// Compares all 16 cells. A tolerance of 0 demands equal values, which the "left unchanged" checks
// rely on.
void expectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, float tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << what << " [" << i << "][" << j << "]";
  }
}

TEST(Matrix4x4Test, FromTwoDimensionalMatrix) {
  MATRIX fixed;
  fixed.tx = 3;
  fixed.ty = 4;
  Matrix4x4 m;
  m.setFromMatrix(fixed);
  // The expected matrix is identity plus translation, compared with tolerance 0, so
  // setFromMatrix() has to fill every cell and not just the 2D ones.
  Matrix4x4 expected = identity();
  expected.m[3][0] = 3;
  expected.m[3][1] = 4;
  expectMatrixNear(m, expected, 0, "fixed identity");

  MATRIX f;
  // The float form puts its second and third values at [0][1] and [1][0]; their opposite signs
  // would expose a swap. The extra argument 7 ends up in [2][2].
  f._fp = {2.0f, 0.5f, -0.5f, 3.0f};
  f.form = kMatrixFloat;
  m.setFromMatrix(f, 7.0f);
  EXPECT_EQ(m.m[0][1], 0.5f);
  EXPECT_EQ(m.m[1][0], -0.5f);
  EXPECT_EQ(m.m[2][2], 7.0f);

  const Matrix4x4 before = m;
  MATRIX unknown;
  unknown.form = 2;
  m.setFromMatrix(unknown);
  expectMatrixNear(m, before, 0, "unknown form leaves it");
}

TEST(Matrix4x4Test, ProductsRotationsAndDeterminant) {
  Matrix4x4 a = identity();
  a.scale(2, 3, 4, false);
  a.translation(1, 2, 3, false);  // scale first, then move
  Vector4 p;
  // The input w of 0 is ignored and a point counts as w = 1, otherwise the translation would drop
  // out: 1 x 2 + 1 = 3, 1 x 3 + 2 = 5, 1 x 4 + 3 = 7.
  a.transformPoint({1, 1, 1, 0}, p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 5);
  EXPECT_EQ(p.z, 7);
  EXPECT_EQ(p.w, 1);
  EXPECT_FLOAT_EQ(a.determinant(), 24);

  Matrix4x4 b = identity();
  b.translation(1, 2, 3, true);
  // prepend() makes a act before b, so x goes 1 to 3 through a and then to 4 through b's move.
  b.prepend(a);  // a, then b
  b.transformPoint({1, 1, 1, 0}, p);
  EXPECT_EQ(p.x, 4);

  Matrix4x4 viaAngle, viaAxis;
  // Building the same turn by two routes pins them to the same direction of rotation as well as
  // the same angle in radians.
  viaAngle.axisAngle(0.3, {0, 0, 1, 0}, true);
  viaAxis.axisRotation(Matrix4x4::kAxisZ, 0.3, true);
  expectMatrixNear(viaAngle, viaAxis, 1e-6f, "axis angle about Z");
  Matrix4x4 same = viaAxis;
  same.axisRotation(7, 1.0, false);  // unknown axis
  expectMatrixNear(same, viaAxis, 0, "unknown axis");

  Matrix4x4 swap = identity();  // a permutation of two rows has determinant -1
  swap.m[0][0] = swap.m[1][1] = 0;
  swap.m[0][1] = swap.m[1][0] = 1;
  EXPECT_FLOAT_EQ(swap.determinant(), -1);
  Matrix4x4 t = viaAxis;
  t.transpose();
  t.multiply(viaAxis);  // a rotation's transpose is its inverse
  expectMatrixNear(t, identity(), 1e-6f, "transpose");
}

TEST(Matrix4x4Test, InvertFailsOnSingularMatrices) {
  Matrix4x4 m = identity();
  m.scale(2, 4, 8, false);
  m.axisRotation(Matrix4x4::kAxisX, 0.7, false);
  m.translation(5, -6, 7, false);
  Matrix4x4 inverse = m;
  ASSERT_TRUE(inverse.invert());
  inverse.multiply(m);
  expectMatrixNear(inverse, identity(), 1e-5f, "inverse");

  Matrix4x4 singular = identity();
  singular.m[2][2] = 0;
  // Kept to show that a failed invert() writes nothing, so a caller may go on using the matrix.
  const Matrix4x4 before = singular;
  EXPECT_FALSE(singular.invert());
  expectMatrixNear(singular, before, 0, "singular unchanged");
}

TEST(Matrix4x4Test, TransformsAndProjections) {
  Matrix4x4 m = identity();
  m.m[2][3] = 1;  // w = z + 1
  Vector4 in[2] = {{1, 2, 3, 1}, {4, 4, 0, 1}};
  Vector4 out[2];
  m.transformVectors(in, out, 2);
  EXPECT_EQ(out[0].w, 4);
  // In place, w comes out as 0 for both vectors, while the call into a separate array gave 3 + 1 =
  // 4 for the first. A caller that needs w must pass a separate output.
  m.transformVectors(in, in, 2);
  EXPECT_EQ(in[0].w, 0);
  EXPECT_EQ(in[1].w, 0);

  Vector4 p;
  // w becomes 1 + 1 = 2 and divides only x and y: 8 / 2 = 4 and 4 / 2 = 2.
  m.projectPoint({8, 4, 1, 0}, p);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 1);  // z and w stay
  EXPECT_EQ(p.w, 2);

  // The stride of four floats steps over the 99s, which would spoil the second point if the data
  // were read as packed triples.
  const float points[] = {1, 2, 3, 99, 4, 5, 6, 99};
  Vector4 moved[2];
  Matrix4x4 shift = identity();
  shift.translation(10, 0, 0, true);
  shift.transformPoints(points, 4 * sizeof(float), 2, moved);
  EXPECT_EQ(moved[1].x, 14);
  EXPECT_EQ(moved[1].w, 1);

  IntPoint3 q;
  // Unlike projectPoint(), this divides z too: 2 / 3 rounds to 1.
  projectPointToInt(m, {9, 5, 2, 0}, q, nullptr);  // w = 3
  EXPECT_EQ(q.x, 3);
  EXPECT_EQ(q.y, 2);  // 5 / 3 rounds to 2
  EXPECT_EQ(q.z, 1);
  SPOINT flat;
  // The matrix behind the last pointer takes part as well: 2.5 + 10 = 12.5. Both coordinates are
  // ties, and 3.5 goes to the even 4.
  projectPoint2DToInt(identity(), 2.5f, 3.5f, flat, &shift);
  EXPECT_EQ(flat.x, 12);  // 12.5 to even
  EXPECT_EQ(flat.y, 4);

  Matrix4x4 persp;
  // The tangent of half the quarter-turn angle is 1, so the expected numbers reduce to 400 and 400
  // / 200 = 2. The 1 in [2][3] carries z into w, which makes the later divide a divide by depth.
  const float focal = persp.perspective(400, 200, kPi / 2, true);
  EXPECT_NEAR(focal, 400, 1e-3);
  EXPECT_NEAR(persp.m[1][1], 2, 1e-6);
  EXPECT_EQ(persp.m[2][3], 1);
}

TEST(Matrix4x4Test, QuaternionsAndSlerp) {
  Matrix4x4 rotation;
  rotation.axisRotation(Matrix4x4::kAxisY, 0.8, true);
  Vector4 q;
  Quaternion::fromMatrix(q, rotation, true);
  Matrix4x4 back;
  back.fromQuaternion(q, true);
  expectMatrixNear(back, rotation, 1e-6f, "quaternion round trip");
  Vector4 axis;
  double angle;
  Quaternion::toAxisAngle(q, axis, angle);
  EXPECT_NEAR(angle, 0.8, 1e-6);
  // Only the size of the y component is checked, so the sign of the axis stays open.
  EXPECT_NEAR(std::fabs(axis.y), 1, 1e-6);
  // The identity quaternion has no axis to normalize, since its x, y and z are zero; the result
  // must be a defined value and not a division by zero.
  Quaternion::toAxisAngle({0, 0, 0, 1}, axis, angle);
  EXPECT_EQ(axis.w, 1);
  EXPECT_EQ(axis.x, 0);

  // Nearly equal quaternions interpolate linearly.
  const Vector4 q1{0, 0, 0, 1};
  const Vector4 q2{0, 0, static_cast<float>(std::sin(0.01)), static_cast<float>(std::cos(0.01))};
  Vector4 out;
  Quaternion::slerp(out, q1, q2, 0.25f);
  // Exact comparison pins plain weights of 0.25 and 0.75 with no renormalizing afterwards, which
  // would change w slightly.
  EXPECT_EQ(out.z, 0.25f * q2.z);
  EXPECT_EQ(out.w, 0.25f * q2.w + 0.75f);

  // A quarter turn apart: halfway is an eighth turn; a negated end gives the same.
  const Vector4 quarter{0, 0, static_cast<float>(std::sin(kPi / 4)), static_cast<float>(std::cos(kPi / 4))};
  Quaternion::slerp(out, q1, quarter, 0.5f);
  EXPECT_NEAR(out.z, std::sin(kPi / 8), 1e-6);
  EXPECT_NEAR(out.w, std::cos(kPi / 8), 1e-6);
  // A negated quaternion is the same rotation, but its dot product with q1 is negative. Unless one
  // sign is flipped, the interpolation would take the long way round.
  Quaternion::slerp(out, q1, {-quarter.x, -quarter.y, -quarter.z, -quarter.w}, 0.5f);
  EXPECT_NEAR(out.z, std::sin(kPi / 8), 1e-6);

  Vector4 v{3, 0, 4, 10};
  v.normalize();
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.w, 2.0f);  // w scaled, not counted
}

TEST(Matrix4x4Test, EulerTakesTheGimbalBranchAtNinetyDegrees) {
  Matrix4x4 m;
  m.axisRotation(Matrix4x4::kAxisY, kPi / 2, true);
  // Filled with 9 so that an angle the function forgot to write would show. At 90 degrees about y
  // the x and z turns share one axis and cannot be told apart, so both are reported as 0.
  Vector4 angles{9, 9, 9, 9};
  m.toEuler(angles);
  EXPECT_NEAR(angles.y, kPi / 2, 1e-6);
  EXPECT_EQ(angles.x, 0);
  EXPECT_EQ(angles.z, 0);

  Matrix4x4 tilted;
  tilted.axisRotation(Matrix4x4::kAxisX, 0.25, true);
  tilted.axisRotation(Matrix4x4::kAxisZ, 0.5, false);
  tilted.toEuler(angles);
  EXPECT_NEAR(angles.x, 0.25, 1e-6);
  EXPECT_NEAR(angles.y, 0, 1e-6);
  EXPECT_NEAR(angles.z, 0.5, 1e-6);
}

TEST(Matrix4x4Test, DecomposeScaleRotationAndMirror) {
  struct Case {
    const char* name;
    float sx, sy, sz;
    double yaw;
  };
  // A mirror could be blamed on any axis; the third case expects it on z, as scale -2, with the
  // rotation left free of it.
  const Case cases[] = {
      {"uniform_two", 2, 2, 2, 0},
      {"scaled_and_turned", 1.5f, 0.5f, 3, 0.6},
      {"mirrored", 1, 1, -2, 0.2},  // rotation row 2 also gets w = 1
      {"near_one_snaps", 1.0005f, 1, 1, 0},
  };
  for (const Case& c : cases) {
    Matrix4x4 m;
    m.scale(c.sx, c.sy, c.sz, true);
    m.axisRotation(Matrix4x4::kAxisY, c.yaw, false);
    m.translation(4, 5, 6, false);
    Vector4 translation, scale;
    Matrix4x4 rotation;
    ASSERT_TRUE(m.decompose(translation, rotation, scale)) << c.name;
    EXPECT_EQ(translation.x, 4) << c.name;
    EXPECT_EQ(translation.z, 6) << c.name;
    // 1.0005 must come back as 1: the tolerance of 1e-5 is far below the difference of 5e-4, so an
    // unsnapped scale would fail.
    EXPECT_NEAR(scale.x, c.sx == 1.0005f ? 1.0f : c.sx, 1e-5) << c.name;
    EXPECT_NEAR(scale.y, c.sy, 1e-5) << c.name;
    EXPECT_NEAR(scale.z, c.sz, 1e-5) << c.name;
    Matrix4x4 expected;
    expected.axisRotation(Matrix4x4::kAxisY, c.yaw, true);
    // Only the 3x3 part is compared, because the mirrored case also alters a w cell.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rotation.m[i][j], expected.m[i][j], 1e-5) << c.name;
    }
  }
  Matrix4x4 flat = identity();
  flat.m[1][1] = 0;
  Vector4 t, s;
  Matrix4x4 r;
  EXPECT_FALSE(flat.decompose(t, r, s));
  // A nearly zero factor is refused, while shrinking by half or mirroring is allowed. The flat
  // matrix is refused even 0.5, because one of its axes already has no length.
  EXPECT_FALSE(identity().canScale(1e-6f, 1, 1));
  EXPECT_TRUE(identity().canScale(2, 2, -2));
  EXPECT_TRUE(identity().canScale(0.5f, 1, 1));
  EXPECT_FALSE(flat.canScale(0.5f, 1, 1));
  Matrix4x4 refused = flat;
  EXPECT_FALSE(refused.prependScale(0.5f, 1, 1, true));
  expectMatrixNear(refused, flat, 0, "refused scale");
}

TEST(Matrix4x4Test, DecomposeShearSeparatesTheSkew) {
  Matrix4x4 m = identity();
  m.m[1][0] = 0.5f;  // y leans along x
  m.scale(2, 2, 2, false);
  Vector4 t, s;
  Matrix4x4 shearZ, shearY, r;
  ASSERT_TRUE(m.decomposeShear(t, shearZ, shearY, r, s));
  // Rebuild: scale x rotation x shear reproduces the matrix.
  Matrix4x4 rebuilt = shearZ;
  // Each prepend goes in front of the earlier ones, so the parts are added from last to first. t
  // is left out because m has no translation.
  rebuilt.prepend(shearY);
  rebuilt.prepend(r);
  rebuilt.prependScale(s.x, s.y, s.z, false);
  expectMatrixNear(rebuilt, m, 1e-5f, "shear rebuild");
  expectMatrixNear(shearZ, identity(), 1e-6f, "no z shear");
}

TEST(Matrix4x4Test, InterpolateAndPointAt) {
  Matrix4x4 from = identity();
  Matrix4x4 to;
  to.axisRotation(Matrix4x4::kAxisZ, kPi / 2, true);
  to.translation(10, 20, 30, false);
  // Averaging the cells directly would shorten the rotated rows to about 0.71, so this holds only
  // if the rotation is interpolated as an angle. The translation is a plain average.
  from.interpolate(to, 0.5f);
  Matrix4x4 expected;
  expected.axisRotation(Matrix4x4::kAxisZ, kPi / 4, true);
  expected.translation(5, 10, 15, false);
  expectMatrixNear(from, expected, 1e-5f, "halfway");

  Matrix4x4 looking = identity();
  looking.scale(2, 2, 2, false);
  looking.translation(1, 0, 0, false);
  // From x = 1 towards x = 11 the direction is +x, so local z must turn there. Its length stays 2
  // and the position stays put: pointAt() replaces only the rotation.
  ASSERT_TRUE(looking.pointAt({11, 0, 0, 0}, {0, 1, 0, 0}, 0));
  const Vector4 localZ[1] = {{0, 0, 1, 0}};
  Vector4 forward;
  looking.transformVectors(localZ, &forward, 1);
  EXPECT_NEAR(forward.x, 2, 1e-5);
  EXPECT_NEAR(forward.z, 0, 1e-5);
  EXPECT_EQ(looking.m[3][0], 1);
  Matrix4x4 yawOnly = identity();
  yawOnly.scale(2, 2, 2, false);
  yawOnly.translation(1, 0, 0, false);
  ASSERT_TRUE(yawOnly.pointAt({11, 0, 0, 0}, {0, 1, 0, 0}, 5));
  expectMatrixNear(yawOnly, looking, 1e-5f, "mode 5 keeps a pure yaw");

  Matrix4x4 still = identity();
  EXPECT_FALSE(still.pointAt({0, 0, 0, 0}, {0, 1, 0, 0}, 0));  // target at the origin
  EXPECT_FALSE(still.pointAt({0, 5, 0, 0}, {0, 1, 0, 0}, 0));  // up along the direction
}

}  // namespace
