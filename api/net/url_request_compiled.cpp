// api/net/url_request_compiled.cpp: the compiled halves of sprax.net's
// request classes: URLRequestHeader's constructor, and URLRequest's
// constructor, method, request-header and idle-time-out setters and its
// header filter hook (which lets every header through; subclasses may
// refuse some); and URLStream's constructor.
#include "api/net/url_request_object.h"
#include "api/net/url_stream_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::String;
using zemplar::URLRequestObject;

void constructObjectBase(MethodEnv* env, zemplar::ScriptObject* self) {
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

}  // namespace

void sprax_net_URLRequestHeader::iinit(MethodEnv* env, zemplar::ScriptObject* self, String* name, String* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructObjectBase(env, self);
  auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  top->setPublicProperty(self->toAtom(), env->core()->internConstantString("name"),
                         name != nullptr ? name->toAtom() : zemplar::atom::kNullString);
  top->setPublicProperty(self->toAtom(), env->core()->internConstantString("value"),
                         value != nullptr ? value->toAtom() : zemplar::atom::kNullString);
}

void sprax_net_URLRequest::iinit(MethodEnv* env, URLRequestObject* self, String* url) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructObjectBase(env, self);
  if (url != nullptr) self->set_url(url);
}

void sprax_net_URLRequest::set_method(MethodEnv* env, URLRequestObject* self, String* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->setMethod(value);
}

void sprax_net_URLRequest::set_requestHeaders(MethodEnv* env, URLRequestObject* self, zemplar::ArrayObject* value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  self->setRequestHeaders(value);
}

void sprax_net_URLRequest::set_idleTimeout(MethodEnv* env, URLRequestObject* self, double value) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (value < 0) {
    auto* top = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
    top->playerCore()->throwPlayerError(top->rangeErrorClass(), 2006);
  }
  self->_SetIdleTimeout(value);
}

bool sprax_net_URLRequest::shouldFilterHTTPHeader(MethodEnv* env, URLRequestObject* self, String*) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return false;
}

void sprax_net_URLStream::iinit(MethodEnv* env, zemplar::URLStreamObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  constructObjectBase(env, self);
}

}  // namespace aot::player
