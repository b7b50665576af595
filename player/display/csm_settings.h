// player/display/csm_settings.h: CSMSettings, the text rendering settings of
// a static or edit text object, read from the CSMTextSettings tag body its
// character keeps: which renderer draws the glyphs (1 the advanced one),
// grid fitting, thickness and sharpness, and whose settings they are (the
// object and the character they were read for). A display object makes them
// on first use and owns them; the glyph renderer reads them per glyph and
// replaces them when the object's character changes.
#pragma once

#include <cstdint>

class SCharacter;
class SObject;

class CSMSettings {
 public:
  static constexpr std::int32_t kAdvancedRenderer = 1;
  static constexpr std::int32_t kBodyLength = 9;
  // gridFitType of a text without settings data.
  static constexpr std::int32_t kNoSettingsGridFit = 7;

  // Settings from the tag body after the text id, for owner and the text
  // character characterId. A missing body, or one shorter than its nine
  // bytes, gives the defaults: renderer 0, grid fit 7, thickness and
  // sharpness 0. Values the format leaves undefined (renderer 2 or 3, grid
  // fit 3 to 7) are kept as they are.
  static CSMSettings* readFromSWF(const std::uint8_t* body, std::int32_t length, SObject* owner = nullptr,
                                  std::uint32_t characterId = 0);
  // The body a text or edit-text character keeps (null for other types).
  static const std::uint8_t* bodyOf(const SCharacter& character, std::int32_t& length);

  [[nodiscard]] bool usesAdvancedRenderer() const { return antiAliasType == kAdvancedRenderer; }

  std::int32_t antiAliasType = 0;                 // 0 normal, 1 advanced
  std::int32_t gridFitType = kNoSettingsGridFit;  // 0 none, 1 pixel, 2 sub-pixel
  float thickness = 0;
  float sharpness = 0;
  SObject* owner = nullptr;       // the display object the settings belong to
  std::uint32_t characterId = 0;  // the text character they were read for
  // The cutoff interpolation yields only the thickness and sharpness terms,
  // without the table row's cutoffs. Nothing here sets it.
  bool absoluteCutoffs = false;
};
