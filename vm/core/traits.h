// vm/core/traits.h: the part of zemplar::Traits that value conversions and
// the ABC reader use: the builtin type id, the flags byte, the supertype
// relation, and for the traits the reader creates their identity (pool,
// namespace, name, kind), initialiser, class/instance link, native sizes and
// class factory. The traits issue adds slots, bindings, resolution and the
// supertype display; until then a traits is a record with a base and a list
// of secondary supertypes (interfaces). Traits made by the reader live on the
// collector (newTraits); value tests also build them on the stack.
#pragma once

#include <cstdint>

#include "gc/gc.h"
#include "vm/core/NativeTables.h"

namespace zemplar {

class DudCore;
class MethodInfo;
class Namespace;
class PoolObject;
class String;

// Where a traits stands: the kind of object it describes.
enum class TraitsPosType : std::uint8_t {
  Instance = 0,
  Class = 1,
  Script = 2,
  Catch = 3,
  Activation = 4,
  Interface = 7,
};

// Builtin type ids, in the order of the core's builtin type table.
enum class BuiltinType : std::uint8_t {
  None = 0,
  Array = 1,
  Boolean = 2,
  Class = 3,
  Date = 4,
  Error = 5,
  Function = 6,
  Int = 7,
  Math = 8,
  MethodClosure = 9,
  Namespace = 10,
  Null = 11,
  Number = 12,
  Object = 13,
  QName = 14,
  RegExp = 15,
  String = 16,
  Uint = 17,
  Vector = 18,
  VectorDouble = 19,
  VectorInt = 20,
  VectorObject = 21,
  VectorUint = 22,
  Void = 23,
  XMLList = 24,
  XML = 25,
};
constexpr std::uint32_t kBuiltinTypeCount = 26;

[[nodiscard]] constexpr std::uint32_t builtinTypeBit(BuiltinType t) { return 1u << std::uint32_t(t); }

class Traits {
 public:
  // Flags byte.
  static constexpr std::uint8_t kDynamic = 0x01;     // instances carry dynamic properties
  static constexpr std::uint8_t kFinal = 0x02;       // no class may extend it
  static constexpr std::uint8_t kDictionary = 0x10;  // any value is a property key

  Traits(BuiltinType type, Traits* base, std::uint8_t flags = 0,
         Traits* const* secondaryTypes = nullptr)
      : m_builtinType(type), m_flags(flags), m_base(base), m_secondaryTypes(secondaryTypes) {}

  // A traits of a loaded block, on the pool's collector.
  [[nodiscard]] static Traits* newTraits(DudCore* core, PoolObject* pool, Traits* base, TraitsPosType posType,
                                         std::uint32_t traitsPos, std::uint16_t sizeofInstance,
                                         std::uint16_t offsetofSlots);

  [[nodiscard]] BuiltinType builtinType() const { return m_builtinType; }
  void setBuiltinType(BuiltinType type) { m_builtinType = type; }
  [[nodiscard]] std::uint8_t flags() const { return m_flags; }
  void setFlag(std::uint8_t flag, bool on) { m_flags = on ? std::uint8_t(m_flags | flag) : std::uint8_t(m_flags & ~flag); }
  [[nodiscard]] bool isDynamic() const { return (m_flags & kDynamic) != 0; }
  [[nodiscard]] bool isFinal() const { return (m_flags & kFinal) != 0; }
  [[nodiscard]] Traits* base() const { return m_base; }

  // This type is t or derives from it (through bases or secondary types).
  [[nodiscard]] bool isSubtypeOf(const Traits* t) const;

  // ---- identity (traits of a loaded block) ----
  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] PoolObject* pool() const { return m_pool; }
  [[nodiscard]] TraitsPosType posType() const { return m_posType; }
  [[nodiscard]] bool isInterface() const { return m_posType == TraitsPosType::Interface; }
  // Offset of the traits list in the block (0 for traits the system made).
  [[nodiscard]] std::uint32_t traitsPos() const { return m_traitsPos; }
  [[nodiscard]] Namespace* ns() const { return m_ns; }
  [[nodiscard]] String* name() const { return m_name; }
  [[nodiscard]] Namespace* protectedNamespace() const { return m_protectedNs; }
  void setName(Namespace* ns, String* name);
  void setProtectedNamespace(Namespace* ns) { store(&m_protectedNs, ns); }
  [[nodiscard]] MethodInfo* init() const { return m_init; }
  void setInit(MethodInfo* init) { store(&m_init, init); }
  // The instance traits of a class traits; null otherwise.
  [[nodiscard]] Traits* itraits() const { return m_itraits; }
  void setItraits(Traits* itraits) { store(&m_itraits, itraits); }
  // The initialiser of the script a script traits belongs to.
  [[nodiscard]] MethodInfo* owningScript() const { return m_owningScript; }
  void setOwningScript(MethodInfo* script) { store(&m_owningScript, script); }
  [[nodiscard]] NativeClassFactory creator() const { return m_creator; }
  void setCreator(NativeClassFactory creator) { m_creator = creator; }
  [[nodiscard]] std::uint16_t sizeofInstance() const { return m_sizeofInstance; }
  [[nodiscard]] std::uint16_t offsetofSlots() const { return m_offsetofSlots; }
  // Offset of the metadata list of the trait that names this class, or 0.
  [[nodiscard]] std::uint32_t metadataPos() const { return m_metadataPos; }
  void setMetadataPos(std::uint32_t pos) { m_metadataPos = pos; }

 private:
  template <typename T>
  void store(T** field, T* value) {
    if (m_gc != nullptr)
      Vxgc::GC::writeBarrierContainer(m_gc, this, field, value);
    else
      *field = value;
  }

  BuiltinType m_builtinType;
  std::uint8_t m_flags;
  Traits* m_base;
  Traits* const* m_secondaryTypes;  // null-terminated, or null
  Vxgc::GC* m_gc = nullptr;         // set for traits on a collector
  DudCore* m_core = nullptr;
  PoolObject* m_pool = nullptr;
  TraitsPosType m_posType = TraitsPosType::Instance;
  std::uint16_t m_sizeofInstance = 0;
  std::uint16_t m_offsetofSlots = 0;
  std::uint32_t m_traitsPos = 0;
  std::uint32_t m_metadataPos = 0;
  Namespace* m_ns = nullptr;         // interned or held by the pool
  String* m_name = nullptr;          // interned
  Namespace* m_protectedNs = nullptr;
  MethodInfo* m_init = nullptr;
  Traits* m_itraits = nullptr;
  MethodInfo* m_owningScript = nullptr;
  NativeClassFactory m_creator = nullptr;
};

inline bool Traits::isSubtypeOf(const Traits* t) const {
  for (const Traits* type = this; type != nullptr; type = type->m_base) {
    if (type == t) return true;
    if (type->m_secondaryTypes == nullptr) continue;
    for (Traits* const* s = type->m_secondaryTypes; *s != nullptr; ++s) {
      if ((*s)->isSubtypeOf(t)) return true;
    }
  }
  return false;
}

}  // namespace zemplar
