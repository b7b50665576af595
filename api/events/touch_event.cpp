// api/events/touch_event.cpp: the compiled half of sprax.events.TouchEvent:
// the constructor, clone, toString and the stage-coordinate getters.
#include "api/events/touch_event.h"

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
using zemplar::String;
using zemplar::TouchEventObject;

// Builds the event in a fixed order: null check, slot defaults, the Event base, then the
// arguments. The defaults have to run before the stores, because the stores replace them with what
// the caller passed; run last, they would put NaN back over the real sizes and pressure.
void sprax_events_TouchEvent::iinit(MethodEnv* env, TouchEventObject* self, String* type, bool bubbles,
                                    bool cancelable, std::int32_t touchPointID, bool isPrimaryTouchPoint,
                                    double localX, double localY, double sizeX, double sizeY, double pressure,
                                    zemplar::InteractiveObject* relatedObject, bool ctrlKey, bool altKey,
                                    bool shiftKey, bool commandKey, bool controlKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The three Number slots start as NaN.
  iinit_defaults(env, self);
  auto& s = self->m_slots;
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  zemplar::aotStoreSlotInt(env, &s.m_touchPointID, self, touchPointID);
  zemplar::aotStoreSlotBool(env, &s.m_isPrimaryTouchPoint, self, isPrimaryTouchPoint);
  // The local coordinates belong to the native half of the object, so they go through its setters
  // and not through the slot stores used around them.
  self->set_localX(localX);
  self->set_localY(localY);
  zemplar::aotStoreSlotNum(env, &s.m_sizeX, self, sizeX);
  zemplar::aotStoreSlotNum(env, &s.m_sizeY, self, sizeY);
  zemplar::aotStoreSlotNum(env, &s.m_pressure, self, pressure);
  zemplar::aotStoreSlotObj(env, &s.m_relatedObject, self, zemplar::asScriptObject(relatedObject));
  zemplar::aotStoreSlotBool(env, &s.m_ctrlKey, self, ctrlKey);
  zemplar::aotStoreSlotBool(env, &s.m_altKey, self, altKey);
  zemplar::aotStoreSlotBool(env, &s.m_shiftKey, self, shiftKey);
  zemplar::aotStoreSlotBool(env, &s.m_commandKey, self, commandKey);
  zemplar::aotStoreSlotBool(env, &s.m_controlKey, self, controlKey);
}

// A new TouchEvent of the sixteen values; isRelatedObjectInaccessible is
// not carried over.
zemplar::EventObject* sprax_events_TouchEvent::clone(MethodEnv* env, TouchEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // Looks values up by property name, so the natively held localX and the slot-held sizeX are read
  // the same way.
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // Each "a" in the format stands for one Atom, sixteen in all, and the reads follow the parameter
  // order of iinit. The two must change together: with sizeX and sizeY swapped here the call would
  // still compile, and the copy would carry its sizes the wrong way round.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaaaaaaaaaaaaa">(
      toplevel->playerClass(zemplar::TouchEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), read("touchPointID"), read("isPrimaryTouchPoint"), read("localX"), read("localY"),
      read("sizeX"), read("sizeY"), read("pressure"), read("relatedObject"), read("ctrlKey"), read("altKey"),
      read("shiftKey"), read("commandKey"), read("controlKey"));
  return static_cast<zemplar::EventObject*>(made);
}

// Hands over property names and leaves the reading to the formatter. The nineteen names are the
// sixteen constructor values plus eventPhase, stageX and stageY, which clone does not pass on
// because the constructor has no parameter for them.
String* sprax_events_TouchEvent::toString(MethodEnv* env, TouchEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(
      env, self, "TouchEvent",
      {"type", "bubbles", "cancelable", "eventPhase", "touchPointID", "isPrimaryTouchPoint", "localX", "localY",
       "stageX", "stageY", "sizeX", "sizeY", "pressure", "relatedObject", "ctrlKey", "altKey", "shiftKey",
       "commandKey", "controlKey"});
}

// The flag picks the axis: false asks for X here, true for Y in get_stageY.
double sprax_events_TouchEvent::get_stageX(MethodEnv* env, TouchEventObject* self) {
  return zemplar::compiledStageCoordinate(env, self, false);
}

double sprax_events_TouchEvent::get_stageY(MethodEnv* env, TouchEventObject* self) {
  return zemplar::compiledStageCoordinate(env, self, true);
}

}  // namespace aot::player
