// vm/core/method_env.cpp: method environments.
#include "vm/core/method_env.h"

#include "vm/core/method_info.h"

namespace zemplar {

MethodEnv::MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv)
    : m_core(core), m_method(method), m_abcEnv(abcEnv),
      m_implementation(method != nullptr ? method->implementation() : nullptr) {}

}  // namespace zemplar
