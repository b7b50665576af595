// player/core/sprax_key.cpp: the key-code tables of SpraxKey (a US keyboard
// layout: the key that produces a character with or without Shift).
#include "player/core/sprax_key.h"

namespace {

// Key codes of special keys 0..58 (-1: none) and of 101..104 (after them).
constexpr std::int16_t kSpecialKeyCodes[59] = {
    -1, 37, 39, 36,  35,  45,  46,  12,  8,   -1, -1, -1, -1, 13, 38, 40, 33, 34, 9,  27,
    -1, -1, 19, 20,  144, 145, -1,  -1,  -1,  -1, -1, -1, 32, -1, -1, -1, -1, -1, -1, -1,
    -1, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 91, 92, 93};
constexpr std::int16_t kModifierKeyCodes[4] = {16, 17, 15, 18};  // special keys 101..104

// Number 1 gives 37 and number 101 gives 16; 59 to 100, negative numbers and those above 104 give
// -1.
std::int32_t specialKeyCode(std::int32_t number) {
  if (number >= 0 && number < std::int32_t(sizeof kSpecialKeyCodes / sizeof kSpecialKeyCodes[0]))
    return kSpecialKeyCodes[number];
  if (number >= 101 && number <= 104) return kModifierKeyCodes[number - 101];
  return -1;
}

// The code of a printable character 33..126.
std::int32_t characterKeyCode(std::int32_t c) {
  // Both cases of a letter share one key: 'a' (97) and 'A' (65) both give 65.
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  switch (c) {
    case '!': return '1';
    case '@': return '2';
    case '#': return '3';
    case '$': return '4';
    case '%': return '5';
    case '^': return '6';
    case '&': return '7';
    case '*': return '8';
    case '(': return '9';
    case ')': return '0';
    case ';': case ':': return 186;
    case '=': case '+': return 187;
    case ',': case '<': return 188;
    case '-': case '_': return 189;
    case '.': case '>': return 190;
    case '/': case '?': return 191;
    case '`': case '~': return 192;
    case '[': case '{': return 219;
    case '\\': case '|': return 220;
    case ']': case '}': return 221;
    case '\'': case '"': return 222;
    default: return c;
  }
}

}  // namespace

// The special flag is tested before the keypad flag, so a special key on the keypad still goes
// through the table. Once a code is kept, later changes to keyValue or the flags do not alter the
// answer.
std::int32_t SpraxKey::getScanValue() {
  if (scanValue != -1) return scanValue;
  std::int32_t code;
  if (isSpecial) {
    code = specialKeyCode(keyValue);
    // The unused slots inside the table, such as number 9, end here too.
    if (code == -1) return -1;
  } else if (isKeyPad) {
    if (keyValue >= '0' && keyValue <= '9') {
      // Keypad digits have codes of their own: '0' (48) gives 96 and '9' (57) gives 105.
      code = keyValue + 48;
    } else if (keyValue >= '*' && keyValue <= '/') {
      // The range '*' to '/' maps to 106 to 111, so '+' (43) gives 107.
      code = keyValue + 64;
    } else {
      // Unlike -1, this 0 is kept as a computed code.
      code = 0;
    }
  } else if (keyValue >= 33 && keyValue <= 126) {
    code = characterKeyCode(keyValue);
  } else {
    // Everything outside 33 to 126 passes unchanged, for example a space as 32.
    code = keyValue;
  }
  scanValue = code;
  return code;
}

// Works from keyValue alone and never touches scanValue. Special numbers are not characters:
// kDelete is 6 but answers 127, while an arrow key answers 0.
std::int32_t SpraxKey::charCode() const {
  if (!isSpecial) return keyValue;
  switch (keyValue) {
    case kDelete: return 127;
    case kBackspace: return 8;
    case kEnter: return 13;
    case kTab: return 9;
    case kEscape: return 27;
    case kSpace: return 32;
    default: return 0;
  }
}
