// api/events/event_dispatcher_compiled.cpp: the compiled half of
// sprax.events.EventDispatcher: the constructor, toString, dispatchEvent and
// the HTTP response-status event with its header parsing.
#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"
#include "api/events/event_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/toplevel.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::EventDispatcherObject;
using zemplar::MethodEnv;
using zemplar::String;

namespace {

// Player class ids the HTTP status event needs.
constexpr std::uint32_t kHttpStatusEventClassId = 266;
constexpr std::uint32_t kUrlRequestHeaderClassId = 154;

}  // namespace

// The superclass constructor comes first, then ctor records the target. A null target leaves the
// stored event target unset.
void sprax_events_EventDispatcher::iinit(MethodEnv* env, EventDispatcherObject* self, zemplar::ScriptObject* target) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(target);
}

// What Object.prototype.toString gives for this object.
String* sprax_events_EventDispatcher::toString(MethodEnv* env, EventDispatcherObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Toplevel* toplevel = env->toplevel();
  zemplar::DudCore* core = env->core();
  // The method is fetched from Object.prototype on each call, so a toString that script has put
  // there is the one that runs.
  const Atom method =
      toplevel->getPublicProperty(toplevel->objectPrototype()->toAtom(), core->constantString(zemplar::DudCore::kToString));
  // Script can also have replaced the property with something that is not an object. There is then
  // nothing to call, and the receiver is converted to text directly.
  if (!zemplar::atom::isNonNull(method, zemplar::AtomKind::Object)) return core->atomToString(self->toAtom());
  Atom argv[1] = {self->toAtom()};
  return core->atomToString(zemplar::atom::pointer<zemplar::ScriptObject>(method)->call(0, argv));
}

// An event dispatched once already goes out again as a copy made by its
// class's clone.
bool sprax_events_EventDispatcher::dispatchEvent(MethodEnv* env, EventDispatcherObject* self,
                                                 zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A target that is already set marks an event that has been dispatched before. Dispatching the
  // same object again would overwrite the state that listeners of the first dispatch may still
  // hold.
  if (event != nullptr && event->target() != nullptr) {
    auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
    // clone is called by name, so the override of a subclass runs and the copy keeps the class
    // that the override chooses.
    const Atom copy = toplevel->callMethodWithFormat<"">(event->toAtom(), env->core()->internConstantString("clone"));
    // An overridden clone can return anything. The class test is what makes the pointer cast
    // valid; a result that is not an Event becomes null.
    event = toplevel->isPlayerClassInstance(copy, zemplar::EventClass::kPlayerClassId)
                ? zemplar::atom::pointer<zemplar::EventObject>(copy)
                : nullptr;
  }
  // A null event, whether passed in or left by a rejected copy, is not filtered here but handed
  // on.
  return self->dispatchEventFunction(event);
}

// An HTTPStatusEvent of type HTTP_RESPONSE_STATUS with the response URL and
// one URLRequestHeader per "name: value" line of the header text; nothing is
// dispatched when any step fails (the failure is not reported).
void sprax_events_EventDispatcher::p_dispatchHttpStatusEvent(MethodEnv* env, EventDispatcherObject* self,
                                                             std::uint32_t status, String* responseURL,
                                                             String* headers) {
  const zemplar::CompiledFrame frame(env);
  // This check stands before the try block, so a null receiver does throw to the caller, unlike
  // the failures further down.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  zemplar::DudCore* core = env->core();
  const auto name = [&](const char* text) { return core->internConstantString(text); };
  zemplar::ExceptionFrame tryBlock;
  tryBlock.beginTry(core);
  try {
    zemplar::ClassClosure* statusClass = toplevel->playerClass(kHttpStatusEventClassId);
    const Atom type = toplevel->getPublicProperty(statusClass->toAtom(), name("HTTP_RESPONSE_STATUS"));
    // The format letters stand for an Atom, two booleans and an unsigned integer: the type,
    // bubbles and cancelable both false, and the status.
    zemplar::ScriptObject* event = toplevel->constructWithFormat<"abbu">(statusClass, type, false, false, status);
    if (event == nullptr) zemplar::aotThrowNullReference(env);
    toplevel->setPublicProperty(event->toAtom(), name("responseURL"),
                                responseURL != nullptr ? responseURL->toAtom() : zemplar::atom::kNullString);
    // Thrown inside the try block, so a null header text ends in the catch below and the event
    // made above is never dispatched.
    if (headers == nullptr) zemplar::aotThrowNullReference(env);
    const Atom list = toplevel->getPublicProperty(event->toAtom(), name("responseHeaders"));
    if (!zemplar::atom::isNonNull(list, zemplar::AtomKind::Object)) zemplar::aotThrowNullReference(env);
    zemplar::ClassClosure* headerClass = toplevel->playerClass(kUrlRequestHeaderClassId);
    String* separator = core->newConstantStringLatin1("\r\n");
    // The bound is inclusive so that a last line without a separator is read too. For "A:
    // 1\r\nB:2" (length 9) the first line ends at 4 and gives A and "1"; start becomes 6, the
    // second line ends at 9 and gives B and "2"; start becomes 11 and the loop ends. Empty text,
    // or text ending in a separator, adds one empty line, which has no colon and is skipped.
    for (std::int32_t start = 0; start <= headers->length();) {
      std::int32_t end = headers->indexOfString(separator, start);
      if (end < 0) end = headers->length();
      // The first colon in the line divides it, so "Time: 10:30" gives the value "10:30". A line
      // without a colon, such as a leading "HTTP/1.1 200 OK", yields no header.
      const std::int32_t colon = headers->indexOfCharCode(u':', start, end);
      if (colon >= 0) {
        String* headerName = String::substringRange(headers, start, colon);
        // Only the value is trimmed; the name keeps any blanks it has.
        String* value = zemplar::trimHeaderValue(core, String::substringRange(headers, colon + 1, end));
        zemplar::ScriptObject* header = toplevel->constructWithFormat<"SS">(headerClass, headerName, value);
        const Atom item = header != nullptr ? header->toAtom() : zemplar::atom::kNullObject;
        static_cast<void>(toplevel->callMethodWithFormat<"a">(list, name("push"), item));
      }
      // Steps over the two characters of the separator. After the last line end equals the length,
      // so this also takes start past the bound and stops the loop.
      start = end + 2;
    }
    // dispatchEvent is called by name, so a script override sees this event as well. An exception
    // from it is swallowed like the others.
    static_cast<void>(toplevel->callMethodWithFormat<"o">(self->toAtom(), name("dispatchEvent"), event));
    tryBlock.endTry();
  } catch (const zemplar::ThrownException&) {
    tryBlock.beginCatch();
  }
}

// Stricter than the native function it wraps: null throws here, while zemplar::trimHeaderValue
// returns null for it.
String* sprax_events_EventDispatcher::s_p_trimHeaderValue(MethodEnv* env, zemplar::EventDispatcherClass* self,
                                                          String* s) {
  const zemplar::CompiledFrame frame(env);
  if (s == nullptr) zemplar::aotThrowNullReference(env);
  return zemplar::trimHeaderValue(env->core(), s);
}

}  // namespace aot::player
