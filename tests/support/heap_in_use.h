// tests/support/heap_in_use.h: the bytes the process's heap has handed out
// and not taken back, in either build: the sanitizers' allocator counts
// them itself, glibc's malloc over all its arenas. A bound on what an
// operation leaves allocated then reads the heap, not the code's own
// accounting of it.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPRAX_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SPRAX_TEST_SANITIZER_HEAP 1
#endif
#endif

#ifdef SPRAX_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace test_support {

inline std::int64_t heapBytesInUse() {
#ifdef SPRAX_TEST_SANITIZER_HEAP
  return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

}  // namespace test_support
