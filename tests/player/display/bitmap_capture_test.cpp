// tests/player/display/bitmap_capture_test.cpp: what drawing a display
// subtree into a bitmap changes of its objects while it runs (the draw
// matrix in the drawn object's 2D and 3D matrices, its colour transform and
// visibility, a perspective centred on the bitmap's clip, the subtree's 3D
// pass) and that all of it is put back afterwards, also when the render
// throws.
#include <gtest/gtest.h>

#include <stdexcept>

#include "player/display/bitmap_capture.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"
#include "tests/player/display/display_test_support.h"
#include "tests/render/render_test_support.h"

namespace {

using display_test::StageFixture;

// Records the state it is rendered in; throws from its render when asked.
class SpyObject : public SObject {
 public:
  using SObject::SObject;
  // Copies what it needs into plain fields, because the capture restores the object before the
  // test can look. The throw comes after the recording and before the base render, so the throwing
  // cases still have values to check.
  void render(RRasterizer& raster, RenderTransform& t, RColor* clip, const Scale9Mapping* scale9) override {
    rendered = true;
    tx = m_matrix.tx;
    visible = (m_flags & kVisible) != 0;
    viewport = findViewport3D();
    if (viewport != nullptr) {
      halfWidth = viewport->m_halfWidth;
      halfHeight = viewport->m_halfHeight;
      scale = viewport->m_scale;
    }
    colorTransform = extra().colorTransform;
    // Without 3D state the two fields below keep their initial 0. The translation is in the fourth
    // row of the matrix: x in column 0, depth in column 2.
    if (const Surface3D* state = surface3D()) {
      tx3D = state->m_matrix.m[3][0];
      depth = state->m_matrix.m[3][2];
    }
    deviceBoundsEmpty = rectIsEmpty(m_deviceBounds);
    if (throwing) throw std::runtime_error("render failed");
    SObject::render(raster, t, clip, scale9);
  }
  bool throwing = false;
  bool rendered = false;
  std::int32_t tx = 0;
  bool visible = false;
  Viewport3D* viewport = nullptr;  // compared only: the capture's is gone afterwards
  std::int32_t halfWidth = 0, halfHeight = 0;
  float scale = 0;
  ColorTransform colorTransform;
  float tx3D = 0, depth = 0;
  bool deviceBoundsEmpty = false;
};

template <typename T>
T* makeObject(StageFixture& f, SObject* parent, std::int32_t depth) {
  // The object is allocated on the player's collector, so the tests never delete it. The surface
  // comes from the parent, or from the root when the parent has none.
  auto* object = new (f.player->m_gc) T(*f.player);
  object->m_characterType = kCharSprite;
  object->m_matrix = MATRIX{};
  object->m_flags = SObject::kVisible;
  // Scales are percentages, so 100 means unscaled.
  object->m_xScale = object->m_yScale = 100.0;
  parent->linkChildBefore(object, nullptr);
  object->setSurface(parent->surface() != nullptr ? parent->surface() : f.root().surface());
  object->m_depth = depth;
  return object;
}

ColorTransform halfRed() {
  ColorTransform cx;
  // Multipliers use 256 for 1.0, so 128 halves red. updateFlags follows the direct field write so
  // that the flags match the new values.
  cx.ra = 128;
  cx.updateFlags();
  return cx;
}

ColorTransform blueAdded() {
  ColorTransform cx;
  // An added offset, where halfRed has a multiplier, so the capture's transform and the object's
  // own cannot be confused.
  cx.bb = 64;
  cx.updateFlags();
  return cx;
}

TEST(BitmapCaptureTest, DrawnObjectStateIsSetForTheCaptureAndPutBack) {
  struct Case {
    const char* name;
    bool ownViewport;
    bool throwing;
  };
  // Crosses the two choices, an own perspective or none and a render that returns or throws, since
  // the restoring must hold for each combination.
  const Case cases[] = {
      {"capture_viewport", false, false},
      {"own_viewport", true, false},
      {"render_throws", false, true},
      {"own_viewport_render_throws", true, true},
  };
  for (const Case& c : cases) {
    StageFixture f(10, true);
    render_test::MemoryCanvas stageCanvas(64, 48, kCanvasArgb32Premultiplied);
    f.stage->mainSurface()->setCanvas(&stageCanvas);
    // 1280 x 960 twips on 64 x 48 pixels is 20 twips per pixel in both directions.
    f.stage->setStageMatrix({0, 1280, 0, 960}, {0, 64, 0, 48}, 1, DisplayList::kScaleExactFit);
    // A hidden 3D object at (10, 5) pixels, 500 twips deep, tinted, with a
    // flat child that holds a 3D grandchild.
    auto* object = makeObject<SpyObject>(f, &f.root(), 1);
    object->m_matrix.tx = 200;
    object->m_matrix.ty = 100;
    Surface3D& state = object->ensureMatrix3D(true);
    state.m_matrix.m[3][2] = 500;
    object->setColorTransform(halfRed());
    // Hidden on purpose: the capture has to show the object while it renders and hide it again
    // afterwards.
    object->m_flags &= ~SObject::kVisible;
    // Not empty, so both the clearing during the capture and the restoring after it can be seen.
    object->m_deviceBounds = {1, 2, 3, 4};
    Viewport3D* own = nullptr;
    if (c.ownViewport) {
      own = new Viewport3D();
      object->setPerspectiveProjection(own);
    }
    auto* child = makeObject<SpyObject>(f, object, 1);
    auto* grandchild = makeObject<SpyObject>(f, child, 1);
    grandchild->ensureMatrix3D(false);
    // Guards the setup: a child that was already 3D would make the later check on the 3D pass
    // meaningless.
    ASSERT_FALSE(child->hasMatrix3D()) << c.name;
    // As after the stage's update: nothing waits for the next one.
    for (SObject* o : {static_cast<SObject*>(&f.root()), static_cast<SObject*>(object), static_cast<SObject*>(child),
                       static_cast<SObject*>(grandchild)})
      o->m_flags &= ~(SObject::kContentChanged | SObject::kDescendantChanged);
    object->throwing = c.throwing;
    // A copy, not a reference, because the capture changes the matrix in place.
    const Matrix4x4 saved3D = state.m_matrix;
    // Cleared so that a redraw request left behind by the capture would show.
    state.m_owner->m_redraw = false;
    RRasterizer* raster = f.stage->rasterizer();

    render_test::MemoryCanvas target(32, 24, kCanvasArgb32Premultiplied);
    MATRIX drawMatrix;
    matrixSetIdentity(drawMatrix, true);
    // Differs from the object's own 200 and 100, so the checks can tell which matrix is in force.
    drawMatrix.tx = 40;
    drawMatrix.ty = 8;
    bool threw = false;
    try {
      // The clip is the whole 32 x 24 target, and the factor 2 appears again in the scale of the
      // capture's viewport. An exception has to pass through to the caller, with the restoring
      // done while the stack unwinds.
      captureDisplayObject(*object, &target, drawMatrix, blueAdded(), nullptr, {0, 32, 0, 24}, 2, false);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throwing) << c.name;

    // While it rendered.
    ASSERT_TRUE(object->rendered) << c.name;
    // The draw matrix replaces the object's own translation: combined with it, the value would be
    // 240.
    EXPECT_EQ(object->tx, 40) << c.name;
    EXPECT_EQ(object->tx3D, 40.0f) << c.name << ": the draw matrix in the 3D matrix";
    EXPECT_EQ(object->depth, 500.0f) << c.name << ": the depth stays";
    EXPECT_TRUE(object->visible) << c.name;
    // The capture's transform alone is in force; the object's halved red is not mixed in.
    EXPECT_TRUE(object->colorTransform.equals(blueAdded())) << c.name;
    EXPECT_TRUE(object->deviceBoundsEmpty) << c.name;
    ASSERT_NE(object->viewport, nullptr) << c.name;
    // An object with its own perspective keeps it, and only one without gets the viewport centred
    // on the clip.
    if (c.ownViewport) {
      EXPECT_EQ(object->viewport, own) << c.name;
    } else {
      // 32 x 24 pixels at factor 2: half sizes 32 and 24 device units.
      EXPECT_EQ(object->halfWidth, 32) << c.name;
      EXPECT_EQ(object->halfHeight, 24) << c.name;
      EXPECT_EQ(object->scale, 2.0f) << c.name;
    }
    EXPECT_TRUE(child->hasMatrix3D()) << c.name << ": the 3D pass gave the flat child a 3D transform";

    // Afterwards.
    EXPECT_EQ(object->m_matrix.tx, 200) << c.name;
    EXPECT_EQ(object->m_matrix.ty, 100) << c.name;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(state.m_matrix.m[i][j], saved3D.m[i][j]) << c.name << " " << i << j;
    EXPECT_FALSE(state.m_owner->m_redraw) << c.name << ": the matrix is as it was, the cache too";
    EXPECT_EQ(object->perspectiveProjection(), own) << c.name;
    EXPECT_EQ(object->m_flags & SObject::kVisible, 0u) << c.name;
    EXPECT_TRUE(object->extra().colorTransform.equals(halfRed())) << c.name;
    EXPECT_EQ(render_test::rectFields(object->m_deviceBounds), render_test::rectFields({1, 2, 3, 4})) << c.name;
    // The child's 3D transform stays after the capture, so it has to be marked as changed.
    EXPECT_NE(child->m_flags & SObject::kContentChanged, 0u) << c.name << ": the stage's update sees the new 3D child";
    // The mark must also reach the root, so that an update starting there can find the changed
    // child.
    EXPECT_NE(f.root().m_flags & SObject::kDescendantChanged, 0u) << c.name;
    EXPECT_EQ(f.stage->rasterizer(), raster) << c.name;
    // The depth counter must be back at 0 also when the render left by an exception.
    EXPECT_EQ(f.player->m_renderDepth, 0) << c.name;
    object->m_flags |= SObject::kVisible;
    f.stage->root()->freeRenderCacheTree(false);
    // The canvas is a local declared after the fixture and is destroyed first, so the surface must
    // let go of it here.
    f.stage->mainSurface()->setCanvas(nullptr);
  }
}

}  // namespace
