// Child lists and destruction: emptying and pruning children while walking
// them, destroying subtrees, and references left behind.
#include <gtest/gtest.h>

#include "gc/system_alloc.h"
#include "tests/player/display/display_test_support.h"

namespace {

using display_test::listText;
using display_test::StageFixture;

// Two drawable leaves are set up, one directly under the sprite and one inside a nested sprite,
// but only the direct one is marked as drawn. One removeAllChildren() call then has to treat them
// differently when queuing areas while destroying both levels.
TEST(ChildListTest, RemoveAllChildrenDestroysTheSubtreeAndQueuesDrawnAreas) {
  StageFixture f(8);
  f.stage->mainSurface()->setCanvas(nullptr);
  SObject* sprite = f.place(1, kCharSprite);
  SObject* a = f.place(sprite, 1);
  SObject* b = f.place(sprite, 2, kCharSprite);
  f.place(b, 1);
  f.stage->render();
  a->m_flags |= SObject::kDrawn;
  // Empties the list after render(), so that the text compared below holds only what the removal
  // queued.
  f.stage->mainSurface()->clearDirty();
  // The nested sprite has its own thread, with that sprite as its root object. Confirming this
  // first ties the drop of one in the thread count to this timeline.
  ScriptThread* spriteTimeline = b->thread();
  ASSERT_EQ(spriteTimeline->m_rootObject, b);
  const std::size_t timelines = f.movies->m_threads.count();
  sprite->removeAllChildren();
  EXPECT_EQ(sprite->firstChild(), nullptr);
  EXPECT_TRUE(sprite->m_flags & SObject::kChildrenChanged);
  // Only the drawn child queued its area.
  EXPECT_EQ(listText(f.stage->mainSurface()->m_dirty), "{0,202,0,102} ");
  // The inner sprite's own timeline went with it.
  EXPECT_EQ(f.movies->m_threads.count(), timelines - 1);
  sprite->rebuildChildArray();
  EXPECT_EQ(sprite->childCount(), 0);
}

// The return value of pruneTimelineChildren() tells whether children stayed behind: true here,
// where a clip remains, and false in the next test, where the list ends up empty.
TEST(ChildListTest, PruneKeepsClipsWithUnloadHandlersAndDestroysTheRest) {
  StageFixture f(6);
  display_test::RecordingHooks hooks;
  f.player->m_displayObjectHooks = &hooks;
  SObject* parent = f.place(1, kCharSprite);
  SObject* shape = f.place(parent, 1);
  SObject* clip = f.place(parent, 2, kCharSprite);
  SObject* laterShape = f.place(parent, 3);
  (void)shape;
  (void)laterShape;
  // Brings the child array up to date before the prune, so that kChildrenChanged afterwards speaks
  // for the prune and not for the three placements.
  parent->rebuildChildArray();
  hooks.unloadHandler = true;
  EXPECT_TRUE(parent->pruneTimelineChildren());
  // The shapes went at once; the clip waits for its unload handler.
  EXPECT_EQ(StageFixture::depths(*parent), (std::vector<std::int32_t>{2}));
  // Shapes stood on both sides of the clip, at depths 1 and 3. The list head, the clip's next link
  // and the separate timeline-first pointer must therefore all agree that the clip is now alone.
  EXPECT_EQ(parent->firstChild(), clip);
  EXPECT_EQ(clip->nextSibling(), nullptr);
  EXPECT_EQ(parent->extra().timelineFirstChild, clip);
  EXPECT_TRUE(clip->thread()->m_flags & ScriptThread::kFrozen);
  ASSERT_EQ(hooks.unloads.size(), 1u);
  // The display API rebuilds its child count before reading it.
  EXPECT_TRUE(parent->m_flags & SObject::kChildrenChanged);
  parent->rebuildChildArray();
  EXPECT_EQ(parent->childCount(), 1);

  // Without a handler a second prune destroys the frozen clip's siblings
  // only; the frozen clip itself stays while it is frozen.
  hooks.unloadHandler = false;
  // Placed once the handler is switched off. The list expected after the second prune is 2 and 4,
  // so this clip stays beside the frozen one and the prune still returns true.
  SObject* clip2 = f.place(parent, 4, kCharSprite);
  (void)clip2;
  EXPECT_TRUE(parent->pruneTimelineChildren());
  EXPECT_EQ(StageFixture::depths(*parent), (std::vector<std::int32_t>{2, 4}));
  // The hooks object is a local declared after the fixture, so it dies first. The player must let
  // go of it before the fixture tears down its objects.
  f.player->m_displayObjectHooks = nullptr;
}

// The clip in the middle has no unload handler, so nothing delays its destruction and it goes
// together with the shapes around it.
TEST(ChildListTest, PruneWithoutHandlersEmptiesTheList) {
  StageFixture f(6);
  SObject* parent = f.place(1, kCharSprite);
  for (std::int32_t d : {1, 2, 3}) f.place(parent, d, d == 2 ? kCharSprite : kCharShape);
  EXPECT_FALSE(parent->pruneTimelineChildren());
  EXPECT_EQ(parent->firstChild(), nullptr);
  EXPECT_EQ(parent->extra().timelineFirstChild, nullptr);
}

// Points many kinds of reference at the object at depth 1, then removes it with a single call. A
// new kind of reference to display objects belongs here too, with a matching check after the
// removal.
TEST(ChildListTest, DestructionLeavesNoReferencesBehind) {
  StageFixture f(8);
  display_test::RecordingHooks hooks;
  f.player->m_displayObjectHooks = &hooks;
  SObject* o = f.place(1);
  SObject* mask = f.place(2);
  SObject* other = f.place(3);
  o->setMask(mask);
  auto* field = new (f.fx.gc) display_test::FakeTextField();
  o->setTextField(field);
  // Ownership of the buffer passes to the object, so the test must not free it.
  char* owned = static_cast<char*>(Vxgc::systemAlloc(8, 0));
  o->setOwnedString(owned);
  auto* script = new (f.fx.gc) display_test::FakeDisplayObject();
  o->setDisplayObject(script);
  f.stage->m_focusObject = o;
  // A non-empty rectangle, so that the empty one expected after the removal shows a reset.
  f.stage->m_focusRectBounds = {0, 10, 0, 10};
  f.stage->m_secondObjectRef = o;
  f.stage->m_guardedObjectRef = o;
  f.stage->m_hiddenObjectRef = o;
  f.player->m_displayObjectRef = o;
  f.player->m_displayObjectRefFlag = 1;
  f.player->m_hiddenDisplayObjects[2] = o;
  f.player->m_interactive[4] = f.fx.gc->getWeakRef(o);
  f.stage->m_pressedButton.object = f.fx.gc->getWeakRef(o);
  // The root outlives the removal, yet this pointer is expected to be null afterwards: the
  // pressed-button record is cleared as a whole, not just its reference to the destroyed object.
  f.stage->m_pressedButton.parent = &f.root();

  ASSERT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
  EXPECT_EQ(StageFixture::depths(f.root()), (std::vector<std::int32_t>{2, 3}));
  // The mask is an ordinary object again.
  EXPECT_EQ(mask->extra().maskPartner, nullptr);
  EXPECT_FALSE(mask->m_flags & SObject::kIsMask);
  EXPECT_TRUE(field->detached);
  EXPECT_TRUE(field->removedFromTable);
  EXPECT_EQ(hooks.forgotten, 1);
  // The test's raw pointer adds no count, so zero means the destroyed object gave up its
  // reference.
  EXPECT_EQ(script->getRefCount(), 0u);
  EXPECT_EQ(f.stage->m_focusObject, nullptr);
  EXPECT_TRUE(rectIsEmpty(f.stage->m_focusRectBounds));
  EXPECT_EQ(f.stage->m_secondObjectRef, nullptr);
  EXPECT_EQ(f.stage->m_guardedObjectRef, nullptr);
  EXPECT_EQ(f.stage->m_hiddenObjectRef.get(), nullptr);
  // Null is stored in a hidden pointer as the word kFlip, which get() turns back into null.
  // Checking the raw word as well pins down that encoding.
  EXPECT_EQ(f.stage->m_hiddenObjectRef.storedWord(), Vxgc::GCHiddenPointer<SObject>::kFlip);
  EXPECT_EQ(f.player->m_displayObjectRef, nullptr);
  EXPECT_EQ(f.player->m_displayObjectRefFlag, 0);
  EXPECT_EQ(f.player->m_hiddenDisplayObjects[2].get(), nullptr);
  EXPECT_EQ(f.player->m_interactive[4], nullptr);
  EXPECT_EQ(f.stage->m_pressedButton.object, nullptr);
  EXPECT_EQ(f.stage->m_pressedButton.parent.get(), nullptr);
  EXPECT_EQ(other->parent(), &f.root());
  f.player->m_displayObjectHooks = nullptr;
}

// The test above expects the same reference to be cleared by destruction. With the content marked
// corrupt and the object flagged busy, destroy() must leave it in place.
TEST(ChildListTest, GuardedReferenceStaysWhileContentIsCorrupt) {
  StageFixture f(8);
  SObject* o = f.place(1);
  f.stage->m_guardedObjectRef = o;
  f.player->setCorruptContent(true);
  o->m_flags |= SObject::kBusy;
  // destroy() is called directly here rather than through removeObject(), so the object is first
  // taken out of the root's list by hand.
  f.root().unlinkChild(o);
  o->destroy();
  EXPECT_NE(f.stage->m_guardedObjectRef.get(), nullptr);
  // The reference still names a destroyed object. It is only compared with null, never followed,
  // and is cleared before the fixture is torn down.
  f.stage->m_guardedObjectRef = nullptr;
}

// Only the masked object is removed. Its mask must survive, lose both the partner link and the
// mask flag, and be marked as changed.
TEST(ChildListTest, DestroyingTheMaskedObjectFreesItsMask) {
  StageFixture f(8);
  SObject* o = f.place(1);
  SObject* mask = f.place(2);
  o->setMask(mask);
  f.stage->render();
  ASSERT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
  EXPECT_EQ(mask->extra().maskPartner, nullptr);
  EXPECT_FALSE(mask->m_flags & SObject::kIsMask);
  EXPECT_TRUE(mask->m_flags & SObject::kContentChanged);
}

TEST(ChildListTest, OwnedCharacterIsFreedWithTheObject) {
  StageFixture f(9);
  PlaceInfo info;
  info.depth = 1;
  info.character = new SCharacter(&f.movie(), kCharIdPlacedImage, kCharBitmapImage, 0);
  // Set before placement, because placeObject() turns it into kOwnsCharacter on the new object.
  // From then on the object is responsible for the character, and the test never deletes it.
  info.character->flags = SCharacter::kOwnsObject;
  SObject* o = DisplayList::placeObject(*f.player, &f.root(), info);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->m_flags & SObject::kOwnsCharacter);
  // ASan sees a leak if the character were not freed.
  EXPECT_TRUE(DisplayList::removeObject(*f.player, &f.root(), 1, nullptr));
}

TEST(ChildListTest, RemovingADisplayApiChildUpdatesItsSubtreeOffStage) {
  StageFixture f(9, true);
  f.stage->mainSurface()->setCanvas(nullptr);
  SObject* container = f.place(1, kCharSprite);
  SObject* leaf = f.place(container, 1);
  f.stage->render();
  leaf->m_flags |= SObject::kDrawn;
  f.stage->mainSurface()->clearDirty();
  // Unlike removeObject() in the tests above, this detaches the container without destroying it,
  // so both pointers stay usable and the same subtree can be added again below.
  EXPECT_TRUE(DisplayList::removeChild(*f.player, *container, false));
  // The leaf's drawn area is repainted on the old stage and nothing points
  // from the subtree to the stage's surface any more.
  EXPECT_EQ(listText(f.stage->mainSurface()->m_dirty), "{0,203,0,103} ");
  EXPECT_EQ(container->parent(), nullptr);
  EXPECT_EQ(container->getDisplayList(), nullptr);
  EXPECT_EQ(leaf->getDisplayList(), nullptr);
  // Back on the stage, the subtree follows the new parent's surface.
  DisplayList::addChildAt(*container, &f.root(), 0, false);
  // Only the container was added back, so a correct display list on the leaf shows that the update
  // reaches descendants.
  EXPECT_EQ(leaf->getDisplayList(), f.stage);
  EXPECT_EQ(f.root().firstChild(), container);
}

}  // namespace
