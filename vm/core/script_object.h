// vm/core/script_object.h: zemplar::ScriptObject, the base of every
// ActionScript object. It holds its vtable (which gives its traits), its
// delegate (the prototype; null ends the chain) and, behind its native part,
// the instance area its traits lay out: the slots at the offsets of the
// traits' slot layout and, for dynamic types, the dynamic-property table at
// the traits' table offset. Its virtual operations are the protocol through
// which the VM, compiled code and the class library read, write, call,
// construct, enumerate and print objects; subclasses override them.
//
// Dynamic property keys are interned Strings or, for names that spell an
// array index below 2^28, the integer atom of the index, so "5" and 5 name
// the same property. An object is allocated with its traits' extra size
// (createInstance); the traits must be resolved.
//
// Cheap to include: atoms, the counted-object base and forward declarations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/scriptable_object.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

class CodeContext;
class DudCore;
class GlobalMemoryProvider;
class InlineHashtable;
class MethodEnv;
class Multiname;
class String;
class Toplevel;

class ScriptObject : public ZemplarScriptableObject {
 public:
  // Keys below this are stored as integer atoms.
  static constexpr std::uint32_t kIntegerKeyLimit = 1u << 28;

  // Make with new (gc, flags, traits' extra size). The delegate is counted.
  explicit ScriptObject(VTable* vtable, ScriptObject* delegate = nullptr);
  // The same with the dynamic table made at once with this capacity, its
  // array behind the instance area when the allocation has room for it.
  ScriptObject(VTable* vtable, ScriptObject* delegate, std::int32_t capacity);
  // Releases the delegate, then the slots and the table (Traits::clearInstance).
  ~ScriptObject() override;

  // Allocation on a collector as for every counted object, or construction
  // in memory made for the object (allocScriptObject, the class factories).
  using ZemplarScriptableObject::operator new;
  using ZemplarScriptableObject::operator delete;
  static void* operator new(std::size_t, void* memory) { return memory; }
  static void operator delete(void*, void*) {}

  [[nodiscard]] Atom toAtom() const override { return atom::fromPointer(this, AtomKind::Object); }
  [[nodiscard]] std::uint32_t bytesUsed() const override;

  // ---- the virtual protocol (defaults raise or answer as documented) ----
  // TypeError 1016.
  virtual Atom getDescendants(const Multiname* name);
  // getMultinameProperty, then the value's call (TypeError 1006 when not
  // an object). argv[0] is set to this object.
  virtual Atom callProperty(const Multiname* name, std::int32_t argc, Atom* argv);
  // The same with construct (TypeError 1007).
  virtual Atom constructProperty(const Multiname* name, std::int32_t argc, Atom* argv);
  // Dynamic lookup along the prototype chain; undefined when absent. Sealed
  // objects: getAtomPropertyFromProtoChain from the delegate.
  virtual Atom getAtomProperty(Atom name);
  // Lookup from start along its chain; ReferenceError 1069 when absent.
  virtual Atom getAtomPropertyFromProtoChain(Atom name, ScriptObject* start, Traits* traits);
  // Adds or replaces a dynamic property; sealed: ReferenceError 1056.
  virtual void setAtomProperty(Atom name, Atom value);
  // Dynamic: removes (true even when absent); sealed: false.
  virtual bool deleteAtomProperty(Atom name);
  // Own table only.
  virtual bool hasAtomProperty(Atom name);
  virtual bool getAtomPropertyIsEnumerable(Atom name);
  // Sealed: ReferenceError 1056.
  virtual void setAtomPropertyIsEnumerable(Atom name, bool enumerable);
  // Public single names go to the atom operations; others raise 1069 (1081
  // for namespace sets), 1056, or answer false.
  virtual Atom getMultinameProperty(const Multiname* name);
  virtual void setMultinameProperty(const Multiname* name, Atom value);
  virtual bool deleteMultinameProperty(const Multiname* name);
  virtual bool hasMultinameProperty(const Multiname* name);
  // Indices below 2^28 are integer keys; larger ones their decimal String.
  virtual Atom getUintProperty(std::uint32_t index);
  virtual void setUintProperty(std::uint32_t index, Atom value);
  virtual bool delUintProperty(std::uint32_t index);
  virtual bool hasUintProperty(std::uint32_t index);
  // The primitive value: valueOf first (defaultValue) or toString first
  // (defaultValueString, converted to a String); TypeError 1050 when both
  // give objects.
  virtual Atom defaultValue();
  virtual Atom defaultValueString();
  // TypeError 1006 / 1007.
  virtual Atom call(std::int32_t argc, Atom* argv);
  virtual Atom construct(std::int32_t argc, Atom* argv);
  // Enumeration of the own dynamic properties (1-based indices, 0 ends):
  // the key (null String atom when none), the value (undefined when none).
  virtual Atom nextName(std::int32_t index);
  virtual Atom nextValue(std::int32_t index);
  virtual std::int32_t nextNameIndex(std::int32_t index);
  // TypeError 1127.
  virtual Atom applyTypeArgs(std::int32_t argc, Atom* argv);
  virtual bool isMethodClosure() { return false; }
  // On class objects: a new instance of ivtable; a native base class (the
  // last value of the class's scope) makes the native instance.
  virtual ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype);
  // "[object " + class name + "]".
  virtual String* defaultToString();
  virtual CodeContext* getFunctionCodeContext() { return nullptr; }
  virtual GlobalMemoryProvider* getGlobalMemoryProvider() { return nullptr; }
  // Text for messages: the type's name, "@" and the object's number (never
  // its address: content reads error messages).
  virtual String* format(DudCore* core);
  virtual MethodEnv* getCallMethodEnv() { return nullptr; }

  // ---- non-virtual ----
  [[nodiscard]] VTable* vtable() const { return m_vtable; }
  // Null when the vtable has no traits.
  [[nodiscard]] Traits* traits() const { return m_vtable != nullptr ? m_vtable->traits() : nullptr; }
  // BuiltinType::None for an object without traits.
  [[nodiscard]] BuiltinType builtinType() const {
    const Traits* t = traits();
    return t != nullptr ? t->builtinType() : BuiltinType::None;
  }
  [[nodiscard]] DudCore* core() const;
  [[nodiscard]] Toplevel* toplevel() const { return m_vtable != nullptr ? m_vtable->toplevel() : nullptr; }
  [[nodiscard]] ScriptObject* getDelegate() const { return m_delegate; }
  void setDelegate(ScriptObject* delegate);
  // The dynamic table (made on first use); only for dynamic types.
  [[nodiscard]] InlineHashtable* getTable();
  // Slot i by its storage kind; setSlotAtom coerces (TypeError 1034).
  [[nodiscard]] Atom getSlotAtom(std::uint32_t i);
  void setSlotAtom(std::uint32_t i, Atom value);
  // The object of an object slot, or of an atom slot holding one; else null.
  [[nodiscard]] ScriptObject* getSlotObject(std::uint32_t i);

 private:
  // The key a name is stored under.
  [[nodiscard]] static Atom propertyKey(Atom name);
  // Searches start and its delegates; true and the value when found.
  [[nodiscard]] static bool findInChain(ScriptObject* start, Atom key, Atom& value);
  // Calls the public method, accessor, slot or dynamic property `name` with
  // no arguments; TypeError 1006 when it is not callable.
  Atom callPublic(String* name);
  [[noreturn]] void referenceError(std::int32_t id, String* name);

  VTable* m_vtable;
  ScriptObject* m_delegate = nullptr;  // counted
};

// Memory for an instance of a native type of fixedSize bytes with the slot
// area its traits add beyond the native part: zeroed, scanned, finalised and
// counted, on the traits' collector. The traits are resolved first.
[[nodiscard]] void* allocScriptObject(VTable* vtable, std::size_t fixedSize);

}  // namespace zemplar
