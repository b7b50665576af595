// older/object/watch_records.cpp: ScriptObject's watches and the calls of
// watch callbacks and accessor setters.
#include "older/object/script_name_hash_table.h"
#include "older/object/script_object.h"
#include "older/object/watch_record.h"
#include "player/core/core_player.h"
#include "player/core/player_script_core.h"

namespace {

// The running code's version decides how a record guards itself: below 7 a
// call in progress blocks the next, from 7 on calls nest to a limit.
class RecordGuard {
 public:
  // Marks the record as entered for as long as the guard lives; blocked() reads the same two
  // fields before the next call.
  RecordGuard(WatchRecord& record, bool nests) : m_record(record), m_nests(nests) {
    if (m_nests)
      ++m_record.m_recursionCount;
    else
      m_record.m_busy = 1;
  }
  ~RecordGuard() {
    // Undoes the branch the constructor took. The choice is kept in m_nests, so a version change
    // during the call cannot unbalance the count or leave the busy flag set.
    if (m_nests)
      --m_record.m_recursionCount;
    else
      m_record.m_busy = 0;
  }
  // A copy would undo the same mark twice.
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  WatchRecord& m_record;
  bool m_nests;
};

bool isWatchName(const ScriptAtom& name) { return name.unwrapped().isNonEmptyInternedString(); }

}  // namespace

bool ScriptObject::isCallable(const ScriptAtom& value) {
  ScriptObjectBase* object = value.unwrapped().referencedObject();
  // Either a native handler or a script function body makes an object callable; a plain object has
  // neither.
  return object != nullptr && (object->isNativeFunction() || object->functionDefinition() != nullptr);
}

// The table stores record pointers as integers, hence the cast. Null means no table yet or no
// entry for the name under the current case rule.
WatchRecord* ScriptObject::findWatchRecord(const ScriptAtom& name) {
  ScriptWatchHashTable* table = extension().m_watchTable;
  std::uintptr_t value = 0;
  if (table == nullptr || !table->find(name, value, caseSensitiveRule())) return nullptr;
  return reinterpret_cast<WatchRecord*>(value);
}

// Adds a watch or replaces the one under the name. A record that already exists, perhaps for an
// accessor, is reused, so its getter and setter survive.
bool ScriptObject::watch(const ScriptAtom& name, const ScriptAtom& callback, const ScriptAtom& userData,
                         bool caseSensitive) {
  if (!isWatchName(name) || !isCallable(callback)) return false;
  ScriptWatchHashTable* table = extension().m_watchTable;
  if (table == nullptr) {
    table = new (Vxgc::GC::getGC(this)) ScriptWatchHashTable(player()->names(), 16);
    setWatchTable(table);
  }
  std::uintptr_t found = 0;
  if (table->find(name, found, caseSensitive)) {
    auto* record = reinterpret_cast<WatchRecord*>(found);
    if (!(record->m_callback.get() == callback)) record->m_callback.set(record, callback);
    if (!(record->m_userData.get() == userData)) record->m_userData.set(record, userData);
  } else {
    auto* record = new (Vxgc::GC::getGC(this)) WatchRecord();
    if (!callback.isUndefined()) record->m_callback.set(record, callback);
    if (!userData.isUndefined()) record->m_userData.set(record, userData);
    table->put(name, reinterpret_cast<std::uintptr_t>(record), caseSensitive);
  }
  // The name need not exist as a member yet: the record is kept either way, and only a slot found
  // now gets the flag.
  if (ScriptSlot* slot = findSlot(name)) slot->setFlags(kSlotWatched);
  return true;
}

// True only when a record was found and removed; a name that is not a non-empty string, or was
// never watched, gives false.
bool ScriptObject::unwatch(const ScriptAtom& name) {
  ScriptWatchHashTable* table = extension().m_watchTable;
  if (table == nullptr || !isWatchName(name)) return false;
  WatchRecord* record = findWatchRecord(name);
  if (record == nullptr) return false;
  // A watch on an accessor property stays.
  if (!record->m_getter.get().isUndefined()) return false;
  if (ScriptSlot* slot = findSlot(name)) slot->clearFlags(kSlotWatched);
  return table->remove(name, caseSensitiveRule());
}

void ScriptObject::removeWatchOnDelete(const ScriptAtom& name) {
  ScriptWatchHashTable* table = extension().m_watchTable;
  WatchRecord* record = table != nullptr ? findWatchRecord(name) : nullptr;
  // clearAccessors runs for any record found, so deletion drops getter and setter even when a
  // watch remains. In that case the record and the slot's flag stay.
  if (record == nullptr || !record->clearAccessors()) return;
  if (ScriptSlot* slot = findSlot(name)) slot->clearFlags(kSlotWatched);
  static_cast<void>(table->remove(name, caseSensitiveRule()));
}

void ScriptObject::callWatchForSlot(ScriptSlot* slot, ScriptAtom& value, bool searchPrototypes) {
  callWatch(findWatchRecord(slot->m_name.get()), slot, value, searchPrototypes);
}

// Runs the callback and puts its result in value. On the early returns value is left as the caller
// passed it.
void ScriptObject::callWatch(WatchRecord* record, ScriptSlot* slot, ScriptAtom& value, bool searchPrototypes) {
  PlayerScriptCore* core = player();
  if (record == nullptr || record->blocked()) return;
  ScriptObjectBase* callback = record->m_callback.get().unwrapped().referencedObject();
  if (callback == nullptr) return;
  const ScriptAtom name = slot->m_name.get();
  ScriptAtom old = slot->m_value.get();
  // With no value of its own, the object reports the one it inherits: the first prototype holding
  // the name ends the search, even if its value is undefined.
  if (searchPrototypes && old.isUndefined()) {
    ScriptObjectBase* proto = getPrototypeObject();
    std::int32_t steps = 0;
    for (; proto != nullptr && steps < PlayerScriptCore::kMaxPrototypeSteps; ++steps) {
      if (ScriptSlot* inherited = proto->findSlot(name, caseSensitiveRule())) {
        old = inherited->m_value.get();
        break;
      }
      proto = proto->getPrototypeObject();
    }
    // A match breaks out before the count rises, so reaching the limit means the walk ran its full
    // length, as on a circular chain.
    if (steps == PlayerScriptCore::kMaxPrototypeSteps) core->m_scriptsAborted = true;
  }
  ActionScriptStack& stack = core->stack();
  // Arguments go on in reverse: the callback sees name, old value, new value, user data.
  stack.push(record->m_userData.get());
  stack.push(value);
  stack.push(old);
  stack.push(name);
  const std::uint32_t queuedBefore = core->m_queuedActionCalls;
  {
    // The inner block ends the guard before the notification below, so the record is open again by
    // then.
    RecordGuard guard(*record, core->getSwfVersion() >= 7);
    static_cast<void>(core->callFunction(this, nullptr, &core->m_name.empty, 4, false, callback, 0));
  }
  // A changed count means the call queued actions.
  if (core->m_queuedActionCalls != queuedBefore && core->corePlayer() != nullptr)
    core->corePlayer()->notifyDoActionsManager(true);
  value = stack.pop();
}

// Same guard and notification as callWatch, but with the new value as the sole argument.
void ScriptObject::callSetter(WatchRecord* record, const ScriptAtom& value) {
  PlayerScriptCore* core = player();
  if (record == nullptr || record->blocked()) return;
  ScriptObjectBase* setter = record->m_setter.get().unwrapped().referencedObject();
  if (setter == nullptr) return;
  core->stack().push(value);
  const std::uint32_t queuedBefore = core->m_queuedActionCalls;
  {
    RecordGuard guard(*record, core->getSwfVersion() >= 7);
    static_cast<void>(core->callFunction(this, nullptr, nullptr, 1, false, setter, 0));
  }
  if (core->m_queuedActionCalls != queuedBefore && core->corePlayer() != nullptr)
    core->corePlayer()->notifyDoActionsManager(true);
  // A setter's result is unused, but must be popped to keep the stack level.
  static_cast<void>(core->stack().pop());
}
