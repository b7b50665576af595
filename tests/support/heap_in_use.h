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
#if defined(__SANITIZE_THREAD__)
#define SPRAX_TEST_SIZE_CLASS_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SPRAX_TEST_SIZE_CLASS_HEAP 1
#endif
#endif

#ifdef SPRAX_TEST_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace test_support {

// What heapBytesInUse counts for blocks whose sizes add up to bytes: the
// thread sanitizer counts each block by its size class, up to a quarter
// more than asked; the address sanitizer counts what was asked, and glibc
// its own granules.
inline std::int64_t heapBytesFor(std::int64_t bytes) {
#ifdef SPRAX_TEST_SIZE_CLASS_HEAP
  return bytes + bytes / 4;
#else
  return bytes;
#endif
}

inline std::int64_t heapBytesInUse() {
#ifdef SPRAX_TEST_SANITIZER_HEAP
  return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

}  // namespace test_support
