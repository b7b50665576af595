// text/quillet/core/distance_grid.h: the sample store of the distance-field
// core, a rectangular array of signed 16.16 distances laid over a glyph
// bitmap, positive inside the outline. Sample (i, j) stands for the device
// point (i * cellWidth, j * cellHeight). Every value starts at -128.0 (far
// outside); the distance stages only raise values until the winding pass
// signs them. The render and sampling drivers make one per call.
#pragma once
#include <cstdint>

#include "text/quillet/core/fixed_point.h"

namespace quillet {

inline constexpr std::int32_t kFarDistance = -128 * kFixedOne;

struct DistanceGrid {
  std::int32_t columns;
  std::int32_t rows;
  std::int32_t cellWidth;   // 16.16 device pixels
  std::int32_t cellHeight;
  std::int32_t inverseCellWidth;  // 16.16 cells per device pixel
  std::int32_t inverseCellHeight;
  std::int32_t* values;  // columns * rows, row after row

  std::int32_t& at(std::int32_t column, std::int32_t row) {
    return values[std::int64_t(row) * columns + column];
  }
};

// v (16.16 device pixels) in grid units along an axis whose inverse cell
// size is inverse: samples sit at the whole numbers.
inline std::int32_t toGridUnits(std::int32_t v, std::int32_t inverse) {
  return inverse == kFixedOne ? v : fixedMul(v, inverse);
}

// The shape of the grid over a width x height bitmap for a render kind:
// kind 0 one sample per pixel, kinds 1 and 2 three across each pixel, kinds
// 3 and 4 three down each pixel. values is left null. False for any other
// kind.
bool shapeGridForKind(std::int32_t kind, std::uint16_t width, std::uint16_t height, DistanceGrid& grid);

}  // namespace quillet
