// vm/core/dud_core_pools.cpp: the core's list of live constant pools, pruned
// before each sweep, and the queue of methods and types waiting for early
// verification.
#include <cassert>

#include "gc/gc_roots.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/pool_object.h"
#include "vm/core/traits.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/verifier.h"

namespace zemplar {

// ---- live pools ----

Vxgc::GCWeakRef* DudCore::addLivePool(PoolObject* pool) {
  Vxgc::GCWeakRef* ref = m_gc->getWeakRef(pool);
  m_livePools = new LivePoolNode(m_gc, ref, m_livePools);
  return ref;
}

std::uint32_t DudCore::livePoolCount() const {
  std::uint32_t n = 0;
  for (const LivePoolNode* node = m_livePools; node != nullptr; node = node->next) ++n;
  return n;
}

void DudCore::sweepLivePools() {
  LivePoolNode** link = &m_livePools;
  while (LivePoolNode* node = *link) {
    auto* pool = node->pool->get<PoolObject>();
    // A pool already gone (freed outside a sweep) leaves its node as well.
    if (pool != nullptr && m_gc->isMarked(pool)) {
      link = &node->next;
      continue;
    }
    if (pool != nullptr) pool->dynamicizeStrings();
    *link = node->next;
    delete node;
  }
}

// ---- early verification ----

void DudCore::queueMethodForVerify(MethodInfo* method) {
  if (method->hasFlag(MethodInfo::kVerified | MethodInfo::kVerifyQueued)) return;
  method->setFlags(method->flags() | MethodInfo::kVerifyQueued);
  m_pendingVerifyMethods.add(method);
}

void DudCore::queueTraitsForVerify(Traits* traits) {
  if (traits->isInterface()) return;
  for (std::uint32_t i = 0; i < m_pendingVerifyTraits.length(); ++i) {
    if (m_pendingVerifyTraits.get(i) == traits) return;
  }
  m_pendingVerifyTraits.add(traits);
}

void DudCore::discardVerifyQueues() {
  while (m_pendingVerifyMethods.length() > 0) {
    MethodInfo* method = m_pendingVerifyMethods.get(m_pendingVerifyMethods.length() - 1);
    method->setFlags(method->flags() & ~MethodInfo::kVerifyQueued);
    m_pendingVerifyMethods.removeLast();
  }
  m_pendingVerifyTraits.clear();
}

void DudCore::verifyQueued(Toplevel* toplevel, AbcEnv* abcEnv) {
  bool verifiedAny;
  do {
    verifiedAny = false;
    // The traits in the order they were queued: each queues its initialiser
    // and the methods of its bindings.
    for (std::uint32_t i = 0; i < m_pendingVerifyTraits.length(); ++i) {
      Traits* traits = m_pendingVerifyTraits.get(i);
      traits->resolveSignatures(toplevel);
      if (MethodInfo* init = traits->init()) queueMethodForVerify(init);
      const TraitsBindings* bindings = traits->getTraitsBindings();
      for (std::uint32_t id = 0; id < bindings->methodCount(); ++id) {
        if (MethodInfo* method = bindings->method(id)) queueMethodForVerify(method);
      }
    }
    m_pendingVerifyTraits.clear();

    // Methods from the end of the queue. One whose declaring scope is not
    // known yet (a method of a class whose initialiser has not been verified)
    // waits for a later pass.
    List<MethodInfo*, LIST_GCObjects> deferred(m_gc);
    while (m_pendingVerifyMethods.length() > 0) {
      MethodInfo* method = m_pendingVerifyMethods.get(m_pendingVerifyMethods.length() - 1);
      m_pendingVerifyMethods.removeLast();
      if (method->hasFlag(MethodInfo::kVerified)) {
        method->setFlags(method->flags() & ~MethodInfo::kVerifyQueued);
        continue;
      }
      const Traits* declarer = method->declaringTraits();
      const bool isInitializer = declarer != nullptr && declarer->init() == method;
      if (!isInitializer && method->declaringScope() == nullptr) {
        deferred.add(method);
        continue;
      }
      if (!method->isNative()) verifyMethodBody(method, toplevel, abcEnv, this);
      method->setFlags((method->flags() | MethodInfo::kVerified) & ~MethodInfo::kVerifyQueued);
      verifiedAny = true;
    }
    for (std::uint32_t i = 0; i < deferred.length(); ++i) m_pendingVerifyMethods.add(deferred.get(i));
  } while (verifiedAny);
}

}  // namespace zemplar
