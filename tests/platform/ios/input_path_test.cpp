// The road of input from a `sprax --script` line to the stage: the shell
// queues what the stage view would, the platform player hands the queue to
// its main view, and the view gives it to the player's main stage, whose
// input handling raises the events on the display objects of a sprite
// (recorded by stand-in display hooks). Also the platform player's
// multitouch answers as scripts see them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/events/multitouch_class.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/input_script.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_input.h"
#include "player/core/player_view.h"
#include "player/swf/player_movies.h"
#include "tests/api/events/events_test_support.h"
#include "tests/player/display/input_test_support.h"

namespace events_test {
namespace {

using Events = std::vector<std::string>;

// A 200 by 200 pixel stage whose root ("stage") holds the sprite "button"
// over its first 100 by 100 pixels; the button has the keyboard focus.
class InputPathTest : public ::testing::Test {
 protected:
  InputPathTest() {
    globals.core().acquire();
    player = new ZRPlayer(globals, f.p.gc);
    f.p.host.player = player;
    view = std::make_unique<ZRStageInput>(*player);
    player->setInputView(view.get());
    movies = std::make_unique<CorePlayerMovies>(*player);
    movies->rootPlayer().m_version = 10;
    movies->rootPlayer().m_isActionScript3 = true;
    stage = new (f.p.gc) DisplayList(*player, f.p.gc);
    stage->setRootMovie(&movies->rootPlayer());
    stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    player->attachMainDisplayList(stage);
    player->m_displayObjectHooks = &hooks;
    attach(*stage->root(), "stage");
    character = std::make_unique<SCharacter>(&movies->rootPlayer(), std::uint16_t(1), kCharSprite, 0);
    character->bounds = {0, 2000, 0, 2000};
    character->edgeBounds = character->bounds;
    PlaceInfo info;
    info.character = character.get();
    info.depth = 1;
    button = DisplayList::placeObject(*player, stage->root(), info);
    display_test::fillRectangle(*button, {0, 2000, 0, 2000}, 0);
    attach(*button, "button");
    stage->m_focusObject = button;
    keys = new (f.p.gc) coreplayer::View(player, stage);
    keys->incrementRef();
    // Frames are playing, and the stage has touch and gesture listeners
    // (without them the view takes no touches or gestures).
    player->m_playing = true;
    stage->changeTouchListenerCount(1);
    stage->changeGestureListenerCount(1);
  }
  ~InputPathTest() override {
    keys->decrementRef();
    player->m_displayObjectHooks = nullptr;
    player->attachMainDisplayList(nullptr);
    delete stage;
    character.reset();
    movies.reset();
    player->setInputView(nullptr);
    view.reset();
    f.p.host.player = nullptr;
    delete player;
    globals.core().release();
  }
  void attach(SObject& node, const std::string& name) {
    auto* object = new (f.p.gc) display_test::FakeDisplayObject();
    node.setDisplayObject(object);
    hooks.names[object] = name;
  }
  void run(const char* script) {
    std::string error;
    const auto events = parseInputScript(script, error);
    ASSERT_TRUE(events.has_value()) << error;
    for (const InputScriptEvent& e : *events) HeadlessShell::queueOnPlayer(*player, e);
    player->dispatchInputEvents();
  }
  // The recorded events of the button, in order.
  Events take() {
    Events out;
    for (const std::string& e : hooks.events)
      if (e.rfind("button:", 0) == 0 && e.find(":mouseMove") == std::string::npos) out.push_back(e.substr(7));
    hooks.events.clear();
    return out;
  }
  Atom multitouch(const char* name) {
    return f.top->getPublicProperty(f.top->playerClass(MultitouchClass::kPlayerClassId)->toAtom(), f.str(name));
  }
  void setInputMode(const char* mode) {
    f.top->setPublicProperty(f.top->playerClass(MultitouchClass::kPlayerClassId)->toAtom(), f.str("inputMode"),
                             f.str(mode)->toAtom());
  }

  EventsFixture f;
  ZRGlobals globals{"/nonexistent-bundle"};
  ZRPlayer* player = nullptr;
  input_test::RecordingInputHooks hooks;
  std::unique_ptr<CorePlayerMovies> movies;
  std::unique_ptr<SCharacter> character;
  DisplayList* stage = nullptr;
  SObject* button = nullptr;
  coreplayer::View* keys = nullptr;
  std::unique_ptr<ZRStageInput> view;
};

TEST_F(InputPathTest, ScriptLinesReachTheStageAsTheDeviceWouldDeliverThem) {
  EXPECT_EQ(f.text(atom::pointer<String>(multitouch("inputMode"))), "gesture") << "the platform starts in gesture mode";
  run("tap 5 5\nkey 97\n");
  // The platform leaves click counting to the player (count -1).
  EXPECT_EQ(take(), (Events{"mouseDown(count=-1)", "mouseUp", "click", "keyDown(97,65)", "textInput(a)",
                            "keyUp(97,65)"}));

  setInputMode("touchPoint");
  EXPECT_EQ(player->getInputMode(), ZRPlayer::kInputModeTouchPoint);
  run("down 1 5 5\nup 1 5 5\n");
  EXPECT_EQ(take(), (Events{"mouseDown(count=-1)", "touchBegin(1)", "mouseUp", "click", "touchEnd(1)",
                            "touchTap(1)"}));
  hooks.events.clear();
  run("tap 150 150\n");
  EXPECT_EQ(hooks.events, (Events{"stage:mouseDown(count=-1)", "stage:touchBegin(0)", "stage:mouseUp", "stage:click",
                                  "stage:touchEnd(0)", "stage:touchTap(0)"}))
      << "the stage takes what hits no object";
}

TEST_F(InputPathTest, GestureStepsReachTheStageInGestureMode) {
  GestureEventData gesture;
  gesture.setType(f.str("gestureZoom"));
  gesture.isTransform = 1;
  gesture.x = 10;
  gesture.phase = GestureEventData::kPhaseBegin | GestureEventData::kPhaseEnd;
  player->queueGestureEvent(gesture);
  player->dispatchInputEvents();
  EXPECT_EQ(take(), (Events{"gesture"}));
  setInputMode("none");
  player->queueGestureEvent(gesture);
  EXPECT_EQ(player->queuedInputCount(), 0) << "gesture input is queued only in gesture mode";
}

TEST_F(InputPathTest, WithoutAMainStageInputGoesNowhere) {
  player->attachMainDisplayList(nullptr);
  run("tap 5 5\nkey 97\n");
  EXPECT_EQ(take(), Events{});
  player->attachMainDisplayList(stage);
}

TEST_F(InputPathTest, ThePlatformPlayerAnswersTheMultitouchQuestions) {
  EXPECT_EQ(multitouch("supportsTouchEvents"), atom::kTrue);
  EXPECT_EQ(multitouch("supportsGestureEvents"), atom::kTrue);
  EXPECT_EQ(multitouch("maxTouchPoints"), atom::fromInteger(5));
  const Atom first = multitouch("supportedGestures");
  const Atom second = multitouch("supportedGestures");
  ASSERT_TRUE(atom::isNonNull(first, AtomKind::Object));
  EXPECT_NE(first, second) << "a new vector each time";
  EXPECT_EQ(f.text(f.p.core->atomToString(first)),
            "gestureZoom,gesturePan,gestureRotate,gestureTwoFingerTap,gesturePressAndTap,gestureSwipe");
}

}  // namespace
}  // namespace events_test
