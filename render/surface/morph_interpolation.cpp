// render/surface/morph_interpolation.cpp: the morph ratio rules.
#include "render/surface/morph_interpolation.h"

// a + floor((t (b - a) + 32768) / 65536): the difference in 32 bits, the
// product in 64, the sum kept to 32.
std::int32_t morphValue(std::int32_t a, std::int32_t b, std::int32_t t) {
  const std::int64_t p = std::int64_t(t) * wrapSub(b, a);
  // Bit 15 of the product is the half that decides the rounding. From 0 to 5 at t = 0x8000, 2.5
  // gives 2 + 1 = 3; from 0 to -5, -2.5 gives -3 + 1 = -2.
  return wrapAdd(a, static_cast<std::int32_t>((p >> 16) + ((p >> 15) & 1)));
}

std::uint32_t interpolateColor(std::uint32_t start, std::uint32_t end, std::int32_t t) {
  // Clamping keeps each channel between its two ends, so the 0xFF mask below cuts nothing off.
  // Unclamped, 0 to 255 at t = 0x18000 would reach 383 and wrap to 127.
  if (t <= 0) return start;
  if (t >= 0x10000) return end;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto a = static_cast<std::int32_t>((start >> shift) & 0xFF);
    const auto b = static_cast<std::int32_t>((end >> shift) & 0xFF);
    out |= (static_cast<std::uint32_t>(morphValue(a, b, t)) & 0xFF) << shift;
  }
  return out;
}

void interpolateShort4(const std::uint16_t start[4], const std::uint16_t end[4], std::int32_t t,
                       std::uint16_t out[4]) {
  // A ratio outside the range can leave 16 bits and wrap in the cast: 100 to 0 at t = 0x20000
  // gives -100, stored as 65436.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint16_t>(morphValue(start[i], end[i], t));
}

void interpolateRect(const SRECT& start, const SRECT& end, std::int32_t t, SRECT& out) {
  // Edges move independently, so extrapolation can invert a rectangle: xmin 0 to 10 with xmax 20
  // to 10 gives 20 and 0 at t = 0x20000.
  out = {morphValue(start.xmin, end.xmin, t), morphValue(start.xmax, end.xmax, t),
         morphValue(start.ymin, end.ymin, t), morphValue(start.ymax, end.ymax, t)};
}

void interpolateMatrix(MATRIX& start, MATRIX& end, std::int32_t t, MATRIX& out, bool swf8Rules) {
  MATRIX r;
  if (swf8Rules) {
    // Both inputs must share the float form before _fp is read; the caller's matrices keep that
    // form afterwards.
    matrixToFloat(start);
    matrixToFloat(end);
    const float ft = static_cast<float>(t);
    const auto lerp = [ft](float a, float b) { return a + ft * (b - a) * (1.0f / 65536.0f); };
    r._fp = {lerp(start._fp.a, end._fp.a), lerp(start._fp.b, end._fp.b), lerp(start._fp.c, end._fp.c),
             lerp(start._fp.d, end._fp.d)};
    r.form = kMatrixFloat;
  } else {
    matrixToFixed(start);
    matrixToFixed(end);
    r._fixed = {morphValue(start._fixed.a, end._fixed.a, t), morphValue(start._fixed.b, end._fixed.b, t),
                morphValue(start._fixed.c, end._fixed.c, t), morphValue(start._fixed.d, end._fixed.d, t)};
    r.form = kMatrixFixed;
  }
  r.tx = morphValue(start.tx, end.tx, t);
  r.ty = morphValue(start.ty, end.ty, t);
  // Written last, so out may be the same object as start or end.
  out = r;
}
