// render/raster/scan_conversion.cpp: activation of the edges starting on a
// sub-scanline (set-up, classification, ordered insertion), the re-sort of
// the active list after stepping, and the flush of a partly covered pixel.
#include <algorithm>

#include "render/gpu/canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/rasterizer.h"

// The result indexes m_edgeKindCount. Kinds 0 and 1 need a vertical line whose x lies on a whole
// pixel and whose ends inside the clip do too; the type of color1 picks between them. With mask 3,
// x 8 passes (8 & 3 is 0) and x 10 gives 2.
std::int32_t RRasterizer::classifyEdge(const RActiveEdge& edge, const REdge& source, std::int32_t mask) const {
  (void)edge;
  if (!source.isLine || source.x1 != source.x2 || (source.x2 & mask) != 0) return 2;
  // An end outside the clip is not tested, because the clip cuts the edge there and its fraction
  // covers no visible row.
  if (source.y1 >= m_clip.ymin && (source.y1 & mask) != 0) return 2;
  if (source.y2 < m_clip.ymax && (source.y2 & mask) != 0) return 2;
  return source.color1->m_type == kColorClip ? 0 : 1;
}

void RRasterizer::activateEdges(std::int32_t y) {
  if (m_edgeBuckets == nullptr || m_activeEdgeAllocator == nullptr) return;
  const std::int32_t index = m_y - m_clip.ymin;
  if (index < 0 || index >= m_bucketCount) return;
  RActiveEdge* cursor = m_activeEdges;
  for (REdge* edge = m_edgeBuckets[index]; edge != nullptr; edge = edge->nextInBucket) {
    // y2 is exclusive: an edge ending at y covers nothing on it and gets no record.
    if (y >= edge->y2) continue;
    auto* active = static_cast<RActiveEdge*>(rasterAllocRecord(*m_activeEdgeAllocator, sizeof(RActiveEdge)));
    // The record is not linked yet, so the list stays consistent; the rest of the bucket is left
    // out.
    if (active == nullptr) return;
    active->setUp(*edge, y, m_antialias == 1);
    active->kind = std::uint8_t(classifyEdge(*active, *edge, m_antialias - 1));
    ++m_edgeKindCount[active->kind];
    // Ordered insertion, starting from the record inserted last.
    if (m_activeEdges == nullptr) {
      active->prev = active->next = nullptr;
      m_activeEdges = active;
      cursor = active;
      continue;
    }
    if (cursor == nullptr) cursor = m_activeEdges;
    RActiveEdge* after = nullptr;  // insert after this one; null: at the head
    if (active->x == cursor->x) {
      after = cursor;
    } else if (active->x > cursor->x) {
      // Stops at the first record not left of the new one and goes behind it when equal: 7 put
      // into 3, 7, 9 gives 3, 7, new, 9.
      RActiveEdge* e = cursor;
      while (e != nullptr && e->x < active->x) {
        after = e;
        e = e->next;
      }
      if (e != nullptr && e->x == active->x) after = e;
    } else {
      RActiveEdge* e = cursor;
      while (e != nullptr && e->x > active->x) e = e->prev;
      after = e;
    }
    active->prev = after;
    active->next = after != nullptr ? after->next : m_activeEdges;
    if (active->next != nullptr) active->next->prev = active;
    if (after != nullptr) {
      after->next = active;
    } else {
      m_activeEdges = active;
    }
    cursor = active;
  }
}

// Insertion sort in place: the records before e are in order already, so a nearly sorted list
// costs about one comparison per record.
void RRasterizer::sortActiveEdges() {
  if (m_activeEdges == nullptr) return;
  RActiveEdge* e = m_activeEdges->next;
  while (e != nullptr) {
    // Read before relinking, which changes e->next.
    RActiveEdge* next = e->next;
    if (e->x < e->prev->x) {
      // Unlink, then move back to just after the nearest record whose x is
      // not greater (equal x keep their order).
      e->prev->next = e->next;
      if (e->next != nullptr) e->next->prev = e->prev;
      RActiveEdge* p = e->prev;
      while (p != nullptr && p->x > e->x) p = p->prev;
      e->prev = p;
      e->next = p != nullptr ? p->next : m_activeEdges;
      // e->next cannot be null: e moved left past at least its old predecessor.
      e->next->prev = e;
      if (p != nullptr) {
        p->next = e;
      } else {
        m_activeEdges = e;
      }
    }
    e = next;
  }
}

// Each accumulator word carries two 16-bit sums: blue and green in sum0, red and alpha in sum1.
// The shift brings them back to bytes: four samples of 255 sum to 1020, and 1020 >> 2 is 255;
// sixteen sum to 4080, and 4080 >> 4 is 255.
void RRasterizer::flushCoveragePixel(RCoveragePixel& acc) {
  if (m_directTarget32) {
    flushCoverageWord(acc);
    return;
  }
  const std::uint32_t alphaSum = acc.sum1 >> 16;
  if (alphaSum == 0 || m_rowAddr == nullptr || acc.x < m_lockRect.xmin || acc.x >= m_lockRect.xmax) {
    acc.sum0 = acc.sum1 = 0;
    return;
  }
  const std::int32_t shift = m_antialias == 2 ? 2 : 4;
  const std::uint32_t b = ((acc.sum0 & 0xffff) >> shift) & 0xff, g = ((acc.sum0 >> 16) >> shift) & 0xff;
  const std::uint32_t r = ((acc.sum1 & 0xffff) >> shift) & 0xff, a = (alphaSum >> shift) & 0xff;
  // Cleared before any write, so the returns below leave the accumulator empty for the next pixel.
  acc.sum0 = acc.sum1 = 0;
  RGBI pixel = {std::uint16_t(b), std::uint16_t(g), std::uint16_t(r), std::uint16_t(a)};
  if (a == 255) {
    std::uint8_t* at = m_rowAddr + std::ptrdiff_t(acc.x + m_xOffset) * (m_format == kCanvasRgb555 ? 2 : 4);
    if (m_format == kCanvasRgb555) {
      const auto v = std::uint16_t(((r & 0xf8) << 7) | ((g & 0xf8) << 2) | (b >> 3));
      *reinterpret_cast<std::uint16_t*>(at) = v;
      return;
    }
    if (m_format == kCanvasRgb32Opaque || m_format == kCanvasArgb32Premultiplied) {
      *reinterpret_cast<std::uint32_t*>(at) = a << 24 | r << 16 | g << 8 | b;
      return;
    }
    if (m_writeSpan != nullptr) m_writeSpan(*this, acc.x, acc.x + 1, &pixel, false);
    return;
  }
  if (m_readSpan == nullptr || m_writeSpan == nullptr) return;
  RGBI target;
  m_readSpan(*this, acc.x, acc.x + 1, &target);
  // The colours are premultiplied: a of 128 adds half the target, 200 giving 100. With no channel
  // above a, the sum stays within 255.
  const std::uint32_t k = 256 - a;
  pixel.blue = std::uint16_t((b + ((target.blue * k) >> 8)) & 0xff);
  pixel.green = std::uint16_t((g + ((target.green * k) >> 8)) & 0xff);
  pixel.red = std::uint16_t((r + ((target.red * k) >> 8)) & 0xff);
  pixel.alpha = std::uint16_t((a + ((target.alpha * k) >> 8)) & 0xff);
  m_writeSpan(*this, acc.x, acc.x + 1, &pixel, false);
}

