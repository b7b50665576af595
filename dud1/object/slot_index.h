// dud1/object/slot_index.h: ScriptVarIndexNameHashTable, the hash index from
// a property name to its position in an object's slot array, kept once the
// object has enough slots. It stores positions (-1 empty, -2 removed), each
// beside the low half of its name's twin hash and the name itself (untraced,
// for comparison only): the caller passes the slot array with every
// operation, and the index holds no references. Its owner empties and refills it whenever slots move. Player
// thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_object_base.h"
#include "player/core/string_rep16.h"
#include "dud1/object/name_rules.h"

class ScriptVarIndexNameHashTable : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::int32_t kRemoved = -2;

  // Capacity: the smallest power of two >= requested, at least 2.
  ScriptVarIndexNameHashTable(StringRep16Host& host, std::uint32_t requested);
  ~ScriptVarIndexNameHashTable() override { m_entries = nullptr; }

  // The entry holding the name, or the empty entry where it would go.
  [[nodiscard]] std::uint32_t probe(const ScriptSlot* slots, StringRep16* name, bool caseSensitive) const;
  [[nodiscard]] std::uint32_t probe(const ScriptSlot* slots, StringRep16* name, StringRep16* twin,
                                    bool caseSensitive) const;
  // The slot position of the name; false when absent.
  [[nodiscard]] bool find(const ScriptSlot* slots, const ScriptAtom& name, std::int32_t& position,
                          bool caseSensitive) const;
  // Indexes the slot at position under its name (a hit is repointed).
  bool insert(const ScriptSlot* slots, std::int32_t position, bool caseSensitive);
  [[nodiscard]] bool remove(const ScriptSlot* slots, const ScriptAtom& name, bool caseSensitive);
  // Twice the capacity with 4 or fewer removed markers, else the same.
  void rehash(const ScriptSlot* slots);
  // Every entry empty; the removed count stays.
  void clear();

  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::uint32_t usedCount() const { return m_used; }
  [[nodiscard]] std::uint32_t removedCount() const { return m_removed; }
  [[nodiscard]] bool hasEntries() const { return m_entries.get() != nullptr; }

 private:
  void allocateEntries(std::uint64_t capacity);

  StringRep16Host& m_host;
  // The name beside the position lets a probe compare without reading the
  // slot array; the array is not traced (the slot holds the name) and the
  // position stays the truth: the owner keeps both in step with its slots.
  struct Entry {
    std::int32_t position;  // kEmpty, kRemoved or a slot position
    std::uint32_t tag;      // the low half of the name's twin hash
    StringRep16* name;      // the slot's name
  };
  Vxgc::WriteBarrier<Entry> m_entries;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_used = 0;     // entries that held a position since the last rebuild
  std::uint32_t m_removed = 0;  // removed markers since the last rebuild
};

// Lookups are the hot path of every member access: kept inline.
inline std::uint32_t ScriptVarIndexNameHashTable::probe(const ScriptSlot* slots, StringRep16* name,
                                                 bool caseSensitive) const {
  return probe(slots, name, name != nullptr ? olderNames::twinOf(name, m_host) : nullptr, caseSensitive);
}

inline std::uint32_t ScriptVarIndexNameHashTable::probe(const ScriptSlot* slots, StringRep16* name, StringRep16* twin,
                                                 bool caseSensitive) const {
  const Entry* entries = m_entries.get();
  const std::uint32_t mask = m_capacity - 1;
  const std::uint64_t hash = olderNames::twinHash(twin);
  const auto tag = std::uint32_t(hash);
  std::uint32_t position = olderNames::firstProbe(hash, m_capacity);
  for (std::uint32_t step = olderNames::kFirstProbeStep;; position = (position + step++) & mask) {
    const Entry& entry = entries[position];
    if (entry.position == kEmpty) return position;
    // Names equal under either rule share their twin, hence the tag.
    if (entry.position == kRemoved || entry.tag != tag) continue;
    StringRep16* stored = entry.name;
    if (stored == name) return position;
    if (caseSensitive || stored == nullptr || name == nullptr) continue;
    if (olderNames::twinOf(stored, m_host) == twin) return position;
  }
}

inline bool ScriptVarIndexNameHashTable::find(const ScriptSlot* slots, const ScriptAtom& name, std::int32_t& position,
                                       bool caseSensitive) const {
  const Entry& entry = m_entries.get()[probe(slots, olderNames::namePointer(name), caseSensitive)];
  if (entry.position < 0) return false;
  position = entry.position;
  return true;
}
