// older/object/script_object.cpp
#include "older/object/script_object.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "older/object/name_rules.h"
#include "older/object/script_name_hash_table.h"
#include "older/object/watch_record.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/player_script_core.h"
#include "player/core/script_security_context.h"
#include "player/core/string_rep16.h"
#include "player/display/script_paths.h"

using olderNames::namePointer;

namespace {

// Keeps an older-model object's named slots: it builds the slot array, finds slots by name, adds,
// clears and bulk-replaces them, and reports changes of timeline variables. Lookups go through
// findOwn, which tries the cached slot, the name's hint and the index, and uses scan when there is
// no index. New slots go in at m_count through addSlot, which calls makeRoom when the array is
// full. The slot array, m_count, the one-entry cache and the index describe the same positions, so
// code that moves slots must reset the cache and rebuild the index before the next lookup.
ScriptAtom objectAtom(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

// Moves a slot's words to a free slot: the counted words keep their counts,
// the source becomes a free slot holding nothing.
void moveSlot(ScriptSlot* to, ScriptSlot* from) {
  std::memcpy(static_cast<void*>(to), from, sizeof(ScriptSlot));
  // The copy above changed no counts, so the source must forget its words. Otherwise a later
  // release of that position, as in addSlot or clear, would give the same count back twice.
  std::memset(static_cast<void*>(from), 0, sizeof(ScriptSlot));
  new (from) ScriptSlot();
}

// Stands in for the player's own conversion when there is no CorePlayer. Booleans give 1 or 0,
// string text is parsed, and a value without text or with text that does not parse gives 0.
double fallbackNumber(const ScriptAtom& v) {
  if (v.kind() == ScriptAtom::kBoolean) return v.booleanValue() ? 1 : 0;
  char* text = v.stringRep() != nullptr ? v.toNewUTF8() : nullptr;
  if (text == nullptr) return 0;
  double out = 0;
  if (!stringToDouble(text, &out, false)) out = 0;
  Vxgc::systemFree(text);
  return out;
}

}  // namespace

bool slotHiddenFromVersion(std::uint16_t flags, std::int32_t version) {
  constexpr std::uint16_t kVersionBits = kSlotSwf6Up | kSlotSwf7Up | kSlotSwf8Up | kSlotSwf9Up | kSlotSwf10Up;
  if ((flags & kVersionBits) == 0) return false;
  // A slot carrying only kSlotSwf7Up is hidden at 5 (default branch) and at 6 (its bit is tested),
  // and visible at 7, where only kSlotSwf8Up is tested.
  switch (version) {
    case 6: return (flags & kSlotSwf7Up) != 0;
    case 7: return (flags & kSlotSwf8Up) != 0;
    case 8: return (flags & kSlotSwf9Up) != 0;
    case 9: return (flags & kSlotSwf10Up) != 0;
    // Serves both ends of the range: 5 and older are hidden by any version bit, 10 and later by
    // none.
    default: return version <= 5;
  }
}

ScriptSlotTable::ScriptSlotTable(std::int32_t capacity) : m_capacity(capacity) {
  // The slots lie directly behind the table header, in the extra bytes that make asks for. A table
  // allocated any other way would be written past its end here.
  for (std::int32_t i = 0; i < capacity; ++i) new (&slots()[i]) ScriptSlot();
}

ScriptSlotTable* ScriptSlotTable::make(Vxgc::GC* gc, std::uint32_t capacity) {
  // The size is computed in 64 bits: the collector aborts on what does not
  // fit its 32-bit sizes.
  const std::uint64_t bytes = std::uint64_t(sizeof(ScriptSlot)) * capacity;
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, std::size_t(bytes)) ScriptSlotTable(std::int32_t(capacity));
}

ScriptObject::ScriptObject(PlayerScriptCore* player, ScriptObjectBase* prototype, std::uint32_t capacity)
    : ScriptObjectBase(player), m_debugId(reinterpret_cast<std::intptr_t>(this)) {
  assert(player != nullptr && "objects belong to a player");
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // The hint is raised to 4, so the array is never empty and slots()[0] can be used for the cache
  // below.
  const std::uint32_t slots = std::max(capacity, kMinCapacity);
  m_slots = ScriptSlotTable::make(gc, slots);
  m_capacity = std::int32_t(slots);
  // The first slot is still unused, so the cached name becomes null. Lookups pass a non-null name
  // and therefore cannot hit the cache yet.
  setLastSlot(m_slots.get()->slots());
  // With 8 or more slots requested the index exists from the start. If it is not made, m_index
  // stays null and lookups fall back to scan.
  if (slots >= kIndexedCapacity) {
    if (!player->m_corruptContent) m_index = new (gc) ScriptVarIndexNameHashTable(player->names(), slots);
    if (m_index.get() == nullptr || !m_index.get()->hasEntries()) player->m_corruptContent = true;
  }
  if (prototype != nullptr) setPrototype(objectAtom(prototype));
  // Content of SWF 8 and older keeps objects it holds no counted reference
  // to (its code keeps them in places the counts do not see): such objects
  // are left to the collection rather than to the next reap.
  ScriptSecurityContext* current = player->m_currentSecurityContext;
  if (current != nullptr && current->swfVersion() <= 8) leaveZeroCountTable();
}

ScriptObject::~ScriptObject() {
  // Values are released now; the array itself (and the names) are left to
  // the collector.
  if (ScriptSlotTable* table = m_slots.get()) {
    ScriptSlot* slots = table->slots();
    // Slots from m_count on hold nothing, so only the front part has counts to give back.
    for (std::int32_t i = 0; i < m_count; ++i)
      RCScriptAtom::writeBarrier(nullptr, nullptr, &slots[i].m_value, ScriptAtom());
  }
  m_slots = nullptr;
  setLastSlot(nullptr);
  m_count = 0;
  m_capacity = 0;
  m_index = nullptr;
  m_objFlags = 0;
  m_eventFlags = 0;
  m_debugId = 0;
  m_globalName = ScriptAtom();
  m_assignmentMark = 0;
}

// For counted fields inside the object itself, hence the object as container. Words inside slots
// name the slot array instead, as in setSlotName and clearSlot.
void ScriptObject::store(RCScriptAtom& field, const ScriptAtom& value) {
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), this, &field, value);
}

void ScriptObject::setPrototype(const ScriptAtom& prototype) { store(m_prototype, prototype); }

void ScriptObject::setForwarding(ScriptObjectBase* target) {
  store(m_forward, target != nullptr ? objectAtom(target) : ScriptAtom());
}

void ScriptObject::setFunctionDefinition(const ScriptFunctionDefinition& definition, const ScriptAtom& scope) {
  m_definition = definition;
  m_hasDefinition = true;
  store(m_scope, scope);
}

// At version 6 a lookup of "Foo" can find "foo"; from 7 on it cannot.
bool ScriptObject::caseSensitiveRule() const { return player()->getSwfVersion() >= 7; }

bool ScriptObject::mayReadChecked() {
  PlayerScriptCore* core = player();
  ScriptSecurityContext* current = core->m_currentSecurityContext;
  ScriptSecurityContext* own = getSecurityContext();
  // The inexpensive tests come first: the same context, then the same domain. An object without a
  // context of its own is decided by the player's check below.
  if (own == current || (own != nullptr && ScriptSecurityContext::sameOrSameDomain(own, current))) return true;
  return core->mayAccessObject(this, 1);
}

ScriptSlot* ScriptObject::scan(StringRep16* name, bool caseSensitive) {
  ScriptSlot* slots = slotArray();
  // The exact name is tried over the whole array first, so it wins over an earlier slot that
  // differs only in case. With "foo" at 0 and "Foo" at 1, looking for "Foo" gives slot 1 under
  // either rule.
  for (std::int32_t i = 0; i < m_count; ++i)
    if (namePointer(slots[i].m_name.get()) == name) return &slots[i];
  if (caseSensitive) return nullptr;
  StringRep16Host& host = player()->names();
  StringRep16* twin = olderNames::twinOf(name, host);
  // Twins are interned too, so comparing pointers compares the folded names. Holes are skipped
  // because they have no name to fold.
  for (std::int32_t i = 0; i < m_count; ++i) {
    if (!slots[i].isUsed()) continue;
    if (olderNames::twinOf(static_cast<StringRep16*>(slots[i].m_name.get().pointer()), host) == twin)
      return &slots[i];
  }
  return nullptr;
}

ScriptSlot* ScriptObject::findSlotAndCache(const ScriptAtom& name) {
  StringRep16* n = namePointer(name);
  if (n == nullptr) return nullptr;
  ScriptSlot* found = findOwn(n, true);
  // A miss leaves the cached slot as it was.
  if (found != nullptr) setLastSlot(found);
  return found;
}

ScriptSlot* ScriptObject::findSlotByName(const char* name) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  // This goes through findSlot, so the access check applies, unlike in findSlotAndCache.
  return findSlot(atom, caseSensitiveRule());
}

ScriptSlot* ScriptObject::findSlotByNameIgnoringCase(const char* name) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return findSlot(atom, false);
}

ScriptSlot* ScriptObject::findResolveSlot() { return findSlot(player()->m_name.resolve); }

ScriptSlot* ScriptObject::ownSlotAt(std::int32_t index) {
  if (index < 0 || index >= m_count) return nullptr;
  ScriptSlot* slot = &slotArray()[index];
  return slot->isUsed() ? slot : nullptr;
}

ScriptObjectBase* ScriptObject::getPrototypeObject() {
  PlayerScriptCore* core = player();
  ScriptSlot* slot = findSlot(core->m_name.proto);
  if (slot == nullptr) return m_prototype.get().referencedObject();
  const ScriptAtom value = slot->m_value.get().unwrapped();
  if (value.kind() != ScriptAtom::kObject) return nullptr;
  if (slotHiddenFromVersion(slot->getFlags(), core->getSwfVersion())) return nullptr;
  return value.object();
}

std::int32_t ScriptObject::getLength() {
  PlayerScriptCore* core = player();
  ScriptSlot* slot = findSlot(core->m_name.length);
  if (slot == nullptr) return 0;
  const ScriptAtom value = slot->m_value.get().unwrapped();
  switch (value.kind()) {
    case ScriptAtom::kInt:
      return value.intValue();
    case ScriptAtom::kNumber:
      // The unsigned result is reinterpreted as signed: 3.7 gives 3, while -1.0 becomes 4294967295
      // and comes back as -1. Callers must therefore expect negative lengths.
      return std::int32_t(doubleToUInt32(value.doubleValue()));
    default: {
      CorePlayer* full = core->corePlayer();
      const double number = full != nullptr ? full->toNumber(value, false) : fallbackNumber(value);
      return std::int32_t(doubleToUInt32(number));
    }
  }
}

void ScriptObject::getElement(std::int32_t index, ScriptAtom& out) {
  // The bound is the "length" member, not the slots present. With length 2, a member named "5" is
  // not reached, and a zero or negative length admits no index.
  if (index < 0 || index >= getLength()) return;
  ScriptAtom name;
  player()->names().indexName(name, index);
  if (ScriptSlot* slot = findSlot(name)) out = slot->m_value.get();
}

void ScriptObject::setSlotName(ScriptSlot* slot, const ScriptAtom& name) {
  const StringRep16* n = namePointer(name);
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_name,
                             n != nullptr ? ScriptAtom::interned(const_cast<StringRep16*>(n)) : ScriptAtom());
  // plainSlotFor relies on this mark to settle an assignment inline. It must be worked out again
  // with each name, or a name that needs the general path would skip it.
  slot->m_plainName = n != nullptr && olderNames::isPlainName(const_cast<StringRep16*>(n)) ? 1 : 0;
  // The cache keeps its own copy of the name. Without this refresh findOwn would still answer the
  // renamed slot for the old name.
  if (slot == m_lastSlot) setLastSlot(slot);
}

// The index and m_count are not touched here; keeping them right is the caller's part.
void ScriptObject::clearSlot(ScriptSlot* slot) {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  ScriptSlotTable* table = m_slots.get();
  RCScriptAtom::writeBarrier(gc, table, &slot->m_value, ScriptAtom());
  RCScriptAtom::writeBarrier(gc, table, &slot->m_name, ScriptAtom());
  // The array may span pages: the barrier is told its container.
  Vxgc::GC::writeBarrierContainer(gc, table, &slot->m_accessor, nullptr);
  slot->m_attributes = 0;
  slot->m_syncState = 0;
  slot->m_plainName = 0;
  // Dropping the name alone disables the cache, since lookups compare m_lastSlotName before using
  // m_lastSlot.
  if (slot == m_lastSlot) m_lastSlotName = nullptr;
}

// Needed whenever slots change position, because the index stores positions. Hints kept in the
// names need no reset: hintedSlot checks that the slot still holds the name. The object must have
// an index.
void ScriptObject::rebuildIndex() {
  ScriptVarIndexNameHashTable* index = m_index.get();
  index->clear();
  ScriptSlot* slots = slotArray();
  for (std::int32_t i = 0; i < m_count; ++i)
    if (slots[i].isUsed()) index->insert(slots, i);
}

void ScriptObject::makeRoom() {
  ScriptSlot* slots = slotArray();
  std::int32_t used = 0;
  for (std::int32_t i = 0; i < m_capacity; ++i) used += slots[i].isUsed() ? 1 : 0;
  bool moved = false;
  // Compacting when more than a quarter of the array is holes keeps arrays
  // from growing under repeated adds and deletes.
  if (3 * std::int64_t(m_capacity) > 4 * std::int64_t(used)) {
    // With capacity 8 and 5 used, 24 > 20 compacts and frees three places. With 6 used, 24 > 24
    // fails and the array grows to 16.
    std::int32_t to = 0;
    for (std::int32_t from = 0; from < m_capacity; ++from) {
      if (!slots[from].isUsed()) continue;
      if (from != to) {
        // The target is a hole or a slot already moved away, because to never passes from. Member
        // order is kept.
        moveSlot(&slots[to], &slots[from]);
        moved = true;
      }
      ++to;
    }
  } else {
    Vxgc::GC* gc = Vxgc::GC::getGC(this);
    ScriptSlotTable* grown = ScriptSlotTable::make(gc, std::uint32_t(m_capacity) * 2);
    ScriptSlot* to = grown->slots();
    for (std::int32_t from = 0; from < m_capacity; ++from) {
      if (!slots[from].isUsed()) continue;
      // Growing an array without holes keeps every position, so the index stays valid. Only a hole
      // before a used slot shifts it.
      moved = moved || (to - grown->slots()) != from;
      moveSlot(to++, &slots[from]);
    }
    // The words arrived without barriers: have the collector scan the new
    // array again if it has already marked it.
    Vxgc::GC::markingBarrier(gc, grown);
    m_slots = grown;
    m_capacity *= 2;
  }
  // After either branch the used slots fill positions 0 to used-1 and the rest are empty.
  m_count = used;
  // The cached pointer may lead into the old array or to a slot that has moved, so the cache
  // starts again at the first slot.
  setLastSlot(slotArray());
  if (m_index.get() != nullptr && moved) rebuildIndex();
}

void ScriptObject::replaceElementMembers(const std::vector<std::int32_t>& positions,
                                         const std::vector<ElementValue>& elements) {
  ScriptVarIndexNameHashTable* index = m_index.get();
  assert(index != nullptr && "bulk replacement keeps an index");
  // Lookups made while names are interned find nothing rather than stale
  // positions; the index is built again at the end.
  index->clear();
  ScriptSlot* slots = slotArray();
  for (const std::int32_t position : positions) {
    assert(position >= 0 && position < m_count && slots[position].isUsed() && "positions name used slots");
    // A position listed twice would fail the assertion above, since its slot is a hole after the
    // first pass.
    clearSlot(&slots[position]);
  }
  std::int64_t used = 0;
  for (std::int32_t i = 0; i < m_count; ++i) used += slots[i].isUsed() ? 1 : 0;
  const std::int64_t needed = used + std::int64_t(elements.size());
  if (needed > m_capacity) {
    // Doubles until everything fits: from capacity 8 with 20 needed, 16 and then 32.
    std::uint64_t capacity = std::uint64_t(std::max(m_capacity, std::int32_t(kMinCapacity)));
    while (capacity < std::uint64_t(needed)) capacity *= 2;
    Vxgc::GC* gc = Vxgc::GC::getGC(this);
    // The cap stops the narrowing from wrapping to a small number: 2^32 would become 0 and the
    // moves below would overrun the array.
    ScriptSlotTable* grown = ScriptSlotTable::make(gc, std::uint32_t(std::min<std::uint64_t>(capacity, UINT32_MAX)));
    ScriptSlot* to = grown->slots();
    for (std::int32_t from = 0; from < m_count; ++from)
      if (slots[from].isUsed()) moveSlot(to++, &slots[from]);
    Vxgc::GC::markingBarrier(gc, grown);
    m_slots = grown;
    m_capacity = grown->m_capacity;
  } else {
    // The array is large enough, so it is packed in place even when it has few holes, leaving the
    // free slots together at the end.
    std::int32_t to = 0;
    for (std::int32_t from = 0; from < m_count; ++from) {
      if (!slots[from].isUsed()) continue;
      if (from != to) moveSlot(&slots[to], &slots[from]);
      ++to;
    }
  }
  m_count = std::int32_t(used);
  setLastSlot(slotArray());
  for (const ElementValue& element : elements) {
    ScriptAtom name;
    player()->names().indexName(name, element.index);
    // Slots past the compacted ones hold nothing (moved away, cleared or
    // never used).
    ScriptSlot* slot = &slotArray()[m_count];
    setSlotName(slot, name);
    slot->setFlags(0);
    storeValue(slot, element.value);
    // Counted only once name, flags and value are in place.
    ++m_count;
    ++m_namesAdded;
  }
  // Required even when the element list is empty, because the index was emptied at the start.
  rebuildIndex();
}

ScriptSlot* ScriptObject::addSlot(const ScriptAtom& name, std::uint16_t flags) {
  // This may replace the array, so the slot pointer is taken only afterwards.
  if (m_count >= m_capacity) makeRoom();
  ScriptSlot* slots = slotArray();
  // Holes before m_count are not reused, so slot order stays the order of adding.
  ScriptSlot* slot = &slots[m_count];
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_value, ScriptAtom());
  setSlotName(slot, name);
  slot->setFlags(flags);
  // Inserts use the exact rule: names already in the array are distinct
  // under it, so no entry can displace another slot's.
  if (ScriptVarIndexNameHashTable* index = m_index.get()) {
    index->insert(slots, m_count);
  } else if (m_count >= std::int32_t(kIndexedCapacity)) {
    auto* made = new (Vxgc::GC::getGC(this)) ScriptVarIndexNameHashTable(player()->names(), kFirstIndexCapacity);
    m_index = made;
    // The bound includes m_count because the new slot is already filled but not yet counted.
    for (std::int32_t i = 0; i <= m_count; ++i)
      if (slots[i].isUsed()) made->insert(slots, i);
  }
  ++m_count;
  return slot;
}

void ScriptObject::clear() {
  if (ScriptVarIndexNameHashTable* index = m_index.get()) index->clear();
  ScriptSlot* slots = slotArray();
  // m_count keeps its value, so the cleared slots remain as holes. The next makeRoom counts none
  // used, compacts and restarts at position 0.
  for (std::int32_t i = 0; i < m_capacity; ++i) clearSlot(&slots[i]);
  store(m_prototype, ScriptAtom());
  clearExtensionValues();
  setWatchTable(nullptr);
  m_eventFlags = 0;
}

namespace {

// The qualified name of the timeline's variable; empty when the player has
// no bound text fields (or the name no text).
std::string boundVariableName(CorePlayer* player, ScriptThread* thread, const ScriptAtom& name) {
  // Leaving early spares the name building when no text field is bound, and covers a timeline
  // whose thread was detached.
  if (player == nullptr || thread == nullptr || player->m_editTextTable.count() == 0) return {};
  StringRep16* text = name.stringRep();
  char* utf8 = text != nullptr ? text->toUTF8() : nullptr;
  if (utf8 == nullptr) return {};
  std::string qualified = playerQualifiedVariableName(*player, thread, utf8);
  // The UTF-8 copy belongs to this function and is freed once the qualified name has been built.
  Vxgc::systemFree(utf8);
  return qualified;
}

}  // namespace

void ScriptObject::noteTimelineVariable(const ScriptAtom& name) {
  CorePlayer* player = this->player()->corePlayer();
  const std::string qualified = boundVariableName(player, getThread(), name);
  // An absent player gives an empty name, so the pointer is not used then.
  if (!qualified.empty()) player->noteVariableChange(qualified.c_str());
}

bool ThreadScriptObject::deleteMember(const ScriptAtom& name) {
  // Copied first: the name may be the slot's own, which the deletion clears.
  const ScriptAtom deleted = name;
  // A refused or absent member reports nothing to the player.
  if (!ScriptObject::deleteMember(deleted)) return false;
  CorePlayer* player = this->player()->corePlayer();
  // The qualified name can still be built after the deletion, since it needs only the thread and
  // the copied name.
  const std::string qualified = boundVariableName(player, m_thread, deleted);
  if (!qualified.empty()) player->noteVariableDeleted(qualified.c_str());
  return true;
}
