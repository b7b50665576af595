// gc/fixed_malloc_generation.h: which instance of the process-wide fixed
// allocator stands. Memory held for later reuse belongs to the instance it
// was taken from, and goes with it when that instance is destroyed.
#pragma once

#include <cstdint>

namespace Vxgc {

// Numbers the allocator's inits in the process, from 1; 0 while none
// stands.
[[nodiscard]] std::uint64_t fixedMallocGeneration();

// Sets the function that gives what the calling thread keeps for reuse back
// to the allocator. The heap calls it on the thread that destroys it, before
// it counts what is still allocated: memory nobody holds is not reported.
void setFixedMallocReleaseHook(void (*hook)());
// Runs that function, if one is set.
void runFixedMallocReleaseHook();

}  // namespace Vxgc
