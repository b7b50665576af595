// tests/platform/ios/carried_game_test.cpp: the clicking game the sprax
// executable carries, launched as sprax launches it: the SWF written at build
// time, read back from the "__ic" section (its header and its tags in the
// game's order, the DoABC stub naming the compiled block by its digest), and
// the game playing: after the first frame Reset is hidden and the counters
// are 0, a tap on button_1 counts and starts the clock, the score field
// shows the clicks and the time; and the window's image showing the stage
// where the stage view is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "api/display/display_object.h"
#include "api/text/text_field_object.h"
#include "clickgame/clickgame_ids.h"
#include "clickgame/clickgame_offsets.h"
#include "clickgame/clickgame_tables.h"
#include "platform/host/app_urls.h"
#include "platform/host/clock.h"
#include "platform/host/run_loop.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/platform_entry_guard.h"
#include "platform/ios/app/runtime.h"
#include "platform/ios/app/script_touches.h"
#include "platform/ios/app/zr_app_controller.h"
#include "platform/ios/app/zr_app_descriptor.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_view.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

TEST(CarriedGameTest, TheSectionHoldsTheGamesMovie) {
  const std::string_view swf = host::embeddedInitialContent();
  ASSERT_GT(swf.size(), 21u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(swf.data());
  EXPECT_EQ(std::string(swf.substr(0, 3)), "FWS");
  EXPECT_EQ(bytes[3], 10);
  EXPECT_EQ(le32(bytes + 4), swf.size()) << "the real length, no padding";
  // RECT with 15-bit fields: 0..6400 by 0..9600 twips.
  EXPECT_EQ(bytes[8] >> 3, 15);
  std::size_t at = 8 + (5 + 4 * 15 + 7) / 8;
  EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 0x1800);
  EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8, 1);
  at += 4;
  std::vector<int> codes;
  while (at + 2 <= swf.size()) {
    const int header = bytes[at] | bytes[at + 1] << 8;
    std::size_t length = header & 63;
    at += 2;
    if (length == 63) {
      length = le32(bytes + at);
      at += 4;
    }
    codes.push_back(header >> 6);
    if (header >> 6 == 82) {
      // DoABC stub: flags 1, empty name, a zero word, the block's digest.
      ASSERT_EQ(length, 4u + 1 + 4 + 20);
      EXPECT_EQ(le32(bytes + at), 1u);
      EXPECT_EQ(std::memcmp(bytes + at + 9, aot::clickgame::kDigest, 20), 0);
    }
    at += length;
  }
  EXPECT_EQ(codes, (std::vector<int>{69, 77, 9, 86, 2, 2, 2, 75, 37, 34, 34, 26, 26, 26, 26, 82, 76, 1, 0}));
}

class CarriedGameLaunch : public ::testing::Test {
 protected:
  CarriedGameLaunch() : application(loop), controller({"sprax"}, &descriptor) {
    runtime::Runtime::setApplicationBlocks(blocks, 1);
    application.setDelegate(&controller);
    application.finishLaunching();
    loop.runOnce(0);
  }
  ~CarriedGameLaunch() override {
    application.terminate();
    application.setDelegate(nullptr);
    runtime::Runtime::setApplicationBlocks(nullptr, 0);
  }
  zemplar::ScriptObject* mainTimeline() {
    SObject* root = controller.runtime()->rootScriptPlayer()->rootObject();
    return root != nullptr ? zemplar::DisplayObject::of(root) : nullptr;
  }
  template <typename T>
  T& slot(std::size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(mainTimeline()) + offset);
  }
  bool resetVisible() {
    zemplar::ScriptObject* reset = slot<zemplar::ScriptObject*>(aot::clickgame::offset::clickgame_MainTimeline_Reset);
    return reset != nullptr && static_cast<zemplar::DisplayObject*>(reset)->get_visible();
  }
  // The score field's text, in ASCII.
  std::string fieldText() {
    auto* field = slot<zemplar::TextFieldObject*>(aot::clickgame::offset::clickgame_MainTimeline_Velkhorne);
    if (field == nullptr) return "<no field>";
    const zemplar::String* s = field->get_text();
    std::string out;
    for (std::int32_t i = 0; s != nullptr && i < s->length(); ++i) out += char(s->codeUnitAt(i));
    return out;
  }
  void tap(float x, float y) {
    controller.player()->queueMouseEvent(ZRPlayer::_InputEvent::kMouseDown, x, y);
    controller.player()->queueMouseEvent(ZRPlayer::_InputEvent::kMouseUp, x, y);
    controller.playerTimerAction();
  }

  // Ticks of the player timer over the milliseconds of virtual time.
  void play(std::int64_t milliseconds) {
    for (std::int64_t t = 0; t < milliseconds; t += 42) {
      clock.advanceMilliseconds(42);
      controller.playerTimerAction();
    }
  }

  VirtualClock clock{10000 * 1000};
  ScopedHostClock useClock{clock};
  const zemplar::CompiledAbcInfo* blocks[1] = {&aot::clickgame::compiledAbcInfo};
  ZRAppDescriptor descriptor{nullptr};
  RunLoop loop;
  ZRApplication application;
  ZRAppController controller;
};

TEST_F(CarriedGameLaunch, TheFirstFrameHidesResetAndATapCounts) {
  ASSERT_TRUE(controller.isPlayerTimerRunning());
  EXPECT_EQ(controller.playerTimerInterval(), 42);
  controller.playerTimerAction();
  ASSERT_NE(mainTimeline(), nullptr) << "the document class made the main timeline";
  namespace offset = aot::clickgame::offset;
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 0);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Min), 0);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_MS), 0);
  EXPECT_FALSE(resetVisible());
  tap(160, 280);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 1) << "button_1 is at (100, 250), 120 by 60";
  tap(10, 10);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 1) << "off the button";
}

TEST_F(CarriedGameLaunch, TenTapsInTenSecondsGiveOneClickASecondAndResetShows) {
  namespace offset = aot::clickgame::offset;
  controller.playerTimerAction();
  for (int i = 0; i < 10; ++i) tap(160, 280);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 10);
  play(1100);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Min), 1) << "the second timer runs from the first tap";
  play(9000);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Min), 10);
  EXPECT_TRUE(resetVisible()) << "the game is over";
  EXPECT_EQ(fieldText(), "1 Click to sec.");
  tap(160, 280);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 10) << "taps after ten seconds do not count";
  tap(160, 380);
  EXPECT_EQ(slot<double>(offset::clickgame_MainTimeline_Clicks), 0) << "Reset, at (100, 350)";
  EXPECT_FALSE(resetVisible());
}

TEST_F(CarriedGameLaunch, AFingerOnTheWindowReachesTheGameThroughTheStageView) {
  ZRStageView* stage = controller.stageView();
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->player(), controller.player());
  EXPECT_EQ(stage->contentSize(), (HostPoint{320, 480})) << "the root movie's frame";
  EXPECT_EQ(controller.player()->contentWidth(), 320) << "the standalone view's size went to the player";
  EXPECT_EQ(controller.player()->contentHeight(), 480);
  loop.runOnce(0);  // the root view controller unhides its view on the next turn
  EXPECT_EQ(controller.defaultImageView(), nullptr) << "the stage reported that it loaded";
  controller.playerTimerAction();
  ScriptTouches fingers(controller.window(), *stage);
  std::string error;
  const auto lines = parseInputScript("tap 160 280\ntap 10 10\n", error);
  ASSERT_TRUE(lines) << error;
  for (const InputScriptEvent& line : *lines) EXPECT_TRUE(fingers.deliver(line, 1.0));
  controller.playerTimerAction();
  EXPECT_EQ(slot<double>(aot::clickgame::offset::clickgame_MainTimeline_Clicks), 1) << "only the tap on button_1";
}

// The window pixel showing a stage pixel: through the stage view's layer
// (its position, transform and centre) and the views above it.
std::array<std::uint8_t, 3> windowPixelAtStage(const ShellWindowImage& image, ZRStageView& view, float x, float y) {
  const CALayer* layer = view.layer();
  const CATransform3D& t = layer->transform;
  const double lx = x + 0.5 - layer->bounds.size.width * 0.5, ly = y + 0.5 - layer->bounds.size.height * 0.5;
  const HostPoint inView{float(layer->position.x + lx * t.m11 + ly * t.m21 + t.m41),
                         float(layer->position.y + lx * t.m12 + ly * t.m22 + t.m42)};
  const HostPoint w = view.convertToWindow(inView);
  const auto px = std::uint32_t(w.x), py = std::uint32_t(w.y);
  if (px >= image.width || py >= image.height) return {1, 2, 3};
  const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
  return {p[0], p[1], p[2]};
}

TEST_F(CarriedGameLaunch, TheWindowImageShowsTheStageWhereTheStageViewIs) {
  ZRStageView* stage = controller.stageView();
  ASSERT_NE(stage, nullptr);
  loop.runOnce(0);
  controller.playerTimerAction();
  const ShellWindowImage image = HeadlessShell::windowImage(controller);
  const ShellWindowImage black = HeadlessShell::windowImage();
  ASSERT_EQ(image.width, black.width);
  ASSERT_EQ(image.height, black.height);
  EXPECT_NE(image.rgba, black.rgba) << "the stage is drawn into the window";
  using Rgb = std::array<std::uint8_t, 3>;
  // The game's background picture covers the stage; button_1 is a blue
  // square at (100, 250), Reset (hidden) a red one at (100, 350).
  EXPECT_EQ(windowPixelAtStage(image, *stage, 5, 5), (Rgb{235, 240, 250}));
  EXPECT_EQ(windowPixelAtStage(image, *stage, 314, 474), (Rgb{235, 240, 250}));
  EXPECT_EQ(windowPixelAtStage(image, *stage, 160, 280), (Rgb{40, 120, 220}));
  EXPECT_EQ(windowPixelAtStage(image, *stage, 160, 380), (Rgb{235, 240, 250})) << "Reset is hidden";
  tap(160, 280);
  play(10100);
  const ShellWindowImage over = HeadlessShell::windowImage(controller);
  EXPECT_EQ(windowPixelAtStage(over, *stage, 160, 380), (Rgb{220, 80, 60})) << "Reset shows when the game is over";
  // The display list keeps drawing into its own context after the pass.
  EXPECT_EQ(HeadlessShell::windowImage(controller).rgba, over.rgba);
  // A smaller frame of a view that scales its content: the stage shows at
  // half size at the frame's place, the rest of the window stays black.
  stage->setAutoScalesContent(true);
  stage->setFrame({40, 60, 160, 240});
  const ShellWindowImage half = HeadlessShell::windowImage(controller);
  EXPECT_EQ(windowPixelAtStage(half, *stage, 160, 280), (Rgb{40, 120, 220}));
  EXPECT_EQ(windowPixelAtStage(half, *stage, 4, 4), (Rgb{235, 240, 250}));
  const std::uint8_t* corner = &half.rgba[(std::size_t(10) * half.width + 10) * 4];
  EXPECT_EQ((Rgb{corner[0], corner[1], corner[2]}), (Rgb{0, 0, 0})) << "outside the frame";
  const std::uint8_t* inside = &half.rgba[(std::size_t(62) * half.width + 42) * 4];
  EXPECT_EQ((Rgb{inside[0], inside[1], inside[2]}), (Rgb{235, 240, 250})) << "just inside the frame";
  stage->setHidden(true);
  EXPECT_EQ(HeadlessShell::windowImage(controller).rgba, black.rgba) << "a hidden stage view shows nothing";
}

TEST_F(CarriedGameLaunch, TheScoreFieldShowsTheClicksAndTheTime) {
  ZRStageView* stage = controller.stageView();
  ASSERT_NE(stage, nullptr);
  loop.runOnce(0);
  controller.playerTimerAction();
  play(200);
  EXPECT_EQ(fieldText(), "Clicks: 0\rTime: 0:0");
  // The field "Velkhorne" is 200 by 60 pixels at (60, 100): its text is
  // drawn in the field's colour over the background picture.
  using Rgb = std::array<std::uint8_t, 3>;
  auto fieldPixels = [&] {
    const ShellWindowImage image = HeadlessShell::windowImage(controller);
    std::vector<Rgb> pixels;
    for (float y = 100; y < 160; ++y)
      for (float x = 60; x < 260; ++x) pixels.push_back(windowPixelAtStage(image, *stage, x, y));
    return pixels;
  };
  auto darkCount = [](const std::vector<Rgb>& pixels) {
    return std::count_if(pixels.begin(), pixels.end(), [](const Rgb& p) { return p[0] < 100 && p[2] < 140; });
  };
  const std::vector<Rgb> before = fieldPixels();
  EXPECT_GT(darkCount(before), 100) << "two lines of text";
  tap(160, 280);
  play(250);
  EXPECT_EQ(fieldText().substr(0, 10), "Clicks: 1\r");
  const std::vector<Rgb> after = fieldPixels();
  EXPECT_GT(darkCount(after), 100);
  EXPECT_NE(after, before) << "the new count and time are drawn";
}

}  // namespace
