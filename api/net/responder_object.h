// api/net/responder_object.h: the native half of sprax.net.Responder: the
// result and status functions of a call (in the class's declared slots),
// the security context of the code that made the responder, and the one
// safe way the connection and stream classes call a function of it.
// Player thread only.
#pragma once
#include <cstdint>

#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

class ScriptSecurityContext;

namespace zemplar {

class FunctionObject;

class ResponderObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 88;

  // Takes the security context of the running code (none without one).
  ResponderObject(VTable* ivtable, ScriptObject* prototype);

  // ---- natives ----
  // Keeps both functions as given; either may be null.
  void ctor(FunctionObject* result, FunctionObject* status);

  [[nodiscard]] FunctionObject* resultFunction() const { return m_slots._result; }
  [[nodiscard]] FunctionObject* statusFunction() const { return m_slots._status; }
  [[nodiscard]] ScriptSecurityContext* securityContext() const { return m_securityContext; }
  // Calls the function with null as its receiver and the value as its one
  // argument. False for a null function, and when the function threw: the
  // error goes to the uncaught-error report in the responder's own
  // security context, never to the caller.
  bool invokeResponder(FunctionObject* function, Atom value);

  alignas(8) aot::player::sprax_net_Responder_InstanceSlots m_slots{};

 private:
  ScriptSecurityContext* m_securityContext;
};

class ResponderClass final : public PlayerClassClosure {
 public:
  explicit ResponderClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
