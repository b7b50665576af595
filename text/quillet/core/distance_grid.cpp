// text/quillet/core/distance_grid.cpp
#include "text/quillet/core/distance_grid.h"

#include "text/quillet/core/fixed_point.h"

namespace quillet {

// Lays out a grid over a bitmap by first writing one sample per pixel, then tripling the sample
// count along one axis and cutting its cells to a third for the subdivided kinds.
bool shapeGridForKind(std::int32_t kind, std::uint16_t width, std::uint16_t height, DistanceGrid& grid) {
  grid.values = nullptr;
  grid.columns = width;
  grid.rows = height;
  grid.cellWidth = grid.cellHeight = kFixedOne;
  grid.inverseCellWidth = grid.inverseCellHeight = kFixedOne;
  switch (kind) {
    case 0: return true;
    case 1:
    case 2:
      grid.columns = 3 * std::int32_t(width);
      grid.cellWidth = kFixedThird;
      grid.inverseCellWidth = 3 * kFixedOne;
      return true;
    case 3:
    case 4:
      grid.rows = 3 * std::int32_t(height);
      grid.cellHeight = kFixedThird;
      grid.inverseCellHeight = 3 * kFixedOne;
      return true;
    // The one-sample-per-pixel shape is already written to grid by now, so only the result tells a
    // refusal.
    default: return false;
  }
}

}  // namespace quillet
