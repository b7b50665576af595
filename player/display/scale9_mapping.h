// player/display/scale9_mapping.h: Scale9Mapping, the nine cells of a
// scaling grid: which cell a point of the grid owner falls in, and the
// matrices that stretch each cell onto its place on the device. Points of a
// drawing are mapped by the current matrix, then by their cell's matrix,
// then by the matrix of the drawn object relative to the grid owner. Built
// by the render pass for the subtree under a grid; lives on its stack.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

struct Scale9Mapping {
  SRECT grid;
  MATRIX cells[9];  // row-major, top-left first
  MATRIX relative;
  MATRIX current;

  // Grid empty, cells and current identity (float under SWF 8 rules).
  void init(bool swf8Rules, const MATRIX& relativeMatrix);
  // Row 0 at or above ymin, 2 at or below ymax, 1 between; columns alike.
  [[nodiscard]] std::int32_t cellOf(const SPOINT& p) const;
  void mapPoint(const SPOINT& in, SPOINT& out) const;
  void mapPointFloat(const SPOINTF& in, SPOINTF& out) const;
  // A length through the current matrix, then the relative one.
  [[nodiscard]] std::int32_t mapLength(std::int32_t length) const;
  // A hash of the grid and every matrix, never 0: tells whether a drawing
  // was built through the same mapping.
  [[nodiscard]] std::uint64_t fingerprint() const;
};
