// gc/gc_hashtable.cpp: probing steps of 16, 18, 20, ... words from the slot
// of the address rotated right by three bits. The steps do not visit every
// slot of every table, so probing is bounded by the capacity and an insert
// that meets no empty slot grows the table. New storage is obtained before
// the old one is read: the allocation can run a collection that removes weak
// references from this very table.
#include "gc/gc_hashtable.h"

#include <bit>
#include <cassert>

#include "gc/system_alloc.h"

namespace Vxgc {

namespace {

constexpr std::uint32_t kMinimumCapacity = 16;
constexpr std::uint32_t kNotFound = 0xFFFFFFFF;

std::uint32_t firstSlot(std::uintptr_t key, std::uint32_t capacity) {
  return std::uint32_t(std::rotr(key, 3)) & (capacity - 1) & ~1u;
}

}  // namespace

GCHashtable::GCHashtable(std::uint32_t capacityWords, std::uint32_t minimumWords)
    : table(nullptr), capacity(capacityWords), minimum(minimumWords) {
  assert(capacity >= kMinimumCapacity && (capacity & (capacity - 1)) == 0 && "a power of two of at least 16");
  assert(minimum >= kMinimumCapacity && (minimum & (minimum - 1)) == 0 && "a power of two of at least 16");
}

void GCHashtable::destroy() {
  systemFreeIfSet(table);
  table = nullptr;
  count = deleted = 0;
}

std::uint32_t GCHashtable::find(std::uintptr_t key, const std::uintptr_t* words, std::uint32_t wordsCapacity) const {
  std::uint32_t slot = firstSlot(key, wordsCapacity);
  std::uint32_t step = 16;
  for (std::uint32_t probes = 0; probes < wordsCapacity; ++probes) {
    if (words[slot] == key || words[slot] == kEmpty) return slot;
    slot = (slot + step) & (wordsCapacity - 1);
    step += 2;
  }
  return kNotFound;
}

const void* GCHashtable::get(const void* key) const {
  if (table == nullptr) return nullptr;
  const std::uint32_t slot = find(reinterpret_cast<std::uintptr_t>(key), table, capacity);
  if (slot == kNotFound || table[slot] == kEmpty) return nullptr;
  return reinterpret_cast<const void*>(table[slot + 1]);
}

bool GCHashtable::copyInto(std::uintptr_t* words, std::uint32_t wordsCapacity, std::uint32_t* copied) const {
  *copied = 0;
  if (table == nullptr) return true;
  for (std::uint32_t i = 0; i < capacity; i += 2) {
    if (table[i] <= kDeleted) continue;
    const std::uint32_t slot = find(table[i], words, wordsCapacity);
    if (slot == kNotFound) return false;
    words[slot] = table[i];
    words[slot + 1] = table[i + 1];
    ++*copied;
  }
  return true;
}

bool GCHashtable::rehash(bool mayFail, bool forceGrowth) {
  const std::uint32_t live = count - deleted;
  std::uint32_t newCapacity = capacity;
  if (table != nullptr) {
    if (forceGrowth || capacity < live * 4) newCapacity = capacity * 2;
    else if (live * 10 < capacity && capacity > minimum) newCapacity = capacity / 2;
  }
  std::uintptr_t* words;
  std::uint32_t copied;
  for (;;) {
    words = static_cast<std::uintptr_t*>(
        systemAlloc(std::size_t(newCapacity) * sizeof(std::uintptr_t), kZero | (mayFail ? std::uint32_t(kCanFail) : 0u)));
    if (words == nullptr) return false;
    if (copyInto(words, newCapacity, &copied)) break;
    // Some key's probe path meets no empty slot at this size.
    systemFree(words);
    newCapacity *= 2;
  }
  systemFreeIfSet(table);
  table = words;
  capacity = newCapacity;
  count = copied;
  deleted = 0;
  return true;
}

void GCHashtable::put(const void* keyPointer, const void* value) {
  const auto key = reinterpret_cast<std::uintptr_t>(keyPointer);
  assert(key > kDeleted && "0 and 1 mark empty and deleted slots");
  if (table == nullptr) rehash(false, false);
  for (;;) {
    std::uint32_t slot = firstSlot(key, capacity);
    std::uint32_t step = 16;
    std::uint32_t firstDeleted = kNotFound;
    std::uint32_t empty = kNotFound;
    for (std::uint32_t probes = 0; probes < capacity; ++probes) {
      if (table[slot] == key) {
        table[slot + 1] = reinterpret_cast<std::uintptr_t>(value);
        return;
      }
      if (table[slot] == kDeleted && firstDeleted == kNotFound) firstDeleted = slot;
      if (table[slot] == kEmpty) {
        empty = slot;
        break;
      }
      slot = (slot + step) & (capacity - 1);
      step += 2;
    }
    if (firstDeleted != kNotFound) {
      table[firstDeleted] = key;
      table[firstDeleted + 1] = reinterpret_cast<std::uintptr_t>(value);
      --deleted;
      return;
    }
    if (empty != kNotFound && std::uint64_t(count) * 8 < std::uint64_t(capacity) * 3) {
      table[empty] = key;
      table[empty + 1] = reinterpret_cast<std::uintptr_t>(value);
      ++count;
      return;
    }
    rehash(false, empty == kNotFound);
  }
}

const void* GCHashtable::remove(const void* keyPointer) {
  if (table == nullptr) return nullptr;
  const auto key = reinterpret_cast<std::uintptr_t>(keyPointer);
  const std::uint32_t slot = find(key, table, capacity);
  if (slot == kNotFound || table[slot] == kEmpty) return nullptr;
  const auto* value = reinterpret_cast<const void*>(table[slot + 1]);
  table[slot] = kDeleted;
  table[slot + 1] = 0;
  ++deleted;
  // Only to shrink: at the floor the deleted slots wait for the next growth.
  if ((count - deleted) * 10 < capacity && capacity > minimum) rehash(true, false);
  return value;
}

}  // namespace Vxgc
