// text/quillet/core/axis_edge_snapping.h: grid fitting of a stroked centre
// line. Every horizontal or vertical line of the outline becomes an axis edge
// with a whole target row (stem_rows.h); end points lying on an edge jump to
// its row, every other coordinate is interpolated between the nearest snapped
// edges below and above it (the outline's bounds as fixed outer anchors), and
// the stroke width is rounded to whole pixels, the outline moving by half a
// pixel when that number is even so that the stroke covers whole pixels.
// Changes the elements in place; one work block per call.
#pragma once
#include <cstdint>

#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/stem_rows.h"

namespace quillet {

struct CoreContext;

// Snaps the outline in place and rounds *strokeWidth (16.16). The anchors are
// the outline's bounds in device pixels. context is not read. Returns 1 when
// processed, 0 for null elements or a count <= 0 (nothing changed). A line
// first in the outline starts at (0, 0).
int hintAxisAlignedOutline(const CoreContext* context, DeviceElement* elements, std::int32_t count,
                           std::int32_t* strokeWidth, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                           std::int32_t yMax);

// The work of hintAxisAlignedOutline on a block it allocates; the out-values
// let the entry point release the block.
struct AxisSnapWork {
  std::int32_t hCount;
  std::int32_t vCount;
  AxisEdge* hEdges;
  AxisEdge* vEdges;
  void* block;
};
void snapAxisEdges(DeviceElement* elements, std::int32_t count, std::int32_t* strokeWidth, std::int32_t xMin,
                   std::int32_t yMin, std::int32_t xMax, std::int32_t yMax, AxisSnapWork& work);

// The nearest edge at or below v (Below) or at or above v (Above) among the
// sorted edges, skipping edges merged onto the row beneath them: its position
// and its row as a 16.16 value. Without one, both are the anchor.
void findSnappedEdgeBelow(std::int32_t v, const AxisEdge* edges, std::int32_t count, std::int32_t anchor,
                          std::int32_t& outPosition, std::int32_t& outTarget);
void findSnappedEdgeAbove(std::int32_t v, const AxisEdge* edges, std::int32_t count, std::int32_t anchor,
                          std::int32_t& outPosition, std::int32_t& outTarget);

}  // namespace quillet
