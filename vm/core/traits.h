// vm/core/traits.h: the part of zemplar::Traits that value conversions read:
// the builtin type id, the flags byte and the supertype relation. The traits
// issue adds names, slots, bindings, resolution and the supertype display;
// until then a traits is a plain record with a base and a list of secondary
// supertypes (interfaces).
#pragma once

#include <cstdint>

namespace zemplar {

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
  static constexpr std::uint8_t kDictionary = 0x10;  // any value is a property key

  Traits(BuiltinType type, Traits* base, std::uint8_t flags = 0,
         Traits* const* secondaryTypes = nullptr)
      : m_builtinType(type), m_flags(flags), m_base(base), m_secondaryTypes(secondaryTypes) {}

  [[nodiscard]] BuiltinType builtinType() const { return m_builtinType; }
  [[nodiscard]] std::uint8_t flags() const { return m_flags; }
  [[nodiscard]] Traits* base() const { return m_base; }

  // This type is t or derives from it (through bases or secondary types).
  [[nodiscard]] bool isSubtypeOf(const Traits* t) const;

 private:
  BuiltinType m_builtinType;
  std::uint8_t m_flags;
  Traits* m_base;
  Traits* const* m_secondaryTypes;  // null-terminated, or null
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
