// player/display/render_transform.h: RenderTransform, what the render pass
// hands from a parent to each child: the matrix to device units, the
// accumulated colour transform and the stack of blend layers (at most 24)
// the child paints inside. Always copied, never shared: a copy owns fresh
// colour-transform records of its layers, freed by freeLayerRecords when the
// child has been drawn.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/raster/color_transform_table.h"

struct RenderTransform {
  MATRIX matrix;
  ColorTransform colorTransform;
  // count, the flag byte (start), ids, blend modes, owned transform records
  // and (unowned) shaders of the layers.
  ClipLayerList layers{};

  // matrix and colour transform copied; the source's layers taken (count
  // capped at 24), each with a fresh copy of its transform record, the
  // entries above the count cleared.
  void copyFrom(const RenderTransform& source);
  void freeLayerRecords();
  [[nodiscard]] bool hasLayers() const { return layers.count > 0; }
};
