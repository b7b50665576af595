// text/engine/layout/line_breaks.h: preparation of a paragraph for line
// composition (character properties and justification classes from the
// justifier, break kinds from the line-breaking rules) and the vertical
// placement of a composed line's slots on its baselines.
#pragma once

#include <cstdint>

#include "text/engine/font/font_file.h"
#include "text/engine/layout/justifier.h"
#include "text/engine/layout/text_store.h"

// Quarter turns added modulo 4.
[[nodiscard]] inline std::int32_t addTextRotations(std::int32_t a, std::int32_t b) { return (a + b) & 3; }

// Properties, classes and break kinds of [first, end]; kinds already set
// (from element settings) are kept.
void lineBreaksPrepare(VQT_TextStore_* store, std::int32_t first, std::int32_t end, VQT_Justifier_* justifier);
// The vertical offset of every slot of [first, end) on the baseline set
// (six baseline positions, then the line box's top and bottom).
void lineSetBaselines(VQT_TextStore_* store, std::int32_t first, std::int32_t end, const std::int32_t* baselineSet);
// The six baseline positions of a font at a size, relative to zeroBaseline.
void fontBaselinePositions(VQT_Error* err, VQT_FCM_Font_* font, std::int32_t size, std::int32_t zeroBaseline,
                           bool vertical, std::int32_t out[6]);
