// player/display/loaded_movie_placement.cpp: the timeline of a placed
// loaded movie.
#include "player/display/loaded_movie_placement.h"

#include "player/display/s_object.h"
#include "player/swf/place_info.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"

namespace {

// A movie over the loaded movie's data: its frame counts, security context
// and script flag, the header values its tags are read with, and one use of
// the shared buffer (left again when the movie goes).
ScriptPlayer* makeSharingMovie(ScriptPlayer& loaded) {
  // The copied values are a snapshot: frames that arrive later do not raise the new movie's
  // counts. That is why the caller makes one only after the loaded movie is complete.
  auto* movie = new ScriptPlayer(loaded.host());
  loaded.shareBufferWith(*movie);
  movie->m_frameCount = loaded.m_frameCount;
  movie->m_framesLoaded = loaded.m_framesLoaded;
  movie->m_securityContext = loaded.m_securityContext;
  movie->m_isActionScript3 = loaded.m_isActionScript3;
  movie->m_version = loaded.m_version;
  movie->m_versionAbove6 = loaded.m_versionAbove6;
  movie->m_fileAttributes = loaded.m_fileAttributes;
  movie->m_headerChecked = loaded.m_headerChecked;
  movie->m_headerParsed = loaded.m_headerParsed;
  movie->m_frameRect = loaded.m_frameRect;
  movie->m_frameRate = loaded.m_frameRate;
  movie->m_frameInterval = loaded.m_frameInterval;
  movie->m_timelineStart = loaded.m_timelineStart;
  movie->m_totalLength = loaded.m_totalLength;
  movie->m_bytesLoaded = loaded.m_bytesLoaded;
  // Comes after the version, script flag and security context have been copied.
  movie->scriptIdentityKnown();
  return movie;
}

}  // namespace

ScriptPlayer* loadedMovieOf(const SObject& object, const SObject& parent) {
  ScriptPlayer* loaded = object.m_character != nullptr ? object.m_character->player : nullptr;
  const ScriptPlayer* placing = parent.m_thread != nullptr ? parent.m_thread->m_player : nullptr;
  // Null covers both a character without a movie and the placing movie itself.
  return loaded != placing ? loaded : nullptr;
}

LoadedMovieAttach attachLoadedMovieTimeline(SObject& object, SObject& parent, const PlaceInfo& info) {
  ScriptPlayer* loaded = loadedMovieOf(object, parent);
  if (loaded == nullptr) return LoadedMovieAttach::kNoMovie;
  ScriptPlayer* movie = loaded;
  if (info.flags & PlaceInfo::kOwnedCharacter) {
    // With 3 of 10 frames present this returns before anything is changed, so the object can be
    // tried again later.
    if (loaded->m_framesLoaded < loaded->m_frameCount) return LoadedMovieAttach::kStillLoading;
    movie = makeSharingMovie(*loaded);
  }
  // Without a private character this is the loaded movie itself, so placing it restarts it and
  // moves its root to the new object.
  movie->resetPlayState();
  movie->setScriptPlayer(movie, false);
  movie->attach(movie->buffer(), movie->m_timelineStart, movie->m_totalLength, movie->m_bytesLoaded);
  movie->m_scriptLength = movie->m_bytesLoaded;
  movie->storeRootObject(&object);
  // A parent without a timeline leaves the movie's level as it is.
  if (ScriptThread* owner = parent.m_thread) movie->m_level = owner->m_level;
  // Done last, so the object receives a timeline that is already set up.
  object.setThread(movie);
  return LoadedMovieAttach::kAttached;
}
