// vm/core/array_sort.cpp: the range sort over an index permutation with a
// comparison callback, by position.
#include "vm/core/array_sort.h"

namespace zemplar {

void ArraySortRecord::sortRange(ArraySortRecord* record, std::uint32_t low, std::uint32_t high) {
  std::uint32_t* const index = record->index;
  sortEntries(index, low, high, [record, index](const std::uint32_t& a, const std::uint32_t& b) {
    return record->compare(record, std::uint32_t(&a - index), std::uint32_t(&b - index));
  });
}

}  // namespace zemplar
