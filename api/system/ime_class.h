// api/system/ime_class.h: the native halves of sprax.system.IME. This
// platform offers no input methods; the class object only guards the
// construction of the one IME object that System.ime makes (the permission
// is set around that construction and cleared by it), and the instances are
// plain event dispatchers.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_class_closure.h"

namespace zemplar {

class IMEClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 353;

  explicit IMEClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  // With the permission set: clears it and makes the object. Otherwise
  // ArgumentError 2012 naming the class.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // ---- native ----
  void set_constructOK(bool construct) { m_constructOK = construct; }

 private:
  bool m_constructOK = false;
};

class IMEObject final : public EventDispatcherObject {
 public:
  IMEObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}
};

}  // namespace zemplar
