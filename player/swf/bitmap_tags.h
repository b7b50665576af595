// player/swf/bitmap_tags.h: bitmap characters of a movie. The DefineBits
// family only records where its tag lies; the pixels are decoded on first
// use into the character's SBitmapCore, join the player's bitmap cache and
// may be purged there and decoded again from the tag. Also the JPEGTables tag
// that DefineBits images share. The decoders themselves (JPEG, PNG, GIF) are
// the rasteriser's; this file owns reading the tags and the lossless format.
#pragma once

#include <cstdint>

#include "player/swf/s_character.h"
#include "render/bitmap/sbitmap_core.h"

class ScriptThread;

// The object a bitmap character owns: the bitmap its tag decodes into.
class BitmapCharacterObject : public CharacterObject {
 public:
  BitmapCharacterObject(const std::uint8_t* tagData, std::int32_t tagLength);
  SBitmapCore bitmap;
};

// DefineBits (6), DefineBitsLossless (20), DefineBitsJPEG2 (21),
// DefineBitsJPEG3 (35), DefineBitsLossless2 (36), DefineBitsJPEG4 (90). The
// character's data is the whole tag, header included, whichever header form
// the tag uses.
void handleDefineBits(ScriptThread& thread);
// JPEGTables (8): the first one whose tables read is kept for the movie's
// DefineBits images; later ones are ignored.
void handleJpegTables(ScriptThread& thread);

// Decodes the bitmap character's tag into the bitmap: with headerOnly only
// format, size and transparency, otherwise the pixels (added to the
// player's bitmap cache). A bitmap that has pixels is left as it is. movie
// null decodes without the movie's JPEG tables (a DefineBits image then gets
// no pixels). Damaged data leaves no pixels; a JPEG the decoder reports as
// broken or a tag header with a negative length flags corrupt content. A
// size the movie's SWF version does not allow allocates nothing.
void decodeBitmapCharacter(SBitmapCore& bitmap, SCharacter* character, ScriptPlayer* movie, bool headerOnly);

// The bitmap of a bitmap character, its header decoded (its pixels come with
// the first lock); null for other characters or when the header cannot be
// read. Without a player bitmap cache to restore from, the pixels are
// decoded at once.
[[nodiscard]] SBitmapCore* bitmapOfCharacter(SCharacter& character);

// The decoder that cache items and bitmap surfaces decode characters with
// (flag 1: header only).
[[nodiscard]] BitmapCharacterDecoder& movieBitmapDecoder();
