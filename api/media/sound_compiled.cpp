// api/media/sound_compiled.cpp: the compiled half of sprax.media.Sound: the
// constructor always loads (a null request binds an embedded sound), and
// load fills in a default loader context.
#include "api/media/sound_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::SoundObject;

namespace {

zemplar::PlayerToplevel* soundToplevel(SoundObject* self) { return self->playerToplevel(); }

}  // namespace

void sprax_media_Sound::iinit(MethodEnv* env, SoundObject* self, zemplar::URLRequestObject* stream,
                              ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // The argument array starts with the receiver, and the count of 1 includes it: the super
  // constructor gets no script arguments, neither stream nor context.
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  zemplar::PlayerToplevel* top = soundToplevel(self);
  // The load method is looked up by its public name on the object instead of being called
  // directly, so an override in a subclass takes the call. Both arguments are passed on as they
  // came, null included.
  static_cast<void>(top->callMethodWithFormat<"oo">(self->toAtom(), self->playerCore()->internConstantString("load"),
                                                    static_cast<ScriptObject*>(stream), context));
}

void sprax_media_Sound::load(MethodEnv* env, SoundObject* self, zemplar::URLRequestObject* stream,
                             ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // From here on c stands for the context: the caller's own object, or a fresh default one when
  // null was passed, so the two property reads have an object to work on.
  ScriptObject* c = i__buildLoaderContext(env, self, context);
  zemplar::PlayerToplevel* top = soundToplevel(self);
  zemplar::PlayerDudCore* core = self->playerCore();
  // The settings are read by name, so the context needs no particular native type. Both reads come
  // before _load, and an error thrown by either leaves the load unstarted.
  const Atom checkPolicyFile = top->getPublicProperty(c->toAtom(), core->internConstantString("checkPolicyFile"));
  const Atom bufferTime = top->getPublicProperty(c->toAtom(), core->internConstantString("bufferTime"));
  self->_load(stream, core->toBoolean(checkPolicyFile), core->toNumber(bufferTime));
}

// A context that was passed in is returned as it is, not copied. The empty format string
// constructs the default one without arguments, which leaves its settings to its own constructor.
ScriptObject* sprax_media_Sound::i__buildLoaderContext(MethodEnv* env, SoundObject* self, ScriptObject* context) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  if (context != nullptr) return context;
  zemplar::PlayerToplevel* top = soundToplevel(self);
  return top->constructWithFormat<"">(top->playerClass(SoundObject::kLoaderContextClassId));
}

}  // namespace aot::player
