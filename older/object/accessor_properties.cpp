// older/object/accessor_properties.cpp: getter/setter properties. An accessor
// is a getter and a setter kept in the record of the object's watch table
// for the name; the slot carries attribute 0x800 and points at the record,
// where the player core's member lookup finds the getter. Native classes
// install pairs of native functions on their prototypes from packed name
// lists.
#include <cstring>

#include "older/object/name_rules.h"
#include "older/object/script_name_hash_table.h"
#include "older/object/script_object.h"
#include "older/object/watch_record.h"
#include "player/core/player_script_core.h"
#include "player/core/string_rep16.h"

using olderNames::namePointer;

namespace {

// The tag is or-ed into the object's address, which relies on the address having those low bits
// clear.
ScriptAtom accessorFunctionValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

}  // namespace

// Finds or makes the name's record, stores both functions in it and points the slot at it. Callers
// pass an interned name together with the slot they have just found or made for it, and set the
// slot's watched attribute themselves before the call.
WatchRecord* ScriptObject::accessorRecord(const ScriptAtom& name, ScriptSlot* slot, const ScriptAtom& getter,
                                          const ScriptAtom& setter) {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  ScriptWatchHashTable* table = extension().m_watchTable;
  if (table == nullptr) {
    // Accessors share the table that watches use, so one is made only when the object has none
    // yet.
    table = new (gc) ScriptWatchHashTable(player()->names(), 16);
    setWatchTable(table);
  }
  const bool cs = caseSensitiveRule();
  std::uintptr_t found = 0;
  WatchRecord* record = nullptr;
  if (table->find(name, found, cs)) {
    // An existing record is kept and only its getter and setter change, so whatever else it holds
    // for the name survives.
    record = reinterpret_cast<WatchRecord*>(found);
  } else {
    record = new (gc) WatchRecord();
    table->put(name, reinterpret_cast<std::uintptr_t>(record), cs);
  }
  if (!(record->m_getter.get() == getter)) record->m_getter.set(record, getter);
  if (!(record->m_setter.get() == setter)) record->m_setter.set(record, setter);
  // The slot lies inside the slot array, so the barrier names that array as the container and not
  // this object.
  Vxgc::GC::writeBarrierContainer(gc, m_slots.get(), &slot->m_accessor, record);
  m_objFlags |= kHasAccessors;
  return record;
}

// All checks come before the first change, so a refused name, getter or setter leaves the object
// as it was. The getter must be callable, while the setter may also be null.
bool ScriptObject::addProperty(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                               std::uint16_t flags) {
  StringRep16* n = namePointer(name);
  if (n == nullptr || n->length() == 0) return false;
  if (!isCallable(getter)) return false;
  if (!setter.unwrapped().isNull() && !isCallable(setter)) return false;
  const ScriptAtom key = ScriptAtom::interned(n);
  // A slot already there is reused with its stored value left in place; a new one starts out
  // undefined.
  ScriptSlot* slot = findSlot(key);
  if (slot == nullptr) {
    slot = setMemberSlot(key, ScriptAtom(), kNoInheritedSetter);
    if (slot == nullptr) return false;
  }
  // The watched bit joins whatever flags the caller gives, so even flags of 0 mark the slot as an
  // accessor.
  slot->setFlags(std::uint16_t(flags | kSlotWatched));
  static_cast<void>(accessorRecord(key, slot, getter.unwrapped(), setter.unwrapped()));
  return true;
}

// Differs from addProperty in that it does not check whether the functions are callable, reports
// no result, and takes a full 32-bit attribute word.
void ScriptObject::setAccessor(const ScriptAtom& name, const ScriptAtom& getter, const ScriptAtom& setter,
                               std::uint32_t attributes) {
  StringRep16* n = namePointer(name);
  if (n == nullptr || n->length() == 0) return;
  const ScriptAtom key = ScriptAtom::interned(n);
  if (!mayRead()) return;  // as setMember: no second slot of the name
  ScriptSlot* slot = findSlot(key);
  if (slot == nullptr) slot = setMemberSlot(key, ScriptAtom(), kNoInheritedSetter);
  if (slot == nullptr) return;
  // The whole word is replaced, so attributes the slot had before are lost unless the caller
  // passes them again.
  slot->m_attributes = attributes | kSlotWatched;
  static_cast<void>(accessorRecord(key, slot, getter.unwrapped(), setter.unwrapped()));
}

// One handler serves both directions: it is wrapped in two new function objects that differ only
// in their data number, which is how the handler can tell a read from a write.
bool ScriptObject::addNativeProperty(const ScriptAtom& name, ScriptNativeHandler handler, std::int32_t getterData,
                                     std::int32_t setterData, std::uint16_t flags) {
  PlayerScriptCore* core = player();
  ScriptObjectBase* getter = core->newScriptObject(nullptr);
  ScriptObjectBase* setter = core->newScriptObject(nullptr);
  if (getter == nullptr || setter == nullptr) return false;
  getter->setNativeFunction(handler, getterData);
  setter->setNativeFunction(handler, setterData);
  return addProperty(name, accessorFunctionValue(getter), accessorFunctionValue(setter), flags);
}

bool ScriptObject::addNativePropertyByName(const char* name, ScriptNativeHandler handler, std::int32_t getterData,
                                           std::int32_t setterData, std::uint16_t flags) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return addNativeProperty(atom, handler, getterData, setterData, flags);
}

// The names lie back to back, each ended by a zero byte, and an empty name ends the list. Each
// name takes two data numbers: with first 10, the first name gets 10 for its getter and 11 for its
// setter, the second 12 and 13.
void ScriptObject::addNativeProperties(const char* names, ScriptNativeHandler handler, std::int32_t first) {
  // Counted in 64 bits so that stepping by 2 near the largest 32-bit value cannot overflow.
  std::int64_t data = first;
  for (const char* name = names; name != nullptr && *name != 0; name += std::strlen(name) + 1, data += 2)
    static_cast<void>(addNativePropertyByName(name, handler, std::int32_t(data), std::int32_t(data + 1), 0));
}

// Works on this object's prototype, whose flag makes the installation happen once however many
// objects share it. False means that nothing was installed by this call.
bool ScriptObject::installNativeAccessors(const char* names, ScriptNativeHandler handler, std::int32_t first) {
  auto* prototype = dynamic_cast<ScriptObject*>(getPrototypeObject());
  if (prototype == nullptr || (prototype->m_objFlags & kNativeAccessorsInstalled) != 0) return false;
  {
    // The accessors belong to whoever made the prototype.
    CurrentSecurityContextScope context(*player(), prototype);
    prototype->addNativeProperties(names, handler, first);
  }
  prototype->m_objFlags |= kNativeAccessorsInstalled;
  return true;
}

// The slot is made here first, with flags 0, so that addProperty finds it and does not take its
// own creation path with kNoInheritedSetter. The accessor pair comes from the core, so objects
// share the same two functions.
bool ScriptObject::addArgumentsProperty() {
  PlayerScriptCore* core = player();
  ScriptSlot* slot = setMemberSlot(core->m_name.arguments, ScriptAtom(), 0);
  if (slot == nullptr) return false;
  return addProperty(core->m_name.arguments, core->m_argumentsAccessors[0].get(), core->m_argumentsAccessors[1].get(), 0);
}
