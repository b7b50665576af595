// vm/core/list.h: List, the growable array that the VM and the collector
// embed by value in their records, and writeU30. One instance per (element
// type, element kind); kinds differ only in the storage's allocation flags
// and the barrier of element stores:
//   LIST_NonGCObjects  plain values              plain stores       flags 0
//   LIST_GCObjects     collected pointers        write barrier      flags 2
//   LIST_RCObjects     counted pointers          counting barrier   flags 3
// Without a collector the storage comes from systemAlloc. A list that lies
// inside a collected object stores its storage pointer with the write
// barrier against that object.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gc/gc.h"
#include "gc/gc_object.h"
#include "gc/system_alloc.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

enum ListElementType : std::uint32_t {
  LIST_NonGCObjects = 0,
  LIST_GCObjects = 1,
  LIST_RCObjects = 2,
};

template <typename T, ListElementType kElementType = LIST_NonGCObjects>
class List {
 public:
  static_assert(kElementType == LIST_NonGCObjects || std::is_pointer_v<T>,
                "collected and counted lists hold pointers");
  // Capacities of 2^30 elements or more end in the too-large abort.
  static constexpr std::uint32_t kMaxCapacity = 1u << 30;

  // gc null: system storage.
  explicit List(Vxgc::GC* gc = nullptr, std::uint32_t capacity = 0) : m_gc(gc) {
    if (capacity > 0) ensureCapacity(capacity);
  }
  ~List() { destroy(); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  [[nodiscard]] std::uint32_t length() const { return m_len; }
  [[nodiscard]] std::uint32_t capacity() const { return m_max; }
  [[nodiscard]] Vxgc::GC* gc() const { return m_gc; }
  [[nodiscard]] T get(std::uint32_t index) const {
    assert(index < m_len && "list index");
    return m_data[index];
  }
  [[nodiscard]] const T* data() const { return m_data; }

  void ensureCapacity(std::uint32_t n) {
    if (n <= m_max) return;
    if (n >= kMaxCapacity) signalObjectTooLarge();
    T* fresh = allocate(n);
    if (m_len > 0) std::memcpy(static_cast<void*>(fresh), m_data, std::size_t(m_len) * sizeof(T));
    // Old collected storage is left to the collector: a marking pass may
    // still be looking at it.
    if (m_gc == nullptr) Vxgc::systemFree(m_data);
    storeData(fresh);
    m_max = n;
  }

  void add(T value) {
    if (m_len >= m_max) ensureCapacity(grownCapacity(m_max));
    store(m_len, value);
    ++m_len;
  }

  // The caller has ensured capacity for index; the length grows to cover it.
  void set(std::uint32_t index, T value) {
    assert(index < m_max && "capacity ensured by the caller");
    store(index, value);
    if (index >= m_len) m_len = index + 1;
  }

  // The length grows to n (the caller has ensured capacity for n), the new
  // elements null. A null needs no barrier, and storage of counted elements
  // past the length is already null, so no count changes.
  void extendWithNulls(std::uint32_t n) {
    assert(n <= m_max && "capacity ensured by the caller");
    if (n <= m_len) return;
    if (!storageZeroPastLength())
      std::memset(static_cast<void*>(m_data + m_len), 0, std::size_t(n - m_len) * sizeof(T));
    m_len = n;
  }

  // Inserts value at index (at most the length), moving the rest up.
  void insert(std::uint32_t index, T value) {
    assert(index <= m_len && "insertion inside the list or at its end");
    if (index == m_len) {
      add(value);
      return;
    }
    add(m_data[m_len - 1]);
    for (std::uint32_t i = m_len - 2; i > index; --i) store(i, m_data[i - 1]);
    store(index, value);
  }

  // Drops the last element (a counted one is released, a collected one cleared).
  void removeLast() {
    assert(m_len > 0 && "a non-empty list");
    --m_len;
    if constexpr (kElementType == LIST_NonGCObjects) {
      m_data[m_len] = T();
    } else {
      store(m_len, nullptr);
    }
  }

  // Drops every element; the storage stays.
  void clear() {
    while (m_len > 0) removeLast();
  }

  // Releases the storage (counted elements first); the list is empty after.
  void destroy() {
    if (m_data == nullptr) return;
    if constexpr (kElementType == LIST_RCObjects) {
      // A collector being destroyed reaps nothing more and its last sweep
      // frees every object whatever its count, so a count dropped then is
      // never read again.
      if (m_gc == nullptr || !m_gc->isDestroying()) {
        for (std::uint32_t i = 0; i < m_len; ++i) Vxgc::GC::releaseRCField(&m_data[i]);
      }
    }
    if (m_gc == nullptr) {
      Vxgc::systemFree(m_data);
    } else {
      Vxgc::GC::free(m_data);
    }
    storeData(nullptr);
    m_len = 0;
    m_max = 0;
  }

  // The growth rule of add: 128 first, doubling below 16, then half again.
  [[nodiscard]] static std::uint32_t grownCapacity(std::uint32_t max) {
    if (max == 0) return 128;
    if (max < 16) return 2 * max;
    return std::uint32_t(std::uint64_t(max) * 3 / 2);
  }

 private:
  // Whether the storage past the length is known to hold zeros: system
  // storage and counted storage are allocated zero-filled, growth copies
  // only the elements, and every dropped scalar element is cleared. Other
  // collected storage is not allocated zeroed.
  [[nodiscard]] bool storageZeroPastLength() const {
    return std::is_scalar_v<T> && (m_gc == nullptr || kElementType == LIST_RCObjects);
  }

  [[nodiscard]] T* allocate(std::uint32_t n) {
    const std::size_t bytes = std::size_t(n) * sizeof(T);
    if (m_gc == nullptr) return static_cast<T*>(Vxgc::systemAlloc(bytes, Vxgc::kZero));
    constexpr std::uint32_t flags = kElementType == LIST_NonGCObjects ? 0
                                    : kElementType == LIST_GCObjects
                                        ? Vxgc::kAllocScanned
                                        : Vxgc::kAllocScanned | Vxgc::kAllocZeroed;
    return static_cast<T*>(m_gc->alloc(bytes, flags));
  }

  void store(std::uint32_t index, T value) {
    if constexpr (kElementType == LIST_NonGCObjects) {
      m_data[index] = value;
    } else if constexpr (kElementType == LIST_GCObjects) {
      if (m_gc == nullptr) {
        m_data[index] = value;
      } else {
        Vxgc::GC::writeBarrierContainer(m_gc, m_data, &m_data[index], value);
      }
    } else {
      if (m_gc == nullptr) {
        T old = m_data[index];
        m_data[index] = value;
        Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(value));
        Vxgc::GC::decrementRef(reinterpret_cast<std::uintptr_t>(old));
      } else {
        Vxgc::GC::writeBarrierRCContainer(m_gc, m_data, &m_data[index], value);
      }
    }
  }

  void storeData(T* data) {
    void* owner = m_gc != nullptr ? m_gc->findObjectStart(this) : nullptr;
    if (owner != nullptr) {
      Vxgc::GC::writeBarrierContainer(m_gc, owner, &m_data, data);
    } else {
      m_data = data;
    }
  }

  T* m_data = nullptr;
  std::uint32_t m_len = 0;
  std::uint32_t m_max = 0;
  Vxgc::GC* m_gc;
};

// Appends value as a u30 of ABC: seven bits per byte, low group first, bit 7
// set on every byte but the last (one to five bytes).
template <ListElementType kElementType>
void writeU30(List<std::uint8_t, kElementType>& bytes, std::uint32_t value) {
  while (value >= 0x80) {
    bytes.add(std::uint8_t(value | 0x80));
    value >>= 7;
  }
  bytes.add(std::uint8_t(value));
}

}  // namespace zemplar
