// api/events/keyboard_event.h: zemplar::KeyboardEventObject, the native half
// of a sprax.events.KeyboardEvent (the character code and four modifier
// flags; key code, location and controlKey are script slots), and
// zemplar::KeyboardEventClass, its class object. The player builds keyboard
// events through dispatchKeyboardEvent with the constructor's eleven
// parameters in order. The compiled half is in keyboard_event.cpp.
#pragma once

#include <cstdint>

#include "api/events/event_class_objects.h"
#include "api/events/event_object.h"

namespace zemplar {

class KeyboardEventObject : public EventObject {
 public:
  KeyboardEventObject(VTable* ivtable, ScriptObject* prototype) : EventObject(ivtable, prototype) {}

  // Plain reads and writes of already coerced values.
  std::uint32_t get_charCode() { return m_charCode; }
  void set_charCode(std::uint32_t value) { m_charCode = value; }
  bool get_ctrlKey() { return m_ctrlKey; }
  void set_ctrlKey(bool value) { m_ctrlKey = value; }
  bool get_altKey() { return m_altKey; }
  void set_altKey(bool value) { m_altKey = value; }
  bool get_shiftKey() { return m_shiftKey; }
  void set_shiftKey(bool value) { m_shiftKey = value; }
  bool get_commandKey() { return m_commandKey; }
  void set_commandKey(bool value) { m_commandKey = value; }
  // Asks the running dispatch to render once it is done; renders nothing.
  void updateAfterEvent() { requestUpdateAfterEvent(this); }

  std::uint32_t m_charCode = 0;
  bool m_ctrlKey = false;
  bool m_altKey = false;
  bool m_shiftKey = false;
  bool m_commandKey = false;
  // The slot area starts on an 8-byte boundary, as the VM lays it out.
  alignas(8) aot::player::sprax_events_KeyboardEvent_InstanceSlots m_slots;
};

class KeyboardEventClass final
    : public EventClassObject<KeyboardEventObject, aot::player::sprax_events_KeyboardEvent_ClassSlots> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 268;
  using EventClassObject::EventClassObject;
};

}  // namespace zemplar
