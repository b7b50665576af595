// older/older_model_factory.h: makes the older script model for a player
// without bringing the model's own object types (whose names are the same as
// the virtual machine's) into the including file.
#pragma once

#include <memory>

#include "player/core/player_script_core.h"

// A new Dud1Model.
[[nodiscard]] std::unique_ptr<OlderScriptModel> makeOlderScriptModel();
