// api/events/keyboard_event.cpp: the compiled half of
// sprax.events.KeyboardEvent: the constructor, clone and toString.
#include "api/events/keyboard_event.h"

#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::KeyboardEventObject;
using zemplar::MethodEnv;
using zemplar::String;

// Fills the event in two ways: charCode and four of the modifier flags go into native fields
// through setters, while keyCode, keyLocation and controlKey are script slots written with the
// slot-store helpers. The parameter order is a contract, since clone passes its values by
// position.
void sprax_events_KeyboardEvent::iinit(MethodEnv* env, KeyboardEventObject* self, String* type, bool bubbles,
                                       bool cancelable, std::uint32_t charCode, std::uint32_t keyCode,
                                       std::uint32_t keyLocation, bool ctrlKey, bool altKey, bool shiftKey,
                                       bool controlKey, bool commandKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The base part is built first, with type, bubbles and cancelable, before this class stores its
  // own values.
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  self->set_charCode(charCode);
  zemplar::aotStoreSlotUint(env, &self->m_slots.m_keyCode, self, keyCode);
  zemplar::aotStoreSlotUint(env, &self->m_slots.m_keyLocation, self, keyLocation);
  self->set_ctrlKey(ctrlKey);
  self->set_altKey(altKey);
  self->set_shiftKey(shiftKey);
  zemplar::aotStoreSlotBool(env, &self->m_slots.m_controlKey, self, controlKey);
  self->set_commandKey(commandKey);
}

// Builds a new event through the class object, reading each argument by property name instead of
// copying fields. The result is a plain KeyboardEvent even when self belongs to a subclass.
zemplar::EventObject* sprax_events_KeyboardEvent::clone(MethodEnv* env, KeyboardEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // The format holds one letter for each of the eleven arguments, in iinit's order. A new
  // constructor parameter has to be added to the format and the reads together.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaaaaaaaa">(
      toplevel->playerClass(zemplar::KeyboardEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), read("charCode"), read("keyCode"), read("keyLocation"), read("ctrlKey"), read("altKey"),
      read("shiftKey"), read("controlKey"), read("commandKey"));
  // The cast is unchecked and relies on this class id constructing an EventObject.
  return static_cast<zemplar::EventObject*>(made);
}

// Lists the constructor's properties by name and adds eventPhase, which clone leaves out because
// it is not a constructor argument.
String* sprax_events_KeyboardEvent::toString(MethodEnv* env, KeyboardEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(env, self, "KeyboardEvent",
                                  {"type", "bubbles", "cancelable", "eventPhase", "charCode", "keyCode",
                                   "keyLocation", "ctrlKey", "altKey", "shiftKey", "controlKey", "commandKey"});
}

}  // namespace aot::player
