// text/engine/unicode/unicode_properties.h: the text engine's character
// database: Unicode 5.1 properties by code point (general category, scripts,
// break classes, bidi, joining, widths, mirroring, case mapping,
// composition), the font-fallback class of a character, and UTF-16
// decoding. All lookups are allocation-free searches of read-only tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/engine/unicode/ucd_tables.h"

// General_Category values (8 × major + minor).
enum UcdCategory : std::int32_t {
  kCc = 9, kCf = 10, kCn = 11, kCo = 12, kCs = 13, kLl = 17, kLm = 18, kLo = 19, kLt = 20, kLu = 21,
  kMc = 25, kMe = 26, kMn = 27, kNd = 33, kNl = 34, kNo = 35, kPc = 41, kPd = 42, kPe = 43, kPf = 44,
  kPi = 45, kPo = 46, kPs = 47, kSc = 49, kSk = 50, kSm = 51, kSo = 52, kZl = 57, kZp = 58, kZs = 59,
};

// Line_Break classes.
enum UcdLineBreak : std::int32_t {
  kLbOP, kLbCL, kLbQU, kLbGL, kLbNS, kLbEX, kLbSY, kLbIS, kLbPR, kLbPO, kLbNU, kLbAL, kLbID, kLbIN,
  kLbHY, kLbBA, kLbBB, kLbB2, kLbZW, kLbCM, kLbWJ, kLbH2, kLbH3, kLbJL, kLbJV, kLbJT, kLbCB, kLbBK,
  kLbCR, kLbLF, kLbNL, kLbSP, kLbAI, kLbSA, kLbSG, kLbXX,
};

inline constexpr std::int32_t kScriptCodeCommon = 126;  // Common and Inherited
inline constexpr std::int32_t kScriptCodeHan = 24;
inline constexpr std::int32_t kScriptCodeHiragana = 27;

// The entry of the range holding the code point; 0 before every range.
[[nodiscard]] std::uint32_t ucdLookupRange(const std::uint32_t* table, std::uint32_t a, std::uint32_t b,
                                           std::size_t c, std::uint32_t code);

[[nodiscard]] std::int32_t ucdGeneralCategory(std::uint32_t code);
[[nodiscard]] bool ucdIsNonSpacingMark(std::uint32_t code);
[[nodiscard]] std::int32_t ucdGraphemeBreak(std::uint32_t code);
[[nodiscard]] std::int32_t ucdScript(std::uint32_t code);
// Both of the above from one table lookup.
void ucdGraphemeBreakAndScript(std::uint32_t code, std::int32_t* graphemeBreak, std::int32_t* script);
[[nodiscard]] std::int32_t ucdLineBreak(std::uint32_t code);
[[nodiscard]] std::int32_t ucdWordBreak(std::uint32_t code);
[[nodiscard]] std::int32_t ucdBidiClass(std::uint32_t code);
// The mirrored code point, or the code point itself.
[[nodiscard]] std::uint32_t ucdMirror(std::uint32_t code);
[[nodiscard]] bool ucdIsWide(std::uint32_t code);
[[nodiscard]] std::int32_t ucdJoiningType(std::uint32_t code);
[[nodiscard]] bool ucdIsWhiteSpace(std::uint32_t code);
[[nodiscard]] bool ucdIsDefaultIgnorable(std::uint32_t code);
[[nodiscard]] bool ucdIsVariationSelector(std::uint32_t code);
[[nodiscard]] std::int32_t ucdFallbackClass(std::uint32_t code);

// The composed character of the sequence, or -1.
[[nodiscard]] std::int32_t ucdCompose(const std::uint32_t* codes, std::size_t count);
// Condition flags of case mapping.
inline constexpr std::uint32_t kCaseTurkic = 1;
// UTF-16 units written to out (room for 3): 1 or 2 for a simple mapping, 0
// when the code point maps to nothing.
std::int32_t ucdToUpper(std::uint32_t code, std::uint32_t conditions, char16_t out[3]);
std::int32_t ucdToLower(std::uint32_t code, std::uint32_t conditions, char16_t out[3]);

// The next code point at *position (< end) and advances; -1 at end, -2 for
// an unpaired surrogate (skipping any low surrogates right after it).
std::int32_t utf16Next(const char16_t* text, std::size_t* position, std::size_t end);
