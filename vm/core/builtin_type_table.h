// vm/core/builtin_type_table.h: zemplar::BuiltinTypeTable, the core's direct
// references to the builtin types. The instance types are taken from the
// builtin block between its instance and class sections (null and void are
// made here), the class types of Math, Number, int, uint, Boolean, String
// and Vector after its class section, and the empty scope type chains of
// Object and Class with the instance types. Entries stay null when the
// block lacks the type. The record is a field of the core (a root).
#pragma once

#include <cstdint>

#include "vm/core/traits.h"

namespace zemplar {

class PoolObject;
class ScopeTypeChain;

class BuiltinTypeTable {
 public:
  // The classes whose class types are kept, in table order.
  static constexpr std::uint32_t kClassTypeCount = 7;

  // Zeroes every entry (core construction).
  void clear();
  // Step one, while the first (builtin) block is read, after its instances:
  // null and void, the named instance types with their builtin type ids, the
  // dynamic bit off on XML and XMLList, the builtin-pool flag off on Error,
  // MethodClosure and the vector types, the typed vectors renamed
  // "Vector.<...>", and the two empty scope type chains.
  void takeInstanceTypes(PoolObject* pool);
  // Step two, after the block's classes: the first class traits of the pool
  // named "Math$", "Number$", "int$", "uint$", "Boolean$", "String$" and
  // "Vector$".
  void takeClassTypes(PoolObject* pool);

  [[nodiscard]] Traits* instanceType(BuiltinType type) const { return m_instanceTypes[std::uint32_t(type)]; }
  void setInstanceType(BuiltinType type, Traits* traits) { m_instanceTypes[std::uint32_t(type)] = traits; }
  // The class type of Math, Number, int, uint, Boolean, String or Vector (by
  // the builtin type of its instances); null for every other type and until
  // step two ran.
  [[nodiscard]] Traits* classType(BuiltinType instanceType) const;
  [[nodiscard]] ScopeTypeChain* objectScopeTypes() const { return m_objectScopeTypes; }
  [[nodiscard]] ScopeTypeChain* classScopeTypes() const { return m_classScopeTypes; }

 private:
  Traits* m_instanceTypes[kBuiltinTypeCount] = {};
  Traits* m_classTypes[kClassTypeCount] = {};
  ScopeTypeChain* m_objectScopeTypes = nullptr;
  ScopeTypeChain* m_classScopeTypes = nullptr;
};

}  // namespace zemplar
