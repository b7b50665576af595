// 3D display objects drawn through their surfaces on a 550 x 400 pixel
// stage at antialias factor 4: the cache composited as the projected,
// textured quad (pixels against a double-precision pinhole model of the
// stage's default 55-degree viewport), the areas repainted when a 3D object
// moves, and flat objects beside them drawn as before.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/filters/drop_shadow_filter.h"
#include "render/surface/cached_surface.h"
#include "render/surface/surface_3d.h"
#include "tests/player/display/definition_movie.h"
#include "player/display/render_transform.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::closeTo;
using display_test::pixelAt;
using display_test::StageFixture;

constexpr double kDraw3DTestPi = 3.14159265358979323846;
constexpr std::uint32_t kDraw3DWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kDraw3DRed = 0xFFFF0000u;
constexpr std::uint32_t kDraw3DBlue = 0xFF0000FFu;

// A rotation about y by degrees, then a translation in twips.
struct Draw3DPose {
  double degrees, tx, ty;
};

// The pinhole model in pixels: twips to device units (x 0.2), centred on
// the stage centre, pushed back by the focal length, divided by the depth,
// then four device units a pixel.
void draw3DProject(const Draw3DPose& pose, double x, double y, double& px, double& py) {
  const double focal = 1100.0 / std::tan(27.5 * kDraw3DTestPi / 180.0);
  const double a = pose.degrees * kDraw3DTestPi / 180.0;
  const double wx = x * std::cos(a) + pose.tx, wy = y + pose.ty, wz = -x * std::sin(a);
  const double dx = wx * 0.2 - 1100, dy = wy * 0.2 - 800, dz = wz * 0.2 + focal;
  px = (focal * dx / dz + 1100) / 4;
  py = (focal * dy / dz + 800) / 4;
}

struct Draw3DStage {
  StageFixture f{10, true};
  render_test::MemoryCanvas canvas{550, 400, kCanvasArgb32Premultiplied};
  Draw3DStage() {
    f.movie().m_frameRect = {0, 11000, 0, 8000};
    f.stage->mainSurface()->setCanvas(&canvas);
    f.stage->setStageMatrix({0, 11000, 0, 8000}, {0, 550, 0, 400}, 2, DisplayList::kScaleShowAll);
  }
  // A script sprite filling -half..half twips: the left half red, the right
  // half blue (all blue without twoColours).
  SObject* square(std::int32_t depth, std::int32_t half, bool twoColours) {
    return square(&f.root(), depth, half, twoColours);
  }
  SObject* square(SObject* parent, std::int32_t depth, std::int32_t half, bool twoColours) {
    SObject* sprite = f.place(parent, depth, kCharScriptSprite, {0, 0, 0, 0});
    const auto rect = [&](std::int32_t x0, std::int32_t x1, std::uint32_t rgb) {
      display_test::fillRectangle(*sprite, {x0, x1, -half, half}, rgb);
    };
    if (twoColours) {
      rect(-half, 0, 0xFF0000);
      rect(0, half, 0x0000FF);
    } else {
      rect(-half, half, 0x0000FF);
    }
    return sprite;
  }
  void pose(SObject& object, const Draw3DPose& p) {
    Surface3D& state = object.ensureMatrix3D(false);
    state.m_matrix.setDiagonal(1.0f);
    state.m_matrix.axisRotation(Matrix4x4::kAxisY, p.degrees * kDraw3DTestPi / 180.0, true);
    state.m_matrix.translation(float(p.tx), float(p.ty), 0.0f, false);
    object.invalidate(SObject::kTransformChanged);
  }
  std::uint32_t at(double x, double y) { return pixelAt(canvas, std::int32_t(std::floor(x)), std::int32_t(std::floor(y))); }
};

TEST(SObject3DDrawTest, ASquareTurnedAboutYIsDrawnAsTheProjectedTrapezoid) {
  Draw3DStage s;
  SObject* square = s.square(1, 1000, true);
  const Draw3DPose pose{60, 5500, 4000};
  s.pose(*square, pose);
  s.f.stage->render();

  double farTopX, farTopY, nearTopX, nearTopY, farBottomX, farBottomY, nearBottomX, nearBottomY;
  draw3DProject(pose, -1000, -1000, farTopX, farTopY);
  draw3DProject(pose, 1000, -1000, nearTopX, nearTopY);
  draw3DProject(pose, -1000, 1000, farBottomX, farBottomY);
  draw3DProject(pose, 1000, 1000, nearBottomX, nearBottomY);
  // Local x > 0 comes forward: the near edge is the longer one.
  ASSERT_LT(nearTopY + 5, farTopY);
  ASSERT_GT(nearBottomY - 5, farBottomY);

  struct Case {
    const char* name;
    double x, y;  // local twips, projected by the model
    std::uint32_t expected;
  };
  const Case inside[] = {
      {"far_top_corner", -850, -850, kDraw3DRed},     {"far_bottom_corner", -850, 850, kDraw3DRed},
      {"near_top_corner", 850, -850, kDraw3DBlue},    {"near_bottom_corner", 850, 850, kDraw3DBlue},
      {"left_of_the_middle", -300, 0, kDraw3DRed},    {"right_of_the_middle", 300, 0, kDraw3DBlue},
  };
  for (const Case& c : inside) {
    double px, py;
    draw3DProject(pose, c.x, c.y, px, py);
    EXPECT_TRUE(closeTo(s.at(px, py), c.expected, 2)) << c.name << std::hex << " " << s.at(px, py);
  }
  // The colours meet where the model puts local x = 0, not halfway between
  // the far and near edges as a flat (affine) mapping of the quad would.
  double middleX, middleY;
  draw3DProject(pose, 0, 0, middleX, middleY);
  const double affineMiddle = (farTopX + nearTopX) / 2;
  ASSERT_GT(affineMiddle - middleX, 1.5);
  EXPECT_TRUE(closeTo(s.at(middleX + 1, middleY), kDraw3DBlue, 2)) << std::hex << s.at(middleX + 1, middleY);
  EXPECT_TRUE(closeTo(s.at(middleX - 2, middleY), kDraw3DRed, 2)) << std::hex << s.at(middleX - 2, middleY);

  // Inside the bounding box but outside the trapezoid: above the slanted
  // top edge and below the slanted bottom edge next to the far side, and
  // just beyond the two vertical sides.
  const double x = farTopX + 2;
  const double topEdge = farTopY + (nearTopY - farTopY) * (x - farTopX) / (nearTopX - farTopX);
  const double bottomEdge = farBottomY + (nearBottomY - farBottomY) * (x - farBottomX) / (nearBottomX - farBottomX);
  ASSERT_GT(topEdge - (nearTopY + 1), 3);
  ASSERT_GT((nearBottomY - 1) - bottomEdge, 3);
  EXPECT_EQ(s.at(x, nearTopY + 1), kDraw3DWhite);
  EXPECT_EQ(s.at(x, nearBottomY - 1), kDraw3DWhite);
  EXPECT_EQ(s.at(farTopX - 2, middleY), kDraw3DWhite);
  EXPECT_EQ(s.at(nearTopX + 2, middleY), kDraw3DWhite);
  // Flat, the square would have reached these.
  EXPECT_EQ(s.at(250, 160), kDraw3DWhite);
  EXPECT_EQ(s.at(320, 200), kDraw3DWhite);
}

TEST(SObject3DDrawTest, MovingA3DObjectRepaintsItsOldAndNewProjections) {
  Draw3DStage s;
  SObject* square = s.square(1, 1000, false);
  const Draw3DPose before{45, 3000, 4000}, after{45, 8000, 4000};
  s.pose(*square, before);
  s.f.stage->render();
  double oldX, oldY, newX, newY;
  draw3DProject(before, 0, 0, oldX, oldY);
  draw3DProject(after, 0, 0, newX, newY);
  ASSERT_EQ(s.at(oldX, oldY), kDraw3DBlue);
  ASSERT_EQ(s.at(newX, newY), kDraw3DWhite);

  s.f.stage->clearPresentRects();
  s.pose(*square, after);
  SRECT present[4];
  const std::int32_t count = s.f.stage->collectPresentRects(present);
  // Each projection's bounds lie in one repainted rectangle (pixels).
  const auto covered = [&](const Draw3DPose& p) {
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const double lx : {-1000.0, 1000.0}) {
      for (const double ly : {-1000.0, 1000.0}) {
        double px, py;
        draw3DProject(p, lx, ly, px, py);
        minX = std::fmin(minX, px), maxX = std::fmax(maxX, px);
        minY = std::fmin(minY, py), maxY = std::fmax(maxY, py);
      }
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const SRECT& r = present[i];
      if (r.xmin <= minX && r.xmax >= maxX && r.ymin <= minY && r.ymax >= maxY) return true;
    }
    return false;
  };
  EXPECT_TRUE(covered(before));
  EXPECT_TRUE(covered(after));
  // The cached pixels are only placed anew, not rendered again.
  EXPECT_EQ(square->drawSurface()->m_dirty.count, 0);
  // Nothing below the two is repainted.
  const SRECT untouched{0, 550, 350, 400};
  for (std::int32_t i = 0; i < count; ++i) {
    EXPECT_FALSE(rectTestOverlap(present[i], untouched)) << display_test::rectText(present[i]);
  }

  s.f.stage->render();
  EXPECT_EQ(s.at(oldX, oldY), kDraw3DWhite) << "the old place is repainted";
  EXPECT_EQ(s.at(newX, newY), kDraw3DBlue);
}

TEST(SObject3DDrawTest, A3DObjectBehindTheEyeIsNotDrawnAtAll) {
  Draw3DStage s;
  SObject* square = s.square(1, 1000, false);
  Surface3D& state = square->ensureMatrix3D(false);
  state.m_matrix.translation(5500.0f, 4000.0f, -20000.0f, false);
  square->invalidate(SObject::kTransformChanged);
  s.f.stage->render();
  EXPECT_TRUE(rectIsEmpty(state.m_projectedBounds));
  // Neither projected nor flat at its 2D place.
  EXPECT_EQ(pixelAt(s.canvas, 275, 200), kDraw3DWhite);
  EXPECT_EQ(pixelAt(s.canvas, 10, 10), kDraw3DWhite);
}

TEST(SObject3DDrawTest, AnAlphaChangeIsAppliedToTheQuadWithoutRenderingTheCacheAgain) {
  Draw3DStage s;
  SObject* square = s.square(1, 1000, false);
  const Draw3DPose pose{30, 5500, 4000};
  s.pose(*square, pose);
  s.f.stage->render();
  ColorTransform half;
  half.aa = 128;
  half.updateFlags();
  square->invalidate(SObject::kContentChanged);
  square->setColorTransform(half);
  SRECT present[4];
  s.f.stage->collectPresentRects(present);
  EXPECT_EQ(square->drawSurface()->m_dirty.count, 0);
  s.f.stage->render();
  double x, y;
  draw3DProject(pose, 0, 0, x, y);
  EXPECT_TRUE(closeTo(s.at(x, y), 0xFF7F7FFFu, 2)) << std::hex << s.at(x, y);
}

// A 3D holder facing the eye at the stage centre with a 3D square inside,
// turned by 40 degrees about y and moved 1200 twips right in the holder's
// plane: together the pose {40, 6700, 4000} of the pinhole model.
struct NestedSquares {
  Draw3DStage s;
  SObject* holder = nullptr;
  SObject* inner = nullptr;
  static constexpr Draw3DPose kInnerOnStage{40, 6700, 4000};

  NestedSquares() {
    holder = s.f.place(&s.f.root(), 1, kCharSprite, {0, 0, 0, 0});
    inner = s.square(holder, 1, 1000, false);
    s.pose(*inner, {40, 1200, 0});
    s.pose(*holder, {0, 5500, 4000});
  }
  // Pixel x of the inner square's local point (x, 0) on the stage.
  static double stageX(double x) {
    double px, py;
    draw3DProject(kInnerOnStage, x, 0, px, py);
    return px;
  }
};

TEST(SObject3DDrawTest, A3DObjectInsideAnotherIsItsOwnQuadWhereItsHitTestFindsIt) {
  NestedSquares n;
  n.s.f.stage->render();
  EXPECT_TRUE(n.holder->drawsChildQuads());
  EXPECT_FALSE(n.holder->isFlattened3D());
  EXPECT_TRUE(n.inner->drawsProjectedQuad());
  EXPECT_EQ(n.inner->surface(), n.holder->surface()) << "drawn beside the holder's quad, not into its cache";

  double centreX, centreY;
  draw3DProject(NestedSquares::kInnerOnStage, 0, 0, centreX, centreY);
  const double left = NestedSquares::stageX(-1000), right = NestedSquares::stageX(1000);
  // Flat by its 2D place the square would cover 285..385 pixels.
  ASSERT_GT(left, 292);
  ASSERT_LT(right, 380);
  EXPECT_EQ(n.s.at(centreX, centreY), kDraw3DBlue);
  EXPECT_EQ(n.s.at(left + 2, centreY), kDraw3DBlue);
  EXPECT_EQ(n.s.at(right - 2, centreY), kDraw3DBlue);
  EXPECT_EQ(n.s.at(left - 3, centreY), kDraw3DWhite);
  EXPECT_EQ(n.s.at(right + 3, centreY), kDraw3DWhite);

  // The hit test finds it there (device units: 4 a pixel).
  RenderTransform stage;
  stage.matrix = n.s.f.stage->stageMatrix();
  const auto device = [](double x, double y) {
    return SPOINT{std::int32_t(std::floor(x)) * 4 + 2, std::int32_t(std::floor(y)) * 4 + 2};
  };
  EXPECT_EQ(n.s.f.root().findObjectAt(stage, device(centreX, centreY)), n.inner);
  EXPECT_EQ(n.s.f.root().findObjectAt(stage, device(right - 2, centreY)), n.inner);
  EXPECT_EQ(n.s.f.root().findObjectAt(stage, device(right + 3, centreY)), nullptr);
}

// With a drop shadow the holder is flattened: the square's quad is drawn
// into the holder's cache and the shadow, 8 pixels at 45 degrees, lies under
// the whole.
TEST(SObject3DDrawTest, AHolderWithADropShadowIsFlattenedAndShadowsTheWhole) {
  NestedSquares n;
  SurfaceFilterList filters;
  auto* shadow = new DropShadowFilter;
  shadow->m_color = 0xFF000000;
  shadow->m_blurX = shadow->m_blurY = 2.0;
  shadow->m_distance = 8.0;
  shadow->m_angle = 3.14159265358979323846 / 4;
  shadow->m_quality = 1;
  filters.append(shadow);
  n.holder->setFilters(filters);
  n.s.f.stage->render();
  ASSERT_TRUE(n.holder->isFlattened3D());
  EXPECT_FALSE(n.holder->drawsProjectedQuad());
  ASSERT_TRUE(n.holder->drawSurface()->m_cacheValid);
  EXPECT_NE(n.holder->drawSurface()->m_filterCanvas, nullptr);
  EXPECT_EQ(n.inner->surface(), n.holder->drawSurface()) << "drawn into the holder's cache";

  double centreX, centreY;
  draw3DProject(NestedSquares::kInnerOnStage, 0, 0, centreX, centreY);
  const double right = NestedSquares::stageX(1000), left = NestedSquares::stageX(-1000);
  EXPECT_EQ(n.s.at(centreX, centreY), kDraw3DBlue) << "the square over its shadow";
  EXPECT_EQ(n.s.at(right - 2, centreY), kDraw3DBlue);
  // Right of the square and below its middle: the shadow (black, opaque,
  // blurred by a pixel or two at its edges).
  EXPECT_EQ(n.s.at(right + 3, centreY + 6), 0xFF000000u) << std::hex << n.s.at(right + 3, centreY + 6);
  double bottomX, bottomY;
  draw3DProject(NestedSquares::kInnerOnStage, 0, 1000, bottomX, bottomY);
  EXPECT_TRUE(closeTo(n.s.at(bottomX + 3, bottomY + 3), 0xFF000000u, 8)) << "below the square's bottom edge";
  // Nothing left of it and above.
  EXPECT_EQ(n.s.at(left - 3, centreY - 6), kDraw3DWhite);
  EXPECT_EQ(n.s.at(right + 12, centreY), kDraw3DWhite);

  // Without the shadow the square is its own quad again.
  SurfaceFilterList none;
  n.holder->setFilters(none);
  n.s.f.stage->invalidateAll();
  n.s.f.stage->render();
  EXPECT_FALSE(n.holder->isFlattened3D());
  EXPECT_TRUE(n.holder->drawsChildQuads());
  EXPECT_EQ(n.s.at(right + 3, centreY + 6), kDraw3DWhite);
  EXPECT_EQ(n.s.at(centreX, centreY), kDraw3DBlue);
}

TEST(SObject3DDrawTest, FlatObjectsBesideA3DObjectKeepTheirPixels) {
  // The flat square alone, then beside a 3D square.
  std::vector<std::uint32_t> alone;
  for (const bool with3D : {false, true}) {
    Draw3DStage s;
    SObject* flat = s.square(1, 600, true);
    MATRIX m;
    m.tx = 2000;
    m.ty = 2000;
    flat->setMatrix(m);
    if (with3D) s.pose(*s.square(2, 1000, false), {30, 7000, 4000});
    s.f.stage->render();
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 60; y < 140; ++y) {
      for (std::int32_t x = 60; x < 140; ++x) pixels.push_back(pixelAt(s.canvas, x, y));
    }
    if (!with3D) {
      EXPECT_EQ(pixelAt(s.canvas, 95, 100), kDraw3DRed);
      alone = pixels;
    } else {
      EXPECT_EQ(pixels, alone);
      double px, py;
      draw3DProject({30, 7000, 4000}, 0, 0, px, py);
      EXPECT_EQ(s.at(px, py), kDraw3DBlue);
    }
  }
}

}  // namespace
