// api/display/simple_button_object.h: zemplar::SimpleButtonObject, the native
// half of sprax.display.SimpleButton, and its class object. A button keeps
// four state objects (up, over, down, hit test); the one its node shows (a
// number in bits 13..15 of the node's flags: 1 up, 2 and 4 over, 3 down) is
// the node's only child, the hit-test object is never shown but is its hit
// area. The display list's button tracking moves between the states and
// asks the display API to show each (DisplayApiServices::showButtonState).
// A button of the timeline builds its states from its character's records
// once, when its object is made; a button made by script takes them from
// its constructor's arguments or the state properties.
#pragma once

#include <cstdint>
#include <vector>

#include "api/display/interactive_object.h"
#include "gc/write_barrier.h"
#include "player/display/display_list.h"

class SCharacter;
class SObject;

namespace zemplar {

class SoundTransformObject;

class SimpleButtonObject : public InteractiveObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 406;
  // The empty button character of the current movie that script-made
  // buttons of classes bound to no symbol share.
  static constexpr std::uint16_t kPlaceholderCharacterId = 65526;
  // Buttons whose states name buttons whose states name buttons ...: past
  // this many nested state builds, records naming buttons are skipped.
  static constexpr std::int32_t kMaxNestedStateBuilds = 32;

  // character: the node's character when the object has no pending node.
  SimpleButtonObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext,
                     SCharacter* character);
  ~SimpleButtonObject() override;

  // ---- natives ----
  DisplayObject* get_upState() { return stateField(kUp); }
  // Stored; when the node shows the up state it is shown again.
  void set_upState(DisplayObject* value);
  DisplayObject* get_overState() { return stateField(kOver); }
  void set_overState(DisplayObject* value);
  DisplayObject* get_downState() { return stateField(kDown); }
  void set_downState(DisplayObject* value);
  DisplayObject* get_hitTestState() { return stateField(kHitTest); }
  // Stored only: the hit-test object is never shown.
  void set_hitTestState(DisplayObject* value);
  // True until set false.
  bool get_enabled() { return getButtonProperty(kEnabled, true); }
  void set_enabled(bool value) { setButtonProperty(kEnabled, value); }
  // The character's track-as-menu flag until set.
  bool get_trackAsMenu();
  void set_trackAsMenu(bool value) { setButtonProperty(kTrackAsMenu, value); }
  bool get_useHandCursor() { return getButtonProperty(kUseHandCursor, true); }
  // One transform serves every button: the player's. The getter makes a
  // new object; the setter refuses null (TypeError 2007, "sndTransform").
  SoundTransformObject* get_soundTransform();
  void set_soundTransform(SoundTransformObject* value);
  // The player's cached hand-cursor answer is dropped first.
  void set_useHandCursor(bool value);
  // Shows the up state unless the node shows it already.
  void _updateButton() { setButtonState(1, false); }

  // ---- for the display list and the class object ----
  // Builds the four state objects from the node's character records and
  // shows the node's state (the up state for a new node). VerifyError 1107
  // when the records end before their end mark.
  void buildStates();
  // Shows the state (1 up, 2 and 4 over, 3 down) unless the node shows it
  // already or forced: the node's children go (with events), the state's
  // object becomes its child. Errors of either step are reported as
  // uncaught and end that step.
  void setButtonState(std::int32_t state, bool forced);
  // The state step of setButtonState without the state number's store: the
  // display list's tracking has decided on the state.
  void showState(std::int32_t state);
  // The object of a state: 1 up, 2 and 4 over, 3 down; 5 the hit test.
  [[nodiscard]] DisplayObject* stateObject(std::int32_t state);

 private:
  enum StateField : std::int32_t { kUp = 0, kOver = 1, kDown = 2, kHitTest = 3, kStateFields = 4 };

  [[nodiscard]] DisplayObject* stateField(StateField which) const;
  void setStateField(StateField which, DisplayObject* value);
  // The one member, or a new Sprite holding the members in order (none
  // included).
  DisplayObject* makeStateObject(const std::vector<DisplayObject*>& members);
  // Removes the child at position fromTop counted from the top; RangeError
  // 2006 (reported) without one. keep: as for DisplayList::removeChild.
  void removeStateChild(std::int32_t fromTop, bool dispatchEvents, DisplayList::DrawnArea* keep = nullptr);
  // Adds the object as the node's child 0 as addChild would (TypeError
  // 2007, ArgumentError 2024 and 2150 reported), then restarts its clips.
  void addStateChild(DisplayObject* state);
  // A node given the button node's own timeline takes its movie's instead.
  void keepOffOwnTimeline(SObject& member);

  Vxgc::WriteBarrierRC<ScriptObject> m_states[kStateFields];
};

class SimpleButtonClass final : public InteractiveObjectClassBase {
 public:
  explicit SimpleButtonClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
