// text/quillet/core/stem_rows.h: target rows for the features of one axis of
// an outline (paired stems for the stem hinter, axis-aligned edges for the
// axis-edge snapper). Three passes, always run in this order on one array:
// sort by position, link each item to its nearest overlapping items beneath
// it, then settle rows so that stacked features keep a free row between them
// where they can. The caller owns the array (inside its work block) and must
// not move it between linking and its last read of `row`: links point into it.
#pragma once
#include <cstdint>

namespace quillet {

struct HintSegment;  // stem_hinting.h

inline constexpr int kMaxRowLinks = 4;

// One paired stem of a filled outline.
struct StemHint {
  std::int32_t width;      // 16.16: lower edge to upper edge
  std::int32_t position;   // 16.16: across-axis coordinate of the lower edge; the sort key
  std::int32_t extentMin;  // 16.16: along-axis range covered by the stem
  std::int32_t extentMax;
  std::int32_t row;       // target row; starts as floor(position)
  std::int32_t lowerRow;  // the alternative row: floor(position - 0.5)
  std::int32_t canLower;  // may still move down to lowerRow
  std::int32_t isFree;    // may still be pushed down, with the free items beneath, from above
  std::int32_t linkCount;  // 0 on creation
  HintSegment* segment;    // representative lower-edge segment
  StemHint* queueNext;     // work link of the lowering walk; set before read
  StemHint* links[kMaxRowLinks];
};

// One axis-aligned straight edge of a stroked centre line.
struct AxisEdge {
  std::int32_t position;  // 16.16: across-axis coordinate; the sort key
  std::int32_t extentMin;  // 16.16: along-axis ends of the edge
  std::int32_t extentMax;
  std::int32_t row;       // target row; starts as position rounded, halves upward
  std::int32_t lowerRow;  // the alternative row: floor(position)
  std::int32_t canLower;
  std::int32_t isFree;
  std::int32_t merged;     // moved onto the row of an item beneath it; 0 on creation
  std::int32_t linkCount;  // 0 on creation
  AxisEdge* queueNext;
  AxisEdge* links[kMaxRowLinks];
};

// Two items overlap when each reaches at least 0.2 pixel (13107) past the
// other's start along the axis; items that merely touch do not.
inline constexpr std::int32_t kRowOverlap = 13107;

// Ascending by position (selection sort; equal positions need not keep their
// order). A count of 0 or 1 changes nothing.
void sortStemsByPosition(StemHint* items, std::int32_t count);
void sortAxisEdgesByPosition(AxisEdge* items, std::int32_t count);

// Links each item to up to four overlapping items beneath it (at most three
// rows lower), nearest first, none of which overlaps an earlier link.
// Requires the sorted order.
void linkStemNeighbours(StemHint* items, std::int32_t count);
void linkAxisEdgeNeighbours(AxisEdge* items, std::int32_t count);

// Settles row, canLower and isFree (and merged for axis edges), bottom-up.
// Requires the links. An item that would sit on the row just above a linked
// item either pushes that item (and the free items under it) down, moves up
// itself, or joins the lower item's row.
void resolveStemRows(StemHint* items, std::int32_t count);
void resolveAxisEdgeRows(AxisEdge* items, std::int32_t count);

}  // namespace quillet
