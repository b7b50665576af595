// Mouse events of ActionScript 3 content: click counting against the host
// clock, presses and releases on different objects, hover chains and their
// order by SWF version, and text fields that take no mouse events; touch
// points and their taps; gesture steps and their targets.
#include "player/display/mouse_events.h"

#include <gtest/gtest.h>

#include <cmath>

#include "player/core/input_event_data.h"
#include "player/core/touch_point_state.h"
#include "player/display/touch_events.h"

#include "tests/player/display/input_test_support.h"

namespace {

using input_test::InputStage;
using Events = std::vector<std::string>;

// Inside the parent "p": "a" at x 0..400 and "c" at 1000..1400 twips; "b"
// directly under the root at 2000..2400; all 0..400 high. Empty stage at
// x 3000.
struct Scene {
  InputStage s;
  SObject* p;
  SObject* a;
  SObject* c;
  SObject* b;
  explicit Scene(std::int32_t version = 10) : s(version) {
    p = s.sprite(&s.f.root(), 1, "p", {0, 0, 0, 0});
    rectSetEmpty(p->m_character->bounds);
    a = s.sprite(p, 1, "a", {0, 400, 0, 400});
    c = s.sprite(p, 2, "c", {1000, 1400, 0, 400});
    b = s.sprite(&s.f.root(), 2, "b", {2000, 2400, 0, 400});
  }
  bool event(MouseEventKind kind, std::int32_t x, std::int32_t clickCount = kCountClicks, bool* handled = nullptr) {
    return playerMouseEvent(*s.f.player, *s.f.stage, std::int32_t(kind), x, 100, clickCount, handled);
  }
  void clickOn(std::int32_t x) {
    event(MouseEventKind::kLeftDown, x);
    event(MouseEventKind::kLeftUp, x);
  }
};

TEST(MouseEventsTest, ReleasesCountClicksByTheClock) {
  struct Case {
    const char* name;
    bool doubleClickEnabled;
    std::int64_t gapMs;
    Events second;  // what the second release sends
  };
  const Case cases[] = {
      {"499_ms_double_click", true, 499, {"a:mouseUp(count=2)", "a:doubleClick"}},
      {"500_ms_two_clicks", true, 500, {"a:mouseUp", "a:click"}},
      {"not_enabled_clicks", false, 100, {"a:mouseUp", "a:click"}},
  };
  for (const Case& c : cases) {
    Scene sc;
    if (c.doubleClickEnabled) sc.s.hooks.doubleClick.insert(sc.s.object(sc.a));
    sc.clickOn(100);
    EXPECT_EQ(sc.s.take(), (Events{"a:mouseDown(count=-1)", "a:mouseUp", "a:click"})) << c.name;
    sc.s.f.clock.advanceMilliseconds(c.gapMs);
    sc.event(MouseEventKind::kLeftDown, 100);
    sc.s.take();
    sc.event(MouseEventKind::kLeftUp, 100);
    EXPECT_EQ(sc.s.take(), c.second) << c.name;
  }
}

TEST(MouseEventsTest, AThirdQuickReleaseAfterADoubleClickIsAClick) {
  Scene sc;
  sc.s.hooks.doubleClick.insert(sc.s.object(sc.a));
  for (int i = 0; i < 3; ++i) {
    sc.clickOn(100);
    sc.s.f.clock.advanceMilliseconds(100);
  }
  const Events events = sc.s.take();
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[5], "a:doubleClick");
  EXPECT_EQ(events[8], "a:click");
}

TEST(MouseEventsTest, AMoveBetweenReleasesEndsTheDoubleClick) {
  Scene sc;
  sc.s.hooks.doubleClick.insert(sc.s.object(sc.a));
  sc.clickOn(100);
  sc.event(MouseEventKind::kMove, 120);
  sc.clickOn(100);
  EXPECT_EQ(sc.s.take().back(), "a:click");
}

TEST(MouseEventsTest, PressOnOneObjectAndReleaseOnAnotherIsNoClick) {
  Scene sc;
  bool handled = false;
  sc.event(MouseEventKind::kLeftDown, 100, 1, &handled);
  EXPECT_FALSE(handled);
  sc.event(MouseEventKind::kLeftUp, 1100, 1);
  EXPECT_EQ(sc.s.take(), (Events{"a:mouseDown(count=1)", "c:mouseUp"}));
  // The press's own answer comes back as handled.
  sc.s.hooks.prevent.insert("a:mouseDown");
  EXPECT_TRUE(sc.event(MouseEventKind::kLeftDown, 100, 1, &handled));
  EXPECT_TRUE(handled);
}

TEST(MouseEventsTest, APlatformCountIsPassedForTheSameObjectOnly) {
  Scene sc;
  sc.event(MouseEventKind::kLeftDown, 100, 1);
  sc.event(MouseEventKind::kLeftUp, 100, 1);
  sc.event(MouseEventKind::kLeftDown, 100, 2);
  sc.event(MouseEventKind::kLeftUp, 100, 2);
  EXPECT_EQ(sc.s.take(), (Events{"a:mouseDown(count=1)", "a:mouseUp(count=1)", "a:click", "a:mouseDown(count=2)",
                                 "a:mouseUp(count=2)", "a:click"}));
}

TEST(MouseEventsTest, RightAndMiddleButtonsClickOnThePressedObject) {
  Scene sc;
  sc.event(MouseEventKind::kRightDown, 100, 1);
  sc.event(MouseEventKind::kRightUp, 100, 1);
  sc.event(MouseEventKind::kMiddleDown, 100, 1);
  sc.event(MouseEventKind::kMiddleUp, 2100, 1);
  EXPECT_EQ(sc.s.take(), (Events{"a:rightMouseDown(count=1)", "a:rightMouseUp(count=1)", "a:rightClick",
                                 "a:middleMouseDown(count=1)", "b:middleMouseUp"}));
}

TEST(MouseEventsTest, HoverChainsLoseTheirCommonAncestors) {
  Scene sc;
  // Nothing was hovered: the whole chain, stage included, rolls over.
  sc.event(MouseEventKind::kMove, 100);
  EXPECT_EQ(sc.s.take(), (Events{"a:mouseMove", "a:rollOver", "p:rollOver", "stage:rollOver", "a:mouseOver"}));
  // To the sibling under the same parent: the parent hears nothing.
  sc.event(MouseEventKind::kMove, 1100);
  EXPECT_EQ(sc.s.take(), (Events{"c:mouseMove", "a:mouseOut(related=c)", "a:rollOut(related=c)",
                                 "c:rollOver(related=a)", "c:mouseOver(related=a)"}));
  // To empty stage: out of the object and its ancestors below the stage.
  sc.event(MouseEventKind::kMove, 3000);
  EXPECT_EQ(sc.s.take(), (Events{"stage:mouseMove", "c:mouseOut", "c:rollOut", "p:rollOut"}));
  sc.event(MouseEventKind::kMove, 3100);
  EXPECT_EQ(sc.s.take(), (Events{"stage:mouseMove"}));
}

TEST(MouseEventsTest, RollOverOrderFollowsTheSwfVersion) {
  struct Case {
    std::int32_t version;
    Events over;
  };
  const Case cases[] = {
      {9, {"p:rollOver(related=b)", "a:rollOver(related=b)"}},
      {10, {"a:rollOver(related=b)", "p:rollOver(related=b)"}},
  };
  for (const Case& c : cases) {
    Scene sc(c.version);
    sc.event(MouseEventKind::kHoverRefresh, 2100);
    sc.s.take();
    sc.event(MouseEventKind::kHoverRefresh, 100);
    Events expected{"b:mouseOut(related=a)", "b:rollOut(related=a)"};
    expected.insert(expected.end(), c.over.begin(), c.over.end());
    expected.push_back("a:mouseOver(related=b)");
    EXPECT_EQ(sc.s.take(), expected) << c.version;
  }
}

TEST(MouseEventsTest, AnObjectThatLeftTheStageRollsOutItsFormerAncestors) {
  Scene sc;
  sc.event(MouseEventKind::kHoverRefresh, 100);
  sc.s.take();
  // "p" keeps "a" alive while it is off the stage.
  sc.s.f.root().unlinkChild(sc.p);
  sc.p->m_parent = nullptr;
  sc.event(MouseEventKind::kLeave, 0);
  EXPECT_EQ(sc.s.take(), (Events{"a:mouseOut", "a:rollOut", "p:rollOut"}));
  sc.s.f.root().linkChildBefore(sc.p, sc.s.f.root().firstChild());
  sc.p->m_parent = &sc.s.f.root();
}

TEST(MouseEventsTest, TextFieldsRefusingMouseEventsGetNone) {
  struct NoMouseField : display_test::FakeTextField {
    std::uint32_t editFlags() const override { return flags; }
    std::uint32_t flags = DisplayTextField::kNoMouseEvents;
  };
  Scene sc;
  auto* field = new (sc.s.f.fx.gc) NoMouseField();
  sc.a->setTextField(field);
  sc.event(MouseEventKind::kLeftDown, 100);
  sc.event(MouseEventKind::kMove, 100);
  EXPECT_EQ(sc.s.take(), Events{});
  field->flags = 0;
  sc.event(MouseEventKind::kLeftDown, 100);
  EXPECT_EQ(sc.s.take(), (Events{"a:mouseDown(count=-1)"}));
  sc.a->setTextField(nullptr);
}

TEST(MouseEventsTest, NothingWhilePausedOrForUnknownKinds) {
  Scene sc;
  sc.s.f.player->m_paused = true;
  EXPECT_FALSE(sc.event(MouseEventKind::kLeftDown, 100));
  sc.s.f.player->m_paused = false;
  EXPECT_FALSE(sc.event(MouseEventKind(12), 100));
  EXPECT_EQ(sc.s.take(), Events{});
}

// A touch ends as a tap only on the object it began on; a touch beyond the
// tracked points raises its begin only (its end refers to an unknown id); a
// NaN position reads as 0 (the stage's edge, outside "a").
TEST(TouchEventsTest, ATouchThatEndsWhereItBeganIsATap) {
  Scene scene;
  const auto touch = [&](std::int32_t id, std::uint8_t stage, float x) {
    TouchEventData t;
    t.id = id;
    t.stage = stage;
    t.x = x;
    t.y = 100;
    return playerTouchEvent(*scene.s.f.player, *scene.s.f.stage, t);
  };
  touch(1, TouchEventData::kBegan, 100);
  touch(1, TouchEventData::kMoved, 2100);
  touch(1, TouchEventData::kEnded, 200);
  touch(2, TouchEventData::kBegan, 100);
  touch(2, TouchEventData::kEnded, 2100);
  touch(3, TouchEventData::kBegan, 3000);
  touch(3, TouchEventData::kEnded, std::nanf(""));
  EXPECT_EQ(scene.s.take(),
            (Events{"a:touchBegin(1)", "b:touchMove(1)", "b:touchRollOver(1)", "stage:touchRollOver(1)",
                    "b:touchOver(1)", "a:touchEnd(1)", "a:touchTap(1)", "b:touchOut(1,related=a)",
                    "b:touchRollOut(1,related=a)", "stage:touchRollOut(1,related=a)", "a:touchBegin(2)",
                    "b:touchEnd(2)", "stage:touchBegin(3)", "stage:touchEnd(3)", "stage:touchTap(3)"}));
  EXPECT_EQ(scene.s.f.player->m_touchPoints->count(), 0u) << "ended points are forgotten";

  for (std::int32_t id = 0; id < CorePlayer::kTouchListCapacity; ++id) touch(100 + id, TouchEventData::kBegan, 3000);
  scene.s.take();
  touch(7, TouchEventData::kBegan, 100);
  touch(7, TouchEventData::kEnded, 100);
  EXPECT_EQ(scene.s.take(), (Events{"a:touchBegin(7)"})) << "untracked: its end names an unknown id";
  scene.s.hooks.prevent.insert("stage:touchEnd");
  EXPECT_TRUE(touch(100, TouchEventData::kEnded, 3000));
}

// The touch events of one point as it moves: over and out between objects
// drop the ancestors they share, a second begin with a live id replaces the
// first, an unknown id sends nothing, the handled flag is the last
// dispatch's answer, and a paused player takes no touches.
struct TouchScene {
  Scene scene;
  bool handled = false;
  bool touch(std::int32_t id, std::uint8_t stage, float x) {
    TouchEventData t;
    t.id = id;
    t.stage = stage;
    t.x = x;
    t.y = 100;
    return playerTouchEvent(*scene.s.f.player, *scene.s.f.stage, t, &handled);
  }
  Events take() { return scene.s.take(); }
};

TEST(TouchEventsTest, BeginAndEndOnOneObjectAreATapWithoutOverOrOut) {
  TouchScene t;
  EXPECT_TRUE(t.touch(1, TouchEventData::kBegan, 100));
  EXPECT_TRUE(t.touch(1, TouchEventData::kEnded, 200));
  EXPECT_EQ(t.take(), (Events{"a:touchBegin(1)", "a:touchEnd(1)", "a:touchTap(1)"}));
}

TEST(TouchEventsTest, MovesBetweenObjectsSkipSharedAncestors) {
  TouchScene t;
  t.touch(1, TouchEventData::kBegan, 100);
  t.touch(1, TouchEventData::kMoved, 150);
  EXPECT_EQ(t.take(), (Events{"a:touchBegin(1)", "a:touchMove(1)", "a:touchRollOver(1)", "p:touchRollOver(1)",
                              "stage:touchRollOver(1)", "a:touchOver(1)"}));
  t.touch(1, TouchEventData::kMoved, 200);
  EXPECT_EQ(t.take(), (Events{"a:touchMove(1)"})) << "still over the same object";
  t.touch(1, TouchEventData::kMoved, 1100);
  EXPECT_EQ(t.take(), (Events{"c:touchMove(1)", "a:touchOut(1,related=c)", "a:touchRollOut(1,related=c)",
                              "c:touchRollOver(1,related=a)", "c:touchOver(1,related=a)"}))
      << "a and c share p and the stage";
  t.touch(1, TouchEventData::kMoved, 3000);
  EXPECT_EQ(t.take(), (Events{"stage:touchMove(1)", "c:touchOut(1)", "c:touchRollOut(1)", "p:touchRollOut(1)"}))
      << "off every object: the stage takes the move (and stays rolled over), the point is over nothing";
  t.touch(1, TouchEventData::kEnded, 3000);
  EXPECT_EQ(t.take(), (Events{"stage:touchEnd(1)"})) << "began on a, ends on the stage: no tap";
}

TEST(TouchEventsTest, ASecondBeginReplacesTheFirstAndUnknownIdsSendNothing) {
  TouchScene t;
  t.touch(4, TouchEventData::kBegan, 100);
  t.touch(4, TouchEventData::kBegan, 2100);
  EXPECT_EQ(t.scene.s.f.player->m_touchPoints->count(), 1u);
  t.touch(4, TouchEventData::kEnded, 100);
  EXPECT_EQ(t.take(), (Events{"a:touchBegin(4)", "b:touchBegin(4)", "a:touchEnd(4)"}))
      << "the end refers to the second begin's object";
  EXPECT_TRUE(t.touch(9, TouchEventData::kMoved, 100));
  EXPECT_TRUE(t.touch(9, TouchEventData::kEnded, 100));
  EXPECT_EQ(t.take(), Events{});

  t.scene.s.hooks.prevent.insert("a:touchBegin");
  EXPECT_TRUE(t.touch(5, TouchEventData::kBegan, 100));
  EXPECT_TRUE(t.handled);
  t.scene.s.f.player->m_paused = true;
  EXPECT_FALSE(t.touch(5, TouchEventData::kEnded, 100));
  EXPECT_FALSE(t.handled);
  EXPECT_EQ(t.take(), (Events{"a:touchBegin(5)"}));
}

// Listeners that remove objects while a touch's events go out: the objects
// removed (and whatever takes their memory next) get no further events, and
// the touch point keeps working.
TEST(TouchEventsTest, ObjectsRemovedByAListenerGetNoMoreTouchEvents) {
  const struct {
    const char* name;
    std::uint8_t phase;  // of the last touch
    std::string removeOn;
    Events expected;
  } cases[] = {
      {"move_out_of_p", TouchEventData::kMoved, "a:touchOut",
       {"b:touchMove(1)", "a:touchOut(1,related=b)", "b:touchRollOver(1,related=a)", "b:touchOver(1,related=a)"}},
      {"move_removes_the_hit", TouchEventData::kMoved, "b:touchMove",
       {"b:touchMove(1)", "a:touchOut(1)", "a:touchRollOut(1)", "p:touchRollOut(1)"}},
      {"end_removes_the_hit", TouchEventData::kEnded, "b:touchEnd",
       {"b:touchEnd(1)", "a:touchOut(1,related=b)", "a:touchRollOut(1,related=b)", "p:touchRollOut(1,related=b)",
        "stage:touchRollOut(1,related=b)"}},
      {"end_during_out", TouchEventData::kEnded, "a:touchOut",
       {"b:touchEnd(1)", "a:touchOut(1,related=b)", "stage:touchRollOut(1,related=b)"}},
  };
  for (const auto& c : cases) {
    TouchScene t;
    InputStage& s = t.scene.s;
    t.touch(1, TouchEventData::kBegan, 100);
    t.touch(1, TouchEventData::kMoved, 150);
    t.take();
    bool removed = false;
    s.hooks.onEvent = [&](Vxgc::RCObject* object, InputEvent type) {
      if (removed || s.hooks.nameOf(object) + ":" + inputEventName(type) != c.removeOn) return;
      removed = true;
      // The listener takes p (with a) or b off the stage and puts a new
      // sprite up, which the freed memory may serve.
      const bool removesHit = c.removeOn.rfind("b:", 0) == 0;
      DisplayList::removeObject(*s.f.player, &s.f.root(), removesHit ? 2 : 1, nullptr);
      s.sprite(&s.f.root(), 5, "z", {3000, 3400, 3000, 3400});
      s.sprite(&s.f.root(), 6, "y", {3000, 3400, 3000, 3400});
      s.sprite(&s.f.root(), 7, "x", {3000, 3400, 3000, 3400});
    };
    t.touch(1, c.phase, 2100);
    s.hooks.onEvent = nullptr;
    ASSERT_TRUE(removed) << c.name;
    EXPECT_EQ(t.take(), c.expected) << c.name;
    t.touch(1, TouchEventData::kEnded, 3000);
    EXPECT_EQ(s.f.player->m_touchPoints->count(), 0u) << c.name;
  }
}

// A new gesture goes to the object under its point (the stage when none);
// its continuing steps stay with that object while it lives.
TEST(TouchEventsTest, GestureStepsKeepTheirTarget) {
  Scene scene;
  GestureEventData step;
  step.x = 100;
  step.y = 100;
  const auto deliver = [&](std::int32_t x, bool continuing, bool* prevented = nullptr) {
    step.x = x;
    step.isContinuing = continuing;
    return playerDeliverGesture(*scene.s.f.player, *scene.s.f.stage, step, prevented);
  };
  EXPECT_TRUE(deliver(100, false));
  EXPECT_TRUE(deliver(2100, true));
  EXPECT_TRUE(deliver(2100, false));
  EXPECT_TRUE(deliver(3000, false));
  EXPECT_EQ(scene.s.take(), (Events{"a:gesture", "a:gesture", "b:gesture", "stage:gesture"}));
  EXPECT_TRUE(deliver(100, false));
  DisplayList::removeObject(*scene.s.f.player, scene.p, 1, nullptr);
  scene.s.f.fx.gc->collect();
  bool prevented = false;
  scene.s.hooks.prevent.insert("b:gesture");
  EXPECT_TRUE(deliver(2100, true, &prevented)) << "its first target is gone";
  EXPECT_TRUE(prevented);
  scene.s.f.player->m_paused = true;
  EXPECT_FALSE(deliver(2100, false));
  scene.s.f.player->m_paused = false;
  EXPECT_EQ(scene.s.take(), (Events{"a:gesture", "b:gesture"}));
}

}  // namespace
