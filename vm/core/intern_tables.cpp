// vm/core/intern_tables.cpp: probing, growth, rebuilding and purging of the
// string and namespace intern tables.
#include "vm/core/intern_tables.h"

#include <cassert>

#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

// size empty slots after a word holding the size.
[[nodiscard]] std::uintptr_t* allocateSlots(std::uint32_t size) {
  assert(size != 0 && (size & (size - 1)) == 0 && "table sizes are powers of two");
  auto* block = static_cast<std::uintptr_t*>(
      Vxgc::systemAlloc((std::size_t(size) + 1) * sizeof(std::uintptr_t), Vxgc::kZero));
  block[0] = size;
  // The caller gets a pointer one word into the block, past the stored size, so the array must be
  // released through freeSlots, which steps back to the real start.
  return block + 1;
}

void freeSlots(std::uintptr_t* slots) {
  if (slots != nullptr) Vxgc::systemFree(slots - 1);
}

// The probe sequence shared by both tables: after the start slot, steps of
// 7, 8, 9, ... slots, masked. With a power-of-two size it visits every slot.
class ProbeSequence {
 public:
  ProbeSequence(std::uint32_t start, std::uint32_t size) : m_mask(size - 1), m_slot(start & m_mask) {}
  [[nodiscard]] std::uint32_t slot() const { return m_slot; }
  // The first call adds 7, the next 8, and so on: in 1024 slots a start at 1020 goes on to 3, 11
  // and 20. Nothing here counts the steps, so a search for a missing entry ends only because the
  // load limit leaves an empty slot.
  void advance() { m_slot = (m_slot + m_step++) & m_mask; }

 private:
  std::uint32_t m_mask;
  std::uint32_t m_slot;
  std::uint32_t m_step = 7;
};

[[nodiscard]] std::uint32_t startOfHash(std::int32_t hash) { return std::uint32_t(hash) & 0x7FFFFFFFu; }

}  // namespace

// ---- strings ----

void StringInternTable::init(std::uint32_t size) {
  assert(m_slots == nullptr && "initialised once");
  assert(size != 0 && (size & (size - 1)) == 0 && "table sizes are powers of two");
  m_slots = static_cast<Slot*>(Vxgc::systemAlloc(std::size_t(size) * sizeof(Slot), Vxgc::kZero));
  m_size = size;
}

void StringInternTable::destroy() {
  if (m_slots == nullptr) return;
  for (std::uint32_t i = m_size; i-- > 0;) {
    const std::uintptr_t entry = m_slots[i].entry;
    // The slot is emptied before the reference is dropped, so the table no longer points at the
    // string when its count falls.
    m_slots[i].entry = kEmpty;
    if (entry > kDeleted) Vxgc::GC::decrementRef(entry);
  }
  Vxgc::systemFree(m_slots);
  m_slots = nullptr;
  m_size = m_count = m_deleted = 0;
}

void StringInternTable::growIfNeeded() {
  // Deleted slots count as load because they lengthen probes just as entries do. With 1024 slots,
  // 819 used ones trigger a rebuild: 820 * 5 = 4100 exceeds 4096. The sums are 64-bit so that
  // large sizes cannot wrap.
  if ((std::uint64_t(m_count) + m_deleted + 1) * 5 <= std::uint64_t(m_size) * 4) return;
  // With 1024 slots, 600 live strings double the table, while 400 live and 419 deleted ones keep
  // the size and merely shed the markers.
  rebuild(std::uint64_t(m_count) * 2 > m_size ? m_size * 2 : m_size);
}

template <typename Equals>
std::uint32_t StringInternTable::probe(std::int32_t hash, Equals&& equals) {
  // Any rebuild has to come before the search, since it moves entries and would make the returned
  // index meaningless. Even a lookup that finds its text can therefore replace the array.
  growIfNeeded();
  ++m_stamp;
  m_lastHash = hash;
  ProbeSequence p(startOfHash(hash), m_size);
  std::uint32_t firstDeleted = m_size;  // none met
  for (;;) {
    const Slot& slot = m_slots[p.slot()];
    // Only an empty slot proves the text absent; a deleted one may have the wanted entry further
    // along its path. Handing back the first deleted slot lets insert reuse it and keeps later
    // probes short.
    if (slot.entry == kEmpty) return firstDeleted < m_size ? firstDeleted : p.slot();
    if (slot.entry == kDeleted) {
      if (firstDeleted == m_size) firstDeleted = p.slot();
    } else if (slot.hash == hash && equals(reinterpret_cast<const String*>(slot.entry))) {
      return p.slot();
    }
    p.advance();
  }
}

std::uint32_t StringInternTable::findSlot(const String* s) {
  // The pointer test settles the case where s is itself the entry without comparing characters.
  return probe(s->hashCode(), [s](const String* entry) { return entry == s || String::equals(entry, s); });
}

std::uint32_t StringInternTable::findSlotLatin1(const char* bytes, std::int32_t length) {
  return probe(String::hashLatin1(bytes, length),
               [=](const String* entry) { return entry->equalsLatin1(bytes, length); });
}

std::uint32_t StringInternTable::findSlotUTF16(const char16_t* units, std::int32_t count) {
  return probe(String::hashUTF16(units, count),
               [=](const String* entry) { return entry->equalsUTF16(units, count); });
}

// The hash stored with s is the one left by the last probe, so no other lookup may come between
// findSlot and this call; otherwise the entry would carry a foreign hash and later probes would
// miss it.
void StringInternTable::insert(std::uint32_t slot, String* s) {
  assert(m_slots[slot].entry <= kDeleted && "insertion into a free slot");
  assert(s->isInterned() && "entries carry the interned flag");
  // Reusing a deleted slot turns a marker into an entry, so the load stays the same.
  if (m_slots[slot].entry == kDeleted) --m_deleted;
  ++m_count;
  ++m_stamp;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(s));
  m_slots[slot] = {reinterpret_cast<std::uintptr_t>(s), m_lastHash};
}

void StringInternTable::purge(const Vxgc::GC* gc) {
  for (std::uint32_t i = 0; i < m_size; ++i) {
    const std::uintptr_t entry = m_slots[i].entry;
    if (entry <= kDeleted || gc->isMarked(reinterpret_cast<const void*>(entry))) continue;
    // The slot becomes deleted, not empty, because entries placed beyond it must stay reachable.
    // The sum of entries and markers is unchanged, so room is regained only when a marker is
    // reused or the table rebuilt.
    m_slots[i].entry = kDeleted;
    ++m_deleted;
    --m_count;
    ++m_stamp;
    Vxgc::GC::decrementRef(entry);
  }
}

void StringInternTable::rebuild(std::uint32_t newSize) {
  assert(m_count < newSize && "room for every entry");
  assert(newSize != 0 && (newSize & (newSize - 1)) == 0 && "table sizes are powers of two");
  auto* fresh = static_cast<Slot*>(Vxgc::systemAlloc(std::size_t(newSize) * sizeof(Slot), Vxgc::kZero));
  for (std::uint32_t i = 0; i < m_size; ++i) {
    const Slot& slot = m_slots[i];
    if (slot.entry <= kDeleted) continue;
    // Entries are distinct: only empty slots are met. The reference moves
    // with the entry.
    ProbeSequence p(startOfHash(slot.hash), newSize);
    while (fresh[p.slot()].entry != kEmpty) p.advance();
    fresh[p.slot()] = slot;
  }
  Vxgc::systemFree(m_slots);
  m_slots = fresh;
  m_size = newSize;
  m_deleted = 0;
  // Slot indices found earlier refer to the old array, and the new stamp tells their holders so.
  ++m_stamp;
}

// ---- namespaces ----

void NamespaceInternTable::init(std::uint32_t size) {
  assert(m_slots == nullptr && "initialised once");
  m_slots = allocateSlots(size);
  m_size = size;
}

void NamespaceInternTable::destroy() {
  if (m_slots == nullptr) return;
  for (std::uint32_t i = 0; i < m_size; ++i) {
    const std::uintptr_t entry = m_slots[i];
    m_slots[i] = 0;
    Vxgc::GC::decrementRef(entry);
  }
  freeSlots(m_slots);
  m_slots = nullptr;
  m_size = m_count = 0;
}

std::uint32_t NamespaceInternTable::startSlot(const Namespace* ns) const {
  // URIs are interned, so their address is their identity.
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(ns->getURI()) >> 3);
}

Namespace* NamespaceInternTable::intern(Namespace* ns) {
  // A namespace with a null prefix is handed back unchanged and never entered.
  if (atom::isNull(ns->getPrefix())) return ns;
  // This runs before the lookup, so the table may double even if the entry exists. With 1024 slots
  // it happens at 820 entries, as 820 * 5 = 4100 reaches 4096.
  if (std::uint64_t(m_count) * 5 >= std::uint64_t(m_size) * 4) rebuild(m_size * 2);
  ProbeSequence p(startSlot(ns), m_size);
  for (;;) {
    const std::uintptr_t entry = m_slots[p.slot()];
    if (entry == 0) break;
    auto* existing = reinterpret_cast<Namespace*>(entry);
    if (existing->uriWord() == ns->uriWord() && existing->apiBits() == ns->apiBits()) return existing;
    p.advance();
  }
  ++m_count;
  Vxgc::GC::incrementRef(reinterpret_cast<std::uintptr_t>(ns));
  m_slots[p.slot()] = reinterpret_cast<std::uintptr_t>(ns);
  return ns;
}

bool NamespaceInternTable::holds(const Namespace* ns) const {
  // Without slots the mask would be all ones and the probe would read through a null array.
  if (m_size == 0) return false;
  ProbeSequence p(startSlot(ns), m_size);
  for (;;) {
    const std::uintptr_t entry = m_slots[p.slot()];
    if (entry == 0) return false;
    const auto* existing = reinterpret_cast<const Namespace*>(entry);
    // The first match decides: an equal namespace that is a different object gives false.
    if (existing->uriWord() == ns->uriWord() && existing->apiBits() == ns->apiBits()) return existing == ns;
    p.advance();
  }
}

void NamespaceInternTable::purge(const Vxgc::GC* gc) {
  bool removed = false;
  for (std::uint32_t i = 0; i < m_size; ++i) {
    const std::uintptr_t entry = m_slots[i];
    if (entry == 0 || gc->isMarked(reinterpret_cast<const void*>(entry))) continue;
    // Emptying a slot cuts the probe paths running through it, so lookups are unreliable until the
    // rebuild below places the remaining entries afresh.
    m_slots[i] = 0;
    --m_count;
    removed = true;
    Vxgc::GC::decrementRef(entry);
  }
  if (removed) rebuild(m_size);
}

void NamespaceInternTable::rebuild(std::uint32_t newSize) {
  assert(m_count < newSize && "room for every entry");
  std::uintptr_t* fresh = allocateSlots(newSize);
  for (std::uint32_t i = 0; i < m_size; ++i) {
    const std::uintptr_t entry = m_slots[i];
    if (entry == 0) continue;
    ProbeSequence p(startSlot(reinterpret_cast<const Namespace*>(entry)), newSize);
    while (fresh[p.slot()] != 0) p.advance();
    // The counted reference moves with the entry, so neither the reference counts nor m_count
    // change.
    fresh[p.slot()] = entry;
  }
  freeSlots(m_slots);
  m_slots = fresh;
  m_size = newSize;
}

}  // namespace zemplar
