// vm/builtins/vector_class.h: the class objects of the vector classes.
// zemplar::VectorClass is the generic Vector: it has no instances and
// answers type application (Vector.<T>) from a cache of one
// zemplar::ObjectVectorClass per element class. The four element classes
// (Vector.<int>, Vector.<uint>, Vector.<Number> and Vector.<*> with the
// object vector classes) convert a value with one-argument calls, create
// their instances and carry the static natives every, forEach, some and sort
// (those of Array, applied to the vector).
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ArrayObject;
class FunctionObject;
class HeapHashtable;
class IntVectorObject;
class UIntVectorObject;
class DoubleVectorObject;
class ObjectVectorObject;
class Traits;

class VectorClass : public ClassClosure {
 public:
  explicit VectorClass(VTable* cvtable);
  // TypeError 1128 unless one type argument; null gives Vector.<*>; int,
  // uint and Number their vector classes; any other class its cached object
  // vector class (made on first use); a non-object VerifyError 1107.
  Atom applyTypeArgs(std::int32_t argc, Atom* argv) override;
  // TypeError 1007: the generic Vector has no instances.
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A vector of the element class (null: *) and the length.
  [[nodiscard]] ObjectVectorObject* newVector(ClassClosure* elementType, std::uint32_t length);
  // The interned "Vector.<" + the element type's full name + ">".
  [[nodiscard]] static String* parameterizedName(DudCore* core, Traits* elementTraits);

 private:
  Vxgc::WriteBarrier<HeapHashtable> m_cache;
};

// What the four element classes share.
class VectorElementClass : public ClassClosure {
 public:
  using ClassClosure::ClassClosure;
  // The conversion of one value: ArgumentError 1112 unless one argument; a
  // vector of this class comes back unchanged; any other object is copied
  // element by element into a new vector; other values raise TypeError 1034.
  Atom call(std::int32_t argc, Atom* argv) override;

  // ---- static natives (those of Array on the vector) ----
  bool _every(Atom o, FunctionObject* callback, Atom thisObject);
  void _forEach(Atom o, FunctionObject* callback, Atom thisObject);
  bool _some(Atom o, FunctionObject* callback, Atom thisObject);
  Atom _sort(Atom o, ArrayObject* args);
};

class ObjectVectorClass final : public VectorElementClass {
 public:
  // Registers as the toplevel's Vector.<*> class when that is still empty.
  explicit ObjectVectorClass(VTable* cvtable);
  ~ObjectVectorClass() override;
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] ObjectVectorObject* newVector(std::uint32_t length);
  // The element class (null for *).
  [[nodiscard]] ClassClosure* elementType() const;
  void setElementType(ClassClosure* type);

 private:
  Atom m_type = 0;  // counted object atom, 0 for *
};

class IntVectorClass final : public VectorElementClass {
 public:
  explicit IntVectorClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] IntVectorObject* newVector(std::uint32_t length);
};

class UIntVectorClass final : public VectorElementClass {
 public:
  explicit UIntVectorClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] UIntVectorObject* newVector(std::uint32_t length);
};

class DoubleVectorClass final : public VectorElementClass {
 public:
  explicit DoubleVectorClass(VTable* cvtable);
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
  [[nodiscard]] DoubleVectorObject* newVector(std::uint32_t length);
};

}  // namespace zemplar
