// text/engine/layout/paragraph_analysis.h: the once-per-paragraph analysis
// of a text store before breaking and shaping: bidi embedding levels,
// grapheme clusters, word boundaries, the atom-boundary list, scripts,
// automatic kerning and automatic rotation. Group slots are walked into in
// place, so a group's text takes part in its parent's resolution.
#pragma once

#include <cstdint>

#include "text/engine/layout/text_store.h"

// Bidi classes as the property table gives them, plus the class of slots
// that are not characters.
enum BidiClass : std::int32_t {
  kBidiAL, kBidiAN, kBidiB, kBidiBN, kBidiCS, kBidiEN, kBidiES, kBidiET, kBidiL, kBidiLRE, kBidiLRO,
  kBidiNSM, kBidiON, kBidiPDF, kBidiR, kBidiRLE, kBidiRLO, kBidiS, kBidiWS, kBidiObject,
};

inline constexpr std::int32_t kMaxBidiLevel = 61;
inline constexpr std::int32_t kScriptInherited = 125;
inline constexpr std::int32_t kScriptCommon = 126;
inline constexpr std::int32_t kScriptUnknown = 127;
inline constexpr std::int32_t kScriptDefault = 35;  // Latin: text without a script of its own

// Levels, clusters, words, atoms, scripts and kerning of [first, end).
// Allocation failure records kind 1 and leaves the levels; the other steps
// still run. Returns the number of clusters.
std::int32_t paragraphAnalyse(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                              std::int32_t paragraphLevel);
// Resolves rotation 4 per cluster: uprightRotation for a wide first
// character, otherRotation otherwise; group insides with 0 and 0.
void paragraphApplyAutoRotation(VQT_TextStore_* store, std::int32_t first, std::int32_t end,
                                std::int32_t uprightRotation, std::int32_t otherRotation);

// The resolved levels of a UTF-16 text as the analysis computes them, one
// per code point (the reusable core of the bidi step).
// classes: the input classes (overwritten); levels: out. Both count long.
void bidiResolve(std::int32_t* classes, std::uint8_t* levels, std::int32_t* scratch, std::int32_t count,
                 std::int32_t paragraphLevel);
