// player/swf/sorted_int_map.h: SortedIntMap, int keys to pointers in two
// parallel arrays with the keys ascending; binary search to find, appends at
// the end in constant time. The map does not own its values.
#pragma once

#include <cstdint>
#include <memory>

class SortedIntMap {
 public:
  explicit SortedIntMap(std::int32_t capacity = 1024);
  SortedIntMap(const SortedIntMap&) = delete;
  SortedIntMap& operator=(const SortedIntMap&) = delete;

  // Index of the key, or the one's complement of its insertion point.
  std::int32_t find(std::int32_t key) const;
  bool contains(std::int32_t key) const { return find(key) >= 0; }
  // Null outside 0..count-1.
  void* at(std::int32_t index) const;
  std::int32_t keyAt(std::int32_t index) const { return m_keys[index]; }
  // Stores the value; returns the key's previous value, or null for a new
  // key. A full map doubles its capacity (4 when it is 0).
  void* set(std::int32_t key, void* value);
  void clear() { m_count = 0; }
  // Frees both arrays; capacity and count become 0.
  void free();

  std::int32_t count() const { return m_count; }
  std::int32_t capacity() const { return m_capacity; }

 private:
  void grow();

  std::unique_ptr<std::int32_t[]> m_keys;
  std::unique_ptr<void*[]> m_values;
  std::int32_t m_capacity = 0;
  std::int32_t m_count = 0;
};
