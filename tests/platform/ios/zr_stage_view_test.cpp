// The stage view as fingers use it: touches become mouse input and touch
// points in movie pixels, two-finger and one-finger motions become gesture
// steps, all queued on the platform player in order; the view's layer keeps
// the stage's pixel size and scales it to the view; the stage view
// controller moves the view out of the keyboard's way; full-screen and
// orientation requests travel up the responder chain.
#include "platform/ios/player/zr_stage_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/core_animation.h"
#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/script_touches.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view_controller.h"
#include "player/core/player_dud_core.h"
#include "render/gpu/canvas.h"
#include "render/gpu/core_graphics_display_context.h"
#include "tests/api/events/events_test_support.h"

namespace events_test {
namespace {

using Records = std::vector<std::string>;

// The %g format drops trailing zeros, so a whole coordinate reads "10" in the expected records,
// not "10.000000".
std::string number(double v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// A platform player with a script core (for the gesture names) behind a
// stage view of 320 by 480 points showing a 320 by 480 stage; timers on a
// virtual clock.
class StageViewTest : public ::testing::Test {
 protected:
  // The view is given its player before its content size, and the identifier count is read last.
  // That count belongs to the process and keeps growing, so records are compared relative to it
  // and no test depends on which ones ran before.
  StageViewTest() {
    globals.core().acquire();
    player = new ZRPlayer(globals, f.p.gc);
    player->attachScriptEngine(f.p.core->frameScripts());
    view = std::make_unique<ZRStageView>(HostRect{0, 0, 320, 480}, nullptr);
    view->setPlayer(player);
    view->setContentSize(320, 480);
    firstId = _ZRTouchInfo::identifiersIssued();
  }
  // Torn down in reverse: the view refers to the player, and the player was built on the globals.
  ~StageViewTest() override {
    view.reset();
    delete player;
    globals.core().release();
  }

  HostTouchRef finger(float x, float y, double at = 0) { return std::make_shared<HostTouch>(HostPoint{x, y}, at); }
  // Stamps the touches with the clock's time, keeps their places and hands them to the view as one
  // event. Touches passed together therefore share one timestamp; a test that needs different ones
  // has to update the touches itself.
  void phase(HostTouchPhase p, const HostTouchSet& touches) {
    for (const HostTouchRef& t : touches) t->update(p, t->windowLocation(), now());
    switch (p) {
      case HostTouchPhase::kBegan:
        view->touchesBegan(touches);
        break;
      case HostTouchPhase::kMoved:
        view->touchesMoved(touches);
        break;
      case HostTouchPhase::kEnded:
        view->touchesEnded(touches);
        break;
      default:
        view->touchesCancelled(touches);
        break;
    }
  }
  void begin(const HostTouchSet& touches) { phase(HostTouchPhase::kBegan, touches); }
  void end(const HostTouchSet& touches) { phase(HostTouchPhase::kEnded, touches); }
  void cancel(const HostTouchSet& touches) { phase(HostTouchPhase::kCancelled, touches); }
  void moveTo(const HostTouchRef& t, float x, float y) {
    t->update(HostTouchPhase::kMoved, {x, y}, now());
    view->touchesMoved({t});
  }
  // Both fingers are updated before the view hears of either, so it sees the pair move in one
  // step. Two calls of moveTo would show it a halfway position, with another distance and angle
  // between the fingers.
  void moveBoth(const HostTouchRef& a, HostPoint pa, const HostTouchRef& b, HostPoint pb) {
    a->update(HostTouchPhase::kMoved, pa, now());
    b->update(HostTouchPhase::kMoved, pb, now());
    view->touchesMoved({a, b});
  }
  double now() { return double(clock.monotonicMicroseconds()) / 1e6; }
  // Lets the virtual clock run on by the seconds, firing the timers due.
  void wait(double seconds) {
    // Rounded rather than cut off, because a product just below a whole microsecond would
    // otherwise leave a timer due at that moment unfired.
    clock.advanceMicroseconds(std::uint64_t(std::llround(seconds * 1e6)));
    // Repeats until a pass finds nothing more to do, which also covers work that was queued by a
    // timer just fired.
    while (loop.runOnce(0) > 0) {
    }
  }

  // The queued records in order, as text; touch ids relative to the first
  // identifier this test could see.
  Records drain() {
    Records out;
    // The popped record belongs to the caller, who deletes it at the end of each round.
    while (ZRPlayer::_InputEvent* e = player->popInputEvent()) {
      switch (e->kind) {
        case ZRPlayer::_InputEvent::kMouseDown:
          out.push_back("down " + number(e->x) + " " + number(e->y));
          break;
        case ZRPlayer::_InputEvent::kMouseUp:
          out.push_back("up " + number(e->x) + " " + number(e->y));
          break;
        case ZRPlayer::_InputEvent::kMouseMove:
          out.push_back("move " + number(e->x) + " " + number(e->y));
          break;
        case ZRPlayer::_InputEvent::kTouch: {
          const TouchEventData& t = *e->touch;
          out.push_back("touch " + std::to_string(t.id - firstId) + " stage " + std::to_string(t.stage) + " " +
                        number(t.x) + " " + number(t.y) + (t.primaryPoint ? " primary" : ""));
          break;
        }
        case ZRPlayer::_InputEvent::kGesture:
          // Copied, because the record is deleted below. The list keeps growing over several
          // drains, so a test that counts gestures per round must clear it itself.
          gestures.push_back(*e->gesture);
          out.push_back(gestureText(*e->gesture));
          break;
        default:
          out.push_back("other");
          break;
      }
      delete e;
    }
    return out;
  }
  // The phase reads 2 for the first step of a gesture, 4 for its last, and 8 for a swipe or a
  // two-finger tap, which consist of a single record. A gesture that is no transform gets "plain"
  // at the end.
  std::string gestureText(const GestureEventData& g) {
    std::string text = (g.type != nullptr ? f.text(g.type) : std::string("?")) + " phase " +
                       std::to_string(g.phase) + " at " + std::to_string(g.x) + "," + std::to_string(g.y);
    if (g.isTransform == 0) text += " plain";
    return text;
  }

  // Declared ahead of everything that measures time, so the virtual clock is in place before the
  // loop and the player exist and stays until they are gone.
  VirtualClock clock{1000000};
  ScopedHostClock useClock{clock};
  RunLoop loop;
  HostApplication application{loop};
  EventsFixture f;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player = nullptr;
  std::unique_ptr<ZRStageView> view;
  std::int32_t firstId = 0;
  std::vector<GestureEventData> gestures;  // drained gesture records, in order
};

// ---- touches and the mouse ----

TEST_F(StageViewTest, ATapQueuesMouseAndTouchRecordsInPairsAtOnePoint) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  HostTouchRef t = finger(10, 20);
  begin({t});
  moveTo(t, 11, 22);
  moveTo(t, 12, 24);
  end({t});
  // The number after "stage" is 1 for a touch that begins, 0 for one that moves and 2 for one that
  // ends. Each mouse record comes directly before the touch record of the same point.
  EXPECT_EQ(drain(), (Records{"down 10 20", "touch 0 stage 1 10 20 primary", "move 11 22",
                              "touch 0 stage 0 11 22 primary", "move 12 24", "touch 0 stage 0 12 24 primary",
                              "up 12 24", "touch 0 stage 2 12 24 primary"}));
  EXPECT_TRUE(view->touchInfo().empty());
  EXPECT_EQ(view->mouseTouchInfo(), nullptr);

  // A cancelled touch ends exactly like a lifted one.
  HostTouchRef c = finger(10, 20);
  begin({c});
  moveTo(c, 12, 24);
  cancel({c});
  EXPECT_EQ(drain(), (Records{"down 10 20", "touch 1 stage 1 10 20 primary", "move 12 24",
                              "touch 1 stage 0 12 24 primary", "up 12 24", "touch 1 stage 2 12 24 primary"}));
}

// No mode is set here: a new player is in gesture mode already. A tap by one finger makes no
// gesture record either, so only down and up remain.
TEST_F(StageViewTest, InGestureModeOnlyTheMouseRecordsAreQueued) {
  HostTouchRef t = finger(5, 6);
  begin({t});
  end({t});
  EXPECT_EQ(drain(), (Records{"down 5 6", "up 5 6"}));
}

TEST_F(StageViewTest, ViewPointsBecomeMoviePixels) {
  view->setFrame({0, 0, 640, 960});
  // The view is now twice as large as the stage in both directions, so a point at 100 becomes 100
  // * 320 / 640 = 50.
  view->setContentSize(320, 480);
  HostTouchRef t = finger(100, 100);
  begin({t});
  end({t});
  EXPECT_EQ(drain(), (Records{"down 50 50", "up 50 50"}));
}

TEST_F(StageViewTest, TouchesOfOneEventGoInTimestampOrderAndOnlyTheEarliestIsTheMouse) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  HostTouchRef late = finger(30, 30, 3), early = finger(10, 10, 1), middle = finger(20, 20, 2);
  // Updated directly and not through phase(), which would give all three the same time and so
  // remove the order under test.
  late->update(HostTouchPhase::kBegan, {30, 30}, 3);
  early->update(HostTouchPhase::kBegan, {10, 10}, 1);
  middle->update(HostTouchPhase::kBegan, {20, 20}, 2);
  // Handed over out of order on purpose. Identifiers are given after sorting, so the touch from
  // time 1 gets 0 and the one from time 3 gets 2.
  view->touchesBegan({late, early, middle});
  EXPECT_EQ(drain(), (Records{"down 10 10", "touch 0 stage 1 10 10 primary", "touch 1 stage 1 20 20",
                              "touch 2 stage 1 30 30"}));
  // The mouse role is not handed over: a touch beginning while others live
  // is no mouse, even after the mouse touch ended.
  end({early});
  HostTouchRef more = finger(40, 40);
  begin({more});
  // Touch 3 is neither primary nor preceded by a "down": two older touches are still on the view
  // when it begins.
  EXPECT_EQ(drain(), (Records{"up 10 10", "touch 0 stage 2 10 10 primary", "touch 3 stage 1 40 40"}));
  end({late, middle, more});
  drain();
}

TEST_F(StageViewTest, IdentifiersKeepGrowingAcrossSequences) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  // Run as the process's first test (see CMakeLists.txt), the first touch
  // ever seen has identifier 0 and the second 1.
  if (std::getenv("ZR_FIRST_TOUCHES_OF_THE_PROCESS") != nullptr) EXPECT_EQ(firstId, 0);
  for (int i = 0; i < 2; ++i) {
    HostTouchRef t = finger(1, 1);
    begin({t});
    end({t});
  }
  const Records records = drain();
  // Each tap leaves four records, mouse down, touch, mouse up and touch, so the touches that begin
  // are at 1 and 5.
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[1], "touch 0 stage 1 1 1 primary");
  EXPECT_EQ(records[5], "touch 1 stage 1 1 1 primary");
  // One identifier is used up per touch, not per record.
  EXPECT_EQ(_ZRTouchInfo::identifiersIssued(), firstId + 2);
}

// A delegate that lets the mouse touch hover.
struct Hovering final : ZRStageViewDelegate {
  // Answering true makes the view hold back the mouse down and start its hover timer. If the timer
  // fires before the finger lifts, touchDidHover is called.
  bool touchMayHover(const HostTouch&) override { return true; }
  void touchDidHover(const HostTouch&) override { ++hovered; }
  int hovered = 0;
};

TEST_F(StageViewTest, AHoveringTouchSendsItsMouseDownAtTheEndOrNever) {
  Hovering delegate;
  view->setDelegate(&delegate);
  HostTouchRef quick = finger(7, 8);
  begin({quick});
  EXPECT_TRUE(view->hasHoverTimer());
  wait(0.5);
  end({quick});
  // The down was held back until the lift, yet both records carry the point of the touch.
  EXPECT_EQ(drain(), (Records{"down 7 8", "up 7 8"})) << "lifted before 0.75 s: down directly before up";
  EXPECT_EQ(delegate.hovered, 0);

  HostTouchRef held = finger(7, 8);
  begin({held});
  // 0.8 s is past the 0.75 s limit, so the timer fires during this wait.
  wait(0.8);
  EXPECT_EQ(delegate.hovered, 1);
  EXPECT_FALSE(view->hasHoverTimer());
  moveTo(held, 9, 9);
  end({held});
  EXPECT_EQ(drain(), (Records{"move 9 9", "up 9 9"})) << "held longer: moves and the up, never a down";
  // The delegate is a local of this test while the view lives until the fixture is torn down, so
  // the view must let go of it first.
  view->setDelegate(nullptr);
}

TEST_F(StageViewTest, WithoutAPlayerTouchesLeaveNoRecords) {
  view->setPlayer(nullptr);
  HostTouchRef t = finger(1, 1);
  begin({t});
  // A touch that begins without a player is not remembered. That is why its later end and move are
  // ignored once the player is back, and no "up" appears without its "down".
  EXPECT_TRUE(view->touchInfo().empty());
  view->setPlayer(player);
  end({t});  // began elsewhere: ignored
  moveTo(t, 3, 3);
  EXPECT_EQ(drain(), Records{});
}

// ---- gestures ----

TEST_F(StageViewTest, ZoomReportsTheChangeOfTheDistanceRatio) {
  HostTouchRef a = finger(110, 240), b = finger(210, 240);
  begin({a, b});
  moveBoth(a, {85, 240}, b, {235, 240});  // 100 -> 150 points apart
  moveBoth(a, {85, 240}, b, {235, 240});
  moveBoth(a, {60, 240}, b, {260, 240});  // -> 200
  end({a});
  end({b});
  drain();
  ASSERT_EQ(gestures.size(), 4u);
  EXPECT_EQ(gestureText(gestures[0]), "gestureZoom phase 2 at 160,240");
  // Each step reports 1 plus the change of the ratio to the starting distance of 100. The first
  // step sends 1 and leaves the ratio at 1; the second, still at 150 points, sends 1 + (1.5 - 1) =
  // 1.5; at 200 it is 1 + (2 - 1.5) = 1.5, where a quotient of distances would give 1.33. The end
  // sends 1.
  const float scales[] = {1.0f, 1.5f, 1.5f, 1.0f};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(gestures[i].scaleX, scales[i]) << i;
    EXPECT_FLOAT_EQ(gestures[i].scaleY, scales[i]) << i;
  }
  EXPECT_EQ(gestureText(gestures[3]), "gestureZoom phase 4 at 160,240");
  EXPECT_EQ(view->currentTransformGesture(), ZRStageView::ZRTransformGestureNull);
}

TEST_F(StageViewTest, FingersThatWentDownAtOnePointZoomByOneNeverByInfinity) {
  // Apart along the vertical: the line's angle stays that of the
  // coinciding points, so the motion is a zoom.
  HostTouchRef a = finger(100, 100), b = finger(100, 100);
  begin({a, b});
  // The starting distance is 0, so a ratio to it has no finite value; every step must then report
  // 1. The gesture still runs its full course of a start, two updates and an end.
  moveBoth(a, {100, 70}, b, {100, 130});
  moveBoth(a, {100, 50}, b, {100, 150});
  moveBoth(a, {100, 40}, b, {100, 160});
  end({a, b});
  drain();
  ASSERT_EQ(gestures.size(), 4u);
  for (const GestureEventData& g : gestures) {
    EXPECT_EQ(f.text(g.type), "gestureZoom");
    EXPECT_EQ(g.scaleX, 1.0f);
    EXPECT_EQ(g.scaleY, 1.0f);
  }
}

// Two fingers 150 points either side of (160, 240), turned by the degrees
// (clockwise on the screen).
std::pair<HostPoint, HostPoint> turned(double degrees) {
  // At 0 degrees the fingers lie level at x 10 and 310. At 10 degrees the first is near (12.3,
  // 266.0) and the second near (307.7, 214.0), with the midpoint unchanged.
  const double r = degrees * 3.141592653589793 / 180.0;
  const float c = float(150 * std::cos(r)), s = float(150 * std::sin(r));
  return {{160 - c, 240 + s}, {160 + c, 240 - s}};
}

TEST_F(StageViewTest, RotateReportsTheChangeOfTheAngle) {
  const auto [a0, b0] = turned(0);
  HostTouchRef a = finger(a0.x, a0.y), b = finger(b0.x, b0.y);
  begin({a, b});
  const auto [a1, b1] = turned(10);
  // Moves each finger about 26 points, enough to start a gesture. Distance and midpoint stay the
  // same, so only a rotation fits.
  moveBoth(a, a1, b, b1);
  const auto [a2, b2] = turned(12);
  moveBoth(a, a2, b, b2);
  end({b});
  end({a});
  drain();
  ASSERT_EQ(gestures.size(), 3u);
  EXPECT_EQ(gestureText(gestures[0]), "gestureRotate phase 2 at 160,240");
  // The first step already carries the whole turn so far, unlike a zoom, whose first step sends 1.
  // After it only the difference counts: from 10 to 12 degrees gives -2, and the end gives 0.
  EXPECT_NEAR(gestures[0].rotation, -10.0f, 1e-3);
  EXPECT_NEAR(gestures[1].rotation, -2.0f, 1e-3);
  EXPECT_EQ(gestures[2].phase, GestureEventData::kPhaseEnd);
  EXPECT_EQ(gestures[2].rotation, 0.0f);
}

TEST_F(StageViewTest, PanReportsTheChangeOfTheOffsets) {
  HostTouchRef a = finger(100, 200), b = finger(200, 200);
  begin({a, b});
  moveBoth(a, {125, 200}, b, {125 + 100, 200});
  moveBoth(a, {130, 200}, b, {230, 200});
  // Only the first finger moves here, by (1, 3), and the reported offset is exactly that. An
  // offset taken from the midpoint would be (0.5, 1.5).
  moveBoth(a, {131, 203}, b, {230, 200});
  end({a, b});
  drain();
  ASSERT_EQ(gestures.size(), 4u);
  // The start is placed midway between the points where the fingers went down, (100 + 200) / 2 =
  // 150, not where they are now.
  EXPECT_EQ(gestureText(gestures[0]), "gesturePan phase 2 at 150,200");
  const float x[] = {25, 5, 1, 0}, y[] = {0, 0, 3, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(gestures[i].offsetX, x[i]) << i;
    EXPECT_EQ(gestures[i].offsetY, y[i]) << i;
  }
  // The midpoint of (131, 203) and (230, 200) is (180.5, 201.5); the record holds whole numbers,
  // so the fractions are dropped.
  EXPECT_EQ(gestureText(gestures[3]), "gesturePan phase 4 at 180,201") << "the end is at the current points";
}

TEST_F(StageViewTest, SmallMotionStartsNoGestureAndAThirdTouchNeitherStartsNorEndsOne) {
  HostTouchRef a = finger(100, 200), b = finger(200, 200);
  begin({a, b});
  moveBoth(a, {90, 200}, b, {210, 200});  // 10 points each: below the threshold
  drain();
  EXPECT_TRUE(gestures.empty());
  // Now 30 points from where each finger began, so the zoom starts. The motion is measured from
  // the first points, not from the last move.
  moveBoth(a, {70, 200}, b, {230, 200});
  HostTouchRef c = finger(10, 10);
  begin({c});
  moveBoth(a, {60, 200}, b, {240, 200});  // three records: no update
  end({c});
  drain();
  // Only the start was queued: the move with three fingers down added no step, and lifting the
  // third finger did not end the zoom.
  ASSERT_EQ(gestures.size(), 1u);
  EXPECT_EQ(view->currentTransformGesture(), ZRStageView::ZRTransformGestureZoom);
  end({a, b});
}

// The way along the main axis must reach 50 points and the drift across it may be 12 at most. The
// cases lie close to both limits: drifts of 10 and 12 pass and 13 fails, and 49 points are too
// few. The offsets of a swipe give its direction as 1 or -1, not its length.
TEST_F(StageViewTest, ASwipeNeedsFiftyPointsWithATwelvePointDriftAtMost) {
  struct Case {
    HostPoint to;
    bool swipes;
    float offsetX, offsetY;
  } const cases[] = {
      {{160, 110}, true, 1, 0},    // right, drift 10
      {{160, 113}, false, 0, 0},   // drift 13
      {{40, 100}, true, -1, 0},    // left
      {{112, 40}, true, 0, -1},    // up, drift 12
      {{100, 149}, false, 0, 0},   // 49 down
  };
  for (const Case& c : cases) {
    HostTouchRef t = finger(100, 100);
    begin({t});
    moveTo(t, c.to.x, c.to.y);
    // Still a valid swipe in the passing cases, so a view that forgot its first one would send a
    // second. In the failing cases one point sideways changes nothing.
    moveTo(t, c.to.x + 1, c.to.y);  // at most one swipe a sequence
    end({t});
    drain();
    ASSERT_EQ(gestures.size(), c.swipes ? 1u : 0u) << c.to.x << "," << c.to.y;
    if (c.swipes) {
      EXPECT_EQ(gestureText(gestures[0]), "gestureSwipe phase 8 at 100,100");
      EXPECT_EQ(gestures[0].offsetX, c.offsetX);
      EXPECT_EQ(gestures[0].offsetY, c.offsetY);
    }
    EXPECT_EQ(view->currentTransformGesture(), ZRStageView::ZRTransformGestureNull) << "reset by the end";
    // Drained gestures pile up in the fixture, and the size check in the next round expects only
    // its own.
    gestures.clear();
  }
}

TEST_F(StageViewTest, TwoFingersTappedTogetherAreATwoFingerTap) {
  HostTouchRef a = finger(100, 100), b = finger(140, 160);
  begin({a, b});
  wait(0.1);
  end({a, b});
  // The tap is placed midway between the fingers, (100 + 140) / 2 = 120 and (100 + 160) / 2 = 130,
  // and follows the mouse up. Only the first finger is the mouse, so there is one down and one up.
  EXPECT_EQ(drain(), (Records{"down 100 100", "up 100 100", "gestureTwoFingerTap phase 8 at 120,130 plain"}));
  wait(1);
  // Waits well past the 0.5 s after which a timer still running would have sent a press-and-tap.
  EXPECT_EQ(drain(), Records{}) << "the tap's timer was invalidated";
}

TEST_F(StageViewTest, ASecondFingerLiftedLateIsAPressAndTap) {
  HostTouchRef a = finger(100, 100), b = finger(140, 160);
  begin({a, b});
  end({b});
  // The first finger stays down beyond 0.5 s after the second has lifted, so the timer sends the
  // gesture's start and end together. Both come before the "up", which waits for the lift below.
  wait(0.6);
  end({a});
  EXPECT_EQ(drain(), (Records{"down 100 100", "gesturePressAndTap phase 2 at 120,130 plain",
                              "gesturePressAndTap phase 4 at 120,130 plain", "up 100 100"}));
}

TEST_F(StageViewTest, APinchEndIsFollowedByAPressAndTapButNoTwoFingerTap) {
  HostTouchRef a = finger(110, 240), b = finger(210, 240);
  begin({a, b});
  moveBoth(a, {85, 240}, b, {235, 240});
  end({a});
  wait(0.2);
  end({b});
  drain();
  // Only the zoom's two records so far: lifting the second finger soon after the first would be a
  // two-finger tap, but not after a pinch.
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestureText(gestures[1]), "gestureZoom phase 4 at 160,240");
  // 0.2 s and 0.35 s make 0.55 s since the first finger lifted, just past the limit. The timer
  // runs on although no finger is left on the view.
  wait(0.35);
  drain();
  ASSERT_EQ(gestures.size(), 4u) << "0.5 s after the first finger lifted";
  EXPECT_EQ(gestureText(gestures[2]), "gesturePressAndTap phase 2 at 160,240 plain");
  EXPECT_EQ(gestureText(gestures[3]), "gesturePressAndTap phase 4 at 160,240 plain");
}

TEST_F(StageViewTest, GestureRecordsAreDroppedOutsideGestureMode) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeNone));
  HostTouchRef t = finger(100, 100);
  begin({t});
  // 70 points to the right without drift would be a swipe in gesture mode, so the missing record
  // is due to the mode alone.
  moveTo(t, 170, 100);
  end({t});
  EXPECT_EQ(drain(), (Records{"down 100 100", "move 170 100", "up 170 100"}));
}

// Any order of fingers going down, moving, lifting and being cancelled, at
// any points (coinciding ones included), with time passing in between: the
// records are exactly the live touches, every gesture value is finite, and
// the view is back at rest once the last finger is gone.
TEST_F(StageViewTest, AnySequenceOfFingersKeepsTheRecordsAndValuesSound) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  // The seed is fixed, so a failing step number leads to the same sequence on the next run.
  std::mt19937 random(20261214);
  std::map<int, HostTouchRef> live;
  auto coordinate = [&] {
    const int pick = int(random() % 4);
    // A quarter of the picks are exactly 100, which makes fingers coincide often; a quarter lie
    // between 0 and 319, and the rest reach a million points to either side.
    return pick == 0 ? 100.0f : pick == 1 ? float(random() % 320) : float(double(random() % 2000000) - 1e6);
  };
  for (int step = 0; step < 4000; ++step) {
    const int id = int(random() % 4);
    // A finger that is up goes down for the values 0 to 3 and otherwise stays up. One that is down
    // moves for 0 to 4, lifts for 5 and 6 and is cancelled for 7.
    const int action = int(random() % 8);
    auto it = live.find(id);
    if (it == live.end()) {
      if (action < 4) {
        HostTouchRef t = finger(coordinate(), coordinate(), now());
        live[id] = t;
        begin({t});
      }
    } else if (action < 5) {
      moveTo(it->second, coordinate(), coordinate());
    } else {
      if (action == 7) {
        cancel({it->second});
      } else {
        end({it->second});
      }
      live.erase(it);
    }
    if (random() % 16 == 0) {
      // The run starts in touch point mode and changes to gesture mode at some random step, for
      // good, since gesture records are queued only there.
      if (random() % 2 == 0) player->setInputMode(ZRPlayer::kInputModeGesture);
      // Up to 0.799 s, so the 0.5 s timer sometimes fires and is sometimes overtaken by the next
      // action.
      wait(double(random() % 800) / 1000.0);
    }
    ASSERT_EQ(view->touchInfo().size(), live.size()) << "step " << step;
    drain();
  }
  for (auto& [id, t] : live) end({t});
  drain();
  EXPECT_TRUE(view->touchInfo().empty());
  EXPECT_EQ(view->mouseTouchInfo(), nullptr);
  EXPECT_EQ(view->currentTransformGesture(), ZRStageView::ZRTransformGestureNull);
  // Without this, a run that made no gestures would pass the loop below having checked nothing.
  EXPECT_FALSE(gestures.empty());
  for (const GestureEventData& g : gestures) {
    ASSERT_TRUE(std::isfinite(g.scaleX) && std::isfinite(g.scaleY)) << gestureText(g);
    ASSERT_TRUE(std::isfinite(g.rotation) && std::isfinite(g.offsetX) && std::isfinite(g.offsetY)) << gestureText(g);
  }
}

TEST(StageViewNames, TransformGestureNames) {
  // Valid values run from 0 to 3. The next one above and the first below zero check both ends of
  // the range, and each must give the placeholder name instead of reading past the table.
  EXPECT_STREQ(ZRStageView::stringForTransformGesture(0), "ZRTransformGestureNull");
  EXPECT_STREQ(ZRStageView::stringForTransformGesture(3), "ZRTransformGesturePan");
  EXPECT_STREQ(ZRStageView::stringForTransformGesture(4), "ZRTransformGesture<?>");
  EXPECT_STREQ(ZRStageView::stringForTransformGesture(-1), "ZRTransformGesture<?>");
}

// ---- script lines ----

TEST_F(StageViewTest, ScriptTouchLinesQueueWhatTheirDirectQueueingDoes) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  HostWindow window({0, 0, 320, 480});
  // The window is a local of this test but the view belongs to the fixture, so the view is taken
  // out again before the test ends.
  window.addSubview(view.get());
  ScriptTouches touches(window, *view);
  std::string error;
  const auto events = parseInputScript("tap 50 60\ndown 7 10 20\nmove 7 11 21\nup 7 12 22\n", error);
  ASSERT_TRUE(events) << error;
  // The same script goes both ways: first straight onto the player's queue, then as touches
  // through the window and the view. The first run is drained before the second starts, so the two
  // lists stay apart.
  for (const InputScriptEvent& e : *events) HeadlessShell::queueOnPlayer(*player, e);
  Records direct = drain();
  for (const InputScriptEvent& e : *events) EXPECT_TRUE(touches.deliver(e, now()));
  Records throughView = drain();
  // The direct queue takes the script's ids; the view numbers its touches.
  const std::regex id("^touch -?[0-9]+");
  // Goes over pointers so that the two lists themselves are changed; a braced list of the vectors
  // would hold copies.
  for (Records* records : {&direct, &throughView})
    for (std::string& r : *records) r = std::regex_replace(r, id, "touch #");
  EXPECT_EQ(throughView, direct);
  EXPECT_EQ(touches.liveTouchCount(), 0u);
  view->removeFromSuperview();
}

TEST_F(StageViewTest, ScriptLinesOnAStageWithoutSizeGiveFinitePoints) {
  ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
  HostWindow window({0, 0, 320, 480});
  window.addSubview(view.get());
  ScriptTouches touches(window, *view);
  std::string error;
  const auto before = parseInputScript("down 1 5 5\n", error);
  const auto after = parseInputScript("tap 0 0\ntap 5 5\nmove 1 7 7\nup 1 0 0\n", error);
  ASSERT_TRUE(before && after) << error;
  // This touch begins while the stage still has its size, so it is live, and the mouse, when the
  // size becomes zero.
  EXPECT_TRUE(touches.deliver(before->front(), now()));
  // The root movie declares an empty frame: the stage shows only its
  // coordinate 0, over the whole view.
  view->setContentSize(0, 0);
  for (const InputScriptEvent& e : *after) EXPECT_TRUE(touches.deliver(e, now()));
  // All points arrive as 0, and nothing is divided by the missing size. The tap at 0 makes touch
  // 1, without mouse records because touch 0 still has that role. The tap at 5 lies off the stage
  // and leaves no record, while the live touch is still followed and ends at 0.
  EXPECT_EQ(drain(), (Records{"down 5 5", "touch 0 stage 1 5 5 primary", "touch 1 stage 1 0 0", "touch 1 stage 2 0 0",
                              "move 0 0", "touch 0 stage 0 0 0 primary", "up 0 0", "touch 0 stage 2 0 0 primary"}));
  EXPECT_TRUE(view->touchInfo().empty());
  view->removeFromSuperview();
}

// ---- surface and layout ----

TEST_F(StageViewTest, TheLayerKeepsTheStageSizeAndIsScaledToTheView) {
  view->setFrame({0, 0, 768, 1024});
  view->setContentSize(320, 480);
  CALayer* layer = view->layer();
  EXPECT_EQ(layer->bounds.size.width, 320);
  EXPECT_EQ(layer->bounds.size.height, 480);
  // The layer sits at the middle of the view, 768 / 2 and 1024 / 2, and each axis is stretched by
  // itself: 768 / 320 = 2.4 and 1024 / 480 = 2.133. The proportions of the stage are not kept.
  EXPECT_EQ(layer->position.x, 384);
  EXPECT_EQ(layer->position.y, 512);
  EXPECT_FLOAT_EQ(float(layer->transform.m11), 2.4f);
  EXPECT_FLOAT_EQ(float(layer->transform.m22), 2.1333333f);
  EXPECT_EQ(layer->transform.m33, 1);

  view->setBounds({0, 0, 100, 100});
  EXPECT_EQ(layer->position.x, 384) << "a bounds change alone does not resize the layer";
  // A new frame does lay the layer out again: the middle of 640 is 320, and 640 / 320 gives the
  // scale 2.
  view->setFrame({0, 0, 640, 960});
  EXPECT_EQ(layer->position.x, 320);
  EXPECT_FLOAT_EQ(float(layer->transform.m11), 2.0f);
}

TEST_F(StageViewTest, WithoutAutoScalingTheStageShowsAtItsPixelSizeCentred) {
  ZRStageView plain({0, 0, 768, 1024}, nullptr);
  plain.setAutoScalesContent(false);
  plain.setContentSize(320, 480);
  // The view is larger than the stage in both directions, yet nothing is scaled; the layer is only
  // placed at the middle.
  EXPECT_EQ(plain.layer()->transform, CATransform3DIdentity);
  EXPECT_EQ(plain.layer()->position.x, 384);
  EXPECT_TRUE(plain.layer()->opaque);
  EXPECT_EQ(plain.layer()->delegate, &plain);
}

TEST_F(StageViewTest, SoftwareFramesBecomeTheLayersContents) {
  CALayer* layer = view->layer();
  view->setDisplayContext(nullptr);
  EXPECT_EQ(layer->contents(), nullptr) << "nothing to show without a context";
  // Sized unlike the 320 by 480 stage, so the image checks below show that the contents take their
  // size from the context.
  ZRCoreGraphicsDisplayContext context(nullptr, 32, 16, kCanvasArgb32Premultiplied);
  ASSERT_TRUE(context.restoreResources());
  const std::int32_t redraws = layer->displayCount;
  view->setDisplayContext(&context);
  // Setting a context must cause exactly one redraw, at once and without waiting for a frame.
  EXPECT_EQ(layer->displayCount, redraws + 1);
  ASSERT_NE(layer->contents(), nullptr);
  EXPECT_EQ(CGImageGetWidth(layer->contents()), 32u);
  EXPECT_EQ(CGImageGetHeight(layer->contents()), 16u);
  // The context is a local and the view outlives it, so the view must let go of it before the test
  // returns.
  view->setDisplayContext(nullptr);
  layer->setContents(nullptr);
}

TEST_F(StageViewTest, DidLoadIsPostedWithTheViewAndResumeWithoutPauseChangesNothing) {
  int heard = 0;
  // Registered for this view as the sender, so the same notification from another stage view would
  // not be counted.
  HostNotificationCenter::defaultCenter().addObserver(this, ZRStageView::kDidLoadNotification, view.get(),
                                                      [&](const HostNotification& n) {
                                                        EXPECT_EQ(n.object, view.get());
                                                        ++heard;
                                                      });
  view->didLoad();
  EXPECT_EQ(heard, 1);
  // The handler refers to a local counter, so it must not stay registered after the test.
  HostNotificationCenter::defaultCenter().removeObserver(this);
  // A resume with no pause before it, then a matched pair. Nothing is checked afterwards; the
  // calls only have to go through.
  view->resume();
  view->pause();
  view->resume();
}

// ---- the stage view controller ----

class StageViewControllerTest : public ::testing::Test {
 protected:
  void run(double seconds) {
    clock.advanceMicroseconds(std::uint64_t(std::llround(seconds * 1e6)));
    while (loop.runOnce(0) > 0) {
    }
  }
  // The controller moves its view by a transform and not by the frame. Negative values are
  // upwards.
  float offset() { return float(controller.view()->transform().ty); }

  VirtualClock clock{1000000};
  ScopedHostClock useClock{clock};
  RunLoop loop;
  HostApplication application{loop};
  // Declared last and so destroyed first, while the loop and the clock that its animations run on
  // still exist.
  ZRStageViewController controller;
};

TEST_F(StageViewControllerTest, LoadsAStageViewOverTheApplicationFrame) {
  ZRStageView* view = controller.stageView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->controller(), &controller);
  EXPECT_EQ(view->frame(), HostScreen::mainScreen().applicationFrame);
  EXPECT_TRUE(view->isMultipleTouchEnabled());
  EXPECT_TRUE(view->autoScalesContent());
  // Requests that travel up from the view therefore reach the controller first.
  EXPECT_EQ(view->nextResponder(), &controller);
}

// The offset brings the middle of the rect to the middle of the visible area: 130 - 320 = -190.
// For the rect at 440 that would be -330, but the view moves up by at most 480 - 260 = 220.
// Positive results become 0, so the view never moves down.
TEST_F(StageViewControllerTest, ScrollsTheRectIntoTheVisibleAreaButNeverDown) {
  struct Case {
    const char* name;
    HostRect rect, visible;
    float expected;  // the view's vertical offset afterwards
  } const cases[] = {
      {"below: centred", {0, 300, 320, 40}, {0, 0, 320, 260}, -190},
      {"far below: at most bounds less visible", {0, 440, 320, 40}, {0, 0, 320, 260}, -220},
      {"inside: back to 0", {0, 100, 320, 40}, {0, 0, 320, 260}, 0},
      {"above: never down", {0, 10, 320, 30}, {0, 100, 320, 200}, 0},
      {"visible taller than the view: never down", {0, 500, 320, 30}, {0, 0, 320, 600}, 0},
      {"no finite place: not moved", {0, -INFINITY, 320, INFINITY}, {0, 0, 320, 260}, 0},
      {"undefined place: not moved", {0, NAN, 320, 40}, {0, 0, 320, 260}, 0},
  };
  for (const Case& c : cases) {
    // The cases share one controller and start from where the last one ended: "inside" begins at
    // -220 and has to come back to 0. In the infinite case, adding half the height to the top
    // gives NaN, which must not reach the transform.
    controller.scrollRectIntoView(c.rect, c.visible);
    // Slightly longer than the 0.25 s animation, so each case finds the controller at rest.
    run(0.3);
    EXPECT_EQ(offset(), c.expected) << c.name;
    EXPECT_FALSE(controller.isTextFieldTransforming()) << c.name;
  }
}

TEST_F(StageViewControllerTest, RequestsDuringTheAnimationWaitAndOnlyTheLastCounts) {
  controller.scrollRectIntoView({0, 300, 320, 40}, {0, 0, 320, 260});
  EXPECT_TRUE(controller.isTextFieldTransforming());
  EXPECT_EQ(HostView::lastAnimation().name, "Scroll rect into view");
  EXPECT_EQ(HostView::lastAnimation().duration, 0.25);
  EXPECT_EQ(offset(), -190) << "the end value shows at once";
  // Two requests arrive during the animation and the second replaces the first: the offset goes
  // from -190 straight to 0 and never to the -220 that this one asks for.
  controller.scrollRectIntoView({0, 440, 320, 40}, {0, 0, 320, 260});
  controller.scrollRectIntoView({0, 100, 320, 40}, {0, 0, 320, 260});
  EXPECT_EQ(offset(), -190) << "waits for the running animation";
  run(0.25);
  EXPECT_EQ(offset(), 0) << "the last request";
  // The kept request starts an animation of its own, so another 0.25 s have to pass before the
  // controller is at rest.
  EXPECT_TRUE(controller.isTextFieldTransforming());
  run(0.25);
  EXPECT_FALSE(controller.isTextFieldTransforming());
  // The current transform again: nothing animates.
  controller.scrollRectIntoView({0, 100, 320, 40}, {0, 0, 320, 260});
  EXPECT_FALSE(controller.isTextFieldTransforming());
}

// ---- the responder chain ----

struct ChainEnd final : HostView, ZRResponderChaining {
  // Stands above the controller and answers each request. Its starting values, orientation 3 and
  // orienting by itself, differ from the 0 and false that come back when nobody answers, so the
  // two cases cannot be confused.
  void setFullScreen(bool value) override { fullScreen = value; }
  bool isFullScreen() override { return fullScreen; }
  bool autoOrients() override { return true; }
  void setOrientation(std::int32_t value) override { orientationValue = value; }
  std::int32_t orientation() override { return orientationValue; }
  bool fullScreen = false;
  std::int32_t orientationValue = 3;
};

TEST(ResponderChainTest, RequestsGoUpToTheFirstResponderThatAnswers) {
  ZRStageViewController controller;
  ZRStageView* view = controller.stageView();
  // Neither the view nor its controller answers these requests, so each question gets its default:
  // false, 0 and false.
  EXPECT_FALSE(ZRFullScreenChaining::isFullScreen(view));
  EXPECT_EQ(ZROrientationChaining::orientation(view), 0);
  EXPECT_FALSE(ZROrientationChaining::autoOrients(view));
  ZRFullScreenChaining::setFullScreen(view, true);  // nobody answers: nothing happens

  ChainEnd end;
  // Becoming the view's superview is enough to join the chain; neither the view nor the controller
  // is told of it in any other way.
  end.addSubview(view);
  ZRFullScreenChaining::setFullScreen(view, true);
  EXPECT_TRUE(end.fullScreen);
  EXPECT_TRUE(ZRFullScreenChaining::isFullScreen(view));
  ZROrientationChaining::setOrientation(view, 4);
  EXPECT_EQ(ZROrientationChaining::orientation(view), 4);
  EXPECT_TRUE(ZROrientationChaining::autoOrients(view));
  // The local above was declared after the controller and goes first, while the controller still
  // has the view, so the view is detached before that.
  view->removeFromSuperview();
}

}  // namespace
}  // namespace events_test
