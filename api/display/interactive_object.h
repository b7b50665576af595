// api/display/interactive_object.h: zemplar::InteractiveObject, the native
// half of sprax.display.InteractiveObject (a display object that takes
// input: its mouse flags live in the display object's flags word, its tab
// index and focus-rectangle setting on its node), and the class objects of
// the interactive classes. The Boolean button properties (useHandCursor,
// enabled, trackAsMenu, tabEnabled) are kept on the object, where the
// display list's button tracking asks for them. The text-input client side
// dispatches typed text and drives the input-method client of the view.
#pragma once

#include <cstdint>
#include <string>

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
  // else false. Text fields answer their own default.
  virtual bool get_tabEnabled();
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
  // The platform's user-interface text of the key (the default edit menu's
  // labels), as a new string; "" when it has none. A null key is "".
  String* _getEditString(String* key);
  // The object is a text field whose editor takes a selection (its flag
  // 0x1000 clear): its context menu offers the clipboard items.
  bool _isRichTextEditor();
  // Links under the mouse are not looked up yet: null.
  String* _getTextLinkAtMouse(MouseEventObject*) { return nullptr; }
  // What the clipboard commands could do on the text field with the text
  // focus of the object's display list; false without one.
  bool _textCanCut();
  bool _textCanCopy();
  // The platform's clipboard never offers text: false whatever the field.
  bool _textCanPaste();
  bool _textCanClear();

  // ---- the text-input client side (the view calls it) ----
  // "textInput" (bubbling, cancelable) with the text and, for a typed key,
  // its key record; true when a listener prevented its default. While one
  // runs, a nested call answers false without dispatching.
  virtual bool dispatchTextInput(String* text, const SpraxKey* key = nullptr);
  // The input-method slots talk to the input-method client of the view of
  // the object's display list, calling its public methods and getters by
  // name. Without a display list, a view or a client they call nothing and
  // answer failure; an exception a client throws is swallowed and answers
  // failure too.
  // updateComposition(text, attributes, start, end) while the view marks
  // the composition busy. Nothing while the platform composes text itself
  // (the view client's composition is active); without a client, one is
  // asked for with "imeStartComposition", and with none the view client's
  // composition is made active instead.
  virtual void imeUpdateComposition(String* text, std::int32_t selectionStart, std::int32_t selectionEnd);
  // confirmComposition(text, preserveSelection); when it returned, the text
  // goes out as "textInput". The view forgets its client afterwards.
  // Nothing while such a "textInput" is dispatched.
  virtual void imeConfirmComposition(String* text, bool preserveSelection);
  // getTextBounds(start, end): true for a Rectangle, whose edges round to
  // the nearest integers in out.
  virtual bool imeGetTextBounds(std::int32_t start, std::int32_t end, SRECT& out);
  // The getters compositionStartIndex and compositionEndIndex: true for
  // integers with 0 <= start < end. An exception gives -1, -1.
  virtual bool imeGetCompositionRange(std::int32_t& start, std::int32_t& end);
  // The getter verticalTextLayout; false for anything but a Boolean.
  virtual bool imeGetVerticalTextLayout();
  // -1, -1, no client, false while the platform composes text itself;
  // otherwise (a client asked for as above) the getters
  // selectionAnchorIndex and selectionActiveIndex, smaller first: true when
  // both are integers and the smaller is not negative.
  virtual bool imeGetSelectionRange(std::int32_t& anchor, std::int32_t& active, bool& hasClient);
  // selectRange(start, end).
  virtual void imeSelectRange(std::int32_t start, std::int32_t end);
  // getTextInRange(start, end): true for a non-empty String, copied to out;
  // anything else answers false and the view forgets its client.
  virtual bool imeGetTextInRange(std::int32_t start, std::int32_t end, std::u16string& out);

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
