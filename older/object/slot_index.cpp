// older/object/slot_index.cpp
#include "older/object/slot_index.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "older/object/name_rules.h"

namespace {

StringRep16* slotName(const ScriptSlot& slot) {
  const ScriptAtom& name = slot.m_name.get();
  return name.tag() == ScriptAtom::kTagInternedString ? static_cast<StringRep16*>(name.pointer()) : nullptr;
}

// Positions and links hold no pointers: these arrays are not scanned.
void* allocateUnscanned(const void* owner, std::uint64_t bytes) {
  return Vxgc::GC::getGC(owner)->alloc(std::size_t(bytes), 0);
}

}  // namespace

ScriptVarIndexNameHashTable::ScriptVarIndexNameHashTable(StringRep16Host& host, std::uint32_t requested)
    : m_host(host) {
  allocateEntries(olderNames::tableCapacityFor(requested));
}

void ScriptVarIndexNameHashTable::allocateEntries(std::uint64_t capacity) {
  // A capacity beyond 32 bits makes a size the collector refuses as too large.
  auto* entries = static_cast<Entry*>(allocateUnscanned(this, capacity * sizeof(Entry)));
  for (std::uint64_t i = 0; i < capacity; ++i) entries[i] = Entry{kEmpty, 0};
  m_entries = entries;
  m_capacity = std::uint32_t(capacity);
}

bool ScriptVarIndexNameHashTable::insert(const ScriptSlot* slots, std::int32_t position) {
  StringRep16* name = slotName(slots[position]);
  if (name == nullptr) return true;  // a free slot has nothing to index
  if ((std::uint64_t(m_used) + 1) * 5 >= std::uint64_t(m_capacity) * 4) rehash(slots);
  Entry& entry = m_entries.get()[probe(slots, name)];
  if (entry.position == kEmpty) {
    ++m_used;
  } else if (entry.position != position && m_groups.get() != nullptr) {
    unlink(entry.position, name);
  } else if (entry.position == position) {
    return true;
  }
  entry = Entry{position, std::uint32_t(olderNames::addressHash(name))};
  if (m_groups.get() != nullptr) link(slots, position, name);
  return true;
}

bool ScriptVarIndexNameHashTable::remove(const ScriptSlot* slots, const ScriptAtom& name, bool caseSensitive) {
  std::int32_t position = 0;
  if (!find(slots, name, position, caseSensitive)) return false;
  // The slot found may hold a case variant of the name asked for: its own
  // name is the one to unindex.
  StringRep16* stored = slotName(slots[position]);
  Entry& entry = m_entries.get()[probe(slots, stored)];
  assert(entry.position == position && "the index and the slots agree");
  if (m_groups.get() != nullptr) unlink(position, stored);
  entry = Entry{kRemoved, 0};
  ++m_removed;
  return true;
}

bool ScriptVarIndexNameHashTable::findCaseVariant(const ScriptSlot* slots, StringRep16* name,
                                                  std::int32_t& position) {
  if (m_groups.get() == nullptr) buildGroups(slots);
  const Group& group = m_groups.get()[probeGroup(olderNames::twinOf(name, m_host))];
  if (group.head < 0) return false;
  position = group.head;
  return true;
}

void ScriptVarIndexNameHashTable::rehash(const ScriptSlot* slots) {
  const Entry* old = m_entries.get();
  const std::uint32_t oldCapacity = m_capacity;
  // Removals make room, so the capacity is kept after more than 4 of them,
  // but only while the live entries fill at most half of it: a nearly full
  // index kept at its size would be rebuilt again after a few inserts, and
  // names added and deleted in turn would cost a rebuild every few.
  std::uint64_t live = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i) live += old[i].position >= 0 ? 1 : 0;
  const bool keep = m_removed > 4 && live * 2 <= oldCapacity;
  allocateEntries(keep ? oldCapacity : std::uint64_t(oldCapacity) * 2);
  dropGroups();
  m_used = 0;
  m_removed = 0;
  for (std::uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i].position >= 0) insert(slots, old[i].position);
  Vxgc::GC::free(const_cast<Entry*>(old));
}

void ScriptVarIndexNameHashTable::clear() {
  Entry* entries = m_entries.get();
  for (std::uint32_t i = 0; i < m_capacity; ++i) entries[i] = Entry{kEmpty, 0};
  m_used = 0;
  dropGroups();
}

void ScriptVarIndexNameHashTable::dropGroups() {
  if (Group* groups = m_groups.get()) Vxgc::GC::free(groups);
  if (std::int32_t* links = m_links.get()) Vxgc::GC::free(links);
  m_groups = nullptr;
  m_links = nullptr;
  m_groupCapacity = 0;
  m_groupUsed = 0;
  m_linkCapacity = 0;
}

// Groups never outnumber the live entries, so sizing them like the entries
// keeps a fifth of them empty too. Entries are linked in position order, so
// a group's head is its lowest-placed slot.
void ScriptVarIndexNameHashTable::buildGroups(const ScriptSlot* slots) {
  dropGroups();
  const Entry* entries = m_entries.get();
  std::vector<std::pair<std::int32_t, StringRep16*>> live;
  live.reserve(m_used);
  for (std::uint32_t i = 0; i < m_capacity; ++i)
    if (entries[i].position >= 0) live.emplace_back(entries[i].position, slotName(slots[entries[i].position]));
  std::sort(live.begin(), live.end());
  auto* groups = static_cast<Group*>(allocateUnscanned(this, std::uint64_t(m_capacity) * sizeof(Group)));
  for (std::uint32_t i = 0; i < m_capacity; ++i) groups[i] = Group{nullptr, kEmpty, kEmpty};
  m_groups = groups;
  m_groupCapacity = m_capacity;
  if (!live.empty()) ensureLinks(live.back().first);
  for (const auto& [position, name] : live) link(slots, position, name);
}

std::uint32_t ScriptVarIndexNameHashTable::probeGroup(const StringRep16* twin) const {
  const Group* groups = m_groups.get();
  const std::uint32_t mask = m_groupCapacity - 1;
  std::uint32_t position = olderNames::firstProbe(olderNames::addressHash(twin), m_groupCapacity);
  for (std::uint32_t step = olderNames::kFirstProbeStep;; position = (position + step++) & mask) {
    const Group& group = groups[position];
    if (group.head == kEmpty || group.twin == twin) return position;
  }
}

void ScriptVarIndexNameHashTable::ensureLinks(std::int32_t position) {
  if (position < m_linkCapacity) return;
  std::int32_t capacity = std::max(m_linkCapacity, 8);
  while (capacity <= position) capacity *= 2;
  auto* links = static_cast<std::int32_t*>(allocateUnscanned(this, std::uint64_t(capacity) * 2 * sizeof(std::int32_t)));
  if (std::int32_t* old = m_links.get()) {
    std::memcpy(links, old, std::size_t(m_linkCapacity) * 2 * sizeof(std::int32_t));
    Vxgc::GC::free(old);
  }
  m_links = links;
  m_linkCapacity = capacity;
}

void ScriptVarIndexNameHashTable::link(const ScriptSlot* slots, std::int32_t position, StringRep16* name) {
  if ((std::uint64_t(m_groupUsed) + 1) * 5 >= std::uint64_t(m_groupCapacity) * 4) {
    // Emptied groups have piled up: start again from the entries, which
    // already hold this position (a fresh build never comes back here:
    // groups never outnumber the live entries).
    buildGroups(slots);
    return;
  }
  ensureLinks(position);
  StringRep16* twin = olderNames::twinOf(name, m_host);
  Group& group = m_groups.get()[probeGroup(twin)];
  std::int32_t* links = m_links.get();
  links[2 * position] = kEmpty;  // next
  if (group.head == kEmpty) {
    ++m_groupUsed;
    group = Group{twin, position, position};
    links[2 * position + 1] = kEmpty;  // previous
    return;
  }
  links[2 * group.tail] = position;
  links[2 * position + 1] = group.tail;
  group.tail = position;
}

void ScriptVarIndexNameHashTable::unlink(std::int32_t position, StringRep16* name) {
  Group& group = m_groups.get()[probeGroup(olderNames::twinOf(name, m_host))];
  assert(group.head >= 0 && "an indexed name has its group");
  std::int32_t* links = m_links.get();
  const std::int32_t next = links[2 * position];
  const std::int32_t previous = links[2 * position + 1];
  if (previous >= 0) links[2 * previous] = next; else group.head = next;
  if (next >= 0) links[2 * next + 1] = previous; else group.tail = previous;
  if (group.head < 0) group = Group{nullptr, kRemoved, kRemoved};
}
