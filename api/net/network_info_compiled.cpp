// api/net/network_info_compiled.cpp: the compiled half of NetworkInfo: the
// application-only getter of the one instance, and the constructor that
// listens to the application's "networkChange" to dispatch it again.
#include "api/events/event_object.h"
#include "api/net/network_info_object.h"
#include "player/core/player_class_closure.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::NetworkInfoClass;
using zemplar::NetworkInfoObject;
using zemplar::PlayerToplevel;
using zemplar::ScriptObject;

namespace {

// Gives script its view of the one NetworkInfo object and keeps that object fed with events. The
// static getter tests the sandbox of the calling code and then hands over to the class object's
// getInstance. On construction the instance subscribes itself to the native application, and the
// subscribed method later sends what it receives out through the instance's own dispatchEvent.
constexpr std::int32_t kApplicationFeatureSecurityError = 3205;

PlayerToplevel* toplevelOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

}  // namespace

// Answers without a sandbox test, so content that s_get_networkInfo would refuse with error 3205
// still reads true here.
bool sprax_net_NetworkInfo::s_get_isSupported(MethodEnv* env, NetworkInfoClass*) {
  const zemplar::CompiledFrame frame(env);
  return true;
}

// Security.sandboxType must be "application": the running code's context.
NetworkInfoObject* sprax_net_NetworkInfo::s_get_networkInfo(MethodEnv* env, NetworkInfoClass* self) {
  const zemplar::CompiledFrame frame(env);
  PlayerToplevel* top = toplevelOf(env);
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  // A missing context counts as a refusal, and testing for it first keeps the sandboxType call off
  // a null pointer.
  if (context == nullptr || context->sandboxType() != ScriptSecurityContext::kApplication)
    top->playerCore()->throwPlayerError(top->securityErrorClass(), kApplicationFeatureSecurityError);
  return self->getInstance();
}

void sprax_net_NetworkInfo::iinit(MethodEnv* env, NetworkInfoObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  // The base constructor runs before the subscription, so the dispatcher part is set up before an
  // event is forwarded through it.
  zemplar::aotConstructSuper(env, superArgs, 1);
  ScriptObject* application = self->playerCore()->getNativeApplication();
  if (application == nullptr) zemplar::aotThrowNullReference(env);
  // The bound method carries self with it, so the application can call it as a plain function and
  // still reach this instance.
  ScriptObject* listener = zemplar::PlayerScriptObject::getBoundMethod(self, "onNetworkChange");
  const Atom argv[5] = {zemplar::compiled::text(env, "networkChange")->toAtom(), listener->toAtom(),
                        zemplar::atom::kFalse, zemplar::atom::kZero, zemplar::atom::kFalse};
  static_cast<void>(zemplar::compiled::callPublic(env, application->toAtom(), "addEventListener", 5, argv));
}

// The same event object, now with this object as its target.
void sprax_net_NetworkInfo::p_onNetworkChange(MethodEnv* env, NetworkInfoObject* self, zemplar::EventObject* event) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // A null event travels on as the null atom, because toAtom must not be called on a null pointer.
  const Atom argv[1] = {event != nullptr ? event->toAtom() : zemplar::atom::kNullObject};
  static_cast<void>(zemplar::compiled::callPublic(env, self->toAtom(), "dispatchEvent", 1, argv));
}

}  // namespace aot::player
