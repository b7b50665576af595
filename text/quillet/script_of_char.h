// text/quillet/script_of_char.h: the script of a code point, as the font
// engine's character property table gives it. Until the engine comes this
// is a small table of ranges: the glyph renderer only needs to tell Han
// ideographs and Hiragana from the rest.
#pragma once
#include <cstdint>

inline constexpr std::int32_t kScriptCommon = 0;  // anything not listed
inline constexpr std::int32_t kScriptHan = 24;
inline constexpr std::int32_t kScriptHiragana = 27;

// The script code of a code point; kScriptCommon for those the table lacks.
[[nodiscard]] std::int32_t scriptOfChar(std::uint32_t code);
