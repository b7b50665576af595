// net/rtmfp/util/index_set.cpp: the range walks of index sets and counted
// index sets. Every new range is inserted before an existing range changes,
// so a refused list node leaves the set as it was.
#include "net/rtmfp/util/index_set.h"

#include <algorithm>

namespace RTMFPUtil {

namespace {

// Keeps sets of 64-bit indices as inclusive ranges in an ascending list, where node 0 means no
// node or, as a starting point, an end of the list. IndexSet merges ranges that overlap or adjoin;
// insertRange, setStart and removeNode keep byStart_, its map from start to node, in step with the
// list. Bulk operations pass a node from one interval to the next: IndexSet adds downward and
// removes upward, and complement and intersection build on these two. CountedIndexSet has no map,
// walks upward, and splits ranges where counts begin to differ.
constexpr std::uint64_t kLastIndex = ~std::uint64_t(0);

}  // namespace

// The result spans both ranges and any gap between them: 1-3 with 8-9 becomes 1-9. An interval
// with s > e counts as empty and changes nothing.
void Range::unionRange(std::uint64_t s, std::uint64_t e) {
  if (s > e) return;
  start = std::min(start, s);
  end = std::max(end, e);
}

void Range::unionWith(const Range* other) {
  if (other != nullptr) unionRange(other->start, other->end);
}

bool Range::intersectsRange(std::uint64_t s, std::uint64_t e) const { return e >= start && s <= end; }

// Without an overlap the range keeps its old bounds, so the return value is the only sign that the
// intersection is empty.
bool Range::intersectRange(std::uint64_t s, std::uint64_t e) {
  if (!intersectsRange(s, e)) return false;
  start = std::max(start, s);
  end = std::min(end, e);
  return true;
}

bool Range::intersectWith(const Range* other) { return other != nullptr && intersectRange(other->start, other->end); }

// Widens the interval by one index on each side, stopping at 0 and 2^64 - 1 so that neither side
// wraps. 5-9 touches 10-12, because 10 - 1 = 9 lies within it.
bool Range::touchesRange(std::uint64_t s, std::uint64_t e) const {
  return intersectsRange(s == 0 ? 0 : s - 1, e == kLastIndex ? kLastIndex : e + 1);
}

bool Range::touches(const Range* other) const { return other != nullptr && touchesRange(other->start, other->end); }

bool Range::containsRange(std::uint64_t s, std::uint64_t e) const { return s >= start && e <= end; }

IndexSet::IndexSet() : ranges_(&Object::retainIfNotNull, &Object::releaseIfNotNull) {}

IndexSet::~IndexSet() { removeAll(); }

std::int32_t IndexSet::insertRange(std::uint64_t start, std::uint64_t end, std::int32_t node, bool after) {
  auto* range = new Range(start, end);
  const std::int32_t inserted = ranges_.insert(range, node, after);
  // Gives up the reference from creation. The list holds its own through the retain function set
  // in the constructor, so a range the list refused is freed here.
  range->release();
  if (inserted <= 0) return 0;
  byStart_[start] = inserted;
  return inserted;
}

std::int32_t IndexSet::nodeAtOrBelow(std::uint64_t index) const {
  auto above = byStart_.upper_bound(index);
  // upper_bound gives the first start above the index, so the entry before it has the highest
  // start not above it. That range may still end below the index, which callers have to check.
  return above == byStart_.begin() ? 0 : std::prev(above)->second;
}

// The start is the key in byStart_, so it must change here and not in the range alone. The end is
// not a key and is assigned directly.
void IndexSet::setStart(Range* range, std::int32_t node, std::uint64_t start) {
  if (range->start == start) return;
  const auto known = byStart_.find(range->start);
  if (known != byStart_.end() && known->second == node) byStart_.erase(known);
  range->start = start;
  byStart_[start] = node;
}

void IndexSet::removeNode(std::int32_t node) {
  const auto known = byStart_.find(rangeAt(node)->start);
  // Erases the entry only while it names this node. Adding 5-9 to {5-7, 10-12} first moves the
  // upper range's start to 5, which overwrites the entry of 5-7; when 5-7 is then absorbed, the
  // entry must stay with the upper node.
  if (known != byStart_.end() && known->second == node) byStart_.erase(known);
  ranges_.remove(node);
}

bool IndexSet::addRange(std::uint64_t start, std::uint64_t end) {
  std::int32_t node = 0;
  return addRangeFrom(start, end, node);
}

// A `node` of 0 means look the position up; otherwise no range above `node` may touch the
// interval. On return it suits a lower interval. `limit` caps the number of ranges: merging still
// works at the cap, but an interval that would need a new range is dropped and the result is still
// true.
bool IndexSet::addRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node, std::int32_t limit) {
  if (start > end) return true;
  // From the highest range that could touch the interval down: the first
  // range that touches it absorbs it and then the ranges below that it now
  // reaches. With no such range every range lies above: it goes first.
  if (node == 0) {
    // Searching from end + 1 also finds a range that merely adjoins: adding 3-4 next to 5-8 must
    // find start 5 to become 3-8.
    node = nodeAtOrBelow(end == kLastIndex ? end : end + 1);
    if (node == 0) {
      if (ranges_.count() >= limit) return true;
      node = insertRange(start, end, 0, true);
      return node != 0;
    }
  }
  for (; node != 0; node = ranges_.previousIndex(node)) {
    Range* range = rangeAt(node);
    if (range->touchesRange(start, end)) {
      setStart(range, node, start < range->start ? start : range->start);
      if (end > range->end) range->end = end;
      for (std::int32_t below = ranges_.previousIndex(node); below != 0; below = ranges_.previousIndex(node)) {
        Range* lower = rangeAt(below);
        if (!range->touches(lower)) break;
        // The bounds are copied first because removing the node drops the list's reference to the
        // lower range.
        const std::uint64_t lowerStart = lower->start;
        const std::uint64_t lowerEnd = lower->end;
        removeNode(below);
        setStart(range, node, lowerStart < range->start ? lowerStart : range->start);
        if (lowerEnd > range->end) range->end = lowerEnd;
      }
      return true;
    }
    // This range ends below the interval with a gap, so the new range goes right after it. A range
    // that lies above instead lets the loop step down.
    if (range->end < start) {
      if (ranges_.count() >= limit) return true;
      const std::int32_t inserted = insertRange(start, end, node, true);
      if (inserted == 0) return false;
      node = inserted;
      return true;
    }
  }
  if (ranges_.count() >= limit) return true;
  node = insertRange(start, end, 0, true);
  return node != 0;
}

bool IndexSet::addIndexSet(const IndexSet* other, std::int32_t limit) {
  if (other == nullptr || other == this) return true;
  // Highest first, each walk starting where the one before ended: the work
  // grows with the sizes of both sets, not with their product.
  bool all = true;
  std::int32_t at = 0;
  for (std::int32_t node = other->ranges_.previousIndex(0); node != 0; node = other->ranges_.previousIndex(node)) {
    const Range* range = other->rangeAt(node);
    // The call comes before the &&, so one failure does not keep the remaining ranges from being
    // added.
    all = addRangeFrom(range->start, range->end, at, limit) && all;
    // Left out below every held range: the rest lie lower still, touch
    // nothing held and would be left out too (and a walk from 0 would
    // start again at the top).
    if (at == 0 && ranges_.count() >= limit) break;
  }
  return all;
}

bool IndexSet::removeRange(std::uint64_t start, std::uint64_t end) {
  // The range that starts at or below `start` may reach into the interval. If there is none, the
  // first range is the earliest that can overlap.
  std::int32_t node = nodeAtOrBelow(start);
  if (node == 0) node = ranges_.nextIndex(0);
  return removeRangeFrom(start, end, node);
}

// Cuts each overlapping range at its tail, at its head, or removes it whole. Only a split needs a
// new node, so only a split can fail. On entry `node` must not lie past the first overlapping
// range; on return a higher interval can continue from it.
bool IndexSet::removeRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node) {
  if (start > end) return true;
  while (node != 0) {
    Range* range = rangeAt(node);
    if (range->start > end) break;
    // Read now, because removeNode may take this node out of the list.
    const std::int32_t next = ranges_.nextIndex(node);
    if (!range->intersectsRange(start, end)) {
      node = next;
      continue;
    }
    if (range->start < start) {
      if (range->end > end) {
        // The interval lies strictly inside: split around it.
        const std::int32_t upper = insertRange(end + 1, range->end, node, true);
        if (upper == 0) return false;
        // Taking 13-15 out of 10-20 has just inserted 16-20, and this leaves 10-12. Neither end +
        // 1 nor start - 1 can wrap, since the range reaches past the interval on both sides.
        range->end = start - 1;
        node = upper;
        return true;
      }
      range->end = start - 1;
    } else if (range->end > end) {
      setStart(range, node, end + 1);
      return true;
    } else {
      removeNode(node);
    }
    node = next;
  }
  return true;
}

bool IndexSet::removeIndexSet(const IndexSet* other) {
  if (other == nullptr) return true;
  // Handled apart because the walk below would otherwise read the same list it is changing.
  if (other == this) {
    removeAll();
    return true;
  }
  // Lowest first, each walk starting where the one before ended.
  bool all = true;
  std::int32_t at = other->isEmpty() ? 0 : nodeAtOrBelow(other->firstIndex());
  if (at == 0) at = ranges_.nextIndex(0);
  for (std::int32_t node = other->ranges_.nextIndex(0); node != 0 && at != 0; node = other->ranges_.nextIndex(node)) {
    const Range* range = other->rangeAt(node);
    all = removeRangeFrom(range->start, range->end, at) && all;
  }
  return all;
}

// Adds every index that `other` lacks, by taking `other` out of the full space and merging the
// rest. If `other` holds 0-4 and everything from 10 up, 5-9 is added. A null `other` counts as
// empty, so the whole space is added.
bool IndexSet::addComplementOf(const IndexSet* other) {
  IndexSet complement;
  if (!complement.addRange(0, kLastIndex)) return false;
  return complement.removeIndexSet(other) && addIndexSet(&complement);
}

// Removes the complement of `other`: for 1-10 with 4-6, that takes out 0-3 and everything from 7
// up, leaving 4-6. A null `other` empties the set.
bool IndexSet::intersectWith(const IndexSet* other) {
  IndexSet outside;
  return outside.addComplementOf(other) && removeIndexSet(&outside);
}

bool IndexSet::containsIndex(std::uint64_t index) const {
  // Ranges do not overlap, so the one found here is the only one that could hold the index.
  const std::int32_t node = nodeAtOrBelow(index);
  return node != 0 && rangeAt(node)->containsIndex(index);
}

bool IndexSet::intersects(const IndexSet* other) const {
  if (other == nullptr) return false;
  std::int32_t mine = ranges_.nextIndex(0);
  std::int32_t theirs = other->ranges_.nextIndex(0);
  while (mine != 0 && theirs != 0) {
    const Range* a = rangeAt(mine);
    const Range* b = other->rangeAt(theirs);
    // The range that ends first cannot meet any later range of the other set, so only its side
    // moves on.
    if (a->end < b->start)
      mine = ranges_.nextIndex(mine);
    else if (b->end < a->start)
      theirs = other->ranges_.nextIndex(theirs);
    else
      return true;
  }
  return false;
}

// An empty set gives 0, just like a set that starts at index 0; isEmpty tells them apart. The same
// holds for lastIndex.
std::uint64_t IndexSet::firstIndex() const {
  const Range* range = firstRange();
  return range != nullptr ? range->start : 0;
}

std::uint64_t IndexSet::lastIndex() const {
  const Range* range = lastRange();
  return range != nullptr ? range->end : 0;
}

std::uint64_t IndexSet::indexCount() const {
  std::uint64_t total = 0;
  for (std::int32_t node = ranges_.nextIndex(0); node != 0; node = ranges_.nextIndex(node)) {
    const Range* range = rangeAt(node);
    // The full space has 2^64 indices, one more than the result can hold, so it reports 2^64 - 1.
    // Other totals fit because the ranges are disjoint.
    if (range->start == 0 && range->end == kLastIndex) return kLastIndex;
    total += range->end - range->start + 1;
  }
  return total;
}

bool IndexSet::verify() const {
  if (byStart_.size() != std::size_t(ranges_.count())) return false;
  const Range* previous = nullptr;
  for (std::int32_t node = ranges_.nextIndex(0); node != 0; node = ranges_.nextIndex(node)) {
    const Range* range = rangeAt(node);
    // Ranges that merely adjoin fail as well: 1-3 followed by 4-6 should have been merged into
    // 1-6.
    if (range->start > range->end || (previous != nullptr && previous->end + 1 >= range->start)) return false;
    const auto known = byStart_.find(range->start);
    if (known == byStart_.end() || known->second != node) return false;
    previous = range;
  }
  return true;
}

void IndexSet::enumerateRanges(RangeFunction function, void* context) const {
  if (function == nullptr) return;
  for (std::int32_t node = ranges_.nextIndex(0); node > 0; node = ranges_.nextIndex(node)) {
    // The function may change the set: the range is held through the call,
    // and a walk whose range left its node ends there.
    Range* range = rangeAt(node);
    range->retain();
    const bool more = function(range->start, range->end, context);
    // Compared before the release: while the reference is held, no new range can take this
    // address, so equal pointers mean the same range.
    const bool stayed = ranges_.objectAt(node) == range;
    range->release();
    if (!more || !stayed) return;
  }
}

void IndexSet::enumerateIndices(IndexFunction function, void* context) const {
  if (function == nullptr) return;
  for (std::int32_t node = ranges_.nextIndex(0); node > 0; node = ranges_.nextIndex(node)) {
    // As enumerateRanges: the bounds are those the range had when reached.
    Range* range = rangeAt(node);
    const std::uint64_t end = range->end;
    range->retain();
    bool more = true;
    for (std::uint64_t index = range->start; more; ++index) {
      // A range that the function shortens but leaves in its node is still walked to its old end.
      more = function(index, context) && ranges_.objectAt(node) == range;
      if (index == end) break;  // never steps past 2^64 − 1
    }
    range->release();
    if (!more) return;
  }
}

CountedIndexSet::CountedIndexSet() : ranges_(&Object::retainIfNotNull, &Object::releaseIfNotNull) {}

CountedIndexSet::~CountedIndexSet() { ranges_.removeAll(); }

bool CountedIndexSet::insertRange(std::uint64_t start, std::uint64_t end, std::uint32_t count, std::int32_t node,
                                  bool after) {
  auto* range = new CountedRange(start, end, count);
  const bool inserted = ranges_.insert(range, node, after) > 0;
  range->release();
  return inserted;
}

bool CountedIndexSet::addRange(std::uint64_t start, std::uint64_t end) {
  std::int32_t node = ranges_.nextIndex(0);
  return addRangeFrom(start, end, node);
}

// Raises the count of indices already held and enters new ones with count 1. Adding 15-25 to 10-20
// with count 1 gives 10-14 (1), 15-20 (2) and 21-25 (1). `node` only moves forward, so callers
// that pass it on must give ascending, disjoint intervals. Neighbours with equal counts are not
// merged.
bool CountedIndexSet::addRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node) {
  if (start > end) return true;
  std::uint64_t s = start;  // the first index still to be added
  for (; node != 0; node = ranges_.nextIndex(node)) {
    CountedRange* range = rangeAt(node);
    if (range->end < s) continue;
    if (!range->intersectsRange(s, end)) return insertRange(s, end, 1, node, false);
    if (s < range->start) {
      if (!insertRange(s, range->start - 1, 1, node, false)) return false;
    } else if (range->start < s) {
      // The part below s moves to a node of its own in front with the old count, so that the
      // increment reaches only indices inside the interval.
      if (!insertRange(range->start, s - 1, range->getCount(), node, false)) return false;
      range->start = s;
    }
    const std::uint64_t oldEnd = range->end;
    if (end < oldEnd) {
      if (!insertRange(end + 1, oldEnd, range->getCount(), node, true)) return false;
      range->end = end;
      range->incrementCount();
      return true;
    }
    range->incrementCount();
    // Done when this range reached the end of the interval (or of the space).
    if (oldEnd >= end) return true;
    // Cannot wrap, because `end` is still above oldEnd here.
    s = oldEnd + 1;
  }
  // Whatever is left lies above all held ranges; node 0 with `after` false puts it at the end of
  // the list.
  return insertRange(s, end, 1, 0, false);
}

bool CountedIndexSet::addIndexSet(const IndexSet* set) {
  if (set == nullptr) return true;
  // Each walk starts where the one before ended.
  struct Walk {
    CountedIndexSet* self;
    std::int32_t at;
    bool all;
  } walk{this, ranges_.nextIndex(0), true};
  set->enumerateRanges(
      [](std::uint64_t start, std::uint64_t end, void* context) {
        auto* w = static_cast<Walk*>(context);
        // A failure is remembered in `all`, while the walk goes on with the remaining ranges.
        w->all = w->self->addRangeFrom(start, end, w->at) && w->all;
        return true;
      },
      &walk);
  return walk.all;
}

// Appends ranges that cover the query in ascending order, with count 0 where nothing is counted.
// With 5-8 counted twice, the query 3-10 gives 3-4 (0), 5-8 (2) and 9-10 (0). The output is not
// cleared first, and what was appended before a failure stays in it.
bool CountedIndexSet::getCountsForIndexSet(const IndexSet* query, List* output) const {
  if (query == nullptr || output == nullptr) return true;
  struct Walk {
    const CountedIndexSet* self;
    List* output;
    std::int32_t cursor;  // only moves forward across query ranges
    bool ok;
    bool append(std::uint64_t start, std::uint64_t end, std::uint32_t count) {
      auto* range = new CountedRange(start, end, count);
      if (output->append(range) <= 0) ok = false;
      range->release();
      return ok;
    }
  } walk{this, output, ranges_.nextIndex(0), true};
  query->enumerateRanges(
      [](std::uint64_t qs, std::uint64_t qe, void* context) {
        auto* w = static_cast<Walk*>(context);
        const List& counted = w->self->ranges_;
        while (w->cursor != 0) {
          const CountedRange* range = w->self->rangeAt(w->cursor);
          if (range->end < qs) {
            w->cursor = counted.nextIndex(w->cursor);
            continue;
          }
          if (range->start > qe) break;
          const std::uint64_t from = std::max(qs, range->start);
          const std::uint64_t to = std::min(qe, range->end);
          if (qs < from && !w->append(qs, from - 1, 0)) return false;
          if (!w->append(from, to, range->getCount())) return false;
          // Ends the enumeration without an error, since `ok` stays true, and keeps to + 1 below
          // from wrapping to 0.
          if (to == kLastIndex) return false;  // nothing lies beyond
          // A counted range that reaches past this query range may also
          // cover the next one: the cursor stays on it.
          if (range->end > qe) return true;
          w->cursor = counted.nextIndex(w->cursor);
          qs = to + 1;
          // The counted range ended exactly with the query range, so no remainder is left to
          // report with count 0.
          if (qs > qe) return true;
        }
        return w->append(qs, qe, 0);
      },
      &walk);
  return walk.ok;
}

}  // namespace RTMFPUtil
