// The stage's point queries in device pixels (the object search and the
// cached mouse target) and returning the stage to an empty state.
#include <gtest/gtest.h>

#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "render/surface/sub_disp.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::StageFixture;

// A 200 x 200 pixel stage at anti-alias 4 (20 twips a pixel) with a sprite
// drawing a 20-pixel square at the origin.
struct QueriedStage {
  StageFixture f{10, true};
  SObject* sprite = nullptr;
  QueriedStage() {
    f.stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    sprite = f.place(&f.root(), 1, kCharSprite);
    display_test::fillRectangle(*sprite, {0, 400, 0, 400}, 0x000000);
  }
  void settle() {
    SRECT rects[4];
    f.stage->collectPresentRects(rects);
    f.stage->clearPresentRects();
  }
};

TEST(DisplayListQueriesTest, PointsInDevicePixelsFindTheDrawing) {
  QueriedStage s;
  struct Case {
    const char* name;
    SPOINT pixel;
    bool hit;
  };
  const Case cases[] = {
      {"inside", {10, 10}, true},
      {"last_pixel_inside", {19, 19}, true},
      {"right_of_it", {30, 10}, false},
      {"below_it", {10, 30}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.f.stage->hitTestPoint(c.pixel), c.hit ? s.sprite : nullptr) << c.name;
    EXPECT_EQ(s.f.stage->hitTestMouse(c.pixel, 0), c.hit ? s.sprite : nullptr) << c.name;
  }
  EXPECT_EQ(s.f.stage->hitTestMouse({500, 10}, 0), nullptr) << "outside the stage";
}

TEST(DisplayListQueriesTest, TheMouseTargetIsCachedUntilTheStageChanges) {
  QueriedStage s;
  DisplayList& stage = *s.f.stage;
  // While the stage awaits its update the answer is not kept.
  ASSERT_TRUE(stage.needsUpdate());
  EXPECT_EQ(stage.hitTestMouse({10, 10}, 0), s.sprite);
  s.sprite->m_flags &= ~SObject::kVisible;
  EXPECT_EQ(stage.hitTestMouse({10, 10}, 0), nullptr);
  s.sprite->m_flags |= SObject::kVisible;
  s.settle();
  ASSERT_FALSE(stage.needsUpdate());
  EXPECT_EQ(stage.hitTestMouse({10, 10}, 0), s.sprite);
  // A change made behind the stage's back is not seen for the same point
  // and mode...
  s.sprite->m_flags &= ~SObject::kVisible;
  EXPECT_EQ(stage.hitTestMouse({10, 10}, 0), s.sprite);
  // ...but another mode, another point or an invalidation asks again.
  EXPECT_EQ(stage.hitTestMouse({10, 10}, 1), nullptr);
  s.sprite->m_flags |= SObject::kVisible;
  EXPECT_EQ(stage.hitTestMouse({11, 10}, 1), s.sprite);
  s.sprite->m_flags &= ~SObject::kVisible;
  stage.markNeedsUpdate();
  EXPECT_EQ(stage.hitTestMouse({11, 10}, 1), nullptr);
}

TEST(DisplayListQueriesTest, ResetForgetsFocusTrackingAndConstruction) {
  QueriedStage s;
  DisplayList& stage = *s.f.stage;
  ASSERT_EQ(s.sprite->getDisplayList(), &stage) << "before";
  stage.m_focusObject = s.sprite;
  stage.m_focusRectBounds = {0, 80, 0, 80};
  stage.pressedRecord().state = 3;
  stage.pressedRecord().depth = 1;
  stage.overRecord().state = 2;
  stage.pushConstruction(s.sprite);
  ASSERT_NE(stage.constructionTop(), nullptr);
  stage.reset();
  EXPECT_EQ(stage.m_focusObject.get(), nullptr);
  EXPECT_TRUE(rectIsEmpty(stage.m_focusRectBounds));
  EXPECT_EQ(stage.pressedRecord().state, 0);
  EXPECT_EQ(stage.overRecord().state, 0);
  EXPECT_EQ(stage.constructionTop(), nullptr);
  // The tree stays on the stage.
  EXPECT_EQ(s.sprite->getDisplayList(), &stage);
  EXPECT_EQ(stage.hitTestPoint({10, 10}), s.sprite);
}

// The stage of a view that shows the player's fixed rectangle: the movie
// unscaled (a pixel every 20 twips), the rectangle's origin at the view's.
TEST(DisplayListQueriesTest, AFixedRectangleShowsTheMovieUnscaledFromItsOrigin) {
  StageFixture f{10};
  f.movie().m_frameRect = {0, 6400, 0, 9600};
  const SRECT fixed{2000, 8400, 1000, 10600};
  f.stage->refreshStageMatrix(&fixed);
  MATRIX device;
  f.stage->getDeviceMatrix(device);
  EXPECT_FLOAT_EQ(float(matrixGetA(device)), 1.0f / 20);
  EXPECT_FLOAT_EQ(float(matrixGetD(device)), 1.0f / 20);
  EXPECT_EQ(device.tx, -100);
  EXPECT_EQ(device.ty, -50);
  // Without one (or with an empty one) the movie fits the view again: this
  // view reports no clip, so the frame's own size.
  SRECT none;
  rectSetEmpty(none);
  for (const SRECT* rect : {static_cast<const SRECT*>(nullptr), static_cast<const SRECT*>(&none)}) {
    f.stage->refreshStageMatrix(&fixed);
    f.stage->refreshStageMatrix(rect);
    f.stage->getDeviceMatrix(device);
    EXPECT_EQ(device.tx, 0);
    EXPECT_EQ(device.ty, 0);
  }
}

}  // namespace
