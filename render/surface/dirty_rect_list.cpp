// render/surface/dirty_rect_list.cpp: merging, splitting and normalising the
// short rectangle lists of surfaces and stages.
#include "render/surface/dirty_rect_list.h"

#include <algorithm>
#include <cassert>
#include <limits>

void DirtyRectList::append(const SRECT& rect) {
  // A full list has to lose an entry first, for instance through a forced rectListMergePass. With
  // NDEBUG the assert is gone, and a fifth rectangle would be written past both arrays.
  assert(count < kCapacity && "dirty list full");
  rects[count] = rect;
  areas[count] = rectArea(rect);
  ++count;
}

std::int64_t rectArea(const SRECT& r) {
  return (std::int64_t(r.xmax) - r.xmin) * (std::int64_t(r.ymax) - r.ymin);
}

bool rectsOverlapStrict(const SRECT& a, const SRECT& b) {
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

bool rectListMergePass(bool force, DirtyRectList& list) {
  if (list.count < 2) return false;
  // Forced, every pair qualifies: the caller needs a free slot.
  std::int64_t best = force ? std::numeric_limits<std::int64_t>::max() : 0;
  std::int32_t bestI = -1, bestK = -1;
  SRECT bestUnion{};
  for (std::int32_t i = 0; i < list.count; ++i) {
    for (std::int32_t k = i + 1; k < list.count; ++k) {
      SRECT joined;
      rectUnion(list.rects[i], list.rects[k], joined);
      // The cost is the area the union covers beyond the two areas. For 10 by 10 squares side by
      // side it is 200 - 100 - 100 = 0, so an unforced pass leaves them; shifted to overlap by
      // half it is 150 - 200 = -50 and they merge.
      const std::int64_t cost = rectArea(joined) - list.areas[i] - list.areas[k];
      if (cost >= best) continue;
      best = cost;
      bestI = i;
      bestK = k;
      bestUnion = joined;
    }
  }
  if (bestI < 0) return false;
  list.rects[bestI] = bestUnion;
  list.areas[bestI] = rectArea(bestUnion);
  // Closes the gap in both arrays so each area stays with its rectangle. bestK is above bestI, so
  // the union just stored does not move.
  for (std::int32_t k = bestK; k + 1 < list.count; ++k) {
    list.rects[k] = list.rects[k + 1];
    list.areas[k] = list.areas[k + 1];
  }
  --list.count;
  return true;
}

void rectPairSplit(SRECT& a, SRECT& b) {
  const SRECT& top = a.ymin < b.ymin ? a : b;
  const SRECT& belowTop = &top == &a ? b : a;
  const SRECT& bottom = b.ymax > a.ymax ? b : a;
  const SRECT& aboveBottom = &bottom == &a ? b : a;
  // The bands are copies, while top and bottom refer to a and b themselves; they must be built
  // before a and b are overwritten below.
  const SRECT topBand{top.xmin, top.xmax, top.ymin, belowTop.ymin};
  const SRECT bottomBand{bottom.xmin, bottom.xmax, aboveBottom.ymax, bottom.ymax};
  const SRECT middle{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), topBand.ymax, bottomBand.ymin};
  SRECT upper, lower;
  rectUnion(topBand, middle, upper);
  rectUnion(middle, bottomBand, lower);
  // For a = x 0..10, y 0..10 and b = x 5..15, y 5..25 the bands measure 50, 75 and 150. Joining
  // upwards saves 125 - 150 = -25, downwards 225 - 300 = -75, so a becomes x 0..15, y 0..10 and b
  // becomes x 5..15, y 10..25.
  const std::int64_t upperSaving = rectArea(topBand) + rectArea(middle) - rectArea(upper);
  const std::int64_t lowerSaving = rectArea(middle) + rectArea(bottomBand) - rectArea(lower);
  if (upperSaving > lowerSaving) {
    a = upper;
    b = bottomBand;
  } else {
    a = topBand;
    b = lower;
  }
}

void rectListNormalize(DirtyRectList& list) {
  // Merging comes before splitting because it relies on the cached areas, which a split does not
  // refresh. Each merge drops one entry, so the loop ends.
  while (rectListMergePass(false, list)) {
  }
  for (std::int32_t i = 0; i < list.count; ++i) {
    for (std::int32_t j = i + 1; j < list.count; ++j) {
      if (rectsOverlapStrict(list.rects[i], list.rects[j])) rectPairSplit(list.rects[i], list.rects[j]);
    }
  }
}

void rectScaleDownForAntialias(SRECT& r, std::int32_t factor) {
  assert((factor == 1 || factor == 2 || factor == 4) && "antialias factor");
  if (rectIsEmpty(r) || factor == 1) return;
  const int shift = factor == 2 ? 1 : 2;
  // Arithmetic shifts round towards minus infinity on both signs.
  r.xmin >>= shift;
  r.ymin >>= shift;
  // Adding factor - 1 before the shift rounds up: at factor 4 an xmax of 5 gives 8 >> 2 = 2. The
  // sum is taken in 64 bits because it could overflow near the 32-bit maximum.
  r.xmax = static_cast<std::int32_t>((std::int64_t(r.xmax) + factor - 1) >> shift);
  r.ymax = static_cast<std::int32_t>((std::int64_t(r.ymax) + factor - 1) >> shift);
}
