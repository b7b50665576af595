// older/object/script_player_lookup.cpp
#include "older/object/script_player_lookup.h"

#include "player/core/core_player.h"
#include "player/swf/player_movies.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"

namespace {

// Both bounds exclusive: code at the first data byte is not the movie's.
bool holds(const ScriptPlayer* movie, const std::uint8_t* code) {
  if (movie == nullptr) return false;
  const std::uint8_t* start = movie->buffer();
  if (start == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(code);
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  return address > first && address - first < std::uintptr_t(movie->m_bytesLoaded);
}

}  // namespace

ScriptPlayer* findScriptPlayerForTarget(CorePlayer& player, const ScriptCallTarget* target) {
  if (target == nullptr || target->code == nullptr || player.m_buildingGlobals || target->flags != 0) return nullptr;
  // The active movie is the running code's: an identity the movie levels set
  // to the movie itself.
  auto* active = static_cast<const ScriptPlayer*>(player.m_activeMovie);
  if (holds(active, target->code)) return const_cast<ScriptPlayer*>(active);
  if (target->thread != nullptr && holds(target->thread->m_player, target->code)) return target->thread->m_player;
  auto* movies = dynamic_cast<CorePlayerMovies*>(player.movies());
  if (movies == nullptr) return nullptr;
  for (ScriptPlayer* movie = &movies->rootPlayer(); movie != nullptr; movie = movie->m_nextMovie)
    if (holds(movie, target->code)) return movie;
  return nullptr;
}
