// text/quillet/core/glyph_render.h: the two drivers of the distance-field
// core. renderGlyphBitmap turns a prepared outline into anti-aliased pixels
// (device outline, distance bands, winding sign, coverage); sampleDistanceField
// gives font analysis the raw signed distances over the whole unit square.
// Each makes and frees its own grid and device outline; nothing outlives the
// call, even when a heap abort unwinds through it.
#pragma once
#include <cstdint>

namespace quillet {

struct CoreContext;
struct GlyphBitmap;
struct PreparedOutline;
struct RenderParams;

// Clears bitmap's pixels and renders outline into them under params (whose
// matrix maps the unit square into the bitmap's pixel space). A bitmap with
// a zero width or height is not touched. A null or foreign outline (wrong
// magic), a kind outside 0 to 4 or a refused device outline leave the
// bitmap cleared; kinds 2 to 4 are sampled but written by no stage, so
// their bitmaps stay cleared too. A stroked centre line lowers params'
// cutoffs by half its width (at most 108 pixels) during the call and
// restores them bit for bit, so params may not serve two renders at once.
void renderGlyphBitmap(CoreContext* context, const PreparedOutline* outline, RenderParams& params,
                       GlyphBitmap& bitmap);

// Samples outline's signed distance field on a w x h grid spanning the unit
// square (scaled by m = min(w, h)), up to spread either side of the outline,
// into out (w * h floats, row by row). Nothing is written when w or h is 0;
// a null outline gives zeros; a refused device outline leaves out as it was.
// outline must otherwise be a whole prepared outline (its magic is not
// checked).
void sampleDistanceField(CoreContext* context, const PreparedOutline* outline, float spread, float* out,
                         std::uint16_t w, std::uint16_t h);

}  // namespace quillet
