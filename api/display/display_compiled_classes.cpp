// api/display/display_compiled_classes.cpp: the compiled half of DUD1Movie:
// calls into a movie of the older script model and callbacks it may call,
// both through AMF0 in byte arrays (known here by name only: ByteArray lies
// above the display API). Without interop, which this platform never has,
// call and addCallback throw IllegalOperationError 2014.
#include "api/display/display_compiled_support.h"
#include "api/display/older_movie_object.h"
#include "api/events/event_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using namespace zemplar::display_compiled;
using zemplar::Atom;
using zemplar::Dud1MovieObject;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

namespace {

constexpr std::uint32_t kIllegalOperationErrorClass = 0;
constexpr std::uint32_t kByteArrayClass = 304;
constexpr std::uint32_t kAmf0 = 0;

void requireInterop(MethodEnv* env, Dud1MovieObject* self) {
  if (self->get__interopAvailable()) return;
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  toplevel->playerCore()->throwPlayerError(toplevel->playerClass(kIllegalOperationErrorClass), 2014);
}

// The callback table's key of a name (null is "null", as a property name).
Atom callbackKey(MethodEnv* env, String* name) {
  zemplar::DudCore* core = env->core();
  return core->internString(name != nullptr ? name : core->internConstantString("null"))->toAtom();
}

ScriptObject* callbackTable(MethodEnv* env, Dud1MovieObject* self) {
  const Atom table = self->m_slots.callbackTable;
  if (!zemplar::atom::isNonNull(table, zemplar::AtomKind::Object)) zemplar::aotThrowNullReference(env);
  return zemplar::atom::pointer<ScriptObject>(table);
}

}  // namespace

void sprax_display_DUD1Movie::iinit(MethodEnv* env, Dud1MovieObject* self) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptObject* table = toplevel->constructWithFormat<"">(toplevel->objectClass());
  zemplar::aotStoreSlotAtom(env, &self->m_slots.callbackTable, self,
                            table != nullptr ? table->toAtom() : zemplar::atom::kNullObject);
  constructBase(env, self);
  ScriptObject* callback = zemplar::PlayerScriptObject::getMethodClosure(self, "_callAS3");
  self->_setCallAS3(static_cast<zemplar::FunctionObject*>(callback));
}

// The arguments go as one AMF0 array; the movie's answer, if any, comes
// back the same way.
Atom sprax_display_DUD1Movie::call(MethodEnv* env, Dud1MovieObject* self, String* functionName,
                                   zemplar::ArrayObject* arguments) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  requireInterop(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptObject* bytes = toplevel->constructWithFormat<"">(toplevel->playerClass(kByteArrayClass));
  const Atom bytesAtom = bytes->toAtom();
  zemplar::compiled::setPublic(env, bytesAtom, "objectEncoding", env->core()->uintToAtom(kAmf0));
  const Atom argv[1] = {arguments != nullptr ? arguments->toAtom() : zemplar::atom::kNullObject};
  static_cast<void>(zemplar::compiled::callPublic(env, bytesAtom, "writeObject", 1, argv));
  // The native instance begins with its script object (asScriptObject).
  self->_callAS2(functionName, reinterpret_cast<zemplar::ByteArrayObject*>(bytes));
  if (env->core()->toUint32(zemplar::compiled::getPublic(env, bytesAtom, "length")) == 0) return zemplar::atom::kNullObject;
  return zemplar::compiled::callPublic(env, bytesAtom, "readObject", 0, nullptr);
}

void sprax_display_DUD1Movie::addCallback(MethodEnv* env, Dud1MovieObject* self, String* functionName,
                                          zemplar::FunctionObject* closure) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  requireInterop(env, self);
  callbackTable(env, self)->setAtomProperty(callbackKey(env, functionName),
                                            closure != nullptr ? closure->toAtom() : zemplar::atom::kNullObject);
}

// Called by the native side with the callback's name and its AMF0 argument
// array; the result replaces the bytes. Error 2133 for a name without a
// callback.
void sprax_display_DUD1Movie::p__callAS3(MethodEnv* env, Dud1MovieObject* self, String* functionName,
                                         zemplar::ByteArrayObject* data) {
  const zemplar::CompiledFrame frame(env);
  checkReceiver(env, self);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const Atom callback = callbackTable(env, self)->getAtomProperty(callbackKey(env, functionName));
  if (zemplar::atom::isNullOrUndefined(callback))
    toplevel->playerCore()->throwPlayerError(toplevel->errorClass(), 2133, functionName);
  if (data == nullptr) zemplar::aotThrowNullReference(env);
  const Atom bytes = zemplar::asScriptObject(data)->toAtom();
  const Atom arguments = zemplar::compiled::callPublic(env, bytes, "readObject", 0, nullptr);
  const Atom applyArgs[2] = {zemplar::atom::kNullObject, arguments};
  const Atom result = zemplar::compiled::callPublic(env, callback, "apply", 2, applyArgs);
  zemplar::compiled::setPublic(env, bytes, "position", zemplar::atom::kZero);
  zemplar::compiled::setPublic(env, bytes, "length", zemplar::atom::kZero);
  const Atom writeArgs[1] = {result};
  static_cast<void>(zemplar::compiled::callPublic(env, bytes, "writeObject", 1, writeArgs));
}

}  // namespace aot::player
