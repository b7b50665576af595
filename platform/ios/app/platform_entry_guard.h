// platform/ios/app/platform_entry_guard.h: PlatformEntryGuard, the player
// core's entry protocol (player_entry_guard.h) as every entry from the
// platform into the player uses it (timer actions, input, start-up steps,
// termination). Also copyUTF16String, the platform's strings as
// NUL-terminated UTF-16 copies.
#pragma once
#include "player/core/player_entry_guard.h"

// The core's protocol under the name the platform's entries use.
class PlatformEntryGuard : public PlayerEntryGuard {};

// A NUL-terminated UTF-16 copy of UTF-8 text from Vxgc::systemAlloc (freed
// with Vxgc::systemFree); null for null text or text that is not whole UTF-8.
[[nodiscard]] char16_t* copyUTF16String(const char* utf8);
