// player/core/sprax_key.h: SpraxKey, the record of one key press or release
// on its way from the platform to the player, and the fixed mapping from its
// character value to the key code scripts see. The record owns nothing (its
// security context is only named); the player's key handling fills and
// reads it, and a "textInput" event keeps a copy of its own.
#pragma once

#include <cstdint>

class ScriptSecurityContext;

struct SpraxKey {
  // Special-key numbers the player acts on.
  static constexpr std::int32_t kLeft = 1;
  static constexpr std::int32_t kRight = 2;
  static constexpr std::int32_t kDelete = 6;
  static constexpr std::int32_t kClear = 7;
  static constexpr std::int32_t kBackspace = 8;
  static constexpr std::int32_t kEnter = 13;
  static constexpr std::int32_t kUp = 14;
  static constexpr std::int32_t kDown = 15;
  static constexpr std::int32_t kTab = 18;
  static constexpr std::int32_t kEscape = 19;
  static constexpr std::int32_t kSpace = 32;

  SpraxKey() = default;
  SpraxKey(std::int32_t keyValue, bool isSpecial, bool isShifted, bool isCtrled, bool isAlt, bool isCmd,
           bool isKeyPad, bool isToggled, bool isDown, std::int32_t keyLocation)
      : keyValue(keyValue),
        isSpecial(isSpecial),
        isShifted(isShifted),
        isCtrled(isCtrled),
        isAlt(isAlt),
        isCmd(isCmd),
        isKeyPad(isKeyPad),
        isToggled(isToggled),
        isDown(isDown),
        keyLocation(keyLocation) {}

  // The key code: computed on first request and kept, except that a special
  // key outside the table answers -1 and keeps nothing (a later call looks
  // again).
  std::int32_t getScanValue();
  // The character code of the key for keyboard events: keyValue for a
  // character, the control character of Delete, Backspace, Enter, Tab,
  // Escape and Space, else 0.
  [[nodiscard]] std::int32_t charCode() const;

  std::int32_t keyValue = 0;   // a character, or a special-key number
  std::int32_t scanValue = -1;  // the key code; -1 until computed
  bool isSpecial = false;
  bool isShifted = false;
  bool isCtrled = false;
  bool isAlt = false;
  bool isCmd = false;
  bool isKeyPad = false;
  bool isToggled = false;
  bool isDown = false;
  std::int32_t keyLocation = 0;
  ScriptSecurityContext* m_securityContext = nullptr;
};
