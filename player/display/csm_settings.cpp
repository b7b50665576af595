// player/display/csm_settings.cpp: reading the text rendering settings of a
// CSMTextSettings tag body (UseFlashType UB[2], GridFit UB[3], reserved
// UB[3], Thickness F32, Sharpness F32, all little-endian).
#include "player/display/csm_settings.h"

#include <cstring>

#include "player/swf/s_character.h"

namespace {

// Assembles the bits by shifts, so the result does not depend on the host's byte order: bytes 00
// 00 80 3F give 1.0.
float csmReadFloat(const std::uint8_t* p) {
  const std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                             std::uint32_t(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

CSMSettings* CSMSettings::readFromSWF(const std::uint8_t* body, std::int32_t length, SObject* owner,
                                      std::uint32_t characterId) {
  auto* settings = new CSMSettings();
  settings->owner = owner;
  settings->characterId = characterId & 0xFFFF;
  // Owner and character id are already set, so default settings carry them too; the result is
  // never null.
  if (body == nullptr || length < kBodyLength) return settings;
  // The top two bits are the renderer and the next three the grid fit: 0x48 gives 1 and 1.
  settings->antiAliasType = body[0] >> 6;
  settings->gridFitType = body[0] >> 3 & 0x7;
  settings->thickness = csmReadFloat(body + 1);
  settings->sharpness = csmReadFloat(body + 5);
  return settings;
}

// The length is zeroed first, so types without settings report 0 along with the null body.
const std::uint8_t* CSMSettings::bodyOf(const SCharacter& character, std::int32_t& length) {
  length = 0;
  switch (character.type) {
    case kCharText:
      length = character.typeData.text.csmLength;
      return character.typeData.text.csmSettings;
    case kCharEditText:
      length = character.typeData.editText.csmLength;
      return character.typeData.editText.csmSettings;
    default:
      return nullptr;
  }
}
