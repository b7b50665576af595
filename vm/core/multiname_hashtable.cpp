// vm/core/multiname_hashtable.cpp: probing, insertion, growth and the
// namespace-set lookup of multiname binding tables.
#include "vm/core/multiname_hashtable.h"

#include <cassert>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"

namespace zemplar {

namespace {

// lookupInSet returns references, so these static records stand in when there is no single entry
// to return. Their null namespace is what lookupMultiname then reports as found.
constexpr MultinameHashtable::Entry kNoneRecord{nullptr, nullptr, 0, 0, 0};
constexpr MultinameHashtable::Entry kAmbiguousRecord{nullptr, nullptr, MultinameHashtable::kAmbiguous, 0, 0};

// Gives 2 for 0 to 2, and 8 for 5. Above 0x80000000 the shift would wrap p to 0 and the loop would
// not end, so init tests that limit first.
[[nodiscard]] std::uint32_t roundUpToPowerOfTwo(std::uint32_t n) {
  std::uint32_t p = 2;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

void MultinameHashtable::init(Vxgc::GC* gc, std::uint32_t capacity) {
  m_gc = gc;
  m_size = 0;
  if (capacity == 0) {
    m_capacity = 0;
    storeEntries(nullptr);
    return;
  }
  if (capacity > 0x80000000u) gc->getHeap()->signalObjectTooLarge();
  m_capacity = roundUpToPowerOfTwo(capacity);
  // The product is taken in 64 bits so that it cannot wrap before the test. With 32-byte entries,
  // 0x8000000 slots already need 0x100000000 bytes and exceed the limit.
  if (std::uint64_t(m_capacity) * sizeof(Entry) > 0xFFFFFFFFu) gc->getHeap()->signalObjectTooLarge();
  // Zeroed memory is required, because a null name is what marks a slot as free and ends a probe.
  storeEntries(static_cast<Entry*>(gc->alloc(m_capacity * sizeof(Entry), Vxgc::kAllocZeroed | Vxgc::kAllocScanned)));
}

void MultinameHashtable::storeEntries(Entry* entries) {
  // The table may be embedded in another object, so the barrier needs that object's start. m_gc
  // must be set by then, which is why init and adopt assign it first.
  void* owner = m_gc->findObjectStart(this);
  Vxgc::GC::writeBarrierContainer(m_gc, owner, &m_entries, entries);
}

void MultinameHashtable::adopt(MultinameHashtable& other) {
  m_gc = other.m_gc;
  m_size = other.m_size;
  m_capacity = other.m_capacity;
  storeEntries(other.m_entries);
  // The array must have one owner only, because grow frees the old array and would leave a second
  // table pointing at it.
  other.m_entries = nullptr;
  other.m_size = 0;
  other.m_capacity = 0;
}

std::uint32_t MultinameHashtable::startOf(const String* name) const {
  // The shift drops the low address bits, which alignment leaves alike. Address 0x1238 gives
  // 0x247, which is slot 7 at capacity 16. The mask works only for a power of two, so callers rule
  // out capacity 0.
  return std::uint32_t((reinterpret_cast<std::uintptr_t>(name) >> 3) & 0x0FFFFFFF) & (m_capacity - 1);
}

bool MultinameHashtable::matchesNamespace(const Entry& e, const Namespace* ns) {
  // Besides identity, the same URI and kind match when the API bits overlap: mask 0x6 accepts bits
  // 0x4 but not 0x1.
  return e.ns == ns || ((ns->apiBits() & e.apiMask) != 0 && ns->uriWord() == e.ns->uriWord());
}

bool MultinameHashtable::matchesSet(const Entry& e, const NamespaceSet* set) {
  for (std::uint32_t i = 0; i < set->count(); ++i) {
    if (matchesNamespace(e, set->nsAt(i))) return true;
  }
  return false;
}

std::uintptr_t MultinameHashtable::get(const String* name, const Namespace* ns) const {
  if (m_capacity == 0) return 0;
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t i = startOf(name);
  // From slot 3 at capacity 16 the probe visits 10, 2 and 11. With a power-of-two capacity these
  // growing steps reach every slot, and the load limit keeps one free, so the loop ends.
  for (std::uint32_t step = 7;; i = (i + step++) & mask) {
    const Entry& e = m_entries[i];
    if (e.name == nullptr) return 0;
    if (e.name == name && matchesNamespace(e, ns)) return e.value;
  }
}

const MultinameHashtable::Entry& MultinameHashtable::lookupInSet(const String* name,
                                                                 const NamespaceSet* set) const {
  if (m_capacity == 0 || set == nullptr) return kNoneRecord;
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t i = startOf(name);
  std::uint32_t step = 7;
  for (;; i = (i + step++) & mask) {
    const Entry& e = m_entries[i];
    if (e.name == nullptr) return kNoneRecord;
    if (e.name == name && matchesSet(e, set)) break;
  }
  const Entry& first = m_entries[i];
  // put marks the entries of a name once it is stored under another URI or kind. An unmarked entry
  // therefore needs no further probing.
  if (first.sharedName == 0) return first;
  // The name is also bound under other namespaces: any further match with
  // another value makes the name ambiguous in this set.
  for (i = (i + step++) & mask;; i = (i + step++) & mask) {
    const Entry& e = m_entries[i];
    if (e.name == nullptr) return first;
    // Equal values under several namespaces are not ambiguous; the first entry is then returned.
    // The step count carries on from the first loop, so the probe follows the same chain.
    if (e.name == name && e.value != first.value && matchesSet(e, set)) return kAmbiguousRecord;
  }
}

std::uintptr_t MultinameHashtable::get(const Multiname& name) const {
  // For a set the result can be kAmbiguous, so callers must test for that as well as for 0.
  if (name.isNsset()) return lookupInSet(name.getName(), name.getNsset()).value;
  return name.getNamespace() != nullptr ? get(name.getName(), name.getNamespace()) : 0;
}

std::uintptr_t MultinameHashtable::lookupMultiname(const Multiname& name, Namespace*& found) const {
  if (name.isNsset()) {
    const Entry& e = lookupInSet(name.getName(), name.getNsset());
    found = e.ns;
    return e.value;
  }
  const std::uintptr_t value = name.getNamespace() != nullptr ? get(name.getName(), name.getNamespace()) : 0;
  found = value != 0 ? name.getNamespace() : nullptr;
  return value;
}

std::uintptr_t MultinameHashtable::lookupAnyNamespace(const String* name) const {
  // Without a namespace the whole array is scanned in slot order, so which binding wins depends on
  // addresses and capacity.
  for (std::uint32_t i = 0; i < m_capacity; ++i) {
    if (m_entries[i].name == name) return m_entries[i].value;
  }
  return 0;
}

void MultinameHashtable::put(String* name, Namespace* ns, std::uintptr_t value) {
  assert(name != nullptr && ns != nullptr && "entries have a name and a namespace");
  assert(m_capacity != 0 && "an initialised table");
  // Growth comes before probing because it moves entries. At capacity 8 a put with 5 entries
  // passes (30 < 32), while one with 6 grows first (35 >= 32), even if it would only replace a
  // value.
  if ((std::uint64_t(m_size) + 1) * 5 >= std::uint64_t(m_capacity) * 4) grow();
  // Every put stores a value, and nothing between here and the last store
  // can run the marker: one barrier on the array covers all of its stores.
  Vxgc::GC::markingBarrier(m_gc, m_entries);
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t shared = 0;
  std::uint32_t i = startOf(name);
  for (std::uint32_t step = 7;; i = (i + step++) & mask) {
    Entry& e = m_entries[i];
    if (e.name == nullptr) {
      ++m_size;
      e.name = name;
      e.ns = ns;
      e.sharedName = shared;
      break;
    }
    if (e.name != name) continue;
    if (matchesNamespace(e, ns)) break;
    // Entries that differ only in API bits have equal URI words and are not marked as shared.
    if (e.ns->uriWord() != ns->uriWord()) {
      e.sharedName = 1;
      shared = 1;
    }
  }
  Entry& target = m_entries[i];
  target.value = value;
  // A matching put widens the entry: mask 0x3 with bits 0x6 becomes 0x7. The entry keeps the
  // namespace it was first stored under.
  target.apiMask |= ns->apiBits();
}

bool MultinameHashtable::putIfAbsent(String* name, Namespace* ns, std::uintptr_t value) {
  assert(name != nullptr && ns != nullptr && "entries have a name and a namespace");
  assert(m_capacity != 0 && "an initialised table");
  const std::uint32_t mask = m_capacity - 1;
  std::uint32_t i = startOf(name);
  bool otherNamespaces = false;  // the chain holds the name under another URI or kind
  for (std::uint32_t step = 7;; i = (i + step++) & mask) {
    const Entry& e = m_entries[i];
    if (e.name == nullptr) break;
    if (e.name != name) continue;
    if (matchesNamespace(e, ns)) {
      // A stored value of 0 reads as absent in get, so such an entry may still be filled.
      if (e.value != 0) return false;
      break;  // get answers 0 for it: put stores the value there
    }
    if (e.ns->uriWord() != ns->uriWord()) otherNamespaces = true;
  }
  // Absent. put grows first when full and marks the name's other entries on
  // its way; without either, it would take the free entry found here.
  if (m_entries[i].name != nullptr || otherNamespaces ||
      (std::uint64_t(m_size) + 1) * 5 >= std::uint64_t(m_capacity) * 4) {
    put(name, ns, value);
    return true;
  }
  Vxgc::GC::markingBarrier(m_gc, m_entries);
  Entry& e = m_entries[i];
  ++m_size;
  e.name = name;
  e.ns = ns;
  // Zero is right here, because a chain holding the name under another URI or kind was handed to
  // put above.
  e.sharedName = 0;
  e.value = value;
  e.apiMask |= ns->apiBits();
  return true;
}

// Returns the slot plus one so that 0 can mean the end. With entries in slots 2 and 5 the calls
// give 3, 6 and 0. A put that grows the table reorders the slots and upsets a running iteration.
std::uint32_t MultinameHashtable::next(std::uint32_t index) const {
  for (; index < m_capacity; ++index) {
    if (m_entries[index].name != nullptr) return index + 1;
  }
  return 0;
}

void MultinameHashtable::grow() {
  // Doubling in 64 bits keeps 0x80000000 from wrapping to 0 before the size test.
  const std::uint64_t capacity = std::uint64_t(m_capacity) * 2;
  if (capacity * sizeof(Entry) > 0xFFFFFFFFu) m_gc->getHeap()->signalObjectTooLarge();
  auto* fresh = static_cast<Entry*>(
      m_gc->alloc(std::size_t(capacity) * sizeof(Entry), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  const auto mask = std::uint32_t(capacity - 1);
  for (std::uint32_t j = 0; j < m_capacity; ++j) {
    const Entry& old = m_entries[j];
    if (old.name == nullptr) continue;
    // Entries are distinct, so each goes to the first free slot of its probe.
    std::uint32_t i = std::uint32_t((reinterpret_cast<std::uintptr_t>(old.name) >> 3) & 0x0FFFFFFF) & mask;
    // The probe uses the new mask, as startOf would still apply the old m_capacity. Shared marks
    // and API masks are copied with each entry, and m_size stays the same.
    for (std::uint32_t step = 7; fresh[i].name != nullptr; i = (i + step++) & mask) {
    }
    // The fresh array is not reachable by the marker yet: plain stores.
    fresh[i] = old;
  }
  Entry* stale = m_entries;
  m_capacity = std::uint32_t(capacity);
  storeEntries(fresh);
  // The old array is freed only after m_entries points to the new one. References obtained earlier
  // from lookupInSet or entryAt are invalid from here on.
  Vxgc::GC::free(stale);
}

}  // namespace zemplar
