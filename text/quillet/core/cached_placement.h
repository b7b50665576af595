// text/quillet/core/cached_placement.h: placing a cached glyph bitmap again
// at another pen position from the placement record kept with it, without
// the outline: the same hint snapping to pixel centres, the same sub-pixel
// phase and the same integer bitmap position as a fresh unrotated placement
// would give. Pure 16.16 arithmetic on the caller's records.
#pragma once

#include "text/quillet/core/glyph_placement.h"

namespace quillet {

struct CoreContext;

// Writes bounds' x, y (and phase when the placement was fitted; width and
// height are left alone) and adjustment's six values for request's pen
// position. halfPixel as for placeGlyph. context is not read.
void placeCachedGlyph(const CoreContext* context, const GlyphRequest& request, const GlyphPlacement& placement,
                      GlyphBounds& bounds, GlyphAdjustment& adjustment, bool halfPixel);

}  // namespace quillet
