// api/net/local_connection_object.h: the native half of the unsupported
// sprax.net.LocalConnection: its class object and its instance type, an
// event dispatcher whose only state is the class's stubProperties slot. No
// method reaches a local-connection manager.
#pragma once

#include "api/events/event_dispatcher_object.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class LocalConnectionObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 339;
  LocalConnectionObject(VTable* ivtable, ScriptObject* prototype) : EventDispatcherObject(ivtable, prototype) {}

  alignas(8) aot::player::sprax_net_LocalConnection_InstanceSlots m_slots{};
};

class LocalConnectionClass final : public PlayerClassClosure {
 public:
  explicit LocalConnectionClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
