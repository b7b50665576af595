// render/surface/dirty_rect_list.h: the short rectangle lists that limit
// redrawing: a surface's dirty rectangles (its own supersampled units) and a
// stage's rectangles to present (device pixels). A list holds at most four
// rectangles with their cached areas and stays small through two steps:
// merging the pair whose union wastes least, and splitting two overlapping
// rectangles into two disjoint ones. This file owns the list arithmetic;
// which rectangles enter a list is up to its owner (SubDisp, DisplayList).
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

struct DirtyRectList {
  static constexpr std::int32_t kCapacity = 4;
  std::int32_t count = 0;
  // areas[i] is the area of rects[i] when it entered the list; a pair split
  // leaves the areas of its two slots as they were.
  std::int64_t areas[kCapacity] = {};
  SRECT rects[kCapacity] = {};

  // Appends the rectangle with its area; the list must have room.
  void append(const SRECT& rect);
};

// (xmax - xmin) * (ymax - ymin) in 64 bits, so that merge costs stay
// meaningful for rectangles of any 32-bit coordinates.
[[nodiscard]] std::int64_t rectArea(const SRECT& r);
// True only when the two share interior area: touching edges do not count
// (unlike rectTestOverlap).
[[nodiscard]] bool rectsOverlapStrict(const SRECT& a, const SRECT& b);
// Merges at most one pair: the first pair in scan order (i outer, k inner,
// ascending) whose union costs least, area(union) - area[i] - area[k].
// Unforced, only a pair of negative cost qualifies; forced, any pair does.
// rects[i] becomes the union, entry k leaves the list. True when it merged;
// false with fewer than two rectangles.
bool rectListMergePass(bool force, DirtyRectList& list);
// Replaces two overlapping rectangles in place by two disjoint ones: a top
// band, a middle band spanning both widths, and a bottom band, the middle
// joined to whichever neighbour saves more area (the top on ties). A band
// may have zero height; it is still stored.
void rectPairSplit(SRECT& a, SRECT& b);
// Unforced merge passes until none merges, then every strictly overlapping
// pair (i < j, ascending) is split.
void rectListNormalize(DirtyRectList& list);
// Supersampled units to device pixels: min edges rounded down, max edges up,
// so the pixels cover every unit. factor is 1, 2 or 4; empty stays empty.
void rectScaleDownForAntialias(SRECT& r, std::int32_t factor);
