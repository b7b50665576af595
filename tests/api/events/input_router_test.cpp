// Tests of the view's input routing: click and double-click timing on a
// virtual clock, key codes and the typed character, a prevented key down
// dropping its press, and the touch events of one touch point.
#include "api/events/input_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/events/keyboard_event.h"
#include "api/events/mouse_event.h"
#include "platform/host/clock.h"
#include "player/core/input_event_data.h"
#include "player/core/sprax_key.h"
#include "tests/api/events/events_test_support.h"

namespace events_test {
namespace {

// The fixture sets a stage and two boxes, button and other, before an InputRouter and gives each
// of the three objects a recording listener for the eleven event types. Tests feed pointer, key
// and touch input to the router and compare the entries in log, in order. Time comes from the
// virtual clock, so a test moves it by hand to set the gap between clicks.
class InputRouterTest : public ::testing::Test {
 protected:
  InputRouterTest() {
    stage = f.newInteractive();
    stage->stageItself = true;
    button = f.newInteractive(stage, stage);
    other = f.newInteractive(stage, stage);
    targets.stage = stage;
    // The boxes meet at x = 200: a point at x 10 or 20 hits button, one at 300 hits other, and
    // 1000 hits neither.
    targets.boxes = {{button, 0, 0, 200, 200}, {other, 200, 0, 400, 200}};
    // Everything the objects raise is written down as "object type/detail".
    for (const char* type : {"mouseDown", "mouseUp", "click", "doubleClick", "keyDown", "keyUp", "textInput",
                             "touchBegin", "touchMove", "touchEnd", "touchTap"}) {
      for (auto [object, label] : {std::pair{button, "button"}, std::pair{other, "other"}, std::pair{stage, "stage"}}) {
        f.add(object, type, f.listener(0, [this, label = std::string(label)](EventObject* e) {
          // A listener that runs on an object other than the target writes nothing, so one event
          // gives one entry even if it also reaches the stage.
          if (e->currentTarget() != e->target()) return;  // the target's own record only
          log.push_back(label + " " + f.text(e->type()) + detail(e));
          // This comes after the push to log, so a prevented keyDown is still recorded.
          if (preventKeyDown && e->type() == f.str("keyDown")) e->preventDefault();
        }));
      }
    }
  }

  // The suffix depends on the event's player class and is read through public properties. A mouse
  // event gives "/" and its clickCount, a keyboard event for 'a' gives "/97,65", and a touch event
  // gives nothing.
  std::string detail(EventObject* e) {
    const auto get = [&](const char* name) { return f.text(f.p.core->atomToString(f.top->getPublicProperty(e->toAtom(), f.str(name)))); };
    if (f.top->isPlayerClassInstance(e->toAtom(), MouseEventClass::kPlayerClassId)) return "/" + get("clickCount");
    if (f.top->isPlayerClassInstance(e->toAtom(), KeyboardEventClass::kPlayerClassId))
      return "/" + get("charCode") + "," + get("keyCode");
    if (f.top->isPlayerClassInstance(e->toAtom(), EventDispatcherObject::kTextEventClass)) return "/" + get("text");
    return "";
  }
  // The clock does not move between press and release, so two calls in a row count as 0 ms apart.
  void click(std::int32_t x, std::int32_t y) {
    router.pointerEvent(InputRouter::PointerKind::kPress, x, y, InputRouter::kCountClicks);
    router.pointerEvent(InputRouter::PointerKind::kRelease, x, y, InputRouter::kCountClicks);
  }
  static SpraxKey key(std::int32_t value, bool special = false) {
    return SpraxKey(value, special, false, false, false, false, false, false, true, 0);
  }

  EventsFixture f;
  VirtualClock clock{100000000};
  ScopedHostClock useClock{clock};
  StandInDisplayObject* stage;
  StandInDisplayObject* button;
  StandInDisplayObject* other;
  BoxTargets targets;
  // The router is built while targets is still empty. The constructor body and the tests fill in
  // stage, boxes and focus later, so the router has to see those changes.
  InputRouter router{f.p.core, targets};
  std::vector<std::string> log;
  bool preventKeyDown = false;
};

TEST_F(InputRouterTest, TwoQuickClicksOnADoubleClickObjectMakeADoubleClick) {
  struct Case {
    const char* name;
    bool doubleClickEnabled;
    std::uint64_t gapMs;
    std::vector<std::string> second;  // what the second click raises
  };
  // The limit itself is outside the double-click time: 499 ms still pairs and 500 ms does not. The
  // 10 ms case shows that a short gap is not enough without the object's doubleClick flag.
  const Case cases[] = {
      {"499_ms", true, 499, {"button mouseDown/-1", "button mouseUp/2", "button doubleClick/0"}},
      {"500_ms", true, 500, {"button mouseDown/-1", "button mouseUp/0", "button click/0"}},
      {"not_enabled", false, 10, {"button mouseDown/-1", "button mouseUp/0", "button click/0"}},
  };
  for (const Case& c : cases) {
    // A new router per case has no earlier click to pair with, so the first click is plain in all
    // three.
    InputRouter fresh(f.p.core, targets);
    button->doubleClick = c.doubleClickEnabled;
    log.clear();
    fresh.pointerEvent(InputRouter::PointerKind::kPress, 10, 10, InputRouter::kCountClicks);
    fresh.pointerEvent(InputRouter::PointerKind::kRelease, 10, 10, InputRouter::kCountClicks);
    EXPECT_EQ(log, (std::vector<std::string>{"button mouseDown/-1", "button mouseUp/0", "button click/0"})) << c.name;
    log.clear();
    clock.advanceMilliseconds(c.gapMs);
    fresh.pointerEvent(InputRouter::PointerKind::kPress, 10, 10, InputRouter::kCountClicks);
    fresh.pointerEvent(InputRouter::PointerKind::kRelease, 10, 10, InputRouter::kCountClicks);
    EXPECT_EQ(log, c.second) << c.name;
  }
}

// The first two clicks are used up as a pair, so the third starts a new count. Without that, log
// would end in another doubleClick.
TEST_F(InputRouterTest, AThirdQuickClickIsAPlainClickAndAReleaseElsewhereNoClick) {
  button->doubleClick = true;
  click(10, 10);
  click(10, 10);
  log.clear();
  click(10, 10);
  EXPECT_EQ(log.back(), "button click/0");
  log.clear();
  router.pointerEvent(InputRouter::PointerKind::kPress, 10, 10, InputRouter::kCountClicks);
  // The release goes to the object under it, not to the pressed one, and since the two differ
  // neither gets a click.
  router.pointerEvent(InputRouter::PointerKind::kRelease, 300, 10, InputRouter::kCountClicks);
  EXPECT_EQ(log, (std::vector<std::string>{"button mouseDown/-1", "other mouseUp/0"}));
  log.clear();
  click(1000, 1000);
  EXPECT_EQ(log, (std::vector<std::string>{"stage mouseDown/-1", "stage mouseUp/0", "stage click/0"}))
      << "the stage takes what hits nothing";
}

TEST_F(InputRouterTest, KeysCarryTheirCodesAndTypedCharactersBecomeTextInput) {
  f.p.host.swfVersion = 10;
  targets.focus = button;
  for (const SpraxKey& k : {key('a'), key(SpraxKey::kEscape, true), key('~')}) {
    router.keyDown(k);
    router.keyPress(k, false);
    router.keyUp(k);
  }
  // Escape passes through keyPress like the others but adds no textInput. For letters the two
  // codes differ, as with 'a', which has charCode 97 and keyCode 65.
  EXPECT_EQ(log, (std::vector<std::string>{"button keyDown/97,65", "button textInput/a", "button keyUp/97,65",
                                           "button keyDown/27,27", "button keyUp/27,27", "button keyDown/126,192",
                                           "button textInput/~", "button keyUp/126,192"}));
}

TEST_F(InputRouterTest, APreventedKeyDownDropsItsPressUnlessForced) {
  f.p.host.swfVersion = 10;
  targets.focus = button;
  preventKeyDown = true;
  router.keyDown(key('b'));
  EXPECT_FALSE(router.keyPress(key('b'), false));
  router.keyDown(key('c'));
  // The key down of 'c' was prevented just like that of 'b'; the true argument alone lets its
  // character through.
  EXPECT_TRUE(router.keyPress(key('c'), true));
  EXPECT_EQ(log, (std::vector<std::string>{"button keyDown/98,66", "button keyDown/99,67", "button textInput/c"}));
  log.clear();
  EXPECT_TRUE(router.keyUp(key('c')));
  // A prevented key still counts as held, so 'b' has a release to report, even after 'c' was
  // pressed and released.
  EXPECT_TRUE(router.keyUp(key('b')));
  EXPECT_FALSE(router.keyUp(key('d'))) << "a release without a press is ignored";
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(InputRouterTest, ATouchThatEndsWhereItBeganIsATap) {
  TouchEventData touch;
  touch.id = 4;
  touch.x = 20;
  touch.stage = TouchEventData::kBegan;
  router.touchEvent(touch);
  touch.stage = TouchEventData::kMoved;
  router.touchEvent(touch);
  touch.stage = TouchEventData::kEnded;
  router.touchEvent(touch);
  // The same touch id is used again once its first touch has ended. This time the end at x = 300
  // falls on other, so other gets touchEnd and no touchTap follows.
  touch.stage = TouchEventData::kBegan;
  router.touchEvent(touch);
  touch.x = 300;
  touch.stage = TouchEventData::kEnded;
  router.touchEvent(touch);
  EXPECT_EQ(log, (std::vector<std::string>{"button touchBegin", "button touchMove", "button touchEnd",
                                           "button touchTap", "button touchBegin", "other touchEnd"}));
}

}  // namespace
}  // namespace events_test
