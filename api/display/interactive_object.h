// api/display/interactive_object.h: zemplar::InteractiveObject, the native
// half of sprax.display.InteractiveObject (a display object that takes
// input: its mouse flags live in the display object's flags word, its tab
// index and focus-rectangle setting on its node), and the class objects of
// the interactive classes. The Boolean button properties (useHandCursor,
// enabled, trackAsMenu, tabEnabled) are kept on the object, where the
// display list's button tracking asks for them. Of the text-input client
// side only the text-input dispatch is here: the input-method slots wait
// for the view's input-method client.
#pragma once

#include <cstdint>

#include "api/display/display_object.h"
#include "gc/write_barrier.h"
#include "player/player_slots.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class MouseEventObject;

class InteractiveObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 386;
  static constexpr std::uint32_t kSpriteClass = 411;
  static constexpr std::uint32_t kSimpleButtonClass = 406;

  InteractiveObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}
  ~InteractiveObject() override { m_accessibilityImplementation = nullptr; }

  // ArgumentError 2012 for a direct instance of InteractiveObject.
  void _constructInteractiveObject();
  bool get_mouseEnabled() { return (flags() & kMouseEnabled) != 0; }
  void set_mouseEnabled(bool value) { setFlag(kMouseEnabled, value); }
  bool get_doubleClickEnabled() { return (flags() & kDoubleClickEnabled) != 0; }
  void set_doubleClickEnabled(bool value) { setFlag(kDoubleClickEnabled, value); }
  ScriptObject* get_accessibilityImplementation() { return m_accessibilityImplementation; }
  void set_accessibilityImplementation(ScriptObject* value) { m_accessibilityImplementation = value; }
  // Sprites and movie clips: the stored value, else their buttonMode;
  // buttons: the stored value, else true; anything else: the stored value,
  // else false.
  bool get_tabEnabled();
  // A change dispatches "tabEnabledChange" (bubbling) once.
  void set_tabEnabled(bool value);
  // -1 when unset (or without a node).
  std::int32_t get_tabIndex();
  // RangeError 2027 for a negative value other than -1; a change
  // dispatches "tabIndexChange" (bubbling).
  void set_tabIndex(std::int32_t index);
  // Null when unset, else true or false.
  Atom get_focusRect();
  // Null or undefined unset it, true turns it on, any other value off.
  void set_focusRect(Atom focusRect);
  // The object becomes the player's context-menu owner.
  void _setContextMenuOwner();
  // No object has a rich-text editor until text fields exist: the editing
  // helpers answer as for an object without one (false, null).
  bool _isRichTextEditor() { return false; }
  String* _getTextLinkAtMouse(MouseEventObject*) { return nullptr; }
  bool _textCanCut() { return false; }
  bool _textCanCopy() { return false; }
  // The platform's clipboard never offers text: false whatever the field.
  bool _textCanPaste() { return false; }
  bool _textCanClear() { return false; }

  // ---- the text-input client side (the view calls it) ----
  // "textInput" (bubbling, cancelable) with the text and, for a typed key,
  // its key record; true when a listener prevented its default. While one
  // runs, a nested call answers false without dispatching.
  virtual bool dispatchTextInput(String* text, const SpraxKey* key = nullptr);

  // The script slots of the compiled half (context menu and edit items).
  aot::player::sprax_display_InteractiveObject_InstanceSlots m_slots;

  // The button properties by index.
  enum ButtonProperty : std::uint8_t { kUseHandCursor = 0, kEnabled = 1, kTrackAsMenu = 2, kTabEnabled = 3 };
  // Stores the property; its readers take it instead of their default from
  // now on.
  void setButtonProperty(ButtonProperty which, bool value);
  // The stored value, or fallback when the property was never set.
  [[nodiscard]] bool getButtonProperty(ButtonProperty which, bool fallback) const;

 protected:
  void setFlag(std::uint32_t flag, bool on) { setFlags(on ? flags() | flag : flags() & ~flag); }

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_accessibilityImplementation;
  // Bit n of each: property n was set / its value.
  std::uint8_t m_buttonPropertiesSet = 0;
  std::uint8_t m_buttonPropertyValues = 0;
};

// The base of the class objects of interactive classes. With the
// not-constructible byte set, instances are made only while a node made by
// the timeline waits for its script object.
class InteractiveObjectClassBase : public PlayerClassClosure {
 public:
  explicit InteractiveObjectClassBase(VTable* cvtable, bool notConstructible = false)
      : PlayerClassClosure(cvtable), m_notConstructible(notConstructible) {
    createDefaultPrototype();
  }
  Atom construct(std::int32_t argc, Atom* argv) override;

 private:
  bool m_notConstructible;
};

class InteractiveObjectClass final : public InteractiveObjectClassBase {
 public:
  explicit InteractiveObjectClass(VTable* cvtable) : InteractiveObjectClassBase(cvtable) {}
  // ArgumentError 2012.
  Atom construct(std::int32_t argc, Atom* argv) override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
