// api/events/gesture_event.cpp: the compiled halves of
// sprax.events.GestureEvent, PressAndTapGestureEvent and
// TransformGestureEvent: constructors, clone, toString and the
// stage-coordinate getters.
#include "api/events/gesture_event.h"

#include <cmath>

#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::GestureEventObject;
using zemplar::MethodEnv;
using zemplar::PressAndTapGestureEventObject;
using zemplar::String;

namespace {

// Builds, copies and prints the three gesture event classes. GestureEvent's constructor runs
// Event's and then fills its own fields; the two subclasses hand it the shared arguments through
// constructGestureBase and store their extra values once it returns. Each clone constructs a fresh
// event of a fixed class from current values, so target, phase of dispatch and listener flags are
// not carried over. Some clone arguments are read as script properties and others straight from
// slots, which decides whether a subclass's getter is seen.
Atom gestureStringAtom(String* s) { return s != nullptr ? s->toAtom() : zemplar::atom::kNullString; }

// The six arguments the subclasses hand to GestureEvent's constructor
// before its five modifier flags.
struct GestureBaseArguments {
  // Callers fill this struct by position, so the field order is part of the contract: swapping the
  // two flags or the two coordinates would still compile and silently exchange their values.
  String* type;
  bool bubbles;
  bool cancelable;
  String* phase;
  double localX;
  double localY;
};

// Runs GestureEvent's constructor on self from a subclass constructor, with env being the subclass
// constructor's own. A null type is passed on as a null string, so error 2007 is raised by Event's
// constructor further up.
void constructGestureBase(MethodEnv* env, GestureEventObject* self, const GestureBaseArguments& a, bool ctrlKey,
                          bool altKey, bool shiftKey, bool commandKey, bool controlKey) {
  zemplar::DudCore* core = env->core();
  // The receiver comes first, then the arguments in the order GestureEvent's constructor declares
  // them: 1 + 6 + 5 = 12, the count passed below. A new parameter there needs an entry here and a
  // higher count.
  Atom superArgs[12] = {self->toAtom(),
                        gestureStringAtom(a.type),
                        zemplar::atom::fromBoolean(a.bubbles),
                        zemplar::atom::fromBoolean(a.cancelable),
                        gestureStringAtom(a.phase),
                        core->doubleToAtom(a.localX),
                        core->doubleToAtom(a.localY),
                        zemplar::atom::fromBoolean(ctrlKey),
                        zemplar::atom::fromBoolean(altKey),
                        zemplar::atom::fromBoolean(shiftKey),
                        zemplar::atom::fromBoolean(commandKey),
                        zemplar::atom::fromBoolean(controlKey)};
  zemplar::aotConstructSuper(env, superArgs, 12);
}

// Reaches a Number slot that has no member in the native type. The cast to char* makes the offset
// count bytes; it must be the offset of a Number slot of self's actual class, as nothing here
// checks it.
double* transformSlot(GestureEventObject* self, std::size_t offset) {
  return reinterpret_cast<double*>(reinterpret_cast<char*>(self) + offset);
}

}  // namespace

void sprax_events_GestureEvent::iinit(MethodEnv* env, GestureEventObject* self, String* type, bool bubbles,
                                      bool cancelable, String* phase, double localX, double localY, bool ctrlKey,
                                      bool altKey, bool shiftKey, bool commandKey, bool controlKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Event's part comes first, so a null type raises 2007 before any gesture field is stored.
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  auto& s = self->m_slots;
  zemplar::aotStoreSlotStr(env, &s.m_phase, self, phase);
  self->set_localX(localX);
  self->set_localY(localY);
  zemplar::aotStoreSlotBool(env, &s.m_ctrlKey, self, ctrlKey);
  zemplar::aotStoreSlotBool(env, &s.m_altKey, self, altKey);
  zemplar::aotStoreSlotBool(env, &s.m_shiftKey, self, shiftKey);
  zemplar::aotStoreSlotBool(env, &s.m_commandKey, self, commandKey);
  zemplar::aotStoreSlotBool(env, &s.m_controlKey, self, controlKey);
}

zemplar::EventObject* sprax_events_GestureEvent::clone(MethodEnv* env, GestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // Reads as script does, so an overriding getter in a subclass supplies the copied value.
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  const auto& s = self->m_slots;
  // One format letter stands for each constructor argument after the class: three atoms, the phase
  // string, two atoms, five booleans, 11 in all. Phase and the modifier keys come from the slots,
  // so overridden getters for those do not affect the copy.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaSaabbbbb">(
      toplevel->playerClass(zemplar::GestureEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), s.m_phase, read("localX"), read("localY"), s.m_ctrlKey != 0, s.m_altKey != 0,
      s.m_shiftKey != 0, s.m_commandKey != 0, s.m_controlKey != 0);
  return static_cast<zemplar::EventObject*>(made);
}

String* sprax_events_GestureEvent::toString(MethodEnv* env, GestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(env, self, "GestureEvent",
                                  {"type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY",
                                   "ctrlKey", "altKey", "shiftKey", "commandKey", "controlKey"});
}

// The last argument picks the axis: false for X here, true for Y below. Neither getter opens a
// frame or tests self; both go straight to the shared helper.
double sprax_events_GestureEvent::get_stageX(MethodEnv* env, GestureEventObject* self) {
  return zemplar::compiledStageCoordinate(env, self, false);
}

double sprax_events_GestureEvent::get_stageY(MethodEnv* env, GestureEventObject* self) {
  return zemplar::compiledStageCoordinate(env, self, true);
}

void sprax_events_PressAndTapGestureEvent::iinit(MethodEnv* env, PressAndTapGestureEventObject* self, String* type,
                                                 bool bubbles, bool cancelable, String* phase, double localX,
                                                 double localY, double tapLocalX, double tapLocalY, bool ctrlKey,
                                                 bool altKey, bool shiftKey, bool commandKey, bool controlKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The tap coordinates sit between localY and ctrlKey in this constructor's parameters but are
  // unknown to GestureEvent's, so they are left out here and set after it returns.
  constructGestureBase(env, self, {type, bubbles, cancelable, phase, localX, localY}, ctrlKey, altKey, shiftKey,
                       commandKey, controlKey);
  self->set_tapLocalX(tapLocalX);
  self->set_tapLocalY(tapLocalY);
}

zemplar::EventObject* sprax_events_PressAndTapGestureEvent::clone(MethodEnv* env,
                                                                  PressAndTapGestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // All 13 arguments are read as properties, phase and modifier keys included, so here a
  // subclass's getters count for every value, unlike in GestureEvent's clone.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaaaaaaaaaa">(
      toplevel->playerClass(zemplar::PressAndTapGestureEventClass::kPlayerClassId), read("type"), read("bubbles"),
      read("cancelable"), read("phase"), read("localX"), read("localY"), read("tapLocalX"), read("tapLocalY"),
      read("ctrlKey"), read("altKey"), read("shiftKey"), read("commandKey"), read("controlKey"));
  return static_cast<zemplar::EventObject*>(made);
}

// Lists the same 13 names as the constructor's parameters; the computed stage and tap-stage
// coordinates are not among them.
String* sprax_events_PressAndTapGestureEvent::toString(MethodEnv* env, PressAndTapGestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(env, self, "PressAndTapGestureEvent",
                                  {"type", "bubbles", "cancelable", "phase", "localX", "localY", "tapLocalX",
                                   "tapLocalY", "ctrlKey", "altKey", "shiftKey", "commandKey", "controlKey"});
}

double sprax_events_PressAndTapGestureEvent::get_tapStageX(MethodEnv* env, PressAndTapGestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const double x = self->get_tapLocalX(), y = self->get_tapLocalY();
  // A NaN in either local coordinate gives NaN without calling the conversion: tapLocalX 10 with
  // tapLocalY NaN makes tapStageX NaN too.
  return std::isnan(x) || std::isnan(y) ? std::nan("") : self->getTapStageX();
}

double sprax_events_PressAndTapGestureEvent::get_tapStageY(MethodEnv* env, PressAndTapGestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  const double x = self->get_tapLocalX(), y = self->get_tapLocalY();
  // Tests both coordinates as well, so a missing tapLocalX also makes tapStageY NaN.
  return std::isnan(x) || std::isnan(y) ? std::nan("") : self->getTapStageY();
}

void sprax_events_TransformGestureEvent::iinit(MethodEnv* env, GestureEventObject* self, String* type, bool bubbles,
                                               bool cancelable, String* phase, double localX, double localY,
                                               double scaleX, double scaleY, double rotation, double offsetX,
                                               double offsetY, bool ctrlKey, bool altKey, bool shiftKey,
                                               bool commandKey, bool controlKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The five Number slots start as NaN.
  iinit_defaults(env, self);
  // The slots hold NaN while the base constructor runs. The real values must be stored after the
  // defaults, which would otherwise overwrite them.
  constructGestureBase(env, self, {type, bubbles, cancelable, phase, localX, localY}, ctrlKey, altKey, shiftKey,
                       commandKey, controlKey);
  // Pairs each slot offset with its argument so that one loop does the stores. A further Number
  // slot needs a row here and an argument in clone, at the matching position.
  const struct {
    std::size_t offset;
    double value;
  } stores[] = {{offset::sprax_events_TransformGestureEvent_p_m_scaleX, scaleX},
                {offset::sprax_events_TransformGestureEvent_p_m_scaleY, scaleY},
                {offset::sprax_events_TransformGestureEvent_p_m_rotation, rotation},
                {offset::sprax_events_TransformGestureEvent_p_m_offsetX, offsetX},
                {offset::sprax_events_TransformGestureEvent_p_m_offsetY, offsetY}};
  for (const auto& store : stores) zemplar::aotStoreSlotNum(env, transformSlot(self, store.offset), self, store.value);
}

zemplar::EventObject* sprax_events_TransformGestureEvent::clone(MethodEnv* env, GestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // Takes the raw slot and bypasses getters: if a subclass's scaleX getter returns 2 over a stored
  // 1, the copy receives 1.
  const auto slot = [&](std::size_t offset) { return *transformSlot(self, offset); };
  // The letters follow the constructor's order: six atoms, five plain numbers from the slots, five
  // atoms for the modifier keys, 16 in all.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaaaannnnnaaaaa">(
      toplevel->playerClass(zemplar::GestureEventClass::kTransformGestureEventClassId), read("type"),
      read("bubbles"), read("cancelable"), read("phase"), read("localX"), read("localY"),
      slot(offset::sprax_events_TransformGestureEvent_p_m_scaleX),
      slot(offset::sprax_events_TransformGestureEvent_p_m_scaleY),
      slot(offset::sprax_events_TransformGestureEvent_p_m_rotation),
      slot(offset::sprax_events_TransformGestureEvent_p_m_offsetX),
      slot(offset::sprax_events_TransformGestureEvent_p_m_offsetY), read("ctrlKey"), read("altKey"),
      read("shiftKey"), read("commandKey"), read("controlKey"));
  // The cast is unchecked and rests on the class requested above being an event class.
  return static_cast<zemplar::EventObject*>(made);
}

// Prints 18 names: the 16 constructor parameters plus stageX and stageY, which are computed rather
// than stored by the constructor.
String* sprax_events_TransformGestureEvent::toString(MethodEnv* env, GestureEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::formatEventText(env, self, "TransformGestureEvent",
                                  {"type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY",
                                   "scaleX", "scaleY", "rotation", "offsetX", "offsetY", "ctrlKey", "altKey",
                                   "shiftKey", "commandKey", "controlKey"});
}

}  // namespace aot::player
