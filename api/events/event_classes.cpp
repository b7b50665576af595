// api/events/event_classes.cpp: the hand-written members of the compiled
// event classes whose other members declc generates from the shared
// pattern: HTTPStatusEvent's constructor and clone, DataEvent's accessors,
// the constructors of AsyncErrorEvent, SQLErrorEvent, UncaughtErrorEvent,
// NativeDragEvent, ScreenMouseEvent and GeolocationEvent, and
// HTMLUncaughtScriptExceptionEvent.
#include <cmath>

#include "api/events/event_object.h"
#include "api/events/mouse_event.h"
#include "api/events/text_event.h"
#include "gc/arm_numeric.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/error_class.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::EventObject;
using zemplar::MethodEnv;
using zemplar::MouseEventObject;
using zemplar::String;
using zemplar::TextEventObject;

namespace {

// Gives the address of a field that lies offset bytes into the object. Nothing checks that T or
// the offset fits the object's class, so each caller must pair the offset constant with the
// field's real type. Numbers are written straight through the result, while references go through
// the aotStoreSlot helpers.
template <typename T>
T* slot(zemplar::ScriptObject* self, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + offset);
}

// A null String has no toAtom to call, so it is passed on as the null string atom, not as the null
// object atom used for a missing object.
Atom stringOrNull(String* s) { return s != nullptr ? s->toAtom() : zemplar::atom::kNullString; }

// The ErrorEvent constructor with (type, bubbles, cancelable, text, id).
void constructErrorEventBase(MethodEnv* env, TextEventObject* self, String* type, bool bubbles, bool cancelable,
                             String* text, std::int32_t id) {
  // The receiver takes the first place, so five constructor arguments make six atoms. The order is
  // the parameter order of ErrorEvent's constructor, and the count passed below has to match the
  // array.
  Atom superArgs[6] = {self->toAtom(), stringOrNull(type), zemplar::atom::fromBoolean(bubbles),
                       zemplar::atom::fromBoolean(cancelable), stringOrNull(text), env->core()->intToAtom(id)};
  zemplar::aotConstructSuper(env, superArgs, 6);
}

// The value of a public property of an object, read as script reads it.
Atom property(MethodEnv* env, Atom object, const char* name) {
  // A getter may run here, and it may throw. Callers therefore have to choose with care what they
  // store before this read and what they store after it.
  return env->toplevel()->getPublicProperty(object, env->core()->internConstantString(name));
}

}  // namespace

// ---- HTTPStatusEvent ----

void sprax_events_HTTPStatusEvent::iinit(MethodEnv* env, EventObject* self, String* type, bool bubbles,
                                         bool cancelable, std::int32_t status) {
  // The frame is made ahead of the null test, so the null reference error is raised with this
  // method's frame in place. It is a named local and so lasts until the method returns. The other
  // members here start in the same order.
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The base part is set up by a direct call, so the arguments need not be boxed into an atom
  // array as they are for aotConstructSuper.
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  *slot<std::int32_t>(self, offset::sprax_events_HTTPStatusEvent_p_m_status) = status;
  // Each event gets its own new empty Array, so a fresh event has headers of length 0, not null,
  // and two constructed events share nothing.
  zemplar::aotStoreSlotArray(env, slot<void>(self, offset::sprax_events_HTTPStatusEvent_p_m_responseHeaders), self,
                             env->toplevel()->newArray(0));
}

// The copy shares the headers Array with this event.
EventObject* sprax_events_HTTPStatusEvent::clone(MethodEnv* env, EventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The values are read by property name, not from the slots, so the copy is built from what the
  // event's properties report.
  const auto read = [&](const char* name) { return zemplar::readEventProperty(env, self, name); };
  // Each "a" in the format stands for one Atom argument, so the four letters must match the four
  // reads, in the order of the constructor's parameters. The class is fixed: cloning an instance
  // of a subclass gives a plain HTTPStatusEvent.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaaa">(
      toplevel->playerClass(zemplar::EventDispatcherObject::kHTTPStatusEventClass), read("type"), read("bubbles"),
      read("cancelable"), read("status"));
  if (made == nullptr) return nullptr;
  // The constructor takes neither the URL nor the headers, so both are set on the finished object.
  // Setting the headers replaces the empty Array that the constructor has just made.
  toplevel->setPublicProperty(made->toAtom(), env->core()->internConstantString("responseURL"), read("responseURL"));
  toplevel->setPublicProperty(made->toAtom(), env->core()->internConstantString("responseHeaders"),
                              read("responseHeaders"));
  return static_cast<EventObject*>(made);
}

// ---- DataEvent: the data is TextEvent's text ----

String* sprax_events_DataEvent::get_data(MethodEnv* env, TextEventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->m_slots.m_text;
}

void sprax_events_DataEvent::set_data(MethodEnv* env, TextEventObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The helper gets the holding object along with the slot address, since a string reference is
  // being replaced. The field is the one TextEvent uses, so a write here also changes the event's
  // text.
  zemplar::aotStoreSlotStr(env, &self->m_slots.m_text, self, value);
}

// ---- error events ----

// The error is stored first; the error number is the error's own.
void sprax_events_AsyncErrorEvent::iinit(MethodEnv* env, TextEventObject* self, String* type, bool bubbles,
                                         bool cancelable, String* text, zemplar::ErrorObject* error) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Reading errorID below may run a getter, and by then the event already holds its error.
  zemplar::aotStoreSlotObj(env, slot<void>(self, offset::sprax_events_AsyncErrorEvent_error), self, error);
  std::int32_t id = 0;
  // Without an error the number stays 0. The conversion is ToInt32, so NaN gives 0 and 4294967301
  // wraps to 5. The text is not taken from the error: it stays the caller's argument.
  if (error != nullptr) id = env->core()->toInt32(property(env, error->toAtom(), "errorID"));
  constructErrorEventBase(env, self, type, bubbles, cancelable, text, id);
}

// Text and number come from the error (the empty string and 0 without one).
void sprax_events_SQLErrorEvent::iinit(MethodEnv* env, TextEventObject* self, String* type, bool bubbles,
                                       bool cancelable, Atom error) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // Without an error the superclass constructor receives an empty string, not null, as its text.
  String* text = core->newConstantStringLatin1("");
  std::int32_t id = 0;
  // The error is untyped, so undefined has to be caught as well as null: reading a property of
  // either would throw. Other values, primitives included, go on to the two reads.
  if (!zemplar::atom::isNullOrUndefined(error)) {
    text = core->atomToString(property(env, error, "message"));
    id = core->toInt32(property(env, error, "errorID"));
  }
  constructErrorEventBase(env, self, type, bubbles, cancelable, text, id);
  // The slot is filled last, the reverse of AsyncErrorEvent. If a property read or the superclass
  // constructor throws, this store is not reached.
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_SQLErrorEvent_p__error), self, error);
}

// ErrorEvent gets the type and flags only; the slot starts undefined and
// then takes the error.
void sprax_events_UncaughtErrorEvent::iinit(MethodEnv* env, TextEventObject* self, String* type, bool bubbles,
                                            bool cancelable, Atom error) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The slot gets a defined value before the superclass constructor runs, so a read during that
  // call finds undefined and not the error.
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_UncaughtErrorEvent_p__error), self,
                            zemplar::atom::kUndefined);
  // Four atoms are the receiver, the type and the two flags. Text and number are left to
  // ErrorEvent's own defaults, and nothing is read from the error, so a value with no message
  // property is accepted as it is.
  Atom superArgs[4] = {self->toAtom(), stringOrNull(type), zemplar::atom::fromBoolean(bubbles),
                       zemplar::atom::fromBoolean(cancelable)};
  zemplar::aotConstructSuper(env, superArgs, 4);
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_UncaughtErrorEvent_p__error), self, error);
}

// ---- HTMLUncaughtScriptExceptionEvent ----

// A value with a "stackTrace" property keeps that trace to copy on first
// read; the in test throws 1009 or 1010 for null or undefined.
void sprax_events_HTMLUncaughtScriptExceptionEvent::iinit(MethodEnv* env, EventObject* self, Atom exceptionValue) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_exceptionValue),
                            self, zemplar::atom::kUndefined);
  // The type and flags are fixed: the event does not bubble and can be cancelled. The exception
  // value is thus the one thing needed to build such an event, which clone relies on.
  zemplar::constructEventBase(env, self, env->core()->internConstantString("uncaughtScriptException"), false, true);
  // Stored ahead of the in test, so the value is already in its slot if that test throws for null
  // or undefined.
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_exceptionValue),
                            self, exceptionValue);
  String* name = env->core()->internConstantString("stackTrace");
  if (zemplar::aotInStrAtom(env, name, exceptionValue) != 0) {
    const Atom trace = property(env, exceptionValue, "stackTrace");
    // Stays null when the property exists but holds null or undefined. Both trace slots then end
    // up null, and get_stackTrace returns null.
    zemplar::ScriptObject* copy = nullptr;
    if (!zemplar::atom::isNullOrUndefined(trace)) {
      // Anything but an Array raises the coercion error.
      const Atom coerced = zemplar::DudCore::coerce(env->core(), trace, env->toplevel()->arrayClass()->itraits(),
                                                    env->toplevel());
      // The coercion has already ruled out everything but an Array, and null was excluded above,
      // so the atom can be unpacked to a pointer without another test.
      copy = zemplar::atom::pointer<zemplar::ScriptObject>(coerced);
    }
    // Just the reference is kept at this point. Changes made to the thrown value's Array before
    // the first get_stackTrace therefore still show up in the copy.
    zemplar::aotStoreSlotArray(
        env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTraceToCopy), self, copy);
    // Of the two trace slots at most one is set: the Array waiting to be copied, or the one handed
    // out to readers. Code that fills one has to clear the other.
    zemplar::aotStoreSlotArray(env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTrace),
                               self, nullptr);
  } else {
    // The setter clears both slots, so an event without a trace reads as null.
    set_stackTrace(env, self, nullptr);
  }
}

EventObject* sprax_events_HTMLUncaughtScriptExceptionEvent::clone(MethodEnv* env, EventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  constexpr std::uint32_t kClassId = 281;
  // The new event runs the constructor's stackTrace test again on the same value and later makes
  // its own copy. A trace assigned through set_stackTrace is not carried over, and the two events
  // do not share a copied Array.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"a">(
      toplevel->playerClass(kClassId),
      *slot<Atom>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_exceptionValue));
  return static_cast<EventObject*>(made);
}

// The first read copies the trace once; later reads give the same copy.
ArrayObject* sprax_events_HTMLUncaughtScriptExceptionEvent::get_stackTrace(MethodEnv* env, EventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toCopy = *slot<ArrayObject*>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTraceToCopy);
  if (toCopy != nullptr) {
    // Cleared before copying starts, so that a read made while the elements are fetched, or any
    // later one, does not begin a second copy.
    zemplar::aotStoreSlotArray(
        env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTraceToCopy), self, nullptr);
    ArrayObject* copy = env->toplevel()->newArray(0);
    // The copy goes into its slot while still empty and is filled in place through the local
    // pointer. The return below then reads it back from the slot.
    zemplar::aotStoreSlotArray(env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTrace),
                               self, copy);
    // The length is taken once. For a trace of three elements the loop reads indexes 0, 1 and 2
    // and pushes one value for each, so the copy has the same length. The elements themselves are
    // shared, not cloned.
    const std::uint32_t length = toCopy->getLength();
    for (std::uint32_t i = 0; i < length; ++i) {
      const Atom element = toCopy->getUintProperty(i);
      static_cast<void>(copy->push(&element, 1));
    }
  }
  // One read of the slot serves all cases: the fresh copy, the copy from an earlier read, an Array
  // given to set_stackTrace, which is returned as it is, or null.
  return *slot<ArrayObject*>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTrace);
}

void sprax_events_HTMLUncaughtScriptExceptionEvent::set_stackTrace(MethodEnv* env, EventObject* self,
                                                                    ArrayObject* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::aotStoreSlotArray(env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTrace),
                             self, value);
  // Drops a trace still waiting to be copied. Otherwise the next get_stackTrace would make that
  // copy and overwrite the value just assigned, even when that value is null.
  zemplar::aotStoreSlotArray(
      env, slot<void>(self, offset::sprax_events_HTMLUncaughtScriptExceptionEvent_p_m_stackTraceToCopy), self, nullptr);
}

// ---- events over MouseEvent ----

// MouseEvent's constructor with the six first values, the rest defaulted;
// buttonDown is set unless the drag dropped or completed.
void sprax_events_NativeDragEvent::iinit(MethodEnv* env, MouseEventObject* self, String* type, bool bubbles,
                                         bool cancelable, double localX, double localY,
                                         zemplar::InteractiveObject* relatedObject, Atom clipboard,
                                         Atom allowedActions, String* dropAction, bool controlKey, bool altKey,
                                         bool shiftKey, bool commandKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  // Brought to the ScriptObject type for its toAtom. A null related object must not reach that
  // call, so it is replaced by the null object atom in the list below.
  zemplar::ScriptObject* related = zemplar::asScriptObject(relatedObject);
  Atom superArgs[7] = {self->toAtom(),
                       stringOrNull(type),
                       zemplar::atom::fromBoolean(bubbles),
                       zemplar::atom::fromBoolean(cancelable),
                       core->doubleToAtom(localX),
                       core->doubleToAtom(localY),
                       related != nullptr ? related->toAtom() : zemplar::atom::kNullObject};
  zemplar::aotConstructSuper(env, superArgs, 7);
  // The comparison is exact, and a null type matches neither name. "nativeDragDrop" thus gives
  // buttonDown false, while "nativeDragOver" and null give true.
  const auto isType = [&](const char* name) { return type != nullptr && type->equalsLatin1(name); };
  const bool buttonDown = !isType("nativeDragDrop") && !isType("nativeDragComplete");
  // Written after the superclass constructor, which was not passed a button state and would
  // replace an earlier value with its default. The modifier keys below follow the same order for
  // the same reason.
  zemplar::aotStoreSlotBool(env, slot<void>(self, offset::sprax_events_MouseEvent_p_m_buttonDown), self, buttonDown);
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_NativeDragEvent_clipboard), self, clipboard);
  zemplar::aotStoreSlotAtom(env, slot<void>(self, offset::sprax_events_NativeDragEvent_allowedActions), self,
                            allowedActions);
  zemplar::aotStoreSlotStr(env, slot<void>(self, offset::sprax_events_NativeDragEvent_dropAction), self, dropAction);
  // The four modifiers go straight into slots declared by MouseEvent, whose constructor was called
  // without them. The offsets are therefore MouseEvent's, not this class's.
  zemplar::aotStoreSlotBool(env, slot<void>(self, offset::sprax_events_MouseEvent_p_m_controlKey), self, controlKey);
  zemplar::aotStoreSlotBool(env, slot<void>(self, offset::sprax_events_MouseEvent_p_m_altKey), self, altKey);
  zemplar::aotStoreSlotBool(env, slot<void>(self, offset::sprax_events_MouseEvent_p_m_shiftKey), self, shiftKey);
  zemplar::aotStoreSlotBool(env, slot<void>(self, offset::sprax_events_MouseEvent_p_m_commandKey), self, commandKey);
}

// The local point is (0, 0), so stageX and stageY are numbers; the screen
// point is set after MouseEvent's constructor.
void sprax_events_ScreenMouseEvent::iinit(MethodEnv* env, MouseEventObject* self, String* type, bool bubbles,
                                          bool cancelable, double screenX, double screenY, bool ctrlKey,
                                          bool altKey, bool shiftKey, bool buttonDown, bool commandKey,
                                          bool controlKey) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  *slot<double>(self, offset::sprax_events_ScreenMouseEvent_p_m_screenX) = std::nan("");
  *slot<double>(self, offset::sprax_events_ScreenMouseEvent_p_m_screenY) = std::nan("");
  // Both screen slots hold NaN from here until the superclass constructor is done, so a read
  // during that call gets NaN and not a number that looks like a real position.
  zemplar::DudCore* core = env->core();
  const auto flag = [](bool b) { return zemplar::atom::fromBoolean(b); };
  // Fifteen atoms: the receiver and fourteen positional arguments. MouseEvent's order differs from
  // this constructor's: an integer follows buttonDown, then come commandKey and controlKey, then a
  // last integer. A flag moved by one place would silently set another property.
  Atom superArgs[15] = {self->toAtom(),      stringOrNull(type), flag(bubbles),       flag(cancelable),
                        core->intToAtom(0),  core->intToAtom(0), zemplar::atom::kNullObject, flag(ctrlKey),
                        flag(altKey),        flag(shiftKey),     flag(buttonDown),    core->intToAtom(0),
                        flag(commandKey),    flag(controlKey),   core->intToAtom(0)};
  zemplar::aotConstructSuper(env, superArgs, 15);
  *slot<double>(self, offset::sprax_events_ScreenMouseEvent_p_m_screenX) = screenX;
  *slot<double>(self, offset::sprax_events_ScreenMouseEvent_p_m_screenY) = screenY;
}

// ---- GeolocationEvent: the timestamp is stored through ToInt32 ----

void sprax_events_GeolocationEvent::iinit(MethodEnv* env, EventObject* self, String* type, bool bubbles,
                                          bool cancelable, double latitude, double longitude, double altitude,
                                          double horizontalAccuracy, double verticalAccuracy, double speed,
                                          double heading, double timestamp) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Has to stay ahead of the stores below, which replace whatever it put into the same slots. Run
  // after them, it could overwrite the caller's values.
  iinit_defaults(env, self);
  // The seven readings that follow are stored as doubles just as given, with no range test, so NaN
  // is kept. The timestamp slot alone is a 32-bit integer: 1500.9 is stored as 1500, and
  // 4294967301 wraps to 5.
  zemplar::constructEventBase(env, self, type, bubbles, cancelable);
  *slot<double>(self, offset::sprax_events_GeolocationEvent_latitude) = latitude;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_longitude) = longitude;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_altitude) = altitude;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_horizontalAccuracy) = horizontalAccuracy;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_verticalAccuracy) = verticalAccuracy;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_speed) = speed;
  *slot<double>(self, offset::sprax_events_GeolocationEvent_heading) = heading;
  *slot<std::int32_t>(self, offset::sprax_events_GeolocationEvent_timestamp) = env->core()->doubleToInt32(timestamp);
}

}  // namespace aot::player
