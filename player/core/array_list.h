// player/core/array_list.h: ArrayList, the player core's growable array of
// pointers (system allocator). It does not own its items. Capacity starts at
// 24 and grows to (max(n, capacity * 7 / 4) rounded down to a multiple of 8)
// + 8; it never shrinks.
#pragma once

#include <cstdint>

class ArrayList {
 public:
  ArrayList();
  ~ArrayList();
  ArrayList(const ArrayList&) = delete;
  ArrayList& operator=(const ArrayList&) = delete;

  void ensureCapacity(std::int32_t n);
  // False when index is outside 0..size; otherwise the items from index move up.
  bool insertAt(std::int32_t index, void* item);
  // The new item's index.
  std::int32_t add(void* item);
  // Null outside 0..size-1.
  [[nodiscard]] void* get(std::int32_t index) const;
  // Replaces the item at index and returns the previous one; null and no
  // change outside 0..size-1.
  void* set(std::int32_t index, void* item);
  // The first index holding the item, or -1.
  [[nodiscard]] std::int32_t indexOf(const void* item) const;
  // Removes and returns the item at index (later items move down); null and
  // no change outside 0..size-1.
  void* removeAt(std::int32_t index);
  // Removes count items from start (clamped to the list); later items move down.
  void removeRange(std::int32_t start, std::int32_t count);
  void clear() { m_size = 0; }

  [[nodiscard]] std::int32_t size() const { return m_size; }
  [[nodiscard]] std::int32_t capacity() const { return m_capacity; }

 private:
  std::int32_t m_size = 0;
  std::int32_t m_capacity = 0;
  void** m_elements = nullptr;
};
