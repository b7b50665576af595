// render/raster/blend_modes.h: how fill pixels combine with what lies below:
// source-over and the blend modes 3..15 on premultiplied RGBI spans, and the
// helpers that composite spans over a buffer or the target. Spans are at
// most kMaxSpan pixels; callers cut longer runs.
#pragma once

#include <cstdint>
#include <cstring>

#include "player/core/geometry.h"

class RasterBlendShader;

inline constexpr std::int32_t kMaxSpan = 256;

// Sets count pixels to transparent black (every byte zero); nothing for
// count <= 0.
inline void clearPixels(RGBI* pixels, std::int32_t count) {
  if (count > 0) std::memset(pixels, 0, sizeof(RGBI) * std::size_t(count));
}

enum BlendMode : std::uint8_t {
  kBlendOpaque = 0,
  kBlendNormal = 1,
  kBlendLayer = 2,
  kBlendMultiply = 3,
  kBlendScreen = 4,
  kBlendLighten = 5,
  kBlendDarken = 6,
  kBlendDifference = 7,
  kBlendAdd = 8,
  kBlendSubtract = 9,
  kBlendInvert = 10,
  kBlendAlpha = 11,
  kBlendErase = 12,
  kBlendOverlay = 13,
  kBlendHardLight = 14,
  kBlendShader = 15,
};

// (x + (x >> 8) + 1) >> 8 on signed values.
[[nodiscard]] constexpr std::int32_t div255(std::int32_t x) { return (x + (x >> 8) + 1) >> 8; }

// D' = S + D * (256 - Sa) / 256 on every channel; pixels with Sa = 0 leave
// the destination.
void compositeOver(const RGBI* src, RGBI* dst, std::int32_t count);
// The same for one colour (applied even when its alpha is 0).
void compositeColorOver(const RGBI& color, RGBI* dst, std::int32_t count);
// Premultiplied 0xAARRGGBB words over a span: alpha 0 skipped, 255 copied.
void compositeArgbOver(const std::uint32_t* argb, RGBI* dst, std::int32_t count);

// Combines src into dst by mode (constantSource: src is one pixel for the
// whole span). Mode 15 without a shader program composites as normal.
void blendSpan(const RGBI* src, RGBI* dst, std::int32_t count, std::int32_t mode, bool constantSource,
               RasterBlendShader* shader);
// One pixel. Mode 15 without a program gives blue and green 255, red and
// alpha 0 (the marker of a missing shader).
void blendPixel(const RGBI& src, RGBI& dst, std::int32_t mode, RasterBlendShader* shader);
