// dud1/object/slot_index.h: ScriptVarIndexNameHashTable, the hash index from
// a property name to its position in an object's slot array, kept once the
// object has enough slots. It stores positions only (-1 empty, -2 removed):
// a probe compares through the name of the slot at each position, so the
// caller passes the slot array with every operation, and the index holds no
// references. Its owner empties and refills it whenever slots move. Player
// thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_object_base.h"
#include "player/core/string_rep16.h"

class ScriptVarIndexNameHashTable : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::int32_t kRemoved = -2;

  // Capacity: the smallest power of two >= requested, at least 2.
  ScriptVarIndexNameHashTable(StringRep16Host& host, std::uint32_t requested);
  ~ScriptVarIndexNameHashTable() override { m_entries = nullptr; }

  // The entry holding the name, or the empty entry where it would go.
  [[nodiscard]] std::uint32_t probe(const ScriptSlot* slots, StringRep16* name, bool caseSensitive) const;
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
  Vxgc::WriteBarrier<std::int32_t> m_entries;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_used = 0;     // entries that held a position since the last rebuild
  std::uint32_t m_removed = 0;  // removed markers since the last rebuild
};
