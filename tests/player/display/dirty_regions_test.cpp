// Changes of display objects becoming dirty rectangles: the update pass,
// the stage's present list and its stage transform.
#include <gtest/gtest.h>

#include "tests/player/display/display_test_support.h"

namespace {

using display_test::listText;
using display_test::rectText;
using display_test::StageFixture;

// A stage drawn at 1:1 twips to device units (antialias 1), tracking dirty
// areas, with one drawn object whose bounds are {0, 200, 0, 100}.
struct DrawnStage : StageFixture {
  SObject* shape;
  DrawnStage() : StageFixture(9) {
    stage->mainSurface()->setCanvas(nullptr);
    shape = place(1);
    stage->render();
    markDrawn();
  }
  // What the render pass does to objects it draws.
  void markDrawn() {
    // Only the root's direct children are marked; an object nested in a sprite keeps its flag as
    // it was.
    for (SObject* c = root().firstChild(); c != nullptr; c = c->nextSibling()) c->m_flags |= SObject::kDrawn;
  }
  SubDisp& surface() { return *stage->mainSurface(); }
  void moveBy(SObject* o, std::int32_t dx) {
    // The matrix is written directly, so the change has to be announced by hand: the update pass
    // passes over objects with no change flag, and the move would not reach the dirty list.
    o->m_matrix.tx += dx;
    o->invalidate(SObject::kTransformChanged);
  }
};

TEST(DirtyRegionsTest, FirstRenderQueuesPlacedObjects) {
  StageFixture f(9);
  f.stage->mainSurface()->setCanvas(nullptr);
  // Emptied before the object is placed, so the single rectangle collected below comes from the
  // placement.
  f.stage->mainSurface()->clearDirty();
  SObject* o = f.place(1);
  EXPECT_TRUE(f.stage->needsUpdate());
  SRECT out[4];
  // The bounds {0,200,0,100} become {0,201,0,101} in device units, inflating by 2 gives
  // {-2,203,-2,103}, and the surface's edges at 0 cut off the negative part.
  ASSERT_EQ(f.stage->collectPresentRects(out), 1);
  // SWF 9 device bounds reach half an anti-alias unit further right and
  // down; queued inflated by 2 units, then clipped to the surface.
  EXPECT_EQ(rectText(out[0]), "{0,203,0,103}");
  EXPECT_EQ(rectText(o->m_deviceBounds), "{0,201,0,101}");
  EXPECT_FALSE(f.stage->needsUpdate());
  // Collecting the rectangles also runs the update pass, which uses up the change flags.
  EXPECT_EQ(o->m_flags & (SObject::kContentChanged | SObject::kDescendantChanged), 0u);
}

TEST(DirtyRegionsTest, MovedObjectQueuesOldAndNewBoundsWhenVisible) {
  struct Case {
    const char* name;
    bool visible;
    bool mask;
    const char* queued;
  };
  // Moving by 1000 takes the device bounds from {0,201,0,101} to {1000,1201,0,101}; inflated by 2
  // and clipped at y 0, the new place is queued as {998,1203,0,103}. The old place is queued in
  // each case, since what was drawn there has to be painted over.
  const Case cases[] = {
      {"visible_old_and_new", true, false, "{0,203,0,103} {998,1203,0,103} "},
      {"invisible_only_old", false, false, "{0,203,0,103} "},
      // A mask is repainted even when invisible.
      {"invisible_mask_old_and_new", false, true, "{0,203,0,103} {998,1203,0,103} "},
  };
  for (const Case& c : cases) {
    DrawnStage f;
    f.surface().clearDirty();
    if (!c.visible) f.shape->m_flags &= ~SObject::kVisible;
    if (c.mask) f.shape->m_flags |= SObject::kIsMask;
    f.moveBy(f.shape, 1000);
    // The update pass alone: render would empty the list after taking it.
    f.shape->updateSubtree(f.stage->stageMatrix(), 0);
    EXPECT_EQ(listText(f.surface().m_dirty), std::string(c.queued)) << c.name;
    // The bounds follow the move even where the new place was not queued.
    EXPECT_EQ(rectText(f.shape->m_deviceBounds), "{1000,1201,0,101}") << c.name;
    EXPECT_FALSE(f.shape->m_flags & SObject::kDrawn) << c.name;
  }
}

TEST(DirtyRegionsTest, UnchangedSubtreesAreNotVisited) {
  DrawnStage f;
  f.surface().clearDirty();
  SObject* other = f.place(2);
  // Placing the second object queues a rectangle too; this pass and the emptying after it leave
  // the list to show what the next pass alone does.
  f.root().updateSubtree(f.stage->stageMatrix(), 0);
  f.surface().clearDirty();
  const SRECT before = f.shape->m_deviceBounds;
  // The shape's character grows, but nothing announced it: nothing happens.
  f.shape->m_character->bounds = {0, 5000, 0, 5000};
  other->invalidate(SObject::kContentChanged);
  f.root().updateSubtree(f.stage->stageMatrix(), 0);
  // Both objects have the same default bounds, so the queued text alone would not tell them apart;
  // the unchanged device bounds show that the shape was passed over.
  EXPECT_TRUE(display_test::sameRect(f.shape->m_deviceBounds, before));
  EXPECT_EQ(listText(f.surface().m_dirty), "{0,203,0,103} ");
}

TEST(DirtyRegionsTest, AChangedParentRefreshesItsWholeSubtree) {
  StageFixture f(8);
  f.stage->mainSurface()->setCanvas(nullptr);
  SObject* sprite = f.place(&f.root(), 1, kCharSprite, {0, 0, 0, 0});
  SObject* inner = f.place(sprite, 1);
  f.stage->render();
  sprite->m_matrix.tx = 500;
  sprite->m_matrix.ty = 20;
  // Only the sprite is announced as changed. The inner object has no news of its own, but its
  // device bounds depend on the sprite's matrix: 0..200 moves by 500 to 500..700 and 0..100 by 20
  // to 20..120, without the extra unit that version 9 adds.
  sprite->invalidate(SObject::kTransformChanged);
  f.stage->render();
  EXPECT_EQ(rectText(inner->m_deviceBounds), "{500,700,20,120}");
}

TEST(DirtyRegionsTest, PresentListClipsToTheViewUnlessItReportsNone) {
  struct View : DisplayView {
    SRECT visible;
    void getVisibleRect(SRECT& out) const override { out = visible; }
  };
  struct Case {
    const char* name;
    SRECT visible;
    const char* presented;
  };
  const Case cases[] = {
      {"clipped", {0, 100, 0, 50}, "{0,100,0,50} "},
      {"no_clip_unclipped", {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord}, "{-10,300,-10,300} "},
      {"outside_dropped", {1000, 1100, 1000, 1100}, ""},
  };
  for (const Case& c : cases) {
    StageFixture f;
    View view;
    view.visible = c.visible;
    f.stage->setView(&view);
    f.stage->addPresentRect({-10, 300, -10, 300});
    EXPECT_EQ(listText(f.stage->presentList()), std::string(c.presented)) << c.name;
    // The view is declared after the fixture and so dies first; the stage must let go of it before
    // its own teardown.
    f.stage->setView(nullptr);
  }
}

TEST(DirtyRegionsTest, FullPresentListMergesBeforeAdding) {
  StageFixture f;
  // The list holds four rectangles. The fifth call first unites {0,10,0,10} and {100,110,0,10}
  // into {0,110,0,10}, which frees a place for {400,410,0,10}.
  for (std::int32_t i = 0; i < 5; ++i) f.stage->addPresentRect({i * 100, i * 100 + 10, 0, 10});
  EXPECT_EQ(f.stage->presentList().count, 4);
  EXPECT_EQ(listText(f.stage->presentList()), "{0,110,0,10} {200,210,0,10} {300,310,0,10} {400,410,0,10} ");
  f.stage->clearPresentRects();
  EXPECT_EQ(f.stage->presentList().count, 0);
}

TEST(DirtyRegionsTest, RenderWithoutCanvasStillEmptiesTheSurfaceList) {
  StageFixture f;
  f.stage->mainSurface()->setCanvas(nullptr);
  f.stage->mainSurface()->m_canvas = nullptr;
  f.stage->invalidateRect({0, 10, 0, 10});
  // Without something queued, the count of 0 after rendering would prove nothing.
  ASSERT_GT(f.stage->mainSurface()->m_dirty.count, 0);
  f.stage->render();
  EXPECT_EQ(f.stage->mainSurface()->m_dirty.count, 0);
  EXPECT_TRUE(rectIsEmpty(f.stage->mainSurface()->m_dirtyBounds));
}

TEST(DirtyRegionsTest, StageMatrix) {
  struct Case {
    const char* name;
    SRECT frame, window;
    std::int32_t aaShift;
    std::uint32_t flags;
    float a, d;
    std::int32_t tx, ty;
  };
  // Show-all takes the smaller of the two scales and no-border the larger: 1100/11000 = 0.1
  // against 1000/8000 = 0.125 gives 0.1, and the 200 units left over in height are halved into ty
  // 100. The narrow frame is 4 * 2 = 8 wide on screen, so tx is (32 - 8) / 2 = 12. At antialias 4
  // the window is 2200 x 1604 units; the spare 4 would centre at 2, which drops to 0 as a multiple
  // of 4.
  const Case cases[] = {
      // A 0x0 window shows the frame at 1:1 in pixels.
      {"empty_window_one_to_one", {0, 11000, 0, 8000}, {0, 0, 0, 0}, 0, DisplayList::kScaleShowAll, 0.05f, 0.05f, 0, 0},
      {"show_all_centres", {0, 11000, 0, 8000}, {0, 1100, 0, 1000}, 0, DisplayList::kScaleShowAll, 0.1f, 0.1f, 0, 100},
      {"exact_fit", {0, 11000, 0, 8000}, {0, 1100, 0, 1600}, 0, DisplayList::kScaleExactFit, 0.1f, 0.2f, 0, 0},
      {"no_border_top_left", {0, 11000, 0, 8000}, {0, 1100, 0, 1600}, 0,
       DisplayList::kScaleNoBorder | DisplayList::kAlignLeft | DisplayList::kAlignTop, 0.2f, 0.2f, 0, 0},
      // A 16-twip-wide frame divides by 16, not less.
      {"narrow_frame", {0, 4, 0, 16}, {0, 32, 0, 32}, 0, DisplayList::kScaleExactFit, 2.0f, 2.0f, 12, 0},
      // Antialias 4: supersampled units, translation a multiple of 4.
      {"antialias_four", {0, 11000, 0, 8000}, {0, 550, 0, 401}, 2, DisplayList::kScaleShowAll, 0.2f, 0.2f, 0, 0},
  };
  for (const Case& c : cases) {
    StageFixture f(9);
    f.stage->setStageMatrix(c.frame, c.window, c.aaShift, c.flags);
    const MATRIX& m = f.stage->stageMatrix();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.form, kMatrixFloat) << c.name;
    EXPECT_FLOAT_EQ(m._fp.a, c.a) << c.name;
    EXPECT_FLOAT_EQ(m._fp.d, c.d) << c.name;
    EXPECT_EQ(m.tx, c.tx) << c.name;
    EXPECT_EQ(m.ty, c.ty) << c.name;
    EXPECT_EQ(f.stage->antialias(), 1 << c.aaShift) << c.name;
    // The surface's width follows the anti-alias factor and not the window: 2000 at shift 0, 8000
    // at shift 2.
    EXPECT_EQ(f.stage->mainSurface()->m_bounds.xmax, 2000 << c.aaShift) << c.name;
  }
}

TEST(DirtyRegionsTest, BackgroundLayers) {
  StageFixture f;
  f.stage->mainSurface()->setCanvas(nullptr);
  f.stage->mainSurface()->clearDirty();
  f.stage->setBackgroundColor(0xFF112233, -1);
  EXPECT_EQ(f.stage->backgroundColor(), 0xFF112233u);
  EXPECT_EQ(f.stage->mainSurface()->m_dirty.count, 1);  // the whole stage
  f.stage->setBackgroundColor(0xFF000007, 7);
  f.stage->setBackgroundColor(0xFF000005, 5);  // below the stored layer: ignored
  EXPECT_EQ(f.stage->backgroundColor(), 0xFF000007u);
  // Layer -1 is no ordinary low layer: it replaces the colour although layer 7 is stored.
  f.stage->setBackgroundColor(0xFF0000FF, -1);
  EXPECT_EQ(f.stage->backgroundColor(), 0xFF0000FFu);
}

}  // namespace
