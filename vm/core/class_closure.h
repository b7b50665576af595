// vm/core/class_closure.h: zemplar::ClassClosure, the object of a class.
// Calling it converts a value to the class's instance type; constructing it
// creates an instance through createInstance (a native class object makes
// its native instance there) and runs the constructor on it. It holds the
// prototype that its instances delegate to (null until set; not the class
// object's own delegate, which is Class.prototype).
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/script_object.h"

namespace zemplar {

class ClassClosure : public ScriptObject {
 public:
  // Constructed in memory from aotAllocClassObject (or allocClassObject): a
  // class object of the class vtable with no delegate and no prototype.
  explicit ClassClosure(VTable* cvtable);

  [[nodiscard]] std::uint32_t bytesUsed() const override;
  // Type cast: ArgumentError 1112 unless exactly one argument; the argument
  // itself when the class has no instance traits or the value already has
  // the instance type; otherwise its coercion (TypeError 1034).
  Atom call(std::int32_t argc, Atom* argv) override;
  // Creates an instance (prototype: the class's, else Object.prototype),
  // runs the constructor with argv[0] = the instance and returns it.
  Atom construct(std::int32_t argc, Atom* argv) override;
  // "[class " + instance type name + "]".
  String* defaultToString() override;
  // The class type's name; "CC{}@" and the object's number when it has none.
  String* format(DudCore* core) override;

  [[nodiscard]] VTable* ivtable() const { return vtable()->ivtable(); }
  // The instance traits (null for a class traits without them).
  [[nodiscard]] Traits* itraits() const;
  [[nodiscard]] ScriptObject* prototypeObject() const { return m_prototype; }
  void setPrototypeObject(ScriptObject* prototype) { m_prototype = prototype; }
  // A plain script object of the instance vtable delegating to the prototype.
  [[nodiscard]] ScriptObject* createPlainInstance();
  // The prototype becomes a new plain instance of Object.
  void createDefaultPrototype();
  // An instance (createInstance) with the prototype, Object.prototype when
  // the class has none yet; the constructor does not run.
  [[nodiscard]] ScriptObject* newInstance();

  // Native "Class/get prototype": the prototype, undefined when none.
  Atom get_prototype();

 protected:
  // The prototype to give new instances: the class's own, else (stored as
  // the class's) the toplevel's Object prototype.
  ScriptObject* prototypeForInstances();

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_prototype;
};

// Memory for a class object: fixedSize bytes of its native type plus the
// slot area its class traits add, on the traits' collector, zeroed, scanned,
// finalised and counted (the class factories' allocation).
[[nodiscard]] void* allocClassObject(VTable* classVTable, std::size_t fixedSize);

}  // namespace zemplar
