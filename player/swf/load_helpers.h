// player/swf/load_helpers.h: the helpers that run while a movie loads: the
// attachment test of its response, the refusal of code in movies loaded from
// bytes, progress reports, the variables of its query string, and the address
// of its debug information. They act through the movie's host, which reaches
// the display API, the loader info and the older script model.
#pragma once

#include <cstdint>
#include <string>

class SObject;
class ScriptPlayer;

// The movie's data comes from a network stream whose "Content-Disposition"
// header holds "attachment" (any case). False without a stream or header.
[[nodiscard]] bool isAttachment(const ScriptPlayer& movie);

// Stops a movie loaded from bytes whose loader context does not allow code
// import: cancels the load, removes the movie from the player's lists and
// reports error 3015 (thrown as a SecurityError when the loaded-from-bytes
// marker is still set, else an error event on the loader info); the movie
// loses its loader info. True when it stopped the movie.
bool checkLoadedBytesCode(ScriptPlayer& movie);

// The object has a script display object whose parent's display object is
// the stage, and that display object belongs to the movie.
[[nodiscard]] bool isStageRoot(const ScriptPlayer& movie, SObject* object);

// Updates the movie's loader info with the bytes loaded; without one, a movie
// whose root object is a stage root sends a progress event on its display
// object's loader info (when the player has a script engine).
void reportProgress(ScriptPlayer& movie, std::int32_t bytesLoaded);

// A movie's load counts as older-model scripts read them for its main
// timeline, never negative: for an image (JPEG, PNG, GIF) the bytes
// received against the length its server announced (without one, the bytes
// received once the load is complete and 0 before); for other content the
// bytes the movie holds against the length its header gives (0 before it).
[[nodiscard]] bool holdsLoadedImage(const ScriptPlayer& movie);
[[nodiscard]] double scriptBytesLoaded(const ScriptPlayer& movie);
[[nodiscard]] double scriptBytesTotal(const ScriptPlayer& movie);

// Sets the name=value pairs after the first "?" of the address as variables
// of the movie's root object, under the movie's security context. Nothing
// for an address without "?" or a movie without a root object.
void applyQueryVariables(ScriptPlayer& movie, const char* address);

// The address of a movie's debug information: a path (before any "?" query)
// ending in ".swf" gets ".swd"; otherwise ".swd" goes before the query, or at
// the end without one. Empty for resource addresses ("res://RESOURCE_ID_...").
[[nodiscard]] std::string debugInfoUrl(const std::string& movieUrl);
