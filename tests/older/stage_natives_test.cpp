// Tests of the older model's Stage natives (class 666) and input-method
// natives (class 13), called as code of the root clip's timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "player/core/ime_handler.h"
#include "player/core/player_view.h"
#include "player/core/view_client.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "tests/older/older_fixture.h"

namespace {

using older_fixture::OlderFixture;

constexpr std::uint32_t kStage = 666;
constexpr std::uint32_t kInputMethod = 13;

// A view that notes every layout that asks it for its size.
class StageLayoutView : public DisplayView {
 public:
  void getVisibleRect(SRECT& out) const override {
    // The count goes up in a const method, which is why the field is mutable. Tests compare it
    // before and after a call, so it shows whether a relayout happened and not how many there
    // were.
    ++layouts;
    out = SRECT{0, 400, 0, 300};
  }
  mutable int layouts = 0;
};

struct StageNativesStage {
  StageNativesStage() { f.stage().stage->setView(&view); }
  // This body runs before the members are destroyed, and view, declared after f, is destroyed
  // before f. Without the reset the display list inside f would still point at a dead view while f
  // is torn down.
  ~StageNativesStage() { f.stage().stage->setView(nullptr); }
  DisplayList& stage() { return *f.stage().stage; }
  // The method as code of the root clip.
  ScriptAtom call(std::uint32_t classId, std::int32_t index, std::vector<ScriptAtom> args = {}) {
    // The argument vector is taken by value, so args.data() stays valid for the whole native call.
    // The result slot starts as a default ScriptAtom, and that is what a native that writes no
    // result gives back.
    NativeCallInfo info{&f.player(), f.stage().rootClip()->thread(), std::int32_t(args.size()), args.data(), 0,
                        ScriptAtom(), nullptr, index};
    findNativeDispatcher(classId)(info);
    return info.result;
  }
  std::string text(std::int32_t index) { return f.text(call(kStage, index)); }
  OlderFixture f;
  StageLayoutView view;
};

TEST(StageNativesTest, ScaleModeAndAlignment) {
  StageNativesStage s;
  // The rows run in order on one stage, because relayout depends on the mode the row before left
  // behind. "noscale" after "NOSCALE" keeps mode 3 and must not lay out again, and "" after "wide"
  // stays at mode 0. Reordering the rows means working out that column anew.
  struct Case {
    const char* name;
    std::uint32_t mode;
    const char* readBack;
    bool relayout;
  } const modes[] = {{"NOSCALE", 3, "noScale", true},   {"noscale", 3, "noScale", false},
                     {"exactFit", 2, "exactFit", true}, {"noBorder", 1, "noBorder", true},
                     {"wide", 0, "showAll", true},      {"", 0, "showAll", false}};
  for (const Case& c : modes) {
    const int before = s.view.layouts;
    s.call(kStage, 2, {s.f.string(c.name)});
    // The low four bits of the flag word hold the scale mode and the next four the alignment, so
    // the mask leaves the mode alone.
    EXPECT_EQ(s.stage().stageFlags() & 0x0F, c.mode) << c.name;
    EXPECT_EQ(s.text(1), c.readBack) << c.name;
    EXPECT_EQ(s.view.layouts > before, c.relayout) << c.name;
  }
  // T with L gives 0x50, B with R gives 0xA0 and all four give 0xF0. Case does not matter, other
  // letters such as x and z are skipped, and the read lists the letters in the fixed order L, T,
  // R, B whatever order was written.
  struct Align {
    const char* text;
    std::uint32_t bits;
    const char* readBack;
  } const aligns[] = {{"tl", 0x50, "LT"}, {"xBrz", 0xA0, "RB"}, {"", 0, ""}, {"BRTL", 0xF0, "LTRB"}};
  // Mode 3 is set first so that each alignment write can be checked against the whole word: "tl"
  // must give 3 | 0x50 = 0x53. The later "" must give plain 3, which shows that a write replaces
  // the earlier letters and keeps the mode.
  s.call(kStage, 2, {s.f.string("noScale")});
  for (const Align& a : aligns) {
    s.call(kStage, 4, {s.f.string(a.text)});
    EXPECT_EQ(s.stage().stageFlags(), 3 | a.bits) << a.text;
    EXPECT_EQ(s.text(3), a.readBack) << a.text;
  }
  // An out-of-range mode in the flag word reads as the empty string.
  s.stage().setStageFlags(0x0C);
  // The low four bits now hold 12, beyond the modes 0 to 3 that have names. The flags are set
  // directly because the native setter turns an unknown name into mode 0.
  EXPECT_EQ(s.text(1), "");
}

TEST(StageNativesTest, ContextMenuSourceRectAndDisplayState) {
  StageNativesStage s;
  EXPECT_TRUE(s.call(kStage, 9).booleanValue());
  // The menu starts enabled, so the first write changes it and the second does not. The single
  // command counted below shows that a repeated value is not sent to the player again.
  s.call(kStage, 10, {ScriptAtom(false)});
  s.call(kStage, 10, {ScriptAtom(false)});
  EXPECT_FALSE(s.call(kStage, 9).booleanValue());
  const auto& commands = static_cast<player_test::FakePlayer&>(s.f.player()).commands;
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "SXCommand:showmenu"), 1);

  EXPECT_TRUE(s.call(kStage, 100).kind() == ScriptAtom::kNull);
  ScriptObject* rect = s.f.object();
  // The rectangle goes in as origin and size and comes back as edges: x 10.7 reads as xMin 10,
  // xMax is 40, and yMax is 20 + 40 = 60. The fraction is dropped.
  const std::pair<const char*, double> members[] = {{"x", 10.7}, {"y", 20}, {"width", 30}, {"height", 40}};
  for (auto& [name, v] : members) rect->setMember(s.f.name(name), s.f.number(v), 0);
  s.call(kStage, 101, {OlderFixture::value(rect)});
  const ScriptAtom read = s.call(kStage, 100);
  ASSERT_EQ(read.kind(), ScriptAtom::kObject);
  auto member = [&](const char* name) {
    return s.f.player().toNumber(static_cast<ScriptObject*>(read.object())->findSlotByName(name)->m_value.get(), false);
  };
  EXPECT_EQ(member("xMin"), 10);
  EXPECT_EQ(member("xMax"), 40);
  EXPECT_EQ(member("yMin"), 20);
  EXPECT_EQ(member("yMax"), 60);
  // A rectangle with a negative width empties the source rectangle.
  rect->setMember(s.f.name("width"), s.f.integer(-30), 0);
  // The same object is passed again with only its width changed, so the right edge of about -20
  // lies left of x. The stored rectangle is cleared, not kept from the earlier call.
  s.call(kStage, 101, {OlderFixture::value(rect)});
  EXPECT_TRUE(s.call(kStage, 100).kind() == ScriptAtom::kNull);

  // Full screen is never entered on this platform; the capability query
  // answers false.
  s.call(kStage, 12, {s.f.string("fullScreen")});
  EXPECT_FALSE(s.call(kStage, 106).booleanValue());
  EXPECT_EQ(s.call(kStage, 6, {s.f.integer(5)}).kind(), ScriptAtom::kUndefined);
}

// A view client that keeps the full-screen state it is asked for.
class FullScreenClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  // DisplayStateWrite looks at nothing but fullScreen and requests; the other overrides give
  // fixed, inert answers that let the class be instantiated.
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  void resetCompositionForVersion(std::int32_t) override {}
  void resetComposition() override {}
  bool isFullScreen() override { return fullScreen; }
  // Each request is counted as well as stored, so a test can tell a write that never reached the
  // client from one that asked for the state it already had.
  void setFullScreen(bool on, bool) override {
    fullScreen = on;
    ++requests;
  }
  bool isFullScreenInteractive() override { return false; }
  bool isReadyToRender() override { return false; }
  bool canRender() override { return false; }
  void presentBitmap(SBitmapCore*) override {}
  void getContentSize(SRECT&) override {}
  void getViewBounds(SRECT&) override {}
  void redraw(const SRECT&) override {}
  std::int32_t setRenderingActive(bool) override { return 0; }
  coreplayer::DisplayContext* createDisplayContext(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t) override {
    return nullptr;
  }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }
  bool fullScreen = false;
  int requests = 0;
};

// Writing the display state: "fullScreen" enters only with the player's
// permission and while a user event is handled; "normal" leaves; other
// names do nothing. The read follows the view.
TEST(StageNativesTest, DisplayStateWrite) {
  StageNativesStage s;
  CorePlayer& player = s.f.player();
  auto* view = new (s.f.stage().fx.gc) coreplayer::View(&player, &s.stage());
  // This reference keeps the view alive through the test. It is given back in the last line, after
  // the view and the stage have let go of each other.
  view->incrementRef();
  auto* client = new FullScreenClient(view);
  view->setClient(client);
  EXPECT_EQ(s.text(11), "normal");
  // The two conditions are tried one at a time: this write has no user event, the next has an
  // event but no permission, and the third has both. A refusal therefore points to one missing
  // condition.
  s.call(kStage, 12, {s.f.string("fullScreen")});
  EXPECT_FALSE(client->fullScreen) << "no user event";
  player.m_userEventInProgress = true;
  player.m_fullScreenAllowed = false;
  s.call(kStage, 12, {s.f.string("fullScreen")});
  EXPECT_FALSE(client->fullScreen) << "no permission";
  player.m_fullScreenAllowed = true;
  // The name is matched without regard to case, while the read below gives the fixed spelling
  // "fullScreen".
  s.call(kStage, 12, {s.f.string("FULLSCREEN")});
  EXPECT_TRUE(client->fullScreen);
  EXPECT_EQ(s.text(11), "fullScreen");
  s.call(kStage, 12, {s.f.string("small")});
  // The one request is the successful entry above. The count also proves that the two refused
  // writes and the unknown name "small" did not reach the client at all.
  EXPECT_EQ(client->requests, 1);
  s.call(kStage, 12, {s.f.string("normal")});
  EXPECT_FALSE(client->fullScreen);
  player.m_userEventInProgress = false;
  // The links are cut in both directions before the reference is dropped: the view forgets the
  // display list, then the stage clears its pointer to the view. Otherwise the fixture's teardown
  // could follow a pointer to a released view.
  view->forgetDisplayList();
  s.stage().setCoreView(nullptr);
  view->decrementRef();
}

// An input-method handler that stores what it is given. Its setters report success for whatever
// value they get, so a false result in the test below comes from the native and not from the
// handler.
class StageRecordingIME : public IMEHandler {
 public:
  bool getEnabled() override { return enabled; }
  bool setEnabled(bool value) override {
    enabled = value;
    return true;
  }
  // The pointer belongs to the mode string and holds until the next setConversionMode, so a caller
  // that needs the text longer must copy it.
  const char* getConversionMode() override { return mode.c_str(); }
  bool setConversionMode(const char* value) override {
    mode = value;
    return true;
  }
  bool setCompositionString(const char*) override { return true; }
  bool doConversion() override { return true; }
  bool enabled = false;
  std::string mode = "ALPHANUMERIC_HALF";
};

TEST(StageNativesTest, InputMethod) {
  StageNativesStage s;
  // No handler is installed yet, so these three calls check the fallback answers. Method 5 returns
  // true further down, once the handler's doConversion can answer.
  EXPECT_EQ(s.f.text(s.call(kInputMethod, 2)), "UNKNOWN");
  EXPECT_FALSE(s.call(kInputMethod, 0).booleanValue());
  EXPECT_FALSE(s.call(kInputMethod, 5).booleanValue());
  StageRecordingIME ime;
  // The player gets a plain pointer to a local that is destroyed before s. The last line of the
  // test has to clear it, or the player would outlive its handler.
  s.f.player().m_imeHandler = &ime;
  EXPECT_TRUE(s.call(kInputMethod, 1, {ScriptAtom(true)}).booleanValue());
  EXPECT_TRUE(s.call(kInputMethod, 0).booleanValue());
  // Only a boolean enables, only a string names a mode.
  EXPECT_FALSE(s.call(kInputMethod, 1, {s.f.integer(0)}).booleanValue());
  // The integer 0 would turn into false if it were converted. That enabled is still true shows
  // that the call was refused before the handler saw it.
  EXPECT_TRUE(ime.enabled);
  EXPECT_FALSE(s.call(kInputMethod, 3, {s.f.integer(1)}).booleanValue());
  EXPECT_TRUE(s.call(kInputMethod, 3, {s.f.string("KOREAN")}).booleanValue());
  EXPECT_EQ(s.f.text(s.call(kInputMethod, 2)), "KOREAN");
  // Without a composition target no composition text is set.
  EXPECT_FALSE(s.call(kInputMethod, 4, {s.f.string("x")}).booleanValue());
  EXPECT_TRUE(s.call(kInputMethod, 5).booleanValue());
  EXPECT_TRUE(s.call(kInputMethod, 6).isUndefined());
  s.f.player().m_imeHandler = nullptr;
}

}  // namespace
