// render/raster/color_transform_table.h: the colour lookup tables through
// which bitmap, perspective and shader fills and clip layers recolour their
// premultiplied pixels, and the clip-layer list a fill is painted inside.
// A table is built from a ColorTransform once per paint and applied span by
// span; building never fails the paint (no table: no recolouring).
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

class RRasterizer;
class RasterBlendShader;

enum ColorTableMode : std::uint8_t {
  kColorTableDirect = 0,         // every channel through its map
  kColorTableUnpremultiply = 1,  // unpremultiply, map, premultiply by the new alpha
  kColorTableAlphaScale = 3,     // every channel times the alpha multiplier / 256
};

struct ColorTransformTable {
  std::uint8_t red[256];
  std::uint8_t green[256];
  std::uint8_t blue[256];
  std::uint8_t alpha[256];
  std::uint8_t mode;  // ColorTableMode
  // Copies of the terms: multipliers blue, green, red, alpha, then adds.
  std::int16_t blueMul, greenMul, redMul, alphaMul;
  std::int16_t blueAdd, greenAdd, redAdd, alphaAdd;
};

// A clip layer's colour transform and the table built from it on demand.
struct LayerTransform {
  ColorTransform transform;
  ColorTransformTable* table;  // owned; null until built
};

// The clip-layer stack a fill is painted inside. Two fills belong to the
// same group at level k when both lists have more than k levels and equal
// ids at k. The walk flag of `start` tells painters to apply the transforms
// of every level from the start upwards.
struct ClipLayerList {
  static constexpr std::int32_t kMaxLevels = 24;
  static constexpr std::uint8_t kWalkFlag = 0x80;
  std::uint8_t count;                      // levels, at most kMaxLevels
  std::uint8_t start;                      // low 7 bits: first level of the fill's own transforms
  std::uint16_t ids[kMaxLevels];           // layer id per level
  std::uint8_t blendModes[kMaxLevels];     // blend mode per level (1 normal)
  LayerTransform* transforms[kMaxLevels];  // owned by a fill's copy; null when none
  RasterBlendShader* shaders[kMaxLevels];  // levels with mode 15
};

// map[k] = clamp(floor((add * 256 + k * mul) / 256), 0, 255).
void buildChannelMap(std::int32_t mul, std::int32_t add, std::uint8_t* map);
// The table of a bitmap, perspective or shader fill's transform, or null:
// for the identity, for a pure alpha factor of 1 on content above version 6,
// and when the allocation fails. `transparent` (0 or 1) is the mode of a
// transform that keeps alpha. The caller frees the table (Vxgc::systemFree).
[[nodiscard]] ColorTransformTable* buildColorTransformTable(const RRasterizer& raster, const ColorTransform& ct,
                                                            std::int32_t transparent);
// Builds the table of level `index` when missing; false when the level has
// no transform or an identity one.
bool buildLayerTransformTable(ClipLayerList& layers, std::int32_t index);
// The next table of the enclosing levels. Without a cursor, or without the
// walk flag, the table of the start level (or null); with both, the first
// level from start + *cursor upwards whose table can be built, the cursor
// moving past it; null when none remains.
[[nodiscard]] ColorTransformTable* nextLayerTransformTable(ClipLayerList& layers, std::int32_t* cursor);
// Applies the table to premultiplied pixels in place.
void applyColorTransformTable(const ColorTransformTable& table, RGBI* pixels, std::int32_t count);
// Frees a list copied for a fill with the tables of its levels.
void freeClipLayerList(ClipLayerList* layers);
