// api/net/streaming/net_connection_compiled.cpp: the compiled half of
// sprax.net.NetConnection: close, addHeader and call shape their arguments
// and forward them to the older-model object through invoke.
#include "api/net/responder_object.h"
#include "api/net/streaming/net_connection_object.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/array_object.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::NetConnectionObject;

// Forwards the script-visible methods to the native connection object. close is invoked without
// arguments, while addHeader and call first pack theirs into a new script array, whose order is
// what the native side receives. Each body opens its CompiledFrame first and then passes the
// receiver through this check, so a null receiver raises a script error before it is used.
NetConnectionObject* checked(MethodEnv* env, NetConnectionObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self;
}

// A null pointer has no toAtom to call, so it becomes the null atom of its kind.
Atom objectAtom(zemplar::ScriptObject* object) {
  return object != nullptr ? object->toAtom() : zemplar::atom::kNullObject;
}

Atom stringAtom(zemplar::String* s) { return s != nullptr ? s->toAtom() : zemplar::atom::kNullString; }

}  // namespace

void sprax_net_NetConnection::iinit(MethodEnv* env, NetConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  // The only entry is the receiver itself; no script arguments go to the super constructor.
  Atom superArgs[1] = {checked(env, self)->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

void sprax_net_NetConnection::close(MethodEnv* env, NetConnectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  static_cast<void>(checked(env, self)->invoke(NetConnectionObject::kClose, nullptr, 0));
}

void sprax_net_NetConnection::addHeader(MethodEnv* env, NetConnectionObject* self, zemplar::String* operation,
                                        bool mustUnderstand, Atom param) {
  const zemplar::CompiledFrame frame(env);
  // The result is ignored because only the throw matters: self is dereferenced below.
  checked(env, self);
  zemplar::ArrayObject* args = static_cast<zemplar::PlayerToplevel*>(env->toplevel())->newArray(0);
  const Atom values[3] = {stringAtom(operation), zemplar::atom::fromBoolean(mustUnderstand), param};
  args->push(values, 3);
  static_cast<void>(self->invokeWithArgsArray(NetConnectionObject::kAddHeader, args));
}

void sprax_net_NetConnection::call(MethodEnv* env, NetConnectionObject* self, zemplar::String* command,
                                   zemplar::ResponderObject* responder, zemplar::ArrayObject* rest) {
  const zemplar::CompiledFrame frame(env);
  checked(env, self);
  zemplar::ArrayObject* args = static_cast<zemplar::PlayerToplevel*>(env->toplevel())->newArray(0);
  // A null responder still takes its place, so further arguments begin at index 2.
  const Atom head[2] = {stringAtom(command), objectAtom(responder)};
  args->push(head, 2);
  const std::uint32_t n = rest != nullptr ? rest->getLength() : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Pushed singly to keep the list flat: rest [a, b] yields [command, responder, a, b], not a
    // nested array.
    const Atom value = rest->getUintProperty(i);
    args->push(&value, 1);
  }
  static_cast<void>(self->invokeWithArgsArray(NetConnectionObject::kCall, args));
}

}  // namespace aot::player
