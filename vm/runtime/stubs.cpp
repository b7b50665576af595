// vm/runtime/stubs.cpp: the bodies of methods without code of their own: the
// pending stubs that declc generates call aotThrowNotImplemented.
#include "vm/runtime/AotRuntime.h"

#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/dud_core.h"

namespace zemplar {

void aotThrowNotImplemented(MethodEnv* env, const char* method) {
  DudCore* core = env->core();
  raiseError(core, env->toplevel(), ErrorKind::Error, 1001, core->newStringLatin1(method));
}

}  // namespace zemplar
