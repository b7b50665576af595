// text/quillet/core/cached_placement.cpp
#include "text/quillet/core/cached_placement.h"

#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// The shift that moves t to the middle of its pixel, brought within a sixth
// of a pixel by a third on a sub-pixel axis fitted to thirds (the phase
// records which third).
std::int32_t centreShift(std::int32_t t, bool thirds, std::int32_t& phase) {
  std::int32_t u = kFixedHalf - (t & 0xFFFF);
  if (!thirds) return u;
  if (u < -kFixedSixth) {
    u += kFixedThird;
    phase = 2;
  } else if (u >= kFixedSixth) {
    u -= kFixedThird;
    phase = 0;
  }
  return u;
}

}  // namespace

void placeCachedGlyph(const CoreContext*, const GlyphRequest& request, const GlyphPlacement& placement,
                      GlyphBounds& bounds, GlyphAdjustment& adjustment, bool halfPixel) {
  const std::int32_t flags = placement.flags;
  const std::int32_t a = toFixed(placement.scaleX);
  const std::int32_t b = toFixed(placement.scaleY);
  const std::int32_t ex = a < 0 ? a : 0;
  const std::int32_t ey = b < 0 ? b : 0;
  const std::int32_t originY = toFixed(placement.originY);
  // The device position of the unit square's origin.
  std::int32_t x = wrapAdd(toFixed(request.penX), fixedMul(toFixed(placement.originX), wrapNeg(a)));
  std::int32_t y = wrapAdd(toFixed(request.penY), fixedMul(originY, wrapNeg(b)));
  if (halfPixel) {
    x = wrapSub(x, kFixedHalf);
    y = wrapSub(y, kFixedHalf);
  }

  std::int32_t snapDx = 0;
  std::int32_t snapDy = 0;
  if (flags & kPlacementFitted) {
    std::int32_t phase = 1;
    const bool thirds = (flags & kPlacementThirds) != 0;
    if (flags & kPlacementHorizontalSnapped) {
      const std::int32_t t = wrapAdd(x, fixedMul(toFixed(placement.hintX), a));
      snapDx = centreShift(t, thirds && (flags & kPlacementHorizontalSubpixel), phase);
      x = wrapAdd(x, snapDx);
    }
    if (flags & kPlacementVerticalSnapped) {
      // How far fitting moved the hint relative to the origin.
      const std::int32_t hintY = toFixed(placement.hintY);
      const std::int32_t moved = fixedMul(wrapSub(hintY, originY), wrapSub(toFixed(placement.snapScaleY), b));
      const std::int32_t t = wrapAdd(wrapAdd(y, fixedMul(hintY, b)), moved);
      snapDy = centreShift(t, thirds && (flags & kPlacementVerticalSubpixel), phase);
      y = wrapAdd(y, wrapAdd(moved, snapDy));
    }
    bounds.phase = phase;
  }

  const std::int32_t rx = (flags & kPlacementHorizontalSubpixel) ? kFixedSixth : kFixedHalf;
  const std::int32_t ry = (flags & kPlacementVerticalSubpixel) ? kFixedSixth : kFixedHalf;
  bounds.x = wrapAdd(wrapAdd(x, ex), rx) >> 16;
  bounds.y = wrapAdd(wrapAdd(y, ey), ry) >> 16;

  adjustment.scaleX = placement.scaleWords[0];
  adjustment.scaleY = placement.scaleWords[1];
  adjustment.fittedScaleX = placement.scaleWords[2];
  adjustment.fittedScaleY = placement.scaleWords[3];
  adjustment.snapDx = toFloat(snapDx);
  adjustment.snapDy = toFloat(snapDy);
}

}  // namespace quillet
