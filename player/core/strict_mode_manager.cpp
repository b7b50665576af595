// player/core/strict_mode_manager.cpp
#include "player/core/strict_mode_manager.h"

#include "player/core/core_player.h"
#include "player/core/frame_clients.h"

namespace {

// Null when the core has no player or its player has no movies; save then falls back to copying
// raw values.
PlayerMovies* attachedMovies(PlayerScriptCore* core) {
  CorePlayer* player = core->corePlayer();
  return player != nullptr ? player->movies() : nullptr;
}

}  // namespace

// Has to run before the core's fields are overwritten: it records what leave puts back, and it
// sets m_core, through which makeActive writes. m_holdsValues tells leave which of the two saved
// forms to undo.
void StrictModeManager::save(PlayerScriptCore* core) {
  m_core = core;
  m_movies = attachedMovies(core);
  if (m_movies != nullptr) {
    m_savedActive = m_movies->holdMovie(core->m_activeMovie);
    m_savedExecuting = m_movies->holdMovie(core->m_executingMovie);
    return;
  }
  m_holdsValues = true;
  m_savedMovie = core->m_activeMovie;
  m_savedVersion = core->m_activeMovieVersion;
  m_savedContext = core->m_activeMovieContext;
  m_savedExecutingMovie = core->m_executingMovie;
}

void StrictModeManager::makeActive(const void* movie, std::int32_t swfVersion, ScriptSecurityContext* context) {
  m_core->m_activeMovie = movie;
  m_core->m_activeMovieVersion = swfVersion;
  m_core->m_activeMovieContext = context;
}

void StrictModeManager::enter(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion,
                              ScriptSecurityContext* context) {
  if (core == nullptr) return;
  save(core);
  makeActive(movie, swfVersion, context);
  core->m_executingMovie = movie;
  m_entered = true;
}

void StrictModeManager::enterForTarget(PlayerScriptCore* core, const void* movie, std::int32_t swfVersion,
                                       ScriptSecurityContext* context, const void* actionCode) {
  // m_entered stays set after leave, so a guard that has been entered once ignores this call, even
  // when it has already left.
  if (m_entered || core == nullptr) return;
  save(core);
  const bool lookup = m_movies != nullptr && !core->m_buildingGlobals;
  core->m_executingMovie = lookup ? m_movies->movieHoldingCode(actionCode) : nullptr;
  makeActive(movie, swfVersion, context);
  m_entered = true;
}

void StrictModeManager::leave() {
  // Both paths below null m_core, so the destructor's call after an explicit leave stops here and
  // restores nothing twice.
  if (!m_entered || m_core == nullptr) return;
  if (m_holdsValues) {
    m_holdsValues = false;
    makeActive(m_savedMovie, m_savedVersion, m_savedContext);
    m_core->m_executingMovie = m_savedExecutingMovie;
    m_core = nullptr;
    return;
  }
  // A movie that was not there before is not there after: work that ran
  // outside any movie goes on outside one.
  const void* active = nullptr;
  if (m_savedActive != nullptr) {
    // The handle yields null once its movie is gone, and the root then stands in. Release comes
    // after this lookup because the lookup needs the handle.
    active = m_movies->heldMovie(m_savedActive);
    if (active == nullptr) active = m_movies->rootMovieIdentity();
    m_movies->releaseMovie(m_savedActive);
    m_savedActive = nullptr;
  }
  // Version and context are read afresh from the movie chosen above; values saved on entry could
  // describe a movie that the root has since replaced.
  makeActive(active, active != nullptr ? m_movies->movieSwfVersion(active) : 0,
             active != nullptr ? m_movies->movieSecurityContext(active) : nullptr);
  const void* executing = nullptr;
  if (m_savedExecuting != nullptr) {
    executing = m_movies->heldMovie(m_savedExecuting);
    m_movies->releaseMovie(m_savedExecuting);
    m_savedExecuting = nullptr;
  }
  m_core->m_executingMovie = executing;
  m_movies = nullptr;
  m_core = nullptr;
}
