// Host views as the shell lays them out and touches them: frames derived
// from bounds, centre and transform; conversions and hit testing through a
// tree; autoresizing; the window's delivery of touches by view and phase;
// animations whose stop callback comes after the duration; notifications;
// the status bar's strip.
#include "platform/host/host_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_application.h"
#include "platform/host/host_notification.h"
#include "platform/host/host_screen.h"
#include "platform/host/run_loop.h"

namespace {

// The angle is worked out in double and then converted to CGFloat, so results of a rotation are
// compared with a tolerance.
CGFloat radians(double degrees) { return degrees * 3.141592653589793 / 180.0; }

TEST(HostViewTest, TheFrameFollowsBoundsCentreAndTransform) {
  HostView v({10, 20, 100, 50});
  EXPECT_EQ(v.frame(), (HostRect{10, 20, 100, 50}));
  EXPECT_EQ(v.bounds(), (HostRect{0, 0, 100, 50}));
  // Half the size added to the origin: 10 + 50 and 20 + 25.
  EXPECT_EQ(v.center(), (HostPoint{60, 45}));
  v.setTransform(CGAffineTransformMakeRotation(radians(90)));
  const HostRect turned = v.frame();
  // A quarter turn about the centre (60, 45) swaps the extents to 50 by 100, so the origin becomes
  // 60 - 25 = 35 and 45 - 50 = -5.
  EXPECT_NEAR(turned.x, 35, 1e-4);
  EXPECT_NEAR(turned.y, -5, 1e-4);
  EXPECT_NEAR(turned.width, 50, 1e-4);
  EXPECT_NEAR(turned.height, 100, 1e-4);
  v.setBounds({5, 5, 40, 40});
  EXPECT_EQ(v.center(), (HostPoint{60, 45})) << "bounds keep the centre";
}

TEST(HostViewTest, PointsConvertThroughTheTreeAndBack) {
  HostWindow window({0, 0, 320, 480});
  HostView outer({20, 40, 200, 100});
  HostView inner({10, 10, 50, 50});
  window.addSubview(&outer);
  outer.addSubview(&inner);
  // The origins add up to (30, 50) in the window, which leaves (5, 5) inside the inner view.
  EXPECT_EQ(inner.convertFromWindow({35, 55}), (HostPoint{5, 5}));
  EXPECT_EQ(inner.convertToWindow({5, 5}), (HostPoint{35, 55}));
  // A bounds origin of 30 moves the content up: window y 55 is 55 - 40 + 30 = 45 in the outer
  // view, and 45 - 10 = 35 in the inner one.
  outer.setBounds({0, 30, 200, 100});  // scrolled by 30
  EXPECT_EQ(inner.convertFromWindow({35, 55}), (HostPoint{5, 35}));
  outer.setTransform(CGAffineTransformMakeRotation(radians(90)));
  // With a rotation on top of the scrolled bounds, the two conversions must still undo each other,
  // up to rounding.
  for (HostPoint p : {HostPoint{3, 4}, HostPoint{40, 7}}) {
    const HostPoint back = inner.convertFromWindow(inner.convertToWindow(p));
    EXPECT_NEAR(back.x, p.x, 1e-3);
    EXPECT_NEAR(back.y, p.y, 1e-3);
  }
}

TEST(HostViewTest, HitTestingFindsTheDeepestVisibleViewThatTakesTouches) {
  HostWindow window({0, 0, 320, 480});
  HostView back({0, 0, 320, 480}), front({0, 0, 100, 100}), cover({0, 0, 320, 480});
  window.addSubview(&back);
  back.addSubview(&front);
  window.addSubview(&cover);
  // The cover was added last and spans the window, so it would take each of these hits if it
  // accepted touches.
  cover.setUserInteractionEnabled(false);
  EXPECT_EQ(window.hitTest({50, 50}), &front) << "a view that takes no touches is passed over";
  EXPECT_EQ(window.hitTest({200, 200}), &back);
  // With the front view hidden the hit falls to its superview, whose own bounds also hold the
  // point.
  front.setHidden(true);
  EXPECT_EQ(window.hitTest({50, 50}), &back);
  EXPECT_EQ(window.hitTest({-1, 50}), nullptr);
}

TEST(HostViewTest, AnUndefinedPointHitsNoView) {
  HostWindow window({0, 0, 320, 480});
  HostView inner({0, 0, 320, 480});
  window.addSubview(&inner);
  // Comparisons with NaN are false, so a bounds test that only rejects coordinates found to be
  // outside would let such a point in. NaN is tried in each coordinate alone and in both.
  for (HostPoint p : {HostPoint{NAN, 50}, HostPoint{50, NAN}, HostPoint{NAN, NAN}})
    EXPECT_EQ(window.hitTest(p), nullptr) << p.x << "," << p.y;
  auto touch = std::make_shared<HostTouch>(HostPoint{NAN, 10}, 1.0);
  window.sendTouches({touch});
  EXPECT_EQ(touch->view(), nullptr);
}

TEST(HostViewTest, FlexibleSubviewsFollowTheSizeOfTheirSuperview) {
  HostView parent({0, 0, 320, 480});
  HostView flexible({0, 0, 320, 480}), fixed({0, 0, 50, 50}), wide({0, 10, 320, 20});
  flexible.setAutoresizingMask(HostView::kFlexibleWidth | HostView::kFlexibleHeight);
  wide.setAutoresizingMask(HostView::kFlexibleWidth);
  for (HostView* child : {&flexible, &fixed, &wide}) parent.addSubview(child);
  // The parent grows by 160 across and shrinks by 160 down. Each child takes up only the change
  // its mask names, so the wide one keeps its height of 20 and its y of 10, and the one without a
  // mask stays as it was.
  parent.setFrame({0, 0, 480, 320});
  EXPECT_EQ(flexible.frame(), (HostRect{0, 0, 480, 320}));
  EXPECT_EQ(fixed.frame(), (HostRect{0, 0, 50, 50}));
  EXPECT_EQ(wide.frame(), (HostRect{0, 10, 480, 20}));
}

// Records what it receives.
struct TouchLog final : HostView {
  using HostView::HostView;
  // The size of the set is logged to show the grouping: two touches in one call give "began 2",
  // two separate calls would give "began 1" twice.
  void touchesBegan(const HostTouchSet& t) override { log.push_back("began " + std::to_string(t.size())); }
  void touchesMoved(const HostTouchSet& t) override { log.push_back("moved " + std::to_string(t.size())); }
  void touchesEnded(const HostTouchSet& t) override { log.push_back("ended " + std::to_string(t.size())); }
  void touchesCancelled(const HostTouchSet& t) override { log.push_back("cancelled " + std::to_string(t.size())); }
  std::vector<std::string> log;
};

TEST(HostWindowTest, TouchesGoToTheViewTheyBeganInGroupedByPhase) {
  HostWindow window({0, 0, 320, 480});
  TouchLog left({0, 0, 160, 480}), right({160, 0, 160, 480});
  window.addSubview(&left);
  window.addSubview(&right);
  auto a = std::make_shared<HostTouch>(HostPoint{10, 10}, 1.0);
  auto b = std::make_shared<HostTouch>(HostPoint{20, 10}, 1.0);
  auto c = std::make_shared<HostTouch>(HostPoint{200, 10}, 1.0);
  // This first delivery ties each touch to the view under it; the later phases follow that tie and
  // not the position.
  window.sendTouches({a, b, c});
  EXPECT_EQ(a->view(), &left);
  EXPECT_EQ(c->view(), &right);
  // A touch can be located in a view it does not belong to: 10 - 160 = -150.
  EXPECT_EQ(a->locationInView(&right), (HostPoint{-150, 10}));
  // a moves into the right half: it still belongs to the left view.
  a->update(HostTouchPhase::kMoved, {250, 10}, 1.1);
  b->update(HostTouchPhase::kEnded, {20, 10}, 1.1);
  c->update(HostTouchPhase::kCancelled, {200, 10}, 1.1);
  // One delivery with three phases: the left view gets a separate call for the move and for the
  // end, and the right one hears nothing of the touch now above it.
  window.sendTouches({a, b, c});
  EXPECT_EQ(left.log, (std::vector<std::string>{"began 2", "moved 1", "ended 1"}));
  EXPECT_EQ(right.log, (std::vector<std::string>{"began 1", "cancelled 1"}));
  auto outside = std::make_shared<HostTouch>(HostPoint{500, 10}, 1.2);
  window.sendTouches({outside});
  EXPECT_EQ(outside->view(), nullptr);
}

TEST(HostViewControllerTest, TheControllerOwnsItsViewAndSitsInTheResponderChain) {
  HostWindow window({0, 0, 320, 480});
  HostViewController controller;
  EXPECT_FALSE(controller.isViewLoaded());
  // The first call to view() creates the view, with the screen's application frame as its frame.
  HostView* v = controller.view();
  EXPECT_EQ(v->frame(), HostScreen::mainScreen().applicationFrame);
  window.addSubview(v);
  // The controller sits between its view and that view's superview in the chain, which ends at the
  // window.
  EXPECT_EQ(v->nextResponder(), &controller);
  EXPECT_EQ(controller.nextResponder(), &window);
  EXPECT_EQ(window.nextResponder(), nullptr);
}

TEST(HostAnimationTest, EndValuesShowAtOnceAndTheStopComesAfterTheDuration) {
  VirtualClock clock(1000000);
  // Host time now moves only when the test advances it. The clock is declared first so that it
  // outlives this scope object.
  ScopedHostClock useClock(clock);
  RunLoop loop;
  HostApplication application(loop);
  HostView v({0, 0, 100, 100});
  std::vector<std::string> stops;
  int context = 0;
  // The count is shared by all views, so the test compares against its value at the start instead
  // of zero.
  const std::int32_t inFlight = HostView::animationsInFlight();
  HostView::beginAnimations("Slide", &context);
  HostView::setAnimationDuration(0.25);
  HostView::setAnimationCurve(2);
  HostView::setAnimationDidStop([&](const std::string& name, bool finished, void* c) {
    // The context comes back as the same pointer, so it is compared by address.
    stops.push_back(name + (finished ? " finished" : "") + (c == &context ? " with context" : ""));
  });
  v.setTransform(CGAffineTransformMakeTranslation(0, -40));
  HostView::commitAnimations();
  // The model value is the end value as soon as the block is committed; nothing steps through the
  // values between.
  EXPECT_EQ(v.transform().ty, -40);
  EXPECT_EQ(HostView::animationsInFlight(), inFlight + 1);
  EXPECT_EQ(HostView::lastAnimation().curve, 2);
  // 0.25 s is 250 ms: at 249 a pass of the loop must not call the stop callback, and one
  // millisecond more makes it due.
  clock.advanceMilliseconds(249);
  loop.runOnce(0);
  EXPECT_TRUE(stops.empty());
  clock.advanceMilliseconds(1);
  loop.runOnce(0);
  EXPECT_EQ(stops, (std::vector<std::string>{"Slide finished with context"}));
  EXPECT_EQ(HostView::animationsInFlight(), inFlight);
}

TEST(HostNotificationTest, ObserversHearTheirNamesAndSendersInOrder) {
  HostNotificationCenter center;
  std::vector<std::string> heard;
  // Only the addresses of these matter: they serve as identities for senders and observers.
  int sender = 0, other = 0, first = 0, second = 0, third = 0;
  center.addObserver(&first, "ping", nullptr, [&](const HostNotification&) { heard.push_back("first"); });
  center.addObserver(&second, "ping", &sender, [&](const HostNotification& n) {
    heard.push_back("second");
    EXPECT_EQ(n.object, &sender);
    // The third observer comes later in the same post, so the centre must check for removals while
    // it is still delivering.
    center.removeObserver(&third);  // removed during the post: not called
  });
  center.addObserver(&third, "ping", nullptr, [&](const HostNotification&) { heard.push_back("third"); });
  // The second observer listens to `sender` alone and is skipped here. This post has to come
  // first, while the third is still registered.
  center.postNotification("ping", &other);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "third"}));
  heard.clear();
  center.postNotification("ping", &sender);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  center.postNotification("pong", &sender);
  EXPECT_EQ(heard.size(), 2u);
  center.removeObserver(&first);
  center.removeObserver(&second);
  // The handler already removed the third observer, so these two removals empty the centre.
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(HostStatusBarTest, TheBarTakesItsStripFromTheApplicationFrame) {
  // The main screen is shared by the whole process, so it is set to the default here and again at
  // the end, to keep a changed frame from reaching other tests.
  HostScreen::setMainScreen(HostScreen{});
  RunLoop loop;
  HostApplication application(loop);
  EXPECT_TRUE(application.isStatusBarHidden());
  EXPECT_EQ(application.statusBarFrame(), HostRect{});
  // In each case bar and frame together fill the 320 by 480 screen, whose coordinates do not turn
  // with the orientation: the 20-point strip moves to another edge instead. For 3 it starts at x
  // 300, leaving a frame 300 wide from x 0.
  struct Case {
    std::int32_t orientation;
    HostRect bar, frame;
  } const cases[] = {
      {1, {0, 0, 320, 20}, {0, 20, 320, 460}},
      {2, {0, 460, 320, 20}, {0, 0, 320, 460}},
      {3, {300, 0, 20, 480}, {0, 0, 300, 480}},
      {4, {0, 0, 20, 480}, {20, 0, 300, 480}},
  };
  application.setStatusBarHidden(false, false);
  for (const Case& c : cases) {
    application.setStatusBarOrientation(c.orientation, true);
    EXPECT_EQ(application.statusBarFrame(), c.bar) << c.orientation;
    EXPECT_EQ(HostScreen::mainScreen().applicationFrame, c.frame) << c.orientation;
  }
  // Hiding the bar gives its strip back, so the application frame equals the full bounds whatever
  // orientation was set last.
  application.setStatusBarHidden(true, false);
  EXPECT_EQ(HostScreen::mainScreen().applicationFrame, HostScreen::mainScreen().bounds);
  HostScreen::setMainScreen(HostScreen{});
}

}  // namespace
