// player/display/path_data_store.cpp: the growable arrays of path and
// triangle data, their copies, and the bounds of a recorded range.
#include "player/display/path_data_store.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "player/display/drawing_command_list.h"
#include "player/display/path_walker.h"
#include "render/geom/quad_curve.h"

template <class T>
std::int32_t PathDataArray<T>::append(std::int32_t n) {
  if (n < 0 || n > kMaxElements - count) return -1;
  const std::int32_t start = count;
  const std::int32_t needed = count + n;
  if (needed > capacity) {
    const std::int32_t newCapacity = needed < kInitialCapacity ? kInitialCapacity : needed;
    auto* grown = static_cast<T*>(Vxgc::systemAlloc(std::size_t(newCapacity) * sizeof(T), Vxgc::kCanFail));
    if (grown == nullptr) return -1;
    if (count > 0) std::memcpy(grown, data, std::size_t(count) * sizeof(T));
    Vxgc::systemFree(data);
    data = grown;
    capacity = newCapacity;
  }
  count = needed;
  return start;
}

template <class T>
void PathDataArray<T>::clear() {
  if (count > 0) std::memset(data, 0, std::size_t(count) * sizeof(T));
  count = 0;
}

template <class T>
void PathDataArray<T>::release() {
  clear();
  Vxgc::systemFree(data);
  data = nullptr;
  capacity = 0;
}

template <class T>
bool PathDataArray<T>::copyFrom(const PathDataArray& source) {
  clear();
  const std::int32_t at = append(source.count);
  if (at < 0) return false;
  if (source.count > 0) std::memcpy(data, source.data, std::size_t(source.count) * sizeof(T));
  return true;
}

template struct PathDataArray<std::int32_t>;
template struct PathDataArray<float>;

PathDataStore::PathDataStore(SObject* owner) : m_owner(owner) {}

void PathDataStore::clear() {
  m_ints.clear();
  m_coords.clear();
  m_texture.clear();
}

void PathDataStore::release() {
  m_ints.release();
  m_coords.release();
  m_texture.release();
}

PathDataStore* PathDataStore::copy(const PathDataStore& source) {
  auto* store = new PathDataStore(source.m_owner);
  if (!store->m_ints.copyFrom(source.m_ints) || !store->m_coords.copyFrom(source.m_coords) ||
      !store->m_texture.copyFrom(source.m_texture)) {
    delete store;
    return nullptr;
  }
  return store;
}

namespace {

[[gnu::always_inline]] inline SPOINT pathPointRounded(const SPOINTF& p) { return {roundToInt32(p.x), roundToInt32(p.y)}; }

template <typename T>
bool pathBetween(T v, T a, T b) {
  return a <= b ? a <= v && v <= b : b <= v && v <= a;
}

// rectUnion of r into out, in line: paths run to many thousands of segments.
[[gnu::always_inline]] inline void pathUnite(const SRECT& r, SRECT& out) {
  if (rectIsEmpty(r)) return;
  if (rectIsEmpty(out)) {
    out = r;
    return;
  }
  out.xmin = std::min(out.xmin, r.xmin);
  out.xmax = std::max(out.xmax, r.xmax);
  out.ymin = std::min(out.ymin, r.ymin);
  out.ymax = std::max(out.ymax, r.ymax);
}

void pathAddSegmentBounds(SRECT r, std::int32_t half, SRECT& geometry, SRECT& stroke) {
  pathUnite(r, geometry);
  rectInflate(half, r);
  pathUnite(r, stroke);
}

}  // namespace

// The bounds of a path are those of its segments: lines their anchors,
// curves their anchors and the extremes of their axes (curveTightBounds,
// in 16.16 arithmetic), each point rounded to whole twips. Paths run to
// many thousands of segments, so the walk keeps the anchors' box in floats
// (rounding is monotonic: the box of the rounded anchors is the rounded
// box) and solves for the extremes only of curves that may reach outside
// the anchors met so far: a curve whose control point lies within its own
// anchors on an axis has them as that axis's extremes, and one whose
// control point lies in the anchors' box, kMargin inside its edges, has its
// extremes in the box too (between its anchors and its control point,
// with a rounding error of the 16.16 solution below 4 twips while its
// coordinates are below kFastLimit). The stroke box is the geometry box
// grown by the half width, as the union of every segment's grown box is,
// unless a coordinate comes near the value that marks empty rectangles:
// such paths take every segment one by one.
void PathDataStore::pathBounds(const PathRange& range, std::int32_t lineWidth, std::int32_t miter, SRECT& geometry,
                               SRECT& stroke) const {
  constexpr float kFastLimit = 65536.0f;
  constexpr float kMargin = 8.0f;
  constexpr std::int32_t kSafeLimit = 1 << 26;
  rectSetEmpty(geometry);
  rectSetEmpty(stroke);
  const std::int32_t half = strokeHalfWidth(lineWidth, miter);
  const auto exactBounds = [](const SPOINTF& from, const SPOINTF& control, const SPOINTF& to, SRECT& r) {
    QuadCurve segment;
    curveSet(segment, pathPointRounded(from), pathPointRounded(control), pathPointRounded(to));
    curveTightBounds(segment, r);
  };

  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool drawn = false;
  SRECT extremes;
  rectSetEmpty(extremes);
  {
    PathWalker walker(*this, range);
    SPOINTF pts[2] = {};
    SPOINTF current{0, 0};
    for (PathStep step; (step = walker.next(pts)) != PathStep::kEnd;) {
      if (step == PathStep::kMove) {
        current = pts[0];
        continue;
      }
      const bool curve = step == PathStep::kCurve;
      const SPOINTF to = curve ? pts[1] : pts[0];
      if (!drawn) {
        xmin = xmax = current.x;
        ymin = ymax = current.y;
        drawn = true;
      }
      xmin = std::min({xmin, current.x, to.x});
      xmax = std::max({xmax, current.x, to.x});
      ymin = std::min({ymin, current.y, to.y});
      ymax = std::max({ymax, current.y, to.y});
      if (curve) {
        const SPOINTF& c = pts[0];
        const bool withinAnchors = pathBetween(c.x, current.x, to.x) && pathBetween(c.y, current.y, to.y);
        const bool withinBox = xmin > -kFastLimit && xmax < kFastLimit && ymin > -kFastLimit && ymax < kFastLimit &&
                               c.x > xmin + kMargin && c.x < xmax - kMargin && c.y > ymin + kMargin &&
                               c.y < ymax - kMargin;
        if (!withinAnchors && !withinBox) {
          SRECT r;
          exactBounds(current, c, to, r);
          pathUnite(r, extremes);
        }
      }
      current = to;
    }
  }
  if (!drawn) return;
  geometry = {roundToInt32(xmin), roundToInt32(xmax), roundToInt32(ymin), roundToInt32(ymax)};
  pathUnite(extremes, geometry);
  const auto small = [](std::int32_t v) { return v > -kSafeLimit && v < kSafeLimit; };
  if (small(geometry.xmin) && small(geometry.xmax) && small(geometry.ymin) && small(geometry.ymax)) {
    stroke = geometry;
    rectInflate(half, stroke);
    return;
  }
  rectSetEmpty(geometry);
  PathWalker walker(*this, range);
  SPOINTF pts[2] = {};
  SPOINTF current{0, 0};
  for (PathStep step; (step = walker.next(pts)) != PathStep::kEnd;) {
    if (step == PathStep::kMove) {
      current = pts[0];
      continue;
    }
    const bool curve = step == PathStep::kCurve;
    const SPOINTF to = curve ? pts[1] : pts[0];
    SRECT r;
    rectFromTwoPoints(pathPointRounded(current), pathPointRounded(to), r);
    if (curve) exactBounds(current, pts[0], to, r);
    pathAddSegmentBounds(r, half, geometry, stroke);
    current = to;
  }
}

void PathDataStore::triangleBounds(const TriangleRange& range, std::int32_t lineWidth, std::int32_t miter,
                                   SRECT& geometry, SRECT& stroke) const {
  rectSetEmpty(geometry);
  rectSetEmpty(stroke);
  if (!m_coords.holds(range.firstVertex, range.endVertex)) return;
  for (std::int32_t i = range.firstVertex; i + 1 < range.endVertex; i += 2) {
    const SPOINT p = pathPointRounded({m_coords.data[i], m_coords.data[i + 1]});
    rectUnionPoint(p, geometry);
  }
  stroke = geometry;
  if (!rectIsEmpty(stroke)) rectInflate(strokeHalfWidth(lineWidth, miter), stroke);
}
