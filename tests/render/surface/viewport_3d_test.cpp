// The perspective viewport: its default and stage-made forms against a
// double-precision pinhole model (screen = focal x offset / depth + centre),
// lazy rebuilding, the undivided w = 0 case, copies, rectangles cut at the
// near plane, and points mapped back onto a plane.
#include "render/surface/viewport_3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kViewportTestPi = 3.14159265358979323846;

MATRIX viewportTestIdentity() {
  MATRIX m;
  matrixSetIdentity(m, true);
  return m;
}

// The argument is the full angle, and dividing by 360 instead of 180 halves it on the way to
// radians. For 55 degrees the result is about 1.921, so a half width of 1000 gives a focal length
// near 1921.
double viewportTestCotHalf(double degrees) { return 1.0 / std::tan(degrees * kViewportTestPi / 360.0); }

TEST(Viewport3DTest, DefaultViewportIsA55DegreePinholeAtTheCentre) {
  Viewport3D v;
  // The fields already hold usable values, but the flag stays false until a projection or an
  // update rebuilds them.
  EXPECT_FALSE(v.m_valid);
  EXPECT_EQ(v.m_halfWidth, 1000);
  EXPECT_EQ(v.m_halfHeight, 1000);
  // The centre is kept in unscaled pixels: 250 times the scale 4 gives the 1000 device units added
  // to each projected point below.
  EXPECT_FLOAT_EQ(v.m_centerX, 250.0f);
  EXPECT_FLOAT_EQ(v.m_centerY, 250.0f);
  EXPECT_FLOAT_EQ(v.m_scale, 4.0f);
  EXPECT_NEAR(v.m_fieldOfView, 0.9599310885968813, 1e-15);
  const double focal = 1000.0 * viewportTestCotHalf(55.0);
  EXPECT_NEAR(v.m_focalLength, focal, 1e-3);
  EXPECT_NEAR(v.m_focalLength, 1921.0, 0.1);
  EXPECT_EQ(v.m_minZ, 0.0f);
  EXPECT_EQ(v.m_maxZ, 0.0f);

  struct Case {
    const char* name;
    double x, y, z;
  };
  const Case cases[] = {
      {"on_the_focal_plane", 100, -50, focal},
      {"twice_as_far", 100, -50, 2 * focal},
      {"near", -300, 400, focal / 4},
      {"on_the_axis", 0, 0, 5000},
  };
  for (const Case& c : cases) {
    Vector4 p{float(c.x), float(c.y), float(c.z), 1.0f};
    // At twice the focal depth, x = 100 shrinks to 50 and lands at 1050, and y = -50 lands at 975.
    // After the division w still holds the depth, which the last check relies on.
    v.projectPoints(&p, 1);
    EXPECT_NEAR(p.x, focal * c.x / c.z + 1000, 0.05) << c.name;
    EXPECT_NEAR(p.y, focal * c.y / c.z + 1000, 0.05) << c.name;
    EXPECT_NEAR(p.w, c.z, 1e-3) << c.name;
  }
}

TEST(Viewport3DTest, StageViewportCentresOnTheFrameAndFollowsTheView) {
  // The frame is in twips, 20 to a pixel: its middle, 5500 by 4000, is 275 by 200 pixels, and the
  // scale 4 makes that 1100 by 800 device units.
  Viewport3D v(55.0, viewportTestIdentity(), 4, {0, 11000, 0, 8000});
  EXPECT_FALSE(v.m_valid) << "the first use recomputes";
  EXPECT_FLOAT_EQ(v.m_centerX, 275.0f);
  EXPECT_FLOAT_EQ(v.m_centerY, 200.0f);
  EXPECT_FLOAT_EQ(v.m_deviceCenterX, 1100.0f);
  EXPECT_FLOAT_EQ(v.m_deviceCenterY, 800.0f);
  EXPECT_EQ(v.m_halfWidth, 1100);
  EXPECT_EQ(v.m_halfHeight, 800);
  // The focal length comes from the half width alone and serves both axes. A second one from the
  // half height would stretch the picture on a stage that is not square.
  const double focal = 1100.0 * viewportTestCotHalf(55.0);
  EXPECT_NEAR(v.m_focalLength, focal, 1e-3);
  // Square pixels although the stage is not square.
  Vector4 p{200.0f, 200.0f, float(2 * focal), 1.0f};
  v.projectPoints(&p, 1);
  EXPECT_NEAR(p.x - 1100, 100.0, 0.05);
  EXPECT_NEAR(p.y - 800, 100.0, 0.05);

  // A view shifted by 40 device units shifts the picture alike.
  MATRIX shifted = viewportTestIdentity();
  shifted.tx = 40;
  Viewport3D moved(55.0, shifted, 4, {0, 11000, 0, 8000});
  Vector4 q{200.0f, 200.0f, float(2 * focal), 1.0f};
  moved.projectPoints(&q, 1);
  EXPECT_NEAR(q.x - p.x, 40.0, 0.05);
  EXPECT_NEAR(q.y - p.y, 0.0, 0.05);

  // A stage without extent still gives finite matrices.
  Viewport3D empty(55.0, viewportTestIdentity(), 4, {0, 0, 0, 0});
  EXPECT_TRUE(std::isfinite(empty.m_focalLength));
  Vector4 r{10.0f, 10.0f, 100.0f, 1.0f};
  empty.projectPoints(&r, 1);
  EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
}

TEST(Viewport3DTest, ValidViewportIgnoresUpdatesAndCopiesKeepTheSource) {
  Viewport3D v;
  v.m_valid = true;
  // A viewport marked valid returns early and keeps its size. To make it follow a new stage, clear
  // m_valid first, as is done below.
  v.updateProjection(20000, 4000, 2, viewportTestIdentity());
  EXPECT_EQ(v.m_halfWidth, 1000);
  EXPECT_EQ(v.m_halfHeight, 1000);
  EXPECT_FLOAT_EQ(v.m_scale, 4.0f);
  v.m_valid = false;
  v.updateProjection(20000, 4000, 2, viewportTestIdentity());
  EXPECT_EQ(v.m_halfWidth, 1000);
  // 4000 twips are 200 pixels, times the factor 2 makes 400 device units, and half of that is 200.
  EXPECT_EQ(v.m_halfHeight, 200);
  EXPECT_TRUE(v.m_valid);

  v.m_minZ = -5;
  v.m_maxZ = 7;
  Viewport3D copy(v);
  // The copy takes over the matrices and the depth range but not the valid flag, so it rebuilds
  // its projection on its next use.
  EXPECT_FALSE(copy.m_valid);
  EXPECT_EQ(copy.m_halfHeight, 200);
  EXPECT_EQ(copy.m_minZ, -5.0f);
  EXPECT_EQ(copy.m_maxZ, 7.0f);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(copy.m_projection.m[i][j], v.m_projection.m[i][j]);
  }
}

TEST(Viewport3DTest, ZeroWLeavesXAndYUndivided) {
  Viewport3D v;
  // A point at the eye's own depth has w = 0. The centre offset grows with the depth, so it
  // vanishes too: x is 3 * 1921, about 5763, without the 1000 added.
  Vector4 p{3.0f, 4.0f, 0.0f, 1.0f};
  v.projectPoints(&p, 1);
  EXPECT_EQ(p.w, 0.0f);
  EXPECT_NEAR(p.x, 3.0 * viewportTestCotHalf(55.0) * 1000.0, 0.01);
  EXPECT_NEAR(p.y, 4.0 * viewportTestCotHalf(55.0) * 1000.0, 0.01);
}

TEST(Viewport3DTest, RectanglesAreCutAtTheNearPlane) {
  Viewport3D v;
  const double focal = v.m_focalLength;
  Matrix4x4 world;
  world.setDiagonal(1.0f);
  struct Case {
    const char* name;
    float depth;  // the plane's distance from the eye
    bool empty;
  };
  // The near plane lies at a twentieth of the focal length, about 96 units from the eye, so the
  // two middle cases sit one unit on either side of it.
  const Case cases[] = {
      {"in_front", float(focal), false},
      {"just_past_the_near_plane", float(focal / 20 + 1), false},
      {"behind_the_near_plane", float(focal / 20 - 1), true},
      {"behind_the_eye", -500.0f, true},
  };
  for (const Case& c : cases) {
    // The final true replaces the matrix. With false the translation would be added to the one
    // before, and the depths of the cases would pile up.
    world.translation(0, 0, c.depth, true);
    SRECT out;
    projectRect3D(world, v, {-100, 100, -50, 50}, out, 0);
    EXPECT_EQ(rectIsEmpty(out), c.empty) << c.name;
  }
  // At the focal plane a rectangle keeps its size, around the centre.
  world.translation(0, 0, float(focal), true);
  SRECT out;
  // With this flag the call also writes the depth into the viewport, so v changes; the calls that
  // pass 0 do not ask for it.
  projectRect3D(world, v, {-100, 100, -50, 50}, out, kProjectRecordDepth);
  EXPECT_NEAR(out.xmin, 900, 1);
  EXPECT_NEAR(out.xmax, 1100, 1);
  EXPECT_NEAR(out.ymin, 950, 1);
  EXPECT_NEAR(out.ymax, 1050, 1);
  EXPECT_NEAR(v.m_maxZ, focal, 0.01) << "the depth was recorded";
  // A plane turned to run from behind the eye to far away keeps only the
  // part in front, with finite bounds.
  world.axisRotation(Matrix4x4::kAxisY, 80 * kViewportTestPi / 180, true);
  world.translation(0, 0, 100, false);
  projectRect3D(world, v, {-1000, 1000, -100, 100}, out, 0);
  ASSERT_FALSE(rectIsEmpty(out));
  EXPECT_LE(out.xmax - out.xmin, 1 << 27);
  // none starts as a real rectangle, so finding it empty shows that the call wrote the result and
  // did not simply return.
  SRECT nothing, none{0, 1, 0, 1};
  rectSetEmpty(nothing);
  projectRect3D(world, v, nothing, none, 0);
  EXPECT_TRUE(rectIsEmpty(none));
}

TEST(Viewport3DTest, PointsMapBackOntoTheirPlane) {
  Viewport3D v;
  Matrix4x4 full;
  full.axisRotation(Matrix4x4::kAxisY, 35 * kViewportTestPi / 180, true);
  full.prependAxisRotation(Matrix4x4::kAxisX, -20 * kViewportTestPi / 180);
  full.translation(30, -40, v.m_focalLength, false);
  // The order matters: the plane is turned, pushed out to the focal depth and only then projected,
  // so full leads straight from plane to device coordinates.
  full.multiply(v.m_projection);
  const double points[][2] = {{0, 0}, {250, -125}, {-400, 300}, {1000, 1000}};
  for (const auto& p : points) {
    Vector4 device;
    full.projectPoint({float(p[0]), float(p[1]), 0.0f, 1.0f}, device);
    double x = 0, y = 0;
    ASSERT_TRUE(unprojectToPlane(full, device.x, device.y, x, y));
    EXPECT_NEAR(x, p[0], 0.05);
    EXPECT_NEAR(y, p[1], 0.05);
  }
  // Seen edge-on, the plane holds no point.
  Matrix4x4 edgeOn;
  edgeOn.axisRotation(Matrix4x4::kAxisY, kViewportTestPi / 2, true);
  // The cosine of a rounded quarter turn is tiny but not zero. Exact zeros make the plane truly
  // edge-on: its points all land at the same device x, and the mapping has no inverse, even for a
  // target on that line.
  edgeOn.m[0][0] = 0.0f;
  edgeOn.m[2][0] = 0.0f;
  edgeOn.translation(0, 0, v.m_focalLength, false);
  edgeOn.multiply(v.m_projection);
  double x = 0, y = 0;
  EXPECT_FALSE(unprojectToPlane(edgeOn, 1000, 1000, x, y));
}

}  // namespace
