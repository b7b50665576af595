// vm/core/error_path.cpp: raising VM errors by class, id and arguments.
#include "vm/core/error_path.h"

#include <string>

#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/toplevel.h"

namespace zemplar {

void raiseError(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id, String* arg1, String* arg2,
                String* arg3) {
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

}  // namespace zemplar
