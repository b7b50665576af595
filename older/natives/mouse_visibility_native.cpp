// older/natives/mouse_visibility_native.cpp
#include "older/natives/mouse_visibility_native.h"

#include "player/core/core_player.h"
#include "player/core/script_object_base.h"

// Passes the change to the core player, whose answer about the former state becomes the result;
// without a player the result stays as it was.
void mouseVisibilityNative(NativeCallInfo& call) {
  if (call.methodIndex != 0 && call.methodIndex != 1) return;
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  const bool wasShown = player->showCursor(call.methodIndex == 0);
  call.result.setInt(wasShown ? 1 : 0, *call.player);
}
