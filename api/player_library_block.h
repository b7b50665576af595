// api/player_library_block.h: the player's class library as the player core
// receives it: the compiled record and native tables that declc generated for
// the block, handed to PlayerDudCore by whoever creates the core (the
// application shell, or a test). The player core sits below this library and
// never names the generated tables itself.
#pragma once

#include "player/core/player_dud_core.h"

[[nodiscard]] const zemplar::PlayerDudCore::LibraryBlock& playerLibraryBlock();
