// render/bitmap/span_converters.cpp: dithered 32-to-555 rows, eight pixels
// a step in 128-bit lanes and the rest through the per-pixel rules.
#include "render/bitmap/span_converters.h"

#include "render/bitmap/pixel_lanes.h"

namespace {

// The row's dither values, index k belonging to column `column` + k (mod 4).
struct SpanDitherRow {
  std::uint32_t value[4];
  // Masking with 3 wraps the table both ways, so a negative column stays in range; row 1, column 2
  // gives 4, 3, 2, 6.
  SpanDitherRow(std::int32_t row, std::int32_t column) {
    for (std::int32_t k = 0; k < 4; ++k) value[k] = spanDither4x4[row & 3][(column + k) & 3];
  }
};

// Eight saturated channel lanes (each below 256) to 5-5-5.
U16x8 spanPack555(U16x8 red, U16x8 green, U16x8 blue) {
  // The low three bits of each channel go, so none reaches its neighbour's field: 255, 128 and 8
  // pack to 0x7C00 | 0x0200 | 1 = 0x7E01.
  return ((red & 0xF8) << 7) | ((green & 0xF8) << 2) | (blue >> 3);
}

}  // namespace

SpanConvertEnd convertOpaqueSpanTo555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  const std::int32_t n = args.count > 0 ? args.count : 0;
  const SpanDitherRow dither(args.row, args.column);
  U32x4 words;
  // The alpha byte of each word is 0. Both four-pixel halves of a step share these words because
  // the pattern repeats every four columns.
  for (int k = 0; k < 4; ++k) words[k] = ditherWord555(dither.value[k]);
  const U8x16 ditherBytes = reinterpret_cast<U8x16>(words);
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const U32x4 lo = reinterpret_cast<U32x4>(addSaturating(loadLanes<U8x16>(src + i), ditherBytes));
    const U32x4 hi = reinterpret_cast<U32x4>(addSaturating(loadLanes<U8x16>(src + i + 4), ditherBytes));
    storeLanes(dst + i, packLanes555(lo, hi));
  }
  // i is a multiple of 8 on entry, so i & 3 continues the pattern: with 11 pixels, 8 to 10 take
  // values 0 to 2.
  for (; i < n; ++i) dst[i] = pixel_rule::opaqueTo555(src[i], dither.value[i & 3]);
  return {dst + n, src + n};
}

SpanConvertEnd blendPremultipliedSpanOver555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  const std::int32_t n = args.count > 0 ? args.count : 0;
  const SpanDitherRow dither(args.row, args.column);
  U16x8 ditherLanes;
  for (int k = 0; k < 8; ++k) ditherLanes[k] = std::uint16_t(dither.value[k & 3]);
  const U16x8 full = U16x8{} + 255;
  std::int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const U16x8 under = loadLanes<U16x8>(dst + i);
    const U32x4 s0 = loadLanes<U32x4>(src + i), s1 = loadLanes<U32x4>(src + i + 4);
    const U16x8 greenBlue = narrowToHalves(s0, s1), alphaRed = narrowToHalves(s0 >> 16, s1 >> 16);
    const U16x8 alpha = alphaRed >> 8;
    // Alpha 255 gives 1, and 248 * 1 >> 8 is 0, so the source replaces; alpha 128 gives 128 and
    // turns 248 into 124.
    const U16x8 inv = 256 - alpha;
    // Each product stays below 2^16 and each sum below 2^15.
    const U16x8 red = minSmall((alphaRed & 0xFF) + (((((under >> 10) & 0x1F) << 3) * inv) >> 8), full);
    const U16x8 green = minSmall((greenBlue >> 8) + (((((under >> 5) & 0x1F) << 3) * inv) >> 8), full);
    const U16x8 blue = minSmall((greenBlue & 0xFF) + ((((under & 0x1F) << 3) * inv) >> 8), full);
    const U16x8 packed = spanPack555(minSmall(red + ditherLanes, full), minSmall(green + ditherLanes, full),
                                     minSmall(blue + ditherLanes, full));
    // With alpha 0 the packed lanes would still carry the source's colour bytes added in, so those
    // lanes take the old pixel back.
    const U16x8 clear = reinterpret_cast<U16x8>(alpha == 0);
    storeLanes(dst + i, (under & clear) | (packed & ~clear));
  }
  for (; i < n; ++i) dst[i] = pixel_rule::premultipliedOver555(src[i], dst[i], dither.value[i & 3]);
  return {dst + n, src + n};
}
