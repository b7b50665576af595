// api/net/network_info_object.h: the native half of sprax.net.NetworkInfo,
// the player's one object that re-dispatches the application's
// "networkChange" event. Only the player core makes it (script
// construction throws ArgumentError 2012), and only for application or
// runtime content (SecurityError 3205). The core holds it
// (PlayerDudCore::getNetworkInfo); the compiled half is
// network_info_compiled.cpp.
#pragma once

#include <cstdint>

#include "api/events/event_dispatcher_class.h"
#include "api/events/event_dispatcher_object.h"

namespace zemplar {

class ObjectVectorObject;

class NetworkInfoObject final : public EventDispatcherObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 370;

  // Captures the creation stack for the debugger.
  NetworkInfoObject(VTable* ivtable, ScriptObject* prototype);

  // No interface list on this platform.
  ObjectVectorObject* findInterfaces() { return nullptr; }
};

class NetworkInfoClass final : public EventDispatcherClass {
 public:
  explicit NetworkInfoClass(VTable* cvtable) : EventDispatcherClass(cvtable) {}
  // The core's instantiability check, then the sandbox rule.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // The player's one instance, made on the first call.
  NetworkInfoObject* getInstance();
};

}  // namespace zemplar
