// player/core/gc_sorted_map.h: GCSortedMap, a collected map from 32-bit keys
// to collected pointers (the player's touch points by touch id), held as two
// growable lists, keys ascending and values beside them, found by binary
// search. Destroying it frees the value storage, then the key storage, and
// frees nothing for lists that never allocated.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/list.h"

template <typename V>
class GCSortedMap : public Vxgc::GCFinalizedObject {
  static_assert(std::is_pointer_v<V>, "values are collected pointers");

 public:
  GCSortedMap(Vxgc::GC* gc, std::uint32_t capacity) : m_keys(gc, capacity), m_values(gc, capacity) {}
  ~GCSortedMap() override {
    m_values.destroy();
    m_keys.destroy();
  }

  [[nodiscard]] std::uint32_t count() const { return m_keys.length(); }
  [[nodiscard]] std::int32_t keyAt(std::uint32_t index) const { return m_keys.get(index); }
  [[nodiscard]] V valueAt(std::uint32_t index) const { return m_values.get(index); }

  // The value of the key, or null.
  [[nodiscard]] V get(std::int32_t key) const {
    std::uint32_t index = 0;
    return find(key, index) ? m_values.get(index) : nullptr;
  }
  // Sets the key's value (replacing a present one).
  void put(std::int32_t key, V value) {
    std::uint32_t index = 0;
    if (find(key, index)) {
      m_values.set(index, value);
      return;
    }
    m_keys.insert(index, key);
    m_values.insert(index, value);
  }
  // The key's value, removed; null when absent.
  V remove(std::int32_t key) {
    std::uint32_t index = 0;
    if (!find(key, index)) return nullptr;
    V value = m_values.get(index);
    for (std::uint32_t i = index; i + 1 < count(); ++i) {
      m_keys.set(i, m_keys.get(i + 1));
      m_values.set(i, m_values.get(i + 1));
    }
    m_keys.removeLast();
    m_values.removeLast();
    return value;
  }

  [[nodiscard]] std::uint32_t keyCapacity() const { return m_keys.capacity(); }
  [[nodiscard]] std::uint32_t valueCapacity() const { return m_values.capacity(); }

 private:
  // True with the key's index, else false with its insertion point.
  bool find(std::int32_t key, std::uint32_t& index) const {
    std::uint32_t low = 0;
    std::uint32_t high = count();
    while (low < high) {
      const std::uint32_t middle = low + (high - low) / 2;
      const std::int32_t k = m_keys.get(middle);
      if (k == key) {
        index = middle;
        return true;
      }
      if (k < key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    index = low;
    return false;
  }

  zemplar::List<std::int32_t> m_keys;
  zemplar::List<V, zemplar::LIST_GCObjects> m_values;
};
