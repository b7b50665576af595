// player/display/csm_settings.h: CSMSettings, the text rendering settings of
// a static or edit text object, read from the CSMTextSettings tag body its
// character keeps: which renderer draws the glyphs (1 the advanced one),
// grid fitting, thickness and sharpness. A display object makes them on
// first use and owns them.
#pragma once

#include <cstdint>

class SCharacter;

class CSMSettings {
 public:
  static constexpr std::uint8_t kAdvancedRenderer = 1;
  static constexpr std::int32_t kBodyLength = 9;

  // Settings from the tag body after the text id; the defaults (renderer 0,
  // no grid fitting, 0 thickness and sharpness) when the body is missing or
  // shorter than its nine bytes.
  static CSMSettings* readFromSWF(const std::uint8_t* body, std::int32_t length);
  // The body a text or edit-text character keeps (null for other types).
  static const std::uint8_t* bodyOf(const SCharacter& character, std::int32_t& length);

  [[nodiscard]] bool usesAdvancedRenderer() const { return renderer == kAdvancedRenderer; }

  std::uint8_t renderer = 0;  // 0 normal, 1 advanced
  std::uint8_t gridFit = 0;   // 0 none, 1 pixel, 2 sub-pixel
  float thickness = 0;
  float sharpness = 0;
};
