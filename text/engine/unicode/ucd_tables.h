// text/engine/unicode/ucd_tables.h: the generated character property tables
// (Unicode 5.1): range tables with their search splits, the case-mapping
// deltas and special descriptors, mirroring lists and canonical pairs. The
// data is generated at build time (tools/ucdgen); this header names it.
#pragma once

#include <cstddef>
#include <cstdint>

// Entries hold the first code point of a range in bits 0-20 and its value
// in bits 21-31; code points up to 127 are searched in [0, a), up to 255 in
// [a - 1, b), the rest in [b - 1, c).
struct UcdRangeTable {
  const std::uint32_t* entries;
  std::uint32_t a, b;
  std::size_t c;
  // For each block of 256 code points up to 0x110000, the entry covering
  // its first code point: lookups search only between two of them.
  const std::uint16_t* blocks;
};

extern const UcdRangeTable kUcdGeneralCategory;  // bits 26-31
extern const UcdRangeTable kUcdClusterScript;    // 28-31 grapheme break, 21-27 script
extern const UcdRangeTable kUcdLineWord;         // 25-31 line break, 21-24 word break
extern const UcdRangeTable kUcdBidi;             // 21-27
extern const UcdRangeTable kUcdWidth;            // 21
extern const UcdRangeTable kUcdJoining;          // 21-27
extern const UcdRangeTable kUcdSpace;            // 21
extern const UcdRangeTable kUcdIgnorable;        // 21 default ignorable, 22 variation selector
extern const UcdRangeTable kUcdCase;             // 29-31 kind, 21-28 parameter

// The line-break class of every BMP code point (the same values as the
// line-and-word table, Hangul syllables resolved).
extern const std::uint8_t* const kUcdLineBreakBmp;
extern const std::size_t kUcdLineBreakBmpCount;
extern const std::int32_t* const kUcdCaseDelta;
extern const std::size_t kUcdCaseDeltaCount;
// Two descriptors per special entry: start in bits 0-15, lengths of upper,
// title and lower in 26-27, 24-25, 22-23, condition bits in 28-31.
extern const std::uint32_t* const kUcdCaseSpecial;
extern const std::size_t kUcdCaseSpecialCount;
extern const std::uint16_t* const kUcdCaseStrings;
extern const std::size_t kUcdCaseStringsCount;
extern const std::uint32_t* const kUcdMirrorNext;  // mirrors to the next code point and back
extern const std::size_t kUcdMirrorNextCount;
extern const std::uint32_t* const kUcdMirrorPairs;  // code << 16 | mirror
extern const std::size_t kUcdMirrorPairsCount;
// first << 42 | second << 21 | composed, sorted.
extern const std::uint64_t* const kUcdCompositions;
extern const std::size_t kUcdCompositionsCount;
