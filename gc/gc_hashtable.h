// gc/gc_hashtable.h: Vxgc::GCHashtable, an open-addressing table of
// (key, value) word pairs keyed by address: a collector's weak references,
// and the sampler's and debugger's address tables. Key 0 marks an empty
// slot, key 1 a deleted one, so neither can be stored. Not thread-safe.
// Invariant: capacity (in words) is a power of two; count - deleted pairs are
// live; every probe path ends at an empty slot.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Vxgc {

class GCHashtable {
 public:
  static constexpr std::uintptr_t kEmpty = 0;
  static constexpr std::uintptr_t kDeleted = 1;

  // capacityWords: a power of two of at least 16. The array is allocated on
  // first insertion. The table never shrinks below minimumWords (a power of
  // two of at least 16): a table that empties and fills again all the time
  // keeps its array instead of rebuilding it from the smallest size.
  explicit GCHashtable(std::uint32_t capacityWords = 16, std::uint32_t minimumWords = 16);
  ~GCHashtable() { destroy(); }
  GCHashtable(const GCHashtable&) = delete;
  GCHashtable& operator=(const GCHashtable&) = delete;

  // The value stored under key, or null.
  [[nodiscard]] const void* get(const void* key) const;
  // Inserts or replaces. Growing the array aborts when memory is exhausted.
  void put(const void* key, const void* value);
  // Removes the key; returns its value or null when absent. Shrinking after
  // a removal is skipped when memory is short.
  const void* remove(const void* key);
  // Frees the array; the table is empty afterwards.
  void destroy();
  // From now on removals leave the array at its present size (the floor
  // becomes that size): for a table whose entries are about to be removed
  // one by one before it is destroyed whole.
  void holdCapacity() { minimum = capacity; }

  [[nodiscard]] std::uint32_t getCapacity() const { return capacity; }
  [[nodiscard]] std::uint32_t getCount() const { return count; }
  [[nodiscard]] std::uint32_t getDeleted() const { return deleted; }
  [[nodiscard]] std::uint32_t liveCount() const { return count - deleted; }

  // Visits every live pair; the visitor must not change the table.
  template <typename Visit>
  void forEach(Visit visit) const {
    if (table == nullptr) return;  // nothing was ever inserted
    for (std::uint32_t i = 0; i < capacity; i += 2)
      if (table[i] > kDeleted) visit(reinterpret_cast<const void*>(table[i]), reinterpret_cast<const void*>(table[i + 1]));
  }

 private:
  // Word index of the key's slot, or of the empty slot ending its probe path.
  [[nodiscard]] std::uint32_t find(std::uintptr_t key, const std::uintptr_t* words, std::uint32_t wordsCapacity) const;
  // Rebuilds the array at the size the live count asks for; false when the
  // memory could not be had and mayFail was given.
  bool rehash(bool mayFail, bool forceGrowth);
  // Copies the live pairs into an empty array; false when a key finds no slot.
  bool copyInto(std::uintptr_t* words, std::uint32_t wordsCapacity, std::uint32_t* copied) const;

  std::uintptr_t* table;
  std::uint32_t capacity;
  std::uint32_t count = 0;
  std::uint32_t deleted = 0;
  std::uint32_t minimum;
};

}  // namespace Vxgc
