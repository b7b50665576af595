// text/quillet/core/axis_edge_snapping.cpp
#include "text/quillet/core/axis_edge_snapping.h"

#include <algorithm>
#include <cstddef>

#include "gc/system_alloc.h"
#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// Fits a glyph outline in 16.16 device coordinates to whole pixel rows and columns. Exactly
// horizontal and vertical lines become edges with a target row, held in two arrays, one per axis.
// End points lying on an edge jump to its row, and the remaining coordinates, curve control points
// included, are interpolated between the edges around them. The stroke width is rounded last, and
// may shift the whole outline by half a pixel.
constexpr std::int32_t kSnapDistance = 13107;      // 0.2 pixel
constexpr std::int32_t kWidthRoundUp = 0x8200;     // just above one half
constexpr std::uint8_t kSnappedY = 0x1;
constexpr std::uint8_t kSnappedX = 0x2;

AxisEdge makeEdge(std::int32_t position, std::int32_t a, std::int32_t b) {
  AxisEdge edge{};
  edge.position = position;
  edge.extentMin = std::min(a, b);
  edge.extentMax = std::max(a, b);
  // The sum is taken in 64 bits so that a position near the top of the range cannot overflow.
  // Position 2.5 (163840) gives row 3 and lowerRow 2; -0.5 gives row 0 and lowerRow -1.
  edge.row = std::int32_t((std::int64_t(position) + kFixedHalf) >> 16);
  edge.lowerRow = position >> 16;
  return edge;
}

// The first edge (in sorted order) within 0.2 pixel of across whose extent
// holds along.
const AxisEdge* edgeUnder(const AxisEdge* edges, std::int32_t count, std::int32_t along, std::int32_t across) {
  for (std::int32_t i = 0; i < count; ++i) {
    const AxisEdge& e = edges[i];
    if (along >= e.extentMin && along <= e.extentMax && magnitude(wrapSub(e.position, across)) < kSnapDistance) {
      return &e;
    }
  }
  return nullptr;
}

// v moved linearly between the snapped edges around it (no clamping).
std::int32_t interpolate(std::int32_t v, const AxisEdge* edges, std::int32_t count, std::int32_t low,
                         std::int32_t high) {
  std::int32_t p0, t0, p1, t1;
  findSnappedEdgeBelow(v, edges, count, low, p0, t0);
  findSnappedEdgeAbove(v, edges, count, high, p1, t1);
  // Both searches accept an edge exactly at v, so they can meet on the same one; returning here
  // avoids a division by zero.
  if (p1 == p0) return t0;
  std::int32_t status;
  const std::int32_t q = fixedDiv(wrapSub(v, p0), wrapSub(p1, p0), status);
  // With edges 2.25 to row 2 and 6.75 to row 7, v = 3.375 gives q = 0.25 and the result 2 + 0.25 *
  // 5 = 3.25.
  return wrapAdd(t0, fixedMul(q, wrapSub(t1, t0)));
}

// Whole pixels, rounding up from just above a half; at least one pixel.
// Returns whether the outline moves by half a pixel (an even width).
bool roundStrokeWidth(std::int32_t& width) {
  std::int32_t whole = width >> 16;
  if ((width & 0xFFFF) >= kWidthRoundUp) ++whole;
  if (whole < 1) {
    width = kFixedOne;
    return false;
  }
  width = wrapMul(whole, kFixedOne);
  // Moving even widths puts the stroke's borders on half coordinates, as with odd ones: at row 5
  // width 1 spans 4.5 to 5.5, and width 2 moved to 5.5 spans 4.5 to 6.5.
  return whole % 2 == 0;
}

}  // namespace

// Needs edges sorted by ascending position, since the scan stops at the first one beyond v.
// Without an unmerged edge the anchor stands for both position and target, so the outline's limit
// maps to itself.
void findSnappedEdgeBelow(std::int32_t v, const AxisEdge* edges, std::int32_t count, std::int32_t anchor,
                          std::int32_t& outPosition, std::int32_t& outTarget) {
  outPosition = outTarget = anchor;
  for (std::int32_t i = 0; i < count && edges[i].position <= v; ++i) {
    if (edges[i].merged) continue;
    outPosition = edges[i].position;
    outTarget = wrapMul(edges[i].row, kFixedOne);
  }
}

void findSnappedEdgeAbove(std::int32_t v, const AxisEdge* edges, std::int32_t count, std::int32_t anchor,
                          std::int32_t& outPosition, std::int32_t& outTarget) {
  outPosition = outTarget = anchor;
  for (std::int32_t i = count - 1; i >= 0 && edges[i].position >= v; --i) {
    if (edges[i].merged) continue;
    outPosition = edges[i].position;
    outTarget = wrapMul(edges[i].row, kFixedOne);
  }
}

void snapAxisEdges(DeviceElement* elements, std::int32_t count, std::int32_t* strokeWidth, std::int32_t xMin,
                   std::int32_t yMin, std::int32_t xMax, std::int32_t yMax, AxisSnapWork& work) {
  work = AxisSnapWork{};
  // Two edges per element, then one mark byte per element (kept out of the
  // element types, which may carry any bits).
  const std::size_t n = std::size_t(count);
  void* block = Vxgc::systemAlloc(2 * n * sizeof(AxisEdge) + n, 0);
  work.block = block;
  // The caller recognises failure by the null block; elements and stroke width are still untouched
  // here.
  if (block == nullptr) return;
  work.hEdges = static_cast<AxisEdge*>(block);
  work.vEdges = work.hEdges + n;
  auto* marks = reinterpret_cast<std::uint8_t*>(work.vEdges + n);

  // Edges of the straight lines.
  std::int32_t startX = 0;
  std::int32_t startY = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const DeviceElement& e = elements[i];
    if (e.type == 1) {
      // A zero-length line passes both tests, but adds at most one edge to each array, so n
      // entries per axis suffice.
      if (e.y == startY) work.hEdges[work.hCount++] = makeEdge(e.y, startX, e.x);
      if (e.x == startX) work.vEdges[work.vCount++] = makeEdge(e.x, startY, e.y);
    }
    startX = e.x;
    startY = e.y;
  }

  // The order matters: the searches below rely on sorted positions and read the rows as they stand
  // after resolving.
  sortAxisEdgesByPosition(work.hEdges, work.hCount);
  sortAxisEdgesByPosition(work.vEdges, work.vCount);
  linkAxisEdgeNeighbours(work.hEdges, work.hCount);
  linkAxisEdgeNeighbours(work.vEdges, work.vCount);
  resolveAxisEdgeRows(work.hEdges, work.hCount);
  resolveAxisEdgeRows(work.vEdges, work.vCount);

  // End points on an edge jump to its row (a row below 0 marks the point
  // without moving it).
  for (std::int32_t i = 0; i < count; ++i) {
    DeviceElement& e = elements[i];
    marks[i] = 0;
    // Both lookups come before either coordinate is changed, because edge positions and extents
    // are in the unsnapped coordinates.
    const AxisEdge* horizontal = edgeUnder(work.hEdges, work.hCount, e.x, e.y);
    const AxisEdge* vertical = edgeUnder(work.vEdges, work.vCount, e.y, e.x);
    if (horizontal != nullptr) {
      marks[i] |= kSnappedY;
      if (horizontal->row >= 0) e.y = wrapMul(horizontal->row, kFixedOne);
    }
    if (vertical != nullptr) {
      marks[i] |= kSnappedX;
      if (vertical->row >= 0) e.x = wrapMul(vertical->row, kFixedOne);
    }
  }

  // Everything else between the snapped edges around it.
  for (std::int32_t i = 0; i < count; ++i) {
    DeviceElement& e = elements[i];
    // The marks keep snapped coordinates out: a point moved from 2.25 to 2 would otherwise be
    // looked up again as if 2 were its original position.
    if (!(marks[i] & kSnappedY)) e.y = interpolate(e.y, work.hEdges, work.hCount, yMin, yMax);
    if (!(marks[i] & kSnappedX)) e.x = interpolate(e.x, work.vEdges, work.vCount, xMin, xMax);
    if (e.type == 2) {
      e.cy = interpolate(e.cy, work.hEdges, work.hCount, yMin, yMax);
      e.cx = interpolate(e.cx, work.vEdges, work.vCount, xMin, xMax);
    }
  }

  if (!roundStrokeWidth(*strokeWidth)) return;
  for (std::int32_t i = 0; i < count; ++i) {
    DeviceElement& e = elements[i];
    e.x = wrapAdd(e.x, kFixedHalf);
    e.y = wrapAdd(e.y, kFixedHalf);
    if (e.type == 2) {
      e.cx = wrapAdd(e.cx, kFixedHalf);
      e.cy = wrapAdd(e.cy, kFixedHalf);
    }
  }
}

// Returns 1 when the outline was fitted, 0 for no elements or a failed allocation, with the
// outline and width unchanged. The edge block is needed only during the call and is freed here.
int hintAxisAlignedOutline(const CoreContext*, DeviceElement* elements, std::int32_t count,
                           std::int32_t* strokeWidth, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                           std::int32_t yMax) {
  if (elements == nullptr || count <= 0) return 0;
  AxisSnapWork work;
  snapAxisEdges(elements, count, strokeWidth, xMin, yMin, xMax, yMax, work);
  if (work.block == nullptr) return 0;
  Vxgc::systemFree(work.block);
  return 1;
}

}  // namespace quillet
