// older/natives/code_page_flag.h: the System.useCodePage flag as the older
// model's natives read it. The flag belongs to the player's newer-model core
// (the engine the player drives frames with); a player without one reads
// 8-bit text as UTF-8.
#pragma once

#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"

namespace older_natives {

[[nodiscard]] inline bool useCodePage(CorePlayer& player) {
  FrameScriptEngine* engine = player.scriptEngine();
  auto* core = engine != nullptr ? dynamic_cast<zemplar::PlayerDudCore*>(engine->samplerCore()) : nullptr;
  return core != nullptr && core->useCodePage();
}

}  // namespace older_natives
