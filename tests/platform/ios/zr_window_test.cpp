// The platform window and the view client over a stand-in stage view: the
// window's bounds from the application frame, its two-step close with the
// script window object's "closing" and "close", visibility and activation;
// the client's orientation, aspect-ratio, full-screen and content answers.
#include "platform/ios/player/zr_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/run_loop.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_player_timer_glue.h"
#include "platform/ios/player/zr_stage_view_link.h"
#include "platform/ios/player/zr_view_client.h"
#include "player/core/player_view.h"
#include "player/core/url_request.h"
#include "player/core/url_resolution.h"
#include "player/display/display_list.h"
#include "player/swf/player_movies.h"
#include "tests/api/events/events_test_support.h"

namespace events_test {
namespace {

// A stage view that records what it is asked to do.
class StandInStageView final : public ZRStageViewLink {
 public:
  bool isFullScreen() override { return fullScreen; }
  // The state changes at once, so a later isFullScreen() call sees the new mode.
  void setFullScreen(bool on) override {
    calls.push_back(on ? "fullScreen" : "windowed");
    fullScreen = on;
  }
  std::int32_t orientation() override { return orientationValue; }
  // Only the request is recorded. What orientation() returns stays as it was until a test sets
  // orientationValue itself.
  void setOrientation(std::int32_t value) override { calls.push_back("orientation " + std::to_string(value)); }
  bool autoOrients() override { return true; }
  std::int32_t deviceOrientation() override { return device; }
  void contentSize(double& w, double& h) override {
    w = width;
    h = height;
  }
  void setNeedsDisplay() override { calls.push_back("needsDisplay"); }
  // Setting key here is what lets a test see the activation through the window's isKeyWindow().
  void makeWindowKeyAndVisible() override {
    calls.push_back("keyAndVisible");
    key = true;
  }
  bool isWindowKey() override { return key; }
  void applicationFrameSize(double& w, double& h) override {
    w = frameWidth;
    h = frameHeight;
  }
  void didLoad() override { calls.push_back("didLoad"); }

  // Requests in the order they came; tests clear the list before a step whose calls they want to
  // see alone.
  std::vector<std::string> calls;
  bool fullScreen = false, key = false;
  std::int32_t orientationValue = 1, device = 1;
  // The fractions show how sizes become integers: 320.7 must give 320, where rounding would give
  // 321. The frame height of 460 differs from the content height, so a test can tell which of the
  // two sizes was used.
  double width = 320.7, height = 480.2;
  double frameWidth = 320.0, frameHeight = 460.0;
};

class ZRWindowTest : public ::testing::Test {
 protected:
  // The order matters: the globals are acquired before a player uses them, and the stage is
  // attached before the window is made, whose view then shows that stage.
  ZRWindowTest() {
    globals.core().acquire();
    player = new ZRPlayer(globals, f.p.gc);
    f.p.host.player = player;
    movies = std::make_unique<CorePlayerMovies>(*player);
    stage = new (f.p.gc) DisplayList(*player, f.p.gc);
    stage->setRootMovie(&movies->rootPlayer());
    player->attachMainDisplayList(stage);
    window = player->newNativeWindow(&stageView, &loop);
    // The cast gives null if the view has a client of another type; the first test checks for
    // that.
    client = dynamic_cast<ZRViewClient*>(window->view()->client());
  }
  // Takes things down in the reverse order: the window first, then the stage, which is detached
  // before it is deleted so that the player keeps no pointer to it.
  ~ZRWindowTest() override {
    player->releaseNativeWindow();
    player->attachMainDisplayList(nullptr);
    delete stage;
    // Reset by hand because the movies refer to the player. Left to the member's own destructor,
    // they would go only after the player had been deleted below.
    movies.reset();
    f.p.host.player = nullptr;
    delete player;
    globals.core().release();
  }
  // The script window object, with listeners 1 ("closing") and 2 ("close").
  EventDispatcherObject* scriptWindow(bool preventClosing = false) {
    EventDispatcherObject* object = f.newDispatcher();
    // The flag is captured by value because the listener runs long after this function has
    // returned.
    f.add(object, "closing", f.listener(1, [preventClosing](EventObject* e) {
      if (preventClosing) e->preventDefault();
    }));
    f.add(object, "close", f.listener(2));
    window->setScriptObject(object);
    return object;
  }

  EventsFixture f;
  ZRGlobals globals{"/nonexistent-bundle"};
  RunLoop loop;
  StandInStageView stageView;
  ZRPlayer* player = nullptr;
  std::unique_ptr<CorePlayerMovies> movies;
  DisplayList* stage = nullptr;
  // Made and ended through the player, so the fixture never deletes it; the client below is
  // likewise only borrowed from the view.
  ZRWindow* window = nullptr;
  ZRViewClient* client = nullptr;
};

TEST_F(ZRWindowTest, TheNewWindowIsThePlayersWithTheStageViewsClient) {
  EXPECT_EQ(player->getWindow(), window);
  ASSERT_NE(client, nullptr) << "the view's client speaks for the stage view";
  EXPECT_EQ(client->stageView(), &stageView);
  EXPECT_EQ(window->view()->displayList(), stage);
  window->initialise(coreplayer::WindowInitOptions{});
  EXPECT_EQ(dynamic_cast<ZRViewClient*>(window->view()->client()), client) << "initialising keeps that client";
}

TEST_F(ZRWindowTest, BoundsComeFromTheApplicationFrameAndNeverChange) {
  SRECT bounds{};
  window->getBounds(bounds);
  EXPECT_EQ(bounds.xmin, 0);
  EXPECT_EQ(bounds.xmax, 320);
  EXPECT_EQ(bounds.ymin, 0);
  EXPECT_EQ(bounds.ymax, 460);
  window->setWidth(100);
  window->setX(40);
  window->getBounds(bounds);
  // The width still comes from the frame, 320, and not from the 100 set above.
  EXPECT_EQ(bounds.xmax, 320) << "set bounds does nothing on this platform";
  // The title is the four-letter word, not a null pointer.
  EXPECT_STREQ(ZRWindow::title(), "NULL");
  double w = 0, h = 0;
  ZRWindow::maximumSize(w, h);
  EXPECT_EQ(w, 320.0);
  // The maximum height is 480 although the frame is only 460 high: this size does not depend on
  // the stage view.
  EXPECT_EQ(h, 480.0);
}

// The first close() only queues the work and marks the window as pending; the second finds the
// mark and queues nothing more. The loop turn then sends "closing" (1) and "close" (2) and runs
// the callback once.
TEST_F(ZRWindowTest, TwoClosesSendOneClosingAndOneCloseOnALaterTurn) {
  scriptWindow();
  int callbacks = 0;
  window->setCloseCallback([&](ZRWindow&) { ++callbacks; });
  window->close();
  window->close();
  EXPECT_TRUE(window->isClosePending());
  EXPECT_TRUE(f.journal.empty()) << "the close waits for the run loop";
  window->activateAndShow();
  EXPECT_TRUE(stageView.calls.empty()) << "no activation while a close is pending";
  loop.runOnce(0);
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(window->isClosed());
  EXPECT_EQ(callbacks, 1);
  window->close();
  loop.runOnce(0);
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2})) << "a closed window closes no more";
}

TEST_F(ZRWindowTest, AClosingThatIsNotCancelableStillCloses) {
  scriptWindow(true);
  EXPECT_FALSE(window->mayClose()) << "the cancelable question is answered no";
  // Asking mayClose() already sent a "closing" to listener 1, so the journal is emptied to leave
  // only the events of the close itself.
  f.journal.clear();
  window->setInSystemInitiatedExitSequence(true);
  window->close();
  // No loop turn is needed here. The listener calls preventDefault() again, but this "closing"
  // cannot be cancelled, so "close" still follows.
  EXPECT_EQ(f.order(), (std::vector<int>{1, 2})) << "during the exit sequence the close runs at once";
  EXPECT_TRUE(window->isClosed());
}

TEST_F(ZRWindowTest, AWindowThatGoesLeavesItsQueuedCloseHarmless) {
  window->close();
  // The window goes between the queueing of its close and the turn that runs it, and the
  // collection makes sure its memory is not just lingering. The fixture's destructor releases the
  // window once more, so a second release has to be harmless.
  player->releaseNativeWindow();
  f.p.gc->collect();
  loop.runOnce(0);
  SUCCEED() << "the queued close found no window";
}

TEST_F(ZRWindowTest, VisibilityLockAndActivation) {
  window->initialise(coreplayer::WindowInitOptions{});
  EXPECT_TRUE(window->isVisible());
  window->lockVisibility(true);
  // While the lock is on, a hide request leaves the window visible; the same call works once the
  // lock is off.
  window->hide();
  EXPECT_TRUE(window->isVisible());
  window->lockVisibility(false);
  window->hide();
  EXPECT_FALSE(window->isVisible());
  window->show();
  EXPECT_TRUE(window->isVisible());
  // Being visible and being the key window are separate states: show() changes the first, and only
  // the activation below brings the second.
  EXPECT_FALSE(window->isKeyWindow());
  window->activateAndShow();
  EXPECT_TRUE(window->isKeyWindow());
}

// Records the loads the player starts (no stream is made).
class RecordingStreamMaker final : public URLStreamMaker {
 public:
  // Keeps the address and target level as text, with an empty string for a null address because
  // std::string cannot be built from null. The null return means that the load goes no further
  // than this request.
  URLStream* createURLStream(CorePlayer&, const UrlResolution& url, const URLRequestTarget& target, URLRequest&,
                             std::int32_t, ScriptSecurityContext*, bool) override {
    loads.push_back(std::string(url.m_url.text() != nullptr ? url.m_url.text() : "") + " level " +
                    std::to_string(target.level));
    return nullptr;
  }
  std::vector<std::string> loads;
};

TEST_F(ZRWindowTest, LoadOpensTheRootMovieAndEndsAutomaticQuality) {
  RecordingStreamMaker maker;
  player->attachURLStreamMaker(&maker);
  player->m_automaticQuality = true;
  // A rectangle that is not empty is set first, so that the empty one found after the load proves
  // that the load cleared it.
  player->setStageClipRect(0, 2000, 0, 2000);
  window->load("app:/second.swf");
  EXPECT_EQ(maker.loads, std::vector<std::string>{"app:/second.swf level 0"});
  EXPECT_STREQ(player->m_movieURL.m_url.text(), "app:/second.swf");
  EXPECT_FALSE(player->m_automaticQuality);
  EXPECT_TRUE(rectIsEmpty(player->m_scrollRect)) << "the fixed rectangle was the old movie's";
  // The maker is a local of this test and the player outlives it, so it is detached before it
  // goes.
  player->attachURLStreamMaker(nullptr);
}

// The stage view hears once per player that the stage has loaded, after a
// play step; a view that goes is told nothing.
TEST_F(ZRWindowTest, TheStageViewHearsOnceThatTheStageLoaded) {
  ASSERT_EQ(player->getStageView(), &stageView) << "the window's attachment gave the player the view";
  player->setStageView(nullptr);
  player->notifyStageViewLoaded();
  // Leaving the mark unset matters: otherwise a view attached later would never hear of the load.
  EXPECT_FALSE(player->didLoadSent()) << "without a view nothing is sent, nor marked";
  player->setStageView(&stageView);
  player->timerGlue().doPlay();
  // The first play step sends the message and sets the mark; this step and the direct call after
  // it find the mark and send nothing.
  player->timerGlue().doPlay();
  player->notifyStageViewLoaded();
  EXPECT_EQ(std::count(stageView.calls.begin(), stageView.calls.end(), "didLoad"), 1);
  EXPECT_TRUE(player->didLoadSent());
}

TEST_F(ZRWindowTest, ClientOrientationAndAspectRatio) {
  // Names that are not known, the empty one included, are still sent on, as 0, the same value as
  // "unknown".
  const struct {
    const char* name;
    std::int32_t value;
  } names[] = {{"default", 1}, {"upsideDown", 2}, {"rotatedRight", 3}, {"rotatedLeft", 4},
               {"unknown", 0}, {"sideways", 0},   {"", 0}};
  for (const auto& n : names) {
    stageView.calls.clear();
    client->setOrientation(n.name);
    EXPECT_EQ(stageView.calls, std::vector<std::string>{"orientation " + std::to_string(n.value)}) << n.name;
  }
  EXPECT_EQ(ZRViewClient::orientationValue(nullptr), 0);
  stageView.calls.clear();
  client->setAspectRatio("landscape");
  client->setAspectRatio("portrait");
  // "any" ends up as 1, just like "portrait"; "landscape" picks 3, the value of "rotatedRight".
  client->setAspectRatio("any");
  EXPECT_EQ(stageView.calls, (std::vector<std::string>{"orientation 3", "orientation 1", "orientation 1"}));

  // Indexed by the orientation value. Values 0 to 4 give back the names in the table above, while
  // 5 lies outside it and becomes "default".
  const char* const back[] = {"unknown", "default", "upsideDown", "rotatedRight", "rotatedLeft", "default"};
  for (std::int32_t value = 0; value <= 5; ++value) {
    stageView.orientationValue = value;
    EXPECT_STREQ(client->getOrientation(), back[value]) << value;
  }
  stageView.device = 3;
  EXPECT_STREQ(client->getDeviceOrientation(), "rotatedRight");
  stageView.device = 5;
  EXPECT_STREQ(client->getDeviceOrientation(), "default");
  EXPECT_TRUE(client->getAutoOrients());
}

TEST_F(ZRWindowTest, ClientContentFullScreenRedrawAndFirstRequest) {
  SRECT content{};
  client->getContentSize(content);
  EXPECT_EQ(content.xmin, 0);
  EXPECT_EQ(content.xmax, 320);
  EXPECT_EQ(content.ymin, 0);
  EXPECT_EQ(content.ymax, 480);
  SRECT bounds{};
  client->getViewBounds(bounds);
  EXPECT_EQ(bounds.xmax, 320);
  EXPECT_EQ(bounds.ymax, 480);

  stageView.fullScreen = true;
  client->setFullScreen(true, true);
  EXPECT_TRUE(stageView.calls.empty()) << "already full screen: nothing sent";
  EXPECT_TRUE(client->isFullScreenInteractive()) << "the flag is stored in every case";
  client->setFullScreen(false, false);
  EXPECT_EQ(stageView.calls, std::vector<std::string>{"windowed"});

  stageView.calls.clear();
  // The small rectangle plays no part in the request: the stage view is only told that it needs
  // display.
  client->redraw(SRECT{0, 1, 0, 1});
  EXPECT_EQ(stageView.calls, std::vector<std::string>{"needsDisplay"});
  // Asking uses the answer up: the first call gives true and later ones false, so a caller that
  // needs it twice has to keep it.
  EXPECT_TRUE(client->firstRequest());
  EXPECT_FALSE(client->firstRequest());
  EXPECT_FALSE(client->firstRequest());
}

}  // namespace
}  // namespace events_test
