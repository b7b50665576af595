// text/quillet/core/glyph_placement.cpp
#include "text/quillet/core/glyph_placement.h"

#include <algorithm>
#include <utility>

#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/core/packed_hints.h"

namespace quillet {

namespace {

constexpr std::int32_t kHalf = 0x8000;
constexpr std::int32_t kThird = 0x5555;
constexpr std::int32_t kSixth = 0x2AAA;
constexpr std::int32_t kOneOver72 = 0x38E;  // 65536 / 72, truncated
constexpr std::int32_t kMaxPixelsPerEm = 2048 * kFixedOne;
constexpr std::int32_t kCutoffLimit = 20 * kFixedOne;
// A vertical span grows to the next whole pixel from a fraction of about 0.2.
constexpr std::int32_t kVerticalGrowThreshold = 0xCCCC;

constexpr std::int32_t floorFixed(std::int32_t v) { return v & ~0xFFFF; }

// Pixels per em limited to [0, 2048]: a negative scale gives 0.
std::int32_t limitPixelsPerEm(std::int32_t v) { return std::clamp(v, 0, kMaxPixelsPerEm); }

// The nearest whole number of thirds of a pixel to the span w.
std::int32_t nearestThirds(std::int32_t w) {
  const std::int32_t t = wrapAdd(wrapMul(3, w), kHalf);
  const std::uint32_t thirds = magnitude(floorFixed(t)) >> 16;  // at most 32768
  const std::int32_t target = std::int32_t(thirds * std::uint32_t(kThird));
  return t < 0 ? -target : target;
}

// The fitted scale: the span in pixels brought to target, when there is one.
std::int32_t fitScale(std::int32_t scale, std::int32_t span, std::int32_t target) {
  if (target == 0) return scale;
  std::int32_t status;
  return fixedMul(fixedDiv(target, span, status), scale);
}

// The shift in (-0.5, 0.5] that moves a hint landing at t to the middle
// between two samples. On an axis fitted to thirds it is brought within a
// sixth of a pixel by moving a third, which the phase records.
std::int32_t snapShift(std::int32_t t, bool thirdsAxis, std::int32_t& phase) {
  std::int32_t u = kHalf - (t & 0xFFFF);  // floor(t) - t + 0.5
  if (!thirdsAxis) return u;
  if (u < -kSixth) {
    u += kThird;
    phase = 2;
  } else if (u >= kSixth) {
    u -= kThird;
    phase = 0;
  }
  return u;
}

// Where the unit square's image lies relative to its corner along one axis:
// the least and greatest of 0, p, q and p + q.
struct Extent {
  std::int32_t min;
  std::int32_t max;
};
Extent extentOf(std::int32_t p, std::int32_t q) {
  const std::int32_t both = wrapAdd(p, q);
  return {std::min({0, p, q, both}), std::max({0, p, q, both})};
}

// One axis of the bitmap: its integer corner, size and the remaining offset.
struct AxisBounds {
  std::int32_t corner;
  std::int32_t size;
  std::int32_t offset;
};
AxisBounds axisBounds(std::int32_t translation, Extent extent, bool subpixelAxis) {
  // A sub-pixel axis rounds at a sixth and gets up to one more pixel.
  const std::int32_t r = subpixelAxis ? kSixth : kHalf;
  const std::int32_t grow = subpixelAxis ? 0x1AAAA : kFixedOne;
  AxisBounds out;
  out.size = extent.max > extent.min ? wrapAdd(wrapSub(extent.max, extent.min), grow) >> 16 : 0;
  out.corner = wrapAdd(wrapAdd(translation, extent.min), r) >> 16;
  out.offset = wrapSub(translation, wrapMul(out.corner, kFixedOne));
  return out;
}

// Swapped when reversed, limited to +-20.0; copied bit for bit when neither.
void writeCutoffs(const GlyphRequest& request, RenderParams& params) {
  std::int32_t lo = toFixed(request.outsideCutoff);
  std::int32_t hi = toFixed(request.insideCutoff);
  bool changed = false;
  if (hi < lo) {
    std::swap(lo, hi);
    changed = true;
  }
  const std::int32_t limitedLo = std::clamp(lo, -kCutoffLimit, kCutoffLimit);
  const std::int32_t limitedHi = std::clamp(hi, -kCutoffLimit, kCutoffLimit);
  changed = changed || limitedLo != lo || limitedHi != hi;
  if (!changed) {
    params.outsideCutoff = request.outsideCutoff;
    params.insideCutoff = request.insideCutoff;
    return;
  }
  params.outsideCutoff = toFloat(limitedLo);
  params.insideCutoff = toFloat(limitedHi);
}

}  // namespace

void placeGlyph(const CoreContext*, const PreparedOutline* outline, const GlyphRequest& request,
                RenderParams& params, GlyphBounds& bounds, GlyphAdjustment& adjustment, GlyphPlacement* placement,
                bool halfPixel) {
  if (outline == nullptr) {
    bounds.width = 0;
    bounds.height = 0;
    return;
  }
  bool horizontalSubpixel = request.kind == 1 || request.kind == 2;
  const bool verticalSubpixel = request.kind == 3 || request.kind == 4;
  const std::int32_t angle = toFixed(request.angle);
  const bool unrotated = angle == 0;

  // Device pixels per em. The product with dpi may leave 32 bits for sizes
  // far beyond any text; it wraps.
  const std::int32_t deviceSize = wrapMul(fixedMul(toFixed(request.size), kOneOver72), request.dpi);
  const std::int32_t pixelsX = limitPixelsPerEm(fixedMul(toFixed(request.xScale), deviceSize));
  const std::int32_t pixelsY = limitPixelsPerEm(fixedMul(toFixed(request.yScale), deviceSize));

  // Pixels per unit-square unit.
  const std::int32_t em = toFixed(outline->emSize);
  std::int32_t status;
  const std::int32_t perEm = fixedDiv(kFixedOne, em, status);  // 0 for an em of 0
  const std::int32_t scaleX = fixedMul(perEm, pixelsX);
  const std::int32_t scaleY = fixedMul(perEm, pixelsY);
  std::int32_t fittedX = scaleX;
  std::int32_t fittedY = scaleY;

  const std::int32_t penX = toFixed(request.penX);
  const std::int32_t penY = toFixed(request.penY);
  const std::int32_t originX = toFixed(outline->offsetX);
  const std::int32_t originY = toFixed(outline->offsetY);
  const bool horizontalHint = (outline->hintWord & kHorizontalHint) != 0;
  const bool verticalHint = (outline->hintWord & kVerticalHint) != 0;

  // Grid fitting: hint spans to whole pixels or thirds.
  bool fitted = false;
  bool thirds = false;
  std::int32_t hintX = 0;
  std::int32_t hintY = 0;
  if (unrotated && (request.hintMode == 1 || request.hintMode == 2)) {
    fitted = true;
    thirds = request.hintMode == 2;
    if (thirds && request.kind == 0) horizontalSubpixel = true;
    std::int32_t spanX = 0;
    std::int32_t spanY = 0;
    if (horizontalHint) {
      hintX = wrapAdd(originX, fixedMul(em, toFixed(outline->hintValues[0])));
      spanX = fixedMul(em, toFixed(outline->hintValues[2]));
    }
    if (verticalHint) {
      hintY = wrapAdd(originY, fixedMul(em, toFixed(outline->hintValues[1])));
      spanY = fixedMul(em, toFixed(outline->hintValues[3]));
    }
    if (spanX != 0) {
      const std::int32_t w = fixedMul(spanX, scaleX);
      const std::int32_t target =
          thirds && horizontalSubpixel ? nearestThirds(w) : floorFixed(wrapAdd(w, kHalf));
      fittedX = fitScale(scaleX, w, target);
    }
    if (spanY != 0) {
      const std::int32_t h = fixedMul(spanY, scaleY);
      const std::int32_t target =
          thirds && verticalSubpixel ? nearestThirds(h) : floorFixed(wrapAdd(h, kVerticalGrowThreshold));
      fittedY = fitScale(scaleY, h, target);
    }
  }

  std::int32_t a = 0, b = 0, c = 0, d = 0;
  std::int32_t tx = 0, ty = 0;
  std::int32_t snapDx = 0, snapDy = 0;
  std::int32_t phase = 0;
  bool snappedX = false, snappedY = false;
  if (unrotated) {
    tx = wrapAdd(penX, fixedMul(originX, wrapNeg(fittedX)));
    ty = wrapAdd(penY, fixedMul(originY, wrapNeg(fittedY)));
    if (halfPixel) {
      tx = wrapSub(tx, kHalf);
      ty = wrapSub(ty, kHalf);
    }
    a = fittedX;
    d = fittedY;
    if (fitted) phase = 1;
    if (fitted && horizontalHint) {
      // Snapped from where the fitted hint lands.
      const std::int32_t lands = wrapAdd(fixedMul(fittedX, hintX), tx);
      snapDx = snapShift(lands, thirds && horizontalSubpixel, phase);
      tx = wrapAdd(tx, snapDx);
      snappedX = true;
    }
    if (fitted && verticalHint) {
      // Snapped from the unfitted position: m is how far fitting moved the
      // hint relative to the path's origin.
      const std::int32_t moved = fixedMul(wrapSub(hintY, originY), wrapSub(scaleY, fittedY));
      const std::int32_t lands = wrapAdd(wrapAdd(fixedMul(fittedY, hintY), ty), moved);
      snapDy = snapShift(lands, thirds && verticalSubpixel, phase);
      ty = wrapAdd(ty, wrapAdd(moved, snapDy));
      snappedY = true;
    }
  } else {
    if (scaleX != 0 && scaleY != 0) {
      const std::int32_t sine = fixedSin(angle);
      const std::int32_t cosine = fixedCos(angle);
      a = fixedMul(scaleX, cosine);
      b = fixedMul(wrapNeg(sine), scaleY);
      c = fixedMul(sine, scaleX);
      d = fixedMul(cosine, scaleY);
      // The square's corner offset, rotated about the pivot.
      const std::int32_t pivotDx = wrapSub(toFixed(request.pivotX), penX);
      const std::int32_t pivotDy = wrapSub(toFixed(request.pivotY), penY);
      const std::int32_t u = wrapSub(fixedMul(originX, wrapNeg(scaleX)), pivotDx);
      const std::int32_t v = wrapSub(fixedMul(originY, wrapNeg(scaleY)), pivotDy);
      tx = wrapAdd(wrapSub(fixedMul(u, cosine), fixedMul(v, sine)), pivotDx);
      ty = wrapAdd(wrapAdd(fixedMul(v, cosine), fixedMul(u, sine)), pivotDy);
    }
    tx = wrapAdd(tx, penX);
    ty = wrapAdd(ty, penY);
    if (halfPixel) {
      tx = wrapSub(tx, kHalf);
      ty = wrapSub(ty, kHalf);
    }
  }

  const AxisBounds horizontal = axisBounds(tx, extentOf(a, b), horizontalSubpixel);
  const AxisBounds vertical = axisBounds(ty, extentOf(c, d), verticalSubpixel);
  std::int32_t offsetX = horizontal.offset;
  std::int32_t offsetY = vertical.offset;
  if (request.hintMode == 3 && unrotated) {
    // Drawn as from the pen rounded to whole pixels, inside the bounds of
    // the unrounded pen.
    offsetX = wrapAdd(offsetX, wrapSub(floorFixed(wrapAdd(penX, kHalf)), penX));
    offsetY = wrapAdd(offsetY, wrapSub(floorFixed(wrapAdd(penY, kHalf)), penY));
  }

  params.a = toFloat(a);
  params.b = toFloat(b);
  params.tx = toFloat(offsetX);
  params.c = toFloat(c);
  params.d = toFloat(d);
  params.ty = toFloat(offsetY);
  params.thirdRow[0] = toFloat(0);
  params.thirdRow[1] = toFloat(0);
  params.thirdRow[2] = toFloat(kFixedOne);
  params.kind = request.kind;
  params.hintMode = unrotated ? request.hintMode : 0;
  writeCutoffs(request, params);
  params.coverageExponent = request.coverageExponent;
  params.subpixelFilter = request.subpixelFilter;
  params.subpixelFilterStrength = request.subpixelFilterStrength;
  params.deviceSize = toFloat(deviceSize);

  const std::int32_t pathScale = toFixed(outline->scale);
  adjustment.scaleX = toFloat(fixedMul(scaleX, pathScale));
  adjustment.scaleY = toFloat(fixedMul(scaleY, pathScale));
  adjustment.fittedScaleX = toFloat(fixedMul(fittedX, pathScale));
  adjustment.fittedScaleY = toFloat(fixedMul(fittedY, pathScale));
  adjustment.snapDx = toFloat(snapDx);
  adjustment.snapDy = toFloat(snapDy);

  bounds.x = horizontal.corner;
  bounds.y = vertical.corner;
  bounds.width = std::uint16_t(horizontal.size);
  bounds.height = std::uint16_t(vertical.size);
  if (fitted) bounds.phase = phase;

  if (placement == nullptr) return;
  placement->flags = (fitted ? kPlacementFitted : 0) | (horizontalSubpixel ? kPlacementHorizontalSubpixel : 0) |
                     (verticalSubpixel ? kPlacementVerticalSubpixel : 0) | (thirds ? kPlacementThirds : 0) |
                     (snappedX ? kPlacementHorizontalSnapped : 0) | (snappedY ? kPlacementVerticalSnapped : 0);
  placement->hintX = toFloat(snappedX ? hintX : 0);
  placement->hintY = toFloat(snappedY ? hintY : 0);
  placement->originX = outline->offsetX;
  placement->originY = outline->offsetY;
  placement->scaleX = toFloat(fittedX);
  placement->scaleY = toFloat(fittedY);
  placement->snapScaleY = toFloat(scaleY);
  placement->scaleWords[0] = adjustment.scaleX;
  placement->scaleWords[1] = adjustment.scaleY;
  placement->scaleWords[2] = adjustment.fittedScaleX;
  placement->scaleWords[3] = adjustment.fittedScaleY;
}

void placeGlyphFromPath(const CoreContext* context, const SADFPathData* pathData, const GlyphRequest& request,
                        RenderParams& params, GlyphBounds& bounds, GlyphAdjustment& adjustment,
                        GlyphPlacement* placement, bool halfPixel) {
  if (pathData == nullptr) {
    placeGlyph(context, nullptr, request, params, bounds, adjustment, placement, halfPixel);
    return;
  }
  // Only the header fields placement reads are filled.
  PreparedOutline header{};
  computeNormalisingTransform(*pathData, &header.scale, &header.offsetX, &header.offsetY, &header.emSize);
  unpackHints(*pathData, header);
  placeGlyph(context, &header, request, params, bounds, adjustment, placement, halfPixel);
}

}  // namespace quillet
