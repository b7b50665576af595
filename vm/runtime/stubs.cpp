// vm/runtime/stubs.cpp: the bodies of methods without code of their own: the
// pending stubs that declc generates call aotThrowNotImplemented, the
// constructors of placeholder classes aotThrowNotInstantiable.
#include "vm/runtime/AotRuntime.h"

#include <cassert>

#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/traits.h"

namespace zemplar {

void aotThrowNotImplemented(MethodEnv* env, const char* method) {
  DudCore* core = env->core();
  raiseError(core, env->toplevel(), ErrorKind::Error, 1001, core->newStringLatin1(method));
}

void aotThrowNotInstantiable(MethodEnv* env) {
  DudCore* core = env->core();
  Traits* itraits = env->method()->declaringTraits();
  assert(itraits != nullptr && "a constructor is bound to its instance traits");
  const Multiname name(itraits->ns(), itraits->name());
  raiseError(core, env->toplevel(), ErrorKind::ArgumentError, 2012, core->multinameToString(&name));
}

}  // namespace zemplar
