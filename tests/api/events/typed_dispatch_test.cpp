// Tests of the typed dispatch routines: nothing is built without a listener,
// events nobody kept go with the next reap, pointer positions, related
// objects across sandboxes, preventDefault, update-after-event, gesture
// phases, coordinates that are not finite, the unhandled-error reports and
// the key record of text events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/events/event_names.h"
#include "api/events/keyboard_event.h"
#include "api/events/mouse_event.h"
#include "api/events/text_event.h"
#include "api/events/touch_event.h"
#include "gc/gc_roots.h"
#include "player/core/input_event_data.h"
#include "player/core/sprax_key.h"
#include "tests/api/events/events_test_support.h"
#include "tests/gc/gc_test_support.h"

namespace events_test {
namespace {

class TypedDispatchTest : public ::testing::Test {
 protected:
  EventsFixture f;

  // A running total held by the event class, so a test takes it before a dispatch and compares the
  // difference. The absolute value says nothing by itself.
  std::uint64_t eventsMade() { return static_cast<EventClass*>(f.top->playerClass(EventClass::kPlayerClassId))->eventsMade(); }
  // Looks the property up by its public name on the event's atom, as script does, so a computed
  // value such as stageX is worked out afresh at each call.
  Atom property(EventObject* event, const char* name) { return f.top->getPublicProperty(event->toAtom(), f.str(name)); }
  double number(EventObject* event, const char* name) { return f.p.core->toNumber(property(event, name)); }
  String* name(std::uint32_t index) { return f.p.core->constantString(index); }
};

// A security context that refuses every other context.
class IsolatedContext : public ScriptSecurityContext {
 public:
  // Access is decided by identity alone: two instances refuse each other, while objects sharing
  // one instance may reach each other. The flag plays no part.
  bool canAccess(ScriptSecurityContext* other, bool) override { return other == this; }
};

TEST_F(TypedDispatchTest, NothingIsBuiltWithoutAListener) {
  StandInDisplayObject* stage = f.newInteractive();
  stage->stageItself = true;
  StandInDisplayObject* target = f.newInteractive(stage, stage);
  // Taken before the first dispatch, so the check after the six typed calls covers all of them
  // together; one event built needlessly by any routine would raise the count.
  const std::uint64_t before = eventsMade();
  TouchEventData touch;
  GestureEventData gesture;
  EXPECT_FALSE(target->dispatchSimpleEvent(f.str("ping"), true, true));
  EXPECT_FALSE(target->dispatchMouseEvent(name(event_names::kClick), true, true, 20, 20, nullptr, 0, 0));
  EXPECT_FALSE(target->dispatchKeyboardEvent(name(event_names::kKeyDown), true, true, 65, 65, 0));
  EXPECT_FALSE(target->dispatchTouchEvent(name(event_names::kTouchBegin), true, false, touch, nullptr));
  EXPECT_FALSE(target->dispatchGestureEvent(f.str("gestureZoom"), true, false, gesture));
  EXPECT_FALSE(target->dispatchTextEvent(name(event_names::kTextInput), true, true, f.str("a"), nullptr));
  EXPECT_EQ(eventsMade(), before) << "no event object without a listener";

  f.add(stage, "click", f.listener(1));
  // Still false although a listener runs, because false only means that nothing prevented the
  // default. The counter and the journal are what prove the dispatch.
  EXPECT_FALSE(target->dispatchMouseEvent(name(event_names::kClick), true, true, 20, 20, nullptr, 0, 0));
  EXPECT_EQ(eventsMade(), before + 1) << "a listener on the stage is found through the chain";
  EXPECT_EQ(f.order(), std::vector<int>{1});
}

TEST_F(TypedDispatchTest, AnEventNobodyKeptGoesWithTheNextReapAndAKeptOneStays) {
  StandInDisplayObject* target = f.newInteractive();
  // Weak references let the test watch both events without holding them. A plain pointer to the
  // first event could not be checked after the reap, as its memory may be gone.
  Vxgc::GCWeakRef* seen[2] = {};
  int call = 0;
  f.add(target, "ping", f.listener(1, [&](EventObject* e) {
    // The weak reference itself is kept, not its event. Without that, the collector could take the
    // reference too, and the later get() would read a dead object.
    seen[call] = f.p.kept->keepPlain(f.p.gc->getWeakRef(e));
    if (call == 1) f.p.kept->keep(e);  // the second listener call keeps its event
    ++call;
  }));
  static_cast<void>(target->dispatchSimpleEvent(f.str("ping"), false, false));
  static_cast<void>(target->dispatchSimpleEvent(f.str("ping"), false, false));
  ASSERT_EQ(call, 2);
  // The finished dispatches may have left stale pointers to the first event in unused stack space.
  // Wiping it before the reap keeps such a leftover from making the event look still in use.
  vxgc_test::clearStackBelow();
  f.p.gc->reap(true);
  EXPECT_EQ(seen[0]->get<EventObject>(), nullptr) << "reclaimed by its count, through the reap";
  EXPECT_NE(seen[1]->get<EventObject>(), nullptr) << "a kept event lives on";
}

TEST_F(TypedDispatchTest, MousePositionsAreTruncatedToTwipsAndMadeLocal) {
  struct Case {
    const char* name;
    std::int32_t originX, originY;  // twips
    double stageX, stageY;          // twips
    double localX, localY;          // pixels
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Twenty twips make a pixel, and the fraction of a twip is dropped before the origin is
  // subtracted. For moved_target, 2201 - 2000 = 201 twips, which is 10.05 pixels; for
  // negative_toward_zero, -1.9 becomes -1 twip, or -0.05, where rounding down would give -0.1.
  // Infinities stop at the limits of a 32-bit integer.
  const Case cases[] = {
      {"fractions_truncated", 0, 0, 101.7, 50.2, 5.05, 2.5},
      {"negative_toward_zero", 0, 0, -1.9, -20.5, -0.05, -1.0},
      {"moved_target", 2000, 1000, 2201, 1000, 10.05, 0},
      {"nan_is_zero", 0, 0, std::nan(""), 40, 0, 2},
      {"infinity_saturates", 0, 0, inf, -inf, 2147483647 / 20.0, -2147483648.0 / 20.0},
  };
  for (const Case& c : cases) {
    // Each case needs a target of its own: the listener captures this iteration's seen by
    // reference, so a shared target would call earlier listeners whose array no longer exists.
    StandInDisplayObject* target = f.newInteractive();
    target->originX = c.originX;
    target->originY = c.originY;
    double seen[2] = {-1, -1};
    f.add(target, "mouseMove", f.listener(1, [&](EventObject* e) {
      seen[0] = number(e, "localX");
      seen[1] = number(e, "localY");
    }));
    // The return value is false both when nothing was dispatched and when no listener prevented
    // the default, so only this out parameter shows that the event really went out.
    bool dispatched = false;
    target->dispatchMouseEvent(name(event_names::kMouseMove), true, false, c.stageX, c.stageY, nullptr, 0, 0,
                               &dispatched);
    EXPECT_TRUE(dispatched) << c.name;
    EXPECT_DOUBLE_EQ(seen[0], c.localX) << c.name;
    EXPECT_DOUBLE_EQ(seen[1], c.localY) << c.name;
  }
}

// The event stores the local position in whole twips and adds the target's origin on reading. Thus
// 10.07 pixels is 201.4 twips, kept as 201, and 2000 + 201 = 2201 twips reads as 110.05. Then
// -0.07 is kept as -1 twip, giving 1999 twips or 99.95.
TEST_F(TypedDispatchTest, StageCoordinatesAreComputedThroughTheTargetOnEveryRead) {
  StandInDisplayObject* target = f.newInteractive();
  target->originX = 2000;  // (100, 50) pixels
  target->originY = 1000;
  std::vector<double> stageX;
  f.add(target, "mouseDown", f.listener(1, [&](EventObject* e) {
    static_cast<MouseEventObject*>(e)->set_localX(10.07);  // 201 twips, not 201.4
    stageX.push_back(number(e, "stageX"));
    static_cast<MouseEventObject*>(e)->set_localX(-0.07);  // -1 twip, not -2
    stageX.push_back(number(e, "stageX"));
    // Only the target moves here; the event is not touched. The stored -1 twip now reads as -0.05,
    // which a stage position cached at dispatch or by the setter would miss.
    target->originX = 0;
    stageX.push_back(number(e, "stageX"));
  }));
  target->dispatchMouseEvent(name(event_names::kMouseDown), true, false, 0, 0, nullptr, 0, 1);
  ASSERT_EQ(stageX.size(), 3u);
  EXPECT_DOUBLE_EQ(stageX[0], 110.05);
  EXPECT_DOUBLE_EQ(stageX[1], 99.95);
  EXPECT_DOUBLE_EQ(stageX[2], -0.05);
}

TEST_F(TypedDispatchTest, ARelatedObjectFromAnotherSandboxArrivesNullAndMarked) {
  IsolatedContext mine, theirs;
  StandInDisplayObject* target = f.newInteractive();
  target->context = &mine;
  StandInDisplayObject* sameSandbox = f.newInteractive();
  sameSandbox->context = &mine;
  StandInDisplayObject* otherSandbox = f.newInteractive();
  otherSandbox->context = &theirs;
  Atom related = 0;
  bool inaccessible = false;
  f.add(target, "mouseOver", f.listener(1, [&](EventObject* e) {
    related = property(e, "relatedObject");
    inaccessible = property(e, "isRelatedObjectInaccessible") == atom::kTrue;
  }));
  // The accepted case comes first, to show that the null below is due to the differing context and
  // not to related objects being dropped in general.
  target->dispatchMouseEvent(f.str("mouseOver"), true, false, 0, 0, sameSandbox, 0, 0);
  EXPECT_EQ(related, sameSandbox->toAtom());
  EXPECT_FALSE(inaccessible);
  // The event is still delivered; only the reference is withheld. The marker lets a listener tell
  // this null from the one it gets when there was no related object.
  target->dispatchMouseEvent(f.str("mouseOver"), true, false, 0, 0, otherSandbox, 0, 0);
  EXPECT_EQ(related, atom::kNullObject);
  EXPECT_TRUE(inaccessible);
}

TEST_F(TypedDispatchTest, TargetsAndRelatedObjectsMustBeInteractive) {
  StandInDisplayObject* plain = f.newDisplayObject();  // an EventDispatcher only
  StandInDisplayObject* interactive = f.newInteractive();
  f.add(plain, "click", f.listener(1));
  f.add(interactive, "click", f.listener(2));
  // Shared by both calls, since neither may set it. The first fails on its target, the second on
  // its related object although its target is interactive.
  bool dispatched = false;
  EXPECT_FALSE(plain->dispatchMouseEvent(name(event_names::kClick), true, true, 0, 0, nullptr, 0, 0, &dispatched));
  EXPECT_FALSE(interactive->dispatchMouseEvent(name(event_names::kClick), true, true, 0, 0, plain, 0, 0, &dispatched));
  EXPECT_FALSE(dispatched);
  EXPECT_TRUE(f.journal.empty());
}

// Both passes call preventDefault, yet the result follows the cancelable argument: true for the
// cancelable event, false for the other, where the call has no effect.
TEST_F(TypedDispatchTest, PreventDefaultCountsOnlyOnACancelableEvent) {
  StandInDisplayObject* target = f.newInteractive();
  f.add(target, "mouseDown", f.listener(1, [](EventObject* e) { e->preventDefault(); }));
  f.add(target, "keyDown", f.listener(2, [](EventObject* e) { e->preventDefault(); }));
  for (const bool cancelable : {true, false}) {
    EXPECT_EQ(target->dispatchMouseEvent(name(event_names::kMouseDown), true, cancelable, 0, 0, nullptr, 0, 1),
              cancelable);
    EXPECT_EQ(target->dispatchKeyboardEvent(name(event_names::kKeyDown), true, cancelable, 65, 65, 0), cancelable);
  }
}

TEST_F(TypedDispatchTest, UpdateAfterEventRendersOnceAfterTheDispatchAndClearsTheFlag) {
  EventsTestPlayer& player = f.player();
  StandInDisplayObject* target = f.newInteractive();
  auto* view = new (f.p.gc) ViewDisplayList();
  f.p.kept->keepPlain(view);
  target->displayList = view;
  // Starts at -1 so that the 0 expected later also proves the listener ran.
  int rendersSeenInListener = -1;
  f.add(target, "keyDown", f.listener(1, [&](EventObject* e) {
    // Two requests in one listener set the same flag, so they must lead to a single render once
    // the dispatch is over.
    static_cast<KeyboardEventObject*>(e)->updateAfterEvent();
    static_cast<KeyboardEventObject*>(e)->updateAfterEvent();
    rendersSeenInListener = view->renders;
  }));
  target->dispatchKeyboardEvent(name(event_names::kKeyDown), true, true, 97, 65, 0);
  EXPECT_EQ(rendersSeenInListener, 0) << "updateAfterEvent renders nothing itself";
  EXPECT_EQ(view->renders, 1);
  EXPECT_FALSE(player.m_updateAfterEvent);
  // A leftover flag from the keyDown dispatch would show here as a second render, since this
  // dispatch makes no request itself.
  target->dispatchKeyboardEvent(name(event_names::kKeyUp), true, false, 97, 65, 0);
  EXPECT_EQ(view->renders, 1) << "no request, no render";
}

TEST_F(TypedDispatchTest, GesturePhasesGiveOneEventEachBeginFirst) {
  struct Case {
    const char* name;
    std::uint8_t phases;
    std::vector<std::string> expected;
  };
  // The phases are bits, and each set bit gives one event, in the fixed order begin, update, end:
  // 7 sets all three. With no bit set there is still one event, whose phase is null. The all bit
  // comes after begin and gives the last event.
  const Case cases[] = {
      {"begin_and_end", GestureEventData::kPhaseBegin | GestureEventData::kPhaseEnd, {"begin", "end"}},
      {"all_only", GestureEventData::kPhaseAll, {"all"}},
      {"none", 0, {"(null)"}},
      {"update_begin_end", 7, {"begin", "update", "end"}},
      {"all_ends_the_walk", GestureEventData::kPhaseAll | GestureEventData::kPhaseBegin, {"begin", "all"}},
  };
  StandInDisplayObject* target = f.newInteractive();
  std::vector<std::string> phases;
  f.add(target, "gesturePan", f.listener(1, [&](EventObject* e) {
    const Atom phase = property(e, "phase");
    phases.push_back(atom::isNull(phase) ? "(null)" : f.text(atom::pointer<String>(phase)));
  }));
  for (const Case& c : cases) {
    phases.clear();
    GestureEventData gesture;
    gesture.phase = c.phases;
    // Makes the record a transform gesture.
    gesture.isTransform = 1;
    target->dispatchGestureEvent(f.str("gesturePan"), true, false, gesture);
    EXPECT_EQ(phases, c.expected) << c.name;
  }
}

TEST_F(TypedDispatchTest, GestureClassesFollowTheRecordsKindAndType) {
  StandInDisplayObject* target = f.newInteractive();
  target->originX = 200;
  std::vector<std::string> texts;
  for (const char* type : {"gestureTwoFingerTap", "gestureZoom", "gesturePressAndTap"})
    f.add(target, type, f.listener(1, [&](EventObject* e) { texts.push_back(f.text(f.p.core->atomToString(e->toAtom()))); }));
  // One record serves all three dispatches. With the origin at 200, x = 400 twips gives stageX 20
  // and localX (400 - 200) / 20 = 10. The offsets 7 and 8 are passed on unscaled, and the
  // press-and-tap event reads the same two fields as its tap position. scaleY and rotation keep
  // the record's defaults, 1 and 0.
  GestureEventData gesture;
  gesture.x = 400;
  gesture.y = 60;
  gesture.scaleX = 2;
  gesture.offsetX = 7;
  gesture.offsetY = 8;
  target->dispatchGestureEvent(f.str("gestureTwoFingerTap"), true, false, gesture);
  gesture.isTransform = 1;
  target->dispatchGestureEvent(f.str("gestureZoom"), true, false, gesture);
  target->dispatchGestureEvent(f.str("gesturePressAndTap"), true, false, gesture);
  ASSERT_EQ(texts.size(), 3u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the properties
  // after stageY are left unchecked.
  EXPECT_EQ(texts[0].rfind("[GestureEvent type=\"gestureTwoFingerTap\" bubbles=true cancelable=false phase=null "
                           "localX=10 localY=3 stageX=20 stageY=3", 0), 0u) << texts[0];
  EXPECT_NE(texts[1].find("[TransformGestureEvent type=\"gestureZoom\""), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("scaleX=2 scaleY=1 rotation=0 offsetX=7 offsetY=8"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("[PressAndTapGestureEvent type=\"gesturePressAndTap\""), std::string::npos) << texts[2];
  EXPECT_NE(texts[2].find("tapLocalX=7 tapLocalY=8"), std::string::npos) << texts[2];
}

// Converting a NaN or an infinity straight to an integer is undefined in C++, so the routine must
// settle these values first. NaN becomes 0, and 201.9 twips is cut to 201, or 10.05 pixels.
TEST_F(TypedDispatchTest, TouchPositionsThatAreNotFiniteAreClampedNotCast) {
  struct Case {
    const char* name;
    float x;
    double localX;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"twips", 201.9f, 10.05},
      {"nan", std::nanf(""), 0},
      {"plus_infinity", inf, 2147483647 / 20.0},
      {"minus_infinity", -inf, -2147483648.0 / 20.0},
  };
  StandInDisplayObject* target = f.newInteractive();
  double seen = -1;
  f.add(target, "touchMove", f.listener(1, [&](EventObject* e) { seen = number(e, "localX"); }));
  for (const Case& c : cases) {
    TouchEventData touch;
    touch.x = c.x;
    // The pressure gets the same odd value, so the dispatch has to get through it as well, though
    // only localX is compared.
    touch.pressure = c.x;
    target->dispatchTouchEvent(name(event_names::kTouchMove), true, false, touch, nullptr);
    EXPECT_DOUBLE_EQ(seen, c.localX) << c.name;
  }
}

TEST_F(TypedDispatchTest, ErrorsNobodyListensToAreReportedOnTheConsole) {
  EventDispatcherObject* d = f.newDispatcher();
  // Counts afresh at each call, so it can be compared with a number saved earlier.
  const auto lines = [&] { return f.p.host.lines.size(); };
  std::size_t before = lines();
  d->dispatchStatusEvent(f.str("status"), false, false, "Some.Code", "warning");
  EXPECT_EQ(lines(), before) << "a warning is no error";
  d->dispatchStatusEvent(f.str("status"), false, false, "Some.Code", "error");
  ASSERT_EQ(lines(), before + 1);
  EXPECT_NE(f.p.host.lines.back().find("StatusEvent"), std::string::npos) << f.p.host.lines.back();
  EXPECT_NE(f.p.host.lines.back().find(" level=error, code=Some.Code"), std::string::npos);

  // The status error above added a line, so the count is taken again before the next report.
  before = lines();
  d->dispatchIOErrorEvent(f.str("ioError"), false, false, 2032, f.str("http://example.invalid/x"));
  ASSERT_EQ(lines(), before + 1);
  const std::string line = f.p.host.lines.back();
  EXPECT_NE(line.find("IOErrorEvent"), std::string::npos) << line;
  // The expected text comes from the core's own formatter, so the test holds whatever wording
  // error 2032 has.
  EXPECT_NE(line.find(" text=" + f.text(f.p.core->formatErrorText(2032))), std::string::npos) << line;
  EXPECT_EQ(line.find("example.invalid"), std::string::npos) << "the report leaves the URL out: " << line;
}

TEST_F(TypedDispatchTest, SubtreeDispatchRunsDepthFirstInSiblingOrder) {
  StandInDisplayObject* container = f.newInteractive();
  StandInDisplayObject* first = f.newInteractive(container);
  StandInDisplayObject* grandchild = f.newInteractive(first);
  StandInDisplayObject* second = f.newInteractive(container);
  // The subtree walk needs these links as well as the parents given above. Ids are handed out in
  // the expected order: container, first, its grandchild, then second, so a breadth-first walk
  // would give 1, 2, 4, 3.
  container->firstChild = first;
  first->nextSibling = second;
  first->firstChild = grandchild;
  int id = 0;
  for (StandInDisplayObject* o : {container, first, grandchild, second}) f.add(o, "addedToStage", f.listener(++id));
  // Bubbling is off, so an ancestor's listener does not run again for a descendant's event and
  // each id appears once.
  container->dispatchSimpleEventToSubtree(f.str("addedToStage"), false, false);
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TypedDispatchTest, ATextEventsCloneOwnsItsOwnCopyOfTheKeyRecord) {
  StandInDisplayObject* target = f.newInteractive();
  ScriptSecurityContext* someContext = &f.p.context;
  SpraxKey key('x', false, false, false, false, false, false, false, true, 0);
  // Set to something other than null on purpose; otherwise the later check that the event's record
  // has no context would prove nothing.
  key.m_securityContext = someContext;
  TextEventObject* original = nullptr;
  TextEventObject* copy = nullptr;
  f.add(target, "textInput", f.listener(1, [&](EventObject* e) {
    // Both events are kept because they are examined after the dispatch has returned, when nothing
    // else need hold them.
    original = f.p.kept->keep(static_cast<TextEventObject*>(e));
    const Atom cloned = f.top->callMethodWithFormat<"">(e->toAtom(), f.str("clone"));
    copy = f.p.kept->keep(atom::pointer<TextEventObject>(cloned));
  }));
  target->dispatchTextEvent(name(event_names::kTextInput), true, true, f.str("x"), &key);
  ASSERT_NE(original, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(original->keyRecord(), nullptr);
  ASSERT_NE(copy->keyRecord(), nullptr);
  EXPECT_NE(copy->keyRecord(), original->keyRecord()) << "a block of its own";
  EXPECT_EQ(copy->keyRecord()->keyValue, 'x');
  EXPECT_EQ(original->keyRecord()->m_securityContext, nullptr) << "the last word is not carried";
  // Copying an event's record from itself keeps it whole.
  original->copyNativeData(original);
  ASSERT_NE(original->keyRecord(), nullptr);
  EXPECT_EQ(original->keyRecord()->keyValue, 'x');
  EXPECT_TRUE(original->keyRecord()->isDown);
  // A script-made TextEvent has none, and neither has its clone.
  EventObject* made = static_cast<EventObject*>(
      f.top->constructWithFormat<"S">(f.top->playerClass(TextEventClass::kPlayerClassId), f.str("link")));
  EXPECT_EQ(static_cast<TextEventObject*>(made)->keyRecord(), nullptr);
}

TEST(EventNamesTest, IndicesNameTheirTexts) {
  // Declared before the instance, so it is destroyed after it.
  player_vm_test::PlayerCoreHeap heap;
  player_vm_test::PlayerCoreInstance p;
  const struct {
    std::uint32_t index;
    const char* text;
  } names[] = {{event_names::kClick, "click"},           {event_names::kDoubleClick, "doubleClick"},
               {event_names::kKeyDown, "keyDown"},       {event_names::kKeyUp, "keyUp"},
               {event_names::kMouseDown, "mouseDown"},   {event_names::kMouseMove, "mouseMove"},
               {event_names::kMouseUp, "mouseUp"},       {event_names::kCode, "code"},
               {event_names::kLevel, "level"},           {event_names::kOutputProgress, "outputProgress"},
               {event_names::kSecurityError, "securityError"}, {event_names::kStatus, "status"},
               {event_names::kTextInput, "textInput"},   {event_names::kTimer, "timer"},
               {event_names::kTouchBegin, "touchBegin"}, {event_names::kTouchEnd, "touchEnd"},
               {event_names::kTouchMove, "touchMove"},   {event_names::kTouchTap, "touchTap"},
               {event_names::kGesturePressAndTap, "gesturePressAndTap"},
               {event_names::kIsRelatedObjectInaccessible, "isRelatedObjectInaccessible"},
               {event_names::kBegin, "begin"},           {event_names::kUpdate, "update"},
               {event_names::kEnd, "end"},               {event_names::kAll, "all"}};
  // The dispatch tests pass these indices in place of text, so one that named the wrong constant
  // would send events under another type without a compile error. The index is printed to show
  // which entry is off.
  for (const auto& n : names) EXPECT_EQ(p.text(p.core->constantString(n.index)), n.text) << n.index;
}

}  // namespace
}  // namespace events_test
