// vm/regexp/regex_memory.h: the engine's two outside services, each behind one
// seam: memory (regex_alloc / regex_free) and the machine-stack check of its
// recursive compile steps. Memory is the collector's system allocator
// (unmanaged, with the heap's out-of-memory protocol), so regex_alloc never
// returns none: a failed allocation first asks the heap to release memory,
// then aborts the operation.
#pragma once

#include <cstddef>

// Vxgc::systemAlloc with flags 0: never returns none.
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
