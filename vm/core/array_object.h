// vm/core/array_object.h: zemplar::ArrayObject, the native instance of
// Array. Its elements live in two parts: the dense part, a gap-free run of
// atoms for the indices 0 to count - 1, and the sparse part, the object's
// ordinary dynamic-property table, for every other index. The length is kept
// apart from both. Index names go to the dense part where they can; storing
// up to the lowest sparse index (m_lowSparse) moves the sparse run that
// follows into the dense part; enumeration lists the dense part first.
//
// Invariants: count <= length; the dense part has no hole (deleting inside
// it moves the elements above into the sparse part); m_lowSparse is 0 or the
// lowest index held in the sparse part. The dense/sparse rules apply to
// dynamic arrays (Array itself; a sealed subclass keeps the base object's
// behaviour).
#pragma once

#include <cstdint>

#include "vm/core/atom_list.h"
#include "vm/core/script_object.h"

namespace zemplar {

class ClassClosure;

class ArrayObject : public ScriptObject {
 public:
  // Make in allocScriptObject(vtable, sizeof(ArrayObject)) memory; dense
  // storage for `capacity` elements (none for 0).
  ArrayObject(VTable* vtable, ScriptObject* prototype, std::uint32_t capacity);
  ~ArrayObject() override;
  // A new empty array of the Array class object (or a subclass of it) with
  // dense storage for `capacity`.
  [[nodiscard]] static ArrayObject* create(ClassClosure* arrayClass, std::uint32_t capacity);

  [[nodiscard]] std::uint32_t bytesUsed() const override;
  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool deleteAtomProperty(Atom name) override;
  bool hasAtomProperty(Atom name) override;
  bool getAtomPropertyIsEnumerable(Atom name) override;
  Atom getUintProperty(std::uint32_t index) override;
  void setUintProperty(std::uint32_t index, Atom value) override;
  bool delUintProperty(std::uint32_t index) override;
  bool hasUintProperty(std::uint32_t index) override;
  // Dense indices first (as numbers), then the dynamic table.
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;
  // "[]@" and the object's number.
  String* format(DudCore* core) override;

  [[nodiscard]] virtual std::uint32_t getLength() const { return m_length; }
  // Cutting drops every element at or above the new length; growing adds
  // nothing. No effect on a sealed array.
  virtual void setLength(std::uint32_t newLength);

  // The element store of every write path.
  void storeElement(std::uint32_t index, Atom value);
  // A negative index reads the property of its decimal name.
  [[nodiscard]] Atom getIntProperty(std::int32_t index);
  // Appends; returns the new length.
  std::uint32_t push(const Atom* args, std::int32_t argc);
  // Removes and returns the last element (undefined when empty).
  Atom pop();
  // Inserts in front in argument order; returns the new length.
  std::uint32_t unshift(const Atom* args, std::int32_t argc);

  // ---- natives ----
  std::uint32_t get_length() { return getLength(); }
  void set_length(std::uint32_t newLength) { setLength(newLength); }

  // ---- the dense part, for the Array natives ----
  [[nodiscard]] bool isDynamicArray() const;
  // The length equals the dense count: no holes, nothing sparse below it.
  [[nodiscard]] bool isSimpleDense() const { return m_dense.length() == m_length; }
  [[nodiscard]] std::uint32_t denseCount() const { return m_dense.length(); }
  [[nodiscard]] std::uint32_t lowSparse() const { return m_lowSparse; }
  [[nodiscard]] AtomList& dense() { return m_dense; }
  // Sets the length field alone (the natives that edit the dense part).
  void setLengthField(std::uint32_t length) { m_length = length; }

 private:
  // True and the index for a non-negative integer atom or an array-index
  // string.
  static bool indexOf(Atom name, std::uint32_t& index);
  void migrateSparseToDense();
  // Enters one element in the sparse part under its sparse key.
  void enterSparse(std::uint32_t index, Atom value);
  // Recomputes m_lowSparse from the keys of the sparse part.
  void rescanLowSparse();
  // Removes the sparse index keys at or above `from`.
  void dropSparseFrom(std::uint32_t from);

  AtomList m_dense;
  std::uint32_t m_lowSparse = 0;
  std::uint32_t m_length = 0;
};

}  // namespace zemplar
