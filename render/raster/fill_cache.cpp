// render/raster/fill_cache.cpp: preparing fills for the target (span
// functions, patterns, ramps, bitmap levels, samplers, lookup tables),
// releasing what that took, and attaching fills with their clip layers.
#include "render/raster/r_color.h"

#include "gc/system_alloc.h"
#include "render/bitmap/sbitmap_core.h"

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
      if (fill->m_samplerState.bitmap != nullptr) fill->m_samplerState.bitmap->unlockBits();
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
      if (fill->bitmap != nullptr && fill->handle != nullptr) fill->bitmap->unlockBits();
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
