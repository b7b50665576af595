// api/events/event_compiled.cpp: the compiled half of sprax.events.Event:
// the constructor, clone, toString and the formatter every event class's
// toString uses.
#include "api/events/event_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/toplevel.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::EventObject;
using zemplar::MethodEnv;
using zemplar::String;

// The superclass constructor runs before ctor is given the type and flags. The count passed to
// aotConstructSuper includes the receiver, so a call without arguments still passes 1.
void sprax_events_Event::iinit(MethodEnv* env, EventObject* self, String* type, bool bubbles, bool cancelable) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(type, bubbles, cancelable);
}

// A new Event (whatever this event's class) from the type and flags as the
// getters give them.
EventObject* sprax_events_Event::clone(MethodEnv* env, EventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  // The values are read by property name rather than from native fields, so a subclass that
  // overrides a getter decides what the copy receives.
  const Atom type = zemplar::readEventProperty(env, self, "type");
  const Atom bubbles = zemplar::readEventProperty(env, self, "bubbles");
  const Atom cancelable = zemplar::readEventProperty(env, self, "cancelable");
  // The format string has one letter per constructor argument, and "a" hands over an Atom as it
  // stands, so the getter results are not converted here. The class constructed is Event itself
  // even when self is a subclass instance. A subclass that needs its own class or extra properties
  // in the copy has to override clone.
  zemplar::ScriptObject* made = toplevel->constructWithFormat<"aaa">(
      toplevel->playerClass(zemplar::EventClass::kPlayerClassId), type, bubbles, cancelable);
  return static_cast<EventObject*>(made);
}

String* sprax_events_Event::toString(MethodEnv* env, EventObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The order of the names is the order of the output, for example [Event type="x" bubbles=false
  // cancelable=false eventPhase=2].
  return zemplar::formatEventText(env, self, "Event", {"type", "bubbles", "cancelable", "eventPhase"});
}

// "[" class name, then " name=value" per name (a String value between
// double quotes, unescaped; any other value as the + operator prints it),
// then "]".
String* sprax_events_Event::formatToString(MethodEnv* env, EventObject* self, String* className,
                                           zemplar::ArrayObject* args) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::DudCore* core = env->core();
  zemplar::Toplevel* toplevel = env->toplevel();
  const auto text = [&](const char* s) { return core->newConstantStringLatin1(s); };
  String* result = core->concatStrings(text("["), className);
  // A null args array gives just the brackets and the class name. The length is read again on each
  // pass, because a property read in the body can run script getters.
  for (std::uint32_t i = 0; args != nullptr && i < args->getLength(); ++i) {
    const Atom element = args->getUintProperty(i);
    String* name = zemplar::atom::isNullOrUndefined(element) ? nullptr : core->atomToString(element);
    // A null or undefined element leaves name null, and the lookup then uses the text "null" as
    // the property name. The name is interned before it is used as a property key.
    const Atom value =
        toplevel->getPublicProperty(self->toAtom(), core->internString(name != nullptr ? name : text("null")));
    result = core->concatStrings(core->concatStrings(result, text(" ")), name);
    // A null String fails this test and goes to the other branch, so it is printed without quotes.
    if (zemplar::atom::isNonNull(value, zemplar::AtomKind::String)) {
      result = core->concatStrings(core->concatStrings(result, text("=\"")), zemplar::atom::pointer<String>(value));
      result = core->concatStrings(result, text("\""));
    } else {
      // The left operand is already a String, so add concatenates and never sums: a value of 2 for
      // eventPhase becomes "eventPhase=2".
      result = core->atomToString(core->add(core->concatStrings(result, text("="))->toAtom(), value));
    }
  }
  return core->concatStrings(result, text("]"));
}

}  // namespace aot::player

namespace zemplar {

// Packs the names into a script array and calls Event's own formatToString directly, not through a
// lookup on the event, so a script override of formatToString is not consulted. The property
// values are still read by name from the event.
String* formatEventText(MethodEnv* env, EventObject* event, const char* className,
                        std::initializer_list<const char*> names) {
  DudCore* core = env->core();
  ArrayObject* array = env->toplevel()->newArray(std::uint32_t(names.size()));
  for (const char* name : names) {
    const Atom value = core->internConstantString(name)->toAtom();
    static_cast<void>(array->push(&value, 1));
  }
  return aot::player::sprax_events_Event::formatToString(env, event, core->internConstantString(className), array);
}

// For native code that builds on the Event constructor: the arguments are the receiver followed by
// type, bubbles and cancelable, which makes the count 4. A null type is passed as the null String
// atom, because a null pointer has no toAtom to call.
void constructEventBase(MethodEnv* env, EventObject* self, String* type, bool bubbles, bool cancelable) {
  Atom superArgs[4] = {self->toAtom(), type != nullptr ? type->toAtom() : atom::kNullString, atom::fromBoolean(bubbles),
                       atom::fromBoolean(cancelable)};
  aotConstructSuper(env, superArgs, 4);
}

Atom readEventProperty(MethodEnv* env, EventObject* event, const char* name) {
  return env->toplevel()->getPublicProperty(event->toAtom(), env->core()->internConstantString(name));
}

}  // namespace zemplar
