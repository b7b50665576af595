// The focus a press moves, on a played movie through the view's entries:
// two SimpleButtons of a movie's timeline take their focus, "focusIn",
// "focusOut" and "click" events, the stage's focus and its focus rectangle.
// Until Tab has been used a tap is only a tap; after a Tab a press on a
// button moves the focus to it and its click still arrives, Enter clicks
// the focused button where the pointer last was, and a press on empty
// stage clears the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/display/display_object.h"
#include "api/display/stage_object.h"
#include "api/events/event_object.h"
#include "player/core/player_view.h"
#include "player/core/sprax_key.h"
#include "tests/api/display/played_movie_fixture.h"
#include "tests/support/player_events_runtime.h"
#include "tools/swfwriter/shape_builder.h"

namespace display_api_test {
namespace {

using namespace zemplar;

// Buttons "one" at (1000, 1000) and "two" at (3000, 1000) twips, 20-pixel
// squares, on a 200 x 200 pixel stage; a view feeds the stage its input.
class PressFocusTest : public ::testing::Test, public PlayedMovieFixture {
 protected:
  PressFocusTest() {
    events_support::g_listenerHook = [this](int id, EventObject* event) {
      if (event == nullptr) return;
      heard.push_back(std::to_string(id) + ":" + vm_test::text(event->type()));
      events.push_back(event);
    };
  }
  ~PressFocusTest() override {
    events_support::g_listenerHook = nullptr;
    events_support::g_listenerIds.clear();
    if (input != nullptr) {
      input->forgetDisplayList();
      stage->setCoreView(nullptr);
      input->decrementRef();
    }
  }

  static swfw::Tag place(std::uint16_t depth, const char* name, std::int32_t x) {
    swfw::PlaceObject p;
    p.depth = depth;
    p.characterId = 10;
    p.name = name;
    p.matrix = swfw::Matrix::translate(x, 1000);
    return swfw::placeObject2(p);
  }
  void play() {
    swfw::ShapeBuilder shape;
    shape.fill1(shape.addFill(swfw::FillStyle::solid({0, 0, 255, 255}))).rectangle({0, 400, 0, 400});
    swfw::ButtonRecord record;
    record.characterId = 1;
    record.depth = 1;
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3))
        .add(swfw::defineShape(1, 1, {0, 400, 0, 400}, shape))
        .add(swfw::defineButton2(10, false, {record}))
        .add(place(1, "one", 1000))
        .add(place(2, "two", 3000))
        .add(swfw::showFrame());
    load(movieOf(tags));
    ASSERT_NE(top, nullptr);
    stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    runQueues();
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling())
      static_cast<void>(core->createDisplayObjectFor(child, false));
    one = buttonAt(1);
    two = buttonAt(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    stageObject = static_cast<StageObject*>(core->getStage());
      player->m_playing = true;
    input = new (gc) coreplayer::View(player, stage);
    input->incrementRef();
    for (auto [button, id] : {std::pair{one, 1}, std::pair{two, 2}}) {
      for (const char* type : {"focusIn", "focusOut", "click"}) listen(button, type, id);
    }
  }
  DisplayObject* buttonAt(std::int32_t depth) {
    for (SObject* child = rootNode()->firstChild(); child != nullptr; child = child->nextSibling()) {
      if (child->m_depth == depth) return DisplayObject::of(child);
    }
    return nullptr;
  }
  void listen(ScriptObject* target, const char* type, int id) {
    FunctionObject* fn = events_support::newHookedListener(top, id);
    listeners.push_back(fn);
    static_cast<void>(call(target, "addEventListener", {str(type)->toAtom(), fn->toAtom()}));
  }
  void key(std::int32_t value) {
    const SpraxKey k(value, true, false, false, false, false, false, false, true, 0);
    input->onKeyDown(k);
    input->onKeyPress(k, false);
    input->onKeyUp(k);
  }
  void tap(std::int32_t x, std::int32_t y) {
    input->onMouseDown(x, y, -1);
    input->onMouseUp(x, y, -1);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(heard);
    return out;
  }
  Atom focus() { return get(stageObject, "focus"); }
  // The focus rectangle the stage draws.
  std::string drawnRect() const {
    const SRECT r = stage->m_focusRectBounds;
    if (rectIsEmpty(r)) return "none";
    return std::to_string(r.xmin) + ".." + std::to_string(r.xmax) + " x " + std::to_string(r.ymin) + ".." +
           std::to_string(r.ymax);
  }
  double number(ScriptObject* o, const char* name) { return core->toNumber(get(o, name)); }

  coreplayer::View* input = nullptr;
  DisplayObject* one = nullptr;
  DisplayObject* two = nullptr;
  StageObject* stageObject = nullptr;
  std::vector<std::string> heard;
  std::vector<EventObject*> events;
  std::vector<FunctionObject*> listeners;
};

TEST_F(PressFocusTest, WithoutATabATapIsOnlyATap) {
  play();
  tap(3200, 1200);
  EXPECT_EQ(take(), std::vector<std::string>{"2:click"});
  EXPECT_EQ(focus(), atom::kNullObject);
  EXPECT_EQ(stage->m_keyFocus.get(), nullptr);
  EXPECT_EQ(drawnRect(), "none");
}

TEST_F(PressFocusTest, AfterATabAPressMovesTheFocusAndEnterClicksTheFocusedButton) {
  play();
  key(SpraxKey::kTab);
  EXPECT_EQ(take(), std::vector<std::string>{"1:focusIn"});
  EXPECT_EQ(focus(), one->toAtom());
  EXPECT_EQ(drawnRect(), "200..281 x 200..281") << "Tab shows the focus rectangle";

  events.clear();
  tap(3200, 1200);
  EXPECT_EQ(take(), (std::vector<std::string>{"1:focusOut", "2:focusIn", "2:click"}));
  EXPECT_EQ(focus(), two->toAtom());
  EXPECT_EQ(drawnRect(), "600..681 x 200..281") << "the stage's device units: a fifth of a twip";
  ASSERT_EQ(events.size(), 3u);
  const double tapX = number(events[2], "stageX"), tapY = number(events[2], "stageY");
  EXPECT_EQ(tapX, 160);
  EXPECT_EQ(tapY, 60);

  // Enter clicks the focused button once, where the pointer last was.
  events.clear();
  key(SpraxKey::kEnter);
  EXPECT_EQ(take(), std::vector<std::string>{"2:click"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(number(events[0], "stageX"), tapX);
  EXPECT_EQ(number(events[0], "stageY"), tapY);
  EXPECT_EQ(focus(), two->toAtom());

  // A press on empty stage clears the focus.
  tap(2000, 3000);
  EXPECT_EQ(take(), std::vector<std::string>{"2:focusOut"});
  EXPECT_EQ(focus(), atom::kNullObject);
  EXPECT_EQ(stage->m_keyFocus.get(), nullptr);
  EXPECT_EQ(drawnRect(), "none");
}


// The stage's refresh of its focus rectangle (a stage resize, a quality or
// focusRect change) keeps it around the focused button, so Enter still
// clicks the button, whether Tab or a press focused it.
TEST_F(PressFocusTest, ARefreshKeepsTheFocusedButtonsRectangle) {
  play();
  key(SpraxKey::kTab);
  player->checkStageResize(*stage);
  EXPECT_EQ(drawnRect(), "200..281 x 200..281");
  take();
  key(SpraxKey::kEnter);
  EXPECT_EQ(take(), std::vector<std::string>{"1:click"});

  tap(3200, 1200);
  take();
  player->checkStageResize(*stage);
  EXPECT_EQ(drawnRect(), "600..681 x 200..281");
  key(SpraxKey::kEnter);
  EXPECT_EQ(take(), std::vector<std::string>{"2:click"});
}

// Nothing off the stage takes its focus back or anew: Tab does not restore
// a previous keyboard focus that left the stage, and the stage's focus
// setter refuses an object off it. Keys that follow, once the objects off
// the stage are destroyed, read none of them.
TEST_F(PressFocusTest, NothingOffTheStageTakesItsFocus) {
  play();
  ScriptObject* root = DisplayObject::of(rootNode());
  ASSERT_NE(root, nullptr);
  key(SpraxKey::kTab);
  key(SpraxKey::kUp);  // nothing above: "one" keeps the focus, noted as the previous
  ASSERT_EQ(stage->m_keyFocus.get(), one->node());
  static_cast<void>(call(root, "removeChild", {one->toAtom()}));
  static_cast<void>(call(root, "removeChild", {two->toAtom()}));
  ASSERT_EQ(stage->m_keyFocus.get(), nullptr);
  key(SpraxKey::kTab);
  EXPECT_EQ(stage->m_keyFocus.get(), nullptr) << "Tab took back a button off the stage";

  static_cast<void>(call(root, "addChild", {two->toAtom()}));
  set(stageObject, "focus", two->toAtom());
  ASSERT_EQ(focus(), two->toAtom());
  take();
  set(stageObject, "focus", one->toAtom());
  EXPECT_EQ(focus(), two->toAtom()) << "the focus went to a button off the stage";
  EXPECT_EQ(take(), std::vector<std::string>{});
  static_cast<void>(call(root, "removeChild", {two->toAtom()}));
  set(stageObject, "focus", two->toAtom());
  EXPECT_EQ(focus(), atom::kNullObject);

  services->releaseDetachedNodes();
  for (const std::int32_t k : {SpraxKey::kTab, SpraxKey::kUp, SpraxKey::kEnter}) key(k);
  EXPECT_EQ(stage->m_keyFocus.get(), nullptr);
  EXPECT_EQ(focus(), atom::kNullObject);
}

// A "keyFocusChange" listener that takes the target of Tab or an arrow
// key off the stage leaves the focus where it was: the stage names no
// object off it, and keys after it is destroyed read none.
class KeyFocusChangeTest : public PressFocusTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(KeyFocusChangeTest, AListenerTakingTheTargetOffKeepsTheFocus) {
  play();
  ScriptObject* root = DisplayObject::of(rootNode());
  ASSERT_NE(root, nullptr);
  key(SpraxKey::kTab);
  ASSERT_EQ(focus(), one->toAtom());
  bool fired = false;
  events_support::g_listenerHook = [&](int id, EventObject*) {
    if (id != 3 || fired) return;
    fired = true;
    static_cast<void>(call(root, "removeChild", {two->toAtom()}));
  };
  listen(one, "keyFocusChange", 3);
  key(GetParam());
  EXPECT_TRUE(fired);
  EXPECT_EQ(stage->m_keyFocus.get(), one->node());
  EXPECT_EQ(focus(), one->toAtom());
  services->releaseDetachedNodes();
  for (const std::int32_t k : {SpraxKey::kTab, SpraxKey::kRight, SpraxKey::kEnter}) key(k);
  EXPECT_EQ(focus(), one->toAtom());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyFocusChangeTest, ::testing::Values(SpraxKey::kTab, SpraxKey::kRight),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                           return std::string(info.param == SpraxKey::kTab ? "tab" : "right_arrow");
                         });

}  // namespace
}  // namespace display_api_test
