// render/raster/raster_edges.h: the rasteriser's edge records. REdge is one
// outline segment (a line or a quadratic curve) oriented downwards, made by
// the display list's edge builders from their own pools; RActiveEdge is an
// edge crossing the current sub-scanline, taken from the player's block
// allocator and never freed one by one. Both use supersampled units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/geometry.h"
#include "player/core/small_allocators.h"

class RColor;

// What the rasteriser needs of the display list's edge builders: edges with
// y1 <= y2 (`dir` -1 when the builder swapped the ends), `color1` set,
// `isLine` set for flat curves, and no curve spanning more than
// kMaxCurveSubScanlines sub-scanlines.
struct REdge {
  REdge* next;          // next edge of the list handed over
  REdge* nextInBucket;  // next edge starting on the same sub-scanline (the rasteriser's)
  RColor* color1;       // the fill this edge bounds; never null in a sound list
  RColor* color2;       // a second fill, or null
  std::int16_t x1, y1;  // upper end
  std::int16_t cx, cy;  // control point (a line: the midpoint)
  std::int16_t x2, y2;  // lower end
  std::uint8_t isLine;  // straight from (x1, y1) to (x2, y2)
  std::uint8_t fillRule;  // 2 non-zero winding (adds dir), 0 and 1 toggle
  std::int8_t dir;        // +1 built downwards, -1 when the ends were swapped
  std::uint16_t aux;      // the builder's, carried along
};

inline constexpr std::uint8_t kFillRuleTwoFills = 0;  // toggles color1 and color2
inline constexpr std::uint8_t kFillRuleEvenOdd = 1;
inline constexpr std::uint8_t kFillRuleNonZero = 2;
// The reciprocal table covers 2 x 256 curve steps.
inline constexpr std::int32_t kMaxCurveSubScanlines = 256;

enum EdgeStepMode : std::uint8_t {
  kStepVertical = 0,
  kStepLine = 1,
  kStepCurve = 2,             // supersampled
  kStepCurvePixel = 3,        // pixel resolution: crossings corrected along the chord
};

struct RActiveEdge {
  RActiveEdge* next;
  RActiveEdge* prev;
  std::int16_t x;       // crossing of the current sub-scanline, rounded
  std::int16_t yMax;    // retires here
  std::int32_t dx;      // line: 16.16 step; curve: first difference (2^-24 units)
  std::int32_t dy;      // curve: first difference of y
  std::int32_t ddx, ddy;  // curve: second differences
  std::int32_t xFixed;    // 16.16
  std::int32_t yFixed;    // curve: 16.16
  std::int32_t stepsLeft;
  // Curve: the start of the edge, for the chord correction at pixel resolution.
  std::int16_t x1, y1;
  RColor* color1;
  RColor* color2;
  std::int8_t dir;
  std::uint8_t kind;      // 0 pixel-aligned vertical of a clip fill, 1 other pixel-aligned vertical, 2 anything else
  std::uint8_t fillRule;
  std::uint8_t stepMode;  // EdgeStepMode

  // Sets the edge up for sub-scanline y (pixelResolution: anti-alias 1).
  // The edge must span at most kMaxCurveSubScanlines when it is a curve.
  void setUp(const REdge& edge, std::int32_t y, bool pixelResolution);
  // Advances the crossing to sub-scanline y (the one after the current).
  // Inline: the render pass steps every active edge on every sub-scanline.
  void step(std::int32_t y) {
    switch (stepMode) {
      case kStepVertical:
        return;
      case kStepLine:
        xFixed = wrapAdd(xFixed, dx);
        x = std::int16_t(wrapAdd(xFixed, 0x8000) >> 16);
        return;
      case kStepCurve:
        advanceSupersampledCurve(wrapMul(y, 0x10000));
        return;
      default:
        advanceCurve(y);
        return;
    }
  }

 private:
  void curveStep();
  // Steps the curve until it reaches y and sets the rounded crossing.
  void advanceCurve(std::int32_t y);
  // The same for a supersampled curve, to y in 16.16: curveStep on locals,
  // so the walk's state stays in registers.
  void advanceSupersampledCurve(std::int32_t target) {
    std::int32_t xf = xFixed, yf = yFixed, stepX = dx, stepY = dy, left = stepsLeft;
    while (yf < target && left >= 0) {
      xf = wrapAdd(xf, stepX >> 8);
      stepX = wrapAdd(stepX, ddx);
      yf = wrapAdd(yf, stepY >> 8);
      stepY = wrapAdd(stepY, ddy);
      --left;
    }
    xFixed = xf, yFixed = yf, dx = stepX, dy = stepY, stepsLeft = left;
    x = std::int16_t(wrapAdd(xf, 0x8000) >> 16);
  }
};

// One record of recordSize bytes from the allocator's blocks (the block
// table doubles when full); null only when that growth fails. Blocks come
// from Vxgc::systemAlloc and are kept for reuse.
[[nodiscard]] void* rasterAllocRecord(RasterAllocator& allocator, std::size_t recordSize);
// Makes the next allocation start again at the first block.
void rasterAllocatorReset(RasterAllocator& allocator);
