// render/raster/rasterizer.cpp: the rasteriser context: construction, edge
// buckets, the row address, the blend-surface start, the layer counter and
// the supersampling helpers.
#include "render/raster/rasterizer.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "gc/fixed_malloc.h"
#include "gc/system_alloc.h"
#include "render/gpu/canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_player.h"

// Holds the state a paint starts from: the edge buckets, the allocators, the current row's address
// and the scale between supersampled units and pixels. beginEdges empties the buckets and resets
// the bounds, addEdges files edges by their start relative to m_clip.ymin, and nextEdgeY searches
// those buckets for the next start. m_clip and m_bucketCount must therefore be set before
// beginEdges, and stay unchanged while the buckets are in use. The base colour made here fills
// both slots of the root layer and lives as long as the context.
RRasterizer::RRasterizer(DisplayContext* displayContext) : m_displayContext(displayContext) {
  // The constant tables need no installing (raster_tables.h).
  m_baseColor = new (Vxgc::systemAlloc(sizeof(RColor), 0)) RColor(this);
  m_baseColor->m_rgb = {0, 0, 0, 255};
  m_rootLayer.colors[0] = m_baseColor;
  m_rootLayer.colors[1] = m_baseColor;
}

RRasterizer::~RRasterizer() {
  Vxgc::systemFreeIfSet(m_edgeBuckets);
  Vxgc::systemFreeIfSet(m_simpleEnds);
  Vxgc::systemFreeIfSet(m_simpleTops);
  if (m_baseColor != nullptr) {
    // The object was built by placement new in systemAlloc memory, so it is destroyed by hand
    // before that memory is freed.
    m_baseColor->~RColor();
    Vxgc::systemFree(m_baseColor);
  }
}

void RRasterizer::setPlayer(RasterPlayer* player) {
  m_player = player;
  // getRasterAllocators does nothing when the run pointer is already set, so the old pair has to
  // be cleared first.
  m_runAllocator = nullptr;
  m_activeEdgeAllocator = nullptr;
  if (player != nullptr) {
    player->getRasterAllocators(0, &m_runAllocator, &m_activeEdgeAllocator);
  } else {
    m_ownAllocators.get(0, &m_runAllocator, &m_activeEdgeAllocator);
  }
}

void RRasterizer::beginEdges() {
  if (m_bucketCapacity < m_bucketCount) {
    Vxgc::systemFreeIfSet(m_edgeBuckets);
    m_edgeBuckets = static_cast<REdge**>(Vxgc::systemAlloc(sizeof(REdge*) * std::size_t(m_bucketCount), 0));
    m_bucketCapacity = m_bucketCount;
  }
  if (m_edgeBuckets != nullptr) std::fill_n(m_edgeBuckets, m_bucketCount, nullptr);
  m_edgeYMin = m_edgeXMin = kEmptyBound;
  m_edgeYMax = m_edgeXMax = 0;
  m_activeEdges = nullptr;
  m_activeFills = m_activeFillsTail = nullptr;
  m_edgesAdded = 0;
  m_skipPaint = 1;
  m_layerCounter = 0;
  std::fill_n(m_edgeKindCount, 3, 0);
  m_rowShift = 0;
  m_blendState = nullptr;
}

void RRasterizer::addEdges(REdge* list) {
  if (list == nullptr || m_edgeBuckets == nullptr) return;
  for (REdge* edge = list; edge != nullptr; edge = edge->next) {
    if (edge->color1 == nullptr) {
      if (m_player != nullptr) m_player->flagCorruptContent();
      return;
    }
    if (edge->y1 > m_clip.ymax || edge->y2 <= m_clip.ymin) continue;
    // An edge built upside down would step backwards: such input is refused
    // here rather than trusted to the builders.
    if (edge->y1 > edge->y2) continue;
    // Curves are stepped through a table of 2 x kMaxCurveSubScanlines
    // reciprocals: taller ones are refused (the builders split them).
    if (!edge->isLine && edge->y2 - edge->y1 > kMaxCurveSubScanlines) continue;
    m_edgeYMin = std::min<std::int32_t>(m_edgeYMin, edge->y1);
    m_edgeYMax = std::max<std::int32_t>(m_edgeYMax, edge->y2);
    // cx counts because a curve bulges towards its control point, yet stays within the hull of its
    // three points.
    m_edgeXMin = std::min({m_edgeXMin, std::int32_t(edge->x1), std::int32_t(edge->x2), std::int32_t(edge->cx)});
    m_edgeXMax = std::max({m_edgeXMax, std::int32_t(edge->x1), std::int32_t(edge->x2), std::int32_t(edge->cx)});
    // Edges starting above the clip go into bucket 0: with ymin 40, y1 = 33 gives 0 and y1 = 45
    // gives 5.
    const std::int32_t index = std::max(edge->y1 - m_clip.ymin, 0);
    if (index >= m_bucketCount) continue;
    edge->nextInBucket = m_edgeBuckets[index];
    m_edgeBuckets[index] = edge;
  }
  m_edgesAdded = 1;
  m_skipPaint = 0;
}

std::int32_t RRasterizer::nextEdgeY(std::int32_t y) const {
  std::int32_t index = std::max(y - m_clip.ymin + 1, 0);
  if (m_edgeBuckets != nullptr) {
    for (; index < m_bucketCount; ++index) {
      if (m_edgeBuckets[index] != nullptr) return m_clip.ymin + index;
    }
  }
  return m_clip.ymin + m_bucketCount;
}

void RRasterizer::setRow(std::int32_t y) {
  m_rowY = y;
  if (m_baseAddr == nullptr) {
    m_rowAddr = nullptr;
    return;
  }
  // Flipped targets count rows from the other end: with height 100, y 0 is row 99.
  const std::int32_t row = m_flipRows ? m_height - y - 1 : y;
  m_rowAddr = m_baseAddr + std::ptrdiff_t(m_rowBytes) * row;
}

void RRasterizer::beginBlendSurface() {
  m_blendTarget = m_canvas != nullptr ? m_canvas->getGPUCompositing() : nullptr;
  if (m_blendTarget == nullptr) return;
  m_blendDepth = 0;
  ++m_blendTarget->busyCount;
  // m_canvas cannot be null here, since a null canvas gives a null m_blendTarget.
  if (m_canvas->lock(&m_lockRect)) {
    m_baseAddr = m_canvas->getBaseAddress();
    m_rowBytes = m_canvas->getRowBytes();
  }
}

// This is a plain flag, not a lock between threads; a caller that gets true must call release()
// when done.
bool RRasterizer::tryAcquire() {
  if (m_busy) return false;
  m_busy = 1;
  return true;
}

void RRasterizer::stampLayer(const ClipLayerList* layers) {
  if (layers != nullptr && layers->count > 0) {
    // The last layer's id replaces the high half and the low half is kept: id 5 turns 0x00020003
    // into 0x00050003, and the increment below makes it 0x00060003.
    m_layerCounter = std::int32_t(std::uint32_t(layers->ids[layers->count - 1]) << 16) | (m_layerCounter & 0xffff);
  }
  m_layerCounter = wrapAdd(m_layerCounter, 0x10000);
}

void RRasterizer::scalePoint(SPOINT& p) const {
  p.x = wrapMul(p.x, m_antialias);
  p.y = wrapMul(p.y, m_antialias);
}

void RRasterizer::scaleDownPoint(SPOINT& p) const {
  // The shift rounds down for negative values too: at factor 4, -3 becomes -1, where a division
  // would give 0.
  const std::int32_t shift = m_antialias == 2 ? 1 : m_antialias == 4 ? 2 : 0;
  p.x >>= shift;
  p.y >>= shift;
}

void RRasterizer::toPixelMatrix(MATRIX& m, MATRIX& out) const {
  if (m_antialias == 1) {
    out = m;
    return;
  }
  MATRIX scale;
  if (m_player != nullptr && m_player->usesSwf8Rules()) {
    matrixSetFloatScale(1.0f / float(m_antialias), 1.0f / float(m_antialias), scale);
  } else {
    // The scale is in 16.16 here: factor 4 gives 16384, a quarter.
    matrixSetScale(65536 / m_antialias, 65536 / m_antialias, scale);
  }
  matrixConcat(m, scale, out);
}

void RRasterizer::toPixelMatrixInPlace(MATRIX& m) const {
  if (m_antialias == 1) return;
  MATRIX out;
  toPixelMatrix(m, out);
  m = out;
}
