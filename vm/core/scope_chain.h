// vm/core/scope_chain.h: the scopes a method runs in. zemplar::ScopeTypeChain
// is the static shape (one traits per scope, bit 0 marking a `with` scope,
// plus an optional reserved extra entry past the counted ones);
// zemplar::ScopeChain holds the run-time scope values (atoms, outermost first)
// with the vtable and ABC environment of the code that runs in them and the
// default XML namespace. Both are copied only when the vtable, environment or
// traits differ.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/atom.h"

namespace zemplar {

class AbcEnv;
class Namespace;
class Traits;
class VTable;

class ScopeTypeChain : public Vxgc::GCObject {
 public:
  // outer's entries, then the appended traits; the extra traits sits in a
  // reserved entry after them, not counted in size. (The form that appends a
  // verifier frame's scopes belongs to the verifier.)
  [[nodiscard]] static ScopeTypeChain* make(Vxgc::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                            Traits* appended, Traits* extra);
  // outer's entries, then count traits of which the last withCount are
  // `with` scopes, then the appended traits; extra as for make.
  [[nodiscard]] static ScopeTypeChain* makeFromTypes(Vxgc::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                                     Traits* const* types, std::uint32_t count,
                                                     std::uint32_t withCount, Traits* appended, Traits* extra);
  // This chain when the traits are the same, else a copy with the new traits.
  [[nodiscard]] ScopeTypeChain* withTraits(Vxgc::GC* gc, Traits* traits);

  [[nodiscard]] std::int32_t size() const { return m_size; }
  [[nodiscard]] std::int32_t fullSize() const { return m_fullSize; }
  [[nodiscard]] Traits* traits() const { return m_traits; }
  [[nodiscard]] Traits* entryTraits(std::int32_t i) const {
    return reinterpret_cast<Traits*>(entries()[i] & ~std::uintptr_t(1));
  }
  [[nodiscard]] bool isWith(std::int32_t i) const { return (entries()[i] & 1) != 0; }

 private:
  ScopeTypeChain(std::int32_t size, std::int32_t fullSize, Traits* traits)
      : m_size(size), m_fullSize(fullSize), m_traits(traits) {}
  [[nodiscard]] static ScopeTypeChain* allocate(Vxgc::GC* gc, std::int32_t size, std::int32_t fullSize, Traits* traits);
  [[nodiscard]] std::uintptr_t* entries() { return reinterpret_cast<std::uintptr_t*>(this + 1); }
  [[nodiscard]] const std::uintptr_t* entries() const { return reinterpret_cast<const std::uintptr_t*>(this + 1); }

  std::int32_t m_size;
  std::int32_t m_fullSize;
  Traits* m_traits;
  // fullSize entries follow.
};

class ScopeChain : public Vxgc::GCObject {
 public:
  // Room for types' size scope values; outer's values are copied first.
  [[nodiscard]] static ScopeChain* make(Vxgc::GC* gc, VTable* vtable, AbcEnv* abcEnv, ScopeTypeChain* types,
                                        const ScopeChain* outer, Namespace* defaultXmlNamespace);
  // This chain when vtable and environment are the same; else a copy for
  // them (types: the given ones, or these cloned with the vtable's traits).
  [[nodiscard]] ScopeChain* withVTable(Vxgc::GC* gc, VTable* vtable, AbcEnv* abcEnv, ScopeTypeChain* types = nullptr);
  void storeScope(Vxgc::GC* gc, std::int32_t index, Atom value);

  [[nodiscard]] VTable* vtable() const { return m_vtable; }
  [[nodiscard]] AbcEnv* abcEnv() const { return m_abcEnv; }
  [[nodiscard]] ScopeTypeChain* scopeTypes() const { return m_scopeTypes; }
  [[nodiscard]] Namespace* defaultXmlNamespace() const { return m_defaultXmlNamespace; }
  [[nodiscard]] std::int32_t size() const { return m_scopeTypes->size(); }
  [[nodiscard]] Atom getScope(std::int32_t i) const { return scopes()[i]; }

 private:
  ScopeChain(VTable* vtable, AbcEnv* abcEnv, ScopeTypeChain* types)
      : m_vtable(vtable), m_abcEnv(abcEnv), m_scopeTypes(types) {}
  [[nodiscard]] Atom* scopes() { return reinterpret_cast<Atom*>(this + 1); }
  [[nodiscard]] const Atom* scopes() const { return reinterpret_cast<const Atom*>(this + 1); }

  VTable* m_vtable;
  AbcEnv* m_abcEnv;
  ScopeTypeChain* m_scopeTypes;
  Namespace* m_defaultXmlNamespace = nullptr;  // counted
  // size() atoms follow.
};

}  // namespace zemplar
