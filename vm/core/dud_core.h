// vm/core/dud_core.h: zemplar::DudCore, the virtual machine instance, as far
// as values need it: its collector, the constant strings, the shared empty
// and one-unit strings, the NaN atom, the builtin traits table, and every
// operation on atoms (creation, ECMAScript conversions, equality, comparison,
// type tests, message texts and the atom write barriers).
//
// The core is a root over its own memory, so its pointer fields are scanned
// without barriers; its string fields are counted (RCPtr). Make it with new
// on a collector the calling thread holds (Vxgc::GCAutoEnter). The
// core-instance issue extends this class (intern tables, pools, caches, frames,
// host hooks); the constant strings here are not interned yet.
#pragma once

#include <cstdint>

#include "gc/gc.h"
#include "gc/gc_roots.h"
#include "gc/write_barrier.h"
#include "vm/core/atom.h"
#include "vm/core/traits.h"

namespace zemplar {

class E4XServices;
class E4XNode;
class Namespace;
class ScriptObject;
class String;

class DudCore : public Vxgc::GCRoot {
 public:
  // The constant strings, in the core's order.
  enum ConstantString : std::uint32_t {
    kConstructor,
    kEmpty,
    kTrue,
    kFalse,
    kUndefined,
    kNull,
    kToString,
    kToLocaleString,
    kValueOf,
    kLength,
    kObject,
    kFunction,
    kXml,
    kBoolean,
    kNumber,
    kString,
    kUri,
    kPrefix,
    kGlobal,
    kCallee,
    kNeedsDxns,
    kStar,
    kVersion,
    kAnonymous,
    kConstantStringCount
  };

  explicit DudCore(Vxgc::GC* gc);
  ~DudCore() override;

  [[nodiscard]] Vxgc::GC* getGC() const { return m_gc; }

  // ---- strings the core shares ----
  [[nodiscard]] String* constantString(ConstantString which) const { return m_constantStrings[which]; }
  // Null until construction has made it; string creators test it first.
  [[nodiscard]] String* emptyString() const { return m_emptyString; }
  // The one-unit string of a code below 128 (null during start-up).
  [[nodiscard]] String* singleCharString(std::uint32_t code) const {
    return m_singleCharStrings[code];
  }
  // "false" or "true" by a boolean atom.
  [[nodiscard]] String* booleanString(Atom booleanAtom) const {
    return m_falseTrueStrings[booleanAtom >> 3];
  }
  // Copies of Latin-1 bytes (length -1: NUL-terminated), of UTF-16 units
  // (automatic width, not strict) and a string over constant Latin-1 text.
  [[nodiscard]] String* newStringLatin1(const char* bytes, std::int32_t length = -1);
  [[nodiscard]] String* newStringUTF16(const char16_t* units, std::int32_t count);
  [[nodiscard]] String* newConstantStringLatin1(const char* text);

  // ---- builtin types and E4X ----
  [[nodiscard]] Traits* builtinTraits(BuiltinType type) const {
    return m_builtinTraits[std::uint32_t(type)];
  }
  void setBuiltinTraits(BuiltinType type, Traits* traits) {
    m_builtinTraits[std::uint32_t(type)] = traits;
  }
  void setE4XServices(E4XServices* services) { m_e4x = services; }
  [[nodiscard]] E4XServices* e4xServices() const { return m_e4x; }

  // ---- creation of atoms ----
  [[nodiscard]] Atom intToAtom(std::int32_t value);
  [[nodiscard]] Atom uintToAtom(std::uint32_t value);
  // An integer atom for integral values in the 29-bit range other than -0;
  // a new double box otherwise.
  [[nodiscard]] Atom doubleToAtom(double value);
  // Numbers unchanged; nulls 0, undefined NaN, booleans 0/1; others
  // through toNumber.
  [[nodiscard]] Atom toNumericAtom(Atom a);
  [[nodiscard]] Atom nanAtom() const { return m_nanNumberAtom; }
  // A new double box (never an integer atom).
  [[nodiscard]] Atom allocDouble(double value);

  // ---- conversions ----
  [[nodiscard]] double toNumber(Atom a);
  [[nodiscard]] std::int32_t toInt32(Atom a);
  [[nodiscard]] std::uint32_t toUint32(Atom a) { return std::uint32_t(toInt32(a)); }
  // ECMAScript ToInt32: modulo 2^32, NaN and infinities 0.
  [[nodiscard]] static std::int32_t doubleToInt32(double d);
  [[nodiscard]] bool toBoolean(Atom a) const;
  [[nodiscard]] Atom toBooleanAtom(Atom a) const { return atom::fromBoolean(toBoolean(a)); }
  [[nodiscard]] Atom toPrimitive(Atom a);
  [[nodiscard]] String* atomToString(Atom a);
  // Null for nulls and undefined.
  [[nodiscard]] String* toStringOrNull(Atom a);
  [[nodiscard]] String* typeOf(Atom a);
  // a followed by b; a null operand counts as "null".
  [[nodiscard]] String* concatStrings(String* a, String* b);
  [[nodiscard]] String* intToString(std::int32_t value);
  [[nodiscard]] String* uintToString(std::uint32_t value);
  // Lower-case hexadecimal, no prefix.
  [[nodiscard]] String* intToHexString(std::uint32_t value);
  // The number text of a double (shortest form).
  [[nodiscard]] String* doubleToString(double value);
  // True and the index when the string is an array index (cached in it).
  [[nodiscard]] static bool getIndexFromString(String* s, std::uint32_t& index);

  // ---- comparison and type tests ----
  // ==, === and <, as boolean atoms (compare: undefined when either side is NaN).
  [[nodiscard]] Atom equals(Atom a, Atom b);
  [[nodiscard]] Atom strictEquals(Atom a, Atom b);
  [[nodiscard]] Atom compare(Atom a, Atom b);
  // The `is` test; a null traits (*) accepts everything.
  [[nodiscard]] bool istype(Atom a, const Traits* t) const;
  [[nodiscard]] static bool isBuiltinTypeObject(Atom a, BuiltinType type);
  [[nodiscard]] static bool isBuiltinTypeMask(Atom a, std::uint32_t mask);
  [[nodiscard]] static ScriptObject* asXML(Atom a);
  [[nodiscard]] static ScriptObject* asXMLList(Atom a);
  [[nodiscard]] static ScriptObject* asQName(Atom a);
  [[nodiscard]] E4XNode* xmlNodeOf(Atom a) const;
  [[nodiscard]] static bool isDictionaryObject(Atom a);

  // ---- text for diagnostics ----
  [[nodiscard]] String* formatAtom(Atom a);
  [[nodiscard]] String* toErrorString(Atom a) { return formatAtom(a); }

  // ---- barriers: every store of an atom into collected memory ----
  // Releases the old value, counts the new one, applies the marking barrier
  // to the container (when the new value points into the heap), stores.
  static void atomWriteBarrier(Vxgc::GC* gc, const void* container, Atom* field, Atom value);
  // The same for a field known to hold nothing counted.
  static void atomWriteBarrierInit(Vxgc::GC* gc, const void* container, Atom* field, Atom value);
  // Releases the field's reference and stores 0.
  static void clearAtomField(Atom* field);
  static void clearAtoms(Atom* atoms, std::uint32_t count);

 private:
  [[nodiscard]] Atom equalsSameKind(Atom a, Atom b);

  Vxgc::GC* m_gc;
  E4XServices* m_e4x = nullptr;
  Vxgc::RCPtr<String> m_falseTrueStrings[2];
  Traits* m_builtinTraits[kBuiltinTypeCount] = {};
  Vxgc::RCPtr<String> m_constantStrings[kConstantStringCount];
  Atom m_nanNumberAtom = 0;
  Vxgc::RCPtr<String> m_singleCharStrings[128];
  Vxgc::RCPtr<String> m_emptyString;
};

}  // namespace zemplar
