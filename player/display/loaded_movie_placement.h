// player/display/loaded_movie_placement.h: the timeline of a placed loaded
// movie (character type 97, whose character names the loaded movie). With a
// private character record (placement flag 0x10000) the object gets a movie
// of its own that reads the loaded movie's data; otherwise the loaded movie
// itself becomes its timeline. Either way the timeline starts over from its
// first frame, rooted at the object.
#pragma once

class SObject;
struct PlaceInfo;

// False when a movie of its own was asked for while the loaded movie still
// lacks frames: the object is left without a timeline of its own then.
bool attachLoadedMovieTimeline(SObject& object, SObject& parent, const PlaceInfo& info);
