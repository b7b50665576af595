// vm/core/abc_env.cpp: ABC environments.
#include "vm/core/abc_env.h"

#include "vm/core/dud_core.h"
#include "vm/core/pool_object.h"

namespace zemplar {

// Allocates an environment with a trailing table of one method-environment pointer per method of
// the pool, and stores into it through the collector's write barrier. The table begins right
// behind the record, so the record's size must be a multiple of a pointer's.
static_assert(sizeof(AbcEnv) % sizeof(void*) == 0, "method environments follow the record");

AbcEnv* AbcEnv::create(DudCore* core, PoolObject* pool, DomainEnv* domainEnv, CodeContext* codeContext) {
  const std::uint32_t n = pool->methods.length();
  // Zeroed memory lets methodEnv() give null for slots not yet set.
  return new (core->getGC(), Vxgc::kAllocZeroed | Vxgc::kAllocScanned, std::size_t(n) * sizeof(MethodEnv*))
      AbcEnv(core, pool, domainEnv, codeContext, n);
}

AbcEnv::AbcEnv(DudCore* core, PoolObject* pool, DomainEnv* domainEnv, CodeContext* codeContext,
               std::uint32_t methodCount)
    : m_gc(core->getGC()), m_pool(pool), m_domainEnv(domainEnv), m_codeContext(codeContext), m_methodCount(methodCount) {
  m_privateScripts.init(m_gc, 8);
}

AbcEnv::~AbcEnv() {
  m_pool = nullptr;
  m_domainEnv = nullptr;
}

void AbcEnv::setMethodEnv(std::uint32_t index, MethodEnv* env) {
  if (index < m_methodCount) Vxgc::GC::writeBarrierContainer(m_gc, this, &methodEnvs()[index], env);
}

}  // namespace zemplar
