// vm/e4x/e4x_errors.cpp: the toplevel E4X errors are raised in.
#include "vm/e4x/e4x_errors.h"

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"

namespace zemplar {

// Finds the toplevel an E4X error is raised in, walking from the innermost method frame outward
// past frames without an environment, then falling back to the current toplevel, which
// E4XToplevelScope replaces for its lifetime.
Toplevel* runningToplevel(DudCore* core) {
  for (const MethodFrame* f = core->frames().methodFrames; f != nullptr; f = f->previous) {
    if (const MethodEnv* env = f->env()) return env->toplevel();
  }
  return DudCore::currentToplevel();
}

void raiseE4XError(DudCore* core, ErrorKind kind, std::int32_t id, String* arg1, String* arg2) {
  raiseError(core, runningToplevel(core), kind, id, arg1, arg2);
}

// Nested scopes restore correctly because they are destroyed in reverse order.
E4XToplevelScope::E4XToplevelScope(Toplevel* toplevel) : m_previous(DudCore::currentToplevel()) {
  DudCore::setCurrentCore(toplevel);
}

E4XToplevelScope::~E4XToplevelScope() { DudCore::setCurrentCore(m_previous); }

}  // namespace zemplar
