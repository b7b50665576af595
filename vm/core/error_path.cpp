// vm/core/error_path.cpp: raising VM errors by class, id and arguments.
#include "vm/core/error_path.h"

#include <string>

#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/exception_frame.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/toplevel.h"

namespace zemplar {

namespace {

// The toplevel of the running code: the innermost method frame's, else the
// one native code without a frame set (null outside running code).
Toplevel* runningToplevel(DudCore* core) {
  for (const MethodFrame* f = core->frames().methodFrames; f != nullptr; f = f->previous) {
    if (const MethodEnv* env = f->env()) return env->toplevel();
  }
  return DudCore::currentToplevel();
}

}  // namespace

void raiseError(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, String* arg1, String* arg2,
                String* arg3) {
  // Readers that know no toplevel (the lazy parts of a block's reading)
  // raise for the code that is running, so that its handlers see an error
  // object.
  if (toplevel == nullptr) toplevel = runningToplevel(core);
  if (toplevel != nullptr) {
    if (ClassClosure* c = toplevel->errorClassIfAvailable(std::uint32_t(kind)))
      ErrorClass::throwError(c, id, arg1, arg2, arg3);
    // During start-up an error whose class cannot be found yet is raised as
    // VerifyError 1107, once that class exists.
    if (kind != ErrorKind::VerifyError) {
      if (ClassClosure* v = toplevel->errorClassIfAvailable(std::uint32_t(ErrorKind::VerifyError)))
        ErrorClass::throwError(v, 1107);
    }
  }
  core->throwErrorV(kind, id, arg1, arg2, arg3);
}

void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, std::int64_t arg1) {
  raiseError(core, toplevel, kind, id, core->newStringLatin1(std::to_string(arg1).c_str()));
}

void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, std::int64_t arg1,
                    std::int64_t arg2) {
  raiseError(core, toplevel, kind, id, core->newStringLatin1(std::to_string(arg1).c_str()),
             core->newStringLatin1(std::to_string(arg2).c_str()));
}

void raiseCorruptBlock(void* core) { raiseError(static_cast<DudCore*>(core), nullptr, ErrorKind::VerifyError, 1107); }

}  // namespace zemplar
