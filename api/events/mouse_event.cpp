// api/events/mouse_event.cpp: the compiled half of sprax.events.MouseEvent:
// the constructor, clone, toString and the stage-coordinate getters.
#include "api/events/mouse_event.h"

#include <cmath>

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::MouseEventObject;
using zemplar::String;

// The base constructor runs first and takes type, bubbles and cancelable; then the coordinates go
// through their setters and the other nine values into the script slots. The parameter order is a
// contract: clone passes the same fourteen values by position, so a parameter added or moved here
// must change there too.
void sprax_events_MouseEvent::iinit(MethodEnv* env, MouseEventObject* self, String* type, bool bubbles,
                                    bool cancelable, double localX, double localY,
                                    zemplar::InteractiveObject* relatedObject, bool ctrlKey, bool altKey,
                                    bool shiftKey, bool buttonDown, std::int32_t delta, bool commandKey,
                                    bool controlKey, std::int32_t clickCount) {
  const zemplar::CompiledFrame frame(env);
  // The frame is already in place here, so the null error is raised from within this method's own
  // frame.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  self->set_localX(localX);
  self->set_localY(localY);
  auto& s = self->m_slots;
  zemplar::aotStoreSlotObj(env, &s.m_relatedObject, self, zemplar::asScriptObject(relatedObject));
  zemplar::aotStoreSlotBool(env, &s.m_ctrlKey, self, ctrlKey);
  zemplar::aotStoreSlotBool(env, &s.m_altKey, self, altKey);
  zemplar::aotStoreSlotBool(env, &s.m_shiftKey, self, shiftKey);
  zemplar::aotStoreSlotBool(env, &s.m_buttonDown, self, buttonDown);
  zemplar::aotStoreSlotInt(env, &s.m_delta, self, delta);
  zemplar::aotStoreSlotBool(env, &s.m_commandKey, self, commandKey);
  zemplar::aotStoreSlotBool(env, &s.m_controlKey, self, controlKey);
  zemplar::aotStoreSlotInt(env, &s.m_clickCount, self, clickCount);
}

// A new MouseEvent of the same values; isRelatedObjectInaccessible is not
// carried over, and target, phase and flags start fresh.
zemplar::EventObject* sprax_events_MouseEvent::clone(MethodEnv* env, MouseEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The five values that iinit doesn't put in script slots are fetched by property name; the rest
  // come straight from m_slots.
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  const auto& s = self->m_slots;
  // The format has one letter per constructor argument: five a for the values read by name, o for
  // relatedObject, four b from ctrlKey to buttonDown, i for delta, two b for commandKey and
  // controlKey, and i for clickCount, fourteen in all. The class is looked up by MouseEvent's own
  // id, not taken from self, so cloning an instance of a subclass yields a plain MouseEvent.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaaobbbbibbi">(
      toplevel->playerClass(zemplar::MouseEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), read("localX"), read("localY"), zemplar::asScriptObject(s.m_relatedObject), s.m_ctrlKey != 0, s.m_altKey != 0,
      s.m_shiftKey != 0, s.m_buttonDown != 0, s.m_delta, s.m_commandKey != 0, s.m_controlKey != 0, s.m_clickCount);
  return static_cast<zemplar::EventObject*>(made);
}

String* sprax_events_MouseEvent::toString(MethodEnv* env, MouseEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The properties are passed by name in the constructor's order, except that eventPhase, stageX
  // and stageY, which are no constructor parameters, are slotted in after cancelable and localY.
  return zemplar::formatEventText(env, self, "MouseEvent",
                                  {"type", "bubbles", "cancelable", "eventPhase", "localX", "localY", "stageX",
                                   "stageY", "relatedObject", "ctrlKey", "altKey", "shiftKey", "buttonDown", "delta",
                                   "commandKey", "controlKey", "clickCount"});
}

double sprax_events_MouseEvent::get_stageX(MethodEnv* env, MouseEventObject* self) {
  // The flag picks the axis: false asks for x, true in get_stageY for y.
  return zemplar::compiledStageCoordinate(env, self, false);
}

double sprax_events_MouseEvent::get_stageY(MethodEnv* env, MouseEventObject* self) {
  return zemplar::compiledStageCoordinate(env, self, true);
}

}  // namespace aot::player
