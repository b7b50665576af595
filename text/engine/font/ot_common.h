// text/engine/font/ot_common.h: the shared structures of the OpenType
// layout tables, read through a table reader at an offset: coverage tables,
// class definitions, the GDEF glyph classes and ligature caret lists. Every
// read is bounds-checked by the reader; an unknown format records kind 4.
#pragma once

#include <cstdint>

#include "text/engine/font/font_file.h"

inline constexpr std::uint32_t kNotCovered = 0xFFFF;

// The coverage index of glyph in the coverage table at offset, or kNotCovered.
[[nodiscard]] std::uint32_t otCoverageIndex(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset,
                                            std::uint32_t glyph);
// The class of glyph in the class definition at offset (0 when uncovered).
[[nodiscard]] std::uint32_t otClassOf(VQT_FCM_TableReader_* reader, VQT_Error* err, std::int64_t offset,
                                      std::uint32_t glyph);
// The GDEF glyph class (1 base, 2 ligature, 3 mark, 4 component; 0 none).
[[nodiscard]] std::uint32_t fontGetGlyphClass(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph);
// The ligature's caret coordinates (font units) from GDEF: their number,
// at most max written to out; 0 when the font has none for the glyph.
std::int32_t fontGetLigatureCarets(VQT_Error* err, VQT_FCM_Font_* font, std::uint32_t glyph, std::int32_t* out,
                                   std::int32_t max);
