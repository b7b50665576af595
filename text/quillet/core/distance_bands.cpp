// text/quillet/core/distance_bands.cpp: three forms of a segment's band
// (horizontal, vertical, general) and the vertex stamps. Grid units below are
// device coordinates times the inverse cell sizes, in which samples sit at the
// whole numbers. All 16.16 sums wrap, so coordinates far off the grid give
// meaningless values but never leave the clipped sample ranges.
#include "text/quillet/core/distance_bands.h"

#include <algorithm>

#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/glyph_placement.h"

namespace quillet {

namespace {

// Whole-number bounds of 16.16 grid coordinates.
std::int32_t floorWhole(std::int32_t t) { return t >> 16; }
std::int32_t ceilWhole(std::int32_t t) { return std::int32_t((std::int64_t(t) + 0xFFFF) >> 16); }
// The first whole number strictly above t, or 0 when t is negative.
std::int32_t firstAbove(std::int32_t t) { return t < 0 ? 0 : floorWhole(t) + 1; }
// The first whole number at or above t, or 0 when t is negative.
std::int32_t firstAtOrAbove(std::int32_t t) { return t < 0 ? 0 : ceilWhole(t); }
// The largest whole number strictly below t.
std::int32_t lastBelow(std::int32_t t) { return ceilWhole(t) - 1; }

std::int32_t whole(std::int32_t n) { return wrapMul(n, kFixedOne); }

// The fixed square floor(v^2 / 65536) without the 32-bit limit: below
// 2^64 for any |v| < 2^40.
std::uint64_t wideSquare(std::int64_t v) {
  const std::uint64_t m = std::uint64_t(v < 0 ? -v : v);
  return (m * m) >> 16;
}

// Point stamping. The squares here reach 2 * 128^2 = 32768.0 for a
// 128-pixel radius (a stroke half-width of 108 plus a 20-pixel cutoff), one
// past what a signed 16.16 value holds; they are kept in 64 bits instead.
// Samples the drivers give hold at most 128 pixels, so a sample changes only
// for a square below 16384.0; squares of 65536.0 or more (256 pixels) never
// replace a value. UnitCells: cells of exactly 1.0 (grey renders), known at
// compile time so that the products by the cell sizes fold away.
//
// stampBox: the samples of rows kLo to kHi and columns iLo to iHi of a
// stamp, firstDx and dy the first sample's offsets from the point.
template <bool UnitCells>
[[gnu::noinline]] void stampBox(DistanceGrid& grid, std::int32_t kLo, std::int32_t kHi, std::int32_t iLo,
                                std::int32_t iHi, std::int64_t firstDx, std::int64_t dy) {
  const std::int32_t cellWidth = UnitCells ? kFixedOne : grid.cellWidth;
  const std::int32_t cellHeight = UnitCells ? kFixedOne : grid.cellHeight;
  for (std::int32_t k = kLo; k <= kHi; ++k, dy += cellHeight) {
    const std::uint64_t qy = wideSquare(dy);
    std::int32_t* row = &grid.at(0, k);
    std::int64_t dx = firstDx;
    for (std::int32_t i = iLo; i <= iHi; ++i, dx += cellWidth) {
      const std::uint64_t q = wideSquare(dx) + qy;
      if (q < wideSquare(row[i]) && q <= UINT32_MAX) row[i] = -std::int32_t(fixedSqrt(std::uint32_t(q)));
    }
  }
}

// A box of at most a cell each way (radii up to half a cell, the usual
// cutoffs) holds one sample, taken here; larger boxes go to stampBox.
template <bool UnitCells>
[[gnu::always_inline]] inline void stamp(std::int32_t x, std::int32_t y, DistanceGrid& grid, std::int32_t radius) {
  const std::int32_t cellWidth = UnitCells ? kFixedOne : grid.cellWidth;
  const std::int32_t cellHeight = UnitCells ? kFixedOne : grid.cellHeight;
  auto gridX = [&](std::int32_t v) { return UnitCells ? v : toGridUnits(v, grid.inverseCellWidth); };
  auto gridY = [&](std::int32_t v) { return UnitCells ? v : toGridUnits(v, grid.inverseCellHeight); };
  std::int32_t t = gridY(wrapAdd(y, radius));
  if (t < 0) return;
  const std::int32_t kHi = std::min(t >> 16, grid.rows - 1);
  t = gridY(wrapSub(y, radius));
  const std::int32_t kLo = t < 0 ? 0 : (t >> 16) + 1;
  t = gridX(wrapSub(x, radius));
  const std::int32_t iLo = t < 0 ? 0 : (t >> 16) + 1;
  const std::int32_t iHi = std::min(gridX(wrapAdd(x, radius)) >> 16, grid.columns - 1);
  if (kHi < kLo) return;

  const std::int64_t dy = std::int64_t(kLo) * cellHeight - y;
  const std::int64_t firstDx = std::int64_t(iLo) * cellWidth - x;
  if (kHi == kLo && iHi == iLo) {
    std::int32_t& sample = grid.at(iLo, kLo);
    const std::uint64_t q = wideSquare(firstDx) + wideSquare(dy);
    if (q < wideSquare(sample) && q <= UINT32_MAX) sample = -std::int32_t(fixedSqrt(std::uint32_t(q)));
    return;
  }
  stampBox<UnitCells>(grid, kLo, kHi, iLo, iHi, firstDx, dy);
}

// stamp for cells of 1.0 and a radius of exactly half a cell (cutoffs of
// -0.5 and 0.5, the usual pair): the box (y - 0.5, y + 0.5] holds one whole
// row, floor(y + 0.5), and likewise one column, so both bounds of either axis
// come from one sum. A sum that wraps below 0 leaves the point off the grid,
// as the general form finds it too.
[[gnu::always_inline]] inline void stampHalfCell(std::int32_t x, std::int32_t y, DistanceGrid& grid) {
  const std::int32_t ty = wrapAdd(y, kFixedHalf);
  const std::int32_t tx = wrapAdd(x, kFixedHalf);
  if ((ty | tx) < 0) return;
  const std::int32_t k = ty >> 16;
  const std::int32_t i = tx >> 16;
  if (k >= grid.rows || i >= grid.columns) return;
  std::int32_t& sample = grid.at(i, k);
  const std::uint64_t q = wideSquare(std::int64_t(i) * kFixedOne - x) + wideSquare(std::int64_t(k) * kFixedOne - y);
  if (q < wideSquare(sample) && q <= UINT32_MAX) sample = -std::int32_t(fixedSqrt(std::uint32_t(q)));
}

bool hasUnitCells(const DistanceGrid& grid) {
  return grid.cellWidth == kFixedOne && grid.cellHeight == kFixedOne && grid.inverseCellWidth == kFixedOne &&
         grid.inverseCellHeight == kFixedOne;
}

// UnitCells: cells of exactly 1.0, as for stamp.
template <bool UnitCells>
class BandWriter {
 public:
  BandWriter(DistanceGrid& grid, std::int32_t radius) : m_grid(grid), m_r(radius) {}

  // A line from (x0, y0) to (x1, y1) with unit normal (nx, ny), and what a
  // slanted one needs divided out: its band's two side slopes and the
  // distance step per row.
  struct Segment {
    std::int32_t x0, y0, x1, y1, nx, ny;
    std::int32_t sAC, sAB, q;
    std::int32_t form;  // kVertical ... kFlatFallback below
  };
  enum : std::int32_t { kVertical, kHorizontal, kSlanted, kSteepFallback, kFlatFallback };

  // The divisions of a segment, kept apart from the drawing so that a run of
  // segments is divided in one loop: each division is a chain of dependent
  // multiplies, and those of neighbouring segments overlap there instead of
  // each waiting behind the previous segment's rows.
  void divide(Segment& s) const {
    fixedNormalize(wrapSub(s.y1, s.y0), wrapSub(s.x0, s.x1), s.nx, s.ny);
    if (s.x0 == s.x1) {
      s.form = kVertical;
      return;
    }
    if (s.y0 == s.y1) {
      s.form = kHorizontal;
      return;
    }
    // Slopes too steep or too flat for 16.16 fall back to an axis-aligned
    // band through the first point.
    std::int32_t status1, status2, status3;
    if (UnitCells) {
      // In pixels the corners are the two points moved by r n either way, so
      // side AC runs as the segment and side AB is -2 r n, wrapped alike.
      // The segment's own slope then waits for no normal: its division
      // overlaps the normalisation.
      s.sAC = fixedDiv(wrapSub(s.x1, s.x0), wrapSub(s.y1, s.y0), status1);
      s.sAB = fixedDiv(wrapNeg(wrapMul(2, fixedMul(m_r, s.nx))), wrapNeg(wrapMul(2, fixedMul(m_r, s.ny))), status2);
    } else {
      const Corners k = corners(s);
      s.sAC = fixedDiv(wrapSub(k.c.x, k.a.x), wrapSub(k.c.y, k.a.y), status1);
      s.sAB = fixedDiv(wrapSub(k.b.x, k.a.x), wrapSub(k.b.y, k.a.y), status2);
    }
    if (status1 != kDivDone || status2 != kDivDone) {
      s.form = magnitude(s.ny) < magnitude(s.nx) ? kSteepFallback : kFlatFallback;
      return;
    }
    s.q = fixedDiv(cellHeight(), s.ny, status3);
    s.form = status3 != kDivDone ? kSteepFallback : kSlanted;
  }

  void draw(const Segment& s) {
    switch (s.form) {
      case kVertical:
      case kSteepFallback:
        vertical(s.x0, s.y0, s.y1);
        break;
      case kHorizontal:
      case kFlatFallback:
        horizontal(s.y0, s.x0, s.x1);
        break;
      default:
        general(s);
        break;
    }
  }

 private:
  std::int32_t gridX(std::int32_t v) const { return UnitCells ? v : toGridUnits(v, m_grid.inverseCellWidth); }
  std::int32_t gridY(std::int32_t v) const { return UnitCells ? v : toGridUnits(v, m_grid.inverseCellHeight); }
  std::int32_t cellWidth() const { return UnitCells ? kFixedOne : m_grid.cellWidth; }
  std::int32_t cellHeight() const { return UnitCells ? kFixedOne : m_grid.cellHeight; }

  // The sample keeps the larger of its value and -|d|.
  static void offer(std::int32_t& sample, std::int32_t d) {
    const std::int32_t value = d < 0 ? d : wrapNeg(d);
    if (value > sample) sample = value;
  }

  // Rows just below y - r to y + r inclusive; columns over [left, right).
  void horizontal(std::int32_t y, std::int32_t xa, std::int32_t xb) {
    const std::int32_t j0 = firstAbove(gridY(wrapSub(y, m_r)));
    const std::int32_t j1 = std::min(floorWhole(gridY(wrapAdd(y, m_r))), m_grid.rows - 1);
    const std::int32_t i0 = firstAtOrAbove(gridX(std::min(xa, xb)));
    const std::int32_t i1 = std::min(lastBelow(gridX(std::max(xa, xb))), m_grid.columns - 1);
    if (j0 > j1 || i0 > i1) return;
    std::int32_t d = wrapSub(y, wrapMul(j0, cellHeight()));
    for (std::int32_t j = j0; j <= j1; ++j, d = wrapSub(d, cellHeight())) {
      std::int32_t* row = &m_grid.at(0, j);
      for (std::int32_t i = i0; i <= i1; ++i) offer(row[i], d);
    }
  }

  // Rows over [top, bottom); columns just right of x - r to x + r inclusive.
  void vertical(std::int32_t x, std::int32_t ya, std::int32_t yb) {
    const std::int32_t bottom = gridY(std::max(ya, yb));
    if (bottom < 0) return;
    const std::int32_t j0 = firstAtOrAbove(gridY(std::min(ya, yb)));
    const std::int32_t j1 = std::min(lastBelow(bottom), m_grid.rows - 1);
    const std::int32_t i0 = firstAbove(gridX(wrapSub(x, m_r)));
    const std::int32_t i1 = std::min(floorWhole(gridX(wrapAdd(x, m_r))), m_grid.columns - 1);
    if (j0 > j1 || i0 > i1) return;
    const std::int32_t firstD = wrapSub(x, wrapMul(i0, cellWidth()));
    for (std::int32_t j = j0; j <= j1; ++j) {
      std::int32_t* row = &m_grid.at(0, j);
      std::int32_t d = firstD;
      for (std::int32_t i = i0; i <= i1; ++i, d = wrapSub(d, cellWidth())) offer(row[i], d);
    }
  }

  struct Corner {
    std::int32_t x, y;  // grid units
  };

  // One edge of the band rectangle as the rows step down it.
  struct Side {
    std::int32_t slope;     // x per row
    std::int32_t dPerRow;   // distance per row (left chain only)
    std::int32_t x, d;      // at the current row
  };
  // A chain of two sides down one flank of the band: the active side's x
  // (and, on the left, distance) at the current row, and the side that takes
  // over from the row at or below middle.y, placed on that row when the
  // chain gets there (a band of a row or two often ends first).
  template <bool WithDistance>
  struct Chain {
    Side active;
    Side next;  // slope, dPerRow and the distance at middle
    Corner middle;
    std::int32_t nextRow;  // the row the second side starts on
    bool onSecond;

    void advance(std::int32_t row) {
      if (!onSecond && whole(row) >= middle.y) {
        active = place<WithDistance>(middle, next, nextRow);
        onSecond = true;
        return;
      }
      active.x = wrapAdd(active.x, active.slope);
      if (WithDistance) active.d = wrapAdd(active.d, active.dPerRow);
    }
  };

  // A side starting at corner, placed on row.
  static Side startSide(Corner corner, std::int32_t dAtCorner, std::int32_t slope, std::int32_t dPerRow,
                        std::int32_t row) {
    const std::int32_t rows = wrapSub(whole(row), corner.y);
    return Side{slope, dPerRow, wrapAdd(corner.x, fixedMul(rows, slope)),
                wrapAdd(dAtCorner, fixedMul(rows, dPerRow))};
  }
  // The same without the distance (the right flank carries x only).
  static Side startSideX(Corner corner, std::int32_t slope, std::int32_t row) {
    const std::int32_t rows = wrapSub(whole(row), corner.y);
    return Side{slope, 0, wrapAdd(corner.x, fixedMul(rows, slope)), 0};
  }

  template <bool WithDistance>
  static Side place(Corner corner, const Side& side, std::int32_t row) {
    return WithDistance ? startSide(corner, side.d, side.slope, side.dPerRow, row)
                        : startSideX(corner, side.slope, row);
  }

  template <bool WithDistance>
  static Chain<WithDistance> makeChain(Corner top, Corner middle, std::int32_t row0, Side first, Side second) {
    Chain<WithDistance> chain;
    chain.next = second;
    chain.middle = middle;
    chain.nextRow = middle.y <= 0 ? 0 : ceilWhole(middle.y);
    chain.onSecond = whole(row0) >= middle.y;
    chain.active = chain.onSecond ? place<WithDistance>(middle, second, chain.nextRow)
                                  : place<WithDistance>(top, first, row0);
    return chain;
  }

  struct Corners {
    Corner a, b, c, d;
  };
  // The band rectangle's corners in grid units: a and b either side of the
  // first point, c and d of the second.
  Corners corners(const Segment& s) const {
    const std::int32_t rx = fixedMul(m_r, s.nx);
    const std::int32_t ry = fixedMul(m_r, s.ny);
    return Corners{Corner{gridX(wrapAdd(s.x0, rx)), gridY(wrapAdd(s.y0, ry))},
                   Corner{gridX(wrapSub(s.x0, rx)), gridY(wrapSub(s.y0, ry))},
                   Corner{gridX(wrapAdd(s.x1, rx)), gridY(wrapAdd(s.y1, ry))},
                   Corner{gridX(wrapSub(s.x1, rx)), gridY(wrapSub(s.y1, ry))}};
  }

  void general(const Segment& s) {
    const Corners k = corners(s);
    const Corner a = k.a, b = k.b, c = k.c, d = k.d;
    const std::int32_t sAC = s.sAC, sAB = s.sAB, q = s.q;
    const std::int32_t x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1, nx = s.nx;

    // Corner roles by direction: top, left middle, right middle, bottom, and
    // the left chain's two sides (slope, distance at their start, per row).
    const std::int32_t r = m_r;
    const std::int32_t minusR = wrapNeg(r);
    Corner top, leftMiddle, rightMiddle, bottom;
    Side left1, left2;
    const bool down = y1 >= y0;
    const bool right = x1 >= x0;
    if (down && right) {
      top = a, leftMiddle = b, rightMiddle = c, bottom = d;
      left1 = {sAB, q, 0, r}, left2 = {sAC, 0, 0, minusR};
    } else if (!down && !right) {
      top = d, leftMiddle = c, rightMiddle = b, bottom = a;
      left1 = {sAB, q, 0, minusR}, left2 = {sAC, 0, 0, r};
    } else if (!down && right) {
      top = c, leftMiddle = a, rightMiddle = d, bottom = b;
      left1 = {sAC, 0, 0, r}, left2 = {sAB, q, 0, r};
    } else {
      top = b, leftMiddle = d, rightMiddle = a, bottom = c;
      left1 = {sAC, 0, 0, minusR}, left2 = {sAB, q, 0, minusR};
    }

    if (bottom.y < 0) return;
    const std::int32_t row0 = firstAtOrAbove(top.y);
    const std::int32_t rowLast = std::min(lastBelow(bottom.y), m_grid.rows - 1);
    if (row0 > rowLast) return;
    // The right chain carries x only: its sides take the left sides' slopes
    // in the opposite order.
    Chain<true> leftChain = makeChain<true>(top, leftMiddle, row0, left1, left2);
    Chain<false> rightChain =
        makeChain<false>(top, rightMiddle, row0, Side{left2.slope, 0, 0, 0}, Side{left1.slope, 0, 0, 0});
    const std::int32_t e = fixedMul(cellWidth(), nx);

    for (std::int32_t j = row0; j <= rowLast; ++j) {
      const Side& l = leftChain.active;
      const Side& rr = rightChain.active;
      const std::int32_t c0 = firstAtOrAbove(l.x);
      const std::int32_t c1 = std::min(lastBelow(rr.x), m_grid.columns - 1);
      if (c0 <= c1) {
        std::int32_t dist = wrapAdd(l.d, fixedMul(wrapSub(whole(c0), l.x), e));
        std::int32_t* row = &m_grid.at(0, j);
        for (std::int32_t i = c0; i <= c1; ++i, dist = wrapAdd(dist, e)) offer(row[i], dist);
      }
      if (j == rowLast) break;
      leftChain.advance(j + 1);
      rightChain.advance(j + 1);
    }
  }

  // A copy of the grid's fields (its values are the caller's): the sample
  // stores could otherwise write over the caller's fields, as far as the
  // compiler knows, and it would read them again after each one.
  DistanceGrid m_grid;
  std::int32_t m_r;
};

template <bool UnitCells>
void drawBands(const DeviceOutline& outline, std::int32_t radius, DistanceGrid& grid) {
  const DeviceElement* elements = outline.elements;
  BandWriter<UnitCells> bands(grid, radius);

  // Segments go in runs: normals and divisions for the whole run first,
  // then the run is drawn. A line that ends where it starts has no normal
  // and draws nothing.
  using Segment = typename BandWriter<UnitCells>::Segment;
  constexpr std::int32_t kRun = 64;
  Segment run[kRun];
  std::int32_t px = 0;
  std::int32_t py = 0;
  std::int32_t i = 0;
  std::int32_t runs = 0;
  std::int32_t n = 0;
  const std::int32_t count = outline.count;
  while (i < count) {
    n = 0;
    ++runs;
    for (; i < count && n < kRun; ++i) {
      const DeviceElement& e = elements[i];
      const std::int32_t x = e.x;
      const std::int32_t y = e.y;
      if (e.type == 1 && (x != px || y != py)) {
        Segment& s = run[n++];
        s.x0 = px;
        s.y0 = py;
        s.x1 = x;
        s.y1 = y;
      }
      // Moves and lines end where the next line starts (a line with no
      // direction ends where it started).
      if (std::uint32_t(e.type) <= 1) {
        px = x;
        py = y;
      }
    }
    for (std::int32_t k = 0; k < n; ++k) bands.divide(run[k]);
    for (std::int32_t k = 0; k < n; ++k) bands.draw(run[k]);
  }

  // Vertex stamps round the ends off: one per vertex that ends a line, and
  // for a stroked centre line one more where each contour starts. A filled
  // outline whose lines all fit one run has those vertices, in order, as
  // the ends of the run's segments.
  if (runs == 1 && outline.kind != kStrokedCentreLine) {
    if (UnitCells && radius == kFixedHalf) {
      for (std::int32_t k = 0; k < n; ++k) stampHalfCell(run[k].x1, run[k].y1, grid);
    } else {
      for (std::int32_t k = 0; k < n; ++k) stamp<UnitCells>(run[k].x1, run[k].y1, grid, radius);
    }
    return;
  }
  px = py = 0;
  bool started = false;
  for (std::int32_t i = 0; i < outline.count; ++i) {
    const DeviceElement& e = elements[i];
    if (e.type == 0) {
      px = e.x;
      py = e.y;
      started = false;
    } else if (e.type == 1 && (e.x != px || e.y != py)) {
      if (outline.kind == kStrokedCentreLine && !started) stamp<UnitCells>(px, py, grid, radius);
      px = e.x;
      py = e.y;
      stamp<UnitCells>(px, py, grid, radius);
      started = true;
    }
  }
}

}  // namespace

void rasterizeDistanceBands(const DeviceOutline& outline, const RenderParams& params, DistanceGrid& grid) {
  const std::int32_t radius = std::int32_t(
      std::max(magnitude(toFixed(params.insideCutoff)), magnitude(toFixed(params.outsideCutoff))));
  if (radius == 0 || outline.count <= 0) return;
  if (hasUnitCells(grid)) {
    drawBands<true>(outline, radius, grid);
  } else {
    drawBands<false>(outline, radius, grid);
  }
}

void stampPointDistance(std::int32_t x, std::int32_t y, DistanceGrid& grid, std::int32_t radius) {
  if (hasUnitCells(grid)) {
    stamp<true>(x, y, grid, radius);
  } else {
    stamp<false>(x, y, grid, radius);
  }
}

}  // namespace quillet
