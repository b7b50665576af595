// player/display/edge_builder.cpp: orienting, splitting and clamping path
// pieces into rasteriser edges.
#include "player/display/edge_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gc/fixed_malloc.h"
#include "gc/fixed_malloc_generation.h"
#include "player/display/display_list.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"

namespace {

// The largest y span of a curve edge (the rasteriser steps curves at most
// this far) and the largest x span of one in SWF 8 and later content.
constexpr std::int32_t kEdgeMaxCurveSpan = 256;
constexpr std::int32_t kEdgeMaxLineSpan = 0x8000;
// A control point this close outside the anchors' y range is snapped.
constexpr std::int32_t kEdgeSnapDistance = 2;

bool edgeFits16(std::int32_t v) { return v >= -32768 && v <= 32767; }

bool edgeCurveFits16(const QuadCurve& c) {
  return edgeFits16(c.ax1) && edgeFits16(c.ay1) && edgeFits16(c.cx) && edgeFits16(c.cy) && edgeFits16(c.ax2) &&
         edgeFits16(c.ay2);
}

bool edgeIsGradientFill(const RColor* fill) {
  return fill != nullptr && (fill->m_type == kColorBitmap || fill->m_type == kColorGradient);
}

}  // namespace

void EdgeBuilder::init(std::int32_t version, const DisplayList* displayList, REdge** out) {
  m_version = version;
  m_mode = 0;
  m_matrix = MATRIX{};
  m_hasMatrix = false;
  m_bypassSplitting = displayList != nullptr && displayList->m_edgeSplitBypass != 0;
  m_fill = m_line = nullptr;
  m_style = 0;
  m_lineValue = 0;
  m_out = out;
  m_depth = 0;
}

void EdgeBuilder::addCurve(const QuadCurve& segment) {
  m_depth = 0;
  addPiece(segment);
}

void EdgeBuilder::addSplit(const QuadCurve& first, const QuadCurve& second) {
  if (m_depth + 1 >= kMaxDepth) return;
  ++m_depth;
  addPiece(first);
  addPiece(second);
  --m_depth;
}

void EdgeBuilder::addSplitAsGiven(QuadCurve first, QuadCurve second, std::int8_t direction) {
  // The halves of an oriented piece, put back in the order of the path
  // they came from so that each takes its own winding.
  if (direction < 0) {
    curveReverse(first);
    curveReverse(second);
    std::swap(first, second);
  }
  addSplit(first, second);
}

void EdgeBuilder::addPiece(const QuadCurve& segment) {
  QuadCurve c = segment;
  std::int8_t direction = 1;
  if (!m_bypassSplitting) {
    if (c.ay1 > c.ay2) {
      curveReverse(c);
      direction = -1;
    }
    if (!c.isLine) {
      // Not monotone in y: snap a control point just outside, else split at
      // the extremum. Each half is oriented again on its own.
      const std::int64_t outside = c.cy < c.ay1   ? std::int64_t(c.ay1) - c.cy
                                   : c.cy > c.ay2 ? std::int64_t(c.cy) - c.ay2
                                                  : 0;
      if (outside > 0 && outside <= kEdgeSnapDistance) {
        c.cy = c.cy < c.ay1 ? c.ay1 : c.ay2;
      } else if (outside > 0) {
        // Over a very tall span a small overshoot rounds t to 0 or to 1,
        // which would split off an empty piece and leave the curve as it
        // was, again and again until the depth limit drops it: t stays
        // strictly inside, so every split moves the control point.
        const std::int32_t t = std::clamp(
            fixedDiv(wrapSub(c.ay1, c.cy), wrapSub(wrapAdd(c.ay1, c.ay2), wrapMul(2, c.cy))), 1, 65535);
        QuadCurve first, second;
        curveSplitAt(c, t, first, second);
        addSplitAsGiven(first, second, direction);
        return;
      }
      if (std::int64_t(c.ay2) - c.ay1 > kEdgeMaxCurveSpan ||
          (m_version >= 8 && std::abs(std::int64_t(c.ax2) - c.ax1) > kEdgeMaxCurveSpan)) {
        QuadCurve first, second;
        curveSplitHalf(segment, first, second);
        addSplit(first, second);
        return;
      }
    } else if (std::int64_t(c.ay2) - c.ay1 > kEdgeMaxLineSpan || std::abs(std::int64_t(c.ax2) - c.ax1) > kEdgeMaxLineSpan) {
      QuadCurve first, second;
      curveSplitHalf(segment, first, second);
      addSplit(first, second);
      return;
    }
  }
  if (c.ay1 == c.ay2) return;
  if (m_mode & (kBoundsSecondOfGradients | kBoundsFirstOfGradients | kBoundsFirstOfAll)) growBounds(c);
  if (m_mode & kBoundsOnly) return;
  storeEdge(c, direction);
}

void EdgeBuilder::growBounds(const QuadCurve& piece) {
  SRECT r;
  curveBounds(piece, r);
  if (m_hasMatrix) {
    const SRECT local = r;
    matrixTransformRect(m_matrix, local, r);
  }
  for (RColor* fill : {m_fill, m_line}) {
    if (fill == nullptr) continue;
    RBoundsPair* bounds = nullptr;
    if ((m_mode & kBoundsFirstOfAll) || ((m_mode & kBoundsFirstOfGradients) && edgeIsGradientFill(fill))) {
      bounds = fill->boundsPair();
      rectUnion(bounds->defined, r, bounds->defined);
    }
    if ((m_mode & kBoundsSecondOfGradients) && edgeIsGradientFill(fill)) {
      bounds = fill->boundsPair();
      rectUnion(bounds->current, r, bounds->current);
    }
  }
}

void EdgeBuilder::storeEdge(QuadCurve c, std::int8_t direction) {
  if (!edgeCurveFits16(c)) {
    SRECT b;
    curveBounds(c, b);
    if (b.ymax < kCoordMin || b.ymin > kCoordMax) return;
    if (b.xmax < kCoordMin) {
      c.ax1 = c.cx = c.ax2 = kCoordMin;
    } else if (b.xmin > kCoordMax) {
      c.ax1 = c.cx = c.ax2 = kCoordMax;
    } else if (b.xmin < kCoordMin || b.xmax > kCoordMax) {
      if (m_depth <= 15) {
        // Across the x range: the halves are placed on their own.
        QuadCurve first, second;
        curveSplitHalf(c, first, second);
        addSplitAsGiven(first, second, direction);
        return;
      }
      c.ax1 = std::clamp(c.ax1, kCoordMin, kCoordMax);
      c.cx = std::clamp(c.cx, kCoordMin, kCoordMax);
      c.ax2 = std::clamp(c.ax2, kCoordMin, kCoordMax);
    }
    c.ay1 = std::clamp(c.ay1, kCoordMin, kCoordMax);
    c.ay2 = std::clamp(c.ay2, kCoordMin, kCoordMax);
    c.cy = (c.ay1 + c.ay2) / 2;
    if (c.ay1 == c.ay2) return;
  }
  REdge* edge = allocEdge();
  edge->x1 = std::int16_t(c.ax1);
  edge->y1 = std::int16_t(c.ay1);
  edge->cx = std::int16_t(c.cx);
  edge->cy = std::int16_t(c.cy);
  edge->x2 = std::int16_t(c.ax2);
  edge->y2 = std::int16_t(c.ay2);
  edge->isLine = c.isLine || curveFlatness(c) < 2 ? 1 : 0;
  edge->fillRule = m_style;
  edge->dir = direction;
  edge->aux = m_lineValue;
  edge->color1 = m_fill;
  edge->color2 = m_line;
  edge->next = *m_out;
  *m_out = edge;
}

namespace {

// Edges freed on this thread, handed out again before the allocator is
// asked: each frame frees the drawings it rebuilds, about as many edges as
// it makes. Up to kEdgeReserveCapacity are kept; the rest, and all of them
// when the thread ends, go back to the allocator. They are the allocator
// instance's of the generation they were freed under: once another stands,
// they went with their instance and are forgotten.
constexpr std::int32_t kEdgeReserveCapacity = 1024;

struct EdgeReserve {
  REdge* head = nullptr;
  std::int32_t count = 0;
  std::uint64_t generation = 0;
  EdgeReserve() = default;
  EdgeReserve(const EdgeReserve&) = delete;
  EdgeReserve& operator=(const EdgeReserve&) = delete;
  ~EdgeReserve() { release(); }
  // Gives the edges back to their allocator while it stands.
  void release() {
    Vxgc::FixedMalloc* allocator = Vxgc::FixedMalloc::getInstance();
    if (allocator != nullptr && Vxgc::fixedMallocGeneration() == generation) {
      while (head != nullptr) {
        REdge* next = head->next;
        allocator->free(head);
        head = next;
      }
    }
    head = nullptr;
    count = 0;
  }
  // The reserve, emptied when its edges belong to an instance gone since.
  static EdgeReserve& current() {
    // The heap going takes the reserve of the thread destroying it back
    // first: edges kept for reuse are not what it reports still allocated.
    static const bool hooked = (Vxgc::setFixedMallocReleaseHook([] { edgeReserve.release(); }), true);
    static_cast<void>(hooked);
    EdgeReserve& reserve = edgeReserve;
    const std::uint64_t standing = Vxgc::fixedMallocGeneration();
    if (reserve.generation != standing) {
      reserve.head = nullptr;
      reserve.count = 0;
      reserve.generation = standing;
    }
    return reserve;
  }
  static thread_local EdgeReserve edgeReserve;
};

thread_local EdgeReserve EdgeReserve::edgeReserve;

}  // namespace

REdge* allocEdge() {
  Vxgc::FixedMalloc& allocator = *Vxgc::FixedMalloc::getInstance();
  EdgeReserve& reserve = EdgeReserve::current();
  void* memory;
  if (reserve.head != nullptr) {
    memory = reserve.head;
    reserve.head = reserve.head->next;
    --reserve.count;
  } else {
    memory = allocator.alloc(sizeof(REdge));
  }
  std::memset(memory, 0, sizeof(REdge));
  return static_cast<REdge*>(memory);
}

void freeEdge(REdge* edge) {
  Vxgc::FixedMalloc& allocator = *Vxgc::FixedMalloc::getInstance();
  EdgeReserve& reserve = EdgeReserve::current();
  if (reserve.count < kEdgeReserveCapacity) {
    edge->next = reserve.head;
    reserve.head = edge;
    ++reserve.count;
    return;
  }
  allocator.free(edge);
}

void freeEdgeList(REdge** head) {
  REdge* edge = *head;
  *head = nullptr;
  while (edge != nullptr) {
    REdge* next = edge->next;
    freeEdge(edge);
    edge = next;
  }
}

void freeColorList(RColor** head) {
  RColor* colour = *head;
  *head = nullptr;
  while (colour != nullptr) {
    RColor* next = colour->m_next;
    delete colour;
    colour = next;
  }
}
