// text/quillet/core/glyph_placement.h: where a glyph's bitmap lies on the
// device, how large it is, and how the unit square of its prepared outline
// maps onto the bitmap's pixels, with optional fitting of the glyph's hints to
// whole pixels or thirds of a pixel. Pure 16.16 integer arithmetic on the
// caller's records: no allocation, no state. Pixel space is y up, like the
// outline; the renderers flip it for the device.
#pragma once
#include <cstdint>

#include "text/quillet/core/prepared_outline.h"
#include "text/quillet/sadf_path_data.h"

namespace quillet {

struct CoreContext;

// What to place. Positions and sizes are pixels, angles radians.
struct GlyphRequest {
  float penX;
  float penY;  // y up
  float size;  // pixels per em at 72 dots per inch
  std::int32_t dpi;
  float xScale;
  float yScale;
  float pivotX;  // centre of rotation
  float pivotY;
  float angle;
  std::int32_t kind;      // pixel kind: 0 grey, 1-2 horizontal sub-pixels, 3-4 vertical
  std::int32_t hintMode;  // 0 none, 1 fit hints to pixels, 2 to thirds, 3 outline hinting
  float outsideCutoff;    // distance at and below which coverage is 0
  float insideCutoff;     // distance at and above which coverage is full
  float coverageExponent;
  std::int32_t subpixelFilter;
  float subpixelFilterStrength;
};

// What every later rendering stage reads. (u, v) in the unit square maps to
// x' = a u + b v + tx, y' = c u + d v + ty in the bitmap's pixel space.
struct RenderParams {
  float a, b, tx;
  float c, d, ty;
  float thirdRow[3];  // 0.0, 0.0, 1.0
  std::int32_t kind;
  std::int32_t hintMode;  // the request's for an unrotated glyph, 0 for a rotated one
  float outsideCutoff;    // the smaller cutoff, within -20.0 to 20.0
  float insideCutoff;     // the larger cutoff, within -20.0 to 20.0
  float coverageExponent;
  std::int32_t subpixelFilter;
  float subpixelFilterStrength;
  float deviceSize;  // device pixels per em
};

struct GlyphBounds {
  std::int32_t x;  // the bitmap's corner in whole pixels
  std::int32_t y;
  std::uint16_t width;
  std::uint16_t height;
  std::int32_t phase;  // third of a pixel the glyph moved by; written only when fitting ran
};

// Scales and snap offsets reported to the caller.
struct GlyphAdjustment {
  float scaleX;  // pixels per path unit before fitting
  float scaleY;
  float fittedScaleX;  // pixels per path unit after fitting
  float fittedScaleY;
  float snapDx;  // snap offsets, pixels
  float snapDy;
};

// Flags of GlyphPlacement.
inline constexpr std::int32_t kPlacementFitted = 0x1;
inline constexpr std::int32_t kPlacementHorizontalSubpixel = 0x2;
inline constexpr std::int32_t kPlacementVerticalSubpixel = 0x4;
inline constexpr std::int32_t kPlacementThirds = 0x8;
inline constexpr std::int32_t kPlacementHorizontalSnapped = 0x10;
inline constexpr std::int32_t kPlacementVerticalSnapped = 0x20;

// Kept with a cached glyph bitmap so that the same placement can be repeated
// for another pen position without the outline.
struct GlyphPlacement {
  std::int32_t flags;
  float hintX;    // hint positions in unit-square units; 0.0 when not snapped
  float hintY;
  float originX;  // the outline's offsets, bit for bit
  float originY;
  float scaleX;   // pixels per unit-square unit after fitting
  float scaleY;
  float snapScaleY;  // pixels per unit-square unit vertically before fitting
  float scaleWords[4];  // the first four fields of the GlyphAdjustment
};
static_assert(sizeof(GlyphPlacement) == 48, "twelve 32-bit words");

// Places a glyph of a prepared outline (only its header is read). A null
// outline sets the bounds' width and height to 0 and writes nothing else.
// placement may be null. halfPixel moves sampling to pixel centres (movies
// above SWF 8). context is not read. Inputs of 32768 pixels or more do not
// fit 16.16; they give wrapped, meaningless placements, never undefined
// behaviour.
void placeGlyph(const CoreContext* context, const PreparedOutline* outline, const GlyphRequest& request,
                RenderParams& params, GlyphBounds& bounds, GlyphAdjustment& adjustment, GlyphPlacement* placement,
                bool halfPixel);

// The same for an outline not yet prepared: the transform and hints come
// straight from the path data. Null path data is placed like a null outline.
void placeGlyphFromPath(const CoreContext* context, const SADFPathData* pathData, const GlyphRequest& request,
                        RenderParams& params, GlyphBounds& bounds, GlyphAdjustment& adjustment,
                        GlyphPlacement* placement, bool halfPixel);

}  // namespace quillet
