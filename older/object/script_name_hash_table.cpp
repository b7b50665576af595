// older/object/script_name_hash_table.cpp
#include "older/object/script_name_hash_table.h"

#include "older/object/name_rules.h"

using olderNames::namePointer;

// The capacity is rounded up to a power of two because probing wraps with a mask; a request for 5
// gives 8.
ScriptNameHashTable::ScriptNameHashTable(StringRep16Host& host, std::uint32_t requested) : m_host(host) {
  allocateEntries(olderNames::tableCapacityFor(requested));
}

void ScriptNameHashTable::allocateEntries(std::uint64_t capacity) {
  // A capacity beyond 32 bits makes a size the collector refuses as too large.
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // Nothing else initialises the entries, so zeroed memory has to read as kEmpty.
  void* memory = gc->alloc(std::size_t(capacity) * sizeof(Entry), Vxgc::kAllocZeroed | Vxgc::kAllocScanned);
  m_entries = static_cast<Entry*>(memory);
  m_capacity = std::uint32_t(capacity);
}

// Returns the position of the matching entry or, failing that, of the first empty one. The loop
// has no other exit, so the table must always keep an empty entry, which the load check in put
// ensures. Positions may repeat before all are reached: with capacity 8 and start 3 they run 3, 2,
// 2, 3, 5, 0, 4, 1, 7, 6.
std::uint32_t ScriptNameHashTable::probeFor(StringRep16* name, bool caseSensitive) {
  Entry* entries = m_entries.get();
  const std::uint32_t mask = m_capacity - 1;
  StringRep16* twin = name != nullptr ? olderNames::twinOf(name, m_host) : nullptr;
  std::uint32_t position = olderNames::firstProbe(twin, m_capacity);
  const auto wanted = reinterpret_cast<std::uintptr_t>(name);
  for (std::uint32_t step = olderNames::kFirstProbeStep;; position = (position + step++) & mask) {
    const std::uintptr_t stored = entries[position].name;
    if (stored == kEmpty || stored == wanted) return position;
    // Removed entries are stepped over, not returned, because the wanted name may lie further
    // along the same sequence.
    if (stored == kRemoved || caseSensitive || wanted <= kRemoved) continue;
    // Without case sensitivity the first entry with the same twin wins, even if the exact spelling
    // is stored further on.
    if (olderNames::twinOf(reinterpret_cast<StringRep16*>(stored), m_host) == twin) return position;
  }
}

std::uint32_t ScriptNameHashTable::probe(const ScriptAtom& name, bool caseSensitive) {
  return probeFor(namePointer(name), caseSensitive);
}

// On a miss out keeps its earlier value.
bool ScriptNameHashTable::find(const ScriptAtom& name, std::uintptr_t& out, bool caseSensitive) {
  const Entry& entry = m_entries.get()[probe(name, caseSensitive)];
  if (entry.name == kEmpty) return false;
  out = entry.value;
  return true;
}

bool ScriptNameHashTable::put(const ScriptAtom& name, std::uintptr_t value, bool caseSensitive) {
  // Growth starts when the new entry would bring use to four fifths. With capacity 16, the 12th
  // entry fits (60 < 64) and the 13th triggers a rehash (65 >= 64). Removed entries count as used,
  // since they lengthen probes too.
  if ((std::uint64_t(m_count) + 1) * 5 >= std::uint64_t(m_capacity) * 4) rehash(true);
  StringRep16* n = namePointer(name);
  // Read only after the possible rehash, which replaces the array and frees the old one.
  Entry* entries = m_entries.get();
  Entry& entry = entries[probeFor(n, caseSensitive)];
  if (entry.name == kEmpty) ++m_count;
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // On a case-insensitive match this replaces the stored spelling; the twin is the same, so the
  // entry stays on its probe sequence.
  Vxgc::GC::writeBarrierContainer(gc, entries, &entry.name, n);
  // The value may be a collected record: the array must be scanned again
  // when the collector has already marked it.
  Vxgc::GC::markingBarrier(gc, entries);
  // An overwritten value is not released here; any count it holds is the caller's concern.
  entry.value = value;
  return true;
}

void ScriptNameHashTable::rehash(bool /*caseSensitive*/) {
  Entry* old = m_entries.get();
  const std::uint32_t oldCapacity = m_capacity;
  // As the slot index: the capacity is kept after more than 4 removals only
  // while the live names fill at most half of it.
  std::uint64_t live = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i) live += old[i].name > kRemoved ? 1 : 0;
  // With capacity 16 and 12 used entries, 5 of them removed, 7 are live and the size stays at 16;
  // with only 3 removed it doubles to 32.
  const bool keep = m_removed > 4 && live * 2 <= oldCapacity;
  allocateEntries(keep ? oldCapacity : std::uint64_t(oldCapacity) * 2);
  m_count = 0;
  m_removed = 0;
  // Live names are distinct under the exact rule, so they go back with it.
  for (std::uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].name <= kRemoved) continue;
    Entry& entry = m_entries.get()[probeFor(reinterpret_cast<StringRep16*>(old[i].name), true)];
    ++m_count;
    entry.name = old[i].name;
    entry.value = old[i].value;
  }
  // The copies above were plain stores, so one barrier on the whole array stands in for one per
  // entry.
  Vxgc::GC::markingBarrier(Vxgc::GC::getGC(this), m_entries.get());
  Vxgc::GC::free(old);
}

bool ScriptNameHashTable::remove(const ScriptAtom& name, bool caseSensitive) {
  Entry& entry = m_entries.get()[probe(name, caseSensitive)];
  if (entry.name == kEmpty) return false;
  // Marked as removed instead of emptied, because an empty entry would end the search for names
  // placed beyond it. m_count stays as it is for the same reason.
  entry.name = kRemoved;
  entry.value = 0;
  ++m_removed;
  return true;
}

// The cursor moves past each entry it returns. A stored value of 0 looks the same as the end, and
// a rehash between calls changes the order.
std::uintptr_t ScriptNameHashTable::nextValue(Cursor& cursor) {
  ScriptNameHashTable* table = cursor.table;
  if (table == nullptr) return 0;
  while (cursor.position < table->m_capacity) {
    const Entry& entry = table->m_entries.get()[cursor.position++];
    if (entry.name > kRemoved) return entry.value;
  }
  return 0;
}

// Drops the entries without releasing their values and keeps the capacity; releaseAllValues is the
// variant for counted values.
void ScriptNameHashTable::clear() {
  Entry* entries = m_entries.get();
  for (std::uint32_t i = 0; i < m_capacity; ++i) entries[i] = Entry{kEmpty, 0};
  m_count = 0;
}

bool ScriptNameHashTable::removeAndRelease(const ScriptAtom& name, bool caseSensitive) {
  std::uintptr_t value = 0;
  // The value is fetched and released first because remove overwrites it with 0.
  if (find(name, value, caseSensitive) && value != 0) Vxgc::GC::decrementRef(value);
  return remove(name, caseSensitive);
}

void ScriptNameHashTable::releaseAllValues() {
  Entry* entries = m_entries.get();
  if (entries == nullptr) return;
  for (std::uint32_t i = 0; i < m_capacity; ++i)
    if (entries[i].name > kRemoved && entries[i].value != 0) Vxgc::GC::decrementRef(entries[i].value);
  clear();
}
