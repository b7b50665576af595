// vm/core/method_env.cpp: method environments.
#include "vm/core/method_env.h"

#include "vm/core/method_info.h"
#include "vm/core/scope_chain.h"
#include "vm/core/vtable.h"

namespace zemplar {

MethodEnv::MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv)
    : m_core(core), m_method(method), m_abcEnv(abcEnv),
      m_implementation(method != nullptr ? method->implementation() : nullptr) {}

MethodEnv::MethodEnv(MethodInfo* method, ScopeChain* scope)
    : m_core(method->core()),
      m_method(method),
      m_abcEnv(scope != nullptr ? scope->abcEnv() : nullptr),
      m_scope(scope),
      m_implementation(method->implementation()) {}

VTable* MethodEnv::vtable() const { return m_scope != nullptr ? m_scope->vtable() : nullptr; }

Toplevel* MethodEnv::toplevel() const {
  const VTable* v = vtable();
  return v != nullptr ? v->toplevel() : nullptr;
}

}  // namespace zemplar
