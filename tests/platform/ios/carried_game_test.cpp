// tests/platform/ios/carried_game_test.cpp: the clicking game the sprax
// executable carries, launched as sprax launches it: the SWF written at build
// time, read back from the "__ic" section (its header and its tags in the
// game's order, the pictures as one tables-only JPEG stream and abbreviated
// images, the font's alignment zones, the DoABC stub naming the compiled
// block by its digest), and
// the game playing: after the first frame Reset is hidden and the counters
// are 0, a tap on button_1 counts and starts the clock, the score field
// shows the clicks and the time; and the window's image showing the stage
// where the stage view is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
#include "player/swf/font_tags.h"
#include "player/swf/script_player.h"
#include "text/quillet/alignment_zones.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

struct SectionTag {
  int code;
  const std::uint8_t* body;
  std::size_t length;
};

// The tags of the carried movie, in file order.
std::vector<SectionTag> sectionTags() {
  const std::string_view swf = host::embeddedInitialContent();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(swf.data());
  std::vector<SectionTag> tags;
  std::size_t at = 8 + (5 + 4 * 15 + 7) / 8 + 4;
  while (at + 2 <= swf.size()) {
    const int header = bytes[at] | bytes[at + 1] << 8;
    std::size_t length = header & 63;
    at += 2;
    if (length == 63) {
      if (at + 4 > swf.size()) break;
      length = le32(bytes + at);
      at += 4;
    }
    if (length > swf.size() - at) break;
    tags.push_back({header >> 6, bytes + at, length});
    at += length;
  }
  return tags;
}

// The markers of a JPEG stream in order (SOI 0xD8, DQT 0xDB, DHT 0xC4, SOF0
// 0xC0, SOS 0xDA, EOI 0xD9, ...); entropy-coded data after SOS is passed
// over. Empty when the stream does not parse.
std::vector<int> jpegMarkers(const std::uint8_t* p, std::size_t n) {
  std::vector<int> markers;
  std::size_t at = 0;
  while (at + 2 <= n) {
    if (p[at] != 0xFF) return {};
    const int marker = p[at + 1];
    markers.push_back(marker);
    at += 2;
    if (marker == 0xD8 || marker == 0xD9) continue;
    if (at + 2 > n) return {};
    at += std::size_t(p[at] << 8 | p[at + 1]);
    if (marker != 0xDA) continue;
    while (at + 1 < n && !(p[at] == 0xFF && p[at + 1] != 0 && (p[at + 1] < 0xD0 || p[at + 1] > 0xD7))) ++at;
  }
  return at == n ? markers : std::vector<int>{};
}

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(CarriedGameTest, TheSectionHoldsTheGamesMovie) {
  const std::string_view swf = host::embeddedInitialContent();
  ASSERT_GT(swf.size(), 21u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(swf.data());
  EXPECT_EQ(std::string(swf.substr(0, 3)), "FWS");
  EXPECT_EQ(bytes[3], 10);
  EXPECT_EQ(le32(bytes + 4), swf.size()) << "the real length, no padding";
  // RECT with 15-bit fields: 0..6400 by 0..9600 twips.
  EXPECT_EQ(bytes[8] >> 3, 15);
  const std::size_t at = 8 + (5 + 4 * 15 + 7) / 8;
  EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 0x1800);
  EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8, 1);
  std::vector<int> codes;
  for (const SectionTag& tag : sectionTags()) {
    codes.push_back(tag.code);
    if (tag.code == 82) {
      // DoABC stub: flags 1, empty name, a zero word, the block's digest.
      ASSERT_EQ(tag.length, 4u + 1 + 4 + 20);
      EXPECT_EQ(le32(tag.body), 1u);
      EXPECT_EQ(std::memcmp(tag.body + 9, aot::clickgame::kDigest, 20), 0);
    }
  }
  // JPEGTables, then three pictures each with its shape; the font with its
  // alignment zones before the field.
  EXPECT_EQ(codes, (std::vector<int>{69, 77, 9, 86, 8, 6, 2, 6, 2, 6, 2, 75, 73, 37, 34, 34, 26, 26, 26, 26, 82, 76,
                                     1, 0}));
}

TEST(CarriedGameTest, ThePicturesShareTheTablesOfJpegTables) {
  int pictures = 0;
  for (const SectionTag& tag : sectionTags()) {
    if (tag.code == 8) {
      const std::vector<int> markers = jpegMarkers(tag.body, tag.length);
      ASSERT_FALSE(markers.empty()) << "the tables parse";
      EXPECT_EQ(markers.front(), 0xD8);
      EXPECT_EQ(markers.back(), 0xD9);
      EXPECT_TRUE(has(markers, 0xDB) && has(markers, 0xC4)) << "quantisation and Huffman tables";
      EXPECT_FALSE(has(markers, 0xC0) || has(markers, 0xDA)) << "no image in the tables";
    }
    if (tag.code == 6) {
      ++pictures;
      ASSERT_GT(tag.length, 2u);
      const std::vector<int> markers = jpegMarkers(tag.body + 2, tag.length - 2);
      ASSERT_FALSE(markers.empty()) << "picture " << pictures << " parses";
      EXPECT_TRUE(has(markers, 0xC0) && has(markers, 0xDA)) << "a baseline frame and its scan";
      EXPECT_FALSE(has(markers, 0xDB) || has(markers, 0xC4)) << "abbreviated: the tables are JPEGTables'";
    }
  }
  EXPECT_EQ(pictures, 3);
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

TEST_F(CarriedGameLaunch, TheFieldsFontHasTheAlignmentZonesOfItsGlyphs) {
  controller.playerTimerAction();
  std::uint16_t fontId = 0;
  for (const SectionTag& tag : sectionTags())
    if (tag.code == 73) fontId = std::uint16_t(tag.body[0] | tag.body[1] << 8);
  ASSERT_NE(fontId, 0);
  SCharacter* character = controller.runtime()->rootScriptPlayer()->findCharacter(fontId);
  ASSERT_NE(character, nullptr);
  const FontCharacterObject* font = fontCharacterData(*character);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->zones, nullptr) << "DefineFontAlignZones came after the font";
  EXPECT_EQ(font->zones->size(), font->glyphCount);
  EXPECT_EQ(font->csmThicknessHint, 1) << "a sans serif of medium strokes";
  auto zoneOf = [&](char code) { return font->zones->at(std::uint32_t(code)); };
  auto y = [](const FontZoneRecord& r, int half) { return quillet::halfToFloat(std::uint16_t(r.zoneData[1] >> (16 * half))); };
  auto x = [](const FontZoneRecord& r, int half) { return quillet::halfToFloat(std::uint16_t(r.zoneData[0] >> (16 * half))); };
  // DejaVu Sans: capitals and figures 1,493/2,048 em tall, the x-height
  // 1,120/2,048; both sit on the baseline.
  for (const char c : {'1', 'C', 'T'}) {
    EXPECT_EQ(zoneOf(c).mask, 3) << c << ": a stem and a height";
    EXPECT_EQ(y(zoneOf(c), 0), 0.0f) << c;
    EXPECT_NEAR(y(zoneOf(c), 1), 1493.0 / 2048, 1e-3) << c;
  }
  for (const char c : {'a', 'c', 'e', 'o', 's'}) EXPECT_NEAR(y(zoneOf(c), 1), 1120.0 / 2048, 1e-3) << c;
  // The stem of 'l' is its whole width: from x 193 to 377 of 2,048.
  EXPECT_NEAR(x(zoneOf('l'), 0), 193.0 / 2048, 1e-3);
  EXPECT_NEAR(x(zoneOf('l'), 1), 184.0 / 2048, 1e-3);
  EXPECT_EQ(zoneOf(' ').mask, 0) << "no ink, no zones";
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
  // The game's background picture covers the stage: a sky from (198, 219,
  // 245) at the top row to (242, 246, 252) at the bottom one. button_1 is
  // at (100, 250), Reset (hidden) at (100, 350), both 120 by 60 with a
  // 2-pixel border: halfway down, left of their labels, their faces are
  // (58, 131, 225) and (223, 91, 69). JPEG keeps every colour within a few
  // steps.
  auto near = [](const Rgb& p, const Rgb& want) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(p[c]) - int(want[c])) > 4) return false;
    return true;
  };
  auto sky = [](float y) {
    const double t = std::floor(y) / 479;
    return Rgb{std::uint8_t(std::lround(198 + 44 * t)), std::uint8_t(std::lround(219 + 27 * t)),
               std::uint8_t(std::lround(245 + 7 * t))};
  };
  const Rgb clickFace{58, 131, 225}, resetFace{223, 91, 69};
  EXPECT_PRED2(near, windowPixelAtStage(image, *stage, 5, 5), sky(5));
  EXPECT_PRED2(near, windowPixelAtStage(image, *stage, 314, 474), sky(474));
  EXPECT_PRED2(near, windowPixelAtStage(image, *stage, 110, 280), clickFace);
  EXPECT_PRED2(near, windowPixelAtStage(image, *stage, 110, 380), sky(380)) << "Reset is hidden";
  tap(160, 280);
  play(10100);
  const ShellWindowImage over = HeadlessShell::windowImage(controller);
  EXPECT_PRED2(near, windowPixelAtStage(over, *stage, 110, 380), resetFace) << "Reset shows when the game is over";
  // The display list keeps drawing into its own context after the pass.
  EXPECT_EQ(HeadlessShell::windowImage(controller).rgba, over.rgba);
  // A smaller frame of a view that scales its content: the stage shows at
  // half size at the frame's place, the rest of the window stays black.
  stage->setAutoScalesContent(true);
  stage->setFrame({40, 60, 160, 240});
  const ShellWindowImage half = HeadlessShell::windowImage(controller);
  EXPECT_PRED2(near, windowPixelAtStage(half, *stage, 110, 280), clickFace);
  EXPECT_PRED2(near, windowPixelAtStage(half, *stage, 4, 4), sky(4));
  const std::uint8_t* corner = &half.rgba[(std::size_t(10) * half.width + 10) * 4];
  EXPECT_EQ((Rgb{corner[0], corner[1], corner[2]}), (Rgb{0, 0, 0})) << "outside the frame";
  const std::uint8_t* inside = &half.rgba[(std::size_t(62) * half.width + 42) * 4];
  EXPECT_PRED2(near, (Rgb{inside[0], inside[1], inside[2]}), sky(4)) << "just inside the frame";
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
  // drawn in the field's colour over the background picture's white card.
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
