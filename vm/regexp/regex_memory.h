// vm/regexp/regex_memory.h: the engine's two outside services, each behind one
// seam: memory (regex_alloc / regex_free) and the machine-stack check of its
// recursive compile steps. regex_alloc never returns none. Until the memory
// manager provides its system allocator, the seam uses the C heap; switching
// over happens in regex_memory.cpp alone.
#pragma once

#include <cstddef>

// Never returns none: a failed allocation ends the process.
void* regex_alloc(std::size_t size);
// Releases a block from regex_alloc; none is ignored.
void regex_free(void* block);

// The VM core installs its stack check here (it raises the VM's stack-overflow
// error for the thread's registered core, and does nothing otherwise). None
// (the default) means no core check.
using RegexStackCheckHook = void (*)();
void regexSetStackCheckHook(RegexStackCheckHook hook);

// Called on entry to every recursive compile step: runs the installed hook,
// then reports whether the machine stack still has room for another level.
// False means the caller must stop with "nested too deeply" (the hook, when a
// core is registered, raises before this point).
[[nodiscard]] bool regexStackCheck();
