// vm/core/error_path.h: how the loader, the method descriptions, the object
// model and the compiled-code runtime raise VM errors: by error class, VM
// error id and up to three argument texts. With a toplevel whose error
// classes exist the error becomes an instance of that class (or, while only
// VerifyError exists, VerifyError 1107), thrown as an ActionScript value;
// otherwise (no toplevel, or start-up before the error classes) it leaves as
// the core's VMErrorException, which carries the same class, id and texts.
// A caller without a toplevel raises for the running code: the toplevel of
// the innermost method frame, else DudCore::currentToplevel().
#pragma once

#include <cstdint>

#include "vm/core/vm_error.h"

namespace zemplar {

class DudCore;
class String;
class Toplevel;

[[noreturn]] void raiseError(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id,
                             String* arg1 = nullptr, String* arg2 = nullptr, String* arg3 = nullptr);

// The same with decimal integers as arguments.
[[noreturn]] void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id,
                                 std::int64_t arg1);
[[noreturn]] void raiseErrorInts(DudCore* core, Toplevel* toplevel, ErrorKind kind, std::int32_t id,
                                 std::int64_t arg1, std::int64_t arg2);

// The error callback of a cursor over a block's bytes, with the core as its
// context: VerifyError 1107, the block is corrupt.
[[noreturn]] void raiseCorruptBlock(void* core);

}  // namespace zemplar
