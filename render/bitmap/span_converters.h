// render/bitmap/span_converters.h: the two dithered row converters from
// 32-bit pixels into 16-bit 5-5-5 targets: opaque pixels copied (canvas
// format 7 to 4) and premultiplied pixels composited over what is there
// (format 8 over 4). They are the (4, 7) and (4, 8) entries of the row
// converter table.
#pragma once

#include <cstdint>

// Added to blue, green and red (saturating) before truncation to 5 bits,
// indexed [row & 3][column & 3].
inline constexpr std::uint8_t spanDither4x4[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};

struct SpanConvertArgs {
  std::uint16_t* destination;   // first 16-bit pixel to write
  const std::uint32_t* source;  // first 0xAARRGGBB pixel to read
  std::int32_t count;           // pixels in the row
  std::int32_t row;             // y of the row: the dither row
  std::int32_t column;          // x of the first pixel: the dither column
};

// The positions after the last pixel.
struct SpanConvertEnd {
  std::uint16_t* destination;
  const std::uint32_t* source;
};

SpanConvertEnd convertOpaqueSpanTo555(const SpanConvertArgs& args);
// Alpha 0 leaves the destination pixel; alpha 255 replaces it.
SpanConvertEnd blendPremultipliedSpanOver555(const SpanConvertArgs& args);

// Adds each byte of b to the byte of a, saturating at 255 (no carries
// between bytes).
[[nodiscard]] constexpr std::uint32_t addBytesSaturating(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t low = (a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu);
  const std::uint32_t highDiffers = (a ^ b) & 0x80808080u;
  const std::uint32_t carry = ((a & b) | (low & highDiffers)) & 0x80808080u;
  return (low ^ highDiffers) | ((carry >> 7) * 0xFFu);
}

// 0x??RRGGBB to 5-5-5 (bit 15 clear).
[[nodiscard]] constexpr std::uint16_t packRgb555(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 9) & 0x7C00u) | ((rgb >> 6) & 0x03E0u) | ((rgb >> 3) & 0x001Fu));
}
