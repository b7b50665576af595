// tests/tools/declc/doubles/doubles.cpp: behaviour of the runtime doubles.
#include <cstring>
#include <deque>
#include <map>
#include <new>

#include "tests/tools/declc/doubles/natives.h"
#include "tests/tools/declc/doubles/runtime.h"

namespace zemplar {

// The one log that the doubles write to. It lives until the process ends and nothing in these
// functions clears it, so counts and lists add up across calls.
CallLog& callLog() {
  static CallLog log;
  return log;
}

void aotEnterFrame(MethodEnv* env, MethodFrame* frame) {
  frame->env = env;
  ++callLog().framesEntered;
}

void aotExitFrame(MethodEnv*, MethodFrame*) { ++callLog().framesExited; }

// Pool constants are made once per index, as the loader interns them.
String* aotPoolString(MethodEnv*, std::uint32_t index) {
  static std::map<std::uint32_t, String> strings;
  // The object is built on the first use of an index only, and map entries never move, so equal
  // indexes give the same pointer for good.
  return &strings.try_emplace(index, index).first->second;
}

Namespace* aotPoolNamespace(MethodEnv*, std::uint32_t index) {
  static std::map<std::uint32_t, Namespace> namespaces;
  return &namespaces.try_emplace(index, index).first->second;
}

Atom aotBoxNum(MethodEnv*, double value) {
  // Adding to the end of a deque leaves existing elements in place, so the addresses inside
  // earlier Atoms stay valid; a vector could move them.
  static std::deque<double> boxes;
  boxes.push_back(value);
  // A double is aligned to eight bytes, which leaves the low three bits of its address free for
  // the tag 7. They must be cleared before the address is used.
  return reinterpret_cast<Atom>(&boxes.back()) | 7;
}

namespace {

// Performs the store and logs it. T may be at most eight bytes wide, the size of bits; a narrower
// value leaves the other bytes zero.
template <class T>
void store(const char* kind, void* slot, ScriptObject* owner, T value) {
  std::memcpy(slot, &value, sizeof value);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  callLog().stores.push_back({kind, slot, owner, bits});
}

}  // namespace

void aotStoreSlotAtom(MethodEnv*, void* slot, ScriptObject* owner, Atom value) { store("atom", slot, owner, value); }
void aotStoreSlotStr(MethodEnv*, void* slot, ScriptObject* owner, String* value) { store("str", slot, owner, value); }
void aotStoreSlotNs(MethodEnv*, void* slot, ScriptObject* owner, Namespace* value) { store("ns", slot, owner, value); }
void aotStoreSlotObj(MethodEnv*, void* slot, ScriptObject* owner, ScriptObject* value) { store("obj", slot, owner, value); }

void aotConstructSuper(MethodEnv*, Atom* args, std::int32_t count) {
  ++callLog().superCalls;
  // Copies the arguments, so they outlast the caller's array. Each call replaces the last list,
  // while superCalls counts them all.
  callLog().superArgs.assign(args, args + count);
}

ClassClosure* aotNewClass(MethodEnv*, Traits** classCell, Traits** instanceCell, Traits** const* scopeTypeCells,
                          std::int32_t scopeDepth, std::int32_t, const Atom* scopeValues, ClassClosure* base,
                          std::uint32_t classIndex) {
  // The two cells get entries eight apart, so they always differ within one class: index 3 gives
  // entries 3 and 11.
  static Traits traits[16];
  *classCell = &traits[classIndex % 16];
  *instanceCell = &traits[(classIndex + 8) % 16];
  static std::deque<ClassClosure> classes;
  ClassClosure* created = &classes.emplace_back(nullptr);
  callLog().newClasses.push_back(
      {classIndex, base, classCell, instanceCell, scopeDepth > 0 ? scopeTypeCells[0] : nullptr, scopeValues[0]});
  callLog().createdClasses.push_back(created);
  return created;
}

ScriptObject* aotFindDef(MethodEnv*, std::uint32_t multinameIndex) {
  callLog().findDefs.push_back(multinameIndex);
  static ScriptObject global;
  return &global;
}

// One shared object, so a test can recognise by its address a class that was looked up and not
// created.
ClassClosure* externalClass() {
  static ClassClosure object(nullptr);
  return &object;
}

ScriptObject* aotGetPropObjToObj(MethodEnv*, std::uint32_t, ScriptObject*) { return externalClass(); }

Traits* aotClassTraits(ClassClosure*) {
  static Traits traits;
  return &traits;
}

void aotThrowNotImplemented(MethodEnv*, const char* method) { throw NotImplemented(method); }

void aotThrowNotInstantiable(MethodEnv*) { throw NotImplemented("placeholder constructor"); }

// Returns raw memory; constructing the object in it is left to the caller.
void* aotAllocClassObject(VTable*, std::size_t fixedSize) { return ::operator new(fixedSize); }

std::int32_t WidgetObject::frob(double x, bool flag, String* name, const Atom* rest, std::int32_t restCount) {
  lastFrob = {x, flag, name, rest, restCount};
  // The result depends on both ends of the argument list: x = 2.5 with three rest values gives 2 +
  // 3 = 5.
  return static_cast<std::int32_t>(x) + restCount;
}

std::int32_t FancyWidgetObject::frob(double x, bool flag, String* name, const Atom* rest, std::int32_t restCount) {
  WidgetObject::frob(x, flag, name, rest, restCount);
  // For an x of zero or more the base version cannot return -1, so the result shows that the
  // override ran, while lastFrob is still recorded.
  return -1;
}

WidgetObject* WidgetClass::make(std::uint32_t n, Atom tag, bool on) {
  lastMake = {n, tag, on};
  return &made;
}

std::int32_t widgetCount(ScriptObject*) { return 7; }

}  // namespace zemplar
