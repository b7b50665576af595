// gc/stack_ranges.h: the memory a conservative scan of the calling thread's
// machine stack must read: the stack from a given position up to the
// thread's stack base, and, in AddressSanitizer builds, every fake frame the
// sanitizer keeps locals in when it detects use after return (found through
// pointers to them on the stack and in other fake frames). Readers of these
// ranges must not be instrumented: stacks hold redzones.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VXGC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXGC_ASAN 1
#endif
#endif

#define VXGC_NO_SANITIZE_ADDRESS __attribute__((no_sanitize("address")))

namespace Vxgc {

using StackRangeVisitor = void (*)(const void* start, std::size_t length, void* data);

// The calling thread's stack base, looked up once per thread.
void* currentStackBase();
// The lowest usable address of the calling thread's stack (null when
// unknown), looked up once per thread.
void* currentStackLow();

// Visits [stackTop, stack base) and any fake frames reachable from it.
void visitStackRanges(const void* stackTop, StackRangeVisitor visit, void* data);

}  // namespace Vxgc
