// Tests of the input event classes as script sees them (defaults, texts,
// clones, coercions) and of Multitouch over a player that records what it is
// asked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/events/gesture_event.h"
#include "api/events/keyboard_event.h"
#include "api/events/mouse_event.h"
#include "api/events/multitouch_class.h"
#include "api/events/text_event.h"
#include "api/events/touch_event.h"
#include "tests/api/events/events_test_support.h"
#include "vm/builtins/vector_object.h"

namespace events_test {
namespace {

// Events and classes are driven here through script's own view, constructor arguments and public
// properties, so accessors and coercions run as they would for a movie. GoogleTest makes a new
// fixture for each test, so the player, its recorded modes and the kept objects never carry over
// from one test to another.
class InputEventClassesTest : public ::testing::Test {
 protected:
  EventsFixture f;

  // Passes the type string alone, which leaves the remaining constructor parameters to the class's
  // defaults. The cast is unchecked, so classId must name an event class. The result isn't kept,
  // just as with the fixture's newEvent.
  EventObject* make(std::uint32_t classId, const char* type) {
    return static_cast<EventObject*>(f.top->constructWithFormat<"S">(f.top->playerClass(classId), f.str(type)));
  }
  // Takes class closures as well as instances, which is how the static constants and the
  // Multitouch properties are read.
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom value) { f.top->setPublicProperty(o->toAtom(), f.str(name), value); }
  // Null atoms are answered here and never reach atomToString, so a null property and a null
  // refused value both print as "null".
  std::string text(Atom a) { return atom::isNull(a) ? "null" : f.text(f.p.core->atomToString(a)); }
  std::string describe(ScriptObject* o) { return text(o->toAtom()); }
};

// The texts pin the defaults and also which properties each class prints, and in what order.
// Defaults differ between classes: coordinates start as NaN for mouse and touch events but as 0
// for gesture events, and scaleX and scaleY start at 1. An event that was never dispatched already
// prints eventPhase=2, while the gesture classes print their own phase, null here, in its place.
TEST_F(InputEventClassesTest, ConstructedWithTheTypeAloneEachClassHasItsDefaults) {
  struct Case {
    std::uint32_t classId;
    const char* type;
    std::string expected;  // toString
  };
  const Case cases[] = {
      {MouseEventClass::kPlayerClassId, "click",
       "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=NaN localY=NaN stageX=NaN "
       "stageY=NaN relatedObject=null ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0 "
       "commandKey=false controlKey=false clickCount=0]"},
      {KeyboardEventClass::kPlayerClassId, "keyDown",
       "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=0 keyCode=0 "
       "keyLocation=0 ctrlKey=false altKey=false shiftKey=false controlKey=false commandKey=false]"},
      {TextEventClass::kPlayerClassId, "textInput",
       "[TextEvent type=\"textInput\" bubbles=false cancelable=false eventPhase=2 text=\"\"]"},
      {TextEventClass::kIMEEventClassId, "imeComposition",
       "[IMEEvent type=\"imeComposition\" bubbles=false cancelable=false eventPhase=2 text=\"\" imeClient=null]"},
      {TouchEventClass::kPlayerClassId, "touchBegin",
       "[TouchEvent type=\"touchBegin\" bubbles=true cancelable=false eventPhase=2 touchPointID=0 "
       "isPrimaryTouchPoint=false localX=NaN localY=NaN stageX=NaN stageY=NaN sizeX=NaN sizeY=NaN pressure=NaN "
       "relatedObject=null ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]"},
      {GestureEventClass::kPlayerClassId, "gestureTwoFingerTap",
       "[GestureEvent type=\"gestureTwoFingerTap\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
       "stageX=0 stageY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]"},
      {PressAndTapGestureEventClass::kPlayerClassId, "gesturePressAndTap",
       "[PressAndTapGestureEvent type=\"gesturePressAndTap\" bubbles=true cancelable=false phase=null localX=0 "
       "localY=0 tapLocalX=0 tapLocalY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false "
       "controlKey=false]"},
      {GestureEventClass::kTransformGestureEventClassId, "gestureZoom",
       "[TransformGestureEvent type=\"gestureZoom\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
       "stageX=0 stageY=0 scaleX=1 scaleY=1 rotation=0 offsetX=0 offsetY=0 ctrlKey=false altKey=false "
       "shiftKey=false commandKey=false controlKey=false]"},
  };
  for (const Case& c : cases) {
    EventObject* event = make(c.classId, c.type);
    // Stops the test on a null event, because describe calls toAtom on it.
    ASSERT_NE(event, nullptr) << c.type;
    EXPECT_EQ(describe(event), c.expected);
  }
}

// The constants are read from the class closure, not from an instance. Each row gives the class
// id, the constant's name and the exact string that listeners register with.
TEST_F(InputEventClassesTest, ConstantsAreTheNamesTheClassesDeclare) {
  const struct {
    std::uint32_t classId;
    const char* constant;
    const char* value;
  } cases[] = {{259, "DOUBLE_CLICK", "doubleClick"},     {259, "CONTEXT_MENU", "contextMenu"},
               {268, "KEY_UP", "keyUp"},                 {260, "TEXT_INPUT", "textInput"},
               {381, "IME_START_COMPOSITION", "imeStartComposition"},
               {277, "TOUCH_ROLL_OUT", "touchRollOut"},  {278, "GESTURE_TWO_FINGER_TAP", "gestureTwoFingerTap"},
               {382, "GESTURE_PRESS_AND_TAP", "gesturePressAndTap"}, {383, "GESTURE_SWIPE", "gestureSwipe"},
               {97, "ALL", "all"},                       {228, "TOUCH_POINT", "touchPoint"}};
  for (const auto& c : cases) EXPECT_EQ(text(get(f.top->playerClass(c.classId), c.constant)), c.value) << c.constant;
}

TEST_F(InputEventClassesTest, SettersCoerceAndFlagsStayApart) {
  EventObject* key = make(KeyboardEventClass::kPlayerClassId, "keyDown");
  set(key, "charCode", f.p.core->intToAtom(-1));
  set(key, "keyCode", f.p.core->intToAtom(-1));
  // Both properties are unsigned 32-bit values, so -1 wraps to 2^32 - 1 = 4294967295 and isn't
  // clamped or refused.
  EXPECT_EQ(text(get(key, "charCode")), "4294967295");
  EXPECT_EQ(text(get(key, "keyCode")), "4294967295");
  set(key, "ctrlKey", atom::kTrue);
  EXPECT_EQ(get(key, "controlKey"), atom::kFalse) << "ctrlKey and controlKey are independent";
  EventObject* mouse = make(MouseEventClass::kPlayerClassId, "click");
  // A write to a property that has only a getter throws, and thrownBy catches the error so that
  // its id can be checked.
  const vm_test::ThrownError e = f.thrownBy([&] { set(mouse, "clickCount", f.p.core->intToAtom(2)); });
  EXPECT_TRUE(e.thrown) << "clickCount is read-only";
  EXPECT_EQ(e.id, 1074);
}

TEST_F(InputEventClassesTest, ClonesCarryTheConstructorValuesButNotTheInaccessibleMark) {
  StandInDisplayObject* related = f.newInteractive();
  // Each format letter types one argument: S the string, b a boolean, n a number, i an integer, o
  // an object. The fourteen letters must match the fourteen arguments in order and type. Values
  // are chosen away from the defaults, such as delta 3 and clickCount 2, so a value the clone
  // dropped would show in its text.
  auto* mouse = static_cast<MouseEventObject*>(f.top->constructWithFormat<"Sbbnnobbbbibbi">(
      f.top->playerClass(MouseEventClass::kPlayerClassId), f.str("click"), true, true, 1.5, 2.5, related, true,
      false, true, false, 3, true, false, 2));
  set(mouse, "isRelatedObjectInaccessible", atom::kTrue);
  // Here bubbles is false and cancelable true, both the reverse of the defaults. The NaN lands in
  // sizeX.
  auto* touch = static_cast<TouchEventObject*>(f.top->constructWithFormat<"Sbbibnnnnnobbbbb">(
      f.top->playerClass(TouchEventClass::kPlayerClassId), f.str("touchTap"), false, true, 7, true, 1.0, 2.0,
      std::nan(""), 4.0, 0.5, related, false, true, false, true, false));
  set(touch, "isRelatedObjectInaccessible", atom::kTrue);
  // Comparing texts lets the NaN in sizeX match, since NaN never equals itself as a number.
  // toString doesn't print the inaccessible mark, so that needs its own check. The relatedObject
  // atoms are compared for identity, which equal texts alone wouldn't prove.
  for (EventObject* event : std::initializer_list<EventObject*>{mouse, touch}) {
    const std::string original = describe(event);
    const Atom copy = f.top->callMethodWithFormat<"">(event->toAtom(), f.str("clone"));
    // Must hold before atom::pointer reads the atom as an object.
    ASSERT_TRUE(atom::isNonNull(copy, AtomKind::Object));
    EXPECT_EQ(describe(atom::pointer<ScriptObject>(copy)), original);
    EXPECT_EQ(get(atom::pointer<ScriptObject>(copy), "isRelatedObjectInaccessible"), atom::kFalse);
    EXPECT_EQ(get(atom::pointer<ScriptObject>(copy), "relatedObject"), related->toAtom()) << "shared, not copied";
  }
}

TEST_F(InputEventClassesTest, MultitouchAsksThePlayer) {
  EventsTestPlayer& player = f.player();
  // Has to precede the mode call: the test player accepts a nonzero mode only if it shares a bit
  // with support. With 3, mode 2 passes (2 & 3 = 2); with the initial 0 it would be refused.
  player.support = 3;
  ASSERT_TRUE(player.setMultitouchInputMode(2));  // as the platform player starts
  // Drops the setup call, so the sequences below list only what the script's setter asked for.
  player.modesSet.clear();
  ClassClosure* multitouch = f.top->playerClass(MultitouchClass::kPlayerClassId);
  const auto mode = [&] { return text(get(multitouch, "inputMode")); };
  EXPECT_EQ(mode(), "gesture");
  EXPECT_EQ(get(multitouch, "supportsTouchEvents"), atom::kTrue);
  EXPECT_EQ(get(multitouch, "supportsGestureEvents"), atom::kTrue);
  EXPECT_EQ(text(get(multitouch, "maxTouchPoints")), "5");

  set(multitouch, "inputMode", f.str("touchPoint")->toAtom());
  EXPECT_EQ(player.modesSet, (std::vector<std::int32_t>{0, 1})) << "every change passes through none";
  set(multitouch, "inputMode", f.str("touchPoint")->toAtom());
  EXPECT_EQ(player.modesSet.size(), 2u) << "the same mode calls nothing";
  set(multitouch, "inputMode", f.str("gesture")->toAtom());
  EXPECT_EQ(player.modesSet, (std::vector<std::int32_t>{0, 1, 0, 2}));

  // Names must match exactly, including case. Null has an error of its own, 2007, apart from the
  // 2008 for an unknown name.
  const struct {
    Atom value;
    std::int32_t error;
  } refused[] = {{f.str("mouse")->toAtom(), 2008},
                 {f.str("TOUCHPOINT")->toAtom(), 2008},
                 {f.str("")->toAtom(), 2008},
                 {atom::kNullString, 2007}};
  for (const auto& r : refused) {
    const vm_test::ThrownError e = f.thrownBy([&] { set(multitouch, "inputMode", r.value); });
    EXPECT_EQ(e.id, r.error) << text(r.value);
  }
  // The count stays at the four calls from before, so a name is checked ahead of the first call to
  // the player. Not even the leading 0 is sent, which is why the mode is still "gesture".
  EXPECT_EQ(player.modesSet.size(), 4u) << "refused names reach nothing";
  EXPECT_EQ(mode(), "gesture");

  // Multitouch has only static members to offer script, and constructing it throws.
  const vm_test::ThrownError e = f.thrownBy([&] { multitouch->construct(0, nullptr); });
  EXPECT_EQ(e.id, 2012);
}

// With support 0 the player accepts mode 0, then records mode 1 and refuses it (1 & 0 = 0). The
// setter ignores that refusal and throws nothing, so script learns of it only by reading inputMode
// back as "none".
TEST_F(InputEventClassesTest, APlayerWithoutMultitouchAcceptsTheSettingSilently) {
  EventsTestPlayer& player = f.player();  // the base answers: no support
  ClassClosure* multitouch = f.top->playerClass(MultitouchClass::kPlayerClassId);
  set(multitouch, "inputMode", f.str("touchPoint")->toAtom());
  EXPECT_EQ(player.modesSet, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(text(get(multitouch, "inputMode")), "none");
  // Without support the list is null, not an empty vector, so script has to test for null before
  // using it.
  EXPECT_EQ(get(multitouch, "supportedGestures"), atom::kNullObject);
  EXPECT_EQ(get(multitouch, "supportsTouchEvents"), atom::kFalse);
}

}  // namespace
}  // namespace events_test
