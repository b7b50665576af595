// text/quillet/core/stem_hinting.cpp
#include "text/quillet/core/stem_hinting.h"

#include <algorithm>
#include <cstddef>

#include "gc/system_alloc.h"
#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// Fits an outline's stems to pixel rows and columns by moving its points. The elements become
// closed rings of points; straight horizontal and vertical edges are gathered under their
// outermost contour, merged into lines and paired into stems. Snapping moves the edges,
// interpolation carries the points between them along, and the result goes back into the same
// elements. The steps share StemFitWork and one memory block and build on what earlier steps left
// there, so their order is fixed. Original positions stay in origX and origY while moves go to
// fitX and fitY.
constexpr std::int32_t kAxisTolerance = 8191;   // just under an eighth of a pixel
constexpr std::int32_t kMaxStemFactor = 6553;   // a tenth of the size
constexpr std::int32_t kOverlapFactor = 2048;   // a thirty-second of the longer edge
constexpr std::int32_t kBlendFactor = 4096;     // a sixteenth of the size
constexpr std::int32_t kBlendStart = 57344;     // 0.875
constexpr std::int32_t kOrientationSlack = 64;  // turns this small are decided by the neighbours' x

// The shift rounds toward minus infinity, so -0.25 belongs to row -1, not row 0.
std::int32_t floorRow(std::int64_t v) { return std::int32_t(v >> 16); }

// Rounds up to the strictest fundamental alignment, so an array of any of the record types can
// start there; with an alignment of 16, 20 becomes 32.
std::size_t alignUp(std::size_t n) {
  constexpr std::size_t a = alignof(std::max_align_t);
  return (n + a - 1) & ~(a - 1);
}

// Where each array sits in the work block.
struct BlockLayout {
  std::size_t points, contours, hSegments, vSegments, refs, stems, total;
};

// Sizes come from the element count alone, before anything is built. A curve adds two points,
// hence 2 * count. An element adds at most one on-curve point and a segment starts at an on-curve
// point, so count is enough for contours, segments and stems.
BlockLayout layoutFor(std::size_t count) {
  BlockLayout at{};
  std::size_t offset = 0;
  auto place = [&](std::size_t bytes) {
    const std::size_t here = offset;
    offset = alignUp(offset + bytes);
    return here;
  };
  at.points = place(2 * count * sizeof(HintPoint));
  at.contours = place(count * sizeof(HintContour));
  at.hSegments = place(count * sizeof(HintSegment));
  at.vSegments = place(count * sizeof(HintSegment));
  at.refs = place(count * sizeof(HintContour*));
  at.stems = place(count * sizeof(StemHint));
  at.total = offset;
  return at;
}

template <typename T>
T* inBlock(void* block, std::size_t offset) {
  return reinterpret_cast<T*>(static_cast<std::byte*>(block) + offset);
}

// Step 1: points and contours, closing each ring on its start.
class ContourBuilder {
 public:
  ContourBuilder(StemFitWork& work) : m_work(work) {}

  // The open contour is closed first, because closing gives back the last point and perhaps the
  // last contour slot. first stays null until append returns, which tells append that there is no
  // earlier point to link to.
  void move(std::int32_t element, std::int32_t x, std::int32_t y) {
    closeOpen();
    HintContour& c = m_work.contours[m_work.contourCount++];
    c.xMin = c.xMax = x;
    c.yMin = c.yMax = y;
    c.boxArea = 0;
    c.root = nullptr;
    c.hSegments = c.vSegments = c.hStems = c.vStems = nullptr;
    c.firstElement = element;
    c.first = nullptr;
    m_open = &c;
    c.first = append(x, y, 0);
  }
  // A line before the first move has no contour to join and is ignored.
  void line(std::int32_t x, std::int32_t y) {
    if (m_open != nullptr) append(x, y, 0);
  }
  // The control point goes in ahead of the end point; writeBack relies on this order to fill one
  // element from two points.
  void curve(std::int32_t cx, std::int32_t cy, std::int32_t x, std::int32_t y) {
    if (m_open == nullptr) return;
    append(cx, cy, kHintPointOffCurve);
    append(x, y, 0);
  }

  // The last point repeats the start: it is dropped and the ring closed
  // over it. A contour of only its move point is dropped whole.
  void closeOpen() {
    HintContour* c = m_open;
    if (c == nullptr) return;
    m_open = nullptr;
    HintPoint* points = m_work.points;
    // If the start is also the newest point, nothing followed the move.
    if (c->first == &points[m_work.pointCount - 1]) {
      --m_work.pointCount;
      --m_work.contourCount;
      return;
    }
    // A contour has to end where it began, because its end point is removed without a comparison.
    // A square given as a move and four lines leaves a ring of four points.
    --m_work.pointCount;
    HintPoint* last = &points[m_work.pointCount - 1];
    c->first->prev = last;
    last->next = c->first;
    c->boxArea = fixedMul(wrapSub(c->xMax, c->xMin), wrapSub(c->yMax, c->yMin));
  }

 private:
  HintPoint* append(std::int32_t x, std::int32_t y, std::int32_t flags) {
    HintContour* c = m_open;
    HintPoint* p = &m_work.points[m_work.pointCount++];
    p->origX = p->fitX = x;
    p->origY = p->fitY = y;
    p->flags = flags;
    p->contour = c;
    // Each point starts as a ring of one; the links below replace this for points after the first.
    p->prev = p->next = p;
    if (c->first != nullptr) {  // the contour's points are contiguous
      HintPoint* before = p - 1;
      p->prev = before;
      before->next = p;
    }
    if (x > c->xMax) {
      c->xMax = x;
    } else if (x < c->xMin) {
      c->xMin = x;
    }
    if (y > c->yMax) {
      c->yMax = y;
    } else if (y < c->yMin) {
      c->yMin = y;
    }
    return p;
  }

  StemFitWork& m_work;
  HintContour* m_open = nullptr;
};

void buildContours(const DeviceElement* elements, std::int32_t count, StemFitWork& work) {
  ContourBuilder builder(work);
  for (std::int32_t i = 0; i < count; ++i) {
    const DeviceElement& e = elements[i];
    switch (e.type) {
      case 0: builder.move(i, e.x, e.y); break;
      case 1: builder.line(e.x, e.y); break;
      case 2: builder.curve(e.cx, e.cy, e.x, e.y); break;
      default: break;  // adds no point
    }
  }
  builder.closeOpen();
}

// Step 2: the turn at the lowest point (the first of equal lowest).
std::int32_t orientationOf(const StemFitWork& work) {
  // Needs at least one point, which fitOutlineStems checks before calling. The lowest point is on
  // the outer side of the shape, so the turn there shows which way the ring runs.
  const HintPoint* lowest = &work.points[0];
  for (std::int32_t i = 1; i < work.pointCount; ++i) {
    if (work.points[i].origY < lowest->origY) lowest = &work.points[i];
  }
  const HintPoint& l = *lowest;
  const HintPoint& p = *l.prev;
  const HintPoint& n = *l.next;
  const std::int32_t turn = wrapSub(fixedMul(wrapSub(p.origX, l.origX), wrapSub(n.origY, l.origY)),
                                    fixedMul(wrapSub(n.origX, l.origX), wrapSub(p.origY, l.origY)));
  // In a counterclockwise square with l at (0, 0), n at (10, 0) and p at (0, 10), turn is 0 * 0 -
  // 10 * 10 = -100 and the result 0. The clockwise ring swaps n and p and gives 1.
  if (turn > kOrientationSlack) return 1;
  if (turn < -kOrientationSlack) return 0;
  // In the middle of a flat bottom edge the turn is 0. A ring running to the right there has n to
  // the right of p and gives 0, in line with the counterclockwise case.
  return n.origX <= p.origX ? 1 : 0;
}

bool boxContains(const HintContour& outer, const HintContour& inner) {
  return outer.xMin <= inner.xMin && outer.xMax >= inner.xMax && outer.yMin <= inner.yMin &&
         outer.yMax >= inner.yMax;
}

// Step 3: each contour's root is its outermost container. Containers come
// later in the order by area, so following them ends.
void nestContours(StemFitWork& work, HintContour** refs) {
  // Only the pointers in refs are sorted, by rising area. The contours themselves must stay in
  // place, since points refer to them by address.
  const std::int32_t n = work.contourCount;
  for (std::int32_t i = 0; i < n; ++i) refs[i] = &work.contours[i];
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    std::int32_t smallest = i;
    for (std::int32_t j = i + 1; j < n; ++j) {
      if (refs[j]->boxArea < refs[smallest]->boxArea) smallest = j;
    }
    std::swap(refs[i], refs[smallest]);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    HintContour* c = refs[i];
    c->root = c;
    // The first hit is the smallest container. Two equal boxes contain each other, but the search
    // only looks forward, so just the earlier one takes the other as its root.
    for (std::int32_t j = i + 1; j < n; ++j) {
      if (boxContains(*refs[j], *c)) {
        c->root = refs[j];
        break;
      }
    }
  }
  for (std::int32_t i = 0; i < n; ++i) {
    // Follows the containers outward, so a contour nested two deep also files its edges with the
    // outermost one. There the edge of a hole can pair with the edge of the shape around it.
    HintContour* root = work.contours[i].root;
    while (root->root != root) root = root->root;
    work.contours[i].root = root;
  }
}

std::uint32_t distance(std::int32_t a, std::int32_t b) { return magnitude(wrapSub(a, b)); }

// Step 4: horizontal and vertical straight edges, at the head of their
// root's lists.
void collectSegments(StemFitWork& work) {
  std::int32_t hCount = 0;
  std::int32_t vCount = 0;
  for (std::int32_t i = 0; i < work.pointCount; ++i) {
    HintPoint* p = &work.points[i];
    HintPoint* n = p->next;
    // An edge with a control point at either end belongs to a curve and is not straight.
    if ((p->flags & kHintPointOffCurve) || (n->flags & kHintPointOffCurve)) continue;
    HintSegment* s;
    HintContour* root = p->contour->root;
    // This test comes first, so an edge short enough to pass on both axes counts as horizontal.
    if (distance(p->origY, n->origY) <= kAxisTolerance) {
      s = &work.hSegments[hCount++];
      // 1 means rightward here and upward for a vertical edge; pairStems tells the two sides of a
      // stem apart by it.
      s->direction = n->origX > p->origX ? 1 : 0;
      s->alongMin = std::min(p->origX, n->origX);
      s->alongMax = std::max(p->origX, n->origX);
      s->acrossMin = std::min(p->origY, n->origY);
      s->acrossMax = std::max(p->origY, n->origY);
      s->listNext = root->hSegments;
      root->hSegments = s;
    } else if (distance(p->origX, n->origX) <= kAxisTolerance) {
      s = &work.vSegments[vCount++];
      s->direction = n->origY > p->origY ? 1 : 0;
      s->alongMin = std::min(p->origY, n->origY);
      s->alongMax = std::max(p->origY, n->origY);
      s->acrossMin = std::min(p->origX, n->origX);
      s->acrossMax = std::max(p->origX, n->origX);
      s->listNext = root->vSegments;
      root->vSegments = s;
    } else {
      continue;
    }
    s->start = p;
    s->end = n;
    s->isMerged = 0;
    s->chainNext = s->stemNext = s->partner = s->pairedFrom = nullptr;
  }
}

std::int32_t acrossOf(const HintSegment& s, bool horizontal) {
  return horizontal ? s.start->origY : s.start->origX;
}

// Step 5: segments on one line (within an eighth of a pixel of a
// representative's start) join its chain and widen its merged ranges.
HintSegment* mergeSegments(HintSegment* list, bool horizontal) {
  HintSegment* stems = nullptr;
  for (HintSegment* s = list; s != nullptr; s = s->listNext) {
    if (s->isMerged) continue;
    s->isMerged = 1;
    s->mergedAlongMin = s->alongMin;
    s->mergedAlongMax = s->alongMax;
    s->mergedAcrossMin = s->acrossMin;
    s->mergedAcrossMax = s->acrossMax;
    HintSegment* last = s;
    // Later segments are compared with the representative's own start, not with the last one
    // joined, so small steps cannot add up. With steps of 0.1 pixel, the segment at 0.1 joins but
    // the one at 0.2 does not.
    const std::int32_t across = acrossOf(*s, horizontal);
    for (HintSegment* t = s->listNext; t != nullptr; t = t->listNext) {
      if (t->direction != s->direction || distance(acrossOf(*t, horizontal), across) > kAxisTolerance) continue;
      t->isMerged = 1;
      last->chainNext = t;
      last = t;
      s->mergedAlongMin = std::min(s->mergedAlongMin, t->alongMin);
      s->mergedAlongMax = std::max(s->mergedAlongMax, t->alongMax);
      s->mergedAcrossMin = std::min(s->mergedAcrossMin, t->acrossMin);
      s->mergedAcrossMax = std::max(s->mergedAcrossMax, t->acrossMax);
    }
    // Only representatives are linked through stemNext; the rest of a line is reached through
    // chainNext.
    s->stemNext = stems;
    stems = s;
  }
  return stems;
}

// Step 6: each lower edge takes the nearest opposite edge above it within
// maxStem that overlaps it enough; an upper edge keeps the higher of two
// lower edges.
void pairStems(HintSegment* stems, bool horizontal, std::int32_t orientation, std::int32_t maxStem) {
  for (HintSegment* s = stems; s != nullptr; s = s->stemNext) {
    // With orientation 0, a shape's bottom edge runs right (direction 1) and its left edge runs
    // down (direction 0), so the two axes need opposite tests. For vertical stems the lower edge
    // is the left one.
    const bool lowerEdge = horizontal ? s->direction != orientation : s->direction == orientation;
    if (!lowerEdge) continue;
    const std::int32_t across = acrossOf(*s, horizontal);
    const std::int32_t extent = wrapSub(s->mergedAlongMax, s->mergedAlongMin);
    HintSegment* choice = nullptr;
    std::int32_t best = 0;
    for (HintSegment* t = stems; t != nullptr; t = t->stemNext) {
      if (t == s || t->direction == s->direction) continue;
      const std::int32_t d = wrapSub(acrossOf(*t, horizontal), across);
      if (d <= 0 || d > maxStem) continue;
      // An edge at the same distance replaces the earlier choice, so the last of equally near
      // edges is taken.
      if (choice != nullptr && d > best) continue;
      const std::int32_t longer = std::max(extent, wrapSub(t->mergedAlongMax, t->mergedAlongMin));
      const std::int32_t shared = wrapSub(std::min(s->mergedAlongMax, t->mergedAlongMax),
                                          std::max(s->mergedAlongMin, t->mergedAlongMin));
      // A longer edge of 32 pixels needs 1 pixel in common. Ranges that do not meet give a
      // negative shared length and fail.
      if (shared < fixedMul(longer, kOverlapFactor)) continue;
      choice = t;
      best = d;
    }
    if (choice == nullptr) continue;
    // With lower edges at 2.0 and 5.0 and an upper edge at 6.0, all within maxStem, the edge at
    // 5.0 gets the pair whichever is visited first. The loser is not searched again and stays
    // without a partner.
    if (HintSegment* rival = choice->pairedFrom) {
      if (across < acrossOf(*rival, horizontal)) continue;
      rival->partner = nullptr;
    }
    s->partner = choice;
    choice->pairedFrom = s;
  }
}

std::int32_t midAcross(const HintSegment& s) {
  // The sum is formed in 64 bits, so two large coordinates cannot overflow it.
  return std::int32_t((std::int64_t(s.mergedAcrossMin) + s.mergedAcrossMax) >> 1);
}

// Step 7: one record per paired representative, written at out.
std::int32_t writeStems(HintSegment* stems, StemHint* out) {
  std::int32_t n = 0;
  for (HintSegment* s = stems; s != nullptr; s = s->stemNext) {
    const HintSegment* t = s->partner;
    if (t == nullptr) continue;
    StemHint& stem = out[n++];
    stem.position = midAcross(*s);
    stem.width = wrapSub(midAcross(*t), stem.position);
    stem.extentMin = std::min(s->mergedAlongMin, t->mergedAlongMin);
    stem.extentMax = std::max(s->mergedAlongMax, t->mergedAlongMax);
    stem.row = floorRow(stem.position);
    // The row whose middle is at or just below the edge. At 3.3 row is 3 and lowerRow 2, since 2.5
    // is the middle below; at 3.7 both are 3.
    stem.lowerRow = floorRow(std::int64_t(stem.position) - kFixedHalf);
    stem.canLower = 0;
    stem.isFree = 0;
    stem.linkCount = 0;
    stem.segment = s;
    stem.queueNext = nullptr;
  }
  return n;
}

// Moves both points of every segment of a chain once along one axis.
void moveChain(HintSegment* chain, std::int32_t delta, bool horizontal) {
  // A horizontal edge moves up or down and so marks Y. The bits are separate, so a corner can
  // still move once on each axis.
  const std::int32_t bit = horizontal ? kHintPointMovedY : kHintPointMovedX;
  for (HintSegment* s = chain; s != nullptr; s = s->chainNext) {
    for (HintPoint* p : {s->start, s->end}) {
      // Collinear neighbours in a chain can share a point; without this test it would be shifted
      // twice.
      if (p->flags & bit) continue;
      if (horizontal) {
        p->fitY = wrapAdd(p->fitY, delta);
      } else {
        p->fitX = wrapAdd(p->fitX, delta);
      }
      p->flags |= bit;
    }
  }
}

// Step 9: the lower edge to the middle of its row, the upper edge with it;
// stems under a pixel grow toward 0.5 to 1 pixel with the size.
void snapStems(StemHint* stems, std::int32_t count, std::int32_t hintSize, bool horizontal) {
  // The blend rises from 0 at size 14 to 1 at size 30; at size 22 it is 22 / 16 - 0.875 = 0.5.
  const std::int32_t blend = std::clamp(wrapSub(fixedMul(hintSize, kBlendFactor), kBlendStart), 0, kFixedOne);
  for (std::int32_t i = 0; i < count; ++i) {
    const StemHint& stem = stems[i];
    // An edge at 3.3 in row 3 moves by 0.2 to 3.5.
    const std::int32_t shift = wrapSub(wrapAdd(wrapMul(stem.row, kFixedOne), kFixedHalf), stem.position);
    moveChain(stem.segment, shift, horizontal);
    std::int32_t width = stem.width;
    // At size 22 a stem 0.3 wide first counts as 0.5 and becomes 0.5 * 0.5 + 0.5 = 0.75. Stems of
    // a pixel or more keep their width.
    if (width < kFixedOne) {
      width = wrapAdd(fixedMul(std::max(width, kFixedHalf), kFixedOne - blend), blend);
    }
    // The upper edge takes the same shift plus the growth. For the stem from 3.3 to 3.6 that is
    // 0.2 + 0.45, which puts it at 4.25, 0.75 above the snapped lower edge.
    moveChain(stem.segment->partner, wrapAdd(shift, wrapSub(width, stem.width)), horizontal);
  }
}

// Step 10 for one contour.
void interpolateContour(HintContour& contour) {
  HintPoint* firstX = nullptr;
  HintPoint* firstY = nullptr;
  HintPoint* lastX = nullptr;
  HintPoint* lastY = nullptr;
  HintPoint* p = contour.first;
  do {
    // One walk round the ring treats the axes independently: each moved point closes the stretch
    // since the previous moved one, and the first is remembered for the end.
    if (p->flags & kHintPointMovedY) {
      if (lastY != nullptr) {
        interpolateUntouchedY(lastY, p);
      } else {
        firstY = p;
      }
      lastY = p;
    }
    if (p->flags & kHintPointMovedX) {
      if (lastX != nullptr) {
        interpolateUntouchedX(lastX, p);
      } else {
        firstX = p;
      }
      lastX = p;
    }
    p = p->next;
  } while (p != contour.first);
  // The stretch from the last moved point across the start to the first one is still open after
  // the walk. With no moved point on an axis, that axis is left alone.
  if (firstY != nullptr) interpolateUntouchedY(lastY, firstY);
  if (firstX != nullptr) interpolateUntouchedX(lastX, firstX);
}

// Step 11: each contour's points back into its elements, from its move on.
void writeBack(const StemFitWork& work, DeviceElement* elements) {
  for (std::int32_t i = 0; i < work.contourCount; ++i) {
    const HintContour& c = work.contours[i];
    // The cursor steps on after an on-curve point only, so a control point and the end point
    // behind it go into the same curve element.
    std::int32_t cursor = c.firstElement;
    const HintPoint* p = c.first;
    do {
      if (p->flags & kHintPointOffCurve) {
        elements[cursor].cx = p->fitX;
        elements[cursor].cy = p->fitY;
      } else {
        elements[cursor].x = p->fitX;
        elements[cursor].y = p->fitY;
        ++cursor;
      }
      p = p->next;
    } while (p != c.first);
    // The ring lacks the dropped end point, so the closing element gets the start's fitted
    // position. For a move and four lines the walk fills elements 0 to 3 and this fills element 4.
    elements[cursor].x = c.first->fitX;
    elements[cursor].y = c.first->fitY;
  }
}

// Shared body of the two interpolations: orig and fit select the axis.
template <std::int32_t HintPoint::*Orig, std::int32_t HintPoint::*Fit>
void interpolateUntouched(HintPoint* a, HintPoint* b) {
  // With a single moved point or two adjacent ones there is nothing in between to place.
  if (a == b || b == a->next) return;
  const std::int32_t a0 = a->*Orig;
  const std::int32_t b0 = b->*Orig;
  std::int32_t r = 0;
  if (a0 != b0) {
    std::int32_t status;
    r = fixedDiv(kFixedOne, wrapSub(b0, a0), status);
  }
  for (HintPoint* p = a->next; p != b; p = p->next) {
    const std::int32_t d = wrapSub(p->*Orig, a0);
    // Without a distance between the ends there is no ratio to use, so the points keep their
    // offset from a.
    if (a0 == b0) {
      p->*Fit = wrapAdd(a->*Fit, d);
      continue;
    }
    const std::int32_t t = fixedMul(d, r);
    // t is the point's place between the ends, 0 at a and 1.0 at b. It holds for b below a as
    // well, since d and r are then both negative for points in between.
    if (t < 0) {
      // A point beyond a moves along with a, and one beyond b with b, so parts that stick out keep
      // their shape.
      p->*Fit = wrapAdd(a->*Fit, d);
    } else if (t > kFixedOne) {
      p->*Fit = wrapAdd(p->*Orig, wrapSub(b->*Fit, b0));
    } else {
      // With a moved from 0.0 to 0.5 and b staying at 10.0, a point at 4.0 has t = 0.4 and goes to
      // 0.5 + 0.4 * 9.5 = 4.3.
      p->*Fit = wrapAdd(a->*Fit, fixedMul(t, wrapSub(b->*Fit, a->*Fit)));
    }
  }
}

}  // namespace

void interpolateUntouchedX(HintPoint* a, HintPoint* b) {
  interpolateUntouched<&HintPoint::origX, &HintPoint::fitX>(a, b);
}

void interpolateUntouchedY(HintPoint* a, HintPoint* b) {
  interpolateUntouched<&HintPoint::origY, &HintPoint::fitY>(a, b);
}

// Changes elements in place. On return work.block belongs to the caller, who must free it; the
// other pointers in work point into that block and end with it. A null block means that the
// allocation failed and elements are unchanged.
void fitOutlineStems(DeviceElement* elements, std::int32_t count, std::int32_t hintSize, StemFitWork& work) {
  work = StemFitWork{};
  const BlockLayout layout = layoutFor(std::size_t(count));
  void* block = Vxgc::systemAlloc(layout.total, 0);
  work.block = block;
  if (block == nullptr) return;
  work.points = inBlock<HintPoint>(block, layout.points);
  work.contours = inBlock<HintContour>(block, layout.contours);
  work.hSegments = inBlock<HintSegment>(block, layout.hSegments);
  work.vSegments = inBlock<HintSegment>(block, layout.vSegments);
  HintContour** refs = inBlock<HintContour*>(block, layout.refs);
  StemHint* stems = inBlock<StemHint>(block, layout.stems);

  buildContours(elements, count, work);
  // Nothing to fit, but work.block stays set, so the caller still has to free it.
  if (work.pointCount == 0) return;
  work.orientation = orientationOf(work);
  nestContours(work, refs);
  collectSegments(work);

  // For a hint size of 20 pixels, edges up to about 2.0 pixels apart can form a stem.
  const std::int32_t maxStem = fixedMul(hintSize, kMaxStemFactor);
  for (std::int32_t i = 0; i < work.contourCount; ++i) {
    HintContour& c = work.contours[i];
    // collectSegments files edges under roots only, so the lists of other contours are empty.
    if (c.root != &c) continue;
    c.hStems = mergeSegments(c.hSegments, true);
    c.vStems = mergeSegments(c.vSegments, false);
    pairStems(c.hStems, true, work.orientation, maxStem);
    pairStems(c.vStems, false, work.orientation, maxStem);
  }

  // Horizontal stems first, the vertical ones right behind them (as many
  // horizontal records as upper edges were claimed).
  std::int32_t hWritten = 0;
  // writeStems returns how many records it wrote, so each root continues where the last one
  // stopped and the array has no gaps.
  for (std::int32_t i = 0; i < work.contourCount; ++i) {
    HintContour& c = work.contours[i];
    if (c.root != &c) continue;
    hWritten += writeStems(c.hStems, stems + hWritten);
  }
  StemHint* vStems = stems + hWritten;
  std::int32_t vWritten = 0;
  for (std::int32_t i = 0; i < work.contourCount; ++i) {
    HintContour& c = work.contours[i];
    if (c.root != &c) continue;
    vWritten += writeStems(c.vStems, vStems + vWritten);
  }

  // The records arrive grouped by root contour. From here on the stems of the whole glyph are
  // handled together, with horizontal and vertical ones kept apart.
  sortStemsByPosition(stems, hWritten);
  sortStemsByPosition(vStems, vWritten);
  linkStemNeighbours(stems, hWritten);
  linkStemNeighbours(vStems, vWritten);
  resolveStemRows(stems, hWritten);
  resolveStemRows(vStems, vWritten);

  // Snapping reads the row of each stem, so it must wait until the calls above have settled the
  // rows.
  snapStems(stems, hWritten, hintSize, true);
  snapStems(vStems, vWritten, hintSize, false);
  // Needs both snapping passes done, because the moved flags decide which points stay and which
  // follow.
  for (std::int32_t i = 0; i < work.contourCount; ++i) interpolateContour(work.contours[i]);
  writeBack(work, elements);
}

// Returns 1 once the work block was obtained, even if no stem was found, and 0 for null elements,
// a count of 0 or less, or a failed allocation. The count test also keeps a negative count from
// turning into a huge size.
int hintOutlineStems(const CoreContext*, DeviceElement* elements, std::int32_t count, std::int32_t hintSize) {
  if (elements == nullptr || count <= 0) return 0;
  StemFitWork work;
  fitOutlineStems(elements, count, hintSize, work);
  if (work.block == nullptr) return 0;
  Vxgc::systemFree(work.block);
  return 1;
}

}  // namespace quillet
