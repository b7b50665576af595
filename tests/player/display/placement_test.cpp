// Placing, moving and removing display objects at depths.
#include <gtest/gtest.h>

#include "tests/player/display/display_test_support.h"

namespace {

using display_test::listText;
using display_test::StageFixture;

TEST(PlacementTest, SameDepthTwiceKeptBeforeSwf6AndRefusedFrom6) {
  struct Case {
    const char* name;
    std::int32_t version;
    bool secondPlaced;
  };
  const Case cases[] = {{"swf5_keeps_both", 5, true}, {"swf6_refuses", 6, false}, {"swf9_refuses", 9, false}};
  for (const Case& c : cases) {
    StageFixture f(c.version);
    SObject* first = f.place(5);
    ASSERT_NE(first, nullptr) << c.name;
    SObject* second = f.place(5);
    EXPECT_EQ(second != nullptr, c.secondPlaced) << c.name;
    if (second != nullptr) {
      // The newer one goes in front of the older one.
      EXPECT_EQ(f.root().firstChild(), second) << c.name;
      EXPECT_EQ(second->nextSibling(), first) << c.name;
    }
    EXPECT_EQ(StageFixture::depths(f.root()).size(), c.secondPlaced ? 2u : 1u) << c.name;
  }
}

TEST(PlacementTest, ChildrenStayInDepthOrderWithTheirParentAndSurface) {
  StageFixture f;
  for (std::int32_t depth : {7, 2, 9, 4}) ASSERT_NE(f.place(depth), nullptr);
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{2, 4, 7, 9}));
  for (SObject* c = f.root().firstChild(); c != nullptr; c = c->nextSibling()) {
    EXPECT_EQ(c->parent(), &f.root());
    EXPECT_EQ(c->surface(), f.stage->mainSurface());
    EXPECT_EQ(c->thread(), static_cast<ScriptThread*>(&f.movie()));
    EXPECT_TRUE(c->m_flags & SObject::kVisible);
    EXPECT_EQ(c->m_xScale, 100.0);
    EXPECT_FALSE(c->hasPrivateExtra());
  }
  EXPECT_TRUE(f.root().m_flags & SObject::kChildrenChanged);
  f.root().rebuildChildArray();
  EXPECT_EQ(f.root().childCount(), 4);
  EXPECT_EQ(f.root().childAt(2)->m_depth, 7);
  EXPECT_EQ(f.root().childAt(4), nullptr);
  EXPECT_FALSE(f.root().m_flags & SObject::kChildrenChanged);
}

TEST(PlacementTest, WithoutCharacterTheContentIsCorrupt) {
  StageFixture f;
  PlaceInfo info;
  info.depth = 1;
  EXPECT_EQ(DisplayList::placeObject(*f.player, &f.root(), info), nullptr);
  EXPECT_TRUE(f.player->hasCorruptContent());
  EXPECT_EQ(f.root().firstChild(), nullptr);
}

TEST(PlacementTest, GeneratedInstanceNames) {
  struct Case {
    const char* name;
    std::int32_t version;
    bool actionScript3;
    std::int32_t type;
    const char* expected;  // "" for none
  };
  const Case cases[] = {
      {"sprite_named", 8, false, kCharSprite, "instance1"},
      {"button_named", 8, false, kCharButton, "instance1"},
      {"shape_unnamed_in_older_movie", 8, false, kCharShape, ""},
      {"shape_named_in_as3_movie", 9, true, kCharShape, "instance1"},
      {"edit_text_swf5_unnamed", 5, false, kCharEditText, ""},
      {"edit_text_swf6_named", 6, false, kCharEditText, "instance1"},
  };
  for (const Case& c : cases) {
    StageFixture f(c.version, c.actionScript3);
    SObject* o = f.place(1, c.type);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(display_test::nameOf(*o), c.expected) << c.name;
  }
  // The counter runs on per player.
  StageFixture f(8);
  EXPECT_EQ(display_test::nameOf(*f.place(1, kCharSprite)), "instance1");
  EXPECT_EQ(display_test::nameOf(*f.place(2, kCharSprite)), "instance2");
  PlaceInfo named;
  named.character = f.character(kCharSprite);
  named.depth = 3;
  named.name = f.player->names().constant("hero");
  EXPECT_EQ(display_test::nameOf(*DisplayList::placeObject(*f.player, &f.root(), named)), "hero");
  EXPECT_EQ(display_test::nameOf(*f.place(4, kCharSprite)), "instance3");
}

TEST(PlacementTest, SpritesGetTheirOwnTimelineRootedAtThem) {
  StageFixture f(8);
  SObject* sprite = f.place(1, kCharSprite);
  ASSERT_NE(sprite, nullptr);
  ScriptThread* timeline = sprite->thread();
  ASSERT_NE(timeline, nullptr);
  EXPECT_NE(timeline, static_cast<ScriptThread*>(&f.movie()));
  EXPECT_EQ(timeline->m_rootObject, sprite);
  EXPECT_EQ(timeline->m_player, &f.movie());
  // A shape placed in the sprite takes the sprite's timeline.
  SObject* inner = f.place(sprite, 1);
  EXPECT_EQ(inner->thread(), timeline);
}

TEST(PlacementTest, RemoveAndReplaceAtADepth) {
  StageFixture f(6);
  SObject* first = f.place(3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f.place(3), nullptr);
  EXPECT_FALSE(DisplayList::removeObject(*f.player, &f.root(), 4, nullptr));  // nothing at 4
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 3, nullptr));
  EXPECT_EQ(f.root().firstChild(), nullptr);
  SObject* second = f.place(3);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{3}));
  EXPECT_TRUE(f.stage->needsUpdate());
}

TEST(PlacementTest, RemoveByOwnerTimelineOnly) {
  StageFixture f(8);
  SObject* sprite = f.place(1, kCharSprite);
  ASSERT_NE(f.place(2), nullptr);
  const ScriptThread* otherTimeline = sprite->thread();
  EXPECT_FALSE(DisplayList::removeObject(*f.player, &f.root(), 2, otherTimeline));
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 2, &f.movie()));
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{1}));
}

TEST(PlacementTest, MoveObjectLeavesScriptControlledChildrenAlone) {
  StageFixture f;
  SObject* o = f.place(1);
  PlaceInfo move;
  move.depth = 1;
  move.flags = PlaceInfo::kMove | PlaceInfo::kHasMatrix | PlaceInfo::kHasRatio;
  matrixSetIdentity(move.matrix, true);
  move.matrix.tx = 400;
  move.ratio = 9;
  EXPECT_EQ(DisplayList::moveObject(*f.player, &f.root(), move), o);
  EXPECT_EQ(o->m_matrix.tx, 400);
  EXPECT_EQ(o->extra().ratio, 9);
  EXPECT_TRUE(o->m_flags & SObject::kContentChanged);

  o->m_flags |= SObject::kScriptControlled;
  move.matrix.tx = 800;
  EXPECT_EQ(DisplayList::moveObject(*f.player, &f.root(), move), nullptr);
  EXPECT_EQ(o->m_matrix.tx, 400);
  move.depth = 2;
  EXPECT_EQ(DisplayList::moveObject(*f.player, &f.root(), move), nullptr);
}

TEST(PlacementTest, OlderClipWithUnloadHandlerWaitsAtNegatedDepth) {
  StageFixture f(6);
  display_test::RecordingHooks hooks;
  hooks.unloadHandler = true;
  f.player->m_displayObjectHooks = &hooks;
  SObject* clip = f.place(5, kCharSprite);
  ASSERT_NE(f.place(2), nullptr);
  EXPECT_FALSE(DisplayList::removeObject(*f.player, &f.root(), 5, nullptr));
  EXPECT_EQ(clip->m_depth, -6);
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{-6, 2}));
  EXPECT_TRUE(clip->thread()->m_flags & ScriptThread::kFrozen);
  EXPECT_EQ(hooks.unloads.size(), 1u);
  // Its unload pending, a second removal keeps it too.
  EXPECT_FALSE(DisplayList::destroyObject(*f.player, *clip, f.stage));
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 2, nullptr));
  f.player->m_displayObjectHooks = nullptr;
}

// A sprite's timeline leaves the player's lists with its object, though a
// script object outlives the object. A shape the script took out of the
// sprite still names the timeline, which then goes with the shape; with
// nothing else naming it, it goes at the next frame. Under the address
// checker a timeline freed too early, or never, fails this test.
TEST(PlacementTest, SpriteTimelineGoesWithTheLastObjectNamingIt) {
  for (const bool shapeTakenOut : {true, false}) {
    SCOPED_TRACE(shapeTakenOut ? "shape taken out" : "nothing else");
    StageFixture f(9, true);
    SObject* sprite = f.place(1, kCharSprite);
    SObject* shape = f.place(sprite, 1);
    sprite->setDisplayObject(new (f.fx.gc) display_test::FakeDisplayObject());
    ScriptThread* timeline = sprite->thread();
    ASSERT_EQ(shape->thread(), timeline);
    EXPECT_EQ(timeline->objectRefs(), 2);
    const std::uint32_t registered = f.movies->m_threads.count();
    if (shapeTakenOut) EXPECT_TRUE(DisplayList::removeChild(*f.player, *shape, false));
    EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
    EXPECT_EQ(f.movies->m_threads.count(), registered - 1);
    f.movies->advanceTimelines(nullptr);
    if (shapeTakenOut) {
      // A frame later the shape still reaches its timeline.
      EXPECT_TRUE(timeline->isOrphaned());
      EXPECT_EQ(timeline->objectRefs(), 1);
      EXPECT_EQ(shape->swfVersion(), 9);  // through the timeline's movie
      shape->destroy();
      f.movies->advanceTimelines(nullptr);
    }
  }
}

TEST(PlacementTest, DisplayApiAddAndRemove) {
  StageFixture f(9, true);
  SObject* a = f.place(1);
  SObject* b = f.place(2);
  DisplayList::addChildAt(*b, a, 0, false);
  EXPECT_EQ(b->parent(), a);
  EXPECT_EQ(b->m_depth, SObject::kScriptDepth);
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(DisplayList::removeChild(*f.player, *b, false));
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_TRUE(b->m_flags & SObject::kDetached);
  EXPECT_EQ(a->firstChild(), nullptr);
  // A removal inside its own removal is refused.
  DisplayList::addChildAt(*b, a, 0, false);
  b->m_flags |= SObject::kDisplayApiRemoval;
  EXPECT_FALSE(DisplayList::removeChild(*f.player, *b, false));
  b->m_flags &= ~SObject::kDisplayApiRemoval;
}

// A regression: the removed subtree's bounds under the identity were queued
// as dirty too, so taking a child away from a moved parent repainted an area
// at the stage's origin the size of the child's own bounds (in a stage of
// pixels that is the bounds in twips: a button's state change redrew the
// whole stage).
TEST(PlacementTest, ARemovedChildQueuesOnlyTheAreaItLeft) {
  StageFixture f(9, true);
  f.stage->mainSurface()->setCanvas(nullptr);
  SObject* parent = f.place(1, kCharSprite);
  SObject* child = f.place(2);
  DisplayList::addChildAt(*child, parent, 0, false);
  parent->m_matrix.tx = 1000;
  parent->m_matrix.ty = 1200;
  parent->invalidate(SObject::kTransformChanged);
  f.stage->render();
  child->m_flags |= SObject::kDrawn;
  f.stage->mainSurface()->clearDirty();
  const SRECT left = child->m_deviceBounds;
  ASSERT_GE(left.xmin, 1000);
  ASSERT_TRUE(DisplayList::removeChild(*f.player, *child, false));
  const DirtyRectList& dirty = f.stage->mainSurface()->m_dirty;
  ASSERT_GT(dirty.count, 0);
  for (std::int32_t i = 0; i < dirty.count; ++i) {
    const SRECT& r = dirty.rects[i];
    EXPECT_TRUE(r.xmin >= left.xmin - 2 && r.xmax <= left.xmax + 2 && r.ymin >= left.ymin - 2 && r.ymax <= left.ymax + 2)
        << listText(dirty) << "lies outside the area the child left";
  }
  DisplayList::addChildAt(*child, parent, 0, false);  // the stage's teardown takes it
}

}  // namespace
