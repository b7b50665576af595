// text/quillet/core/distance_grid.cpp
#include "text/quillet/core/distance_grid.h"

#include <algorithm>

#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// The fixed square floor(v^2 / 65536) without the 32-bit limit: below
// 2^64 for any |v| < 2^40.
std::uint64_t wideSquare(std::int64_t v) {
  const std::uint64_t m = std::uint64_t(v < 0 ? -v : v);
  return (m * m) >> 16;
}

}  // namespace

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
    default: return false;
  }
}

// The squares here reach 2 * 128^2 = 32768.0 for a 128-pixel radius (a
// stroke half-width of 108 plus a 20-pixel cutoff), one past what a signed
// 16.16 value holds; they are kept in 64 bits instead. Samples the drivers
// give hold at most 128 pixels, so a sample changes only for a square below
// 16384.0; squares of 65536.0 or more (256 pixels) never replace a value.
void stampPointDistance(std::int32_t x, std::int32_t y, DistanceGrid& grid, std::int32_t radius) {
  std::int32_t t = toGridUnits(wrapAdd(y, radius), grid.inverseCellHeight);
  if (t < 0) return;
  const std::int32_t kHi = std::min(t >> 16, grid.rows - 1);
  t = toGridUnits(wrapSub(y, radius), grid.inverseCellHeight);
  const std::int32_t kLo = t < 0 ? 0 : (t >> 16) + 1;
  t = toGridUnits(wrapSub(x, radius), grid.inverseCellWidth);
  const std::int32_t iLo = t < 0 ? 0 : (t >> 16) + 1;
  const std::int32_t iHi = std::min(toGridUnits(wrapAdd(x, radius), grid.inverseCellWidth) >> 16, grid.columns - 1);
  if (kHi < kLo) return;

  std::int64_t dy = std::int64_t(kLo) * grid.cellHeight - y;
  const std::int64_t firstDx = std::int64_t(iLo) * grid.cellWidth - x;
  for (std::int32_t k = kLo; k <= kHi; ++k, dy += grid.cellHeight) {
    const std::uint64_t qy = wideSquare(dy);
    std::int32_t* row = &grid.at(0, k);
    std::int64_t dx = firstDx;
    for (std::int32_t i = iLo; i <= iHi; ++i, dx += grid.cellWidth) {
      const std::uint64_t q = wideSquare(dx) + qy;
      if (q < wideSquare(row[i]) && q <= UINT32_MAX) row[i] = -std::int32_t(fixedSqrt(std::uint32_t(q)));
    }
  }
}

}  // namespace quillet
