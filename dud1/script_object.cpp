// dud1/script_object.cpp
#include "dud1/script_object.h"

#include <cstring>
#include <new>

#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"
#include "player/core/string_rep16.h"
#include "player/display/script_paths.h"

// Keeps an object's named members in a growable table of slots, in the order they were added. A
// member store finds its slot by scanning, appends one when the name is new, and passes the table
// to the write barrier as container, because the slots live there and not in the object. The table
// constructs and destroys slots over its full capacity, so code that moves slots as raw bytes must
// leave valid empty ones behind. A slot pointer is good only until the next append or deletion.
// Timeline objects also report a successful store as a variable change.
ScriptSlotTable::ScriptSlotTable(std::int32_t capacity) : m_capacity(capacity) {
  for (std::int32_t i = 0; i < capacity; ++i) new (&slots()[i]) ScriptSlot();
}

ScriptSlotTable::~ScriptSlotTable() {
  for (std::int32_t i = 0; i < m_capacity; ++i) slots()[i].~ScriptSlot();
}

// The slots are extra bytes of the table's own allocation, so a table cannot grow in place;
// addSlot makes a larger one and moves the slots over.
ScriptSlotTable* ScriptSlotTable::make(Vxgc::GC* gc, std::int32_t capacity) {
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, sizeof(ScriptSlot) * std::size_t(capacity))
      ScriptSlotTable(capacity);
}

ScriptObject::ScriptObject(PlayerScriptCore* player, ScriptObjectBase* prototype) : ScriptObjectBase(player) {
  if (prototype != nullptr) setPrototype(ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(prototype) | ScriptAtom::kTagObject));
}

ScriptObject::~ScriptObject() = default;

void ScriptObject::store(RCScriptAtom& field, const ScriptAtom& value) {
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), this, &field, value);
}

void ScriptObject::setPrototype(const ScriptAtom& prototype) { store(m_prototype, prototype); }

void ScriptObject::setForwarding(ScriptObjectBase* target) {
  store(m_forward, target != nullptr
                       ? ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(target) | ScriptAtom::kTagObject)
                       : ScriptAtom());
}

void ScriptObject::setFunctionDefinition(const ScriptFunctionDefinition& definition, const ScriptAtom& scope) {
  m_definition = definition;
  m_hasDefinition = true;
  store(m_scope, scope);
}

// Without case sensitivity the first slot that matches either way wins, even if a later one has
// the exact spelling. The wanted name is folded at most once, and only after an identity check has
// failed.
ScriptSlot* ScriptObject::findSlot(const ScriptAtom& name, bool caseSensitive) {
  ScriptSlotTable* table = m_slots.get();
  if (table == nullptr) return nullptr;
  StringRep16* wanted = name.stringRep();
  if (wanted == nullptr) return nullptr;
  StringRep16* folded = nullptr;
  for (std::int32_t i = 0; i < table->m_count; ++i) {
    ScriptSlot& slot = table->slots()[i];
    StringRep16* own = slot.m_name.get().stringRep();
    if (own == wanted) return &slot;
    if (caseSensitive) continue;
    if (folded == nullptr) folded = wanted->internFolded(player()->names());
    if (own->internFolded(player()->names()) == folded) return &slot;
  }
  return nullptr;
}

ScriptSlot* ScriptObject::findSlotByName(const char* name) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return findSlot(atom, player()->getSwfVersion() >= 7);
}

// Does not look for an existing slot of that name, so callers search first. The new slot has only
// its name set; value, attributes and accessor are left to the caller.
ScriptSlot* ScriptObject::addSlot(const ScriptAtom& name) {
  ScriptSlotTable* table = m_slots.get();
  if (table == nullptr || table->m_count == table->m_capacity) {
    const std::int32_t capacity = table == nullptr ? kInitialSlots : table->m_capacity * 2;
    ScriptSlotTable* grown = ScriptSlotTable::make(Vxgc::GC::getGC(this), capacity);
    if (table != nullptr) {
      // The counted words move with their counts; the old table keeps none.
      std::memcpy(static_cast<void*>(grown->slots()), table->slots(), sizeof(ScriptSlot) * std::size_t(table->m_count));
      // Cleared as raw bytes, since running destructors or assignments here would release counts
      // that now belong to the new table. The slots are then rebuilt empty for the old table's
      // destructor.
      std::memset(static_cast<void*>(table->slots()), 0, sizeof(ScriptSlot) * std::size_t(table->m_count));
      for (std::int32_t i = 0; i < table->m_count; ++i) new (&table->slots()[i]) ScriptSlot();
      grown->m_count = table->m_count;
    }
    m_slots = grown;
    table = grown;
  }
  ScriptSlot* slot = &table->slots()[table->m_count++];
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), table, &slot->m_name, name.unwrapped());
  return slot;
}

// The attributes count only when the slot is created; an existing slot keeps its own. The
// prototype name never gets a slot here, and its attributes are ignored.
bool ScriptObject::setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) {
  PlayerScriptCore* core = player();
  if (name.stringRep() == nullptr) return false;
  if (name.unwrapped() == core->m_name.proto) {
    setPrototype(value.unwrapped());
    return true;
  }
  ScriptSlot* slot = findSlot(name, core->getSwfVersion() >= 7);
  // Tested before the read-only flag, so a setter runs even on a read-only slot. An accessor
  // without a setter object refuses the store.
  if (slot != nullptr && slot->m_accessor.get() != nullptr) {
    ScriptObjectBase* setter = slot->m_accessor.get()->m_setter.get().referencedObject();
    if (setter == nullptr) return false;
    // The setter takes its one argument from the stack and leaves a result there. It may add or
    // delete members, so slot is not touched after the call.
    core->stack().push(value);
    static_cast<void>(core->callFunction(this, nullptr, nullptr, 1, false, setter, 0));
    core->stack().pop();  // the setter's result
    return true;
  }
  if (slot == nullptr) {
    slot = addSlot(name);
    slot->m_attributes = attributes;
  } else if (slot->m_attributes & kSlotReadOnly) {
    return false;
  }
  // The table is fetched again because addSlot may have replaced it.
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_value, value.unwrapped());
  return true;
}

bool ScriptObject::deleteMember(const ScriptAtom& name) {
  ScriptSlot* slot = findSlot(name, player()->getSwfVersion() >= 7);
  if (slot == nullptr || (slot->m_attributes & kSlotDontDelete) != 0) return false;
  ScriptSlotTable* table = m_slots.get();
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // Name, value and accessor are released first, because the raw move below overwrites the slot
  // without releasing anything.
  RCScriptAtom::writeBarrier(gc, table, &slot->m_name, ScriptAtom());
  RCScriptAtom::writeBarrier(gc, table, &slot->m_value, ScriptAtom());
  slot->m_accessor = nullptr;
  // The later slots move down with their counts; the freed last slot keeps
  // none.
  ScriptSlot* end = table->slots() + table->m_count;
  // Deleting slot 1 of 5 moves slots 2 to 4 into 1 to 3, keeping their order; slot 4 is then reset
  // and the count becomes 4.
  std::memmove(static_cast<void*>(slot), slot + 1, sizeof(ScriptSlot) * std::size_t(end - slot - 1));
  // The last slot still has the same words as its moved copy, so it is zeroed without a
  // destructor, which would release them a second time.
  std::memset(static_cast<void*>(end - 1), 0, sizeof(ScriptSlot));
  new (end - 1) ScriptSlot();
  --table->m_count;
  return true;
}

bool ScriptObject::setMemberByName(const char* name, const ScriptAtom& value, std::uint32_t attributes) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return setMember(atom, value, attributes);
}

bool ScriptObject::setStringMemberByName(const char* name, const char* value) {
  ScriptAtom text;
  text.setString(*player(), value, player()->getSwfVersion());
  return setMemberByName(name, text, 0);
}

void ScriptObject::appendElement(const ScriptAtom& value) {
  PlayerScriptCore* core = player();
  // The index is taken before the store: a setter on it that appends gets
  // the next one, and the length counts both.
  ScriptAtom index;
  core->names().indexName(index, m_length++);
  setMember(index, value, 0);
  ScriptAtom length;
  // Reads m_length afresh. Appending at 3 normally stores length 4; if a setter on index 3 appends
  // once more, both calls store 5. The length advances even when the element's store is refused.
  length.setInt(m_length, *core);
  setMember(core->m_name.length, length, kSlotDontEnum);
}

void ScriptObject::setAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                               std::uint32_t attributes) {
  // Matches the exact spelling in every SWF version, unlike setMember. An existing slot takes the
  // new attributes and accessor and keeps its stored value.
  ScriptSlot* slot = findSlot(name, true);
  if (slot == nullptr) slot = addSlot(name);
  slot->m_attributes = attributes;
  auto* accessor = new (Vxgc::GC::getGC(this)) ScriptAccessor();
  accessor->m_getter.set(accessor, getter.unwrapped());
  accessor->m_setter.set(accessor, setter.unwrapped());
  // The table may span pages: name the container for the barrier.
  Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_accessor, accessor);
}

bool ThreadScriptObject::setMember(const ScriptAtom& name, const ScriptAtom& value, std::uint32_t attributes) {
  if (!ScriptObject::setMember(name, value, attributes)) return false;
  CorePlayer* player = this->player()->corePlayer();
  // With no edit text registered, the store ends here and skips building the UTF-8 name and the
  // qualified path.
  if (player == nullptr || m_thread == nullptr || player->m_editTextTable.count() == 0) return true;
  StringRep16* text = name.stringRep();
  char* utf8 = text != nullptr ? text->toUTF8() : nullptr;
  if (utf8 == nullptr) return true;
  player->noteVariableChange(playerQualifiedVariableName(*player, m_thread, utf8).c_str());
  // The converted name belongs to this method, and is freed only after the qualified name has been
  // built from it.
  Vxgc::systemFree(utf8);
  return true;
}
