// player/core/array_list.cpp: the growable pointer array.
#include "player/core/array_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "gc/system_alloc.h"

// Keeps raw pointers in one block whose first m_size slots are in use. Additions go through
// insertAt, which makes room with ensureCapacity before shifting; removals go through removeRange,
// which closes the gap. Growing replaces the block, so its address does not stay fixed. The
// constructor's request for 16 yields 24 slots, as 16 is already a multiple of 8 and 8 is added.
ArrayList::ArrayList() { ensureCapacity(16); }

ArrayList::~ArrayList() {
  Vxgc::systemFree(m_elements);
  m_elements = nullptr;
  m_size = 0;
  m_capacity = 0;
}

void ArrayList::ensureCapacity(std::int32_t n) {
  if (m_capacity >= n) return;
  // Computed in 64 bits so that the multiplication by 7 cannot overflow. From capacity 24, a
  // request for 25 gives max(25, 42) = 42, rounded down to 40, plus 8: 48 slots.
  const std::int64_t grown = std::max<std::int64_t>(n, std::int64_t(m_capacity) * 7 / 4);
  const std::int64_t capacity = (grown & ~std::int64_t(7)) + 8;
  // Lists of pointers past 2^31 entries do not exist in the player; a request
  // for one is a caller's fault.
  assert(capacity <= std::numeric_limits<std::int32_t>::max() && "array list too large");
  void** fresh = static_cast<void**>(Vxgc::systemAlloc(std::size_t(capacity) * sizeof(void*), 0));
  // Skipped for an empty list because the first call has a null m_elements, which memcpy must not
  // be given.
  if (m_size > 0) std::memcpy(static_cast<void*>(fresh), m_elements, std::size_t(m_size) * sizeof(void*));
  Vxgc::systemFree(m_elements);
  m_elements = fresh;
  m_capacity = static_cast<std::int32_t>(capacity);
}

bool ArrayList::insertAt(std::int32_t index, void* item) {
  if (index < 0 || index > m_size) return false;
  ensureCapacity(m_size + 1);
  // The ranges overlap, so this must be memmove; at index == m_size it moves nothing and the
  // insertion is an append.
  std::memmove(static_cast<void*>(m_elements + index + 1), m_elements + index,
               std::size_t(m_size - index) * sizeof(void*));
  m_elements[index] = item;
  ++m_size;
  return true;
}

std::int32_t ArrayList::add(void* item) { return insertAt(m_size, item) ? m_size - 1 : -1; }

void ArrayList::removeRange(std::int32_t start, std::int32_t count) {
  if (start < 0 || start >= m_size || count <= 0) return;
  // Clamped by subtraction, since start + count could overflow for a huge count. With size 5,
  // start 3 and count 10, two items go.
  count = std::min(count, m_size - start);
  std::memmove(static_cast<void*>(m_elements + start), m_elements + start + count,
               std::size_t(m_size - start - count) * sizeof(void*));
  m_size -= count;
}

// A stored null looks the same as an index out of range; compare with size() where that matters.
void* ArrayList::get(std::int32_t index) const {
  if (index < 0 || index >= m_size) return nullptr;
  return m_elements[index];
}

void* ArrayList::set(std::int32_t index, void* item) {
  if (index < 0 || index >= m_size) return nullptr;
  void* previous = m_elements[index];
  m_elements[index] = item;
  return previous;
}

std::int32_t ArrayList::indexOf(const void* item) const {
  for (std::int32_t i = 0; i < m_size; ++i)
    if (m_elements[i] == item) return i;
  return -1;
}

void* ArrayList::removeAt(std::int32_t index) {
  if (index < 0 || index >= m_size) return nullptr;
  // Read before removeRange, which overwrites the slot.
  void* removed = m_elements[index];
  removeRange(index, 1);
  return removed;
}
