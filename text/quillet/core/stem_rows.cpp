// text/quillet/core/stem_rows.cpp: one template serves both record kinds;
// they differ only in the merged mark that axis edges carry.
#include "text/quillet/core/stem_rows.h"

#include <algorithm>
#include <utility>

#include "text/quillet/core/fixed_point.h"

namespace quillet {

namespace {

// With kRowOverlap at 13107, extents 0..65536 and 52429.. overlap, since 65536 - 13107 = 52429; a
// start of 52430 does not.
template <typename Item>
bool overlap(const Item& a, const Item& b) {
  return wrapSub(a.extentMax, kRowOverlap) >= b.extentMin && wrapSub(b.extentMax, kRowOverlap) >= a.extentMin;
}

// Swaps whole items, so it must run before linking: links hold addresses of array slots.
template <typename Item>
void sortByPosition(Item* items, std::int32_t count) {
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    std::int32_t smallest = i;
    for (std::int32_t j = i + 1; j < count; ++j) {
      if (items[j].position < items[smallest].position) smallest = j;
    }
    if (smallest != i) std::swap(items[i], items[smallest]);
  }
}

// Item 0 has nothing beneath it and keeps the linkCount it was created with.
template <typename Item>
void linkNeighbours(Item* items, std::int32_t count) {
  for (std::int32_t i = 1; i < count; ++i) {
    Item& r = items[i];
    r.linkCount = 0;
    // Starting rows never decrease with position, so the first item more than three rows down ends
    // the search.
    for (std::int32_t j = i - 1; j >= 0 && std::int64_t(r.row) - items[j].row <= 3; --j) {
      Item& e = items[j];
      if (!overlap(r, e)) continue;
      // Shadowed by a nearer link: it lies beneath that one.
      const bool shadowed =
          std::any_of(r.links, r.links + r.linkCount, [&](const Item* link) { return overlap(*link, e); });
      if (shadowed) continue;
      r.links[r.linkCount++] = &e;
      if (r.linkCount == kMaxRowLinks) break;
    }
  }
}

// Moves the free items under start to their lower rows, breadth first. Each
// item is expanded once (its isFree drops), so the walk ends even when an
// item is reachable through several links.
template <typename Item>
void lowerColumn(Item* start) {
  start->queueNext = nullptr;
  Item* tail = start;
  for (Item* m = start; m != nullptr; m = m->queueNext) {
    // An item already fixed stops the walk here; it and its links stay put.
    if (!m->isFree) continue;
    m->row = m->lowerRow;
    m->isFree = 0;
    m->canLower = 0;
    for (std::int32_t k = 0; k < m->linkCount; ++k) {
      Item* link = m->links[k];
      // If link is already the tail, this makes it its own successor; clearing queueNext
      // afterwards breaks that loop.
      tail->queueNext = link;
      tail = link;
      link->queueNext = nullptr;
    }
  }
}

inline void markMerged(StemHint&) {}
inline void markMerged(AxisEdge& edge) { edge.merged = 1; }

template <typename Item>
void resolveRows(Item* items, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    Item& r = items[i];
    r.isFree = 1;
    if (r.linkCount == 0) {
      // A stem at 2.3 has row 2 and lowerRow 1, so it can drop; at 2.7 both are 2.
      r.canLower = r.row > r.lowerRow ? 1 : 0;
      continue;
    }
    for (std::int32_t k = 0; k < r.linkCount; ++k) {
      Item& l = *r.links[k];
      if (std::int64_t(r.row) - l.row != 1) continue;
      if (l.canLower) {
        l.row = l.lowerRow;
        l.canLower = 0;
        l.isFree = 0;
      } else if (!l.isFree) {
        // Over a fixed row 4, an item with row and lowerRow 5 rises to 6, leaving row 5 empty;
        // with lowerRow 4 it stays and joins row 4 below.
        if (r.row == r.lowerRow) r.row = wrapAdd(r.row, 1);
      } else {
        lowerColumn(&l);
      }
    }
    // Read only now, because the loop above may have moved the links.
    std::int32_t maxRow = r.links[0]->row;
    for (std::int32_t k = 0; k < r.linkCount; ++k) {
      const Item& l = *r.links[k];
      maxRow = std::max(maxRow, l.row);
      // Stays free only if a free row would remain after both drop: lowerRow 5 over 3 passes, 5
      // over 4 does not.
      if (!l.isFree || std::int64_t(r.lowerRow) - l.lowerRow <= 1) r.isFree = 0;
    }
    if (std::int64_t(r.row) - maxRow == 1) {
      r.row = maxRow;
      r.canLower = 0;
      r.isFree = 0;
      markMerged(r);
    } else {
      // With row 5 and lowerRow 4, a highest link on row 2 permits the drop, one on row 3 does
      // not.
      r.canLower = r.row > r.lowerRow && std::int64_t(r.lowerRow) - maxRow >= 2 ? 1 : 0;
    }
  }
}

}  // namespace

// Another item type would need a markMerged overload as well as wrappers here.
void sortStemsByPosition(StemHint* items, std::int32_t count) { sortByPosition(items, count); }
void sortAxisEdgesByPosition(AxisEdge* items, std::int32_t count) { sortByPosition(items, count); }
void linkStemNeighbours(StemHint* items, std::int32_t count) { linkNeighbours(items, count); }
void linkAxisEdgeNeighbours(AxisEdge* items, std::int32_t count) { linkNeighbours(items, count); }
void resolveStemRows(StemHint* items, std::int32_t count) { resolveRows(items, count); }
void resolveAxisEdgeRows(AxisEdge* items, std::int32_t count) { resolveRows(items, count); }

}  // namespace quillet
