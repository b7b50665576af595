// api/system/security_compiled.cpp: the sandbox bridge's proxy function of
// sprax.system.Security. The proxy closes over the target function, its
// receiver and the two toplevels; a call copies its arguments into the
// target's toplevel, applies the target and copies the result back. It
// catches nothing: what the copies or the target throw reaches the caller.
#include <vector>

#include "api/system/security_class.h"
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

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

char* activationSlot(ScriptObject* activation, std::size_t offset) {
  return reinterpret_cast<char*>(activation) + offset;
}

}  // namespace

zemplar::FunctionObject* sprax_system_Security::s_p_createSandboxBridgeProxyFunction(
    MethodEnv* env, zemplar::SecurityClass*, zemplar::FunctionObject* targetFunc, Atom targetObj, Atom srcToplevel,
    Atom destToplevel) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  ScriptObject* activation = zemplar::aotNewActivation(env);
  zemplar::aotStoreSlotObj(env, activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_targetFunc),
                           activation, targetFunc);
  zemplar::aotStoreSlotAtom(env, activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_targetObj),
                            activation, targetObj);
  zemplar::aotStoreSlotAtom(env,
                            activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_srcToplevel),
                            activation, srcToplevel);
  zemplar::aotStoreSlotAtom(env,
                            activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_destToplevel),
                            activation, destToplevel);
  zemplar::Traits* activationType = activation->traits();
  zemplar::Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  zemplar::Traits* cell = nullptr;
  ScriptObject* proxy =
      zemplar::aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues, method::sprax_system_Security_fn_proxy);
  return static_cast<zemplar::FunctionObject*>(proxy);
}

// The receiver the proxy is called with is not used.
Atom sprax_system_Security::fn_proxy(MethodEnv* env, Atom, zemplar::ArrayObject* args) {
  const zemplar::CompiledFrame frame(env);
  using namespace offset;
  zemplar::ScopeChain* scope = env->scope();
  auto* activation = zemplar::atom::pointer<ScriptObject>(scope->getScope(scope->size() - 1));
  auto* targetFunc = *reinterpret_cast<ScriptObject**>(
      activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_targetFunc));
  const Atom targetObj = *reinterpret_cast<Atom*>(
      activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_targetObj));
  const Atom srcToplevel = *reinterpret_cast<Atom*>(
      activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_srcToplevel));
  const Atom destToplevel = *reinterpret_cast<Atom*>(
      activationSlot(activation, sprax_system_Security_s_p_createSandboxBridgeProxyFunction_destToplevel));

  auto* security = static_cast<zemplar::SecurityClass*>(
      static_cast<zemplar::PlayerToplevel*>(env->toplevel())->playerClass(zemplar::SecurityClass::kPlayerClassId));
  zemplar::ArrayObject* copies = security->duplicateSandboxBridgeInputArguments(srcToplevel, args);
  if (targetFunc == nullptr) zemplar::aotThrowNullReference(env);
  // targetFunc.apply(targetObj, copies): no copies, no arguments. The
  // values stay reachable through the array while the call runs.
  const std::uint32_t count = copies != nullptr ? copies->getLength() : 0;
  std::vector<Atom> argv(std::size_t(count) + 1);
  argv[0] = targetObj;
  for (std::uint32_t i = 0; i < count; ++i) argv[i + 1] = copies->getUintProperty(i);
  const Atom result = targetFunc->call(std::int32_t(count), argv.data());
  return security->duplicateSandboxBridgeOutputArgument(destToplevel, result);
}

}  // namespace aot::player
