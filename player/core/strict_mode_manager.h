// player/core/strict_mode_manager.h: StrictModeManager, the guard that makes
// a movie the player's active (executing) ActionScript movie for its
// lifetime and restores the previous one when it ends, so that the version
// rules of strings, names and lookups, and the level and root-clip decisions
// of its security context, follow that movie while its load and first frame
// run. The movie is an identity here: the player core sits below the SWF
// player and never reads it.
#pragma once

#include <cstdint>

#include "player/core/player_script_core.h"

class StrictModeManager {
 public:
  // A null core makes an inert guard (a movie without a player core).
  StrictModeManager(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion,
                    ScriptSecurityContext* context)
      : m_core(core) {
    if (m_core == nullptr) return;
    m_savedMovie = m_core->m_activeMovie;
    m_savedVersion = m_core->m_activeMovieVersion;
    m_savedContext = m_core->m_activeMovieContext;
    m_core->m_activeMovie = movie;
    m_core->m_activeMovieVersion = swfVersion;
    m_core->m_activeMovieContext = context;
  }
  ~StrictModeManager() {
    if (m_core == nullptr) return;
    m_core->m_activeMovie = m_savedMovie;
    m_core->m_activeMovieVersion = m_savedVersion;
    m_core->m_activeMovieContext = m_savedContext;
  }
  StrictModeManager(const StrictModeManager&) = delete;
  StrictModeManager& operator=(const StrictModeManager&) = delete;

 private:
  PlayerScriptCore* m_core;
  const void* m_savedMovie = nullptr;
  std::int32_t m_savedVersion = 0;
  ScriptSecurityContext* m_savedContext = nullptr;
};
