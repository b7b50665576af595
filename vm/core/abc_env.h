// vm/core/abc_env.h: zemplar::AbcEnv, the run-time environment of one loaded
// block: its pool, its code context, the table of its private scripts and one
// method-environment word per method of the pool, through which compiled
// code reaches a method's environment by ABC method index. Domain
// environments come with the domain issue (null until then).
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/multiname_hashtable.h"

namespace zemplar {

class CodeContext;
class DomainEnv;
class DudCore;
class MethodEnv;
class PoolObject;

class AbcEnv : public Vxgc::GCFinalizedObject {
 public:
  // An environment with room for the pool's methods.
  [[nodiscard]] static AbcEnv* create(DudCore* core, PoolObject* pool, DomainEnv* domainEnv, CodeContext* codeContext);
  ~AbcEnv() override;

  [[nodiscard]] PoolObject* pool() const { return m_pool; }
  [[nodiscard]] DomainEnv* domainEnv() const { return m_domainEnv; }
  [[nodiscard]] CodeContext* codeContext() const { return m_codeContext; }
  [[nodiscard]] MultinameHashtable& privateScripts() { return m_privateScripts; }
  [[nodiscard]] std::uint32_t methodCount() const { return m_methodCount; }
  // Null until made.
  [[nodiscard]] MethodEnv* methodEnv(std::uint32_t index) const {
    return index < m_methodCount ? methodEnvs()[index] : nullptr;
  }
  void setMethodEnv(std::uint32_t index, MethodEnv* env);

 private:
  AbcEnv(DudCore* core, PoolObject* pool, DomainEnv* domainEnv, CodeContext* codeContext, std::uint32_t methodCount);
  [[nodiscard]] MethodEnv** methodEnvs() { return reinterpret_cast<MethodEnv**>(this + 1); }
  [[nodiscard]] MethodEnv* const* methodEnvs() const { return reinterpret_cast<MethodEnv* const*>(this + 1); }

  Vxgc::GC* m_gc;
  PoolObject* m_pool;
  DomainEnv* m_domainEnv;
  CodeContext* m_codeContext;
  MultinameHashtable m_privateScripts;
  std::uint32_t m_methodCount;
  // One MethodEnv* per method follows.
};

}  // namespace zemplar
