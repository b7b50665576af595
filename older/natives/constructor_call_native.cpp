// older/natives/constructor_call_native.cpp
#include "older/natives/constructor_call_native.h"

#include "player/core/player_script_core.h"
#include "player/core/script_object_base.h"

// Reads the constructor marker from the player's current action context, answering false when the
// player or the context is null.
void constructorCallNative(NativeCallInfo& call) {
  const ActionContext* context = call.player != nullptr ? call.player->m_currentActionContext : nullptr;
  call.result.setBoolean(context != nullptr && context->m_constructMarker == 2 ? 1 : 0);
}
