// vm/core/native_initializer.cpp: the lookup object of a block's records.
#include "vm/core/native_initializer.h"

#include <cassert>

#include "gc/gc.h"
#include "gc/gc_heap.h"
#include "vm/core/abc_parser.h"
#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/runtime_entries.h"
#include "vm/core/script_buffer.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

template <typename T>
T** allocateTable(DudCore* core, std::uint32_t count) {
  // With 4-byte pointers, 2^30 entries would be 2^32 bytes and wrap a 32-bit size to 0.
  if (count >= (1u << 30)) core->getGC()->getHeap()->signalObjectTooLarge();
  // A count of 0 still allocates one entry. Zeroed entries are what lets getNativeInfo and
  // getNativeClassInfo answer null for an index no row filled.
  return static_cast<T**>(core->getGC()->alloc(std::size_t(count ? count : 1) * sizeof(T*), Vxgc::kAllocZeroed));
}

}  // namespace

NativeInitializer::NativeInitializer(DudCore* core, const CompiledAbcInfo* info, std::uint32_t methodCount,
                                     std::uint32_t classCount)
    : m_core(core),
      m_info(info),
      m_methods(const_cast<const NativeMethodEntry**>(allocateTable<const NativeMethodEntry>(core, methodCount))),
      m_classes(const_cast<const NativeClassEntry**>(allocateTable<const NativeClassEntry>(core, classCount))),
      m_methodCount(methodCount),
      m_classCount(classCount) {}

// Only the two lookup tables are owned; the rows they point to and the descriptor are not freed.
NativeInitializer::~NativeInitializer() {
  Vxgc::GC::free(m_methods);
  Vxgc::GC::free(m_classes);
}

void NativeInitializer::fillInMethods(const NativeMethodEntry* table) {
  // The row's address is stored, not a copy, so the table must outlive this object. If two rows
  // share an index, the later one wins.
  for (const NativeMethodEntry* e = table; e->methodId != -1; ++e) {
    assert(e->methodId >= 0 && std::uint32_t(e->methodId) < m_methodCount && "generated native table");
    m_methods[e->methodId] = e;
  }
}

void NativeInitializer::fillInClasses(const NativeClassEntry* table) {
  for (const NativeClassEntry* e = table; e->classIndex != -1; ++e) {
    assert(e->classIndex >= 0 && std::uint32_t(e->classIndex) < m_classCount && "generated class table");
    m_classes[e->classIndex] = e;
  }
}

void NativeInitializer::getCompiledInfo(MethodInfo::NativeInfo& out, std::uint32_t i, bool numberResult) const {
  const CompiledMethodEntry* const compiled = m_info != nullptr ? m_info->compiledMethod(i) : nullptr;
  assert(compiled != nullptr && "a method with compiled code");
  // Resetting first keeps values from an earlier use of the record out of the fields not set
  // below.
  out = MethodInfo::NativeInfo{};
  out.handler = compiled->function;
  out.callEntry = compiled->call;
  out.thunk = numberResult ? &invokeCompiledMethodNumber : &invokeCompiledMethod;
}

bool NativeInitializer::namesNumber(const Multiname& returnType) const {
  const Traits* number = m_core->builtinTraits(BuiltinType::Number);
  // Names are compared by pointer, which relies on both being interned.
  if (number == nullptr || number->ns() == nullptr || returnType.getName() != number->name()) return false;
  for (std::uint32_t k = 0; k < returnType.namespaceCount(); ++k) {
    const Namespace* ns = returnType.getNamespace(k);
    // One matching namespace of the set is enough, and it may be a different object from Number's
    // own.
    if (ns != nullptr && ns->uriWord() == number->ns()->uriWord()) return true;
  }
  return false;
}

// Needs a descriptor: m_info is read here without the null test that hasCompiledCode makes.
PoolObject* NativeInitializer::parseBuiltinABC(Domain* domain) {
  auto* code = new (m_core->getGC(), 0) ConstDataScriptBufferImpl(m_info->abcData, m_info->abcLength);
  return AbcParser::decodeAbc(m_core, code, nullptr, domain, this, builtinApiBits(m_core));
}

std::uint32_t builtinApiBits(DudCore* core) {
  // Builtin definitions are visible to code of every configured version.
  const std::int32_t n = core->apiCount();
  // One bit per version, from bit 0: three versions give 7. Counts from 32 up are handled apart
  // because shifting a 32-bit value by 32 is undefined. With no versions configured, the current
  // one is used.
  return n > 0 ? (n >= 32 ? ~0u : (1u << n) - 1) : core->currentApi();
}

}  // namespace zemplar
