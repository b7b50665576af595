// net/rtmfp/util/index_set.h: sets of unsigned 64-bit indices held as
// sorted lists of closed ranges. An IndexSet keeps its ranges ascending,
// disjoint and never adjacent (adding merges); a CountedIndexSet keeps,
// for every index, how many times it was added, in ascending disjoint
// ranges that may touch. Both own their ranges through their list's retain
// and release callbacks. No operation wraps past 2^64 − 1.
#pragma once
#include <cstdint>
#include <map>

#include "net/rtmfp/util/list.h"

namespace RTMFPUtil {

class Range : public Object {
 public:
  Range(std::uint64_t start, std::uint64_t end) : start(start), end(end) {}

  // Widens to the covering interval (gaps included); nothing when start > end.
  void unionRange(std::uint64_t start, std::uint64_t end);
  void unionWith(const Range* other);
  [[nodiscard]] bool intersectsRange(std::uint64_t start, std::uint64_t end) const;
  // Narrows to the overlap; false and unchanged when there is none.
  bool intersectRange(std::uint64_t start, std::uint64_t end);
  bool intersectWith(const Range* other);
  // Overlap or adjacency; bounds at 0 and 2^64 − 1 do not wrap.
  [[nodiscard]] bool touchesRange(std::uint64_t start, std::uint64_t end) const;
  [[nodiscard]] bool touches(const Range* other) const;
  [[nodiscard]] bool containsRange(std::uint64_t start, std::uint64_t end) const;
  [[nodiscard]] bool containsIndex(std::uint64_t index) const { return containsRange(index, index); }

  std::uint64_t start;
  std::uint64_t end;  // inclusive
};

class CountedRange : public Range {
 public:
  CountedRange(std::uint64_t start, std::uint64_t end, std::uint32_t count) : Range(start, end), count_(count) {}
  void incrementCount() { ++count_; }
  [[nodiscard]] std::uint32_t getCount() const { return count_; }

 private:
  std::uint32_t count_;
};

class IndexSet : public Object {
 public:
  using RangeFunction = bool (*)(std::uint64_t start, std::uint64_t end, void* context);
  using IndexFunction = bool (*)(std::uint64_t index, void* context);

  IndexSet();
  ~IndexSet() override;

  // Additions and removals of an interval with start > end do nothing. A
  // range object that cannot be made (memory refused) leaves the set as it
  // was for that interval and the call returns false.
  bool addRange(std::uint64_t start, std::uint64_t end);
  bool addIndex(std::uint64_t index) { return addRange(index, index); }
  // Null and the set itself change nothing.
  bool addIndexSet(const IndexSet* other) { return addIndexSet(other, INT32_MAX); }
  // As addIndexSet, but a range of the other set that touches none held
  // here is taken only while fewer than `limit` ranges are held. Ranges
  // that merge into or widen held ones add no range and are always taken,
  // so a set of at most `limit` ranges never grows past it.
  bool addIndexSet(const IndexSet* other, std::int32_t limit);
  bool removeRange(std::uint64_t start, std::uint64_t end);
  bool removeIndex(std::uint64_t index) { return removeRange(index, index); }
  // The set itself empties it; null does nothing.
  bool removeIndexSet(const IndexSet* other);
  void removeAll() {
    ranges_.removeAll();
    byStart_.clear();
  }
  // Adds every index of [0, 2^64 − 1] the other set lacks.
  bool addComplementOf(const IndexSet* other);
  // Keeps only the indices the other set holds too.
  bool intersectWith(const IndexSet* other);

  [[nodiscard]] bool containsIndex(std::uint64_t index) const;
  // Whether the two sets share an index: one ascending walk over both, no
  // copy made.
  [[nodiscard]] bool intersects(const IndexSet* other) const;
  [[nodiscard]] std::int32_t rangeCount() const { return ranges_.count(); }
  [[nodiscard]] bool isEmpty() const { return ranges_.count() == 0; }
  // Borrowed; null when empty.
  [[nodiscard]] Range* firstRange() const { return static_cast<Range*>(ranges_.first()); }
  [[nodiscard]] Range* lastRange() const { return static_cast<Range*>(ranges_.last()); }
  // 0 when empty (as for a set holding only 0: ask isEmpty).
  [[nodiscard]] std::uint64_t firstIndex() const;
  [[nodiscard]] std::uint64_t lastIndex() const;
  // Sum of the range sizes; the full space [0, 2^64 − 1] answers 2^64 − 1.
  [[nodiscard]] std::uint64_t indexCount() const;

  // Ascending; a function that answers false stops the walk. The function
  // may change the set; removing the range it is in ends the walk.
  void enumerateRanges(RangeFunction function, void* context) const;
  // For tests: the ranges ascend without touching, and the start index
  // names each range's node and nothing else.
  [[nodiscard]] bool verify() const;
  void enumerateIndices(IndexFunction function, void* context) const;

 private:
  [[nodiscard]] Range* rangeAt(std::int32_t index) const { return static_cast<Range*>(ranges_.objectAt(index)); }
  // Inserts a new range after (or, for after = false, before) the node;
  // the new node, or 0 when memory was refused.
  std::int32_t insertRange(std::uint64_t start, std::uint64_t end, std::int32_t node, bool after);
  // addRange walking down from `node` (0: from the highest range). Every
  // range above `node` must lie above the interval without touching it. On
  // return `node` holds the range that now covers the interval, so a walk
  // over another set's ranges in descending order never goes back up.
  // A range that would touch none held is left out when `limit` ranges
  // are held; `node` then holds the range below it, or 0 when there is none.
  bool addRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node, std::int32_t limit = INT32_MAX);
  // removeRange walking up from `node` (0: none left). Every range below
  // `node` must lie below the interval. On return `node` is where the next,
  // higher interval's walk may start.
  bool removeRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node);
  // The node of the highest range that starts at or below `index`; 0 when
  // every range starts above it.
  [[nodiscard]] std::int32_t nodeAtOrBelow(std::uint64_t index) const;
  void setStart(Range* range, std::int32_t node, std::uint64_t start);
  void removeNode(std::int32_t node);

  List ranges_;
  // Range start -> node, so that a walk starts next to where it works: a
  // single index added, removed or looked up costs the logarithm of the
  // ranges held, not a walk over them from one end.
  std::map<std::uint64_t, std::int32_t> byStart_;
};

class CountedIndexSet : public Object {
 public:
  CountedIndexSet();
  ~CountedIndexSet() override;

  // Adds 1 to the count of every index of [start, end]; false when a range
  // object could not be made (the counts are then partly added).
  bool addRange(std::uint64_t start, std::uint64_t end);
  bool addIndexSet(const IndexSet* set);
  void removeAll() { ranges_.removeAll(); }
  [[nodiscard]] std::int32_t rangeCount() const { return ranges_.count(); }

  // Appends to `output` CountedRange objects that cover exactly the query's
  // indices in ascending order, each with the count of its indices (0 where
  // nothing was added). Nothing for a null argument; false when a range
  // object could not be made.
  bool getCountsForIndexSet(const IndexSet* query, List* output) const;

 private:
  [[nodiscard]] CountedRange* rangeAt(std::int32_t index) const {
    return static_cast<CountedRange*>(ranges_.objectAt(index));
  }
  bool insertRange(std::uint64_t start, std::uint64_t end, std::uint32_t count, std::int32_t node, bool after);
  // addRange walking up from `node` (0: past the highest range). Every
  // range below `node` must end before `start`. On return `node` is where
  // the next, higher interval's walk may start.
  bool addRangeFrom(std::uint64_t start, std::uint64_t end, std::int32_t& node);

  List ranges_;
};

}  // namespace RTMFPUtil
