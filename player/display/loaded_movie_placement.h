// player/display/loaded_movie_placement.h: the timeline of a placed loaded
// movie (character type 97, whose character names the loaded movie). With a
// private character record (placement flag 0x10000) the object gets a movie
// of its own that reads the loaded movie's data; otherwise the loaded movie
// itself becomes its timeline. Either way the timeline starts over from its
// first frame, rooted at the object.
#pragma once

class ScriptPlayer;
class SObject;
struct PlaceInfo;

// The movie the object's character names, unless that is the movie placing
// it (a container of the placing movie's own); null when there is none.
ScriptPlayer* loadedMovieOf(const SObject& object, const SObject& parent);

enum class LoadedMovieAttach {
  kAttached,      // the object's timeline is its movie, rooted at it
  kNoMovie,       // no loaded movie: the object keeps the placing timeline
  kStillLoading,  // a movie of its own was asked for while frames are missing
};

LoadedMovieAttach attachLoadedMovieTimeline(SObject& object, SObject& parent, const PlaceInfo& info);
