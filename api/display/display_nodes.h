// api/display/display_nodes.h: the display-list nodes of display objects
// made by script (a Shape, a Sprite or a Stage constructed with no node
// waiting for it). A node made here stands alone, with no parent, until a
// container adds it; scripts that made it own it through its display
// object. The shared characters of script-made shapes (65528) and sprites
// (65530) are the current movie's, made on first use.
#pragma once

#include <cstdint>

class SCharacter;
class SObject;

namespace zemplar {

class DisplayObject;
class PlayerToplevel;

// The character id every script-made Shape of a movie shares, and that of
// script-made sprites without a symbol of their own.
inline constexpr std::uint16_t kScriptShapeCharacterId = 65528;
inline constexpr std::uint16_t kScriptSpriteCharacterId = 65530;

// The movie's shared character of the id and type (a shape or a sprite of
// one empty frame), made when missing; null when the running code's movie
// is no SWF movie.
SCharacter* sharedScriptCharacter(PlayerToplevel* toplevel, std::uint16_t id, std::int32_t type);

// A new node of the character (type: the node's character type when there
// is no character) bound to the display object, which must have none.
SObject* createScriptNode(DisplayObject* object, SCharacter* character, std::int32_t type);

}  // namespace zemplar
