// render/bitmap/span_converters.cpp: dithered 32-to-555 rows on whole words.
#include "render/bitmap/span_converters.h"

#include <cstring>

namespace {

// The dither value of a column as a word added to blue, green and red.
constexpr std::uint32_t spanDitherWord(std::uint32_t d) { return d * 0x00010101u; }

// Two pixels in one aligned 32-bit store, the first at the lower address.
void storeTwo555(std::uint16_t* destination, std::uint16_t first, std::uint16_t second) {
  const std::uint16_t pair[2] = {first, second};
  std::uint32_t word;
  std::memcpy(&word, pair, sizeof(word));
  std::memcpy(destination, &word, sizeof(word));
}

}  // namespace

SpanConvertEnd convertOpaqueSpanTo555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  std::int32_t n = args.count;
  const std::uint8_t* ditherRow = spanDither4x4[args.row & 3];
  // The row's four dither words, rotated so that index 0 is the next column.
  std::uint32_t dither[4];
  for (int i = 0; i < 4; ++i) dither[i] = spanDitherWord(ditherRow[(args.column + i) & 3]);
  const auto rotate = [&dither] {
    const std::uint32_t first = dither[0];
    dither[0] = dither[1];
    dither[1] = dither[2];
    dither[2] = dither[3];
    dither[3] = first;
  };
  if (n > 0 && (reinterpret_cast<std::uintptr_t>(dst) & 3) != 0) {
    *dst++ = packRgb555(addBytesSaturating(*src++, dither[0]));
    rotate();
    --n;
  }
  for (; n >= 4; n -= 4) {
    const std::uint16_t p0 = packRgb555(addBytesSaturating(src[0], dither[0]));
    const std::uint16_t p1 = packRgb555(addBytesSaturating(src[1], dither[1]));
    const std::uint16_t p2 = packRgb555(addBytesSaturating(src[2], dither[2]));
    const std::uint16_t p3 = packRgb555(addBytesSaturating(src[3], dither[3]));
    storeTwo555(dst, p0, p1);
    storeTwo555(dst + 2, p2, p3);
    dst += 4;
    src += 4;
  }
  for (; n > 0; --n) {
    *dst++ = packRgb555(addBytesSaturating(*src++, dither[0]));
    rotate();
  }
  return {dst, src};
}

SpanConvertEnd blendPremultipliedSpanOver555(const SpanConvertArgs& args) {
  std::uint16_t* dst = args.destination;
  const std::uint32_t* src = args.source;
  const std::uint8_t* ditherRow = spanDither4x4[args.row & 3];
  for (std::int32_t i = 0; i < args.count; ++i) {
    std::uint32_t s = src[i];
    const std::uint32_t a = s >> 24;
    if (a == 0) continue;
    if (a < 255) {
      const std::uint32_t d = dst[i];
      const std::uint32_t inv = 256 - a;
      const std::uint32_t red = ((((d >> 10) & 0x1F) << 3) * inv) >> 8;
      const std::uint32_t green = ((((d >> 5) & 0x1F) << 3) * inv) >> 8;
      const std::uint32_t blue = (((d & 0x1F) << 3) * inv) >> 8;
      // A premultiplied source never overflows a channel here; a malformed
      // one saturates instead of spilling into its neighbour.
      s = addBytesSaturating(s & 0x00FFFFFFu, (red << 16) | (green << 8) | blue);
    }
    dst[i] = packRgb555(addBytesSaturating(s, spanDitherWord(ditherRow[(args.column + i) & 3])));
  }
  return {dst + (args.count > 0 ? args.count : 0), src + (args.count > 0 ? args.count : 0)};
}
