// tools/fontwriter/builtin_font.h: the bytes of the engine's built-in
// fallback font (an 'OTTO' font with one .notdef glyph: a 500 by 700 box with
// four triangular counters), from which the build generates the table the
// engine carries.
#pragma once

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

[[nodiscard]] Bytes builtinFallbackFont();
// A charstring drawing closed polygons (absolute points), ending in endchar.
[[nodiscard]] Bytes polygonCharstring(const std::vector<std::vector<std::pair<int, int>>>& polygons,
                                      int width = -1, int nominalWidth = 0);

}  // namespace fontwriter
