// The road of input from a `sprax --script` line to a listener: the shell
// queues what the stage view would, the platform player hands the queue to
// its main view, and the events API raises the events on stand-in display
// objects. Also the platform player's multitouch answers as scripts see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/events/multitouch_class.h"
#include "platform/ios/app/headless_shell.h"
#include "platform/ios/app/input_script.h"
#include "platform/ios/player/zr_globals.h"
#include "platform/ios/player/zr_player.h"
#include "platform/ios/player/zr_stage_input.h"
#include "tests/api/events/events_test_support.h"

namespace events_test {
namespace {

class InputPathTest : public ::testing::Test {
 protected:
  InputPathTest() {
    globals.core().acquire();
    player = new ZRPlayer(globals, f.p.gc);
    f.p.host.player = player;
    player->setInputView(&view);
    stage = f.newInteractive();
    stage->stageItself = true;
    button = f.newInteractive(stage, stage);
    targets.stage = stage;
    targets.focus = button;
    targets.boxes = {{button, 0, 0, 2000, 2000}};  // 100 by 100 pixels
    for (const char* type : {"mouseDown", "mouseUp", "click", "keyDown", "keyUp", "touchBegin", "touchEnd", "touchTap",
                             "gestureZoom"}) {
      f.add(button, type, f.listener(0, [this](EventObject* e) {
        std::string entry = f.text(e->type());
        if (f.top->isPlayerClassInstance(e->toAtom(), EventDispatcherObject::kGestureEventClass)) {
          const Atom phase = f.top->getPublicProperty(e->toAtom(), f.str("phase"));
          if (atom::isNonNull(phase, AtomKind::String)) entry += "/" + f.text(atom::pointer<String>(phase));
        }
        log.push_back(entry);
      }));
    }
  }
  ~InputPathTest() override {
    player->setInputView(nullptr);
    f.p.host.player = nullptr;
    delete player;
    globals.core().release();
  }
  void run(const char* script) {
    std::string error;
    const auto events = parseInputScript(script, error);
    ASSERT_TRUE(events.has_value()) << error;
    for (const InputScriptEvent& e : *events) HeadlessShell::queueOnPlayer(*player, e);
    player->dispatchInputEvents();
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
  BoxTargets targets;
  ZRStageInput view{f.p.core, &targets};
  StandInDisplayObject* stage = nullptr;
  StandInDisplayObject* button = nullptr;
  std::vector<std::string> log;
};

TEST_F(InputPathTest, ScriptLinesReachListenersAsTheDeviceWouldDeliverThem) {
  EXPECT_EQ(f.text(atom::pointer<String>(multitouch("inputMode"))), "gesture") << "the platform starts in gesture mode";
  run("tap 5 5\nkey 97\n");
  EXPECT_EQ(log, (std::vector<std::string>{"mouseDown", "mouseUp", "click", "keyDown", "keyUp"}));

  log.clear();
  setInputMode("touchPoint");
  EXPECT_EQ(player->getInputMode(), ZRPlayer::kInputModeTouchPoint);
  run("down 1 5 5\nup 1 5 5\n");
  EXPECT_EQ(log, (std::vector<std::string>{"mouseDown", "touchBegin", "mouseUp", "click", "touchEnd", "touchTap"}));
}

TEST_F(InputPathTest, GestureStepsReachListenersInGestureMode) {
  GestureEventData gesture;
  gesture.setType(f.str("gestureZoom"));
  gesture.isTransform = 1;
  gesture.x = 10;
  gesture.phase = GestureEventData::kPhaseBegin | GestureEventData::kPhaseEnd;
  player->queueGestureEvent(gesture);
  player->dispatchInputEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"gestureZoom/begin", "gestureZoom/end"}));
  setInputMode("none");
  player->queueGestureEvent(gesture);
  EXPECT_EQ(player->queuedInputCount(), 0) << "gesture input is queued only in gesture mode";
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
