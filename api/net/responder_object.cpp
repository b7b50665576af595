// api/net/responder_object.cpp: sprax.net.Responder: its compiled
// constructor, the native that keeps the functions, and the guarded call.
#include "api/net/responder_object.h"

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_try.h"
#include "player/player_compiled.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar {

// Captures the security context of the running code at construction, because invokeResponder may
// run later under other code and reports a function's error in the context kept here. The
// functions themselves arrive afterwards, when the compiled constructor calls ctor.
ResponderObject::ResponderObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype), m_securityContext(nullptr) {
  if (PlayerCodeContext* code = playerCore()->currentCodeContext()) m_securityContext = code->securityContext();
}

void ResponderObject::ctor(FunctionObject* result, FunctionObject* status) {
  Vxgc::GC* gc = playerCore()->getGC();
  // The slots hold counted references inside a collected object, so they are written through the
  // barrier with this object as container; a plain store would bypass the collector's bookkeeping.
  Vxgc::GC::writeBarrierRCContainer(gc, this, &m_slots._result, result);
  Vxgc::GC::writeBarrierRCContainer(gc, this, &m_slots._status, status);
}

bool ResponderObject::invokeResponder(FunctionObject* function, Atom value) {
  if (function == nullptr) return false;
  PlayerDudCore* core = playerCore();
  PlayerToplevel* toplevel = playerToplevel();
  Atom argv[2] = {atom::kNullObject, value};
  // The value returned by the function is discarded; true means only that it ran to its end.
  return tryScript(
      core, [&] { static_cast<void>(function->call(1, argv)); },
      [&](Exception* e) { core->handleUncaughtException(e, m_securityContext, toplevel); });
}

ScriptObject* ResponderClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(ResponderObject))) ResponderObject(ivtable, prototype);
}

}  // namespace zemplar

namespace aot::player {

void sprax_net_Responder::iinit(zemplar::MethodEnv* env, zemplar::ResponderObject* self,
                                zemplar::FunctionObject* result, zemplar::FunctionObject* status) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  // The base constructor runs before the functions are stored, so if it throws, both slots stay
  // null.
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(result, status);
}

}  // namespace aot::player
