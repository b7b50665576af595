// older/object/scope_chain.h: ScopeChain, one counted link of the scope chain
// a call of the older model runs in: the strong handle of its scope object
// and the link beneath. A link holds one count on its scope object and one on
// its parent and gives both back when it dies. Chains stop growing at 16
// links (ScriptObject::newScopeChain returns the parent instead). Player
// thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"

class ScriptObjectStrongHandle;

class ScopeChain : public Vxgc::RCObject {
 public:
  static constexpr std::int32_t kMaxLinks = 16;

  // Takes one count on the parent; the caller has already counted the scope
  // object. With keepScopeCount set the scope object's count is not given
  // back when the link dies.
  ScopeChain(ScriptObjectStrongHandle* scope, ScopeChain* parent, std::uint32_t word, std::uint32_t keepScopeCount);
  ~ScopeChain() override;

  [[nodiscard]] ScriptObjectStrongHandle* scope() const { return m_scope.get(); }
  [[nodiscard]] ScopeChain* parent() const { return m_parent.get(); }
  // Links from this one down, itself included.
  [[nodiscard]] std::int32_t depth() const;

 private:
  Vxgc::WriteBarrier<ScriptObjectStrongHandle> m_scope;
  Vxgc::WriteBarrier<ScopeChain> m_parent;
  std::uint32_t m_word;
  std::uint32_t m_keepScopeCount;
};
