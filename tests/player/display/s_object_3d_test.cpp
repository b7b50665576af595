// Display objects with a 3D transform on a 550 x 400 pixel stage drawn at
// antialias factor 4: projected bounds against a double-precision model of
// the perspective (the stage's default 55-degree viewport), flat objects
// beside them, hit tests through the projection, the search for the
// viewport, and timeline moves of 3D objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "player/display/player_display_properties.h"
#include "player/display/render_transform.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::rectText;
using display_test::StageFixture;

constexpr double kSObject3DTestPi = 3.14159265358979323846;

// The stage: 11000 x 8000 twips shown at 1:1, four device units a pixel.
struct Stage3DFixture {
  StageFixture f{10, true};
  Stage3DFixture() {
    f.movie().m_frameRect = {0, 11000, 0, 8000};
    f.stage->setStageMatrix({0, 11000, 0, 8000}, {0, 550, 0, 400}, 2, DisplayList::kScaleShowAll);
  }
  // A script sprite drawing a filled square of -half..half twips.
  SObject* square(SObject* parent, std::int32_t depth, std::int32_t half) {
    SObject* sprite = f.place(parent, depth, kCharScriptSprite, {0, 0, 0, 0});
    display_test::fillRectangle(*sprite, {-half, half, -half, half}, 0x0000FF);
    return sprite;
  }
  RenderTransform stageTransform() {
    RenderTransform t;
    t.matrix = f.stage->stageMatrix();
    return t;
  }
};

// A rotation about y by degrees, then a translation in twips.
struct Pose3D {
  double degrees, tx, ty, tz;
};

void applyPose3D(SObject& object, const Pose3D& pose) {
  Surface3D& state = object.ensureMatrix3D(false);
  state.m_matrix.axisRotation(Matrix4x4::kAxisY, pose.degrees * kSObject3DTestPi / 180.0, true);
  state.m_matrix.translation(float(pose.tx), float(pose.ty), float(pose.tz), false);
}

// The model: twips to device units (x 0.2), centred on the stage centre,
// pushed back by the focal length and divided by the depth.
struct PerspectiveModel3D {
  double focal = 1100.0 / std::tan(27.5 * kSObject3DTestPi / 180.0);
  double centerX = 1100, centerY = 800;

  void project(const Pose3D& pose, double x, double y, double& sx, double& sy) const {
    const double a = pose.degrees * kSObject3DTestPi / 180.0;
    const double wx = x * std::cos(a) + pose.tx, wy = y + pose.ty, wz = -x * std::sin(a) + pose.tz;
    const double dx = wx * 0.2 - centerX, dy = wy * 0.2 - centerY, dz = wz * 0.2 + focal;
    sx = focal * dx / dz + centerX;
    sy = focal * dy / dz + centerY;
  }
  // Device bounds of the local rectangle (outward to whole units).
  SRECT bounds(const Pose3D& pose, double xmin, double xmax, double ymin, double ymax) const {
    double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
    for (const double x : {xmin, xmax}) {
      for (const double y : {ymin, ymax}) {
        double sx, sy;
        project(pose, x, y, sx, sy);
        minX = std::min(minX, sx), maxX = std::max(maxX, sx);
        minY = std::min(minY, sy), maxY = std::max(maxY, sy);
      }
    }
    return {std::int32_t(std::floor(minX)), std::int32_t(std::ceil(maxX)), std::int32_t(std::floor(minY)),
            std::int32_t(std::ceil(maxY))};
  }
  SRECT bounds(const Pose3D& pose, double half) const { return bounds(pose, -half, half, -half, half); }
};

bool nearRect3D(const SRECT& a, const SRECT& b, std::int32_t tolerance) {
  return std::abs(a.xmin - b.xmin) <= tolerance && std::abs(a.xmax - b.xmax) <= tolerance &&
         std::abs(a.ymin - b.ymin) <= tolerance && std::abs(a.ymax - b.ymax) <= tolerance;
}

TEST(SObject3DTest, RotationAboutYProjectsToTheModelsTrapezoid) {
  struct Case {
    const char* name;
    Pose3D pose;
  };
  const Case cases[] = {
      {"flat_at_centre", {0, 5500, 4000, 0}},
      {"y_30", {30, 5500, 4000, 0}},
      {"y_60", {60, 5500, 4000, 0}},
      {"y_minus_45", {-45, 5500, 4000, 0}},
      {"y_45_off_centre", {45, 2000, 1500, 0}},
      {"y_80_pushed_back", {80, 7000, 5000, 3000}},
  };
  const PerspectiveModel3D model;
  for (const Case& c : cases) {
    Stage3DFixture s;
    SObject* square = s.square(&s.f.root(), 1, 1000);
    applyPose3D(*square, c.pose);
    const SRECT expected = model.bounds(c.pose, 1000);
    SRECT onStage;
    square->getBoundsInWorld(onStage, true, false);
    EXPECT_TRUE(nearRect3D(onStage, expected, 1)) << c.name << ": " << rectText(onStage) << " vs " << rectText(expected);
    // In the parent's space (twips): the same rectangle through the stage.
    SRECT inParent;
    square->getBoundsInWorld(inParent, false, false);
    const SRECT expectedTwips{expected.xmin * 5, expected.xmax * 5, expected.ymin * 5, expected.ymax * 5};
    EXPECT_TRUE(nearRect3D(inParent, expectedTwips, 10)) << c.name << ": " << rectText(inParent);
    // The container's bounds take the projected child in.
    SRECT root;
    s.f.root().getBoundsInWorld(root, true, false);
    EXPECT_TRUE(nearRect3D(root, expected, 1)) << c.name << ": " << rectText(root);
  }
  // The projection is a trapezoid: turned about its vertical centre line
  // the square's nearer edge (local x > 0 comes forward) reaches beyond the
  // flat square's top, the farther one stays inside, and the two halves no
  // longer have the same width.
  const Pose3D turned{60, 5500, 4000, 0};
  double nearX, nearY, farX, farY;
  model.project(turned, 1000, -1000, nearX, nearY);
  model.project(turned, -1000, -1000, farX, farY);
  EXPECT_LT(nearY, 800 - 200);
  EXPECT_GT(farY, 800 - 200);
  Stage3DFixture s;
  SObject* square = s.square(&s.f.root(), 1, 1000);
  applyPose3D(*square, turned);
  SRECT onStage;
  square->getBoundsInWorld(onStage, true, false);
  EXPECT_GT(onStage.ymax - onStage.ymin, 400);
  EXPECT_LT(1100 - onStage.xmin, onStage.xmax - 1100);
}

TEST(SObject3DTest, FlatObjectsKeepTheirBoundsExactly) {
  Stage3DFixture s;
  SObject* turned = s.square(&s.f.root(), 1, 1000);
  SObject* flat = s.square(&s.f.root(), 2, 700);
  SObject* container = s.f.place(&s.f.root(), 3, kCharSprite, {0, 0, 0, 0});
  MATRIX move;
  matrixSetValues(move, 1.5, 0.25, -0.5, 2.0, 3000, 2000);
  container->setMatrix(move);
  SObject* inner = s.square(container, 1, 300);
  SRECT flatBefore, innerBefore;
  flat->getBoundsInWorld(flatBefore, true, false);
  inner->getBoundsInWorld(innerBefore, true, false);
  applyPose3D(*turned, {50, 5500, 4000, 0});
  EXPECT_TRUE(turned->hasMatrix3D());
  EXPECT_FALSE(flat->hasMatrix3D());

  SRECT flatAfter, innerAfter;
  flat->getBoundsInWorld(flatAfter, true, false);
  inner->getBoundsInWorld(innerAfter, true, false);
  EXPECT_EQ(rectText(flatAfter), rectText(flatBefore));
  EXPECT_EQ(rectText(innerAfter), rectText(innerBefore));
  // And they are the plain 2D mapping: local bounds through the stage.
  SRECT expected;
  MATRIX stage = s.f.stage->stageMatrix();
  matrixTransformRect(stage, {-700, 700, -700, 700}, expected);
  EXPECT_EQ(rectText(flatAfter), rectText(expected));
  SRECT inParent;
  flat->getBoundsInWorld(inParent, false, false);
  EXPECT_EQ(rectText(inParent), "{-700,700,-700,700}");
}

TEST(SObject3DTest, HitsFollowTheProjectedShape) {
  Stage3DFixture s;
  SObject* square = s.square(&s.f.root(), 1, 1000);
  const Pose3D pose{60, 5500, 4000, 0};
  applyPose3D(*square, pose);
  const PerspectiveModel3D model;
  struct Case {
    const char* name;
    double x, y;  // local twips, projected by the model
    bool hit;
  };
  const Case cases[] = {
      {"centre", 0, 0, true},
      {"near_top_corner", -950, -950, true},
      {"far_bottom_corner", 950, 950, true},
      {"beyond_the_far_edge", -1100, 0, false},
      {"beyond_the_near_edge", 1100, 0, false},
      {"above_the_top_edge", 900, -1080, false},
      {"below_the_bottom_edge", -900, 1080, false},
  };
  const RenderTransform stage = s.stageTransform();
  for (const Case& c : cases) {
    double sx, sy;
    model.project(pose, c.x, c.y, sx, sy);
    const SPOINT device{std::int32_t(std::lround(sx)), std::int32_t(std::lround(sy))};
    EXPECT_EQ(s.f.root().findObjectAt(stage, device), c.hit ? square : nullptr) << c.name;
  }
  // Inside the projected bounding box but outside the trapezoid: above the
  // far edge's top corner, at the height of the near edge's.
  double farX, farY;
  model.project(pose, -1000, -1000, farX, farY);
  SRECT box;
  square->getBoundsInWorld(box, true, false);
  const SPOINT corner{std::int32_t(farX) + 3, box.ymin + 2};
  EXPECT_TRUE(rectPointIn(box, corner));
  EXPECT_EQ(s.f.root().findObjectAt(stage, corner), nullptr);
}

// A point comes into the space of a node under nested 3D objects through
// every one of them, however deep the nesting (it stopped after 64).
TEST(SObject3DTest, GlobalToLocalPassesEveryThreeDAncestor) {
  for (const std::int32_t levels : {3, 70}) {
    Stage3DFixture s;
    SObject* node = &s.f.root();
    for (std::int32_t i = 0; i < levels; ++i) {
      node = s.f.place(node, 1, kCharSprite, {0, 0, 0, 0});
      applyPose3D(*node, {0, 20, 0, 0});
    }
    SPOINT p{5500, 4000};
    playerGlobalToLocal(*s.f.player, node, p, false);
    EXPECT_NEAR(p.x, 5500 - 20 * levels, 20) << levels;
    EXPECT_NEAR(p.y, 4000, 20) << levels;
  }
}

TEST(SObject3DTest, ChildrenOfA3DObjectAreHitInItsPlane) {
  Stage3DFixture s;
  SObject* holder = s.f.place(&s.f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* child = s.square(holder, 1, 400);
  MATRIX right;
  matrixSetValues(right, 1, 0, 0, 1, 500, 0);
  child->setMatrix(right);
  const Pose3D pose{40, 5500, 4000, 0};
  applyPose3D(*holder, pose);
  const PerspectiveModel3D model;
  double sx, sy;
  model.project(pose, 500, 0, sx, sy);
  const RenderTransform stage = s.stageTransform();
  EXPECT_EQ(s.f.root().findObjectAt(stage, {std::int32_t(std::lround(sx)), std::int32_t(std::lround(sy))}), child);
  model.project(pose, -500, 0, sx, sy);
  EXPECT_EQ(s.f.root().findObjectAt(stage, {std::int32_t(std::lround(sx)), std::int32_t(std::lround(sy))}), nullptr);
  // Its stage bounds are its rectangle in the holder's plane, projected.
  SRECT bounds;
  child->getBoundsInWorld(bounds, true, false);
  const SRECT expected = model.bounds(pose, 100, 900, -400, 400);
  EXPECT_TRUE(nearRect3D(bounds, expected, 1)) << rectText(bounds) << " vs " << rectText(expected);
}

TEST(SObject3DTest, StageBoundsOfAShapeUnderA3DAncestorAreProjected) {
  Stage3DFixture s;
  SObject* holder = s.f.place(&s.f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* inner = s.f.place(holder, 1, kCharSprite, {0, 0, 0, 0});
  SObject* shape = s.f.place(inner, 1, kCharShape, {-300, 300, -200, 200});
  MATRIX right, down;
  matrixSetValues(right, 1, 0, 0, 1, 500, 0);
  matrixSetValues(down, 1, 0, 0, 1, 0, 100);
  inner->setMatrix(right);
  shape->setMatrix(down);
  const Pose3D pose{50, 5500, 4000, 0};
  applyPose3D(*holder, pose);
  SRECT bounds;
  shape->getStageBounds(bounds, false);
  const SRECT expected = PerspectiveModel3D{}.bounds(pose, 200, 800, -100, 300);
  EXPECT_TRUE(nearRect3D(bounds, expected, 1)) << rectText(bounds) << " vs " << rectText(expected);
}

TEST(SObject3DTest, Nested3DObjectsCompose) {
  // Turned by 30 degrees inside a holder turned by 30: seen as one turn of 60.
  Stage3DFixture s;
  SObject* holder = s.f.place(&s.f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* inner = s.square(holder, 1, 1000);
  applyPose3D(*holder, {30, 5500, 4000, 0});
  applyPose3D(*inner, {30, 0, 0, 0});
  const Pose3D combined{60, 5500, 4000, 0};
  const PerspectiveModel3D model;
  SRECT bounds;
  inner->getBoundsInWorld(bounds, true, false);
  EXPECT_TRUE(nearRect3D(bounds, model.bounds(combined, 1000), 1)) << rectText(bounds);
  SRECT holderBounds;
  holder->getBoundsInWorld(holderBounds, true, false);
  EXPECT_TRUE(nearRect3D(holderBounds, model.bounds(combined, 1000), 1)) << rectText(holderBounds);
  const RenderTransform stage = s.stageTransform();
  for (const double x : {-900.0, 900.0, -1100.0, 1100.0}) {
    double sx, sy;
    model.project(combined, x, 0, sx, sy);
    const SPOINT device{std::int32_t(std::lround(sx)), std::int32_t(std::lround(sy))};
    EXPECT_EQ(s.f.root().findObjectAt(stage, device), std::abs(x) < 1000 ? inner : nullptr) << x;
  }
}

TEST(SObject3DTest, SurfaceBoundsWalkAddsTheProjectionInStageTwips) {
  Stage3DFixture s;
  SObject* square = s.square(&s.f.root(), 1, 1000);
  const Pose3D pose{60, 5500, 4000, 0};
  applyPose3D(*square, pose);
  MATRIX identity;
  matrixSetIdentity(identity, true);
  SRECT walked;
  rectSetEmpty(walked);
  s.f.root().computeBounds3D(identity, walked);
  // The flat bounds of the untransformed square and its projection (device
  // units / 4 = pixels, x 20 = twips) on the 1:1 stage.
  const SRECT device = PerspectiveModel3D().bounds(pose, 1000);
  const SRECT projected{device.xmin * 5, device.xmax * 5, device.ymin * 5, device.ymax * 5};
  SRECT expected;
  rectUnion({-1000, 1000, -1000, 1000}, projected, expected);
  // The walk rounds outward to whole pixels (20 twips).
  EXPECT_TRUE(nearRect3D(walked, expected, 20)) << rectText(walked) << " vs " << rectText(expected);
  // The walk keeps the concatenated matrix: it maps the square's centre to
  // the stage centre at the focal distance.
  Vector4 centre;
  square->surface3D()->m_worldMatrix.transformPoint({0, 0, 0, 1}, centre);
  EXPECT_NEAR(centre.x, 0.0, 0.01);
  EXPECT_NEAR(centre.y, 0.0, 0.01);
  EXPECT_NEAR(centre.z, PerspectiveModel3D().focal, 0.01);
}

TEST(SObject3DTest, ViewportIsTheNearestAncestorsElseTheStages) {
  Stage3DFixture s;
  SObject* outer = s.f.place(&s.f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* withOwn = s.f.place(outer, 1, kCharSprite, {0, 0, 0, 0});
  SObject* leaf = s.square(withOwn, 1, 100);
  SObject* other = s.square(outer, 2, 100);
  MATRIX view;
  withOwn->getViewMatrix(view);
  auto* own = new Viewport3D(30.0, view, 4, {0, 2000, 0, 2000});
  withOwn->setPerspectiveProjection(own);
  EXPECT_EQ(leaf->findViewport3D(), own);
  EXPECT_EQ(withOwn->findViewport3D(), own);

  // Elsewhere the stage root's default, made once: 55 degrees over the
  // movie's frame, centred on it.
  Viewport3D* stageDefault = other->findViewport3D();
  ASSERT_NE(stageDefault, nullptr);
  EXPECT_EQ(stageDefault, s.f.root().perspectiveProjection());
  EXPECT_EQ(outer->findViewport3D(), stageDefault);
  EXPECT_NEAR(stageDefault->m_fieldOfView, 55.0 * kSObject3DTestPi / 180.0, 1e-12);
  EXPECT_FLOAT_EQ(stageDefault->m_centerX, 275.0f);
  EXPECT_FLOAT_EQ(stageDefault->m_centerY, 200.0f);
  EXPECT_FLOAT_EQ(stageDefault->m_deviceCenterX, 1100.0f);
  EXPECT_EQ(stageDefault->m_halfWidth, 1100);
  EXPECT_EQ(stageDefault->m_halfHeight, 800);
  EXPECT_NEAR(stageDefault->m_focalLength, 1100.0 / std::tan(27.5 * kSObject3DTestPi / 180.0), 1e-3);

  // A new stage transform (anti-alias 2) makes the default again in the
  // new device units.
  s.f.stage->setStageMatrix({0, 11000, 0, 8000}, {0, 550, 0, 400}, 1, DisplayList::kScaleShowAll);
  Viewport3D* remade = other->findViewport3D();
  ASSERT_NE(remade, nullptr);
  EXPECT_FLOAT_EQ(remade->m_centerX, 275.0f);
  EXPECT_FLOAT_EQ(remade->m_deviceCenterX, 550.0f);

  // A parentless object that is not the stage root has none.
  SObject* loose = new (s.f.fx.gc) SObject(*s.f.player);
  EXPECT_EQ(loose->findViewport3D(), nullptr);
  loose->destroy();
  // Replacing a viewport deletes the old one (the sanitizer build checks).
  withOwn->setPerspectiveProjection(new Viewport3D());
  EXPECT_NE(leaf->findViewport3D(), nullptr);
  // An object with a timeline makes its own over its movie's frame.
  s.f.root().createPerspectiveProjection();
  Viewport3D* made = s.f.root().perspectiveProjection();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, stageDefault);
  EXPECT_FLOAT_EQ(made->m_centerX, 275.0f);
  EXPECT_FALSE(made->m_valid);
}

TEST(SObject3DTest, TimelineMoveWritesThe2DTransformIntoThe3DMatrix) {
  Stage3DFixture s;
  PlaceInfo info;
  info.character = s.f.character(kCharShape, {0, 200, 0, 100});
  info.depth = 1;
  SObject* object = DisplayList::placeObject(*s.f.player, &s.f.root(), info);
  ASSERT_NE(object, nullptr);
  applyPose3D(*object, {30, 100, 200, 900});
  PlaceInfo move;
  move.depth = 1;
  move.flags = PlaceInfo::kHasMatrix;
  matrixSetValues(move.matrix, 2.0, 0.0, 0.0, 3.0, 400, 500);
  ASSERT_EQ(DisplayList::moveObject(*s.f.player, &s.f.root(), move), object);
  const Matrix4x4& m = object->surface3D()->m_matrix;
  EXPECT_FLOAT_EQ(m.m[0][0], 2.0f);
  EXPECT_FLOAT_EQ(m.m[0][2], 0.0f) << "the rotation is replaced";
  EXPECT_FLOAT_EQ(m.m[1][1], 3.0f);
  EXPECT_FLOAT_EQ(m.m[3][0], 400.0f);
  EXPECT_FLOAT_EQ(m.m[3][1], 500.0f);
  EXPECT_FLOAT_EQ(m.m[3][2], 900.0f) << "the depth stays";
  EXPECT_FALSE(object->surface3D()->m_decomposed);
}

}  // namespace
