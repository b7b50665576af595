// vm/core/native_initializer.h: zemplar::NativeInitializer, the per-block
// lookup object over a precompiled block's records, alive while the block is
// read: the native method and native class tables indexed by method and class
// index, and the compiled-function table of the descriptor. The reader asks it
// how each method is bound. A block loaded from content gets one with no
// native methods or classes: its methods bind only to compiled functions.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/method_info.h"

namespace zemplar {

class DudCore;
class Domain;
class PoolObject;
class Multiname;

class NativeInitializer {
 public:
  // Counts of 2^30 or more abort as too large.
  NativeInitializer(DudCore* core, const CompiledAbcInfo* info, std::uint32_t methodCount, std::uint32_t classCount);
  ~NativeInitializer();
  NativeInitializer(const NativeInitializer&) = delete;
  NativeInitializer& operator=(const NativeInitializer&) = delete;

  // Enter every row before the terminator; an index not below the count
  // given at construction is a fault of the generated tables.
  void fillInMethods(const NativeMethodEntry* table);
  void fillInClasses(const NativeClassEntry* table);

  // The native record of method i, or null.
  [[nodiscard]] const NativeMethodEntry* getNativeInfo(std::uint32_t i) const {
    return i < m_methodCount ? m_methods[i] : nullptr;
  }
  [[nodiscard]] const NativeClassEntry* getNativeClassInfo(std::uint32_t i) const {
    return i < m_classCount ? m_classes[i] : nullptr;
  }
  // Whether method i has a compiled function.
  [[nodiscard]] bool hasCompiledCode(std::uint32_t i) const {
    return m_info != nullptr && m_info->compiledMethod(i) != nullptr;
  }
  // Compiled code of method i (one with hasCompiledCode): the function as
  // handler, the invoker chosen by the declared return type (the Number
  // invoker when numberResult) as thunk, and the call entry.
  void getCompiledInfo(MethodInfo::NativeInfo& out, std::uint32_t i, bool numberResult) const;
  // Whether a declared return type names the core's Number traits: its name,
  // in a namespace of Number's URI and kind. False while the core has no
  // Number traits (the builtin block is being read).
  [[nodiscard]] bool namesNumber(const Multiname& returnType) const;

  // Reads the block with this initializer: the pool is builtin when the
  // counts are not both 0.
  PoolObject* parseBuiltinABC(Domain* domain);

  [[nodiscard]] const CompiledAbcInfo* info() const { return m_info; }
  [[nodiscard]] std::uint32_t methodCount() const { return m_methodCount; }
  [[nodiscard]] std::uint32_t classCount() const { return m_classCount; }

 private:
  DudCore* m_core;
  const CompiledAbcInfo* m_info;
  const NativeMethodEntry** m_methods;
  const NativeClassEntry** m_classes;
  std::uint32_t m_methodCount;
  std::uint32_t m_classCount;
};

// The API bits of builtin code (the builtin and class-library blocks): every
// configured version.
[[nodiscard]] std::uint32_t builtinApiBits(DudCore* core);

}  // namespace zemplar
