// render/raster/blend_modes.cpp: source-over and the blend modes.
#include "render/raster/blend_modes.h"

#include <algorithm>

void compositeOver(const RGBI* src, RGBI* dst, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const RGBI& s = src[i];
    if (s.alpha == 0) continue;
    const std::uint32_t k = 256u - s.alpha;
    RGBI& d = dst[i];
    d.blue = std::uint16_t(s.blue + ((d.blue * k) >> 8));
    d.green = std::uint16_t(s.green + ((d.green * k) >> 8));
    d.red = std::uint16_t(s.red + ((d.red * k) >> 8));
    d.alpha = std::uint16_t(s.alpha + ((d.alpha * k) >> 8));
  }
}

void compositeColorOver(const RGBI& s, RGBI* dst, std::int32_t count) {
  const std::uint32_t k = 256u - s.alpha;
  for (std::int32_t i = 0; i < count; ++i) {
    RGBI& d = dst[i];
    d.blue = std::uint16_t(s.blue + ((d.blue * k) >> 8));
    d.green = std::uint16_t(s.green + ((d.green * k) >> 8));
    d.red = std::uint16_t(s.red + ((d.red * k) >> 8));
    d.alpha = std::uint16_t(s.alpha + ((d.alpha * k) >> 8));
  }
}

void compositeArgbOver(const std::uint32_t* argb, RGBI* dst, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t w = argb[i];
    const std::uint32_t a = w >> 24;
    if (a == 0) continue;
    RGBI& d = dst[i];
    const RGBI s = {std::uint16_t(w & 0xff), std::uint16_t((w >> 8) & 0xff), std::uint16_t((w >> 16) & 0xff),
                    std::uint16_t(a)};
    if (a == 255) {
      d = s;
      continue;
    }
    compositeColorOver(s, &d, 1);
  }
}

namespace {

// The alpha of modes 3..7, 10, 13 and 14.
std::int32_t blendAlphaOver(std::int32_t sa, std::int32_t da) {
  return da == 255 ? 255 : sa + div255(da * (255 - sa));
}

std::int32_t blendOverlayChannel(std::int32_t d, std::int32_t s, std::int32_t da, std::int32_t sa) {
  if (da / 2 < d) return d + s - div255(d * (2 * s - sa) + da * (sa - s) + 255);
  return div255(d * (255 - sa) + s * (2 * d - da + 255));
}

std::int32_t blendHardLightChannel(std::int32_t d, std::int32_t s, std::int32_t da, std::int32_t sa) {
  if (sa / 2 < s) return s + d - div255(d * (2 * s - sa) + da * (sa - s) + 255);
  return div255(d * (255 - sa) + s * (2 * d - da + 255));
}

std::int32_t blendChannel(std::int32_t mode, std::int32_t d, std::int32_t s, std::int32_t da, std::int32_t sa) {
  switch (mode) {
    case kBlendMultiply:
      return div255(d * (255 - sa) + s * (d - da + 255));
    case kBlendScreen:
      return div255((d + s) * 255 - d * s);
    case kBlendLighten:
      return std::max(d + div255(s * (255 - da)), s + div255(d * (255 - sa)));
    case kBlendDarken:
      return std::min(d + div255(s * (255 - da)), s + div255(d * (255 - sa)));
    case kBlendDifference:
      return div255((d + s) * 255 - 2 * std::min(d * sa, s * da));
    case kBlendInvert:
      return div255((sa + d) * 255 - 2 * sa * d);
    case kBlendOverlay:
      return blendOverlayChannel(d, s, da, sa);
    default:  // kBlendHardLight
      return blendHardLightChannel(d, s, da, sa);
  }
}

// Channels are kept to 16 bits as the compositing pixel stores them.
std::uint16_t toChannel(std::int32_t v) { return std::uint16_t(v); }

void blendOne(const RGBI& s, RGBI& d, std::int32_t mode) {
  const std::int32_t sa = s.alpha, da = d.alpha;
  switch (mode) {
    case kBlendAdd:
      d = {toChannel(std::min(d.blue + s.blue, 255)), toChannel(std::min(d.green + s.green, 255)),
           toChannel(std::min(d.red + s.red, 255)), toChannel(std::min(da + sa, 255))};
      return;
    case kBlendSubtract:
      d = {toChannel(std::max(d.blue - s.blue, 0)), toChannel(std::max(d.green - s.green, 0)),
           toChannel(std::max(d.red - s.red, 0)), toChannel(std::min(da + sa, 255))};
      return;
    case kBlendAlpha:
      d = {toChannel(div255(sa * d.blue)), toChannel(div255(sa * d.green)), toChannel(div255(sa * d.red)),
           toChannel(div255(sa * da))};
      return;
    case kBlendErase:
      d = {toChannel(div255((255 - sa) * d.blue)), toChannel(div255((255 - sa) * d.green)),
           toChannel(div255((255 - sa) * d.red)), toChannel(div255((255 - sa) * da))};
      return;
    default:
      d = {toChannel(blendChannel(mode, d.blue, s.blue, da, sa)), toChannel(blendChannel(mode, d.green, s.green, da, sa)),
           toChannel(blendChannel(mode, d.red, s.red, da, sa)), toChannel(blendAlphaOver(sa, da))};
      return;
  }
}

bool isBlendMode(std::int32_t mode) { return mode >= kBlendMultiply && mode <= kBlendHardLight; }

}  // namespace

void blendSpan(const RGBI* src, RGBI* dst, std::int32_t count, std::int32_t mode, bool constantSource,
               RasterBlendShader* shader) {
  // No shader program can be compiled here: mode 15 composites as normal.
  (void)shader;
  if (!isBlendMode(mode)) {
    if (constantSource) {
      compositeColorOver(src[0], dst, count);
    } else {
      compositeOver(src, dst, count);
    }
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) blendOne(constantSource ? src[0] : src[i], dst[i], mode);
}

void blendPixel(const RGBI& src, RGBI& dst, std::int32_t mode, RasterBlendShader* shader) {
  (void)shader;
  if (mode == kBlendShader) {
    dst = {255, 255, 0, 0};
    return;
  }
  if (!isBlendMode(mode)) {
    compositeColorOver(src, &dst, 1);
    return;
  }
  blendOne(src, dst, mode);
}
