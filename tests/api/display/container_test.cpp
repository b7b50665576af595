// Containers: the order of the insertion checks, the index range of
// addChildAt, the events of a move between containers (none within one
// parent), a removal from inside the child's own "removed" listener, the
// index array kept by appends, and timeline children of a swfwriter movie
// found by index and by name through the stage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/display/display_api_services.h"
#include "player/core/core_player_vm_host.h"
#include "player/display/display_timeline.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "tests/api/display/display_api_test_support.h"
#include "vm/core/array_object.h"
#include "tests/player/swf/headless_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace display_api_test {
namespace {

// Tests in this fixture drive the containers through script calls by method name and judge them by
// returned atoms, child counts and the ids of thrown errors. A test builds a small tree, performs
// one change and then reads the tree back, so a refused call is checked for what it left behind as
// well as for its error. Where events matter, listeners with small numeric ids append to the
// shared list heard, which is cleared after the setup so that just the calls under test are
// compared.
class ContainerTest : public ::testing::Test, public DisplayApiFixture {
 protected:
  std::int32_t numChildren(ScriptObject* c) { return core->toInt32(get(c, "numChildren")); }
  Atom childAt(ScriptObject* c, std::int32_t i) { return call(c, "getChildAt", {core->intToAtom(i)}); }
};

TEST_F(ContainerTest, InsertionChecksRunInOrder) {
  SpriteObject* a = newSprite();
  SpriteObject* b = newSprite();
  static_cast<void>(call(a, "addChild", {b->toAtom()}));
  // One row runs through both insertion methods, so a row describes a refusal they must share. The
  // row's container differs because the ancestor case needs b, the child of a, as the receiver.
  struct Case {
    const char* what;
    SpriteObject* container;
    Atom child;
    std::int32_t id;
  };
  // In the second row the child equals the container; it has to give 2024, so the test for
  // identity must come before the walk up the parents that gives 2150. In the third row b is
  // already inside a, so putting a into b would close a loop.
  const Case cases[] = {
      {"null child", a, atom::kNullObject, 2007},
      {"itself, before the ancestor test", a, a->toAtom(), 2024},
      {"an ancestor", b, a->toAtom(), 2150},
  };
  for (const Case& c : cases) {
    for (const char* method : {"addChild", "addChildAt"}) {
      std::vector<Atom> args{c.child};
      // Index 0 is in range for a, which has one child, and for b, which has none. An index error
      // 2006 therefore cannot hide the id that the row expects.
      if (std::string(method) == "addChildAt") args.push_back(core->intToAtom(0));
      EXPECT_EQ(thrownBy([&] { static_cast<void>(call(c.container, method, args)); }).id, c.id)
          << c.what << " by " << method;
    }
  }
  // The refused calls must leave the tree as it was: a still holds just b, and b is still empty.
  EXPECT_EQ(numChildren(a), 1);
  EXPECT_EQ(numChildren(b), 0);
}

TEST_F(ContainerTest, AddChildAtTakesIndicesUpToTheCount) {
  SpriteObject* parent = newSprite();
  ShapeObject* first = newShape();
  ShapeObject* second = newShape();
  ShapeObject* third = newShape();
  static_cast<void>(call(parent, "addChildAt", {first->toAtom(), core->intToAtom(0)}));
  static_cast<void>(call(parent, "addChildAt", {second->toAtom(), core->intToAtom(1)}));  // == numChildren: appends
  // With two children the accepted indices are 0 to 2, so 3 is the first one past the end. The
  // failed call must not attach the shape, since the same object is inserted again below.
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(parent, "addChildAt", {third->toAtom(), core->intToAtom(3)})); }).id,
            2006);
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(parent, "addChildAt", {third->toAtom(), core->intToAtom(-1)})); }).id,
            2006);
  // Inserting at 0 shifts the others up by one, so the order [first, second] becomes [third,
  // first, second].
  EXPECT_FALSE(thrownBy([&] { static_cast<void>(call(parent, "addChildAt", {third->toAtom(), core->intToAtom(0)})); })
                   .thrown);
  EXPECT_EQ(childAt(parent, 0), third->toAtom());
  EXPECT_EQ(childAt(parent, 1), first->toAtom());
  EXPECT_EQ(childAt(parent, 2), second->toAtom());
  // Reading is stricter than inserting: with three children index 3 would be a valid place to
  // append, but there is no child to return there.
  EXPECT_EQ(thrownBy([&] { static_cast<void>(childAt(parent, 3)); }).id, 2006);
  // Moving an existing child does not raise the count, so the last index for setChildIndex is 2
  // here, not 3.
  EXPECT_EQ(thrownBy([&] { static_cast<void>(call(parent, "setChildIndex", {first->toAtom(), core->intToAtom(3)})); }).id,
            2006);
  // An empty container takes index 0 without looking at its count.
  SpriteObject* empty = newSprite();
  // The shape still belongs to the other container at this point, so the call is also a move out
  // of a parent that has children.
  EXPECT_FALSE(thrownBy([&] { static_cast<void>(call(empty, "addChildAt", {first->toAtom(), core->intToAtom(0)})); })
                   .thrown);
}

TEST_F(ContainerTest, AMoveBetweenContainersOnTheStageDispatchesInOrder) {
  SpriteObject* from = newSprite();
  SpriteObject* to = newSprite();
  SpriteObject* child = newSprite();
  ShapeObject* grandchild = newShape();
  static_cast<void>(call(stageObject, "addChild", {from->toAtom()}));
  static_cast<void>(call(stageObject, "addChild", {to->toAtom()}));
  static_cast<void>(call(child, "addChild", {grandchild->toAtom()}));
  static_cast<void>(call(from, "addChild", {child->toAtom()}));
  // Listener id 1 stands for the child and 2 for the grandchild. The listeners are added after
  // both objects are on the stage, so the setup insertions do not reach them.
  for (const char* type : {"removed", "removedFromStage", "added", "addedToStage"}) {
    listen(child, type, 1);
    listen(grandchild, type, 2);
  }
  // "removed" and "added" bubble to the containers above the child.
  listen(from, "removed", 3);
  listen(to, "added", 4);
  heard.clear();
  static_cast<void>(call(to, "addChild", {child->toAtom()}));
  // The removal half is complete before the insertion half starts. The grandchild keeps its own
  // parent, so it hears the two stage events but neither "removed" nor "added". Entries 3 and 4
  // come from the containers, yet they name the child, because the event was aimed at it and only
  // bubbled up.
  const std::vector<Heard> expected = {
      {1, "removed", child}, {3, "removed", child},      {1, "removedFromStage", child},
      {2, "removedFromStage", grandchild},               {1, "added", child},
      {4, "added", child},   {1, "addedToStage", child}, {2, "addedToStage", grandchild},
  };
  EXPECT_EQ(heard, expected);

  // Moves within the same parent dispatch nothing.
  ShapeObject* sibling = newShape();
  static_cast<void>(call(to, "addChild", {sibling->toAtom()}));
  // Adding the sibling bubbles an "added" event to the listener with id 4, so the list has to be
  // emptied before the silent moves are checked.
  heard.clear();
  // Starting from [child, sibling], adding the child again puts it last, setChildIndex brings it
  // back to 0, swapChildren puts it last again and swapChildrenAt returns it to 0. That is why the
  // child is expected at index 0 after four moves, each of which changed the order.
  static_cast<void>(call(to, "addChild", {child->toAtom()}));
  static_cast<void>(call(to, "setChildIndex", {child->toAtom(), core->intToAtom(0)}));
  static_cast<void>(call(to, "swapChildren", {child->toAtom(), sibling->toAtom()}));
  static_cast<void>(call(to, "swapChildrenAt", {core->intToAtom(0), core->intToAtom(1)}));
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(childAt(to, 0), child->toAtom());

  // A removal from the stage tells the child and its subtree.
  heard.clear();
  static_cast<void>(call(to, "removeChild", {child->toAtom()}));
  // The new parent listens for "added" alone, so it leaves no entry here, and the former parent is
  // no longer above the child and hears nothing.
  const std::vector<Heard> removal = {
      {1, "removed", child}, {1, "removedFromStage", child}, {2, "removedFromStage", grandchild}};
  EXPECT_EQ(heard, removal);
  EXPECT_EQ(get(child, "parent"), atom::kNullObject);
}

TEST_F(ContainerTest, ARemovalInsideTheChildsOwnRemovedListenerIsRefused) {
  SpriteObject* parent = newSprite();
  ShapeObject* child = newShape();
  static_cast<void>(call(parent, "addChild", {child->toAtom()}));
  // Zero is no error id used here, so the later comparison with 2094 fails both when the listener
  // did not run and when the nested call was accepted.
  std::int32_t nestedError = 0;
  listen(child, "removed", 1, [&](EventObject*) {
    nestedError = thrownBy([&] { static_cast<void>(call(parent, "removeChild", {child->toAtom()})); }).id;
  });
  // The nested error is caught inside the listener, so the outer removal must carry on to its end
  // and take the child out once.
  EXPECT_FALSE(thrownBy([&] { static_cast<void>(call(parent, "removeChild", {child->toAtom()})); }).thrown);
  EXPECT_EQ(nestedError, 2094);
  EXPECT_EQ(numChildren(parent), 0);
}

// The checks of an insertion run before the child's "removed" listeners;
// a listener that puts the new parent inside the child must not get a loop
// in the display tree: the insertion is refused with 2150 instead.
TEST_F(ContainerTest, AListenerThatPutsTheNewParentInsideTheChildStopsTheInsertion) {
  SpriteObject* from = newSprite();
  SpriteObject* to = newSprite();
  SpriteObject* child = newSprite();
  static_cast<void>(call(stageObject, "addChild", {from->toAtom()}));
  static_cast<void>(call(stageObject, "addChild", {to->toAtom()}));
  static_cast<void>(call(from, "addChild", {child->toAtom()}));
  // The event arrives while the child is still linked to its old parent, and the condition relies
  // on that. It also limits the nested insertion to the time before the child has left that
  // parent.
  listen(child, "removed", 1, [&](EventObject*) {
    if (child->node()->parent() == from->node()) static_cast<void>(call(child, "addChild", {to->toAtom()}));
  });
  const vm_test::ThrownError e = thrownBy([&] { static_cast<void>(call(to, "addChild", {child->toAtom()})); });
  // When the outer call began, its new parent was a sibling branch and passed the checks. After
  // the listener it lies inside the child, so the ancestor test has to be made again once the
  // listeners have run.
  EXPECT_EQ(e.id, 2150);
  // The nested insertion stands although the outer one is refused. The resulting chain is stage,
  // from, child, to, with the child still in its old place.
  EXPECT_EQ(to->node()->parent(), child->node());
  EXPECT_EQ(child->node()->parent(), from->node());
  // The tree has no loop: the stage is above both.
  EXPECT_EQ(get(to, "stage"), stageObject->toAtom());
  EXPECT_EQ(numChildren(from), 1);
  EXPECT_EQ(numChildren(child), 1);
}

// Every removal notes the child as a detached node (for the teardown); a
// child removed and added again, frame after frame, must stay one entry.
TEST_F(ContainerTest, AChildRemovedAgainAndAgainIsNotedOnce) {
  SpriteObject* parent = newSprite();
  ShapeObject* child = newShape();
  // A note for each removal would bring the count to about 1000. The limit of 64 is far below that
  // but does not demand an exact number.
  for (int i = 0; i < 1000; ++i) {
    static_cast<void>(call(parent, "addChild", {child->toAtom()}));
    static_cast<void>(call(parent, "removeChild", {child->toAtom()}));
  }
  EXPECT_LE(services.detachedNodeCount(), 64u);
}

TEST_F(ContainerTest, ChildQueriesAndTheirErrors) {
  SpriteObject* parent = newSprite();
  ShapeObject* a = newShape();
  ShapeObject* b = newShape();
  ShapeObject* stranger = newShape();
  set(a, "name", str("a")->toAtom());
  set(b, "name", str("b")->toAtom());
  static_cast<void>(call(parent, "addChild", {a->toAtom()}));
  static_cast<void>(call(parent, "addChild", {b->toAtom()}));
  EXPECT_EQ(call(parent, "getChildByName", {str("b")->toAtom()}), b->toAtom());
  // An unknown name is an ordinary result and gives null, whereas the null name in the table below
  // is an argument error.
  EXPECT_EQ(call(parent, "getChildByName", {str("c")->toAtom()}), atom::kNullObject);
  EXPECT_EQ(core->toInt32(call(parent, "getChildIndex", {b->toAtom()})), 1);
  // A container counts as containing itself, so this query is wider than a search of its children.
  EXPECT_EQ(call(parent, "contains", {parent->toAtom()}), atom::kTrue);
  EXPECT_EQ(call(parent, "contains", {stranger->toAtom()}), atom::kFalse);
  struct Case {
    const char* method;
    Atom argument;
    std::int32_t id;
  };
  // The parent holds two children while these rows run, so index 2 is the first one out of range.
  // An object that is not a child gives 2025 rather than 2006, which keeps the two kinds of
  // failure apart.
  const Case cases[] = {
      {"getChildByName", atom::kNullString, 2007}, {"contains", atom::kNullObject, 2007},
      {"removeChild", stranger->toAtom(), 2025},   {"getChildIndex", stranger->toAtom(), 2025},
      {"removeChildAt", core->intToAtom(2), 2006}, {"getObjectsUnderPoint", atom::kNullObject, 2007},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thrownBy([&] { static_cast<void>(call(parent, c.method, {c.argument})); }).id, c.id) << c.method;
  // The call hands back the child it took out. It is a at index 0, which also shows that the
  // failed removals above changed nothing.
  EXPECT_EQ(call(parent, "removeChildAt", {core->intToAtom(0)}), a->toAtom());
  EXPECT_EQ(numChildren(parent), 1);
}

TEST_F(ContainerTest, AppendsKeepTheIndexArrayAndOtherChangesRebuildIt) {
  SpriteObject* parent = newSprite();
  SObject* node = parent->node();
  std::vector<ShapeObject*> shapes;
  for (int i = 0; i < 5; ++i) {
    shapes.push_back(newShape());
    static_cast<void>(call(parent, "addChild", {shapes.back()->toAtom()}));
    // The flag is read directly after the append, with no indexed lookup in between, so it shows
    // the state that the append itself leaves. A set flag would mean that the index array no
    // longer matches the list of children.
    EXPECT_EQ(node->m_flags & SObject::kChildrenChanged, 0u) << "append " << i;
  }
  EXPECT_EQ(childAt(parent, 4), shapes[4]->toAtom());
  // The shape is already the last child, so this is a move to the front: the order 0, 1, 2, 3, 4
  // becomes 4, 0, 1, 2, 3. Lookups made while the flag is set must still answer with the new
  // order, hence shapes[3] at index 4.
  static_cast<void>(call(parent, "addChildAt", {shapes[4]->toAtom(), core->intToAtom(0)}));
  EXPECT_NE(node->m_flags & SObject::kChildrenChanged, 0u);
  EXPECT_EQ(childAt(parent, 0), shapes[4]->toAtom());
  EXPECT_EQ(childAt(parent, 4), shapes[3]->toAtom());
}

TEST_F(ContainerTest, ObjectsUnderAPointAreThoseOfTheSubtree) {
  SpriteObject* parent = newSprite();
  static_cast<void>(call(stageObject, "addChild", {parent->toAtom()}));
  ShapeObject* left = newShape();
  ShapeObject* right = newShape();
  // Rectangles are in twips, 20 to a pixel: the left shape covers x from 0 to 10 pixels and the
  // right one from 20 to 30. The gap between them makes a hit on the wrong shape, or a point that
  // was not truncated, visible in the result.
  display_test::fillRectangle(*left->node(), {0, 200, 0, 200}, 0xFF0000);
  display_test::fillRectangle(*right->node(), {400, 600, 0, 200}, 0x00FF00);
  static_cast<void>(call(parent, "addChild", {left->toAtom()}));
  static_cast<void>(call(parent, "addChild", {right->toAtom()}));
  // 10.9 pixels are truncated to 10 (200 twips): the right edge of the left shape.
  const Atom hits = call(parent, "getObjectsUnderPoint", {point(10.9, 5)->toAtom()});
  ArrayObject* array = top->asArray(hits);
  ASSERT_NE(array, nullptr);
  // Just the shape is reported; its container is not an entry of its own, although the point lies
  // within its subtree.
  ASSERT_EQ(array->getLength(), 1u);
  EXPECT_EQ(array->getUintProperty(0), left->toAtom());
  // The point at 25 pixels is 500 twips, inside the right shape's 400 to 600, so the answer is
  // false with an object really there.
  EXPECT_EQ(call(parent, "areInaccessibleObjectsUnderPoint", {point(25, 5)->toAtom()}), atom::kFalse);
}

TEST_F(ContainerTest, ATimelineRemovalClearsTheParentsPropertyOfTheChildsName) {
  // The two names are declared as properties of the subclass, which gives the timeline removal
  // something to clear on the parent.
  VTable* vtable = contentSubclass("Holder", "Sprite", SpriteObject::kPlayerClassId, {"piece", "kept"});
  auto* holder = kept->keep(static_cast<SpriteObject*>(
      cls(SpriteObject::kPlayerClassId)->createInstance(vtable, cls(SpriteObject::kPlayerClassId)->prototypeObject())));
  for (const char* name : {"piece", "kept"}) {
    // The depth follows from the first letter: "piece" goes to depth 1 and "kept" to depth 2. The
    // removals below address the children by these depths.
    SObject* node = stage.place(holder->node(), name[0] == 'p' ? 1 : 2, kCharShape);
    ScriptAtom atomName;
    stage.player->internScriptString(atomName, str(name));
    node->setName(atomName);
    // The node gets its name first, since the link between the child and its parent's property
    // goes by that name. The property is then overwritten with an unrelated shape, so the later
    // clearing cannot depend on the value being the removed child.
    core->setStageCharacter(node);
    set(holder, name, newShape()->toAtom());
  }
  // Marked as script-managed, the second keeps its property.
  holder->node()->firstChild()->nextSibling()->m_flags |= 0x80000;
  // Both removals must succeed at the display list; the difference between the two children shows
  // in the holder's properties alone.
  EXPECT_TRUE(DisplayList::removeObject(*stage.player, holder->node(), 1, nullptr));
  EXPECT_TRUE(DisplayList::removeObject(*stage.player, holder->node(), 2, nullptr));
  EXPECT_EQ(get(holder, "piece"), atom::kNullObject);
  EXPECT_NE(get(holder, "kept"), atom::kNullObject);
}

// A movie written by swfwriter plays on a stage whose root the core's Stage
// binds to; its main timeline is the Stage's child, and the timeline's
// children are found on it by index and by name.
class TimelineChildrenTest : public ::testing::Test {
 protected:
  // The script core is attached before the stage exists, and the root movie is set before the
  // timeline and the services are built on top of them. The display list is allocated in the
  // collector's heap, so it is registered with stageRoot at once to keep it alive while the
  // fixture holds a plain pointer.
  TimelineChildrenTest() {
    movies->attachScriptCore(vmHost.get(), playerLibraryBlock(), true);
    stage = new (gc) DisplayList(*player, gc);
    stageRoot->keepPlain(stage);
    stage->setRootMovie(&movies->rootPlayer());
    timeline = std::make_unique<DisplayTimeline>(*movies, *stage);
    services = std::make_unique<DisplayApiServices>(movies->ensureDudCore());
    services->install(player);
  }
  // The teardown is written out because player, stage and gc are plain pointers, and the objects
  // built on them have to go first. The services are uninstalled while the player and its core
  // still exist, the player is deleted after the movies and the host made from it, and the
  // collector goes last, once its enter scope has been closed.
  ~TimelineChildrenTest() override {
    services->uninstall(player);
    timeline.reset();
    delete stage;
    movies.reset();
    services.reset();
    vmHost.reset();
    delete player;
    stageRoot.reset();
    enter.reset();
    delete gc;
  }

  player_vm_test::PlayerCoreHeap heap;
  // The members are initialised in the order of their declaration, and several initialisers use an
  // earlier member: enter needs gc, the player needs async and gc, and the host and the movies
  // need the player. Reordering them would pass values that are not set yet.
  Vxgc::GC* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  std::unique_ptr<Vxgc::GCAutoEnter> enter = std::make_unique<Vxgc::GCAutoEnter>(gc);
  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  ASyncManager async;
  HeadlessPlayer* player = new HeadlessPlayer(async, gc);
  std::unique_ptr<CorePlayerVmHost> vmHost = std::make_unique<CorePlayerVmHost>(*player, nullptr);
  std::unique_ptr<CorePlayerMovies> movies = std::make_unique<CorePlayerMovies>(*player);
  std::unique_ptr<vm_test::KeptObjects> stageRoot = std::make_unique<vm_test::KeptObjects>(gc);
  DisplayList* stage = nullptr;
  std::unique_ptr<DisplayTimeline> timeline;
  std::unique_ptr<DisplayApiServices> services;
  // The movie keeps the address of this object. As a member it is destroyed after the destructor's
  // body has released the movies.
  OpenSecurityContext securityContext;
};

TEST_F(TimelineChildrenTest, TimelineChildrenAreFoundByIndexAndName) {
  swfw::ShapeBuilder shape;
  swfw::FillStyle red;
  red.color = {255, 0, 0, 255};
  shape.fill1(shape.addFill(red)).rectangle({0, 200, 0, 100});
  swfw::TagStream tags;
  tags.add(swfw::fileAttributes(swfw::kActionScript3));
  tags.add(swfw::defineShape(1, 1, {0, 200, 0, 100}, shape));
  // The higher depth is placed first on purpose: file order is "high", "low", while depth order is
  // "low", "high". An index that followed the order of placement would fail the checks below.
  for (std::uint16_t depth : {5, 2}) {
    swfw::PlaceObject place;
    place.depth = depth;
    place.characterId = 1;
    place.name = depth == 2 ? "low" : "high";
    tags.add(swfw::placeObject2(place));
  }
  // This tag ends the first frame, so both placements belong to the frame that the test looks at.
  tags.add(swfw::showFrame());
  swfw::MovieHeader header;
  header.version = 10;
  const std::vector<std::uint8_t> file = swfw::writeSwf(header, tags);
  ScriptPlayer& movie = movies->rootPlayer();
  // The context is set before any data is pushed, so it is in place when the movie is parsed.
  movie.m_securityContext = &securityContext;
  movie.pushSwfData(file.data(), std::int32_t(file.size()));
  movie.processData();

  PlayerDudCore* core = movies->ensureDudCore();
  PlayerToplevel* top = movie.ensureToplevel();
  ASSERT_NE(top, nullptr);
  auto* stageObject = static_cast<StageObject*>(core->getStage());
  ASSERT_NE(stageObject, nullptr);
  ASSERT_EQ(stageObject->node(), stage->root()) << "the root movie's stage binds to the display list's root";
  // The frame makes the movie's own code context current for the script calls that follow, and it
  // stays in force until the end of the test.
  const CodeContextFrame running(core, top->ownCodeContext());
  // The main timeline is the Stage's one child, a root clip of its own; its
  // MovieClip constructs the timeline children.
  SObject* mainTimeline = movie.rootObject();
  ASSERT_NE(mainTimeline, nullptr);
  ASSERT_NE(mainTimeline, stage->root());
  EXPECT_EQ(mainTimeline->parent(), stage->root());
  ScriptObject* main = core->createDisplayObjectFor(mainTimeline, false);
  ASSERT_NE(main, nullptr);

  // Slot 0 of the argument array is the receiver and slot 1 the real argument, so the count passed
  // is 1, not 2.
  const auto call = [&](ScriptObject* container, const char* name, Atom argument) {
    const Multiname m(core->findPublicNamespace(), core->internConstantString(name));
    Atom argv[2] = {container->toAtom(), argument};
    return top->callProperty(container->toAtom(), &m, 1, argv, top->toVTable(container->toAtom()));
  };
  const auto numChildren = [&](ScriptObject* container) {
    return core->toInt32(top->getPublicProperty(container->toAtom(), core->internConstantString("numChildren")));
  };
  EXPECT_EQ(numChildren(stageObject), 1);
  // Atoms are compared, so the Stage must return the very object created for the main timeline,
  // not a second wrapper for the same node.
  EXPECT_EQ(call(stageObject, "getChildAt", core->intToAtom(0)), main->toAtom());
  EXPECT_EQ(numChildren(main), 2);
  // Index 0 is the child at depth 2 and index 1 the one at depth 5; indices are positions in depth
  // order, not the depths themselves.
  const Atom first = call(main, "getChildAt", core->intToAtom(0));
  const Atom second = call(main, "getChildAt", core->intToAtom(1));
  EXPECT_EQ(call(main, "getChildByName", core->newStringLatin1("low")->toAtom()), first) << "depth order: 2 before 5";
  EXPECT_EQ(call(main, "getChildByName", core->newStringLatin1("high")->toAtom()), second);
  EXPECT_EQ(top->getPublicProperty(main->toAtom(), core->internConstantString("low")), first)
      << "the timeline names its children on its MovieClip";
  EXPECT_EQ(vm_test::text(core->atomToString(top->getPublicProperty(first, core->internConstantString("name")))),
            "low");
  // The atom came from getChildAt and was matched by name above, so it can be unpacked as a
  // display object to read its flags.
  auto* placed = atom::pointer<DisplayObject>(first);
  EXPECT_TRUE(placed->flags() & DisplayObject::kTimelinePlaced);
  // The movie binds no class to the character, so the placed child must be an instance of the
  // player's own shape class.
  EXPECT_TRUE(top->isPlayerClassInstance(first, DisplayObject::kShapeClass));
}

}  // namespace
}  // namespace display_api_test
