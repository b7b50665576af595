// Dragging with the pointer: constraints in the parent's space (a width-0
// constraint pins x), lock-centre under a scaled and rotated parent, the
// drop target under a dragged object's own child, touch drags beside the
// mouse drag; and the display properties the drag natives read.
#include <gtest/gtest.h>

#include "player/core/touch_point_state.h"
#include "player/display/dragging.h"
#include "player/display/player_display_properties.h"
#include "tests/player/display/input_test_support.h"

namespace {

using input_test::InputStage;

// Both sprites start at the stage's origin and overlap there, with the dragged one in front, so a
// pointer at (100, 100) lies over both.
struct DragStage {
  InputStage s;
  SObject* below;
  SObject* dragged;
  DragStage() {
    below = s.sprite(&s.f.root(), 1, "below", {0, 2000, 0, 2000});
    dragged = s.sprite(&s.f.root(), 2, "dragged", {0, 200, 0, 200});
  }
  CorePlayer& player() { return *s.f.player; }
};

TEST(DragMoveTest, AWidthZeroConstraintPinsX) {
  DragStage d;
  // Has to be set before the drag starts, which takes its first pointer position from here; later
  // moves are measured from that position.
  d.player().m_lastMousePos = {100, 100};
  const DragBounds bounds{0, 0, 0, 50};  // x pinned at 0, y within 0..1000 twips
  startDrag(d.player(), d.dragged, false, &bounds);
  EXPECT_EQ(d.player().m_dragBounds.xmax, 0);
  EXPECT_EQ(d.player().m_dragBounds.ymax, 1000);
  dragMove(d.player(), {300, 100});
  EXPECT_EQ(d.dragged->m_matrix.tx, 0) << "sideways: the object stays";
  EXPECT_EQ(d.player().m_dragStartMouse.x, 100) << "and the last position keeps its x";
  // The pointer went down from 100 to 400, so the object moves by 300 and the stored position
  // advances to 400.
  dragMove(d.player(), {300, 400});
  EXPECT_EQ(d.dragged->m_matrix.ty, 300);
  EXPECT_EQ(d.player().m_dragStartMouse.y, 400);
  // The pointer asks for 4600 twips more, to 4900, but the constraint ends at 50 * 20 = 1000.
  dragMove(d.player(), {300, 5000});
  EXPECT_EQ(d.dragged->m_matrix.ty, 1000) << "clamped at the bottom";
}

TEST(DragMoveTest, StoredBoundsAreTwips) {
  DragStage d;
  const DragBounds bounds{10, 10, 20, 20};
  // Bounds are given in pixels as left, top, right, bottom and kept at 20 twips a pixel: 10
  // becomes 200 and 20 becomes 400.
  startDrag(d.player(), d.dragged, false, &bounds);
  const SRECT& r = d.player().m_dragBounds;
  EXPECT_EQ(r.xmin, 200);
  EXPECT_EQ(r.ymin, 200);
  EXPECT_EQ(r.xmax, 400);
  EXPECT_EQ(r.ymax, 400);
}

TEST(DragMoveTest, LockCentrePutsTheOriginUnderThePointerOfAScaledRotatedParent) {
  DragStage d;
  SObject* parent = d.s.sprite(&d.s.f.root(), 3, "parent", {0, 0, 0, 0});
  SObject* child = d.s.sprite(parent, 1, "child", {0, 100, 0, 100});
  // Twice the size, turned a quarter, moved to (1000, 500).
  MATRIX m;
  matrixSetIdentity(m, false);
  // Scale entries are fixed-point with 65536 as 1; with zeros on the diagonal, each parent axis
  // maps to the other stage axis.
  m._fixed = {0, 2 * 65536, -2 * 65536, 0};
  m.tx = 1000;
  m.ty = 500;
  parent->setMatrix(m);
  startDrag(d.player(), child, true, nullptr);
  // The pointer is 400 twips from the parent's origin on both axes, which is 200 in the parent's
  // doubled space. A drag that skipped the conversion would miss the pointer.
  dragMove(d.player(), {1400, 900});
  SPOINT origin{0, 0};
  playerLocalToGlobal(d.player(), child, origin, false);
  EXPECT_NEAR(origin.x, 1400, 1);
  EXPECT_NEAR(origin.y, 900, 1);
}

TEST(DragMoveTest, TheDropTargetIsTheObjectBelowEvenOverTheDraggedObjectsChild) {
  DragStage d;
  // The child covers the dragged sprite's whole area and lies in front of the sprite below, so the
  // search has to skip the dragged object's entire subtree to find its target.
  d.s.sprite(d.dragged, 1, "own_child", {0, 200, 0, 200});
  startDrag(d.player(), d.dragged, false, nullptr);
  dragMove(d.player(), {100, 100});
  EXPECT_EQ(d.dragged->extra().linkedDisplayObject, d.s.object(d.below));
}

TEST(DragMoveTest, ATouchDragLeavesTheMouseDragAlone) {
  DragStage d;
  auto* map = new (d.s.f.fx.gc) GCSortedMap<CorePlayer::TouchPointState*>(d.s.f.fx.gc, 4);
  d.player().m_touchPoints = map;
  auto* point = new (d.s.f.fx.gc) CorePlayer::TouchPointState();
  map->put(7, point);
  d.player().m_lastMousePos = {0, 0};
  startDrag(d.player(), d.below, false, nullptr);
  ASSERT_TRUE(startTouchDrag(d.player(), 7, d.dragged, false, nullptr));
  // The result is the id of the touch point that moved; an id without an entry in the map gives
  // -1, as checked below.
  EXPECT_EQ(touchDragMove(d.player(), 7, {60, 40}), 7);
  EXPECT_EQ(d.dragged->m_matrix.tx, 60);
  EXPECT_EQ(d.below->m_matrix.tx, 0);
  EXPECT_EQ(d.player().m_dragStartMouse.x, 0) << "the mouse drag's last position is its own";
  EXPECT_EQ(d.player().m_dragObject, d.below);
  EXPECT_EQ(touchDragMove(d.player(), 8, {0, 0}), -1);
  // The map was put in by hand, so it is taken out again before the fixture deletes the player.
  d.player().m_touchPoints = nullptr;
}

TEST(DragMoveTest, RotationReadsWithinAHalfTurnAndSingularMatricesLeavePoints) {
  DragStage d;
  d.dragged->m_rotation = 190;
  // Readings wrap by a full turn: 190 - 360 = -170, and -190 + 360 = 170.
  EXPECT_DOUBLE_EQ(playerGetProperty(d.player(), d.dragged, 10), -170);
  d.dragged->m_rotation = -190;
  EXPECT_DOUBLE_EQ(playerGetProperty(d.player(), d.dragged, 10), 170);
  MATRIX flat;
  matrixSetIdentity(flat, false);
  // With all four entries zero the matrix has no inverse, so the point has to come back as it went
  // in.
  flat._fixed = {0, 0, 0, 0};
  d.dragged->setMatrix(flat);
  SPOINT p{123, 456};
  playerGlobalToLocal(d.player(), d.dragged, p, false);
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 456);
}

}  // namespace
