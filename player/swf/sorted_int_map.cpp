// player/swf/sorted_int_map.cpp: binary search, in-place insertion, growth.
#include "player/swf/sorted_int_map.h"

#include <algorithm>
#include <cassert>

// Keeps int keys ascending in one array and their pointers at the same indexes in another, so one
// binary search serves both. Setting a key overwrites in place or opens a gap at its insertion
// point, growing the arrays first when they are full.
SortedIntMap::SortedIntMap(std::int32_t capacity) : m_capacity(capacity) {
  assert(capacity >= 0 && "negative capacity");
  // Slots at or past the count are never read, so neither array is cleared:
  // a map that stays small leaves most of its pages untouched.
  if (capacity > 0) {
    m_keys = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(capacity));
    m_values = std::make_unique_for_overwrite<void*[]>(static_cast<std::size_t>(capacity));
  }
}

std::int32_t SortedIntMap::find(std::int32_t key) const {
  std::int32_t low = 0, high = m_count - 1;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    if (m_keys[middle] == key) return middle;
    if (m_keys[middle] < key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  // The complement is negative even for slot 0, so a miss never looks like a hit: with keys 10,
  // 20, 30, key 25 ends at low 2 and returns -3.
  return ~low;
}

void* SortedIntMap::at(std::int32_t index) const {
  return index >= 0 && index < m_count ? m_values[index] : nullptr;
}

void SortedIntMap::grow() {
  const std::int32_t capacity = m_capacity == 0 ? 4 : m_capacity * 2;
  auto keys = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(capacity));
  auto values = std::make_unique_for_overwrite<void*[]>(static_cast<std::size_t>(capacity));
  std::copy_n(m_keys.get(), m_count, keys.get());
  std::copy_n(m_values.get(), m_count, values.get());
  m_keys = std::move(keys);
  m_values = std::move(values);
  m_capacity = capacity;
}

void* SortedIntMap::set(std::int32_t key, void* value) {
  std::int32_t index = m_count;
  // A key above the last one skips the search and is appended.
  if (m_count > 0 && key <= m_keys[m_count - 1]) {
    index = find(key);
    if (index >= 0) {
      void* previous = m_values[index];
      m_values[index] = value;
      return previous;
    }
    index = ~index;
  }
  if (m_count == m_capacity) grow();
  // Copying from the back keeps the overlapping ranges from overwriting entries not yet moved; an
  // append moves nothing.
  std::copy_backward(m_keys.get() + index, m_keys.get() + m_count, m_keys.get() + m_count + 1);
  std::copy_backward(m_values.get() + index, m_values.get() + m_count, m_values.get() + m_count + 1);
  m_keys[index] = key;
  m_values[index] = value;
  ++m_count;
  return nullptr;
}

void SortedIntMap::free() {
  m_keys.reset();
  m_values.reset();
  // With zero capacity, the next set allocates again through grow.
  m_capacity = 0;
  m_count = 0;
}
