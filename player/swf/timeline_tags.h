// player/swf/timeline_tags.h: the handlers of the control tags that act on a
// timeline's display object (PlaceObject, RemoveObject, RemoveObject2,
// SetTabIndex), queue init actions (DoInitAction) and close a frame
// (ShowFrame), and the walk that measures a tag stream. Each handler takes
// the timeline whose reader stands at the body of the current tag; the
// dispatcher moves the reader to the tag's end afterwards.
#pragma once

#include <cstdint>

class MovieHost;
class SParser;
class ScriptThread;

// PlaceObject (4): a new object at a depth; an undefined character places
// nothing and is no error.
void handlePlaceObject(ScriptThread& thread);
// RemoveObject (5) and RemoveObject2 (28).
void handleRemoveObject(ScriptThread& thread, std::uint16_t code);
void handleSetTabIndex(ScriptThread& thread);
// DoInitAction (59): once per sprite, queued on the player's init list.
void handleDoInitAction(ScriptThread& thread);
// ShowFrame (1): the frame's code tags, then the next frame number and the
// script core's frame construction.
void handleShowFrame(ScriptThread& thread);

// The offset after the last tag before End in (data, length); 0 after a bad
// tag header (corrupt content is flagged). Data without End is walked to its
// length and the offset of the last complete tag's end is returned.
[[nodiscard]] std::int32_t measureTags(MovieHost& host, const std::uint8_t* data, std::int32_t length);

// Moves the reader past a FILTERLIST (PlaceObject3, button records): a count
// byte, then each filter's type and body. False, the reader unmoved, when
// the list runs past min(end, tagEnd) or names an unknown filter type.
bool skipSwfFilterList(SParser& reader);
