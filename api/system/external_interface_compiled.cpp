// api/system/external_interface_compiled.cpp: the compiled half of
// sprax.external.ExternalInterface. call and addCallback fail with Error
// 2067 without a container; the wrapper addCallback registers closes over
// the user's function and runs host calls through _callIn. The codecs are
// members of the class object (external_interface_class.h).
#include "api/system/external_interface_class.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_ids.h"
#include "player/player_offsets.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

namespace {

using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::ExternalInterfaceClass;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;

// Bridges compiled script calls to the ExternalInterfaceClass object, which does the real
// encoding, decoding and host traffic. Registration stores the user's function in an activation
// object, wraps it in a new function scoped to that activation, and registers the wrapper instead
// of the function itself. A later host call enters the wrapper, which fetches the function back
// from its innermost scope and passes it to callIn. Outgoing calls check availability and then go
// to callHost. The remaining entry points open a compiled frame and forward to the class object,
// so nesting and size limits are enforced there, not here.
char* externalActivationSlot(ScriptObject* activation, std::size_t offset) {
  return reinterpret_cast<char*>(activation) + offset;
}

// Leaves with Error 2067 when get_available answers false. Callers test no result and simply carry
// on, so this has to come before their first use of the host.
void requireExternalAvailable(ExternalInterfaceClass* self) {
  if (self->get_available()) return;
  self->playerCore()->throwPlayerError(self->playerToplevel()->errorClass(), 2067);
}

// Serves the wrapper, which receives no class object as a parameter and has to find it through the
// toplevel of its own environment. Both casts are unchecked: the toplevel must be a PlayerToplevel
// and kPlayerClassId must still select this class.
ExternalInterfaceClass* externalInterfaceClassOf(MethodEnv* env) {
  return static_cast<ExternalInterfaceClass*>(static_cast<zemplar::PlayerToplevel*>(env->toplevel())
                                                  ->playerClass(ExternalInterfaceClass::kPlayerClassId));
}

}  // namespace

void sprax_external_ExternalInterface::s_addCallback(MethodEnv* env, ExternalInterfaceClass* self,
                                                     String* functionName, zemplar::FunctionObject* closure) {
  // A named local lasts until the body exits, by return or by C++ exception, so the frame spans
  // the calls below; an unnamed temporary would end at its own semicolon.
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  requireExternalAvailable(self);
  // Runs before anything is registered, so content refused with SecurityError 2060 leaves no
  // callback behind.
  self->_initJS();
  ScriptObject* activation = zemplar::aotNewActivation(env);
  // The closure must be in its slot before the wrapper is registered, because the wrapper has no
  // other route to it. Each registration makes its own activation, so two callbacks never share a
  // slot.
  zemplar::aotStoreSlotObj(env, externalActivationSlot(activation, sprax_external_ExternalInterface_s_addCallback_closure),
                           activation, closure);
  zemplar::Traits* activationType = activation->traits();
  // The two arrays run in parallel: entry 0 gives the type and entry 0 of scopeValues the object,
  // and the count of 1 passed below must match both.
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  auto* wrapper = static_cast<zemplar::FunctionObject*>(zemplar::aotNewFunction(
      env, &cell, scopeTypes, 1, 0, scopeValues, method::sprax_external_ExternalInterface_fn_wrapper));
  // A null functionName is caught only here, with TypeError 2007, after the activation and wrapper
  // have been built.
  self->_addCallback(functionName, wrapper);
  String* objectID = self->get_objectID();
  if (self->get_activeX() && objectID != nullptr)
    static_cast<void>(self->_evalJS(self->addCallbackScript(objectID, functionName)));
}

// The receiver is left unnamed because the host route passes null for it; what the wrapper needs
// comes from its scope and its arguments.
String* sprax_external_ExternalInterface::fn_wrapper(MethodEnv* env, Atom, String* request, ArrayObject* args) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  zemplar::ScopeChain* scope = env->scope();
  // The activation was given as the innermost scope, hence the last index: with three scopes in
  // the chain it is number 2.
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  // Reads the slot at the same offset constant that registration wrote to; the two uses must
  // change together.
  auto* closure = *reinterpret_cast<ScriptObject**>(
      externalActivationSlot(activation, sprax_external_ExternalInterface_s_addCallback_closure));
  // A null closure is passed on as the null atom, since toAtom cannot be called through a null
  // pointer.
  const Atom closureAtom = closure != nullptr ? closure->toAtom() : zemplar::atom::kNullObject;
  // Null args make callIn read request as an invoke element, as on the XML route; non-null args
  // are applied directly and the answer is host script.
  return externalInterfaceClassOf(env)->callIn(closureAtom, request, args);
}

// The availability check comes first, so without a container neither the name nor the arguments
// are looked at and no request is encoded.
Atom sprax_external_ExternalInterface::s_call(MethodEnv* env, ExternalInterfaceClass* self, String* functionName,
                                              ArrayObject* arguments) {
  const zemplar::CompiledFrame frame(env);
  requireExternalAvailable(self);
  return self->callHost(functionName, arguments);
}

// Reaches the same callIn as the wrapper, but with the class object and closure supplied by the
// caller instead of taken from a scope. The last array parameter is ignored.
String* sprax_external_ExternalInterface::s_p__callIn(MethodEnv* env, ExternalInterfaceClass* self,
                                                      zemplar::FunctionObject* closure, String* request,
                                                      ArrayObject* args, ArrayObject*) {
  const zemplar::CompiledFrame frame(env);
  return self->callIn(closure != nullptr ? closure->toAtom() : zemplar::atom::kNullObject, request, args);
}

String* sprax_external_ExternalInterface::s_p__toXML(MethodEnv* env, ExternalInterfaceClass* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  return self->toXML(value);
}

String* sprax_external_ExternalInterface::s_p__arrayToXML(MethodEnv* env, ExternalInterfaceClass* self,
                                                          ArrayObject* obj) {
  const zemplar::CompiledFrame frame(env);
  return self->arrayToXML(obj);
}

String* sprax_external_ExternalInterface::s_p__objectToXML(MethodEnv* env, ExternalInterfaceClass* self, Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->objectToXML(obj);
}

String* sprax_external_ExternalInterface::s_p__argumentsToXML(MethodEnv* env, ExternalInterfaceClass* self,
                                                              ArrayObject* obj) {
  const zemplar::CompiledFrame frame(env);
  return self->argumentsToXML(obj);
}

String* sprax_external_ExternalInterface::s_p__escapeXML(MethodEnv* env, ExternalInterfaceClass* self, String* s) {
  const zemplar::CompiledFrame frame(env);
  return self->escapeXML(s);
}

// Decoding can throw as well as return: an exception element raises an Error while
// marshallExceptions is set, and unknown element names give undefined.
Atom sprax_external_ExternalInterface::s_p__toAS(MethodEnv* env, ExternalInterfaceClass* self, Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->toAS(obj);
}

ArrayObject* sprax_external_ExternalInterface::s_p__arrayToAS(MethodEnv* env, ExternalInterfaceClass* self, Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->arrayToAS(obj);
}

Atom sprax_external_ExternalInterface::s_p__objectToAS(MethodEnv* env, ExternalInterfaceClass* self, Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->objectToAS(obj);
}

ArrayObject* sprax_external_ExternalInterface::s_p__argumentsToAS(MethodEnv* env, ExternalInterfaceClass* self,
                                                                  Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->argumentsToAS(obj);
}

String* sprax_external_ExternalInterface::s_p__toJS(MethodEnv* env, ExternalInterfaceClass* self, Atom value) {
  const zemplar::CompiledFrame frame(env);
  return self->toJS(value);
}

String* sprax_external_ExternalInterface::s_p__arrayToJS(MethodEnv* env, ExternalInterfaceClass* self,
                                                         ArrayObject* value) {
  const zemplar::CompiledFrame frame(env);
  return self->arrayToJS(value);
}

String* sprax_external_ExternalInterface::s_p__objectToJS(MethodEnv* env, ExternalInterfaceClass* self, Atom obj) {
  const zemplar::CompiledFrame frame(env);
  return self->objectToJS(obj);
}

}  // namespace aot::player
