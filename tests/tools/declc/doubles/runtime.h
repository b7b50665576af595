// tests/tools/declc/doubles/runtime.h: small test doubles of the runtime types
// and aot routines that generated block code names, standing in for the
// virtual machine until the loading and object-model work provides them. The
// routines record what they were asked to do in a CallLog the tests inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/core/NativeTables.h"

namespace zemplar {

using Atom = std::uintptr_t;

class Traits {};
class VTable {
 public:
  int id = 0;
};

class MethodEnv {
 public:
  int id = 0;
};

struct MethodFrame {
  MethodFrame* previous = nullptr;
  MethodEnv* env = nullptr;
};

class ScriptObject {
 public:
  explicit ScriptObject(VTable* vtable = nullptr) : vtable_(vtable) {}
  virtual ~ScriptObject() = default;
  VTable* vtable() const { return vtable_; }

 private:
  VTable* vtable_;
};

class ClassClosure : public ScriptObject {
 public:
  explicit ClassClosure(VTable* vtable) : ScriptObject(vtable) {}
};

// A pool string of the double: remembers its pool index.
class String {
 public:
  explicit String(std::uint32_t index) : poolIndex(index) {}
  std::uint32_t poolIndex;
};

class Namespace {
 public:
  explicit Namespace(std::uint32_t index) : poolIndex(index) {}
  std::uint32_t poolIndex;
};

class ArrayObject : public ScriptObject {
 public:
  std::vector<Atom> values;
};

class FunctionObject : public ScriptObject {};

// Thrown by the pending stubs; carries the method's name.
class NotImplemented : public std::runtime_error {
 public:
  explicit NotImplemented(const std::string& method) : std::runtime_error(method) {}
};

struct CallLog {
  struct Store {
    std::string kind;
    void* slot;
    ScriptObject* owner;
    std::uint64_t value;
  };
  struct NewClass {
    std::uint32_t classIndex;
    ClassClosure* base;
    Traits** classCell;
    Traits** instanceCell;
    Traits** scopeCell;
    Atom scopeValue;
  };
  std::vector<Store> stores;
  std::vector<NewClass> newClasses;
  std::vector<std::uint32_t> findDefs;
  int framesEntered = 0;
  int framesExited = 0;
  int superCalls = 0;
  std::vector<Atom> superArgs;
  std::vector<ClassClosure*> createdClasses;
  void clear() { *this = CallLog(); }
};
CallLog& callLog();

void aotEnterFrame(MethodEnv* env, MethodFrame* frame);
void aotExitFrame(MethodEnv* env, MethodFrame* frame);
String* aotPoolString(MethodEnv* env, std::uint32_t index);
Namespace* aotPoolNamespace(MethodEnv* env, std::uint32_t index);
Atom aotBoxNum(MethodEnv* env, double value);
void aotStoreSlotAtom(MethodEnv* env, void* slot, ScriptObject* owner, Atom value);
void aotStoreSlotStr(MethodEnv* env, void* slot, ScriptObject* owner, String* value);
void aotStoreSlotNs(MethodEnv* env, void* slot, ScriptObject* owner, Namespace* value);
void aotStoreSlotObj(MethodEnv* env, void* slot, ScriptObject* owner, ScriptObject* value);
void aotConstructSuper(MethodEnv* env, Atom* args, std::int32_t count);
ClassClosure* aotNewClass(MethodEnv* env, Traits** classCell, Traits** instanceCell, Traits** const* scopeTypeCells,
                          std::int32_t scopeDepth, std::int32_t withCount, const Atom* scopeValues, ClassClosure* base,
                          std::uint32_t classIndex);
ScriptObject* aotFindDef(MethodEnv* env, std::uint32_t multinameIndex);
ScriptObject* aotGetPropObjToObj(MethodEnv* env, std::uint32_t multinameIndex, ScriptObject* receiver);
Traits* aotClassTraits(ClassClosure* classObject);
[[noreturn]] void aotThrowNotImplemented(MethodEnv* env, const char* method);
[[noreturn]] void aotThrowNotInstantiable(MethodEnv* env);
void* aotAllocClassObject(VTable* classVTable, std::size_t fixedSize);

}  // namespace zemplar
