// render/raster/color_transform_table.cpp: colour lookup tables of fills and
// clip layers, and their application to premultiplied spans.
#include "render/raster/color_transform_table.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "render/raster/rasterizer.h"

void buildChannelMap(std::int32_t mul, std::int32_t add, std::uint8_t* map) {
  for (std::int32_t k = 0; k < 256; ++k) {
    // floor division: an arithmetic shift of the 32-bit sum.
    map[k] = std::uint8_t(std::clamp((add * 256 + k * mul) >> 8, 0, 255));
  }
}

namespace {

bool isAlphaOnlyTransform(const ColorTransform& ct) {
  return ct.aa >= 0 && ct.aa <= 256 && ct.ra == 256 && ct.ga == 256 && ct.ba == 256 && ct.rb == 0 && ct.gb == 0 &&
         ct.bb == 0;
}

void fillTableTerms(ColorTransformTable& table, const ColorTransform& ct) {
  table.blueMul = ct.ba;
  table.greenMul = ct.ga;
  table.redMul = ct.ra;
  table.alphaMul = ct.aa;
  table.blueAdd = ct.bb;
  table.greenAdd = ct.gb;
  table.redAdd = ct.rb;
  table.alphaAdd = ct.ab;
  buildChannelMap(ct.ra, ct.rb, table.red);
  buildChannelMap(ct.ga, ct.gb, table.green);
  buildChannelMap(ct.ba, ct.bb, table.blue);
  buildChannelMap(ct.aa, ct.ab, table.alpha);
  // Fully transparent pixels stay transparent.
  table.alpha[0] = 0;
}

}  // namespace

ColorTransformTable* buildColorTransformTable(const RRasterizer& raster, const ColorTransform& ct,
                                              std::int32_t transparent) {
  if (ct.flags == 0) return nullptr;
  const bool alphaOnly = isAlphaOnlyTransform(ct);
  const bool newRules = raster.m_swfVersion > 6;
  if (newRules && alphaOnly && ct.ab == 0 && ct.aa == 256) return nullptr;
  auto* table =
      static_cast<ColorTransformTable*>(Vxgc::systemAlloc(sizeof(ColorTransformTable), Vxgc::kZero | Vxgc::kCanFail));
  if (table == nullptr) return nullptr;
  table->mode = (ct.aa < 256 || ct.ab < 0) ? std::uint8_t(kColorTableUnpremultiply) : std::uint8_t(transparent);
  if (newRules && alphaOnly && ct.ab == 0) {
    table->mode = kColorTableAlphaScale;
    table->alphaMul = ct.aa;
    return table;
  }
  fillTableTerms(*table, ct);
  return table;
}

bool buildLayerTransformTable(ClipLayerList& layers, std::int32_t index) {
  if (index < 0 || index >= layers.count) return false;
  LayerTransform* record = layers.transforms[index];
  if (record == nullptr || record->transform.flags == 0) return false;
  if (record->table != nullptr) return true;
  auto* table =
      static_cast<ColorTransformTable*>(Vxgc::systemAlloc(sizeof(ColorTransformTable), Vxgc::kZero | Vxgc::kCanFail));
  if (table == nullptr) return false;
  const ColorTransform& ct = record->transform;
  if (isAlphaOnlyTransform(ct) && ct.ab == 0) {
    table->mode = kColorTableAlphaScale;
    table->alphaMul = ct.aa;
  } else {
    table->mode = kColorTableUnpremultiply;
    fillTableTerms(*table, ct);
  }
  record->table = table;
  return true;
}

ColorTransformTable* nextLayerTransformTable(ClipLayerList& layers, std::int32_t* cursor) {
  const std::int32_t start = layers.start & 0x7f;
  if (cursor == nullptr || (layers.start & ClipLayerList::kWalkFlag) == 0) {
    return buildLayerTransformTable(layers, start) ? layers.transforms[start]->table : nullptr;
  }
  for (std::int32_t index = start + *cursor; index < layers.count; ++index) {
    if (buildLayerTransformTable(layers, index)) {
      *cursor = index - start + 1;
      return layers.transforms[index]->table;
    }
  }
  *cursor = layers.count - start;
  return nullptr;
}

void applyColorTransformTable(const ColorTransformTable& table, RGBI* pixels, std::int32_t count) {
  switch (table.mode) {
    case kColorTableDirect:
      for (std::int32_t i = 0; i < count; ++i) {
        RGBI& p = pixels[i];
        p.red = table.red[p.red & 0xff];
        p.green = table.green[p.green & 0xff];
        p.blue = table.blue[p.blue & 0xff];
        p.alpha = table.alpha[p.alpha & 0xff];
      }
      return;
    case kColorTableAlphaScale: {
      const std::int32_t aa = table.alphaMul;
      for (std::int32_t i = 0; i < count; ++i) {
        RGBI& p = pixels[i];
        p.red = std::uint16_t((aa * p.red) >> 8);
        p.green = std::uint16_t((aa * p.green) >> 8);
        p.blue = std::uint16_t((aa * p.blue) >> 8);
        p.alpha = std::uint16_t((aa * p.alpha) >> 8);
      }
      return;
    }
    default:
      for (std::int32_t i = 0; i < count; ++i) {
        RGBI& p = pixels[i];
        const std::int32_t a = p.alpha & 0xff;
        const std::int32_t m = table.alpha[a];
        if (m == 0) {
          p = {0, 0, 0, 0};
          continue;
        }
        std::int32_t r = p.red & 0xff, g = p.green & 0xff, b = p.blue & 0xff;
        if (a != 255) {
          r = ((unpremultiplyTable[a] * r) >> 8) & 0xff;
          g = ((unpremultiplyTable[a] * g) >> 8) & 0xff;
          b = ((unpremultiplyTable[a] * b) >> 8) & 0xff;
        }
        p.red = std::uint16_t((table.red[r] * (m + 1)) >> 8);
        p.green = std::uint16_t((table.green[g] * (m + 1)) >> 8);
        p.blue = std::uint16_t((table.blue[b] * (m + 1)) >> 8);
        p.alpha = std::uint16_t(m);
      }
      return;
  }
}

void freeClipLayerList(ClipLayerList* layers) {
  if (layers == nullptr) return;
  for (std::int32_t i = 0; i < layers->count; ++i) {
    LayerTransform* record = layers->transforms[i];
    if (record == nullptr) continue;
    Vxgc::systemFreeIfSet(record->table);
    Vxgc::systemFree(record);
  }
  Vxgc::systemFree(layers);
}
