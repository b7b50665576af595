// vm/builtins/array_class.h: zemplar::ArrayClass, the class object of Array:
// it makes array instances (newArray, newArrayFromAtoms) and carries the
// static natives through which the compiled half of Array does its work.
// The natives are generic: apart from where they say otherwise they work on
// any object receiver through its `length` property and indexed properties,
// which is what lets the vector classes use every, forEach, some and sort
// (the free functions of namespace arraynatives) on vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "builtin/builtin_slots.h"
#include "gc/write_barrier.h"
#include "vm/core/class_closure.h"

namespace zemplar {

class ArrayObject;
class FunctionObject;
class Toplevel;

// Option bits of sort and sortOn (the class constants of Array).
struct ArraySortOptions {
  static constexpr std::int32_t kCaseInsensitive = 1;
  static constexpr std::int32_t kDescending = 2;
  static constexpr std::int32_t kUniqueSort = 4;
  static constexpr std::int32_t kReturnIndexedArray = 8;
  static constexpr std::int32_t kNumeric = 16;
};

class ArrayClass : public ClassClosure {
 public:
  // Registers the class with the toplevel; the prototype is an empty array
  // delegating to Object.prototype.
  explicit ArrayClass(VTable* cvtable);

  // Calling Array does what constructing it does.
  Atom call(std::int32_t argc, Atom* argv) override { return construct(argc, argv); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new empty array of this class with dense storage for `capacity`.
  [[nodiscard]] ArrayObject* newArray(std::uint32_t capacity);
  // A new array holding the atoms (array literals).
  [[nodiscard]] ArrayObject* newArrayFromAtoms(const Atom* atoms, std::uint32_t count);
  // The object's public length property (getters run), as ToUint32.
  [[nodiscard]] std::uint32_t readLength(Atom object);

  // ---- static natives of Array ----
  Atom pop(Atom o);
  Atom reverse(Atom o);
  ArrayObject* concat(Atom o, ArrayObject* args);
  Atom shift(Atom o);
  ArrayObject* slice(Atom o, double a, double b);
  std::uint32_t unshift(Atom o, ArrayObject* args);
  ArrayObject* splice(Atom o, ArrayObject* args);
  Atom sort(Atom o, ArrayObject* args);
  Atom sortOn(Atom o, Atom names, Atom options);
  std::int32_t indexOf(Atom o, Atom searchElement, std::int32_t fromIndex);
  std::int32_t lastIndexOf(Atom o, Atom searchElement, std::int32_t fromIndex);
  bool every(Atom o, FunctionObject* callback, Atom thisObject);
  ArrayObject* filter(Atom o, FunctionObject* callback, Atom thisObject);
  void forEach(Atom o, FunctionObject* callback, Atom thisObject);
  ArrayObject* map(Atom o, FunctionObject* callback, Atom thisObject);
  bool some(Atom o, FunctionObject* callback, Atom thisObject);

  aot::builtin::Array_ClassSlots m_slots;

 private:
  // splice of an Array whose range from start holds few elements: only the
  // indices given (those of the range that hold one) are read and moved.
  ArrayObject* spliceSparse(ScriptObject* object, ArrayObject* args, std::uint32_t start, std::uint32_t deleteCount,
                            std::uint32_t length, const std::vector<std::uint32_t>& indices);
  Vxgc::WriteBarrierRC<String> m_comma;
};

// The generic natives shared with the vector classes (toplevel: the one of
// the receiving class object).
namespace arraynatives {
bool every(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject);
void forEach(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject);
bool some(Toplevel* toplevel, Atom o, FunctionObject* callback, Atom thisObject);
Atom sort(Toplevel* toplevel, Atom o, ArrayObject* args);
}  // namespace arraynatives

}  // namespace zemplar
