// Questions the display list asks of the nodes of a played ActionScript 3
// movie: the script toplevel that serves a node, and the touch and gesture
// listener types of the display objects of a subtree.
#include <gtest/gtest.h>

#include <vector>

#include "api/display/display_object.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"

namespace display_api_test {
namespace {

using namespace zemplar;

// The root holds sprite "s", which holds a shape.
class NodeQueriesTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  // The listener id table is a global that outlasts the fixture, so it is emptied here, before the
  // base destructor deletes the collector.
  ~NodeQueriesTest() override { events_support::g_listenerIds.clear(); }

  // Leaves node at the sprite's node and sprite at its script object. A failed ASSERT returns from
  // this helper only, and the calling test carries on.
  void play() {
    swfw::ShapeBuilder shape;
    shape.fill1(shape.addFill(swfw::FillStyle::solid({255, 0, 0, 255}))).rectangle({0, 400, 0, 400});
    swfw::TagStream inside;
    swfw::PlaceObject square;
    square.depth = 1;
    square.characterId = 1;
    inside.add(swfw::placeObject2(square)).add(swfw::showFrame());
    swfw::PlaceObject place;
    place.depth = 1;
    place.characterId = 2;
    place.name = "s";
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3))
        .add(swfw::defineShape(1, 1, {0, 400, 0, 400}, shape))
        .add(swfw::defineSprite(2, inside))
        .add(swfw::placeObject2(place))
        .add(swfw::showFrame());
    load(movieOf(tags));
    ASSERT_NE(top, nullptr);
    runQueues();
    node = rootNode() != nullptr ? rootNode()->firstChild() : nullptr;
    ASSERT_NE(node, nullptr);
    sprite = static_cast<DisplayObject*>(static_cast<ScriptObject*>(core->createDisplayObjectFor(node, false)));
    ASSERT_NE(sprite, nullptr);
  }
  // Makes a new function object per call, so ids 1 and 2 on "touchBegin" are two separate
  // listeners, not one added again.
  void listen(ScriptObject* target, const char* type, int id) {
    FunctionObject* fn = events_support::newHookedListener(top, id);
    static_cast<void>(call(target, "addEventListener", {str(type)->toAtom(), fn->toAtom()}));
  }

  SObject* node = nullptr;
  DisplayObject* sprite = nullptr;
};

TEST_F(NodeQueriesTest, ANodeIsServedByTheToplevelOfTheNearestTimelinesMovie) {
  play();
  EXPECT_EQ(node->getToplevel(), top);
  // The shape has no timeline of its own, so its answer has to come through the sprite above it.
  SObject* shapeNode = node->firstChild();
  ASSERT_NE(shapeNode, nullptr);
  EXPECT_EQ(shapeNode->getToplevel(), top);
  // A node outside every timeline has none.
  auto* loose = new (gc) SObject(*player);
  EXPECT_EQ(loose->getToplevel(), nullptr);
  loose->destroy();
}

TEST_F(NodeQueriesTest, ListenerTypesOfASubtreeAreCountedOncePerType) {
  play();
  // The same two variables go into both counts, so the zeros checked first also mean the later
  // totals start from nothing.
  std::int32_t touches = 0, gestures = 0;
  rootNode()->sumListenerCounts(touches, gestures);
  EXPECT_EQ(touches, 0);
  EXPECT_EQ(gestures, 0);
  listen(sprite, "touchBegin", 1);
  listen(sprite, "touchBegin", 2);
  listen(sprite, "touchEnd", 3);
  listen(sprite, "gesturePan", 4);
  // Neither a touch nor a gesture type, so it must leave both totals alone.
  listen(sprite, "click", 5);
  SObject* shapeNode = node->firstChild();
  ASSERT_NE(shapeNode, nullptr);
  // The shape needs a script object before a listener can be added to it.
  auto* shape = static_cast<ScriptObject*>(core->createDisplayObjectFor(shapeNode, false));
  ASSERT_NE(shape, nullptr);
  listen(shape, "touchTap", 6);
  rootNode()->sumListenerCounts(touches, gestures);
  // The three are touchBegin and touchEnd on the sprite and touchTap on the shape below it;
  // gesturePan is the one gesture.
  EXPECT_EQ(touches, 3) << "touchBegin twice counts once";
  EXPECT_EQ(gestures, 1);
}

}  // namespace
}  // namespace display_api_test
