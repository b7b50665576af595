// tools/fontwriter/glyf_writer.h: TrueType outlines: simple glyphs (contours
// of on- and off-curve points) as glyf and loca tables.
#pragma once

#include "tools/fontwriter/byte_out.h"

namespace fontwriter {

struct GlyfPoint {
  std::int16_t x, y;
  bool onCurve = true;
};
using GlyfContour = std::vector<GlyfPoint>;
using GlyfGlyph = std::vector<GlyfContour>;  // empty: a glyph without outline

struct GlyfTables {
  Bytes glyf, loca;
};
// Long offsets (indexToLocFormat 1) when longLoca, else short ones.
[[nodiscard]] GlyfTables glyfTables(const std::vector<GlyfGlyph>& glyphs, bool longLoca);

}  // namespace fontwriter
