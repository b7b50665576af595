// vm/core/scope_chain.cpp: making and copying scope type chains and scope
// chains.
#include "vm/core/scope_chain.h"

#include <cassert>

#include "gc/gc.h"
#include "vm/core/dud_core.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"

namespace zemplar {

// ---- ScopeTypeChain ----

ScopeTypeChain* ScopeTypeChain::allocate(Vxgc::GC* gc, std::int32_t size, std::int32_t fullSize, Traits* traits) {
  // The entries lie directly behind the object, so the room is sized by fullSize, not size. The
  // reserved extra entry would otherwise fall outside the allocation.
  const std::size_t extra = std::size_t(fullSize) * sizeof(std::uintptr_t);
  return new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra) ScopeTypeChain(size, fullSize, traits);
}

ScopeTypeChain* ScopeTypeChain::make(Vxgc::GC* gc, Traits* traits, const ScopeTypeChain* outer, Traits* appended,
                                     Traits* extra) {
  return makeFromTypes(gc, traits, outer, nullptr, 0, 0, appended, extra);
}

ScopeTypeChain* ScopeTypeChain::makeFromTypes(Vxgc::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                              Traits* const* types, std::uint32_t count, std::uint32_t withCount,
                                              Traits* appended, Traits* extra) {
  assert(withCount <= count && "with scopes are among the given ones");
  const std::int32_t outerSize = outer != nullptr ? outer->m_size : 0;
  // With two outer entries, three given types and an appended traits, size is 6. An extra traits
  // raises only fullSize, to 7, and lands at index 6, which size() does not cover.
  const std::int32_t size = outerSize + std::int32_t(count) + (appended != nullptr ? 1 : 0);
  const std::int32_t fullSize = size + (extra != nullptr ? 1 : 0);
  ScopeTypeChain* chain = allocate(gc, size, fullSize, traits);
  std::uintptr_t* e = chain->entries();
  std::int32_t n = 0;
  // Raw words are copied, so the `with` bits come along. The loop stops at outer's size, not its
  // fullSize: outer's reserved extra entry is not inherited.
  for (; n < outerSize; ++n) e[n] = outer->entries()[n];
  for (std::uint32_t i = 0; i < count; ++i) {
    // With count 3 and withCount 1 only i = 2 is marked. The subtraction is unsigned, so a
    // withCount above count would wrap; the assertion above guards that.
    const bool with = i >= count - withCount;
    e[n++] = reinterpret_cast<std::uintptr_t>(types[i]) | (with ? 1 : 0);
  }
  if (appended != nullptr) e[n++] = reinterpret_cast<std::uintptr_t>(appended);
  if (extra != nullptr) e[n] = reinterpret_cast<std::uintptr_t>(extra);
  return chain;
}

ScopeTypeChain* ScopeTypeChain::withTraits(Vxgc::GC* gc, Traits* traits) {
  if (traits == m_traits) return this;
  ScopeTypeChain* copy = allocate(gc, m_size, m_fullSize, traits);
  // Runs to m_fullSize so the reserved extra entry is kept as well, and copies whole words so each
  // `with` bit survives.
  for (std::int32_t i = 0; i < m_fullSize; ++i) copy->entries()[i] = entries()[i];
  return copy;
}

// ---- ScopeChain ----

ScopeChain* ScopeChain::make(Vxgc::GC* gc, VTable* vtable, AbcEnv* abcEnv, ScopeTypeChain* types,
                             const ScopeChain* outer, Namespace* defaultXmlNamespace) {
  const std::size_t extra = std::size_t(types->size()) * sizeof(Atom);
  auto* chain = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra) ScopeChain(vtable, abcEnv, types);
  Vxgc::GC::writeBarrierRCInit(&chain->m_defaultXmlNamespace, defaultXmlNamespace);
  if (outer != nullptr) {
    // The shorter of the two sizes bounds the copy, so neither array is overrun. Scopes past it
    // stay zero from the zeroed allocation until storeScope fills them.
    const std::int32_t n = outer->size() < types->size() ? outer->size() : types->size();
    for (std::int32_t i = 0; i < n; ++i) DudCore::atomWriteBarrier(gc, chain, &chain->scopes()[i], outer->scopes()[i]);
  }
  return chain;
}

ScopeChain* ScopeChain::withVTable(Vxgc::GC* gc, VTable* vtable, AbcEnv* abcEnv, ScopeTypeChain* types) {
  // Given types do not matter here: when vtable and environment both match, this chain is returned
  // with the types it already has.
  if (vtable == m_vtable && abcEnv == m_abcEnv) return this;
  // Must come before the allocation, since the new chain's size is taken from these types.
  ScopeTypeChain* newTypes = types != nullptr ? types : m_scopeTypes->withTraits(gc, vtable->traits());
  const std::size_t extra = std::size_t(newTypes->size()) * sizeof(Atom);
  auto* chain = new (gc, Vxgc::kAllocZeroed | Vxgc::kAllocScanned, extra) ScopeChain(vtable, abcEnv, newTypes);
  Vxgc::GC::writeBarrierRCInit(&chain->m_defaultXmlNamespace, m_defaultXmlNamespace);
  const std::int32_t n = size() < newTypes->size() ? size() : newTypes->size();
  for (std::int32_t i = 0; i < n; ++i) DudCore::atomWriteBarrier(gc, chain, &chain->scopes()[i], scopes()[i]);
  return chain;
}

void ScopeChain::storeScope(Vxgc::GC* gc, std::int32_t index, Atom value) {
  assert(index >= 0 && index < size() && "a scope of the chain");
  // The atoms belong to this chain's own allocation, so the barrier names the chain as their
  // container.
  DudCore::atomWriteBarrier(gc, this, &scopes()[index], value);
}

}  // namespace zemplar
