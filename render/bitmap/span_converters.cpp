// render/bitmap/span_converters.cpp: dithered 32-to-555 rows on whole words,
// with byte-wise saturating additions the compiler can vectorise.
#include "render/bitmap/span_converters.h"

namespace {

// The dither value of a column as a word added to blue, green and red.
constexpr std::uint32_t spanDitherWord(std::uint32_t d) { return d * 0x00010101u; }

}  // namespace

SpanConvertEnd convertOpaqueSpanTo555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  std::int32_t n = args.count > 0 ? args.count : 0;
  std::int32_t column = args.column;
  const std::uint8_t* ditherRow = spanDither4x4[args.row & 3];
  // A destination off a 4-byte boundary gets its first pixel alone, so that
  // the bulk is written in whole aligned words.
  if (n > 0 && (reinterpret_cast<std::uintptr_t>(dst) & 3) != 0) {
    *dst++ = packRgb555(addBytesSaturating(*src++, spanDitherWord(ditherRow[column & 3])));
    ++column;
    --n;
  }
  // The row's four dither words, index 0 being the next column's.
  std::uint32_t dither[4];
  for (int i = 0; i < 4; ++i) dither[i] = spanDitherWord(ditherRow[(column + i) & 3]);
  // Four pixels a step, each lane with its own fixed dither word.
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) dst[i + k] = packRgb555(addBytesSaturating(src[i + k], dither[k]));
  }
  for (; i < n; ++i) dst[i] = packRgb555(addBytesSaturating(src[i], dither[i & 3]));
  return {dst + n, src + n};
}

SpanConvertEnd blendPremultipliedSpanOver555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  const std::uint8_t* ditherRow = spanDither4x4[args.row & 3];
  std::uint32_t dither[4];
  for (int i = 0; i < 4; ++i) dither[i] = spanDitherWord(ditherRow[(args.column + i) & 3]);
  const std::int32_t count = args.count > 0 ? args.count : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t s = src[i];
    const std::uint32_t a = s >> 24;
    const std::uint32_t d = dst[i];
    // Alpha 255 gives inv = 1, whose products vanish: the source replaces.
    const std::uint32_t inv = 256 - a;
    const std::uint32_t red = ((((d >> 10) & 0x1F) << 3) * inv) >> 8;
    const std::uint32_t green = ((((d >> 5) & 0x1F) << 3) * inv) >> 8;
    const std::uint32_t blue = (((d & 0x1F) << 3) * inv) >> 8;
    // A premultiplied source never overflows a channel here; a malformed
    // one saturates instead of spilling into its neighbour.
    const std::uint32_t under = addBytesSaturating(s & 0x00FFFFFFu, (red << 16) | (green << 8) | blue);
    const std::uint16_t blended = packRgb555(addBytesSaturating(under, dither[i & 3]));
    dst[i] = a == 0 ? static_cast<std::uint16_t>(d) : blended;
  }
  return {dst + count, src + count};
}
