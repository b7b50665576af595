// vm/regexp/regex_tables.cpp: the built-in character tables, the plain ASCII
// set with the runtime's own choice of space: the type map marks TAB, LF, FF,
// CR, space and 0xA0 (not VT) as space, while the space class bitmap (used by
// classes) holds TAB, LF, VT, FF, CR and space and no 0xA0.
#include "vm/regexp/regex_internal.h"

#include <array>

namespace {

constexpr bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(int c) { return isUpper(c) || isLower(c); }
constexpr bool isXdigit(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool isGraph(int c) { return c > 0x20 && c < 0x7F; }
constexpr bool isPrint(int c) { return c >= 0x20 && c < 0x7F; }
constexpr bool isPunct(int c) { return isGraph(c) && !isAlpha(c) && !isDigit(c); }
constexpr bool isCntrl(int c) { return c < 0x20 || c == 0x7F; }
constexpr bool isClassSpace(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
constexpr bool isTypeSpace(int c) {
  return c == ' ' || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0xA0;
}
constexpr bool isMeta(int c) {
  for (const char* m = "\\*+?{^.$|()["; *m != 0; ++m)
    if (*m == c) return true;
  return false;
}

constexpr std::array<std::uint8_t, REGEX_TABLES_LENGTH> buildTables() {
  std::array<std::uint8_t, REGEX_TABLES_LENGTH> t{};
  for (int c = 0; c < 256; ++c) {
    t[kLowerCaseOffset + c] = std::uint8_t(isUpper(c) ? c + 32 : c);
    t[kCaseFlipOffset + c] =
        std::uint8_t(isUpper(c) ? c + 32 : isLower(c) ? c - 32 : c);
    const bool inClass[10] = {isClassSpace(c), isXdigit(c), isDigit(c), isUpper(c),
                              isLower(c),      isAlpha(c) || isDigit(c) || c == '_',
                              isGraph(c),      isPrint(c), isPunct(c), isCntrl(c)};
    for (int k = 0; k < 10; ++k)
      if (inClass[k]) t[kClassBitsOffset + k * 32 + c / 8] |= std::uint8_t(1 << (c % 8));
    std::uint8_t type = 0;
    if (isTypeSpace(c)) type |= kCtypeSpace;
    if (isAlpha(c)) type |= kCtypeLetter;
    if (isDigit(c)) type |= kCtypeDigit;
    if (isXdigit(c)) type |= kCtypeXdigit;
    if (isAlpha(c) || isDigit(c) || c == '_') type |= kCtypeWord;
    if (isMeta(c)) type |= kCtypeMeta;
    t[kCtypesOffset + c] = type;
  }
  return t;
}

}  // namespace

// Constant-initialised: usable from static initialisers of other files.
extern const std::array<std::uint8_t, REGEX_TABLES_LENGTH> regex_tables;
constinit const std::array<std::uint8_t, REGEX_TABLES_LENGTH> regex_tables = buildTables();
