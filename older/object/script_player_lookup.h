// older/object/script_player_lookup.h: which loaded movie a call target's
// code belongs to. A target is what the older model's calls hand over: a
// flag byte (set: the target is never a movie's), the address of its action
// code and the timeline it belongs to. A movie holds an address strictly
// inside its loaded SWF data. Candidates in order: the player's active
// movie, the movie of the target's timeline, then the loaded movies from the
// root on. Nothing is found while the global objects are being built.
#pragma once

#include <cstdint>

class CorePlayer;
class ScriptPlayer;
class ScriptThread;

struct ScriptCallTarget {
  std::uint8_t flags = 0;
  const std::uint8_t* code = nullptr;
  ScriptThread* thread = nullptr;
};

// The movie whose loaded data holds the target's code, or null.
[[nodiscard]] ScriptPlayer* findScriptPlayerForTarget(CorePlayer& player, const ScriptCallTarget* target);
