// api/events/listener_registry.cpp: entries, the entry index, entry lists,
// the type map and the priority lists of a dispatcher's registry.
#include "api/events/listener_registry.h"

#include <cassert>

#include "api/events/weak_closures.h"
#include "vm/core/dud_core.h"
#include "vm/core/script_object.h"

namespace zemplar {

// ---- ListenerEntry ----

ListenerEntry::ListenerEntry(ScriptObject* held, bool weak, ScriptSecurityContext* context, ScriptMovie* movie)
    : m_listener(held),
      m_securityContext(context),
      m_scriptPlayer(movie),
      m_hash(weak ? static_cast<WeakClosureBase*>(held)->hashCode() : listenerIdentityHash(held)),
      m_weak(weak) {}

// Gives null both for an entry without a listener and for a weak one whose closure is no longer
// alive, so callers need a single test.
ScriptObject* ListenerEntry::liveListener() const {
  ScriptObject* held = m_listener;
  if (held == nullptr || !m_weak) return held;
  return static_cast<WeakClosureBase*>(held)->isAlive() ? held : nullptr;
}

// A weak entry holds a wrapper, not the function, so it is compared through the wrapper. That lets
// a caller find a weak listener by passing the original function.
bool ListenerEntry::matches(ScriptObject* f) const {
  ScriptObject* held = m_listener;
  if (f == nullptr || held == nullptr) return false;
  if (!m_weak) return held == f;
  return static_cast<WeakClosureBase*>(held)->equalsFunction(f);
}

// Compares two entries whichever of them is weak: strong pairs by pointer, weak pairs through
// their closures, and mixed pairs by asking the weak side about the strong side's function.
bool ListenerEntry::sameListener(const ListenerEntry* other) const {
  if (other == this) return true;
  ScriptObject* mine = m_listener;
  ScriptObject* theirs = other->m_listener;
  if (mine == nullptr || theirs == nullptr) return false;
  if (!m_weak && !other->m_weak) return mine == theirs;
  if (m_weak && other->m_weak) {
    return static_cast<WeakClosureBase*>(theirs)->equalsWeakClosure(static_cast<WeakClosureBase*>(mine));
  }
  if (m_weak) return static_cast<WeakClosureBase*>(mine)->equalsFunction(theirs);
  return static_cast<WeakClosureBase*>(theirs)->equalsFunction(mine);
}

// ---- ListenerIndex ----

ListenerIndex::ListenerIndex(Vxgc::GC* gc) { rehash(kInitialCapacity); }

// The slot array is a separate collector allocation, so each store passes the array as the
// container to the write barrier. A plain assignment would bypass that barrier.
void ListenerIndex::storeSlot(std::uint32_t i, ListenerEntry* value) {
  ListenerEntry** slots = m_slots;
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), slots, &slots[i], value);
}

// Re-inserts the live entries into a zeroed array, where null means empty, and drops the
// tombstones. Both counters restart at 0 because insert counts again. The capacity must be a power
// of two, since probing masks the hash with capacity - 1.
void ListenerIndex::rehash(std::uint32_t capacity) {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  ListenerEntry** old = m_slots;
  const std::uint32_t oldCapacity = m_capacity;
  m_slots = static_cast<ListenerEntry**>(
      gc->alloc(std::size_t(capacity) * sizeof(ListenerEntry*), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  m_capacity = capacity;
  m_count = 0;
  m_used = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[i] != nullptr && old[i] != tombstone()) insert(old[i]);
  }
}

// Keeps at least a quarter of the slots null so probes end. At capacity 8 with 6 slots used, the
// next insert rebuilds first: 6 live entries give 14 > 8 and a capacity of 16, while 2 live
// entries give 6 and the size stays 8.
void ListenerIndex::insert(ListenerEntry* entry) {
  // Full with tombstones: rebuilt at the same size; with live entries: doubled.
  if ((m_used + 1) * 4 > m_capacity * 3) rehash((m_count + 1) * 2 > m_capacity ? m_capacity * 2 : m_capacity);
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t i = entry->hash() & mask;
  while (m_slots.get()[i] != nullptr && m_slots.get()[i] != tombstone()) i = (i + 1) & mask;
  // m_used counts tombstones as well as entries, so reusing a tombstone leaves it unchanged.
  if (m_slots.get()[i] == nullptr) ++m_used;
  storeSlot(i, entry);
  ++m_count;
}

void ListenerIndex::remove(const ListenerEntry* entry) {
  const std::uint32_t mask = m_capacity - 1;
  for (std::uint32_t i = entry->hash() & mask, n = 0; n < m_capacity; i = (i + 1) & mask, ++n) {
    ListenerEntry* e = m_slots.get()[i];
    if (e == nullptr) return;
    if (e == entry) {
      // A tombstone, not null, because a null here would cut the probe chain and hide entries
      // stored further along it. m_used keeps counting the slot until the next rehash.
      storeSlot(i, tombstone());
      --m_count;
      return;
    }
  }
}

bool ListenerIndex::containsSameListener(const ListenerEntry* probe) const {
  const std::uint32_t mask = m_capacity - 1;
  for (std::uint32_t i = probe->hash() & mask, n = 0; n < m_capacity; i = (i + 1) & mask, ++n) {
    const ListenerEntry* e = m_slots.get()[i];
    if (e == nullptr) return false;
    // The hash is compared before the listeners, so a weak entry and a strong one for the same
    // function match only if their hashes agree.
    if (e != tombstone() && e->hash() == probe->hash() && e->sameListener(probe)) return true;
  }
  return false;
}

// ---- ListenerNodeList ----

ListenerNodeList::ListenerNodeList(Vxgc::GC* gc, std::uint32_t capacity) : m_entries(gc, capacity) {}

void ListenerNodeList::append(ListenerEntry* entry) {
  m_entries.add(entry);
  if (m_index != nullptr) m_index->insert(entry);
}

// Closes the gap by shifting, which keeps the order of the remaining entries: removing index 1
// from A, B, C, D gives A, C, D, D and then drops the last. The index is updated first, while
// position i still holds the entry.
void ListenerNodeList::removeAt(std::uint32_t i) {
  assert(i < m_entries.length() && "an entry of the list");
  if (m_index != nullptr) m_index->remove(m_entries.get(i));
  for (std::uint32_t j = i + 1; j < m_entries.length(); ++j) m_entries.set(j - 1, m_entries.get(j));
  m_entries.removeLast();
}

std::int32_t ListenerNodeList::find(ScriptObject* f) const {
  for (std::uint32_t i = 0; i < m_entries.length(); ++i) {
    if (m_entries.get(i)->matches(f)) return std::int32_t(i);
  }
  return -1;
}

// Dead entries are left out. Removing one later is harmless, because the index's remove simply
// finds nothing.
void ListenerNodeList::buildIndex() {
  auto* index = new (Vxgc::GC::getGC(this)) ListenerIndex(Vxgc::GC::getGC(this));
  for (std::uint32_t i = 0; i < m_entries.length(); ++i) {
    ListenerEntry* e = m_entries.get(i);
    if (!e->isDead()) index->insert(e);
  }
  m_index = index;
}

// Short lists are scanned; the index is built on the first check at kIndexThreshold entries and
// stays in use if the list shrinks. The index looks at entry and the scan looks at f, so both must
// stand for the same listener.
bool ListenerNodeList::containsDuplicate(const ListenerEntry* entry, ScriptObject* f) {
  if (m_entries.length() >= kIndexThreshold && m_index == nullptr) buildIndex();
  if (m_index != nullptr) return m_index->containsSameListener(entry);
  return find(f) >= 0;
}

// Does its work once per stamp, so repeated calls with the same stamp cost one comparison. It
// walks backwards because removeAt shifts later entries down, and a forward walk would skip the
// one after each removal.
void ListenerNodeList::purgeDead(std::uint32_t stamp) {
  if (m_purgeStamp == stamp) return;
  m_purgeStamp = stamp;
  for (std::uint32_t i = m_entries.length(); i-- > 0;) {
    if (m_entries.get(i)->isDead()) removeAt(i);
  }
}

void ListenerNodeList::removeEntriesOfMovie(const ScriptMovie* movie, std::uint32_t stamp) {
  purgeDead(stamp);
  for (std::uint32_t i = m_entries.length(); i-- > 0;) {
    if (m_entries.get(i)->scriptPlayer() == movie) removeAt(i);
  }
}

// ---- ListenerTypeMap ----

namespace {

// Hashes the address, not the text, and lookups compare pointers too, so equal names must be the
// same String object. The shift by 3 drops the low bits: address 0x1008 gives 0x201 ^ 0x2 = 0x203.
std::uint32_t typeSlotHash(const String* type) {
  const auto a = reinterpret_cast<std::uintptr_t>(type);
  return std::uint32_t((a >> 3) ^ (a >> 11));
}

}  // namespace

ListenerTypeMap::ListenerTypeMap(Vxgc::GC* gc)
    : m_pairs(static_cast<void**>(
          gc->alloc(2 * kInitialCapacity * sizeof(void*), Vxgc::kAllocZeroed | Vxgc::kAllocScanned))),
      m_capacity(kInitialCapacity) {}

// The loop has no bound of its own; it ends because put grows the table before it passes three
// quarters full, leaving a null key to stop at.
ListenerNodeList* ListenerTypeMap::get(const String* type) const {
  const std::uint32_t mask = m_capacity - 1;
  for (std::uint32_t i = typeSlotHash(type) & mask;; i = (i + 1) & mask) {
    const String* key = keyAt(i);
    if (key == type) return valueAt(i);
    if (key == nullptr) return nullptr;
  }
}

// Key and value sit side by side, at 2 * i and 2 * i + 1. An existing type keeps its key and only
// its list is replaced. The string key needs the reference-counting barrier, the list the ordinary
// one.
void ListenerTypeMap::put(String* type, ListenerNodeList* list) {
  if ((m_count + 1) * 4 > m_capacity * 3) grow();
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t i = typeSlotHash(type) & mask;
  while (keyAt(i) != nullptr && keyAt(i) != type) i = (i + 1) & mask;
  void** pairs = m_pairs;
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  if (keyAt(i) == nullptr) {
    ++m_count;
    Vxgc::GC::writeBarrierRCContainer(gc, pairs, &pairs[2 * i], type);
  }
  Vxgc::GC::writeBarrierContainer(gc, pairs, &pairs[2 * i + 1], list);
}

void ListenerTypeMap::grow() {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  void** old = m_pairs;
  const std::uint32_t oldCapacity = m_capacity;
  m_capacity *= 2;
  m_count = 0;
  m_pairs = static_cast<void**>(gc->alloc(2 * std::size_t(m_capacity) * sizeof(void*),
                                          Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  for (std::uint32_t i = 0; i < oldCapacity; ++i) {
    if (old[2 * i] == nullptr) continue;
    put(static_cast<String*>(old[2 * i]), static_cast<ListenerNodeList*>(old[2 * i + 1]));
    // Released only after put has stored the key in the new array, so the old array's reference
    // holds the string until then.
    Vxgc::GC::releaseRCField(&old[2 * i]);
  }
}

// Only the keys are reference counted and need releasing here.
ListenerTypeMap::~ListenerTypeMap() {
  void** pairs = m_pairs;
  for (std::uint32_t i = 0; i < m_capacity; ++i) Vxgc::GC::releaseRCField(&pairs[2 * i]);
}

// ---- priorities ----

PriorityBucket::PriorityBucket(Vxgc::GC* gc, std::int32_t priority)
    : m_priority(priority), m_types(new (gc) ListenerTypeMap(gc)) {}

// Buckets are kept in ascending priority, so the search can stop at the first higher one.
PriorityBucket* PriorityList::find(std::int32_t priority) const {
  for (std::uint32_t i = 0; i < m_buckets.length(); ++i) {
    PriorityBucket* b = m_buckets.get(i);
    if (b->priority() == priority) return b;
    if (b->priority() > priority) return nullptr;
  }
  return nullptr;
}

// Steps through priorities from high to low: with buckets -1, 0 and 5, a bound of 5 gives 0. The
// bound is 64-bit so that a first call can pass a value above the largest 32-bit priority and
// still reach that bucket.
PriorityBucket* PriorityList::highestBelow(std::int64_t bound) const {
  for (std::uint32_t i = m_buckets.length(); i-- > 0;) {
    PriorityBucket* b = m_buckets.get(i);
    if (b->priority() < bound) return b;
  }
  return nullptr;
}

// When no bucket matches, i stops at the first higher priority or at the end, which is where the
// new one keeps the order: adding 0 to -1 and 5 inserts at index 1.
PriorityBucket* PriorityList::findOrCreate(std::int32_t priority) {
  std::uint32_t i = 0;
  for (; i < m_buckets.length(); ++i) {
    PriorityBucket* b = m_buckets.get(i);
    if (b->priority() == priority) return b;
    if (b->priority() > priority) break;
  }
  auto* bucket = new (m_buckets.gc()) PriorityBucket(m_buckets.gc(), priority);
  m_buckets.insert(i, bucket);
  return bucket;
}

}  // namespace zemplar
