// text/quillet/core/packed_hints.h: the two forms of a glyph's alignment hints.
// Path data keeps them packed in twelve bytes (zoneWord0: values 1 and 2,
// zoneWord1: values 3 and 4, each half a packed hint value; zoneMask: the
// hint word); the prepared outline keeps them unpacked as four floats and the
// hint word. Values are in ems from the path's origin, y up: 1 the horizontal
// hint position (x of a vertical edge), 2 the vertical hint position (y of a
// reference line), 3 the horizontal span, 4 the vertical span above value 2.
// Bit 0 of the hint word marks values 1 and 3 present, bit 1 values 2 and 4;
// other bits travel unchanged.
#pragma once

#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/sadf_path_data.h"

namespace quillet {

inline constexpr std::uint32_t kHorizontalHint = 0x1;
inline constexpr std::uint32_t kVerticalHint = 0x2;

// Writes the hint word and the present hints into outline (a whole prepared
// outline or only its header). An absent hint's span becomes 0.0 and its
// position is left as it was.
void unpackHints(const SADFPathData& pathData, PreparedOutline& outline);

// Packs the four hint values and stores the hint word unchanged. A value too
// small or too large for the packed format is stored as 0.
void packHints(const PreparedOutline& outline, SADFPathData& pathData);

}  // namespace quillet
