// api/net/net_script_support.h: what the script classes over asynchronous
// network operations share: the sandbox rule of the classes only
// application content may use, the manager their operations register with,
// and the frame a delivery from the manager's pump runs in.
#pragma once

#include "api/events/event_dispatcher_object.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_security_context.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace zemplar {

// SecurityError 3205 unless the running code is application or runtime
// content.
inline void requireApplicationSandbox(PlayerToplevel* top) {
  ScriptSecurityContext* context = top->getCurrentSecurityContext();
  const int sandbox = context != nullptr ? context->sandboxType() : -1;
  if (sandbox != ScriptSecurityContext::kApplication && sandbox != ScriptSecurityContext::kRuntime)
    top->playerCore()->throwPlayerError(top->securityErrorClass(), 3205);
}

// The player's manager. Operations of no player (or of one without a
// manager) register with one that nothing pumps: their messages wait.
inline ASyncManager& asyncManagerOf(CorePlayer* player) {
  if (player != nullptr && player->m_asyncManager != nullptr) return *player->m_asyncManager;
  static ASyncManager unowned;
  return unowned;
}

// Runs a delivery for the object inside its creator's code context, so that
// what it makes belongs to the code that made the object. An exception that
// escapes (a failed construction) goes to the core's uncaught-error
// handling instead of the pump.
template <typename Body>
void runDelivery(EventDispatcherObject* object, Body&& body) {
  PlayerDudCore* core = object->playerCore();
  if (!object->canDispatchEvents(core)) return;
  CodeContext* context = object->getCodeContext();
  if (context == nullptr) context = object->playerToplevel()->ownCodeContext();
  const CodeContextFrame contextFrame(core, context);
  ExceptionFrame frame;
  frame.beginTry(core);
  try {
    body();
    frame.endTry();
  } catch (const ThrownException&) {
    frame.beginCatch();
    core->handleUncaughtException(core->frames().exceptionBeingThrown, object->getSecurityContext(),
                                  object->playerToplevel());
  }
}

}  // namespace zemplar
