// player/display/path_data_store.cpp: the growable arrays of path and
// triangle data, their copies, and the bounds of a recorded range.
#include "player/display/path_data_store.h"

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

SPOINT pathPointRounded(const SPOINTF& p) { return {roundToInt32(p.x), roundToInt32(p.y)}; }

void pathAddSegmentBounds(const QuadCurve& segment, std::int32_t half, SRECT& geometry, SRECT& stroke) {
  SRECT r;
  curveTightBounds(segment, r);
  rectUnion(geometry, r, geometry);
  rectInflate(half, r);
  rectUnion(stroke, r, stroke);
}

}  // namespace

void PathDataStore::pathBounds(const PathRange& range, std::int32_t lineWidth, std::int32_t miter, SRECT& geometry,
                               SRECT& stroke) const {
  rectSetEmpty(geometry);
  rectSetEmpty(stroke);
  const std::int32_t half = strokeHalfWidth(lineWidth, miter);
  PathWalker walker(*this, range);
  SPOINTF pts[2] = {};
  SPOINTF current{0, 0};
  for (;;) {
    const PathStep step = walker.next(pts);
    if (step == PathStep::kEnd) break;
    QuadCurve segment;
    if (step == PathStep::kLine) {
      curveSetLine(segment, pathPointRounded(current), pathPointRounded(pts[0]));
      pathAddSegmentBounds(segment, half, geometry, stroke);
    } else if (step == PathStep::kCurve) {
      curveSet(segment, pathPointRounded(current), pathPointRounded(pts[0]), pathPointRounded(pts[1]));
      pathAddSegmentBounds(segment, half, geometry, stroke);
    }
    current = step == PathStep::kCurve ? pts[1] : pts[0];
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
