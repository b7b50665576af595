// player/core/strict_mode_manager.h: StrictModeManager, the guard that makes
// a movie the player's active (and executing) ActionScript movie while
// script work runs, so that the version rules of strings, names
// and lookups, and the level and root-clip decisions of its security
// context, follow that movie; leaving puts back the movies it found. The
// movie is an identity here: the player core sits below the SWF player and
// never reads it. With the SWF player's movies attached (PlayerMovies) the
// guard keeps counted handles of the movies it displaced, so a movie that
// went meanwhile is not brought back (the root movie is made active in its
// place); a core on its own gets its previous values back as they were.
#pragma once

#include <cstdint>

#include "player/core/player_script_core.h"

class PlayerMovies;
struct ScriptPlayerHandle;

class StrictModeManager {
 public:
  // Not entered: enterForTarget may enter it later.
  StrictModeManager() = default;
  // Enters at once; a null core makes an inert guard (a movie without a
  // player core).
  StrictModeManager(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion,
                    ScriptSecurityContext* context) {
    enter(core, movie, swfVersion, context);
  }
  ~StrictModeManager() { leave(); }
  StrictModeManager(const StrictModeManager&) = delete;
  StrictModeManager& operator=(const StrictModeManager&) = delete;

  // The movie (with its version and context) becomes both the active and the
  // executing movie.
  void enter(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion, ScriptSecurityContext* context);
  // Nothing when already entered. The movie becomes the active movie and the
  // movie holding the action code the executing one (none while the player
  // builds its global objects, or for null code).
  void enterForTarget(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion,
                      ScriptSecurityContext* context, const void* actionCode);
  // Puts back the movies entering displaced (once): a displaced active movie
  // that went is replaced by the root movie, a displaced executing movie
  // that went by none, and where none was there none is after.
  void leave();
  [[nodiscard]] bool entered() const { return m_entered; }

 private:
  void save(PlayerScriptCore* core);
  void makeActive(const void* movie, std::int32_t swfVersion, ScriptSecurityContext* context);

  PlayerScriptCore* m_core = nullptr;
  PlayerMovies* m_movies = nullptr;  // null: the core has no movies attached
  ScriptPlayerHandle* m_savedActive = nullptr;
  ScriptPlayerHandle* m_savedExecuting = nullptr;
  // Without movies: the previous values themselves.
  bool m_holdsValues = false;
  const void* m_savedMovie = nullptr;
  std::int32_t m_savedVersion = 0;
  ScriptSecurityContext* m_savedContext = nullptr;
  const void* m_savedExecutingMovie = nullptr;
  bool m_entered = false;  // set by entering, never cleared
};
