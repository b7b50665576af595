// render/gpu/blend_state_record.h: the layout of the rasteriser's blend state
// record as the GPU canvas reads it: a MATRIX, the embedded ColorTransform,
// then the clip-layer list (level count, blend mode of each level, each
// level's colour transform or null). The rasteriser defines the record; until
// its header is in the tree this file states the same layout, and it must be
// removed (leaving the include) once the rasteriser's definition arrives.
#pragma once

#if __has_include("render/raster/rasterizer.h")
#include "render/raster/rasterizer.h"
#else
#include <cstdint>

#include "player/core/geometry.h"

struct ColorTransformTable;
class RasterBlendShader;

// A clip layer's colour transform and the table built from it on demand.
struct LayerTransform {
  ColorTransform transform;
  ColorTransformTable* table;
};

struct ClipLayerList {
  static constexpr std::int32_t kMaxLevels = 24;
  std::uint8_t count;                      // levels, at most kMaxLevels
  std::uint8_t start;                      // low 7 bits: first level of the fill's own transforms
  std::uint16_t ids[kMaxLevels];           // layer id per level
  std::uint8_t blendModes[kMaxLevels];     // blend mode per level (1 normal)
  LayerTransform* transforms[kMaxLevels];  // null when the level has none
  RasterBlendShader* shaders[kMaxLevels];  // levels with mode 15
};

struct RBlendState {
  MATRIX matrix;
  ColorTransform colorTransform;
  ClipLayerList layers;
};
#endif
