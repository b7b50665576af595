// older/object/scope_chain.cpp
#include "older/object/scope_chain.h"

#include "older/object/script_object.h"
#include "player/core/script_object_handle.h"

// The scope object's count must be taken before this runs, as newScopeChain does; only the parent
// is counted here.
ScopeChain::ScopeChain(ScriptObjectStrongHandle* scope, ScopeChain* parent, std::uint32_t word,
                       std::uint32_t keepScopeCount)
    : m_word(word), m_keepScopeCount(keepScopeCount) {
  m_scope = scope;
  m_parent = parent;
  if (parent != nullptr) parent->incrementRef();
}

ScopeChain::~ScopeChain() {
  // The handle may no longer resolve to an object, in which case there is no count to give back.
  if (m_keepScopeCount == 0 && m_scope.get() != nullptr) {
    if (ScriptObjectBase* object = m_scope.get()->resolve()) object->decrementRef();
  }
  if (ScopeChain* parent = m_parent.get()) parent->decrementRef();
  m_word = 0;
  m_keepScopeCount = 0;
  m_scope = nullptr;
  m_parent = nullptr;
}

std::int32_t ScopeChain::depth() const {
  std::int32_t links = 0;
  // Counting stops at the limit: only "at least 16" matters to callers.
  for (const ScopeChain* link = this; link != nullptr && links < kMaxLinks; link = link->parent()) ++links;
  return links;
}

ScopeChain* ScriptObject::newScopeChain(ScopeChain* parent, std::uint32_t a, std::uint32_t b) {
  // Tested before anything is counted, so returning the parent leaves no count behind. A parent of
  // depth 15 still gets a 16th link; one of depth 16 comes back itself, without this object in the
  // chain.
  if (parent != nullptr && parent->depth() >= ScopeChain::kMaxLinks) return parent;
  // This count belongs to the new link, whose destructor returns it when b is 0.
  incrementRef();
  ScriptObjectStrongHandle* handle = getStrongHandle();
  return new (Vxgc::GC::getGC(this)) ScopeChain(handle, parent, a, b);
}
