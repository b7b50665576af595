// older/object/member_assignment.cpp: ScriptObject::setMemberSlot, the one
// writer of slots, and the small setters built on it. An assignment checks
// access and read-only bits, keeps an array's "length" in step with its
// elements, finds an inherited setter through the prototypes, runs the
// watch callback and the setter (which may change the object, so the slot
// is found again afterwards), applies the version rule to the slot's bits,
// stores the value and notes what the name means to the object (event
// handler bits, the prototype, "__resolve").
#include <algorithm>
#include <cstring>

#include "older/object/name_rules.h"
#include "older/object/script_object.h"
#include "older/object/watch_record.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/player_script_core.h"
#include "player/core/string_rep16.h"

using olderNames::namePointer;

namespace {

constexpr std::int32_t kMaxPrototypeWalk = PlayerScriptCore::kMaxPrototypeSteps;

// The element index a name stands for, below 2^31 - 1; -1 for other names.
std::int32_t arrayIndexOf(StringRep16* name) {
  const std::int64_t index = elementIndexOfName(name);
  return index >= 0 && index < 0x7FFFFFFF ? std::int32_t(index) : -1;
}

// The value an array's "length" assignment passes on: an integer as it is
// (a negative one too), anything else through its number and ToUint32.
std::int32_t lengthArgument(PlayerScriptCore& core, const ScriptAtom& v) {
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  double number = 0;
  if (v.kind() == ScriptAtom::kNumber) {
    number = v.doubleValue();
  } else if (CorePlayer* player = core.corePlayer()) {
    number = player->toNumber(v, false);
  }
  return std::int32_t(doubleToUInt32(number));
}

bool isName(StringRep16* name, const ScriptAtom& constant, bool caseSensitive, StringRep16Host& host) {
  StringRep16* other = constant.stringRep();
  return name == other || (!caseSensitive && olderNames::twinOf(name, host) == olderNames::twinOf(other, host));
}

// The version bits an assignment of code of that version clears from its
// slot unless the flags argument repeats them.
std::uint16_t versionBitsCleared(std::int32_t version) {
  if (version <= 5) return kSlotSwf6Up | kSlotSwf7Up | kSlotSwf8Up | kSlotSwf9Up | kSlotSwf10Up;
  if (version <= 7) return kSlotSwf8Up | kSlotSwf9Up | kSlotSwf10Up;
  if (version == 8) return kSlotSwf9Up | kSlotSwf10Up;
  if (version == 9) return kSlotSwf10Up;
  return 0;
}

}  // namespace

void ScriptObject::storeValue(ScriptSlot* slot, const ScriptAtom& value) {
  const ScriptAtom plain = value.tag() == ScriptAtom::kTagBinding ? value.unwrapped() : value;
  if (slot->m_value.get().tag() != ScriptAtom::kTagBinding) {
    RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_value, plain);
    return;
  }
  // The slot's value is shown in a text field: the new value keeps the binding.
  ScriptAtom binding;
  slot->m_value.get().getBinding(binding);
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_value, plain);
  if (!binding.isUndefined()) slot->m_value.setBinding(m_slots.get(), *player(), binding);
}

void ScriptObject::storeCounted(ScriptSlot* slot, const ScriptAtom& value) {
  RCScriptAtom::writeBarrier(Vxgc::GC::getGC(this), m_slots.get(), &slot->m_value, value);
}

bool ScriptObject::storeCountedAndNote(ScriptSlot* slot, const ScriptAtom& name, const ScriptAtom& value) {
  storeCounted(slot, value);
  if (m_isTimeline) noteTimelineVariable(name);
  return true;
}

bool ScriptObject::assignMemberAnswer(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags) {
  // Copied first: the name may be a slot's own, which callbacks may clear.
  const ScriptAtom assigned = name;
  if (assignMember(assigned, value, flags) == nullptr) return false;
  if (m_isTimeline) noteTimelineVariable(assigned);
  return true;
}

ScriptSlot* ScriptObject::setMemberSlot(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags) {
  // Most assignments store into an existing own slot that nothing watches:
  // that case is settled without the general path's searches.
  if (ScriptSlot* slot = plainSlotFor(name, value)) {
    if (!assignPlainSlot(slot, name, value)) storeCounted(slot, value);
    return slot;
  }
  return assignMember(name, value, flags);
}

ScriptSlot* ScriptObject::assignMember(const ScriptAtom& name, const ScriptAtom& value, std::uint16_t flags) {
  ScriptAtom v = value.tag() == ScriptAtom::kTagBinding ? value.unwrapped() : value;
  PlayerScriptCore* core = player();
  StringRep16* n = namePointer(name);
  if (n == nullptr || n->length() == 0) return nullptr;
  const ScriptAtom key = ScriptAtom::interned(n);
  if (!mayRead()) return nullptr;
  const std::int32_t version = core->getSwfVersion();
  const bool cs = version >= 7;  // caseSensitiveRule()
  StringRep16Host& host = core->names();

  if (m_nativeKind == kKindArray) {
    if (const std::int32_t index = arrayIndexOf(n); index >= 0) {
      if (index >= getLength()) setLength(index + 1, true);
    } else if (isName(n, core->m_name.length, cs, host)) {
      setLength(lengthArgument(*core, v), false);
    } else if (version < 7) {
      std::int32_t number = 0;
      if (stringToIntRadix16(n->getBuffer(), &number, 10, false) && number >= getLength() && number < 0x7FFFFFFF)
        setLength(number + 1, true);
    }
  }

  // The object whose slot the assignment uses: this, or the prototype whose
  // setter runs.
  ScriptObject* owner = this;
  ScriptSlot* slot = cs ? findSlotAndCache(key) : findSlot(key, false);
  bool inherited = false;
  bool isNew = false;
  WatchRecord* record = nullptr;
  if (slot != nullptr) {
    if ((slot->getFlags() & kSlotReadOnly) != 0 && (flags & kIgnoreReadOnly) == 0) return nullptr;
  } else {
    flags &= std::uint16_t(~kIgnoreReadOnly);
    if ((flags & kNoInheritedSetter) == 0) {
      ScriptObjectBase* walk = this;
      std::int32_t examined = 0;
      for (; examined < kMaxPrototypeWalk; ++examined) {
        walk = walk->getPrototypeObject();
        if (walk == nullptr) break;
        auto* proto = dynamic_cast<ScriptObject*>(walk);
        if (proto == nullptr || (proto->m_objFlags & kHasAccessors) == 0) continue;
        ScriptSlot* found = cs ? proto->findSlotAndCache(key) : proto->findSlot(key, false);
        WatchRecord* foundRecord = found != nullptr ? proto->findWatchRecord(key) : nullptr;
        if (foundRecord == nullptr || foundRecord->m_getter.get().isUndefined()) continue;
        if ((found->getFlags() & kSlotSwf8Up) != 0 && version <= 7) continue;
        owner = proto;
        slot = found;
        record = foundRecord;
        inherited = true;
        break;
      }
      // A chain this long is a runaway: scripts stop, the assignment stays own.
      if (examined == kMaxPrototypeWalk) core->m_scriptsAborted = true;
    }
    if (slot == nullptr) {
      slot = addSlot(key, flags);
      ++m_namesAdded;
      if (extension().m_watchTable != nullptr && findWatchRecord(key) != nullptr) slot->setFlags(kSlotWatched);
      isNew = true;
    }
  }

  if ((slot->getFlags() & kSlotWatched) != 0) {
    if (!inherited) record = findWatchRecord(key);
    static constexpr struct {
      std::uint16_t bit;
      std::uint8_t version;
    } kAccessorVersions[] = {{kSlotSwf8Up, 7}, {kSlotSwf9Up, 8}, {kSlotSwf10Up, 9}};
    const ActionContext* context = core->m_currentActionContext;
    for (const auto& rule : kAccessorVersions) {
      if ((slot->getFlags() & rule.bit) == 0 || context == nullptr || context->m_swfVersion > rule.version) continue;
      if (record != nullptr) static_cast<void>(record->clearAccessors());
      slot->clearFlags(kSlotWatched);
      Vxgc::GC::writeBarrierContainer(Vxgc::GC::getGC(owner), owner->m_slots.get(), &slot->m_accessor, nullptr);
      inherited = false;
    }

    // Callbacks may grow, compact or empty the owner's array, or remove the
    // timeline: both are checked afterwards.
    const ScriptSlotTable* table = owner->m_slots.get();
    const std::uintptr_t nameWord = slot->m_name.get().word();
    ScriptObjectStrongHandle* handle = getThread() != nullptr ? getStrongHandle() : nullptr;
    auto timelineGone = [&] { return handle != nullptr && handle->resolve() == nullptr; };
    WatchRecord* watch = inherited ? findWatchRecord(key) : record;
    if (watch != nullptr && !watch->m_callback.get().isUndefined()) {
      callWatch(watch, slot, v, isNew);
      if (timelineGone()) return nullptr;
    }
    if (record != nullptr && !record->blocked() && !record->m_setter.get().isUndefined()) {
      callSetter(record, v);
      if (timelineGone()) return nullptr;
    }
    if (owner->m_slots.get() != table || slot->m_name.get().word() != nameWord) {
      slot = cs ? owner->findSlotAndCache(key) : owner->findSlot(key, false);
      if (slot == nullptr) return nullptr;
    }
  }

  const std::uint16_t cleared = versionBitsCleared(version) & std::uint16_t(~flags);
  if (cleared != 0) slot->clearFlags(cleared);
  if (!inherited) {
    // A member of a shared object's data graph: the shared-object code
    // records the change and follows object values in and out of the graph.
    SharedObjectDataHooks* shared = owner == this && isSharedObjectData() ? core->m_sharedObjectData : nullptr;
    const ScriptAtom previous = shared != nullptr ? slot->m_value.get().unwrapped() : ScriptAtom();
    // The slot may be a prototype's (an accessor dropped by version): its
    // array is the barrier's container.
    owner->storeValue(slot, v);
    slot->clearFlags(kSlotSwf5Down);
    if (shared != nullptr) {
      // The hook runs no script: the slot stays where it is.
      shared->dataMemberSet(this, key, previous, slot->m_value.get().unwrapped());
    }
  }

  // Handler names match in any letter case.
  const char16_t* units = n->getBuffer();
  const char16_t first = units[0];
  if ((first | 0x20) == u'o' && (units[1] | 0x20) == u'n') {
    if (olderEventFlagIndex(n, host) >= 0) noteEventHandler(key, true);
  } else if (first == u'_') {
    if (isName(n, core->m_name.proto, cs, host)) {
      const ScriptAtom linked = slot->m_value.get().unwrapped();
      setPrototype(linked.kind() == ScriptAtom::kObject ? linked : ScriptAtom());
      std::int32_t steps = 0;
      for (ScriptObjectBase* p = m_prototype.get().referencedObject();
           p != nullptr && !core->m_inheritedEventFlags && steps < kMaxPrototypeWalk; ++steps) {
        auto* proto = dynamic_cast<ScriptObject*>(p);
        if (proto != nullptr && proto->m_eventFlags != 0) core->m_inheritedEventFlags = true;
        p = proto != nullptr ? proto->m_prototype.get().referencedObject() : nullptr;
      }
    } else if (isName(n, core->m_name.resolve, cs, host) && slot->m_value.get().kind() == ScriptAtom::kObject) {
      m_objFlags |= kResolveIsObject;
    }
  }
  if (!core->m_buildingGlobals && m_assignmentMark != 0) slot->setFlags(kSlotAssigned);
  return slot;
}

bool ScriptObject::setMemberByName(const char* name, const ScriptAtom& value, std::uint32_t attributes) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return setMemberSlot(atom, value, std::uint16_t(attributes)) != nullptr;
}

bool ScriptObject::setBoolMember(const char* name, bool value) { return setMemberByName(name, ScriptAtom(value), 0); }

bool ScriptObject::setNumberMember(const char* name, double value) {
  ScriptAtom number;
  number.setDouble(value, *player());
  return setMemberByName(name, number, 0);
}

bool ScriptObject::setStringMember(const ScriptAtom& name, const char* text) {
  PlayerScriptCore* core = player();
  ScriptAtom value;
  value.setString(*core, text, core->getSwfVersion());
  return setMemberSlot(name, value, 0) != nullptr;
}

bool ScriptObject::setStringMemberByName(const char* name, const char* value) {
  ScriptAtom atom;
  player()->newStringAtom(atom, name);
  return setStringMember(atom, value);
}

bool ScriptObject::setProto(const ScriptAtom& value, std::uint8_t flags) {
  return setMemberSlot(player()->m_name.proto, value, std::uint16_t(flags | kSlotDontEnum | kSlotDontDelete)) !=
         nullptr;
}
