// vm/core/runtime_entries.h: the entries of the compiled-code runtime that the
// core installs on methods or calls on its throw path. The core only names
// them; vm/runtime defines them (invocation.cpp, compiled_frames.cpp), so the
// core stays free of the runtime's headers.
#pragma once

#include <cstdint>

#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class Exception;
class MethodEnv;

// The invokers of compiled methods: fill defaults and check the argument
// count (ArgumentError 1063), then call through the method's call entry. The
// Number form is installed on methods whose declared return type is Number.
std::uint64_t invokeCompiledMethod(MethodEnv* env, std::int32_t argc, ArgSlot* args);
std::uint64_t invokeCompiledMethodNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args);

// The atom-form invoker of every prepared method.
Atom invokeWithAtoms(MethodEnv* env, std::int32_t argc, Atom* argv);

// Entries of methods with neither native nor compiled code: after the
// argument-count check, VerifyError 1107. Never return normally.
std::uint64_t uncompiledMethodEntry(MethodEnv* env, std::int32_t argc, ArgSlot* args);
std::uint64_t uncompiledMethodEntryNumber(MethodEnv* env, std::int32_t argc, ArgSlot* args);

// The throw through a compiled frame: continues at the innermost compiled
// handler; aborts the process when the chain is empty.
[[noreturn]] void aotThrowToHandler(Exception* exception);

}  // namespace zemplar
