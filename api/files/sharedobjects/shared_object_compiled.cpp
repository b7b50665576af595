// api/files/sharedobjects/shared_object_compiled.cpp: the compiled half of
// sprax.net.SharedObject: each method maps onto the native invoke with its
// operation and turns the answer into the method's result or error;
// setProperty stores a changed value and marks it.
#include "api/files/sharedobjects/shared_object_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::SharedObjectObject;
using zemplar::String;

// Passes a non-null receiver straight through, so callers can chain the native call onto the
// result. A null one goes to aotThrowNullReference, which must not return, as the null pointer
// would otherwise be handed back and dereferenced.
SharedObjectObject* checked(MethodEnv* env, SharedObjectObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// Reads the core and toplevel from self, so call it only after checked has run. Being noreturn, it
// lets flush end on an error path without a return value.
[[noreturn]] void throwError(SharedObjectObject* self, std::int32_t id) {
  self->playerCore()->throwPlayerError(self->playerToplevel()->errorClass(), id);
}

}  // namespace

void sprax_net_SharedObject::iinit(MethodEnv* env, SharedObjectObject* self) {
  // The frame needs a name: it then lives until the method returns, while an unnamed temporary
  // would be destroyed at the end of this statement.
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  // Slot 0 carries the receiver, so a count of 1 means the super constructor gets no further
  // arguments.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

void sprax_net_SharedObject::connect(MethodEnv* env, SharedObjectObject* self, Atom myConnection, String* params) {
  const zemplar::CompiledFrame frame(env);
  // A null String pointer has no object to call toAtom on, so null params travel as the null
  // string atom.
  const Atom args[2] = {myConnection, params != nullptr ? params->toAtom() : zemplar::atom::kNullString};
  const Atom result = checked(env, self)->invoke(SharedObjectObject::kConnect, args, 2);
  if (!env->core()->toBoolean(result)) throwError(self, 2139);
}

void sprax_net_SharedObject::close(MethodEnv* env, SharedObjectObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(checked(env, self)->invoke(SharedObjectObject::kClose, nullptr, 0));
}

String* sprax_net_SharedObject::flush(MethodEnv* env, SharedObjectObject* self, std::int32_t minDiskSpace) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore* core = env->core();
  // An int32 too wide for an integer atom is passed as a double, which holds each int32 exactly.
  const Atom argument = zemplar::atom::fitsInteger(minDiskSpace) ? zemplar::atom::fromInteger(minDiskSpace)
                                                                  : core->doubleToAtom(double(minDiskSpace));
  const Atom result = checked(env, self)->invoke(SharedObjectObject::kFlush, &argument, 1);
  // equals answers with an atom, not a bool, hence the comparison with kTrue. True becomes
  // "flushed", "pending" is returned as itself, and any other answer raises error 2130.
  if (core->equals(result, zemplar::atom::kTrue) == zemplar::atom::kTrue) return core->internConstantString("flushed");
  String* pending = core->internConstantString("pending");
  if (core->equals(result, pending->toAtom()) == zemplar::atom::kTrue) return pending;
  throwError(self, 2130);
}

std::uint32_t sprax_net_SharedObject::get_size(MethodEnv* env, SharedObjectObject* self) {
  const zemplar::CompiledFrame frame(env);
  return env->core()->toUint32(checked(env, self)->invoke(SharedObjectObject::kGetSize, nullptr, 0));
}

void sprax_net_SharedObject::set_fps(MethodEnv* env, SharedObjectObject* self, double updatesPerSecond) {
  const zemplar::CompiledFrame frame(env);
  const Atom argument = env->core()->doubleToAtom(updatesPerSecond);
  static_cast<void>(checked(env, self)->invoke(SharedObjectObject::kSetFps, &argument, 1));
}

void sprax_net_SharedObject::send(MethodEnv* env, SharedObjectObject* self, zemplar::ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(checked(env, self)->invokeWithArgsArray(SharedObjectObject::kSend, rest));
}

void sprax_net_SharedObject::clear(MethodEnv* env, SharedObjectObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(checked(env, self)->invoke(SharedObjectObject::kClear, nullptr, 0));
}

void sprax_net_SharedObject::setProperty(MethodEnv* env, SharedObjectObject* self, String* propertyName,
                                         Atom value) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore* core = env->core();
  // The receiver is checked here, before the plain uses of self below.
  const Atom data = checked(env, self)->get_data();
  zemplar::PlayerToplevel* toplevel = self->playerToplevel();
  // A null name reads and writes the property called "null".
  String* name = propertyName != nullptr ? propertyName : core->internConstantString("null");
  const Atom current = toplevel->getPublicProperty(data, name);
  // An equal value ends the call before both the store and the mark: writing 5 over 5 changes
  // nothing, while 6 over 5 stores and then marks.
  if (core->equals(current, value) == zemplar::atom::kTrue) return;
  toplevel->setPublicProperty(data, name, value);
  // Marking comes last, so a store that throws leaves the object unmarked by this call.
  self->setDirty(propertyName);
}

}  // namespace aot::player
