// older/object/element_operations.cpp: deleting members and the element
// operations arrays and the player core build on: "length", element
// assignment, appending, popping, moving and shifting. Elements are members
// named by decimal index strings; arrays (kind 7) delete the elements beyond
// a shortened length.
#include <algorithm>
#include <vector>

#include "older/object/name_rules.h"
#include "older/object/script_name_hash_table.h"
#include "older/object/script_object.h"
#include "older/object/watch_record.h"
#include "player/core/player_script_core.h"
#include "player/core/string_rep16.h"

using olderNames::namePointer;

namespace {

// A counted hold on a value for the length of an operation that runs
// callbacks (which may drop the value's other holders).
class HeldValue {
 public:
  explicit HeldValue(const ScriptAtom& value) { m_value.assign(value); }
  ~HeldValue() { m_value.release(); }
  HeldValue(const HeldValue&) = delete;
  HeldValue& operator=(const HeldValue&) = delete;
  [[nodiscard]] const ScriptAtom& get() const { return m_value; }

 private:
  ScriptAtom m_value;
};

}  // namespace

std::int64_t elementIndexOfName(StringRep16* name) {
  const std::int32_t length = name != nullptr ? name->length() : 0;
  if (length == 0 || length > 10) return -1;
  const char16_t* units = name->getBuffer();
  if (units[0] == u'0' && length > 1) return -1;
  std::int64_t value = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (units[i] < u'0' || units[i] > u'9') return -1;
    value = value * 10 + (units[i] - u'0');
  }
  return value;
}

bool ScriptObject::deleteMember(const ScriptAtom& name) {
  PlayerScriptCore* core = player();
  const bool cs = caseSensitiveRule();
  ScriptSlot* slot = findSlot(name, cs);
  if (slot == nullptr || (slot->getFlags() & kSlotDontDelete) != 0) return false;
  const ScriptAtom own = slot->m_name.get();
  const bool wasObject = slot->m_value.get().kind() == ScriptAtom::kObject;
  if (ScriptVarIndexNameHashTable* index = m_index.get()) static_cast<void>(index->remove(slotArray(), own, true));
  clearSlot(slot);
  noteEventHandler(own, false);
  StringRep16* n = namePointer(own);
  StringRep16* resolve = core->m_name.resolve.stringRep();
  if (wasObject && (n == resolve || (!cs && olderNames::sameName(n, resolve, false, core->names()))))
    m_objFlags &= std::uint8_t(~kResolveIsObject);
  if (extension().m_watchTable != nullptr) removeWatchOnDelete(own);
  return true;
}

bool ScriptObject::deleteElement(const ScriptAtom& name, bool kindCounts) {
  SharedObjectDataHooks* shared = player()->m_sharedObjectData;
  const bool data = extension().m_sharedObjectLinks != nullptr || (kindCounts && m_nativeKind == kKindSharedObjectData);
  return shared != nullptr && data ? shared->deleteDataMember(this, name) : deleteMember(name);
}

void ScriptObject::setLength(std::int32_t n, bool create) {
  PlayerScriptCore* core = player();
  const ScriptAtom lengthName = core->m_name.length;
  ScriptSlot* slot = findSlot(lengthName);
  ScriptAtom value;
  value.setInt(n, *core);
  if (slot == nullptr) {
    if (!create) return;
    slot = setMemberSlot(lengthName, value, kSlotDontEnum | kSlotDontDelete);
    if (slot == nullptr) return;
  }
  const ScriptAtom current = slot->m_value.get().unwrapped();
  std::int32_t old = 0;
  if (current.kind() == ScriptAtom::kInt) {
    old = current.intValue();
  } else if (current.kind() == ScriptAtom::kNumber) {
    const double d = current.doubleValue();
    old = d >= -2147483648.0 && d <= 2147483647.0 ? std::int32_t(d) : 0;
  }
  if (extension().m_watchTable != nullptr) {
    ScriptAtom notified = value;
    callWatchForSlot(slot, notified, false);
  }
  m_length = n;
  if (old == n) return;
  if (m_nativeKind == kKindArray && n < old) {
    const std::int64_t from = std::max(n, 0);
    // The deletion walks whichever is smaller, the index range or the
    // slots, so a huge old length with few elements ends at once.
    if (std::int64_t(old) - from <= std::int64_t(m_count)) {
      for (std::int64_t i = from; i < old; ++i) {
        ScriptAtom element;
        core->names().indexName(element, std::int32_t(i));
        static_cast<void>(deleteElement(element, false));
      }
    } else {
      std::vector<std::int32_t> indexes;
      ScriptSlot* slots = slotArray();
      for (std::int32_t i = 0; i < m_count; ++i) {
        if (!slots[i].isUsed()) continue;
        const std::int64_t index = elementIndexOfName(namePointer(slots[i].m_name.get()));
        if (index >= from && index < old) indexes.push_back(std::int32_t(index));
      }
      std::sort(indexes.begin(), indexes.end());
      for (const std::int32_t index : indexes) {
        ScriptAtom element;
        core->names().indexName(element, index);
        static_cast<void>(deleteElement(element, false));
      }
    }
  }
  // Watch callbacks may have moved or removed the slot.
  if (ScriptSlot* stored = findSlot(lengthName)) storeValue(stored, value);
}

void ScriptObject::setElement(std::int32_t index, const ScriptAtom& value) {
  ScriptAtom name;
  player()->names().indexName(name, index);
  HeldValue held(value);
  // A shared object's data graph hears of the old value's going.
  static_cast<void>(deleteElement(name, true));
  // Through the virtual setter, as the deletion: a timeline notes the
  // change, which replaces the deletion's note for its bound text fields.
  static_cast<void>(setMember(name, held.get(), 0));
}

void ScriptObject::appendElement(const ScriptAtom& value, std::uint16_t flags) {
  const std::int32_t length = getLength();
  ScriptAtom name;
  player()->names().indexName(name, length);
  static_cast<void>(setMemberSlot(name, value, flags));
  // A length at the largest index stays there rather than wrapping negative.
  if (m_nativeKind != kKindArray && length < INT32_MAX) setLength(length + 1, true);
}

void ScriptObject::popElement(ScriptAtom& out) {
  const std::int32_t length = getLength();
  if (length == 0) return;
  ScriptAtom name;
  player()->names().indexName(name, length - 1);
  if (ScriptSlot* slot = findSlot(name)) out = slot->m_value.get();
  static_cast<void>(deleteElement(name, true));
  if (m_nativeKind == kKindArray) setLength(length - 1, true);
}

void ScriptObject::moveElement(std::int32_t from, std::int32_t to) {
  if (from == to) return;
  PlayerScriptCore* core = player();
  ScriptAtom source, destination;
  core->names().indexName(source, from);
  core->names().indexName(destination, to);
  ScriptAtom v;
  if (ScriptSlot* slot = findSlotAndCache(source)) v = slot->m_value.get();
  HeldValue held(v);
  ScriptVarIndexNameHashTable* index = m_index.get();
  if (index != nullptr && m_count < m_capacity && getThread() == nullptr) {
    std::int32_t position = 0;
    if (!index->find(slotArray(), destination, position, true)) {
      static_cast<void>(setMemberSlot(destination, held.get(), 0));
      return;
    }
    ScriptSlot* old = &slotArray()[position];
    if ((old->getFlags() & kSlotDontDelete) != 0) {
      static_cast<void>(setMemberSlot(destination, held.get(), 0));
      return;
    }
    if ((old->getFlags() & kSlotWatched) != 0) {
      removeWatchOnDelete(destination);
      // The record's callbacks ran nothing, but the checks above are
      // repeated should the array have changed.
      if (m_count >= m_capacity || !index->find(slotArray(), destination, position, true)) {
        static_cast<void>(deleteMember(destination));
        static_cast<void>(setMember(destination, held.get(), 0));
        return;
      }
      old = &slotArray()[position];
    }
    // The element moves to the end of the enumeration order.
    const ScriptAtom name = old->m_name.get();
    static_cast<void>(index->remove(slotArray(), name, true));
    ScriptSlot* moved = &slotArray()[m_count];
    setSlotName(moved, name);
    ++m_namesAdded;
    moved->m_attributes = 0;
    storeValue(moved, held.get());
    static_cast<void>(index->insert(slotArray(), m_count));
    ++m_count;
    clearSlot(old);
    return;
  }
  // The virtual setter, as in setElement.
  static_cast<void>(deleteMember(destination));
  static_cast<void>(setMember(destination, held.get(), 0));
}

// The sources j of a shift by n (moves j -> j + n) where the source or the
// destination element exists, in the order the shift takes them.
std::vector<std::int64_t> ScriptObject::shiftSources(std::int64_t n, std::int64_t first, std::int64_t end) {
  std::vector<std::int64_t> out;
  ScriptSlot* slots = slotArray();
  for (std::int32_t i = 0; i < m_count; ++i) {
    if (!slots[i].isUsed()) continue;
    const std::int64_t index = elementIndexOfName(namePointer(slots[i].m_name.get()));
    if (index < 0) continue;
    for (const std::int64_t j : {index, index - n})
      if (j >= first && j < end) out.push_back(j);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (n > 0) std::reverse(out.begin(), out.end());
  return out;
}

void ScriptObject::shiftElements(std::int32_t n) {
  if (!mayRead()) return;
  const std::int32_t length = getLength();
  if (length == 0 || n == 0) return;
  // A length far beyond the slots (a hostile "length") moves only the
  // elements there are: moving between two absent elements is skipped
  // rather than walking billions of indexes.
  const bool sparse = std::int64_t(length) > 2 * std::int64_t(m_count) + 16;
  if (n < 0) {
    // Elements of a shared object's data that the shift overwrites are
    // deleted first, so the shared object records their change.
    if (player()->m_sharedObjectData != nullptr &&
        (extension().m_sharedObjectLinks != nullptr || m_nativeKind == kKindSharedObjectData)) {
      // Also those at or beyond the length (walked by slot, not by index).
      const std::int64_t end = -std::int64_t(n);
      std::vector<std::int64_t> doomed;
      if (sparse || end > length) {
        doomed = shiftSources(0, 0, end);  // the elements there are
      } else {
        for (std::int64_t j = 0; j < end; ++j) doomed.push_back(j);
      }
      for (const std::int64_t j : doomed) {
        ScriptAtom element;
        player()->names().indexName(element, std::int32_t(j));
        static_cast<void>(deleteElement(element, true));
      }
    }
    if (sparse) {
      for (const std::int64_t j : shiftSources(n, -std::int64_t(n), length))
        moveElement(std::int32_t(j), std::int32_t(j + n));
    } else {
      for (std::int64_t j = -std::int64_t(n); j < length; ++j) moveElement(std::int32_t(j), std::int32_t(j + n));
    }
    if (m_nativeKind == kKindArray) setLength(std::int32_t(std::max<std::int64_t>(std::int64_t(length) + n, 0)), true);
    return;
  }
  // Indexes and the length stop at 2^31 - 1: a wrapped length would be
  // negative and delete every element, a wrapped index name a negative one.
  constexpr std::int64_t kLargest = 0x7FFFFFFF;
  if (sparse) {
    for (const std::int64_t j : shiftSources(n, 0, length))
      if (j + n <= kLargest) moveElement(std::int32_t(j), std::int32_t(j + n));
  } else {
    // In 64 bits: a negative length (down to -2^31) moves nothing.
    for (std::int64_t j = std::int64_t(length) - 1; j >= 0; --j)
      if (j + n <= kLargest) moveElement(std::int32_t(j), std::int32_t(j + n));
  }
  for (std::int32_t j = 0; j < n; ++j) setElement(j, ScriptAtom());
  if (m_nativeKind == kKindArray) setLength(std::int32_t(std::min(std::int64_t(length) + n, kLargest)), true);
}
