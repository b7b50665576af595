// player/display/player_display_properties.h: the player's numeric display
// properties of a display-list node (the older script model's property
// numbers: 0 x, 1 y, 2 x scale, 3 y scale, 6 alpha, 7 visible, 8 width,
// 9 height, 10 rotation, 20 and 21 the mouse position) and its point and
// bounds conversions between a node's space and the stage. They are the
// player core's routines over its display list; they live here, beside the
// nodes they read, because the player core sits below the display list and
// sees its nodes only as opaque records.
//
// Spaces: a node's own twips; stage twips, the space the root of its
// display list gives its children (a node outside any display list: the
// space above its topmost ancestor); and, with the stage option, the
// device pixels of the display list's view. Player thread only.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class CorePlayer;
class ScriptAtom;
class SObject;

// The property of the node (null: 0). Scales and rotation come from the
// node's cached values, or from its matrix while older-model code of some
// version runs; 22 to 25 (no 3D meaning here) answer 0, numbers without a
// property 1.
[[nodiscard]] double playerGetProperty(CorePlayer& player, SObject* node, std::int32_t number);
// Sets the property of the node (null: nothing): 0..3 and 6..10 of the
// node, 16 (high quality), 17 (focus rectangles of its stage) and 18 (sound
// buffer time, when the running code may reach the stage owner); other
// numbers are ignored. Positions are twips of value x 20 truncated (NaN:
// 0); widths and heights below 0 (and NaN) are ignored. Hiding a node takes
// the focus, the text focus and the keyboard focus off it and its subtree.
void playerSetProperty(CorePlayer& player, SObject* node, std::int32_t number, double value);
// playerSetProperty for a clip of script (a node with a timeline whose
// script object exists) and a number that is not NaN.
void playerSetPropertyIfValid(CorePlayer& player, SObject* node, std::int32_t number, double value);
// A property set by script with a script value, refused for code that may
// not access the clip: 11, 14 and 15 are read-only, 13 renames the clip, 17
// from SWF 6 on sets the clip's own focus-rectangle setting (undefined and
// null: inherit), 19 goes to the player's quality by name; the others take
// the value as a number (NaN ignored).
void playerSetPropertyFromValue(CorePlayer& player, SObject* clip, std::int32_t number, const ScriptAtom& value);
// The point (twips, in place) from the node's space to stage twips, or with
// toStage to device pixels; a null node leaves it. A 3D node on the way
// projects the point through its perspective.
void playerLocalToGlobal(CorePlayer& player, SObject* node, SPOINT& point, bool toStage);
// The reverse: from stage twips (device pixels with fromStage) into the
// node's space; a singular matrix or a point off a 3D node's plane leaves
// it.
void playerGlobalToLocal(CorePlayer& player, SObject* node, SPOINT& point, bool fromStage);
// The bounds of the node's subtree in stage twips (inPixels: device pixels
// times 20); empty when it draws nothing.
void playerGetGlobalBounds(CorePlayer& player, SObject* node, SRECT& out, bool inPixels);
