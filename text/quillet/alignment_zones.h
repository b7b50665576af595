// text/quillet/alignment_zones.h: how a glyph's alignment zones reach its
// path data. A font's zones come from its DefineFontAlignZones tag, whose
// records keep the tag's raw 16-bit floats (a coordinate and a range per
// axis, in ems); they are converted to packed hint values when copied. Once
// the renderer has measured a font (Quillet::analyseFont with the switch
// on), the measured zones replace the tag's. The analysis itself is the
// core's (core/font_zones.h); the renderer instance's members that drive it
// are declared in quillet.h.
#pragma once
#include <cstdint>

#include "player/swf/font_tags.h"
#include "text/quillet/font_renderer_data.h"

namespace quillet {

// An IEEE half-precision float (1 sign, 5 exponent, 10 fraction bits) as a
// float; infinities and NaNs come out as such.
float halfToFloat(std::uint16_t half);

// A DefineFontAlignZones record in the path data's packed form: the x zone's
// coordinate and range as hint values 1 and 3, the y zone's as 2 and 4
// (values the packed format cannot hold become 0), the mask as the hint word.
ZoneRecord packTagZones(const FontZoneRecord& record);

}  // namespace quillet
