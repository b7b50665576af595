// The content window's root view controller: the first orientation before
// the stage loads, the two-half turn with its bounds and transforms, requests
// that wait for a running turn, device orientations that never turn the
// interface, full screen, and the standalone view's stage layout.
#include "platform/ios/app/zr_standalone_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_screen.h"
#include "platform/host/property_list.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/zr_app_descriptor.h"

namespace {

using Value = PropertyListValue;

// atan2 answers between -180 and 180, so a turn of 270 reads as -90, and a half turn can come out
// with either sign through rounding. Tests that meet 180 therefore compare absolute values.
double degreesOf(const CGAffineTransform& t) { return std::atan2(t.b, t.a) * 180.0 / 3.141592653589793; }

// Records the controller's notifications and answers the orientation
// questions.
struct Events final : ZROrientationEvents {
  // The question is logged before it is answered, so a refused change still leaves its "changing"
  // entry.
  bool orientationChanging(std::int32_t before, std::int32_t after) override {
    log.push_back("changing " + std::to_string(before) + ">" + std::to_string(after));
    return allow;
  }
  void orientationChange(std::int32_t before, std::int32_t after) override {
    log.push_back("change " + std::to_string(before) + ">" + std::to_string(after));
  }
  bool allow = true;
  // The fixture's notification observers write here too, so one list shows the order of callbacks
  // and notifications together.
  std::vector<std::string> log;
};

class StandaloneTest : public ::testing::Test {
 protected:
  // The descriptor keeps to the property list built just before it. The main screen is
  // process-wide state, so it is put back to its default here and again in the destructor.
  explicit StandaloneTest(const char* autoOrients = "YES", const char* orientation = "UIInterfaceOrientationPortrait")
      : info(Value::dictionary({{"ZRAutoOrients", Value::string(autoOrients)},
                                {"UIInterfaceOrientation", Value::string(orientation)}})),
        descriptor(&info) {
    HostScreen::setMainScreen(HostScreen{});
    center.addObserver(this, ZRStandaloneViewController::kWillRotateNotification, nullptr,
                       [this](const HostNotification&) { events.log.push_back("will rotate"); });
    center.addObserver(this, ZRStandaloneViewController::kDidRotateNotification, nullptr,
                       [this](const HostNotification&) { events.log.push_back("did rotate"); });
  }
  // The observers capture this fixture and sit in the shared default centre. They have to go
  // before the members are destroyed, or a later notification would write into a dead log.
  ~StandaloneTest() override {
    center.removeObserver(this);
    HostScreen::setMainScreen(HostScreen{});
  }
  // Builds the controller (its view over the application frame as it is
  // now), accepts the first orientation and loads the stage.
  ZRStandaloneViewController& load() {
    // The view takes its size here, so a test that wants a visible status bar has to show it
    // before calling load().
    controller = std::make_unique<ZRStandaloneViewController>(descriptor);
    controller->setOrientationEvents(&events);
    EXPECT_TRUE(controller->shouldAutorotateToInterfaceOrientation(1));
    ZRStageView* stage = controller->standaloneView()->stageView();
    stage->didLoad();
    // Zero seconds moves no time but still drains the work that is already due.
    run(0);
    EXPECT_TRUE(controller->isStageLoaded());
    return *controller;
  }
  // Lets time pass in steps of 5 ms, so that a timer set by a timer's
  // action fires in the same call when its time comes.
  void run(double seconds) {
    std::int64_t left = std::llround(seconds * 1000);
    // The body runs at least once, so run(0) takes one step of 0 ms. run(0.25) takes 50 steps of 5
    // ms.
    do {
      const std::int64_t step = std::min<std::int64_t>(left, 5);
      clock.advanceMilliseconds(std::uint64_t(step));
      left -= step;
      // Repeats until a pass handles nothing, so work queued by other work at the same instant is
      // finished before the clock moves again.
      while (loop.runOnce(0) > 0) {
      }
    } while (left > 0);
  }
  HostView& view() { return *controller->view(); }

  // Declaration order matters from here on: the clock exists before it is installed, the loop
  // before the application that uses it, and the property list before its descriptor. The
  // controller comes last and so is destroyed first, while everything it was given still exists.
  VirtualClock clock{1000000};
  ScopedHostClock useClock{clock};
  RunLoop loop;
  HostApplication application{loop};
  HostNotificationCenter& center = HostNotificationCenter::defaultCenter();
  Value info;
  ZRAppDescriptor descriptor;
  Events events;
  std::unique_ptr<ZRStandaloneViewController> controller;
};

TEST_F(StandaloneTest, BeforeTheStageLoadsOnlyTheFirstOrientationIsAccepted) {
  ZRStandaloneViewController c(descriptor);
  // Refusing an orientation and remembering it are separate: 3 is turned down for now, yet it
  // becomes the pending one until 1 is accepted below.
  EXPECT_FALSE(c.shouldAutorotateToInterfaceOrientation(3));
  EXPECT_EQ(c.pendingOrientation(), 3) << "the interface follows the device: kept for later";
  EXPECT_TRUE(c.shouldAutorotateToInterfaceOrientation(1));
  EXPECT_EQ(c.orientation(), 1);
  EXPECT_EQ(c.pendingOrientation(), 1);
  c.setOrientation(3);
  EXPECT_FALSE(c.isReorienting()) << "nothing turns before the stage loads";
}

TEST_F(StandaloneTest, TheStandaloneViewHostsAnUnscaledStageView) {
  load();
  ZRStandaloneView& v = *controller->standaloneView();
  ZRStageView* stage = v.stageView();
  EXPECT_EQ(stage->superview(), &v);
  EXPECT_EQ(stage->delegate(), &v);
  EXPECT_FALSE(stage->autoScalesContent());
  // The responder chain runs from the stage view to its view controller, then to the standalone
  // view, then to the root controller. Questions asked at the stage climb this path to reach the
  // controller's state.
  EXPECT_EQ(stage->nextResponder(), v.stageViewController());
  EXPECT_EQ(v.stageViewController()->nextResponder(), &v);
  EXPECT_EQ(v.nextResponder(), controller.get());
  // 18 is 2 + 16, UIKit's bits for flexible width and flexible height, so both views follow their
  // parent's size.
  EXPECT_EQ(v.autoresizingMask(), 18u);
  EXPECT_EQ(stage->autoresizingMask(), 18u);
  EXPECT_EQ(v.backgroundColor(), (HostColor{0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_FALSE(v.isHidden());
  EXPECT_EQ(ZROrientationChaining::orientation(stage), 1) << "the chain ends at the controller";
  EXPECT_TRUE(ZRFullScreenChaining::isFullScreen(stage)) << "this host starts without a status bar";

  // What the window and the view client ask of the stage view.
  ZRStageViewLink& link = *stage;
  EXPECT_TRUE(link.isFullScreen());
  EXPECT_EQ(link.orientation(), 1);
  EXPECT_TRUE(link.autoOrients());
  // 320.5 has an exact float value, so the comparison after widening to double can be exact.
  stage->setContentSize(320.5f, 480);
  double width = 0, height = 0;
  link.contentSize(width, height);
  EXPECT_EQ(width, 320.5);
  EXPECT_EQ(height, 480);
  HostWindow window({0, 0, 320, 480});
  // The stage view has no window yet, so the answer has to be false rather than a failure.
  EXPECT_FALSE(link.isWindowKey());
  window.addSubview(&v);
  link.makeWindowKeyAndVisible();
  EXPECT_TRUE(window.isKeyAndVisible());
  EXPECT_TRUE(link.isWindowKey());
  link.applicationFrameSize(width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 480);
  link.setOrientation(3);
  EXPECT_TRUE(controller->isReorienting()) << "the request reached the controller";
  // The window is local to this test while the view belongs to the controller, so they are
  // separated while both still exist.
  v.removeFromSuperview();
}

TEST_F(StandaloneTest, TheStageIsCentredAndFittedByTheOrientation) {
  load();
  ZRStandaloneView& v = *controller->standaloneView();
  ZRStageView& stage = *v.stageView();
  stage.setContentSize(160, 240);
  // The empty frame does not matter to the result: the size comes from the space on the screen.
  // 320 / 160 and 480 / 240 both give 2, hence 320 by 480.
  EXPECT_EQ(v.bestStageSizeForStageViewFrame({}), (HostPoint{320, 480})) << "portrait: scale 2";
  stage.setFrame({0, 0, 300, 320});
  v.centerStageView();
  EXPECT_EQ(stage.frame(), (HostRect{0, 0, 300, 320})) << "portrait: no offset";
  controller->rotateUI(3);
  // Half a second covers both halves of the turn, 0.25 s each.
  run(0.5);
  const HostPoint best = v.bestStageSizeForStageViewFrame({});
  // In landscape the space is 480 by 320. The width would allow a scale of 3 but the height only
  // 320 / 240, and the smaller one wins, giving about 213.3 by 320.
  EXPECT_FLOAT_EQ(best.x, 160 * (320.0f / 240));
  EXPECT_FLOAT_EQ(best.y, 320);
  stage.setFrame({0, 0, 300, 320});
  v.centerStageView();
  // The offset is (480 - 300) / 2 = 90, measured along the screen's long side because that side is
  // now horizontal.
  EXPECT_EQ(stage.frame(), (HostRect{90, 0, 300, 320})) << "landscape: centred across the screen's height";
}

TEST_F(StandaloneTest, APortraitToLandscapeTurnGoesThroughASquareHalfway) {
  application.setStatusBarHidden(false, false);
  load();
  // The visible bar takes 20 of the 480 points of height.
  ASSERT_EQ(view().bounds(), (HostRect{0, 0, 320, 460}));
  controller->rotateUI(3);
  EXPECT_TRUE(controller->isReorienting());
  const ZRViewRotationContext* turn = controller->rotationContext();
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->rotationDelta(), 90);
  // The mean side is (320 + 460) / 2 = 390. The view already holds the values the first half
  // animates towards, so they can be read without letting time pass.
  EXPECT_EQ(view().bounds(), (HostRect{0, 0, 390, 390})) << "a square of the mean side";
  EXPECT_NEAR(degreesOf(view().transform()), 45, 1e-4);
  EXPECT_EQ(HostView::lastAnimation().name, "View Rotate");
  EXPECT_EQ(HostView::lastAnimation().curve, 1);
  // Ends the first half, whose completion starts the second. Bounds and transform then show the
  // final values although the turn is still running.
  run(0.25);
  // Sides exchanged, status bar heights counted (the turned bar's height
  // carries the float error of a quarter turn).
  EXPECT_EQ(view().bounds().width, 480);
  EXPECT_NEAR(view().bounds().height, 300, 1e-4);
  EXPECT_NEAR(degreesOf(view().transform()), 90, 1e-4);
  // Moved by (-10, 10) in the turned view's coordinates: on the screen the
  // view's centre goes from (160, 250) to (150, 240), the middle of the
  // screen less the bar on its right.
  EXPECT_NEAR(view().transform().tx, -10, 1e-4);
  // A quarter turn maps (x, y) to (-y, x), so the move (-10, 10) appears in the transform as (-10,
  // -10).
  EXPECT_NEAR(view().transform().ty, -10, 1e-4);
  // In UIKit's numbering curve 1 eases in and 2 eases out, so the two halves join into one smooth
  // motion.
  EXPECT_EQ(HostView::lastAnimation().curve, 2);
  EXPECT_TRUE(controller->isReorienting());
  run(0.25);
  EXPECT_FALSE(controller->isReorienting());
  EXPECT_EQ(controller->orientation(), 3);
  // Permission is asked before the turn is announced, and the new orientation is reported before
  // the closing notification.
  EXPECT_EQ(events.log, (std::vector<std::string>{"changing 1>3", "will rotate", "change 1>3", "did rotate"}));
}

TEST_F(StandaloneTest, AnUpsideTurnKeepsTheBoundsAndMovesDownByTheStatusBar) {
  application.setStatusBarHidden(false, false);
  load();
  controller->rotateUI(3);
  run(0.5);
  const HostRect bounds = view().bounds();
  controller->rotateUI(4);
  ASSERT_NE(controller->rotationContext(), nullptr);
  EXPECT_EQ(controller->rotationContext()->rotationDelta(), 180);
  // A half turn exchanges no sides, so there is no square in the middle and the bounds stay the
  // same throughout.
  EXPECT_EQ(view().bounds(), bounds);
  // The first half adds 90 to the 90 already there. The result lies on the edge of atan2's range,
  // hence the absolute value.
  EXPECT_NEAR(std::fabs(degreesOf(view().transform())), 180, 1e-4);
  run(0.25);
  EXPECT_NEAR(degreesOf(view().transform()), -90, 1e-4) << "90 + 180";
  EXPECT_EQ(view().bounds(), bounds);
  run(0.25);
  EXPECT_EQ(controller->orientation(), 4);
}

TEST_F(StandaloneTest, ARequestDuringATurnWaitsForItsEnd) {
  load();
  controller->rotateUI(3);
  // While a turn runs, the request is only stored as pending; the context of the running turn
  // keeps its own target.
  controller->setOrientation(4);
  EXPECT_EQ(controller->pendingOrientation(), 4);
  EXPECT_EQ(controller->rotationContext()->afterOrientation(), 3) << "the running turn goes on";
  run(0.5);
  // The finished turn commits its orientation before the waiting one starts, so the second turn
  // goes from 3 to 4 and not from 1 to 4.
  EXPECT_EQ(controller->orientation(), 3);
  EXPECT_TRUE(controller->isReorienting()) << "the waiting request starts at once";
  EXPECT_EQ(controller->rotationContext()->afterOrientation(), 4);
  run(0.5);
  EXPECT_EQ(controller->orientation(), 4);
  EXPECT_FALSE(controller->isReorienting());
}

TEST_F(StandaloneTest, DeviceOrientationsFaceUpAndDownNeverTurnTheInterface) {
  load();
  // In UIKit's device orientations 5 is face up, 6 is face down and 0 is unknown. None of them
  // names a way to hold the interface.
  for (std::int32_t device : {5, 6, 0}) {
    HostDevice::setOrientation(device);
    EXPECT_EQ(ZRStandaloneViewController::deviceOrientation(), device);
    EXPECT_FALSE(controller->isReorienting()) << device;
  }
  HostDevice::setOrientation(2);
  EXPECT_TRUE(controller->isReorienting());
  run(0.5);
  EXPECT_EQ(controller->orientation(), 2);
  // The device orientation is shared between tests, so it is set back to 0, which starts no turn.
  HostDevice::setOrientation(0);
}

TEST_F(StandaloneTest, ACancelledChangeDoesNotTurn) {
  load();
  events.allow = false;
  controller->rotateUI(3);
  EXPECT_FALSE(controller->isReorienting());
  // The refusal comes before any state changes, so neither the rotation notifications nor the
  // "change" callback follow.
  EXPECT_EQ(events.log, (std::vector<std::string>{"changing 1>3"}));
  controller->rotateUI(1);
  EXPECT_EQ(events.log.size(), 1u) << "the current orientation asks nothing";
}

TEST_F(StandaloneTest, TwoFullScreenRequestsDuringATurnToggleOnceAtItsEnd) {
  application.setStatusBarHidden(false, false);
  load();
  EXPECT_FALSE(controller->isFullScreen());
  controller->rotateUI(3);
  controller->setFullScreen(true);
  // The repeated request must not count as a second toggle, which would undo the first and leave
  // the status bar showing.
  controller->setFullScreen(true);
  EXPECT_FALSE(controller->isFullScreen());
  run(0.5);
  EXPECT_TRUE(controller->isFullScreen());
  EXPECT_TRUE(application.isStatusBarHidden());
}

TEST_F(StandaloneTest, FullScreenGivesTheViewTheStatusBarsStrip) {
  application.setStatusBarHidden(false, false);
  load();
  EXPECT_EQ(view().bounds(), (HostRect{0, 0, 320, 460}));
  controller->setFullScreen(true);
  EXPECT_EQ(view().bounds(), (HostRect{0, 0, 320, 480}));
  // Growing by 20 points around a fixed centre would spread 10 to each end. Moving up by 10 puts
  // the whole gain at the top, taking the centre from y = 250 to 240.
  EXPECT_EQ(view().transform().ty, -10) << "half the height change, upward";
  controller->setFullScreen(true);  // unchanged: nothing happens
  EXPECT_EQ(view().transform().ty, -10);
}

// Here the property list switches automatic orientation off and names a landscape start, which the
// controller reads as orientation 3. load() does not suit this fixture because it expects 1 to be
// accepted.
class NonOrientingTest : public StandaloneTest {
 protected:
  NonOrientingTest() : StandaloneTest("NO", "UIInterfaceOrientationLandscapeRight") {}
};

TEST_F(NonOrientingTest, AnInterfaceThatKeepsItsOrientationIgnoresTheDevice) {
  ZRStandaloneViewController c(descriptor);
  EXPECT_FALSE(c.shouldAutorotateToInterfaceOrientation(1));
  EXPECT_EQ(c.pendingOrientation(), 1) << "not recorded";
  EXPECT_TRUE(c.shouldAutorotateToInterfaceOrientation(3));
  EXPECT_EQ(c.orientation(), 3);
}

TEST(StandaloneWithoutApplicationTest, ATurnWhoseHalvesEndAtOnceStaysTurned) {
  // Without an application the animations stop at once, inside the call
  // that starts the turn.
  ASSERT_EQ(HostApplication::sharedApplication(), nullptr);
  HostScreen::setMainScreen(HostScreen{});
  Value info = Value::dictionary({{"ZRAutoOrients", Value::string("YES")},
                                  {"UIInterfaceOrientation", Value::string("UIInterfaceOrientationPortrait")}});
  ZRAppDescriptor descriptor(&info);
  Events events;
  ZRStandaloneViewController controller(descriptor);
  controller.setOrientationEvents(&events);
  ASSERT_TRUE(controller.shouldAutorotateToInterfaceOrientation(1));
  controller.standaloneView()->stageView()->didLoad();
  ASSERT_TRUE(controller.isStageLoaded());
  // Both completions run before this call returns, so the code that starts the turn must not
  // overwrite the state they leave behind.
  controller.rotateUI(3);
  EXPECT_FALSE(controller.isReorienting());
  EXPECT_EQ(controller.orientation(), 3);
  // Pending and current orientation agree, so no further turn is waiting.
  EXPECT_EQ(controller.pendingOrientation(), 3);
  // Nothing observes the notification centre in this test, so the log holds the two callbacks
  // alone.
  EXPECT_EQ(events.log, (std::vector<std::string>{"changing 1>3", "change 1>3"}));
  EXPECT_NEAR(degreesOf(controller.view()->transform()), 90, 1e-4);
}

TEST(RotationContextTest, TurnsWithoutAQuarterKeepTheBounds) {
  HostView v({0, 0, 320, 480});
  struct Case {
    std::int32_t before, after, delta;
    // Expected angles after the first and second half, compared by size without sign. A delta of
    // 270 is taken the short way: 45 and then 90, where plain halving would give 135.
    double first, second;
    bool square;
  } const cases[] = {
      {1, 3, 90, 45, 90, true},    {3, 1, -90, -45, -90, true}, {1, 4, 270, -45, -90, true},
      {4, 1, -270, 45, 90, true},  {3, 4, 180, 90, 180, false}, {4, 3, -180, -90, -180, false},
      {1, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // Every case reuses the same view, so building a context must leave the view's own bounds at
    // 320 by 480.
    ZRViewRotationContext turn(&v, c.before, c.after, {}, {});
    EXPECT_EQ(turn.rotationDelta(), c.delta) << c.before << ">" << c.after;
    EXPECT_NEAR(std::fabs(degreesOf(turn.firstTransform())), std::fabs(c.first), 1e-4) << c.before << ">" << c.after;
    EXPECT_NEAR(std::fabs(degreesOf(turn.secondTransform())), std::fabs(c.second), 1e-4)
        << c.before << ">" << c.after;
    // The square's side is (320 + 480) / 2 = 400. With empty values for the last two arguments the
    // sides are exchanged without any correction, unlike the 480 by 300 of the turn with a status
    // bar.
    const HostRect square{0, 0, 400, 400}, exchanged{0, 0, 480, 320};
    EXPECT_EQ(turn.firstBounds(), c.square ? square : v.bounds());
    EXPECT_EQ(turn.secondBounds(), c.square ? exchanged : v.bounds());
  }
}

}  // namespace
