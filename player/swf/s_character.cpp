// player/swf/s_character.cpp: initialisation, freeing and the scaling grid.
#include "player/swf/s_character.h"

#include <cstring>

#include "player/core/symbol_class_table.h"
#include "player/swf/s_parser.h"
#include "player/swf/script_player.h"

SCharacter::SCharacter(ScriptPlayer* owner, std::uint16_t characterId, std::int32_t characterType,
                       std::uint16_t definingTag)
    : player(owner), type(characterType), id(characterId), tagCode(definingTag) {
  std::memset(&typeData, 0, sizeof typeData);
  rectSetEmpty(edgeBounds);
  rectSetEmpty(bounds);
}

void SCharacter::freeData() {
  // Whether or not the record still has a class, the movie's symbol table
  // may name it (traits linked to it): a record freed while named there
  // would be taken for a later one made at its address.
  if (player != nullptr)
    if (zemplar::SymbolClassTable* table = player->symbolClassTable()) table->unbindSymbol(this);
  flags = static_cast<std::uint8_t>(flags & ~kInSymbolTable);
  switch (type) {
    case kCharBitmap:
    case kCharFont:
    case kCharSound:
    case kCharBitmapImage:
      if (flags & kOwnsObject) delete typeData.object;
      typeData.object = nullptr;
      flags = static_cast<std::uint8_t>(flags & ~kOwnsObject);
      break;
    case kCharSprite:
      delete[] typeData.sprite.frameTable;
      typeData.sprite.frameTable = nullptr;
      break;
    case kCharVideo:
      delete[] typeData.video.frameData;
      delete[] typeData.video.frameLengths;
      typeData.video.frameData = nullptr;
      typeData.video.frameLengths = nullptr;
      break;
    default:
      break;
  }
}

void SCharacter::getScalingGrid(SRECT& out) const {
  rectSetEmpty(out);
  if (!scalingGrid || scalingGridLength <= 0) return;
  SParser reader;
  reader.attach(scalingGrid, 0, scalingGridLength);
  SRECT r;
  reader.getRect(r);
  if (reader.m_pos > scalingGridLength) return;  // cut off
  if (r.xmax < r.xmin || r.ymax < r.ymin) return;
  out = r;
}
