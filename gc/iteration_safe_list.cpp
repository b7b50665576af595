// gc/iteration_safe_list.cpp
#include "gc/iteration_safe_list.h"

#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"

namespace Vxgc {

// Scans down from the end, so holes between entries still count: [A, null, B, null] gives 3.
std::uint32_t IterationSafeListBase::usedEnd() const {
  std::uint32_t end = capacityItems;
  while (end > 0 && items[end - 1] == nullptr) --end;
  return end;
}

std::uint32_t IterationSafeListBase::nextUsed(std::uint32_t index) const {
  for (std::uint32_t i = index; i < capacityItems; ++i)
    if (items[i] != nullptr) return i;
  return 0;
}

// Slides entries down in order, so an add can reuse the space. It does nothing during an
// iteration, where a moved entry could be skipped by an index loop.
void IterationSafeListBase::compact() {
  if (!holes || iteratorCount != 0) return;
  std::uint32_t to = 0;
  for (std::uint32_t from = 0; from < capacityItems; ++from) {
    if (items[from] == nullptr) continue;
    if (from == cursor) cursor = to;  // the cursor stays on its entry
    items[to++] = items[from];
  }
  for (std::uint32_t i = to; i < capacityItems; ++i) items[i] = nullptr;
  if (cursor >= to) cursor = 0;
  holes = false;
}

bool IterationSafeListBase::add(void* item) {
  assert(item != nullptr && "null entries mark holes");
  compact();
  std::uint32_t slot = usedEnd();
  if (slot >= capacityItems) {
    std::uint32_t grown = capacityItems + 4;
    // Zeroing matters: usedEnd takes the new spare slots as free only because they are null. On
    // failure the old array and its entries stay as they were.
    auto** array = static_cast<void**>(systemAlloc(grown * sizeof(void*), kZero | kCanFail));
    if (array == nullptr) return false;
    if (items != nullptr) {
      std::memcpy(array, items, capacityItems * sizeof(void*));
      systemFree(items);
    }
    items = array;
    capacityItems = grown;
  }
  items[slot] = item;
  ++count;
  return true;
}

void IterationSafeListBase::remove(void* item) {
  compact();
  for (std::uint32_t i = 0; i < capacityItems; ++i) {
    if (items[i] != item) continue;
    bool last = i + 1 == usedEnd();
    items[i] = nullptr;
    if (cursor == i) cursor = nextUsed(i + 1);
    --count;
    // Clearing the last entry only lowers usedEnd, so no hole arises: [A, B, C] without C ends at
    // 2, but without B it still ends at 3.
    if (!last) holes = true;
    return;
  }
}

void IterationSafeListBase::endIteration() {
  assert(iteratorCount > 0);
  --iteratorCount;
  // With nested iterations, only the outermost end brings the count to zero and compacts.
  compact();
}

void IterationSafeListBase::destroy() {
  systemFree(items);
  items = nullptr;
  count = capacityItems = iteratorCount = cursor = 0;
  holes = false;
}

}  // namespace Vxgc
