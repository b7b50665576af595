// vm/builtins/vector_object.h: the instances of the vector classes. A vector
// holds m_length elements in storage for m_capacity: raw 32-bit integers or
// doubles outside the collector (int, uint and Number vectors), or full
// 64-bit atoms in collected memory, stored with the atom barrier (object
// vectors, whose element type is m_type, null for *). Indexed access is
// bounds-checked (RangeError 1125); a fixed vector refuses every length
// change (RangeError 1126); a write at the length appends. Property names
// that read as numbers are indices ("1e1" is index 10); names that read as
// non-integral numbers are refused; a vector has no dynamic properties.
#pragma once

#include <cstdint>

#include "vm/core/script_object.h"

namespace zemplar {

class ClassClosure;
class FunctionObject;

class VectorBaseObject : public ScriptObject {
 public:
  VectorBaseObject(VTable* vtable, ScriptObject* prototype);

  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool hasAtomProperty(Atom name) override;
  // Indices 0 to length - 1 as numbers.
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;

  // Storage for at least `required` elements: exactly that many when exact,
  // else a quarter more. Storage of 2^32 bytes or more ends in the too-large
  // abort; storage the allocator cannot give raises Error 1000.
  virtual void grow(std::uint32_t required, bool exact) = 0;
  // A new vector of the same element type and the given length.
  virtual VectorBaseObject* newVector(std::uint32_t length) = 0;
  // Converts the value, then appends it at the length as it is after the
  // conversion (a valueOf may have changed it); RangeError 1126 when the
  // vector is fixed by then.
  virtual void append(Atom value) = 0;

  [[nodiscard]] std::uint32_t length() const { return m_length; }
  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] bool isFixed() const { return m_fixed; }

  // ---- natives ----
  std::uint32_t get_length() { return m_length; }
  bool get_fixed() { return m_fixed; }
  void set_fixed(bool fixed) { m_fixed = fixed; }
  // Appends each value through append (converted first); returns the new
  // length.
  std::uint32_t push(const Atom* args, std::int32_t argc);
  // The elements for which the callback answers true, in a new vector.
  Atom _filter(FunctionObject* callback, Atom thisObject);
  // The callback's results, converted to the element type, in a new vector.
  Atom _map(FunctionObject* callback, Atom thisObject);

 protected:
  // RangeError 1126 on a fixed vector.
  void checkNotFixed();
  // RangeError 1125 naming the index (signed or unsigned) and the length.
  [[noreturn]] void indexError(std::uint32_t index, bool signedIndex);
  // Bound checks of _spliceHelper; returns the new length.
  std::uint32_t checkSplice(std::uint32_t insertPoint, std::uint32_t insertCount, std::uint32_t deleteCount,
                            std::int32_t offset);

  std::uint32_t m_length = 0;
  std::uint32_t m_capacity = 0;
  bool m_fixed = false;
};

// int, uint and Number vectors: raw elements in system memory.
template <typename T>
class TypedVectorObject : public VectorBaseObject {
 public:
  TypedVectorObject(VTable* vtable, ScriptObject* prototype) : VectorBaseObject(vtable, prototype) {}
  ~TypedVectorObject() override;

  Atom getUintProperty(std::uint32_t index) override;
  void setUintProperty(std::uint32_t index, Atom value) override;
  void append(Atom value) override;
  void grow(std::uint32_t required, bool exact) override;

  [[nodiscard]] T elementAt(std::uint32_t index) const { return m_array[index]; }
  // The length's elements in order, for natives that read a vector in bulk
  // (valid until the vector next changes; null for an empty vector).
  [[nodiscard]] const T* elements() const { return m_array; }
  // For natives that fill a vector in bulk; the index is below the length.
  void setElementAt(std::uint32_t index, T value) { m_array[index] = value; }
  // Storage of exactly `length` elements, all 0, and that length.
  void initLength(std::uint32_t length);

  // ---- natives ----
  // RangeError 1126 on a fixed vector, for any length.
  void set_length(std::uint32_t newLength);
  T pop();
  std::uint32_t unshift(const Atom* args, std::int32_t argc);
  void _reverse();
  void _spliceHelper(std::uint32_t insertPoint, std::uint32_t insertCount, std::uint32_t deleteCount, Atom args,
                     std::int32_t offset);

 protected:
  [[nodiscard]] T convert(Atom value);
  [[nodiscard]] Atom box(T value);

  T* m_array = nullptr;
};

extern template class TypedVectorObject<std::int32_t>;
extern template class TypedVectorObject<std::uint32_t>;
extern template class TypedVectorObject<double>;

class IntVectorObject final : public TypedVectorObject<std::int32_t> {
 public:
  using TypedVectorObject::TypedVectorObject;
  VectorBaseObject* newVector(std::uint32_t length) override;
};

class UIntVectorObject final : public TypedVectorObject<std::uint32_t> {
 public:
  using TypedVectorObject::TypedVectorObject;
  VectorBaseObject* newVector(std::uint32_t length) override;
};

class DoubleVectorObject final : public TypedVectorObject<double> {
 public:
  using TypedVectorObject::TypedVectorObject;
  VectorBaseObject* newVector(std::uint32_t length) override;
};

// Vectors of any other element type: atoms coerced to the element type.
class ObjectVectorObject final : public VectorBaseObject {
 public:
  // elementType: the class object of the element type, null for *.
  ObjectVectorObject(VTable* vtable, ScriptObject* prototype, ClassClosure* elementType);
  ~ObjectVectorObject() override;

  Atom getUintProperty(std::uint32_t index) override;
  void setUintProperty(std::uint32_t index, Atom value) override;
  void append(Atom value) override;
  void grow(std::uint32_t required, bool exact) override;
  VectorBaseObject* newVector(std::uint32_t length) override;

  [[nodiscard]] Atom elementAt(std::uint32_t index) const { return m_array[index]; }
  [[nodiscard]] ClassClosure* elementType() const;

  // ---- natives ----
  // A length equal to the current one changes nothing, fixed or not.
  void set_length(std::uint32_t newLength);
  Atom get_type();
  void set_type(Atom type);
  Atom pop();
  std::uint32_t unshift(const Atom* args, std::int32_t argc);
  void _reverse();
  void _spliceHelper(std::uint32_t insertPoint, std::uint32_t insertCount, std::uint32_t deleteCount, Atom args,
                     std::int32_t offset);

 private:
  // The value coerced to the element type (TypeError 1034).
  [[nodiscard]] Atom coerceElement(Atom value);
  void storeAt(std::uint32_t index, Atom value);

  Atom* m_array = nullptr;
  Atom m_type = 0;  // counted object atom of the element class, 0 for *
};

}  // namespace zemplar
