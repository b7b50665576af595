// older/object/slot_index.h: ScriptVarIndexNameHashTable, the hash index from
// a property name to its position in an object's slot array, kept once the
// object has enough slots. Its table is keyed by the name itself (the exact
// rule), so the common lookup never reads the name's folded twin; each entry
// holds the position (-1 empty, -2 removed) beside a tag from the name's
// hash, and a tag that matches is confirmed by the slot's own name, which a
// hit reads anyway for the value. Lookups under the case-insensitive rule that miss the
// exact name go through twin groups, built on first need: one entry per
// folded twin heading a doubly linked list of the positions that share it,
// so names differing only in case never share a probe chain. The index holds
// no references; its owner empties and refills it whenever slots move.
// Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_object_base.h"
#include "player/core/string_rep16.h"
#include "older/object/name_rules.h"

class ScriptVarIndexNameHashTable : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::int32_t kRemoved = -2;

  // Capacity: the smallest power of two >= requested, at least 2.
  ScriptVarIndexNameHashTable(StringRep16Host& host, std::uint32_t requested);
  ~ScriptVarIndexNameHashTable() override {
    m_entries = nullptr;
    m_groups = nullptr;
    m_links = nullptr;
  }

  // The entry holding the name (exact rule), or the empty entry where it
  // would go.
  [[nodiscard]] std::uint32_t probe(const ScriptSlot* slots, const StringRep16* name) const;
  // The slot position of the name; false when absent. Under the
  // case-insensitive rule the exact name wins, else the lowest-placed slot
  // of its case variants.
  [[nodiscard]] bool find(const ScriptSlot* slots, const ScriptAtom& name, std::int32_t& position,
                          bool caseSensitive);
  // The same for a name already taken out of its value (not null).
  [[nodiscard]] bool findName(const ScriptSlot* slots, StringRep16* name, std::int32_t& position, bool caseSensitive);
  // Indexes the slot at position under its name (an indexed name is
  // repointed). Names are distinct under the exact rule, so inserts use it.
  bool insert(const ScriptSlot* slots, std::int32_t position);
  [[nodiscard]] bool remove(const ScriptSlot* slots, const ScriptAtom& name, bool caseSensitive);
  // The same capacity after more than 4 removed markers while the live
  // entries fill at most half of it, else twice the capacity.
  void rehash(const ScriptSlot* slots);
  // Every entry empty; the removed count stays.
  void clear();

  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::uint32_t usedCount() const { return m_used; }
  [[nodiscard]] std::uint32_t removedCount() const { return m_removed; }
  [[nodiscard]] bool hasEntries() const { return m_entries.get() != nullptr; }

 private:
  struct Entry {
    std::int32_t position;  // kEmpty, kRemoved or a slot position
    std::uint32_t tag;      // the low half of the name's hash
  };
  // One folded twin and the positions of the slots whose names fold to it.
  struct Group {
    StringRep16* twin;  // null in empty and removed groups
    std::int32_t head;  // kEmpty, kRemoved or the first position
    std::int32_t tail;
  };

  // The case-insensitive rule's lookup once the exact name missed.
  bool findCaseVariant(const ScriptSlot* slots, StringRep16* name, std::int32_t& position);
  void allocateEntries(std::uint64_t capacity);
  void dropGroups();
  void buildGroups(const ScriptSlot* slots);
  [[nodiscard]] std::uint32_t probeGroup(const StringRep16* twin) const;
  void link(const ScriptSlot* slots, std::int32_t position, StringRep16* name);
  void unlink(std::int32_t position, StringRep16* name);
  void ensureLinks(std::int32_t position);

  StringRep16Host& m_host;
  Vxgc::WriteBarrier<Entry> m_entries;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_used = 0;     // entries that held a position since the last rebuild
  std::uint32_t m_removed = 0;  // removed markers since the last rebuild
  // Twin groups, null until a case-insensitive lookup needs them; dropped
  // whenever the entries are rebuilt. m_links holds next and previous
  // position for each slot position below m_linkCapacity.
  Vxgc::WriteBarrier<Group> m_groups;
  Vxgc::WriteBarrier<std::int32_t> m_links;
  std::uint32_t m_groupCapacity = 0;
  std::uint32_t m_groupUsed = 0;  // groups that held a twin since they were built
  std::int32_t m_linkCapacity = 0;
};

// Lookups are the hot path of every member access: kept inline.
[[gnu::always_inline]] inline std::uint32_t ScriptVarIndexNameHashTable::probe(const ScriptSlot* slots,
                                                                               const StringRep16* name) const {
  const Entry* entries = m_entries.get();
  const std::uint32_t mask = m_capacity - 1;
  const std::uint64_t hash = olderNames::addressHash(name);
  const auto tag = std::uint32_t(hash);
  const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(name) | ScriptAtom::kTagInternedString;
  std::uint32_t position = olderNames::firstProbe(hash, m_capacity);
  for (std::uint32_t step = olderNames::kFirstProbeStep;; position = (position + step++) & mask) {
    const Entry& entry = entries[position];
    if (entry.position == kEmpty) return position;
    if (entry.tag == tag && entry.position >= 0 && slots[entry.position].m_name.get().word() == word) return position;
  }
}

[[gnu::always_inline]] inline bool ScriptVarIndexNameHashTable::find(const ScriptSlot* slots, const ScriptAtom& name,
                                              std::int32_t& position, bool caseSensitive) {
  StringRep16* n = olderNames::namePointer(name);
  return n != nullptr && findName(slots, n, position, caseSensitive);
}

[[gnu::always_inline]] inline bool ScriptVarIndexNameHashTable::findName(const ScriptSlot* slots, StringRep16* n,
                                                                         std::int32_t& position, bool caseSensitive) {
  const Entry& entry = m_entries.get()[probe(slots, n)];
  if (entry.position >= 0) {
    position = entry.position;
    return true;
  }
  return !caseSensitive && findCaseVariant(slots, n, position);
}
