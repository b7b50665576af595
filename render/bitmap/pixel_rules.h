// render/bitmap/pixel_rules.h: what each row converter does to one pixel,
// stated pixel by pixel. The converters handle most of a row several
// pixels at a time and the rest through these; the tests hold every whole
// row to them, bit for bit, whatever the bytes (premultiplied or not).
// Dither values d are 0..7 from the 4x4 table below.
#pragma once

#include <cstdint>

// Added to blue, green and red (saturating) before truncation to 5 bits,
// indexed [row & 3][column & 3].
inline constexpr std::uint8_t spanDither4x4[4][4] = {{7, 0, 5, 1}, {2, 6, 4, 3}, {4, 3, 7, 2}, {0, 6, 1, 5}};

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
// 0x??RRGGBB to 5-6-5.
[[nodiscard]] constexpr std::uint16_t packRgb565(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800u) | ((rgb >> 5) & 0x07E0u) | ((rgb >> 3) & 0x001Fu));
}

// 5-bit to 8-bit: 0 stays 0, v becomes 8v + 7; 6-bit: 4v + 3.
[[nodiscard]] constexpr std::uint32_t expandFive(std::uint32_t v) { return v == 0 ? 0 : 8 * v + 7; }
[[nodiscard]] constexpr std::uint32_t expandSix(std::uint32_t v) { return v == 0 ? 0 : 4 * v + 3; }

// The dither words added to 0x??RRGGBB: the same d on the three channels
// for 5-5-5, half of it on green for 5-6-5.
[[nodiscard]] constexpr std::uint32_t ditherWord555(std::uint32_t d) { return d * 0x00010101u; }
[[nodiscard]] constexpr std::uint32_t ditherWord565(std::uint32_t d) { return (d << 16) | ((d / 2) << 8) | d; }

namespace pixel_rule {

[[nodiscard]] constexpr std::uint16_t rgb565To555(std::uint16_t p) {
  return static_cast<std::uint16_t>(((p >> 1) & 0x7FE0) | (p & 0x1F));
}

[[nodiscard]] constexpr std::uint16_t rgb555To565(std::uint16_t p) {
  const std::uint32_t g5 = (p >> 5) & 0x1F;
  const std::uint32_t g6 = (g5 << 1) | (g5 >> 4);
  return static_cast<std::uint16_t>(((p & 0x7C00u) << 1) | (g6 << 5) | (p & 0x1Fu));
}

// Opaque 0xFFRRGGBB; bit 15 of a 5-5-5 pixel is ignored.
[[nodiscard]] constexpr std::uint32_t rgb555To32(std::uint16_t p) {
  return 0xFF000000u | expandFive((p >> 10) & 0x1F) << 16 | expandFive((p >> 5) & 0x1F) << 8 | expandFive(p & 0x1F);
}
[[nodiscard]] constexpr std::uint32_t rgb565To32(std::uint16_t p) {
  return 0xFF000000u | expandFive(p >> 11) << 16 | expandSix((p >> 5) & 0x3F) << 8 | expandFive(p & 0x1F);
}

[[nodiscard]] constexpr std::uint16_t opaqueTo555(std::uint32_t s, std::uint32_t d) {
  return packRgb555(addBytesSaturating(s, ditherWord555(d)));
}
[[nodiscard]] constexpr std::uint16_t opaqueTo565(std::uint32_t s, std::uint32_t d) {
  return packRgb565(addBytesSaturating(s, ditherWord565(d)));
}

// A premultiplied pixel over a 5-5-5 one: alpha 0 leaves it, alpha 255 gives
// inv = 1, whose products vanish (the source replaces). A source above its
// alpha saturates instead of spilling into the next channel.
[[nodiscard]] constexpr std::uint16_t premultipliedOver555(std::uint32_t s, std::uint16_t under, std::uint32_t d) {
  const std::uint32_t a = s >> 24;
  if (a == 0) return under;
  const std::uint32_t inv = 256 - a;
  const std::uint32_t red = ((((under >> 10) & 0x1Fu) << 3) * inv) >> 8;
  const std::uint32_t green = ((((under >> 5) & 0x1Fu) << 3) * inv) >> 8;
  const std::uint32_t blue = (((under & 0x1Fu) << 3) * inv) >> 8;
  const std::uint32_t sum = addBytesSaturating(s & 0x00FFFFFFu, (red << 16) | (green << 8) | blue);
  return packRgb555(addBytesSaturating(sum, ditherWord555(d)));
}

// The same over 5-6-5, whose channels widen as expandFive and expandSix.
[[nodiscard]] constexpr std::uint16_t premultipliedOver565(std::uint32_t s, std::uint16_t under, std::uint32_t d) {
  const std::uint32_t a = s >> 24;
  if (a == 0) return under;
  const std::uint32_t inv = 256 - a;
  const std::uint32_t red = (expandFive(under >> 11) * inv) >> 8;
  const std::uint32_t green = (expandSix((under >> 5) & 0x3F) * inv) >> 8;
  const std::uint32_t blue = (expandFive(under & 0x1F) * inv) >> 8;
  const std::uint32_t sum = addBytesSaturating(s & 0x00FFFFFFu, (red << 16) | (green << 8) | blue);
  return packRgb565(addBytesSaturating(sum, ditherWord565(d)));
}

// Channel by channel (c + under x (256 - a) / 256) mod 256, the alpha byte
// too; alpha 0 leaves the pixel whatever the source's colour bytes hold.
[[nodiscard]] constexpr std::uint32_t premultipliedOver32(std::uint32_t s, std::uint32_t under) {
  const std::uint32_t a = s >> 24;
  if (a == 0) return under;
  const std::uint32_t inv = 256 - a;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    out |= ((((s >> shift) & 0xFFu) + ((((under >> shift) & 0xFFu) * inv) >> 8)) & 0xFFu) << shift;
  }
  return out;
}

// 24-bit pixels as 0x00RRGGBB (blue the first byte in memory).
[[nodiscard]] constexpr std::uint32_t premultipliedOver24(std::uint32_t s, std::uint32_t under) {
  return premultipliedOver32(s, under) & 0x00FFFFFFu;
}

}  // namespace pixel_rule
