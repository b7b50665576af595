// api/display/interactive_object.h: zemplar::InteractiveObject, the native
// half of sprax.display.InteractiveObject (a display object that takes
// input: its mouse flags live in the display object's flags word), and the
// class objects of the interactive classes. The Boolean button properties
// (useHandCursor, enabled, trackAsMenu, tabEnabled) are kept on the object,
// where the display list's button tracking asks for them. The tab order,
// focus, context menu and text-input members are the interactive objects'
// own issue.
#pragma once

#include <cstdint>

#include "api/display/display_object.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class InteractiveObject : public DisplayObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 386;

  InteractiveObject(VTable* ivtable, ScriptObject* prototype, ScriptSecurityContext* securityContext)
      : DisplayObject(ivtable, prototype, securityContext) {}

  // ArgumentError 2012 for a direct instance of InteractiveObject.
  void _constructInteractiveObject();
  bool get_mouseEnabled() { return (flags() & kMouseEnabled) != 0; }
  void set_mouseEnabled(bool value) { setFlag(kMouseEnabled, value); }
  bool get_doubleClickEnabled() { return (flags() & kDoubleClickEnabled) != 0; }
  void set_doubleClickEnabled(bool value) { setFlag(kDoubleClickEnabled, value); }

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
