// tests/player/display/input_test_support.h: a stage of named sprites with
// stand-in display objects, and display hooks that record every input event
// the player sends ("target:type" lines), for the mouse, key and focus
// tests.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "player/core/input_event_data.h"
#include "player/core/sprax_key.h"
#include "player/display/display_object_hooks.h"
#include "tests/player/display/display_test_support.h"

namespace input_test {

using display_test::FakeDisplayObject;
using display_test::StageFixture;

// Most dispatch methods build a detail text and hand it to record(), which logs the line, runs
// onEvent and answers whether the default is prevented. Tests steer the player through the public
// sets and maps and read the result from events.
class RecordingInputHooks : public DisplayObjectHooks {
 public:
  // An object that was never named, or a null one, shows up as "?" in the log and does not fail
  // here.
  std::string nameOf(Vxgc::RCObject* object) const {
    const auto found = names.find(object);
    return found != names.end() ? found->second : std::string("?");
  }
  // The line is logged even when the event is prevented. onEvent runs before the lookup, so a
  // callback may still change prevent for the event it is being told about. The lookup drops the
  // details: "one:keyFocusChange(related=two)" is matched as "one:keyFocusChange".
  bool record(Vxgc::RCObject* object, InputEvent type, const std::string& detail) {
    std::string line = nameOf(object) + ":" + inputEventName(type);
    if (!detail.empty()) line += "(" + detail + ")";
    events.push_back(line);
    if (onEvent) onEvent(object, type);
    return prevent.count(line.substr(0, line.find('('))) != 0;
  }
  bool dispatchMouseEvent(Vxgc::RCObject* object, InputEvent type, bool, bool, std::int32_t, std::int32_t,
                          Vxgc::RCObject* related, std::int32_t clickCount) override {
    std::string detail;
    if (related != nullptr) detail = "related=" + nameOf(related);
    // A count of zero is left out, and the comma is added when a related object came first, giving
    // "related=b,count=2" or plain "count=2".
    if (clickCount != 0) detail += (detail.empty() ? "" : ",") + std::string("count=") + std::to_string(clickCount);
    return record(object, type, detail);
  }
  bool doubleClickEnabled(Vxgc::RCObject* object) override { return doubleClick.count(object) != 0; }
  bool dispatchKeyboardEvent(Vxgc::RCObject* object, InputEvent type, bool, bool, std::int32_t charCode,
                             std::int32_t keyCode, std::int32_t, bool* dispatched) override {
    // The event is reported as dispatched whether or not it is prevented; the return value alone
    // carries the prevention.
    if (dispatched != nullptr) *dispatched = true;
    return record(object, type, std::to_string(charCode) + "," + std::to_string(keyCode));
  }
  // The key code is not logged, so a test cannot tell from the line which key moved the focus.
  bool dispatchFocusEvent(Vxgc::RCObject* object, InputEvent type, bool, bool, Vxgc::RCObject* related,
                          std::int32_t keyCode) override {
    return record(object, type, related != nullptr ? "related=" + nameOf(related) : std::string());
  }
  bool dispatchCommandEvent(Vxgc::RCObject* object, InputEvent type) override { return record(object, type, ""); }
  bool dispatchTextInput(Vxgc::RCObject* object, std::uint32_t character, const SpraxKey&) override {
    return record(object, InputEvent::kTextInput, std::string(1, char(character)));
  }
  // This line goes straight into the log: onEvent is not called, and an entry in prevent has no
  // effect.
  void dispatchTextFieldChange(Vxgc::RCObject* object) override { events.push_back(nameOf(object) + ":change"); }
  bool dispatchTouchEvent(Vxgc::RCObject* object, InputEvent type, bool, Vxgc::RCObject* related,
                          const TouchEventData& touch, bool* dispatched) override {
    if (dispatched != nullptr) *dispatched = true;
    std::string detail = std::to_string(touch.id);
    if (related != nullptr) detail += ",related=" + nameOf(related);
    return record(object, type, detail);
  }
  // Gestures bypass record(), so onEvent does not see them, but "name:gesture" in prevent still
  // works.
  bool dispatchGestureEvent(Vxgc::RCObject* object, const GestureEventData&, bool* dispatched) override {
    if (dispatched != nullptr) *dispatched = true;
    events.push_back(nameOf(object) + ":gesture");
    return prevent.count(nameOf(object) + ":gesture") != 0;
  }
  // The argument is ignored: every object is on the one stage that InputStage sets up.
  Vxgc::RCObject* stageOf(Vxgc::RCObject*) override { return stage; }
  bool dispatchOrientationEvent(Vxgc::RCObject* object, bool changing, const char* before,
                                const char* after) override {
    events.push_back(nameOf(object) + (changing ? ":orientationChanging(" : ":orientationChange(") + before + "," +
                     after + ")");
    // Just the event sent before the change can be prevented; for the one sent afterwards the
    // answer is false whatever prevent holds.
    return changing && prevent.count(nameOf(object) + ":orientationChanging") != 0;
  }
  // A property is keyed by node and name together. A stored false is returned as it is; the
  // fallback applies when there is no entry.
  bool booleanProperty(SObject& object, const char* name, bool fallback) override {
    const auto found = properties.find(std::make_pair(&object, std::string(name)));
    return found != properties.end() ? found->second : fallback;
  }
  // State 4 is the one these hooks answer, with the hit-test object registered by
  // InputStage::button. Any other state, or a button without an entry, gives null.
  SObject* buttonStateObject(SObject& button, std::int32_t state) override {
    const auto found = hitStates.find(&button);
    return state == 4 && found != hitStates.end() ? found->second : nullptr;
  }
  // Shown states go to a separate list and only if a test supplies one, so they never disturb
  // comparisons of events.
  void showButtonState(SObject& object, std::int32_t state) override {
    if (buttonStates != nullptr)
      buttonStates->push_back(nameOf(object.getDisplayObject()) + ":" + std::to_string(state));
  }
  bool tracksAsMenu(SObject& object) override { return menus.count(&object) != 0; }
  bool spriteButtonMode(SObject& object) override { return buttonModes.count(&object) != 0; }

  // The keys here and in doubleClick are display objects, while menus, buttonModes, properties and
  // hitStates are keyed by the display-list node.
  std::map<Vxgc::RCObject*, std::string> names;
  std::set<Vxgc::RCObject*> doubleClick;
  std::set<const SObject*> menus;
  std::set<const SObject*> buttonModes;
  std::map<std::pair<const SObject*, std::string>, bool> properties;
  // "target:type" entries whose default a listener prevents.
  std::set<std::string> prevent;
  std::vector<std::string> events;
  Vxgc::RCObject* stage = nullptr;
  std::function<void(Vxgc::RCObject*, InputEvent)> onEvent;
  // When set, the states buttons show ("name:state") are added to it.
  std::vector<std::string>* buttonStates = nullptr;
  // The hit-test state objects of buttons (see InputStage::button).
  std::map<const SObject*, SObject*> hitStates;
};

// A 200 x 200 pixel stage (20 twips a pixel, anti-alias 4) whose root has
// the stand-in display object "stage"; named sprites are added with a
// square drawing.
struct InputStage {
  StageFixture f;
  // The player keeps a plain pointer to this member. It is declared after f and so destroyed
  // before it, which is why the destructor has to detach it first.
  RecordingInputHooks hooks;
  // In order of creation, so the root's "stage" object is at index 0.
  std::vector<FakeDisplayObject*> objects;

  explicit InputStage(std::int32_t version = 10, bool actionScript3 = true) : f(version, actionScript3) {
    f.player->m_rootSwfVersion = version;
    // The stage is 4000 twips on a side shown in 200 pixels, which is where the 20 twips a pixel
    // come from.
    f.stage->setStageMatrix({0, 4000, 0, 4000}, {0, 200, 0, 200}, 2, DisplayList::kScaleExactFit);
    f.player->m_displayObjectHooks = &hooks;
    hooks.stage = attach(f.root(), "stage");
  }
  ~InputStage() { f.player->m_displayObjectHooks = nullptr; }
  // A copy would leave the player pointing at the hooks of the original.
  InputStage(const InputStage&) = delete;
  InputStage& operator=(const InputStage&) = delete;

  // The object is allocated in the fixture's collector, and the name is registered with the hooks
  // so that its events can be read in the log.
  Vxgc::RCObject* attach(SObject& node, const std::string& name) {
    auto* object = new (f.fx.gc) FakeDisplayObject();
    node.setDisplayObject(object);
    hooks.names[object] = name;
    objects.push_back(object);
    return object;
  }
  // A sprite under parent at the depth, drawing the square (twips) given.
  SObject* sprite(SObject* parent, std::int32_t depth, const std::string& name, const SRECT& square,
                  std::int32_t type = kCharSprite) {
    SObject* node = f.place(parent, depth, type, square);
    // With an empty rectangle the node is placed without any drawing, but it still gets a display
    // object and a name.
    if (!rectIsEmpty(square)) display_test::fillRectangle(*node, square, 0x000000);
    attach(*node, name);
    return node;
  }
  // A button under parent at the depth, hit where the square (twips) is:
  // its hit-test state, a shape drawing the square, lives apart from the
  // tree in a hidden holder, as a script button keeps its states.
  SObject* button(SObject* parent, std::int32_t depth, const std::string& name, const SRECT& square) {
    // The holder's depth under the root is 1000 plus the button's, so ordinary root children must
    // stay below that range. Buttons need distinct depths across the whole stage: two at depth 3
    // under different parents would both ask for 1003.
    SObject* node = sprite(parent, depth, name, square, kCharButton);
    SObject* holder = f.place(&f.root(), 1000 + depth, kCharScriptSprite, square);
    holder->m_flags &= ~SObject::kVisible;
    SObject* hit = f.place(holder, 1, kCharShape, square);
    display_test::fillRectangle(*hit, square, 0x000000);
    hooks.hitStates[node] = hit;
    return node;
  }
  Vxgc::RCObject* object(SObject* node) { return node->getDisplayObject(); }
  // Swapping empties the log, so a call returns the events since the previous one.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(hooks.events);
    return out;
  }
};

}  // namespace input_test
