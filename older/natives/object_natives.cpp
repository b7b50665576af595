// older/natives/object_natives.cpp
#include "older/natives/object_natives.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "older/object/native_table.h"
#include "older/object/script_object.h"
#include "older/object/script_property_iterator.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/number_text.h"
#include "player/core/script_security_context.h"
#include "player/core/string_rep16.h"

namespace {

// More arguments than this are never pushed for one call: an array whose
// "length" claims billions of elements would otherwise fill the argument
// stack for nothing.
constexpr std::int64_t kMaxAppliedArguments = 0xFFFF;
constexpr std::int32_t kMaxChain = PlayerScriptCore::kMaxPrototypeSteps;

// Builds the atom by or-ing the object tag into the address. Code here that must keep the object
// alive assigns the result to a second atom and releases that one afterwards.
ScriptAtom objectNativeValue(ScriptObjectBase* object) {
  return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(object) | ScriptAtom::kTagObject);
}

// The cast gives null both for a null pointer and for an object of another model, so callers need
// a single test.
ScriptObject* modelObject(ScriptObjectBase* object) { return dynamic_cast<ScriptObject*>(object); }

// A member name argument as an interned name: string values as they are,
// other values through the string conversion.
ScriptAtom memberNameArgument(CorePlayer& player, const ScriptAtom& value) {
  // When the conversion yields no string the returned name stays undefined; broadcast and
  // addProperty test for that before using it.
  const ScriptAtom text = value.unwrapped().stringRep() != nullptr ? value.unwrapped() : player.toStringAtom(value);
  ScriptAtom name;
  if (StringRep16* rep = text.stringRep()) player.names().internName(name, rep);
  return name;
}

// The integer rule: an integer as it is, else the number through ToUint32.
std::int32_t integerArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return v.intValue();
  const double number = v.kind() == ScriptAtom::kNumber ? v.doubleValue() : player.toNumber(v, false);
  // Going through the unsigned form wraps instead of clamping: -1 becomes 4294967295 and then -1
  // again, and 4294967297 becomes 1.
  return std::int32_t(doubleToUInt32(number));
}

bool hasFunction(ScriptObjectBase* object) {
  return object != nullptr && (object->isNativeFunction() || object->functionDefinition() != nullptr);
}

// The element indexes of the object from from up to below length, in
// order: huge or sparse lengths cost the slots, not the index range.
std::vector<std::int64_t> elementIndexes(ScriptObject* object, std::int64_t from, std::int64_t length) {
  std::vector<std::int64_t> out;
  for (std::int32_t i = 0; i < object->slotCount(); ++i) {
    ScriptSlot* slot = object->ownSlotAt(i);
    if (slot == nullptr) continue;
    // Both callers pass 0 as from, so a name that maps to a negative index is dropped here along
    // with those at or past length. Slots 7, 2 and 12 with length 10 give 2, 7.
    const std::int64_t index = elementIndexOfName(slot->m_name.get().stringRep());
    if (index >= from && index < length) out.push_back(index);
  }
  // Slots are visited in the object's own order, not by number; calling listeners in order and the
  // binary search in ElementWalk::next both need a sorted list.
  std::sort(out.begin(), out.end());
  return out;
}

// Tests for the slot, not its value: an element that holds undefined still counts as present.
bool hasElement(CorePlayer& player, ScriptObject* object, std::int64_t index) {
  ScriptAtom name;
  player.names().indexName(name, std::int32_t(index));
  return object->findSlot(name) != nullptr;
}

// The element indexes of a live array in order, read again only when the
// array got a new name since: a sparse array's gaps cost one pass over its
// slots, not one pass per gap.
class ElementWalk {
 public:
  // The walk keeps a bare pointer, so the caller must hold the array for as long as the walk is
  // used, as broadcast does with holdArray.
  ElementWalk(CorePlayer& player, ScriptObject* object) : m_player(player), m_object(object) {}

  // The smallest element index at or above from and below length, -1 when
  // there is none.
  std::int64_t next(std::int64_t from, std::int64_t length) {
    if (from >= length) return -1;
    // A dense array is answered here without building the list. With elements 0 and 1000000 and
    // length 1000001, next(0) returns at once; next(1) misses, reads the list and jumps straight
    // to 1000000.
    if (hasElement(m_player, m_object, from)) return from;
    if (!m_read || m_namesAdded != m_object->m_namesAdded) {
      // The whole index range is read, not just the part below length, so the list still serves
      // when a later call passes a larger length.
      m_indexes = elementIndexes(m_object, 0, 0x7FFFFFFF);
      m_namesAdded = m_object->m_namesAdded;
      m_read = true;
    }
    // Elements deleted since the list was read are skipped.
    auto it = std::lower_bound(m_indexes.begin(), m_indexes.end(), from);
    for (; it != m_indexes.end() && *it < length; ++it)
      if (hasElement(m_player, m_object, *it)) return *it;
    return -1;
  }

 private:
  CorePlayer& m_player;
  ScriptObject* m_object;
  std::vector<std::int64_t> m_indexes;
  std::uint32_t m_namesAdded = 0;
  // Tells a list not read yet from one read while the array's name count was 0.
  bool m_read = false;
};

// The element's value (undefined when absent).
ScriptAtom elementValue(CorePlayer& player, ScriptObject* object, std::int64_t index) {
  ScriptAtom name;
  player.names().indexName(name, std::int32_t(index));
  ScriptSlot* slot = object->findSlot(name);
  return slot != nullptr ? slot->m_value.get() : ScriptAtom();
}

// Calls the listener's member named event with the message arguments; the
// listener is held for the call (it may drop itself from the array).
bool callListener(CorePlayer& player, ScriptObjectBase* listener, const ScriptAtom& event, const ScriptAtom* args,
                  std::int32_t count) {
  // The second atom takes a counted hold, released only after the result is popped.
  ScriptAtom held;
  held.assign(objectNativeValue(listener));
  // Arguments are pushed last to first, which leaves the first one on top of the stack.
  for (std::int32_t i = count - 1; i >= 0; --i) player.pushScriptArgument(args[i]);
  const std::uint32_t queuedBefore = player.m_queuedActionCalls;
  static_cast<void>(player.callFunction(listener, nullptr, &event, count, false, nullptr, 0));
  // The manager is told only when the handler itself queued action calls, seen as a change in the
  // counter across the call.
  if (player.m_queuedActionCalls != queuedBefore) player.notifyDoActionsManager(true);
  // The handler's return value is dropped, but it must be popped or the stack would grow by one
  // entry per listener.
  static_cast<void>(player.stack().pop());
  held.release();
  // True whatever the call did, so the result of broadcast says that a listener object was
  // present, not that it had a handler of that name.
  return true;
}

// Sends argv[0] as the event name and the rest as arguments to the objects in the receiver's
// _listeners array. The two branches differ when a handler edits the array: with [A, B], if A
// splices itself out, B moves to index 0 while the live walk goes on at 1 and misses it; the
// snapshot still calls B. The result is left untouched when nobody is called.
void broadcast(CorePlayer& player, ScriptObject* self, NativeCallInfo& call) {
  ScriptAtom listeners;
  ScriptAtom listenersName;
  player.newStringAtom(listenersName, "_listeners");
  if (!player.getMember(self, listenersName, listeners, 0, nullptr)) return;
  ScriptObject* array = modelObject(listeners.unwrapped().referencedObject());
  if (array == nullptr || call.argc < 1) return;
  const ScriptAtom event = memberNameArgument(player, call.argv[0]);
  if (event.stringRep() == nullptr) return;
  const ScriptAtom* args = call.argv + 1;
  const std::int32_t count = call.argc - 1;
  ScriptAtom holdArray;
  // A handler may replace or delete _listeners; this hold keeps the array alive until the loops
  // are done with it.
  holdArray.assign(objectNativeValue(array));
  if (player.getSwfVersion() <= 6) {
    // The live array: its length and elements are read again at each step.
    ElementWalk walk(player, array);
    for (std::int64_t i = 0;; ++i) {
      i = walk.next(i, array->getLength());
      if (i < 0) break;
      ScriptObjectBase* listener = elementValue(player, array, i).unwrapped().referencedObject();
      if (listener != nullptr && callListener(player, listener, event, args, count)) call.result = ScriptAtom(true);
    }
  } else {
    // A snapshot of the listeners present at the start, held while called.
    const std::vector<std::int64_t> indexes = elementIndexes(array, 0, array->getLength());
    ScriptAtom* copy = indexes.empty() ? nullptr : player.newAtomArray(std::uint32_t(indexes.size()));
    std::size_t held = 0;
    for (std::size_t k = 0; copy != nullptr && k < indexes.size(); ++k) {
      const ScriptAtom value = elementValue(player, array, indexes[k]).unwrapped();
      // Elements that are not objects are skipped and the rest packed together, so exactly the
      // first held entries need a release.
      if (value.referencedObject() != nullptr) copy[held++].assign(value);
    }
    for (std::size_t k = 0; k < held; ++k) {
      if (ScriptObjectBase* listener = copy[k].referencedObject();
          listener != nullptr && callListener(player, listener, event, args, count))
        call.result = ScriptAtom(true);
    }
    // Released only after the last call, so a listener that an earlier handler dropped stays valid
    // until its turn.
    for (std::size_t k = 0; k < held; ++k) copy[k].release();
  }
  holdArray.release();
}

// Call (10) and apply (11) with an explicit receiver.
void callWithReceiver(CorePlayer& player, ScriptObjectBase* function, NativeCallInfo& call, bool apply) {
  // The function to run is the native's receiver; the object it runs on comes from the first
  // argument, or is the global object when that gives none.
  if (!hasFunction(function)) return;
  ScriptObjectBase* receiver = call.argc > 0 ? player.toScriptObject(call.argv[0]) : nullptr;
  if (receiver == nullptr) receiver = player.getGlobalObject(true);
  ScriptSecurityContext* current = player.m_currentSecurityContext;
  ScriptSecurityContext* owner = receiver != nullptr ? receiver->getSecurityContext() : nullptr;
  // A missing context on either side does not count as the same domain; the decision then falls to
  // mayAccessObject.
  const bool same = current != nullptr && owner != nullptr &&
                    (current == owner || ScriptSecurityContext::sameOrSameDomain(current, owner));
  // This check comes before any argument is pushed, so the early return leaves the stack balanced.
  if (!same && !player.mayAccessObject(receiver, 1)) {
    call.result = ScriptAtom();
    return;
  }
  std::int32_t count = 0;
  if (!apply) {
    // argv[0] is the receiver and is left out: call(o, 1, 2) pushes 2, then 1, and count is 2.
    for (std::int32_t i = call.argc - 1; i >= 1; --i) player.pushScriptArgument(call.argv[i]);
    count = std::max(call.argc - 1, 0);
  } else if (ScriptObject* array = call.argc > 1 ? modelObject(player.toScriptObject(call.argv[1])) : nullptr) {
    // A negative length becomes 0 and one of 100000 is cut to 65535. Gaps are pushed as undefined,
    // so later arguments keep their positions.
    const std::int64_t length = std::clamp<std::int64_t>(array->getLength(), 0, kMaxAppliedArguments);
    for (std::int64_t i = length - 1; i >= 0; --i) player.pushScriptArgument(elementValue(player, array, i));
    count = std::int32_t(length);
  }
  static_cast<void>(player.callFunction(receiver, nullptr, nullptr, count, false, function, 0));
  call.result = player.stack().pop();
}

// Called as a function, the answer goes into call.result; under new it replaces call.thisObject,
// so the object made for the construction gives way to the argument or its converted form.
void objectConversion(CorePlayer& player, NativeCallInfo& call) {
  const ScriptAtom argument = call.argc > 0 ? call.argv[0].unwrapped() : ScriptAtom();
  const bool empty = argument.isUndefined() || argument.isNull();
  if (!call.isConstruct) {
    if (empty) {
      call.result.setNewObject(player);
    } else if (argument.referencedObject() != nullptr) {
      call.result = argument;
    } else {
      static_cast<void>(player.toObject(argument, call.result));
    }
    return;
  }
  // new without a value, or with undefined or null, keeps the fresh object already in thisObject.
  if (call.thisObject == nullptr || empty) return;
  if (ScriptObjectBase* object = argument.referencedObject()) {
    call.thisObject = object;
    return;
  }
  ScriptAtom converted;
  if (player.toObject(argument, converted) || converted.referencedObject() != nullptr)
    call.thisObject = converted.referencedObject();
}

// Own-slot tests (5, 7): true when the slot exists and lacks the bit.
void ownSlotTest(CorePlayer& player, ScriptObject* self, NativeCallInfo& call, std::uint16_t bit) {
  call.result = ScriptAtom(false);
  if (call.argc < 1) return;
  char* name = player.toStringValue(call.argv[0]);
  ScriptSlot* slot = self->findSlotByName(name);
  // The text belongs to this function and is needed only for the lookup; the slot found does not
  // depend on it.
  Vxgc::systemFree(name);
  if (slot != nullptr) call.result = ScriptAtom((slot->getFlags() & bit) == 0);
}

// The walk starts at the argument's prototype, so an object is not reported as its own prototype
// unless its chain loops back to it.
void isPrototypeOf(CorePlayer& player, ScriptObject* self, NativeCallInfo& call) {
  call.result = ScriptAtom(false);
  ScriptObjectBase* object = call.argc > 0 ? player.toScriptObject(call.argv[0]) : nullptr;
  if (object == nullptr) return;
  // A chain that loops back ends after as many steps as any lookup takes.
  ScriptObjectBase* p = object->getPrototypeObject();
  for (std::int32_t steps = 0; p != nullptr && steps < kMaxChain; ++steps) {
    if (p == self) {
      call.result = ScriptAtom(true);
      return;
    }
    p = p->getPrototypeObject();
  }
}

}  // namespace

void objectNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr) return;
  // Handled before the receiver test because a plain conversion call needs no model object as
  // this. The construct form goes on and reaches case 9 below.
  if (call.methodIndex == 9 && !call.isConstruct) {
    objectConversion(*player, call);
    return;
  }
  ScriptObject* self = modelObject(call.thisObject);
  if (self == nullptr) return;
  switch (call.methodIndex) {
    case 0:  // watch
      // The count is tested first, so with fewer than two arguments no name conversion, which may
      // run script, takes place.
      call.result = ScriptAtom(call.argc >= 2 && self->watch(memberNameArgument(*player, call.argv[0]), call.argv[1],
                                                              call.argc > 2 ? call.argv[2] : ScriptAtom(),
                                                              self->caseSensitiveRule()));
      break;
    case 1:  // unwatch
      call.result = ScriptAtom(call.argc >= 1 && self->unwatch(memberNameArgument(*player, call.argv[0])));
      break;
    case 2: {  // addProperty
      call.result = ScriptAtom(false);
      if (call.argc < 3) break;
      const ScriptAtom name = memberNameArgument(*player, call.argv[0]);
      if (name.stringRep() != nullptr) call.result = ScriptAtom(self->addProperty(name, call.argv[1], call.argv[2], 0));
      break;
    }
    case 3:  // valueOf
      call.result.setObject(self);
      break;
    case 4:  // toString
      call.result.setString(*player, hasFunction(self) ? "[type Function]" : "[object Object]",
                            player->getSwfVersion());
      break;
    case 5:
      ownSlotTest(*player, self, call, kSlotSwf5Down);
      break;
    case 6:
      isPrototypeOf(*player, self, call);
      break;
    case 7:
      ownSlotTest(*player, self, call, kSlotDontEnum);
      break;
    case 8: {  // registerClass
      call.result = ScriptAtom(false);
      if (call.argc < 2) break;
      const ScriptAtom cls = call.argv[1].unwrapped();
      ScriptObjectBase* classObject = cls.referencedObject();
      // Undefined and null pass with no class object; any other value must be a function or the
      // call answers false.
      if (!cls.isUndefined() && !cls.isNull() && !hasFunction(classObject)) break;
      char* name = player->toStringValue(call.argv[0]);
      call.result = ScriptAtom(player->registerClass(name, classObject) != 0);
      Vxgc::systemFree(name);
      break;
    }
    case 9:
      objectConversion(*player, call);
      break;
    case 10:
    case 11:
      callWithReceiver(*player, self, call, call.methodIndex == 11);
      break;
    case 12:
      broadcast(*player, self, call);
      break;
    default:
      break;
  }
}

void propertyFlagsNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr || call.argc < 3) return;
  ScriptObject* object = modelObject(player->toScriptObject(call.argv[0]));
  if (object == nullptr) return;
  // Only the low 16 bits count: -1 sets all sixteen, and 65536 becomes 0.
  const auto set = std::uint16_t(integerArgument(*player, call.argv[2]));
  const auto clear = std::uint16_t(call.argc > 3 ? integerArgument(*player, call.argv[3]) : 0);
  // With no bits either way the call sets the object's length to 0 instead, and the name list is
  // never read.
  if (set == 0 && clear == 0) {
    object->setLength(0, true);
    return;
  }
  auto apply = [&](ScriptSlot* slot) {
    // Clearing comes first, so a bit given in both masks ends up set: flags 2 with set 1 and clear
    // 3 become 0, then 1.
    slot->clearFlags(clear);
    slot->setFlags(set);
  };
  // A null name list means every slot the iterator yields.
  if (call.argv[1].unwrapped().isNull()) {
    ScriptPropertyIterator it(object, false);
    while (ScriptSlot* slot = it.next()) apply(slot);
    return;
  }
  char* names = player->toStringValue(call.argv[1]);
  for (char* name = names;;) {
    char* comma = std::strchr(name, ',');
    // The list is cut in place, each comma becoming the terminator of the name before it. Names
    // are not trimmed, so a space after a comma is part of the next name.
    if (comma != nullptr) *comma = 0;
    if (ScriptSlot* slot = object->findSlotByName(name)) apply(slot);
    if (comma == nullptr) break;
    name = comma + 1;
  }
  // Freed through names, the start of the buffer, since name has moved along it.
  Vxgc::systemFree(names);
}

namespace {

// The version mark a name prefix gives ("6".."10"); the prefix is dropped
// from the name. "1" before anything but "0" is dropped with no bits.
std::uint16_t versionPrefix(const char*& name) {
  // Tested before the single digits, or "10x" would lose only its 1 and leave "0x" as the name.
  if (name[0] == '1' && name[1] == '0') {
    name += 2;
    return kSlotSwf10Up;
  }
  switch (name[0]) {
    case '6': ++name; return kSlotSwf6Up;
    case '7': ++name; return kSlotSwf7Up;
    case '8': ++name; return kSlotSwf8Up;
    case '9': ++name; return kSlotSwf9Up;
    case '1': ++name; return 0;
    default: return 0;
  }
}

}  // namespace

// Takes the object, a class id, a comma-separated name list and an optional first method index.
// Method 1 binds each name as an accessor using two indexes, other methods bind one function per
// name: "a,b" from 10 gives 10/11 and 12/13, or 10 and 11.
void nativeBindingNative(NativeCallInfo& call) {
  CorePlayer* player = call.player->corePlayer();
  if (player == nullptr || call.argc < 3) return;
  ScriptObject* object = modelObject(player->toScriptObject(call.argv[0]));
  if (object == nullptr) return;
  const auto classId = std::uint32_t(integerArgument(*player, call.argv[1]));
  // Kept in 64 bits so that counting up from the largest 32-bit index does not overflow; it is
  // narrowed at each use.
  std::int64_t index = call.argc > 3 ? integerArgument(*player, call.argv[3]) : 0;
  const bool properties = call.methodIndex == 1;
  char* names = player->toStringValue(call.argv[2]);
  for (char* item = names;;) {
    char* comma = std::strchr(item, ',');
    if (comma != nullptr) *comma = 0;
    const char* name = item;
    const std::uint16_t bits = versionPrefix(name);
    if (properties) {
      ScriptAtom getter, setter;
      makeNativeFunction(*player, classId, std::int32_t(index), false, getter);
      makeNativeFunction(*player, classId, std::int32_t(index + 1), false, setter);
      ScriptAtom key;
      player->newStringAtom(key, name);
      static_cast<void>(object->addProperty(key, getter, setter, bits));
      index += 2;
    } else {
      ScriptAtom function;
      makeNativeFunction(*player, classId, std::int32_t(index), false, function);
      static_cast<void>(object->setMemberByName(name, function, bits));
      // An empty item uses up an index too: "a,,c" from 0 binds c to 2.
      index += 1;
    }
    if (comma == nullptr) break;
    item = comma + 1;
  }
  Vxgc::systemFree(names);
}
