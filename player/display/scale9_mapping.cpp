// player/display/scale9_mapping.cpp: cell choice and point mapping of a
// scaling grid.
#include "player/display/scale9_mapping.h"

#include <cmath>
#include <initializer_list>

#include "gc/arm_numeric.h"

void Scale9Mapping::init(bool swf8Rules, const MATRIX& relativeMatrix) {
  rectSetEmpty(grid);
  for (MATRIX& cell : cells) matrixSetIdentity(cell, swf8Rules);
  matrixSetIdentity(current, swf8Rules);
  relative = relativeMatrix;
}

std::int32_t Scale9Mapping::cellOf(const SPOINT& p) const {
  // Both edges belong to the outer bands. With a grid of x 100 to 300 and y 50 to 150, the point
  // (300, 60) is in column 2 and row 1, so in cell 5.
  const auto band = [](std::int32_t v, std::int32_t low, std::int32_t high) { return v <= low ? 0 : v >= high ? 2 : 1; };
  return 3 * band(p.y, grid.ymin, grid.ymax) + band(p.x, grid.xmin, grid.xmax);
}

void Scale9Mapping::mapPoint(const SPOINT& in, SPOINT& out) const {
  SPOINT p;
  matrixTransformPoint(current, in, p);
  SPOINT q;
  // The cell is chosen from the point after the current matrix, not from the raw input, and that
  // same point is what the cell's matrix maps.
  matrixTransformPoint(cells[cellOf(p)], p, q);
  matrixTransformPoint(relative, q, out);
}

void Scale9Mapping::mapPointFloat(const SPOINTF& in, SPOINTF& out) const {
  const auto apply = [](const MATRIX& m, const SPOINTF& p) {
    const double a = matrixGetA(m), b = matrixGetB(m), c = matrixGetC(m), d = matrixGetD(m);
    return SPOINTF{float(a * p.x + c * p.y + m.tx), float(b * p.x + d * p.y + m.ty)};
  };
  const SPOINTF p = apply(current, in);
  // Script coordinates may be NaN, infinite or far outside 32 bits: they
  // saturate (NaN gives 0) as every double-to-integer conversion does.
  const SPOINT rounded{vmpi::armToInt32(std::rint(p.x)), vmpi::armToInt32(std::rint(p.y))};
  // Rounding serves the cell choice alone. With a right edge of 300, an x of 299.6 rounds to 300
  // and takes column 2, but 299.6 itself is what gets stretched.
  out = apply(relative, apply(cells[cellOf(rounded)], p));
}

std::int32_t Scale9Mapping::mapLength(std::int32_t length) const {
  // No cell matrix takes part, because a bare length has no position to choose a cell by.
  return matrixScaleDistance(relative, matrixScaleDistance(current, length));
}

std::uint64_t Scale9Mapping::fingerprint() const {
  // FNV-1a over the 32-bit words of the fields (no padding bytes).
  std::uint64_t hash = 0xCBF29CE484222325u;
  const auto mix = [&hash](std::int32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= std::uint32_t(word) >> shift & 0xFF;
      hash *= 0x100000001B3u;
    }
  };
  const auto mixMatrix = [&mix](const MATRIX& m) {
    // The form is mixed in beside the words, so matrices with equal words but different forms
    // still feed the hash differently.
    for (const std::int32_t word : {m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty}) mix(word);
    mix(std::int32_t(m.form));
  };
  for (const std::int32_t word : {grid.xmin, grid.xmax, grid.ymin, grid.ymax}) mix(word);
  for (const MATRIX& cell : cells) mixMatrix(cell);
  mixMatrix(relative);
  mixMatrix(current);
  return hash != 0 ? hash : 1;
}
