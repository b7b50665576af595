// render/raster/fill_cache.cpp: preparing fills for the target (span
// functions, patterns, ramps, bitmap levels, samplers, lookup tables),
// releasing what that took, and attaching fills with their clip layers.
#include "render/raster/r_color.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"
#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/mip_levels.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/gpu/canvas.h"
#include "render/raster/bitmap_fill.h"
#include "render/raster/blend_modes.h"
#include "render/raster/fill_spans.h"
#include "render/raster/span_painters.h"
#include "render/raster/color_transform_table.h"
#include "render/raster/glyph_coverage.h"
#include "render/raster/raster_player.h"
#include "render/raster/rasterizer.h"

void RColor::releaseTypeCache() {
  if ((m_cacheBuilt & 0x80) == 0) return;
  m_cacheBuilt &= 0x7f;
  switch (m_type) {
    case kColorBitmap: {
      RBitmapFill* fill = bitmapFill();
      if (fill == nullptr) break;
      // The handle knows whether the sampled level is still there (a bitmap
      // that goes before its fills clears it).
      if (fill->m_handle != nullptr && fill->m_handle->bitmap != nullptr) fill->m_handle->bitmap->unlockBits();
      if (fill->m_handle != nullptr) releaseFillHandle(fill->m_handle, false);
      fill->m_handle = nullptr;
      fill->m_samplerState.bitmap = nullptr;
      Vxgc::systemFreeIfSet(fill->m_colorLut);
      fill->m_colorLut = nullptr;
      break;
    }
    case kColorPerspective: {
      RPerspectiveFill* fill = perspectiveFill();
      if (fill == nullptr) break;
      if (fill->handle != nullptr && fill->handle->bitmap != nullptr) fill->handle->bitmap->unlockBits();
      if (fill->handle != nullptr) releaseFillHandle(fill->handle, false);
      fill->handle = nullptr;
      Vxgc::systemFreeIfSet(fill->colorTable);
      fill->colorTable = nullptr;
      break;
    }
    case kColorGradient: {
      RGradientFill* fill = gradientFill();
      if (fill == nullptr || fill->m_ramp == nullptr) break;
      if (m_raster != nullptr && m_raster->m_player != nullptr) m_raster->m_player->releaseGradientRamp(fill->m_ramp);
      fill->m_ramp = nullptr;
      break;
    }
    case kColorGlyphSubpixel:
    case kColorGlyph8:
      if (densityInfo() != nullptr) densityInfo()->clear();
      break;
    case kColorShader: {
      RShaderFill* fill = shaderFill();
      if (fill == nullptr) break;
      fill->machine = nullptr;
      Vxgc::systemFreeIfSet(fill->colorTable);
      fill->colorTable = nullptr;
      break;
    }
    default:
      break;
  }
}

void RColor::freeCache() {
  releaseTypeCache();
  freeClipLayerList(m_layers);
  m_layers = nullptr;
}

namespace {

bool bitmapUsable(const SBitmapCore* bitmap) {
  if (bitmap == nullptr) return false;
  if (bitmap->m_format == kBitmapVideo) return bitmap->m_videoSource != nullptr;
  return bitmap->m_bits != nullptr || bitmap->m_cacheItem != nullptr || bitmap->m_external;
}

// Nearest integer (ties to even), saturating as the device converts.
std::int32_t fillCacheRint(double v) { return vmpi::armToInt32(std::nearbyint(v)); }

// sqrt(p^2 + q^2) of two 16.16 factors, in 16.16.
double factorLength(std::int32_t p, std::int32_t q) { return std::sqrt(double(p) * p + double(q) * q); }

void buildSolidCache(RColor& color) {
  RRasterizer& raster = *color.m_raster;
  color.m_drawSpan = solidWriterFor(raster.m_format);
  if (color.m_drawSpan == nullptr) color.m_drawSpan = noDrawSpan;
  color.m_blendSpan = solidBlendSpan;
  if (color.m_typeData == nullptr) color.setColorType(kColorSolid);
  const RGBI& c = color.m_rgb;
  std::uint32_t pattern = 0;
  switch (raster.m_format) {
    case kCanvasRgb555: {
      const std::uint32_t v = ((c.red & 0xf8u) << 7) | ((c.green & 0xf8u) << 2) | ((c.blue & 0xffu) >> 3);
      pattern = v | v << 16;
      break;
    }
    case kCanvasRgb24:
      pattern = (c.blue & 0xffu) | (c.green & 0xffu) << 8 | (c.red & 0xffu) << 16;
      break;
    default:
      pattern = (c.alpha & 0xffu) << 24 | (c.red & 0xffu) << 16 | (c.green & 0xffu) << 8 | (c.blue & 0xffu);
      break;
  }
  std::memcpy(color.m_typeData, &pattern, sizeof(pattern));
}

// The next smaller mip level, made on demand in the bitmap's cache; a
// bitmap outside any cache only has the levels it was given.
SBitmapCore* nextMipLevel(SBitmapCore* level) {
  BitmapCache* cache = level->m_cacheItem != nullptr ? level->m_cacheItem->m_cache : nullptr;
  return cache != nullptr ? getMipLevel(level, cache) : level->m_child;
}

// Mip level: halve while the sampled scale stays at 2.0 or more.
void chooseMipLevel(RBitmapFill& fill, SBitmapCore*& level, std::int32_t m[6]) {
  if (level->m_format < kBitmapPalette8 || level->m_format > kBitmapArgb32) return;
  const double ab = double(m[0]) * m[0] + double(m[1]) * m[1], cd = double(m[2]) * m[2] + double(m[3]) * m[3];
  const double ac = double(m[0]) * m[0] + double(m[2]) * m[2], bd = double(m[1]) * m[1] + double(m[3]) * m[3];
  double s = std::sqrt(std::min({ab, cd, ac, bd}));
  while (s >= 0x20000) {
    SBitmapCore* next = nextMipLevel(level);
    if (next == nullptr) break;
    level = next;
    for (int i = 0; i < 6; ++i) m[i] /= 2;
    ++fill.m_mipLevels;
    const double before = s;
    s /= 2;
    if (before < 0x40000) break;
  }
}

// Bitmap fills; false when the fill turned solid and must be built again.
bool buildBitmapCache(RColor& color) {
  RRasterizer& raster = *color.m_raster;
  RBitmapFill& fill = *color.bitmapFill();
  fill.m_mipLevels = 0;
  if (!bitmapUsable(fill.m_bitmap)) {
    color.m_rgb = {0, 0, 0, 0};
    color.setColorType(kColorSolid);
    return false;
  }
  color.m_drawSpan = bitmapSpanWriter;
  color.m_blendSpan = color.m_blendMode != 0 ? bitmapSpanCompositor : bitmapSpanProducer;
  std::int32_t m[6];
  if (fill.m_matrix.form == kMatrixFloat) {
    m[0] = roundToInt32(fill.m_matrix._fp.a * 65536.0f);
    m[1] = roundToInt32(fill.m_matrix._fp.b * 65536.0f);
    m[2] = roundToInt32(fill.m_matrix._fp.c * 65536.0f);
    m[3] = roundToInt32(fill.m_matrix._fp.d * 65536.0f);
  } else {
    m[0] = fill.m_matrix._fixed.a, m[1] = fill.m_matrix._fixed.b, m[2] = fill.m_matrix._fixed.c;
    m[3] = fill.m_matrix._fixed.d;
  }
  m[4] = fill.m_matrix.tx, m[5] = fill.m_matrix.ty;
  SBitmapCore* level = fill.m_bitmap;
  chooseMipLevel(fill, level, m);
  fill.m_levelMatrix = fill.m_matrix;
  if (fill.m_mipLevels > 0) {
    fill.m_levelMatrix = MATRIX{};
    fill.m_levelMatrix._fixed = {m[0], m[1], m[2], m[3]};
    fill.m_levelMatrix.tx = m[4];
    fill.m_levelMatrix.ty = m[5];
  }
  if (level->m_cacheItem != nullptr) level->m_cacheItem->touch();
  const bool wasSoft = level->m_softAlloc;
  level->m_softAlloc = true;
  level->lockBits();
  level->m_softAlloc = wasSoft;
  if (!level->m_external && level->m_format != kBitmapVideo && level->m_bits == nullptr) {
    level->unlockBits();
    color.m_rgb = {0, 0, 0, 0};
    color.m_blendMode = 1;
    color.setColorType(kColorSolid);
    return false;
  }
  fill.m_handle = level->takeFillHandle();
  RSamplerState& state = fill.m_samplerState;
  state = {&color, level, m[0], m[1], &level->m_videoSource, m[2], m[3], 0, 0};
  Vxgc::systemFreeIfSet(fill.m_colorLut);
  fill.m_colorLut = buildColorTransformTable(raster, fill.m_colorTransform, 0);
  fill.m_directCopy = nullptr;
  fill.m_state = 0;
  const bool version8 = raster.m_swfVersion >= 8;
  if (version8) {
    fill.m_state |= kBitmapVersion8;
    if (raster.m_quality & 4) fill.m_state |= kBitmapHighQuality;
    state.offsetX = std::min(m[0], m[2]) < 0 ? std::min(m[0], m[2]) : 0;
    state.offsetY = std::min(m[1], m[3]) < 0 ? std::min(m[1], m[3]) : 0;
  }
  const bool noSmoothing = (fill.m_fillFlags & kBitmapNoSmoothing) != 0;
  const bool oneToOne = std::abs(std::int64_t(m[0])) >= 0x10000 - 15 && std::abs(std::int64_t(m[0])) <= 0x10000 + 16 &&
                        m[1] == 0 && m[2] == 0;
  const bool wholeTranslation = !version8 || ((m[4] & 0xffff) == 0 && (m[5] & 0xffff) == 0);
  const bool nearest = level->m_format == kBitmapVideo || (raster.m_quality & 1) == 0 || noSmoothing ||
                       (oneToOne && wholeTranslation);
  if (nearest) {
    fill.m_sampler = rowSamplerFor(SamplerKind::kNearest, level->m_format, raster.m_literalPaths != 0);
    if (fill.m_colorLut == nullptr) fill.m_directCopy = directCopierFor(level->m_format, raster.m_format);
    if (version8) {
      state.offsetX = wrapAdd(state.offsetX, fillCacheRint(factorLength(m[0], m[2]) / 2));
      state.offsetY = wrapAdd(state.offsetY, fillCacheRint(factorLength(m[1], m[3]) / 2));
    }
    return true;
  }
  fill.m_state |= kBitmapSmoothed;
  if (version8) {
    fill.m_sampler = rowSamplerFor(SamplerKind::kFiltered, level->m_format, raster.m_literalPaths != 0);
    state.offsetX = wrapSub(state.offsetX, fillCacheRint((65536 - factorLength(m[0], m[2])) / 2));
    state.offsetY = wrapSub(state.offsetY, fillCacheRint((65536 - factorLength(m[1], m[3])) / 2));
  } else {
    fill.m_sampler = rowSamplerFor(color.m_blendMode != 0 ? SamplerKind::kSmoothedCompositing
                                                          : SamplerKind::kSmoothedOpaque,
                                   level->m_format, raster.m_literalPaths != 0);
  }
  return true;
}

bool buildGradientCache(RColor& color) {
  RRasterizer& raster = *color.m_raster;
  RGradientFill& g = *color.gradientFill();
  if (g.m_ramp == nullptr && raster.m_player != nullptr) {
    g.m_ramp = raster.m_player->acquireGradientRamp(g.gradient, g.spreadInterp);
  }
  if (g.m_ramp == nullptr) {
    // Painted as its fallback colour; the next paint tries again.
    color.m_drawSpan = colorDrawSpan;
    color.m_blendSpan = solidBlendSpan;
    return false;
  }
  color.m_drawSpan = gradientChunkDriver;
  color.m_blendSpan = gradientBlendSpan;
  return true;
}

void buildPerspectiveCache(RColor& color) {
  RRasterizer& raster = *color.m_raster;
  RPerspectiveFill& p = *color.perspectiveFill();
  if (!bitmapUsable(p.bitmap)) {
    color.setColorType(kColorSolid);
    buildSolidCache(color);
    return;
  }
  color.m_drawSpan = perspectiveChunkDriver;
  color.m_blendSpan = perspectiveBlendSpan;
  p.bitmap->lockBits();
  p.handle = p.bitmap->takeFillHandle();
  const ColorTransform& ct = p.colorTransform;
  const bool identity = ct.aa == 256 && ct.ra == 256 && ct.ga == 256 && ct.ba == 256 && ct.ab == 0 && ct.rb == 0 &&
                        ct.gb == 0 && ct.bb == 0;
  Vxgc::systemFreeIfSet(p.colorTable);
  p.colorTable = nullptr;
  if (!(identity && raster.m_swfVersion >= 7)) {
    if (!identity) {
      p.colorTable = static_cast<ColorTransformTable*>(Vxgc::systemAlloc(sizeof(ColorTransformTable), Vxgc::kZero));
      p.colorTable->mode = (ct.aa < 256 || ct.ab < 0 || color.m_blendMode != 0) ? 1 : 0;
      const bool alphaOnly = ct.ra == 256 && ct.ga == 256 && ct.ba == 256 && ct.rb == 0 && ct.gb == 0 && ct.bb == 0 &&
                             ct.ab == 0 && ct.aa <= 256;
      if (raster.m_swfVersion >= 7 && alphaOnly) {
        p.colorTable->mode = kColorTableAlphaScale;
        p.colorTable->alphaMul = ct.aa;
      } else {
        buildChannelMap(ct.ra, ct.rb, p.colorTable->red);
        buildChannelMap(ct.ga, ct.gb, p.colorTable->green);
        buildChannelMap(ct.ba, ct.bb, p.colorTable->blue);
        buildChannelMap(ct.aa, ct.ab, p.colorTable->alpha);
        p.colorTable->alpha[0] = 0;
        p.colorTable->blueMul = ct.ba, p.colorTable->greenMul = ct.ga, p.colorTable->redMul = ct.ra;
        p.colorTable->alphaMul = ct.aa, p.colorTable->blueAdd = ct.bb, p.colorTable->greenAdd = ct.gb;
        p.colorTable->redAdd = ct.rb, p.colorTable->alphaAdd = ct.ab;
      }
    }
  }
  const bool smooth = p.bitmap->m_format != kBitmapVideo && (raster.m_quality & 1) != 0 && (p.flags & 1) != 0;
  p.sampler = rowSamplerFor(smooth ? SamplerKind::kSmoothedCompositing : SamplerKind::kNearest, p.bitmap->m_format,
                            raster.m_literalPaths != 0);
  p.directCopy = p.colorTable == nullptr && !smooth ? directCopierFor(p.bitmap->m_format, raster.m_format) : nullptr;
}

void buildShaderCache(RColor& color) {
  RRasterizer& raster = *color.m_raster;
  RShaderFill& s = *color.shaderFill();
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  if (s.matrix.form == kMatrixFloat) {
    a = roundToInt32(s.matrix._fp.a * 65536.0f), b = roundToInt32(s.matrix._fp.b * 65536.0f);
    c = roundToInt32(s.matrix._fp.c * 65536.0f), d = roundToInt32(s.matrix._fp.d * 65536.0f);
  } else {
    a = s.matrix._fixed.a, b = s.matrix._fixed.b, c = s.matrix._fixed.c, d = s.matrix._fixed.d;
  }
  s.offsetX = wrapSub(std::min(std::min(a, c), 0), fillCacheRint((65536 - factorLength(a, b)) / 2));
  s.offsetY = wrapSub(std::min(std::min(b, d), 0), fillCacheRint((65536 - factorLength(c, d)) / 2));
  Vxgc::systemFreeIfSet(s.colorTable);
  s.colorTable = buildColorTransformTable(raster, s.colorTransform, 0);
  color.m_drawSpan = noDrawSpan;
  color.m_blendSpan = shaderBlendSpan;
}

}  // namespace

void RColor::buildCache() {
  if (m_cacheBuilt & 0x80) return;
  if (m_raster == nullptr || m_raster->m_canvas == nullptr) {
    m_drawSpan = noDrawSpan;
    m_blendSpan = noBlendSpan;
    return;
  }
  // A fill that degrades to solid (no bitmap bits) is built again as such.
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (m_type) {
      case kColorSolid:
        buildSolidCache(*this);
        break;
      case kColorBitmap:
        if (!buildBitmapCache(*this)) continue;
        break;
      case kColorGradient:
        if (!buildGradientCache(*this)) return;  // stays unbuilt: the next paint tries again
        break;
      case kColorGlyphSubpixel:
        m_drawSpan = noDrawSpan;
        m_blendSpan = glyphSubpixelBlendSpan;
        break;
      case kColorGlyph8:
        m_drawSpan = noDrawSpan;
        m_blendSpan = glyph8BlendSpan;
        break;
      case kColorPerspective:
        buildPerspectiveCache(*this);
        break;
      case kColorShader:
        buildShaderCache(*this);
        break;
      default:
        break;
    }
    break;
  }
  m_cacheBuilt |= 0x80;
  m_runX[0] = m_runX[1] = -32768;
}

void RRasterizer::attachColors(REdge* edges, RColor* fills, RColor* clip, const ClipLayerList* layers) {
  while (fills != nullptr && fills->m_type == kColorSolid && fills->m_rgb.alpha == 0) fills = fills->m_next;
  if (fills == nullptr) return;
  addEdges(edges);
  if (layers != nullptr && layers->count > 0) {
    m_layerCounter = std::int32_t(std::uint32_t(layers->ids[std::min<std::int32_t>(layers->count, ClipLayerList::kMaxLevels) - 1]) << 16) |
                     (m_layerCounter & 0xffff);
  }
  for (RColor* fill = fills; fill != nullptr; fill = fill->m_next) {
    fill->m_depth = (fill->m_depth & 0xffff) | std::int32_t(std::uint32_t(m_layerCounter) & 0xffff0000u);
    fill->m_stackPrev = nullptr;
    fill->m_clipInfo = clip;
    if (fill->m_type == kColorBitmap && fill->bitmapFill() != nullptr && fill->bitmapFill()->m_bitmap != nullptr &&
        fill->bitmapFill()->m_bitmap->m_cacheItem != nullptr) {
      fill->bitmapFill()->m_bitmap->m_cacheItem->touch();
    }
    freeClipLayerList(fill->m_layers);
    fill->m_layers = nullptr;
    if (layers == nullptr || layers->count == 0) continue;
    m_hasLayers = 1;
    auto* copy = static_cast<ClipLayerList*>(Vxgc::systemAlloc(sizeof(ClipLayerList), Vxgc::kZero));
    const std::int32_t count = std::min<std::int32_t>(layers->count, ClipLayerList::kMaxLevels);
    copy->count = std::uint8_t(count);
    copy->start = layers->start;
    for (std::int32_t i = 0; i < count; ++i) {
      copy->ids[i] = layers->ids[i];
      copy->blendModes[i] = layers->blendModes[i];
      copy->shaders[i] = layers->shaders[i];
      if (layers->transforms[i] != nullptr) {
        auto* record = static_cast<LayerTransform*>(Vxgc::systemAlloc(sizeof(LayerTransform), Vxgc::kZero));
        record->transform = layers->transforms[i]->transform;
        copy->transforms[i] = record;
      }
    }
    // A top level that blends gets a normal level above it, so the fill's
    // own compositing stays inside the group.
    if (copy->blendModes[count - 1] != kBlendNormal && count < ClipLayerList::kMaxLevels) {
      copy->ids[count] = copy->ids[count - 1];
      copy->blendModes[count] = kBlendNormal;
      copy->count = std::uint8_t(count + 1);
    }
    fill->m_layers = copy;
    fill->m_blendMode = kBlendNormal;
    switch (fill->m_type) {
      case kColorSolid:
        fill->m_drawSpan = solidWriterFor(m_format) != nullptr ? solidWriterFor(m_format) : noDrawSpan;
        fill->m_blendSpan = solidBlendSpan;
        break;
      case kColorBitmap:
        fill->m_drawSpan = bitmapSpanWriter;
        fill->m_blendSpan = bitmapSpanCompositor;
        break;
      case kColorGradient:
        fill->m_drawSpan = gradientChunkDriver;
        fill->m_blendSpan = gradientBlendSpan;
        break;
      case kColorGlyphSubpixel:
        fill->m_blendSpan = glyphSubpixelBlendSpan;
        break;
      case kColorGlyph8:
        fill->m_blendSpan = glyph8BlendSpan;
        break;
      case kColorPerspective:
        fill->m_drawSpan = perspectiveChunkDriver;
        fill->m_blendSpan = perspectiveBlendSpan;
        break;
      case kColorShader:
        fill->m_blendSpan = shaderBlendSpan;
        break;
      default:
        break;
    }
  }
  m_layerCounter = wrapAdd(m_layerCounter, 0x10000);
}
