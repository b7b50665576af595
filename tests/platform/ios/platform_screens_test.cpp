// The device's screens: one screen, flipped bottom-up against the main
// screen's height, its visible area under the status bar, rectangles that
// meet it or not, and geometry taken afresh at each question.
#include "player/core/platform_screens.h"

#include <gtest/gtest.h>

#include <tuple>

#include "gc/system_alloc.h"
#include "platform/host/host_application.h"
#include "platform/host/run_loop.h"
#include "tests/gc/gc_test_support.h"

namespace {

// Lists the edges in the order xmin, xmax, ymin, ymax, so one comparison covers all four: (0, 320,
// 0, 460) reads as x from 0 to 320 and y from 0 to 460.
auto fields(const SRECT& r) { return std::make_tuple(r.xmin, r.xmax, r.ymin, r.ymax); }

// Restores the main screen afterwards.
struct ScreenScope {
  // The main screen is shared by the whole process and is copied here at construction. A test must
  // therefore declare its scope before it calls setMainScreen, or the changed screen would be the
  // one put back.
  HostScreen saved = HostScreen::mainScreen();
  ~ScreenScope() { HostScreen::setMainScreen(saved); }
};

// The list ends at its first null pointer. The list itself must not be null, even when it holds no
// screen, since list[0] is read at once.
std::size_t countOf(ScreenList list) {
  std::size_t n = 0;
  while (list[n] != nullptr) ++n;
  return n;
}

TEST(PlatformScreensTest, OneScreenWithItsVisibleAreaUnderTheStatusBar) {
  vxgc_test::CollectorFixture fx;
  ScreenScope scope;
  RunLoop loop;
  HostApplication application(loop);
  HostScreen::setMainScreen(HostScreen{});
  application.setStatusBarHidden(false, false);
  PlatformScreenManager manager(fx.gc);

  coreplayer::Screen* main = manager.getMainScreen(nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(fields(main->getBounds()), std::make_tuple(0, 320, 0, 480));
  // y grows upwards from 0 at the bottom edge, so a bar along the top lowers ymax: 480 - 20 = 460,
  // while ymin stays 0.
  EXPECT_EQ(fields(main->getVisibleBounds()), std::make_tuple(0, 320, 0, 460)) << "the bar's 20 points above ymax";
  EXPECT_EQ(main->getColorDepth(), 32);

  ScreenList all = manager.getScreens(nullptr);
  ASSERT_EQ(countOf(all), 1u);
  EXPECT_EQ(fields(all[0]->getBounds()), fields(main->getBounds()));
  EXPECT_EQ(fields(all[0]->getVisibleBounds()), fields(main->getVisibleBounds()));
  // The caller owns the array and gives it back to the system allocator. The main screen object is
  // a separate matter and is still read further down.
  Vxgc::systemFree(all);

  // The interface turns: the status bar moves to the side, and screens
  // asked for now follow while the earlier one keeps its geometry.
  application.setStatusBarOrientation(4, false);
  ScreenList turned = manager.getScreens(nullptr);
  ASSERT_EQ(countOf(turned), 1u);
  EXPECT_EQ(fields(turned[0]->getBounds()), std::make_tuple(0, 320, 0, 480));
  EXPECT_NE(fields(turned[0]->getVisibleBounds()), fields(main->getVisibleBounds()));
  EXPECT_EQ(turned[0]->getVisibleBounds().ymax - turned[0]->getVisibleBounds().ymin, 480) << "full height";
  EXPECT_EQ(turned[0]->getVisibleBounds().xmax - turned[0]->getVisibleBounds().xmin, 300) << "less the bar's width";
  EXPECT_EQ(fields(main->getVisibleBounds()), std::make_tuple(0, 320, 0, 460)) << "made earlier: unchanged";
  Vxgc::systemFree(turned);

  application.setStatusBarHidden(true, false);
  // The screen is asked for again because main keeps the bounds it was made with; with the bar
  // hidden, the visible area is the full 480 high.
  EXPECT_EQ(fields(manager.getMainScreen(nullptr)->getVisibleBounds()), std::make_tuple(0, 320, 0, 480));
}

TEST(PlatformScreensTest, RectanglesMeetTheScreenOrNot) {
  vxgc_test::CollectorFixture fx;
  ScreenScope scope;
  HostScreen::setMainScreen(HostScreen{});
  PlatformScreenManager manager(fx.gc);
  struct Case {
    const char* name;
    SRECT rect;
    std::size_t count;
  };
  // The screen covers x 0 to 320 and y 0 to 480. "right_of" starts exactly at x 320 and "above"
  // exactly at y 480, so sharing an edge does not count as meeting. "empty" lies within the screen
  // but has no width (10 to 10), and gives no screen either.
  const Case cases[] = {
      {"inside", {10, 20, 10, 20}, 1},
      {"partly", {300, 400, 470, 600}, 1},
      {"containing", {-10, 1000, -10, 1000}, 1},
      {"right_of", {320, 400, 0, 10}, 0},
      {"above", {0, 10, 480, 500}, 0},
      {"below", {0, 10, -20, 0}, 0},
      {"empty", {10, 10, 10, 20}, 0},
  };
  for (const Case& c : cases) {
    ScreenList list = manager.getScreensForRectangle(c.rect, nullptr);
    EXPECT_EQ(countOf(list), c.count) << c.name;
    Vxgc::systemFree(list);
  }
}

TEST(PlatformScreensTest, FractionalPointsTruncateAfterTheFlip) {
  // The host rectangle is x, y, width, height from the top. Its right edge is 0.5 + 100.75 =
  // 101.25, its top 480 - 10.25 = 469.75 and its bottom 480 - 60.75 = 419.25, which truncate to
  // 101, 469 and 419. Truncating y before the flip would give 470 for the top instead.
  const SRECT r = screenRectFromHost(HostRect{0.5f, 10.25f, 100.75f, 50.5f}, 480.0f);
  EXPECT_EQ(fields(r), std::make_tuple(0, 101, 419, 469));
  // The way back: the host's y is the distance from the top, 480 - 460 = 20, and the height is 460
  // - 0.
  const HostRect back = hostRectFromScreen(SRECT{0, 320, 0, 460}, 480.0f);
  EXPECT_EQ(back, (HostRect{0, 20, 320, 460}));
}

}  // namespace
