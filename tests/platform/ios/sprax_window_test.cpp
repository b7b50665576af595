// The window of `sprax --window` on the X display the test script starts
// (SPRAX_TEST_DISPLAY; without it every test here fails): a click of the X
// pointer queues on the player exactly what the same tap line of a script
// queues, a drag what down, move and up lines queue; the window reads back
// the pixels it was shown, in any size; the window manager's close is seen;
// the executable's window reads back equal to the snapshot it writes
// when closing the window ends its run; and the game played there with ten
// real clicks shows the headless run's golden result.
#include "platform/ios/app/x11_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_application.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/script_touches.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view.h"
#include "tests/api/events/events_test_support.h"
#include "tests/platform/ios/game_test_support.h"
#include "tests/platform/ios/x_tester.h"

extern char** environ;

namespace events_test {
namespace {

using Records = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);

// The display the test script started; the failure says how to get one.
const char* testDisplay() {
  const char* name = std::getenv("SPRAX_TEST_DISPLAY");
  return name != nullptr && *name != '\0' ? name : nullptr;
}

// Runs the window's events until the condition holds or patience ends.
bool pumpUntil(X11Window& window, const ShellWindow::PointerSink& sink, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (!window.handleEvents(sink)) return done();
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string number(double v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// A platform player in touch-point mode behind a stage view of 320 by 480
// points in a window of that size, the script's fingers on it, and the
// desktop window of the same size.
class WindowInputTest : public ::testing::Test {
 protected:
  WindowInputTest() {
    globals.core().acquire();
    player = new ZRPlayer(globals, f.p.gc);
    player->attachScriptEngine(f.p.core->frameScripts());
    view = std::make_unique<ZRStageView>(HostRect{0, 0, 320, 480}, nullptr);
    view->setPlayer(player);
    view->setContentSize(320, 480);
    window.addSubview(view.get());
    fingers = std::make_unique<ScriptTouches>(window, *view);
  }
  ~WindowInputTest() override {
    fingers.reset();
    view->removeFromSuperview();
    view.reset();
    delete player;
    globals.core().release();
  }
  void SetUp() override {
    ASSERT_NE(testDisplay(), nullptr) << "SPRAX_TEST_DISPLAY names no X display: run the tests through test.sh, "
                                         "which starts a virtual X server";
    ASSERT_TRUE(tester.ok()) << "cannot open " << testDisplay() << " with XTest";
    ASSERT_TRUE(player->setInputMode(ZRPlayer::kInputModeTouchPoint));
    std::string error;
    desktop = X11Window::open(testDisplay(), 320, 480, "sprax window test", error);
    ASSERT_NE(desktop, nullptr) << error;
    desktop->show(HeadlessShell::windowImage());
  }

  double now() { return double(hostClock().monotonicMicroseconds()) / 1e6; }

  // The records the pointer's steps queue, once the window saw the last
  // release (or, with none, all the steps' events).
  Records pointerRecords(const std::function<void()>& steps, int releases) {
    int seen = 0;
    steps();
    const auto sink = [&](const ShellPointerEvent& e) {
      if (e.phase == ShellPointerEvent::Phase::kRelease) ++seen;
      fingers->deliverPointer(e, now());
    };
    if (releases > 0) {
      EXPECT_TRUE(pumpUntil(*desktop, sink, [&] { return seen >= releases; })) << "the release never came";
    } else {
      tester.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(desktop->handleEvents(sink));
    }
    return drain();
  }
  Records scriptRecords(const char* script) {
    std::string error;
    const auto lines = parseInputScript(script, error);
    EXPECT_TRUE(lines) << error;
    if (lines) {
      for (const InputScriptEvent& line : *lines) EXPECT_TRUE(fingers->deliver(line, now()));
    }
    return drain();
  }

  // The queued records in order, as text; touch ids numbered from 0 in the
  // order they first appear, since the view numbers each new touch.
  Records drain() {
    Records out;
    std::map<std::int32_t, int> ids;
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
          const int id = ids.emplace(t.id, int(ids.size())).first->second;
          out.push_back("touch #" + std::to_string(id) + " stage " + std::to_string(t.stage) + " " + number(t.x) +
                        " " + number(t.y) + " contact " + number(t.contactX) + "x" + number(t.contactY) +
                        " pressure " + number(t.pressure) + (t.primaryPoint ? " primary" : ""));
          break;
        }
        default:
          out.push_back("other " + std::to_string(e->kind));
          break;
      }
      delete e;
    }
    return out;
  }

  RunLoop loop;
  HostApplication application{loop};
  EventsFixture f;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player = nullptr;
  HostWindow window{{0, 0, 320, 480}};
  std::unique_ptr<ZRStageView> view;
  std::unique_ptr<ScriptTouches> fingers;
  XTester tester{testDisplay()};
  std::unique_ptr<X11Window> desktop;
};

TEST_F(WindowInputTest, AClickQueuesExactlyTheRecordsOfTheSameTapLine) {
  const unsigned long id = desktop->windowId();
  const Records clicked = pointerRecords([&] { tester.pointer(id, 50, 60, "pr"); }, 1);
  EXPECT_EQ(clicked.size(), 4u) << "mouse down, touch begin, mouse up, touch end";
  EXPECT_EQ(clicked, scriptRecords("tap 50 60\n"));

  // A second click is a new touch, at its own point.
  const Records again = pointerRecords([&] { tester.pointer(id, 300, 470, "pr"); }, 1);
  EXPECT_EQ(again, scriptRecords("tap 300 470\n"));
  EXPECT_EQ(fingers->liveTouchCount(), 0u);
}

TEST_F(WindowInputTest, ADragQueuesWhatDownMoveAndUpLinesDo) {
  const unsigned long id = desktop->windowId();
  const Records dragged = pointerRecords(
      [&] {
        tester.pointer(id, 10, 20, "p");
        tester.pointer(id, 30, 45, "");
        tester.pointer(id, 31, 46, "r");
      },
      1);
  EXPECT_EQ(dragged, scriptRecords("down 4 10 20\nmove 4 30 45\nmove 4 31 46\nup 4 31 46\n"));

  // Motion without button 1 and the other buttons are no finger.
  const Records idle = pointerRecords(
      [&] {
        tester.pointer(id, 100, 100, "");
        tester.pointer(id, 120, 130, "3");
      },
      0);
  EXPECT_EQ(idle, Records{});
  EXPECT_EQ(fingers->liveTouchCount(), 0u);
}

TEST_F(WindowInputTest, TheWindowReadsBackThePixelsItWasShownInAnySize) {
  for (const auto& [width, height] : {std::pair{320u, 480u}, std::pair{97u, 61u}}) {
    ShellWindowImage image;
    image.width = width;
    image.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        image.rgba.insert(image.rgba.end(),
                          {std::uint8_t(x), std::uint8_t(y * 3), std::uint8_t(x * 7 + y), std::uint8_t(0xFF)});
    desktop->show(image);
    int shownWidth = 0, shownHeight = 0;
    ASSERT_TRUE(tester.size(desktop->windowId(), shownWidth, shownHeight));
    EXPECT_EQ(shownWidth, int(width)) << "the window takes the image's size";
    EXPECT_EQ(shownHeight, int(height));
    EXPECT_TRUE(image.rgba == tester.readBack(desktop->windowId(), width, height)) << width << "x" << height;
  }
  // The server's exposure redraws the last image.
  ASSERT_TRUE(desktop->handleEvents({}));
  tester.expose(desktop->windowId());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(desktop->handleEvents({}));
  const std::vector<std::uint8_t> after = tester.readBack(desktop->windowId(), 97, 61);
  ASSERT_EQ(after.size(), std::size_t(97) * 61 * 4);
  EXPECT_EQ(after[(60 * 97 + 96) * 4 + 0], std::uint8_t(96));
  EXPECT_EQ(after[(60 * 97 + 96) * 4 + 1], std::uint8_t(180));
}

TEST_F(WindowInputTest, TheWindowManagersCloseClosesTheWindow) {
  tester.close(desktop->windowId());
  EXPECT_TRUE(pumpUntil(*desktop, {}, [&] { return desktop->isClosed(); }));
  EXPECT_FALSE(desktop->handleEvents({}));
  desktop->show(HeadlessShell::windowImage());  // nothing to show on any more
}

// ---- the executable ----

// sprax started on the test display with the arguments, standard output
// (and error, when a path is given) into files; its window found.
class SpraxProcess {
 public:
  SpraxProcess(const std::vector<std::string>& options, const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) environment.emplace_back(*e);
    environment.push_back(std::string("DISPLAY=") + testDisplay());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {SPRAX_EXECUTABLE};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errPath.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    spawned = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpraxProcess() {
    if (spawned && !exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  // The process's window, or 0 when none showed within patience.
  unsigned long window(XTester& tester) {
    const auto deadline = Clock::now() + kPatience;
    unsigned long id = 0;
    while (spawned && id == 0 && Clock::now() < deadline) {
      id = tester.windowOfProcess(pid);
      if (id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return id;
  }
  // Waits for the exit until the deadline; kills the process after it.
  bool waitForExit(Clock::time_point deadline) {
    while (spawned && !exited && Clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exited;
  }
  void terminate() {
    if (spawned && !exited) ::kill(pid, SIGTERM);
  }

  bool spawned = false;
  bool exited = false;
  pid_t pid = 0;
  int status = -1;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The game's start as a headless run draws it after half a second: the
// field reads "Clicks: 0", CR, "Time: 0:0" and Reset is hidden, which needs
// the first frame's script and a turn of the game's 10 ms timer: the
// buttons listen by then. A window that reads back equal to it has
// presented the game's first frames.
void gameStart(game_test::Image& start) {
  const std::string path =
      ::testing::TempDir() + "/sprax_game_start_" + std::to_string(::getpid()) + ".png";
  SpraxProcess headless({"--virtual-time", "--seconds", "0.5", "--snapshot", path}, "/dev/null", "");
  ASSERT_TRUE(headless.spawned) << SPRAX_EXECUTABLE;
  ASSERT_TRUE(headless.waitForExit(Clock::now() + std::chrono::seconds(60))) << "the headless run did not end";
  ASSERT_TRUE(game_test::readPng(path, start)) << path;
  std::remove(path.c_str());
}

// Reads the window back until it shows the picture (or patience ends).
bool waitForPicture(XTester& tester, unsigned long id, const std::vector<std::uint8_t>& picture) {
  const auto patience = Clock::now() + kPatience;
  while (tester.readBack(id, 320, 480) != picture) {
    if (Clock::now() >= patience) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The game's text field, at (60, 100), 200 x 60, in a 320-point-wide picture.
bool inTheField(std::size_t byte) {
  const std::size_t x = byte / 4 % 320, y = byte / 4 / 320;
  return x >= 60 && x < 260 && y >= 100 && y < 160;
}

// The picture without the game's text field (at (60, 100), 200 x 60).
std::vector<std::uint8_t> outsideTheField(std::vector<std::uint8_t> pixels) {
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (inTheField(i)) pixels[i] = 0;
  return pixels;
}

// Where two 320-point-wide pictures differ outside the field, for a
// failure's message.
std::string differenceBounds(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t left = 320, top = SIZE_MAX, right = 0, bottom = 0, count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i] || inTheField(i)) continue;
    const std::size_t x = i / 4 % 320, y = i / 4 / 320;
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
    ++count;
  }
  if (count == 0) return "no byte";
  return std::to_string(count) + " bytes within x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
         std::to_string(top) + ".." + std::to_string(bottom);
}

TEST(SpraxWindowTest, ReadsBackEqualToItsSnapshotAndClosingEndsTheRun) {
  ASSERT_NE(testDisplay(), nullptr) << "SPRAX_TEST_DISPLAY names no X display: run the tests through test.sh, "
                                       "which starts a virtual X server";
  XTester tester(testDisplay());
  ASSERT_TRUE(tester.ok()) << "cannot open " << testDisplay() << " with XTest";
  const std::string snapshot = ::testing::TempDir() + "/sprax_window_" + std::to_string(::getpid()) + ".png";
  std::remove(snapshot.c_str());
  game_test::Image start;
  ASSERT_NO_FATAL_FAILURE(gameStart(start));

  SpraxProcess sprax({"--window", "--snapshot", snapshot}, "/dev/null", "");
  ASSERT_TRUE(sprax.spawned) << SPRAX_EXECUTABLE;
  auto waitForExit = [&] { return sprax.waitForExit(Clock::now() + kPatience); };
  const unsigned long id = sprax.window(tester);
  if (id == 0) {
    sprax.terminate();
    waitForExit();
    FAIL() << "sprax --window showed no window";
  }
  int width = 0, height = 0;
  ASSERT_TRUE(tester.size(id, width, height));
  EXPECT_EQ(width, 320) << "the main screen's size";
  EXPECT_EQ(height, 480);

  // The game's first frames (however long sprax takes to start), a click
  // on the game's first button, and the frames that show it: the field's
  // text changes only once the click is handled (the game's clocks start
  // with it), and the button is drawn as the pointer left it by then.
  const bool started = waitForPicture(tester, id, start.rgba);
  EXPECT_TRUE(started) << "the window shows the game's start";
  tester.pointer(id, 160, 280, "pr");
  tester.sync();
  std::vector<std::uint8_t> shown;
  const auto patience = Clock::now() + kPatience;
  bool clicked = false;
  while (started && !clicked && Clock::now() < patience) {
    shown = tester.readBack(id, 320, 480);
    for (std::size_t i = 0; i < shown.size() && i < start.rgba.size() && !clicked; ++i)
      clicked = inTheField(i) && shown[i] != start.rgba[i];
    if (!clicked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(clicked) << "the field shows the click";
  // The frames after the click may still change what lies outside the
  // field (the button's state once the pointer's touch has ended). The
  // window is read back until the field changed twice, frames the game's
  // clock redraws it in every 100 ms, with nothing outside it changing.
  int quietChanges = 0;
  while (clicked && quietChanges < 2 && Clock::now() < patience + kPatience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::uint8_t> next = tester.readBack(id, 320, 480);
    if (outsideTheField(next) != outsideTheField(shown)) quietChanges = 0;
    else if (next != shown) ++quietChanges;
    shown = std::move(next);
  }
  EXPECT_EQ(quietChanges, 2) << "the window settles outside the field";
  tester.close(id);
  ASSERT_TRUE(waitForExit()) << "closing the window did not end the run";
  ASSERT_TRUE(WIFEXITED(sprax.status));
  EXPECT_EQ(WEXITSTATUS(sprax.status), 0);

  game_test::Image image;
  ASSERT_TRUE(game_test::readPng(snapshot, image)) << snapshot;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 480u);
  const std::vector<std::uint8_t>& written = image.rgba;
  // The game's clock redraws its text field every 100 ms after the click:
  // a frame may come between the read-back and the close. Everything
  // outside the field must be equal.
  EXPECT_EQ(shown.size(), written.size());
  EXPECT_TRUE(outsideTheField(shown) == outsideTheField(written))
      << "the window reads back what the snapshot holds; they differ in " << differenceBounds(shown, written);
  // The stage fills the window: the game's background picture (its sky is
  // (199, 220, 245) at row 10), button_1's blue face at (110, 280) left of
  // its label; JPEG keeps them within a few steps.
  auto near = [&](std::size_t x, std::size_t y, std::vector<int> want) {
    const std::size_t at = (y * 320 + x) * 4;
    if (written.size() < at + 3) return false;
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(int(written[at + c]) - want[c]) > 4) return false;
    return true;
  };
  EXPECT_TRUE(near(10, 10, {199, 220, 245}));
  EXPECT_TRUE(near(110, 280, {58, 131, 225}));
  std::remove(snapshot.c_str());
}

}  // namespace
}  // namespace events_test

namespace events_test {
namespace {

// The game played in the window with real clicks on wall-clock time: ten
// clicks on button_1 within a second give, ten seconds later, the result in
// the window equal to the headless run's golden picture (the window shows
// the software-rendered stage, so pixel for pixel), and the text hook's
// "1 Click to sec." when closing the window ends the run. The clicks wait
// for the window to show the game's start, as a headless run draws it after
// half a second; nothing depends on how fast sprax starts.
TEST(SpraxWindowTest, TenClicksShowTheResultOfTheHeadlessGolden) {
  ASSERT_NE(testDisplay(), nullptr) << "SPRAX_TEST_DISPLAY names no X display: run the tests through test.sh, "
                                       "which starts a virtual X server";
  XTester tester(testDisplay());
  ASSERT_TRUE(tester.ok()) << "cannot open " << testDisplay() << " with XTest";
  const std::optional<game_test::Point> button = game_test::placedButtonCentre("button_1");
  ASSERT_TRUE(button) << "the built movie places button_1";
  game_test::Image golden;
  ASSERT_TRUE(game_test::readPng(SPRAX_GAME_GOLDEN, golden)) << SPRAX_GAME_GOLDEN;
  const std::string base = ::testing::TempDir() + "/sprax_game_window_" + std::to_string(::getpid());
  const std::string outPath = base + ".out", errPath = base + ".err";
  game_test::Image start;
  ASSERT_NO_FATAL_FAILURE(gameStart(start));

  SpraxProcess sprax({"--window", "--print-text", "Velkhorne"}, outPath, errPath);
  ASSERT_TRUE(sprax.spawned) << SPRAX_EXECUTABLE;
  const unsigned long id = sprax.window(tester);
  ASSERT_NE(id, 0u) << "sprax --window showed no window";
  ASSERT_TRUE(waitForPicture(tester, id, start.rgba)) << "the window shows the game's start";
  const auto firstClick = Clock::now();
  for (int i = 0; i < 10; ++i) {
    tester.pointer(id, int(button->x), int(button->y), "pr");
    tester.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  EXPECT_LT(Clock::now() - firstClick, std::chrono::seconds(1)) << "ten clicks within the first second";

  // From ten seconds after the first click the window shows the result.
  std::this_thread::sleep_for(firstClick + std::chrono::milliseconds(10000) - Clock::now());
  std::vector<std::uint8_t> shown;
  const auto lastLook = firstClick + std::chrono::milliseconds(10000) + kPatience;
  do {
    shown = tester.readBack(id, 320, 480);
    if (shown == golden.rgba) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < lastLook);
  ASSERT_EQ(shown.size(), golden.rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) differing += shown[i] != golden.rgba[i];
  EXPECT_EQ(differing, 0u) << "the window reads back the headless golden picture";

  tester.close(id);
  ASSERT_TRUE(sprax.waitForExit(Clock::now() + kPatience)) << "closing the window did not end the run";
  ASSERT_TRUE(WIFEXITED(sprax.status));
  EXPECT_EQ(WEXITSTATUS(sprax.status), 0);
  EXPECT_EQ(fileText(errPath), "") << "nothing on standard error";
  const std::string out = fileText(outPath);
  EXPECT_NE(out.find("\n1 Click to sec.\n"), std::string::npos) << out;
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
}

}  // namespace
}  // namespace events_test
