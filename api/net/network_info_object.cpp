// api/net/network_info_object.cpp: NetworkInfo's native object and class.
#include "api/net/network_info_object.h"

#include "api/net/net_script_support.h"
#include "player/core/player_toplevel.h"

namespace zemplar {

// Builds the native NetworkInfo object for the player core, refusing creation by disallowed
// callers, and fetches the instance the core holds.
NetworkInfoObject::NetworkInfoObject(VTable* ivtable, ScriptObject* prototype)
    : EventDispatcherObject(ivtable, prototype) {
  captureCreationStack();
}

ScriptObject* NetworkInfoClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  // Both checks come before the allocation, and an instantiability failure is reported ahead of a
  // sandbox failure.
  playerCore()->checkInstantiable(toplevel(), traits());
  requireApplicationSandbox(playerToplevel());
  return new (allocScriptObject(ivtable, sizeof(NetworkInfoObject))) NetworkInfoObject(ivtable, prototype);
}

NetworkInfoObject* NetworkInfoClass::getInstance() {
  return static_cast<NetworkInfoObject*>(playerCore()->getNetworkInfo(playerToplevel()));
}

}  // namespace zemplar
