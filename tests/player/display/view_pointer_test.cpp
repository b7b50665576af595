// The view's pointer, touch and gesture entries over a stage of sprites:
// repeated moves, the stage pan of a stage larger than the view, presses
// and releases with the player's pointer state, the focus a press moves
// once Tab has been used, touches and gestures that need listeners, and the
// player's input conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_globals.h"
#include "player/core/input_event_data.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "player/core/view_client.h"
#include "player/display/focus.h"
#include "tests/player/display/input_test_support.h"

namespace {

using input_test::InputStage;
using Events = std::vector<std::string>;

// A platform view of 200 x 200 pixels that records pointer capture.
class TestClient final : public coreplayer::ViewClient {
 public:
  using ViewClient::ViewClient;
  void captureMouse() override { calls.push_back("capture"); }
  void releaseMouse() override { calls.push_back("release"); }
  bool hasCursor() override { return false; }
  void setInputMethodEnabled(bool) override {}
  const char* getInputModeName() override { return "UNKNOWN"; }
  std::int32_t setInputModeName(std::intptr_t, std::intptr_t) override { return 0; }
  bool endComposition(bool) override { return false; }
  bool isFullScreen() override { return false; }
  void setFullScreen(bool, bool) override {}
  void presentBitmap(SBitmapCore*) override {}
  void getContentSize(SRECT& out) override { out = {0, 200, 0, 200}; }
  void getViewBounds(SRECT& out) override { out = bounds; }
  void redraw(const SRECT&) override {}
  std::int32_t setRenderingActive(bool) override { return 0; }
  coreplayer::DisplayContext* createDisplayContext(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                   std::int32_t, std::int32_t) override {
    return nullptr;
  }
  Canvas* createCanvas(std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { return nullptr; }

  std::vector<std::string> calls;
  SRECT bounds{0, 200, 0, 200};
};

// "a" at 0..400 twips (x and y); the rest of the 4000-twip stage is empty.
struct ViewScene {
  InputStage s;
  SObject* a;
  coreplayer::View* view;
  TestClient* client;
  ViewScene() {
    a = s.sprite(&s.f.root(), 1, "a", {0, 400, 0, 400});
    s.f.player->m_playing = true;
    view = new (s.f.fx.gc) coreplayer::View(s.f.player, s.f.stage);
    view->incrementRef();
    client = new TestClient(view);
    view->setClient(client);
  }
  ~ViewScene() { view->decrementRef(); }
  Events take() {
    Events out;
    for (const std::string& e : s.take())
      if (e.find(":render") == std::string::npos) out.push_back(e);
    return out;
  }
  TouchEventData touch(std::int32_t id, std::uint8_t stage, float x, float y) {
    TouchEventData t;
    t.id = id;
    t.stage = stage;
    t.x = x;
    t.y = y;
    return t;
  }
};

TEST(ViewPointerTest, TwoMovesToOnePointSendOneSetOfEvents) {
  ViewScene v;
  v.view->onMouseMove(100, 100, false);
  const Events first = v.take();
  EXPECT_EQ(first, (Events{"a:mouseMove", "a:rollOver", "stage:rollOver", "a:mouseOver"}));
  EXPECT_FALSE(v.view->onMouseMove(100, 100, false));
  EXPECT_EQ(v.take(), Events{});
  v.view->onMouseMove(100, 100, true);
  EXPECT_EQ(v.take(), Events{"a:mouseMove"}) << "a forced move repeats the move (the hover is unchanged)";
  EXPECT_EQ(v.s.f.player->m_lastMousePos.x, 100);
}

TEST(ViewPointerTest, PressAndReleaseKeepThePointerState) {
  ViewScene v;
  v.view->onMouseDown(100, 100, -1);
  EXPECT_TRUE(v.s.f.player->m_pressedInside);
  EXPECT_TRUE(v.s.f.player->m_leftButtonDown);
  EXPECT_FALSE(v.s.f.player->m_stagePanning) << "the stage fits the view: nothing to pan";
  v.view->onMouseUp(100, 100, -1);
  EXPECT_FALSE(v.s.f.player->m_pressedInside);
  EXPECT_EQ(v.take(), (Events{"a:mouseDown(count=-1)", "a:mouseUp", "a:click"}));

  // A release whose press began elsewhere sends nothing here.
  v.view->onMouseUp(100, 100, -1);
  EXPECT_EQ(v.take(), Events{});
}

TEST(ViewPointerTest, TheGlobalButtonHeldFlagFollowsPressesAndEveryRelease) {
  ViewScene v;
  CoreGlobals globals;
  v.s.f.player->attachGlobals(&globals);
  v.view->onMouseDown(3000, 3000, -1);
  EXPECT_TRUE(globals.m_buttonHeld);
  v.view->onMouseUp(3000, 3000, -1);
  EXPECT_FALSE(globals.m_buttonHeld);
  // Another player's press: the release here sends nothing but ends the hold.
  globals.m_buttonHeld = true;
  v.take();
  v.view->onMouseUp(100, 100, -1);
  EXPECT_EQ(v.take(), Events{});
  EXPECT_FALSE(globals.m_buttonHeld);
  globals.m_buttonHeld = true;
  v.s.f.player->m_paused = true;
  v.view->onMouseUp(100, 100, -1);
  EXPECT_FALSE(globals.m_buttonHeld) << "a release while paused ends the hold as well";
  v.s.f.player->attachGlobals(nullptr);
}

TEST(ViewPointerTest, APressOnEmptyStageLargerThanTheViewPansWithinTheStage) {
  ViewScene v;
  v.s.f.movie().m_frameRect = {0, 8000, 0, 6000};  // 400 x 300 pixels in a 200 x 200 view
  v.view->onMouseDown(3000, 3000, -1);
  ASSERT_TRUE(v.s.f.player->m_stagePanning);
  EXPECT_EQ(v.client->calls.back(), "capture");
  const SRECT& area = v.s.f.stage->m_stageDragArea;
  EXPECT_EQ(area.xmin, 0);
  EXPECT_EQ(area.xmax, 4000);
  v.take();

  struct Step {
    std::int32_t x, y;
    SRECT expected;
  };
  const Step steps[] = {
      {2000, 2500, {1000, 5000, 500, 4500}},  // drag left and up: the view moves right and down
      {0, 0, {3000, 7000, 2000, 6000}},       // y held at the stage's bottom edge
      {500, 3000, {2500, 6500, 0, 4000}},     // y held at the top edge
      {9000, 0, {0, 4000, 2000, 6000}},       // x held at the left edge, y at the bottom again
  };
  for (const Step& s : steps) {
    v.view->onMouseMove(s.x, s.y, false);
    EXPECT_EQ(area.xmin, s.expected.xmin) << s.x;
    EXPECT_EQ(area.xmax, s.expected.xmax) << s.x;
    EXPECT_EQ(area.ymin, s.expected.ymin) << s.y;
    EXPECT_EQ(area.ymax, s.expected.ymax) << s.y;
  }
  for (const std::string& e : v.take())
    EXPECT_EQ(e.find("Over"), std::string::npos) << e << ": a pan tracks no buttons";
  v.view->onMouseUp(9000, 9000, -1);
  EXPECT_FALSE(v.s.f.player->m_stagePanning);
}

// The stage's platform view (hasView): buttons change state only on a
// shown stage.
struct ShownStage final : DisplayView {
  void getVisibleRect(SRECT& out) const override { rectSetEmpty(out); }
};

// A release while paused ends a pan as well: later moves track buttons, and
// a press on a button neither pans nor skips the button's tracking.
TEST(ViewPointerTest, AReleaseWhilePausedEndsThePan) {
  ViewScene v;
  v.s.f.movie().m_frameRect = {0, 8000, 0, 8000};
  v.view->onMouseDown(3000, 3000, -1);
  ASSERT_TRUE(v.s.f.player->m_stagePanning);
  v.s.f.player->m_paused = true;
  v.view->onMouseUp(3000, 3000, -1);
  v.s.f.player->m_paused = false;
  ShownStage shown;
  v.s.f.stage->setView(&shown);
  v.s.hooks.buttonModes.insert(v.a);
  const SRECT area = v.s.f.stage->m_stageDragArea;
  v.view->onMouseMove(100, 100, false);
  EXPECT_EQ(v.s.f.stage->m_stageDragArea.xmin, area.xmin) << "no pan after the release";
  v.view->onMouseDown(100, 100, -1);
  EXPECT_FALSE(v.s.f.player->m_stagePanning) << "the pressed button keeps the press";
  v.view->onMouseMove(300, 300, false);
  EXPECT_EQ(v.s.f.stage->m_stageDragArea.xmin, area.xmin) << "the stage does not scroll under a pressed button";
  EXPECT_EQ(v.s.f.stage->m_stageDragArea.ymin, area.ymin);
  v.s.f.stage->setView(nullptr);
}

TEST(ViewPointerTest, APressedButtonTakesThePointerAndStartsNoPan) {
  ViewScene v;
  ShownStage shown;
  v.s.f.stage->setView(&shown);
  v.s.f.movie().m_frameRect = {0, 8000, 0, 8000};
  v.s.hooks.buttonModes.insert(v.a);
  v.view->onMouseMove(100, 100, false);
  v.s.f.stage->m_focusRectBounds = {0, 100, 0, 100};
  v.view->onMouseDown(100, 100, -1);
  EXPECT_FALSE(v.s.f.player->m_stagePanning) << "the pressed button keeps the press";
  EXPECT_TRUE(rectIsEmpty(v.s.f.stage->m_focusRectBounds)) << "the focus rectangle gives way";
  ASSERT_FALSE(v.client->calls.empty());
  EXPECT_EQ(v.client->calls.back(), "capture");
  v.view->onMouseUp(100, 100, -1);
  EXPECT_EQ(v.client->calls.back(), "release");
  v.s.f.stage->setView(nullptr);
}

TEST(ViewPointerTest, APressOnAnObjectOfAStageLargerThanTheViewStillPans) {
  // Sprites are no buttons: only a tracked pressed button keeps the press.
  ViewScene v;
  v.s.f.movie().m_frameRect = {0, 8000, 0, 8000};
  v.view->onMouseDown(100, 100, -1);
  EXPECT_TRUE(v.s.f.player->m_stagePanning);
}

// Beside "a": the buttons "b1" (1000..1400 twips across) and "b2"
// (2000..2400), and "c" (3000..3400) inside the sprite "box" whose
// tabChildren is false; all 400 twips high. The stage is shown, so buttons
// change state; the states they show are recorded.
struct FocusScene : ViewScene {
  ShownStage shown;
  SObject *b1, *b2, *box, *c;
  Events states;
  FocusScene() {
    s.f.stage->setView(&shown);
    b1 = s.button(&s.f.root(), 2, "b1", {1000, 1400, 0, 400});
    b2 = s.button(&s.f.root(), 3, "b2", {2000, 2400, 0, 400});
    box = s.sprite(&s.f.root(), 4, "box", {kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord, kEmptyRectCoord});
    c = s.button(box, 1, "c", {3000, 3400, 0, 400});
    s.hooks.properties[{box, "tabChildren"}] = false;
    s.hooks.buttonStates = &states;
  }
  ~FocusScene() { s.f.stage->setView(nullptr); }
  void key(std::int32_t value) {
    const SpraxKey k(value, true, false, false, false, false, false, false, true, 0);
    view->onKeyDown(k);
    view->onKeyPress(k, false);
    view->onKeyUp(k);
  }
  void tap(std::int32_t x, std::int32_t y) {
    view->onMouseDown(x, y, -1);
    view->onMouseUp(x, y, -1);
  }
  // The focus events of the events taken.
  Events focusEvents() {
    Events out;
    for (const std::string& e : take())
      if (e.find("ocus") != std::string::npos) out.push_back(e);
    return out;
  }
  // The focus rectangle the stage draws (device units: a fifth of a twip).
  [[nodiscard]] std::string drawnRect() const {
    const SRECT r = s.f.stage->m_focusRectBounds;
    return rectIsEmpty(r) ? "none" : display_test::rectText(r);
  }
};

TEST(ViewPointerTest, OnceTabHasBeenUsedAPressMovesTheFocusAndEnterActivatesIt) {
  FocusScene v;
  DisplayList& stage = *v.s.f.stage;
  // Without a Tab a press is only a press.
  v.tap(2200, 200);
  EXPECT_EQ(v.take(), (Events{"b2:mouseDown(count=-1)", "b2:mouseUp", "b2:click"}));
  EXPECT_EQ(stage.m_focusObject.get(), nullptr);
  EXPECT_EQ(stage.m_keyFocus.get(), nullptr);
  EXPECT_EQ(v.drawnRect(), "none");

  v.key(SpraxKey::kTab);
  ASSERT_EQ(stage.m_keyFocus.get(), v.b1);
  EXPECT_EQ(v.drawnRect(), "{200,280,0,80}") << "Tab shows the focus rectangle";
  v.take();
  v.view->onMouseDown(2200, 200, -1);
  EXPECT_EQ(v.take(), (Events{"b1:mouseFocusChange(related=b2)", "b1:focusOut(related=b2)", "b2:focusIn(related=b1)",
                              "b2:mouseDown(count=-1)"}));
  EXPECT_EQ(stage.m_focusObject.get(), v.b2);
  EXPECT_EQ(stage.m_keyFocus.get(), v.b2);
  EXPECT_EQ(v.drawnRect(), "{400,480,0,80}");
  v.view->onMouseUp(2200, 200, -1);
  EXPECT_EQ(v.take(), (Events{"b2:mouseUp", "b2:click"})) << "the press still tracks the button";
  EXPECT_EQ(v.drawnRect(), "{400,480,0,80}") << "the release keeps the rectangle";

  // Enter presses and releases the focused button, then clicks it.
  v.states.clear();
  v.key(SpraxKey::kEnter);
  Events clicks;
  for (const std::string& e : v.take())
    if (e.find("key") == std::string::npos) clicks.push_back(e);
  EXPECT_EQ(clicks, Events{"b2:click"});
  EXPECT_EQ(v.states, (Events{"b2:3", "b2:2"}));
  EXPECT_EQ(stage.m_focusObject.get(), v.b2);
}

// After a Tab, a press on what cannot take the focus clears it, unless a
// "mouseFocusChange" listener refuses the change.
TEST(ViewPointerTest, AfterTabAPressThatCannotFocusClearsTheFocus) {
  const struct {
    const char* name;
    SPOINT at;
    bool refused;
    Events focusEvents;
  } cases[] = {
      {"child_of_a_sprite_without_tabChildren", {3200, 200}, false,
       {"b1:mouseFocusChange(related=c)", "b1:focusOut"}},
      {"sprite_not_tab_enabled", {200, 200}, false, {"b1:mouseFocusChange(related=a)", "b1:focusOut"}},
      {"empty_stage", {3000, 3000}, false, {"b1:mouseFocusChange", "b1:focusOut"}},
      {"refused", {2200, 200}, true, {"b1:mouseFocusChange(related=b2)"}},
  };
  for (const auto& c : cases) {
    FocusScene v;
    v.key(SpraxKey::kTab);
    ASSERT_EQ(v.s.f.stage->m_keyFocus.get(), v.b1) << c.name;
    v.take();
    if (c.refused) v.s.hooks.prevent.insert("b1:mouseFocusChange");
    v.tap(c.at.x, c.at.y);
    EXPECT_EQ(v.focusEvents(), c.focusEvents) << c.name;
    SObject* kept = c.refused ? v.b1 : nullptr;
    EXPECT_EQ(v.s.f.stage->m_focusObject.get(), kept) << c.name;
    EXPECT_EQ(v.s.f.stage->m_keyFocus.get(), kept) << c.name;
    if (!c.refused) EXPECT_EQ(v.drawnRect(), "none") << c.name;
  }
}

// After a Tab, a listener told of the press takes the pressed button off the
// stage (the script keeps it) or destroys it: the focus, the tab focus and
// the rectangle stay off it, and Enter has nothing of it to activate.
TEST(ViewPointerTest, AfterTabAPressedButtonAListenerTakesAwayGetsNoFocus) {
  const struct {
    const char* name;
    const char* on;
    bool destroys;
  } cases[] = {
      {"taken_off_on_mouseFocusChange", "b1:mouseFocusChange", false},
      {"destroyed_on_mouseFocusChange", "b1:mouseFocusChange", true},
      {"taken_off_on_focusOut", "b1:focusOut", false},
      {"taken_off_on_focusIn", "b2:focusIn", false},
      {"destroyed_on_focusIn", "b2:focusIn", true},
  };
  for (const auto& c : cases) {
    FocusScene v;
    DisplayList& stage = *v.s.f.stage;
    v.key(SpraxKey::kTab);
    v.take();
    bool done = false;
    v.s.hooks.onEvent = [&](Vxgc::RCObject* object, InputEvent type) {
      if (done || v.s.hooks.nameOf(object) + ":" + inputEventName(type) != c.on) return;
      done = true;
      if (c.destroys)
        DisplayList::removeObject(*v.s.f.player, &v.s.f.root(), 3, nullptr);
      else
        ASSERT_TRUE(DisplayList::removeChild(*v.s.f.player, *v.b2, false));
    };
    v.tap(2200, 200);
    v.s.hooks.onEvent = nullptr;
    ASSERT_TRUE(done) << c.name;
    EXPECT_EQ(stage.m_focusObject.get(), nullptr) << c.name;
    EXPECT_EQ(stage.m_keyFocus.get(), nullptr) << c.name;
    EXPECT_EQ(keyboardFocusObject(*v.s.f.player), nullptr) << c.name;
    EXPECT_EQ(v.drawnRect(), "none") << c.name;
    v.take();
    v.key(SpraxKey::kEnter);
    for (const std::string& e : v.take()) EXPECT_EQ(e.rfind("b2:", 0), std::string::npos) << c.name << ": " << e;
    // Back on the stage, the kept button ends with it.
    if (!c.destroys) DisplayList::addChildAt(*v.b2, &v.s.f.root(), 0, false);
  }
}

// A click handler takes the button the press focused off the stage (its
// menu goes) and the script focuses another object, whose rectangle a
// refresh of the stage draws: Enter does not click the button that left.
TEST(ViewPointerTest, EnterDoesNotActivateAFocusedButtonThatLeftTheStage) {
  FocusScene v;
  DisplayList& stage = *v.s.f.stage;
  v.key(SpraxKey::kTab);
  v.tap(2200, 200);
  ASSERT_EQ(stage.m_keyFocus.get(), v.b2);
  ASSERT_TRUE(DisplayList::removeChild(*v.s.f.player, *v.b2, false));
  stage.m_focusObject = v.b1;
  stage.refreshFocusRect();
  ASSERT_NE(v.drawnRect(), "none");
  v.take();
  v.key(SpraxKey::kEnter);
  for (const std::string& e : v.take()) EXPECT_EQ(e.rfind("b2:", 0), std::string::npos) << e;
  DisplayList::addChildAt(*v.b2, &v.s.f.root(), 0, false);
}

TEST(ViewPointerTest, TouchesAndGesturesNeedListenersOnTheStage) {
  ViewScene v;
  EXPECT_FALSE(v.view->onTouch(v.touch(3, TouchEventData::kBegan, 100, 100)));
  EXPECT_EQ(v.take(), Events{});
  v.s.f.stage->changeTouchListenerCount(1);
  EXPECT_TRUE(v.view->onTouch(v.touch(3, TouchEventData::kBegan, 100, 100)));
  EXPECT_TRUE(v.view->onTouch(v.touch(3, TouchEventData::kEnded, 100, 100)));
  EXPECT_EQ(v.take(), (Events{"a:touchBegin(3)", "a:touchEnd(3)", "a:touchTap(3)"}));
  EXPECT_EQ(v.client->calls, Events{"release"}) << "the end releases the pointer";

  GestureEventData gesture;
  gesture.x = 100;
  gesture.y = 100;
  EXPECT_FALSE(v.view->onGesture(gesture));
  v.s.f.stage->changeGestureListenerCount(1);
  EXPECT_TRUE(v.view->onGesture(gesture));
  EXPECT_EQ(v.take(), Events{"a:gesture"});
}

TEST(ViewPointerTest, OlderContentSeesAPointerOffTheStageAsNoPointer) {
  for (const std::int32_t version : {5, 6}) {
    ViewScene v;
    v.s.f.player->m_rootSwfVersion = version;
    v.s.f.movie().m_frameRect = {0, 4000, 0, 4000};
    v.view->updateMouse(SPOINT{5000, 100}, true, 0, false);
    EXPECT_EQ(v.s.f.player->m_buttonPressState, version <= 5 ? -1 : 1) << version;
    v.view->updateMouse(SPOINT{100, 100}, false, 0, false);
    EXPECT_EQ(v.s.f.player->m_buttonPressState, 0) << version;
  }
}

// A text field with a link over its left half that records the pointer it
// is offered.
struct PointerField : display_test::FakeTextField {
  bool takePointer(const SPOINT& local, bool down, std::int32_t) override {
    offered.push_back((down ? "down " : "up ") + std::to_string(local.x));
    return takes;
  }
  bool hasLinkAt(const SPOINT& local) override { return local.x < 200; }
  std::uint32_t editFlags() const override { return flags; }
  std::vector<std::string> offered;
  bool takes = false;
  std::uint32_t flags = 0;
};

TEST(ViewPointerTest, TextFieldsTakeTheFocusThePressAndTheTextCursor) {
  ViewScene v;
  auto* field = new (v.s.f.fx.gc) PointerField();
  field->bounds = {0, 400, 500, 900};
  SObject* text = v.s.sprite(&v.s.f.root(), 2, "text", {0, 400, 500, 900}, kCharEditText);
  text->setTextField(field);
  v.view->onMouseMove(100, 700, false);
  EXPECT_EQ(v.s.f.stage->textCursorState(), coreplayer::View::kTextCursorLink);
  v.view->onMouseMove(300, 700, false);
  EXPECT_EQ(v.s.f.stage->textCursorState(), coreplayer::View::kTextCursorSelectable);
  field->flags = DisplayTextField::kNoSelect;
  v.view->onMouseMove(310, 700, false);
  EXPECT_EQ(v.s.f.stage->textCursorState(), 0);
  EXPECT_TRUE(field->offered.empty()) << "moves go to the focused field only";

  v.view->onMouseDown(300, 700, -1);
  EXPECT_EQ(v.s.f.stage->m_textFocus.get(), text);
  EXPECT_EQ(field->offered, std::vector<std::string>{"down 300"});
  EXPECT_FALSE(v.s.f.player->m_stagePanning);
  field->takes = true;
  v.view->onMouseMove(320, 700, false);
  v.view->onMouseUp(320, 700, -1);
  EXPECT_EQ(field->offered, (std::vector<std::string>{"down 300", "up 320", "up 320"}))
      << "the focused field takes the move and the release";
  v.view->onMouseMove(3000, 3000, false);
  EXPECT_EQ(v.s.f.stage->textCursorState(), 0);
  text->setTextField(nullptr);
}

TEST(ViewPointerTest, OrientationEventsGoToTheStage) {
  ViewScene v;
  EXPECT_FALSE(v.view->onOrientationChanging("default", "rotatedLeft"));
  v.view->onOrientationChange("default", "rotatedLeft");
  v.s.hooks.prevent.insert("stage:orientationChanging");
  EXPECT_TRUE(v.view->onOrientationChanging("rotatedLeft", "upsideDown"));
  EXPECT_EQ(v.take(), (Events{"stage:orientationChanging(default,rotatedLeft)",
                              "stage:orientationChange(default,rotatedLeft)",
                              "stage:orientationChanging(rotatedLeft,upsideDown)"}));
}

TEST(ViewPointerTest, NoScriptInputOutsideTheInputConditions) {
  const struct {
    const char* name;
    void (*set)(CorePlayer&);
  } cases[] = {
      {"paused", [](CorePlayer& p) { p.m_paused = true; }},
      {"input_blocked", [](CorePlayer& p) { p.m_inputBlocked = true; }},
      {"corrupt_content", [](CorePlayer& p) { p.flagCorruptContent(); }},
      {"frames_not_playing", [](CorePlayer& p) { p.m_playing = false; }},
      {"script_call_running", [](CorePlayer& p) { p.m_callDepth = 1; }},
  };
  for (const auto& c : cases) {
    ViewScene v;
    v.s.f.stage->changeTouchListenerCount(1);
    c.set(*v.s.f.player);
    EXPECT_FALSE(v.view->onMouseMove(100, 100, false)) << c.name;
    v.view->onMouseDown(100, 100, -1);
    v.view->onMouseUp(100, 100, -1);
    EXPECT_FALSE(v.view->onTouch(v.touch(1, TouchEventData::kBegan, 100, 100))) << c.name;
    EXPECT_EQ(v.take(), Events{}) << c.name;
  }
}

}  // namespace
