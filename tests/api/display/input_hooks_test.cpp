// The player's mouse, key and focus input reaching the display objects of a
// played movie: a sprite under the pointer takes its button events and
// clicks, mouseEnabled and doubleClickEnabled as script sets them, and the
// keyboard and focus events with their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/display/display_object.h"
#include "api/events/event_object.h"
#include "player/core/sprax_key.h"
#include "player/display/mouse_events.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"

namespace display_api_test {
namespace {

using namespace zemplar;

// The root holds sprite "s" (a 20-pixel square) at (1000, 1000) twips on a
// 200 x 200 pixel stage; its display object and the root's are made.
class InputHooksTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  InputHooksTest() {
    events_support::g_listenerHook = [this](int id, EventObject* event) {
      if (event == nullptr) return;
      heard.push_back(std::to_string(id) + ":" + vm_test::text(event->type()));
      events.push_back(event);
    };
  }
  ~InputHooksTest() override {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
  }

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
    place.matrix = swfw::Matrix::translate(1000, 1000);
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3))
        .add(swfw::defineShape(1, 1, {0, 400, 0, 400}, shape))
        .add(swfw::defineSprite(2, inside))
        .add(swfw::placeObject2(place))
        .add(swfw::showFrame());
    load(movieOf(tags));
    ASSERT_NE(top, nullptr);
    stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    runQueues();
    ASSERT_NE(rootObject(), nullptr);
    SObject* node = rootNode()->firstChild();
    ASSERT_NE(node, nullptr);
    sprite = static_cast<DisplayObject*>(static_cast<ScriptObject*>(core->createDisplayObjectFor(node, false)));
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->node(), node);
  }
  void listen(ScriptObject* target, const char* type, int id) {
    FunctionObject* fn = events_support::newHookedListener(top, id);
    listeners.push_back(fn);
    static_cast<void>(call(target, "addEventListener", {str(type)->toAtom(), fn->toAtom()}));
  }
  void mouse(MouseEventKind kind, std::int32_t x, std::int32_t y) {
    static_cast<void>(playerMouseEvent(*player, *stage, std::int32_t(kind), x, y, kCountClicks));
  }
  void click(std::int32_t x, std::int32_t y) {
    mouse(MouseEventKind::kLeftDown, x, y);
    mouse(MouseEventKind::kLeftUp, x, y);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(heard);
    events.clear();
    return out;
  }
  double number(ScriptObject* o, const char* name) { return core->toNumber(get(o, name)); }

  DisplayObject* sprite = nullptr;
  std::vector<std::string> heard;
  std::vector<EventObject*> events;  // of the last events, in order
  std::vector<FunctionObject*> listeners;
};

TEST_F(InputHooksTest, ASpriteUnderThePointerTakesItsButtonEventsAndTheRootHearsThemBubble) {
  play();
  for (const char* type : {"mouseDown", "mouseUp", "click", "doubleClick", "mouseOver", "rollOver"})
    listen(sprite, type, 1);
  listen(rootObject(), "click", 2);
  listen(rootObject(), "mouseDown", 2);

  mouse(MouseEventKind::kMove, 1100, 1200);
  EXPECT_EQ(take(), (std::vector<std::string>{"1:rollOver", "1:mouseOver"}));
  mouse(MouseEventKind::kLeftDown, 1100, 1200);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->target(), sprite) << "the sprite, not the square inside it";
  EXPECT_EQ(number(events[0], "localX"), 5) << "pixels from the sprite's origin";
  EXPECT_EQ(number(events[0], "localY"), 10);
  EXPECT_EQ(events[1]->target(), sprite) << "the root hears it bubble";
  EXPECT_EQ(take(), (std::vector<std::string>{"1:mouseDown", "2:mouseDown"}));
  mouse(MouseEventKind::kLeftUp, 1100, 1200);
  EXPECT_EQ(take(), (std::vector<std::string>{"1:mouseUp", "1:click", "2:click"}))
      << "no doubleClick without doubleClickEnabled";

  // Pressed on the sprite, released on empty stage: no click anywhere.
  mouse(MouseEventKind::kLeftDown, 1100, 1200);
  take();
  mouse(MouseEventKind::kLeftUp, 3000, 3000);
  EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(InputHooksTest, DoubleClickEnabledAndMouseEnabledAreThoseScriptSets) {
  play();
  listen(sprite, "click", 1);
  listen(sprite, "doubleClick", 1);
  listen(rootObject(), "click", 2);
  set(sprite, "doubleClickEnabled", atom::kTrue);
  click(1100, 1200);
  clock.advanceMilliseconds(499);
  click(1100, 1200);
  EXPECT_EQ(take(), (std::vector<std::string>{"1:click", "2:click", "1:doubleClick"}));

  // With mouseEnabled off the sprite takes nothing. The main timeline is a
  // root clip, which the search only looks through, so nothing is hit and
  // the click goes to the stage; no listener of the sprite or the main
  // timeline hears it.
  zemplar::DisplayObject* stageObject = zemplar::DisplayObject::of(stage->root());
  ASSERT_NE(stageObject, nullptr);
  listen(stageObject, "click", 3);
  set(sprite, "mouseEnabled", atom::kFalse);
  clock.advanceMilliseconds(1000);
  click(1100, 1200);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->target(), stageObject);
  EXPECT_EQ(take(), std::vector<std::string>{"3:click"});
}

TEST_F(InputHooksTest, KeyAndFocusEventsCarryTheirFields) {
  play();
  listen(sprite, "keyDown", 1);
  listen(sprite, "focusIn", 1);
  listen(sprite, "mouseFocusChange", 1);
  DisplayObjectHooks& hooks = *services;
  bool dispatched = false;
  EXPECT_FALSE(hooks.dispatchKeyboardEvent(sprite, InputEvent::kKeyDown, true, true, 'a', 65, 0, &dispatched));
  EXPECT_TRUE(dispatched);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(number(events[0], "charCode"), 'a');
  EXPECT_EQ(number(events[0], "keyCode"), 65);
  EXPECT_TRUE(top->isPlayerClassInstance(events[0]->toAtom(), 268)) << "a KeyboardEvent";

  take();
  EXPECT_FALSE(hooks.dispatchFocusEvent(sprite, InputEvent::kFocusIn, true, false, rootObject(), 0));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(atom::pointer<ScriptObject>(get(events[0], "relatedObject")), rootObject());

  // A listener that prevents the default makes the dispatch answer true.
  take();
  events_support::g_listenerHook = [this](int, EventObject* event) {
    heard.push_back(vm_test::text(event->type()));
    static_cast<void>(call(event, "preventDefault"));
  };
  EXPECT_TRUE(hooks.dispatchFocusEvent(sprite, InputEvent::kMouseFocusChange, true, true, nullptr, 0));
  EXPECT_EQ(take(), std::vector<std::string>{"mouseFocusChange"});
  EXPECT_EQ(hooks.stageOf(sprite), core->getStage());
}

}  // namespace
}  // namespace display_api_test
