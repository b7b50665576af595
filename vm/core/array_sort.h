// vm/core/array_sort.h: the in-place range sort that the Array sorting natives
// run over their index permutation: a non-recursive quicksort with a middle
// pivot, a compare-and-swap network for ranges of up to three entries and a
// fixed stack of pending ranges (no allocation). The sort record itself, with
// whatever else the natives keep in it, belongs to the Array class; the kernel
// reads only the comparison callback and the index array.
#pragma once

#include <cstdint>

namespace zemplar {

struct ArraySortRecord {
  // Negative, zero or positive as the entry at position a sorts before, equal
  // to or after the entry at position b.
  using CompareFunction = std::int32_t (*)(ArraySortRecord* record, std::uint32_t a,
                                           std::uint32_t b);

  CompareFunction compare = nullptr;
  // The permutation the kernel reorders; its values are never read.
  std::uint32_t* index = nullptr;

  // Sorts the entries at positions low to high inclusive; nothing happens
  // when low >= high. Not stable.
  static void sortRange(ArraySortRecord* record, std::uint32_t low, std::uint32_t high);
};

}  // namespace zemplar
