// tests/support/time_bounds.h: bounds on running times that hold in both
// builds: work bounded at one second in the optimised build may take several
// under the sanitizers (the clang build instruments every access).
#pragma once

#include <chrono>

namespace time_bounds {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSanitizerSlowdown = 5;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// Work made of many small allocations and checked accesses (object graphs,
// text layout) runs 10 to 20 times as slowly under the sanitizers.
inline constexpr int kAllocatingSanitizerSlowdown = kSanitizerSlowdown == 1 ? 1 : 16;

// The bound for work the optimised build does within `optimised`.
constexpr std::chrono::milliseconds scaled(std::chrono::milliseconds optimised) {
  return optimised * kSanitizerSlowdown;
}

}  // namespace time_bounds
