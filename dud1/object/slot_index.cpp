// dud1/object/slot_index.cpp
#include "dud1/object/slot_index.h"

#include "dud1/object/name_rules.h"

namespace {

// Maps property names to slot positions in an open-addressed table that removal only marks and
// that the collector does not scan. Insertion and removal both rely on the header's probe, which
// stops only at a match or an empty entry, so insertion rebuilds the table before it can fill up.
// The caller must pass the slot array that the stored positions refer to, because rebuilding reads
// the names from it again.
StringRep16* slotName(const ScriptSlot& slot) {
  const ScriptAtom& name = slot.m_name.get();
  return name.tag() == ScriptAtom::kTagInternedString ? static_cast<StringRep16*>(name.pointer()) : nullptr;
}

}  // namespace

ScriptVarIndexNameHashTable::ScriptVarIndexNameHashTable(StringRep16Host& host, std::uint32_t requested)
    : m_host(host) {
  allocateEntries(olderNames::tableCapacityFor(requested));
}

void ScriptVarIndexNameHashTable::allocateEntries(std::uint64_t capacity) {
  // Positions hold no pointers: the array is not scanned. A capacity beyond
  // 32 bits makes a size the collector refuses as too large.
  void* memory = Vxgc::GC::getGC(this)->alloc(std::size_t(capacity) * sizeof(Entry), 0);
  // Each entry is set explicitly because position 0 is a valid slot, so zeroed memory would not
  // read as empty.
  auto* entries = static_cast<Entry*>(memory);
  for (std::uint64_t i = 0; i < capacity; ++i) entries[i] = Entry{kEmpty, 0, nullptr};
  m_entries = entries;
  m_capacity = std::uint32_t(capacity);
}

bool ScriptVarIndexNameHashTable::insert(const ScriptSlot* slots, std::int32_t position, bool caseSensitive) {
  // Keeps an empty entry for the probe to end on. With capacity 8 and 6 used, 35 >= 32 rebuilds
  // first; with 5 used, 30 does not.
  if ((std::uint64_t(m_used) + 1) * 5 >= std::uint64_t(m_capacity) * 4) rehash(slots);
  StringRep16* name = slotName(slots[position]);
  StringRep16* twin = name != nullptr ? olderNames::twinOf(name, m_host) : nullptr;
  Entry& entry = m_entries.get()[probe(slots, name, twin, caseSensitive)];
  if (entry.position == kEmpty) ++m_used;
  entry = Entry{position, std::uint32_t(olderNames::twinHash(twin)), name};
  return true;
}

bool ScriptVarIndexNameHashTable::remove(const ScriptSlot* slots, const ScriptAtom& name, bool caseSensitive) {
  Entry& entry = m_entries.get()[probe(slots, olderNames::namePointer(name), caseSensitive)];
  if (entry.position == kEmpty) return false;
  // A marker, not an empty entry, so names that probed past this one are still found. m_used keeps
  // counting it.
  entry.position = kRemoved;
  entry.name = nullptr;
  ++m_removed;
  return true;
}

void ScriptVarIndexNameHashTable::rehash(const ScriptSlot* slots) {
  const Entry* old = m_entries.get();
  const std::uint32_t oldCapacity = m_capacity;
  // With capacity 16 and 12 used, 5 markers leave 7 live entries, so the same size is enough.
  allocateEntries(m_removed <= 4 ? std::uint64_t(oldCapacity) * 2 : oldCapacity);
  // Reset before the loop, since insert counts again and checks the load. Its exact-case matching
  // keeps names that differ only in case apart.
  m_used = 0;
  m_removed = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].position >= 0) insert(slots, old[i].position, true);
  Vxgc::GC::free(const_cast<Entry*>(old));
}

void ScriptVarIndexNameHashTable::clear() {
  Entry* entries = m_entries.get();
  for (std::uint32_t i = 0; i < m_capacity; ++i) entries[i] = Entry{kEmpty, 0, nullptr};
  m_used = 0;
}
