// dud1/object/slot_index.cpp
#include "dud1/object/slot_index.h"

#include "dud1/object/name_rules.h"

namespace {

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
  void* memory = Vxgc::GC::getGC(this)->alloc(std::size_t(capacity) * sizeof(std::int32_t), 0);
  auto* entries = static_cast<std::int32_t*>(memory);
  for (std::uint64_t i = 0; i < capacity; ++i) entries[i] = kEmpty;
  m_entries = entries;
  m_capacity = std::uint32_t(capacity);
}

std::uint32_t ScriptVarIndexNameHashTable::probe(const ScriptSlot* slots, StringRep16* name,
                                                 bool caseSensitive) const {
  const std::int32_t* entries = m_entries.get();
  const std::uint32_t mask = m_capacity - 1;
  StringRep16* twin = name != nullptr ? olderNames::twinOf(name, m_host) : nullptr;
  std::uint32_t position = olderNames::firstProbe(twin, m_capacity);
  for (std::uint32_t step = olderNames::kFirstProbeStep;; position = (position + step++) & mask) {
    const std::int32_t entry = entries[position];
    if (entry == kEmpty) return position;
    if (entry == kRemoved) continue;
    StringRep16* stored = slotName(slots[entry]);
    if (stored == name) return position;
    if (caseSensitive || stored == nullptr || name == nullptr) continue;
    if (olderNames::twinOf(stored, m_host) == twin) return position;
  }
}

bool ScriptVarIndexNameHashTable::find(const ScriptSlot* slots, const ScriptAtom& name, std::int32_t& position,
                                       bool caseSensitive) const {
  const std::int32_t entry = m_entries.get()[probe(slots, olderNames::namePointer(name), caseSensitive)];
  if (entry < 0) return false;
  position = entry;
  return true;
}

bool ScriptVarIndexNameHashTable::insert(const ScriptSlot* slots, std::int32_t position, bool caseSensitive) {
  if ((std::uint64_t(m_used) + 1) * 5 >= std::uint64_t(m_capacity) * 4) rehash(slots);
  std::int32_t& entry = m_entries.get()[probe(slots, slotName(slots[position]), caseSensitive)];
  if (entry == kEmpty) ++m_used;
  entry = position;
  return true;
}

bool ScriptVarIndexNameHashTable::remove(const ScriptSlot* slots, const ScriptAtom& name, bool caseSensitive) {
  std::int32_t& entry = m_entries.get()[probe(slots, olderNames::namePointer(name), caseSensitive)];
  if (entry == kEmpty) return false;
  entry = kRemoved;
  ++m_removed;
  return true;
}

void ScriptVarIndexNameHashTable::rehash(const ScriptSlot* slots) {
  const std::int32_t* old = m_entries.get();
  const std::uint32_t oldCapacity = m_capacity;
  allocateEntries(m_removed <= 4 ? std::uint64_t(oldCapacity) * 2 : oldCapacity);
  m_used = 0;
  m_removed = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i] >= 0) insert(slots, old[i], true);
  Vxgc::GC::free(const_cast<std::int32_t*>(old));
}

void ScriptVarIndexNameHashTable::clear() {
  std::int32_t* entries = m_entries.get();
  for (std::uint32_t i = 0; i < m_capacity; ++i) entries[i] = kEmpty;
  m_used = 0;
}
