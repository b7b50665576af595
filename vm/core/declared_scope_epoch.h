// vm/core/declared_scope_epoch.h: a counter raised whenever a declared scope
// type chain may change (a traits' declaring scope, a method's declaring
// traits or nested-function chain). A check that compares an environment's
// scope chain with its method's declared one can keep the epoch it passed
// at and skip the comparison while the epoch stays the same.
#pragma once

#include <atomic>
#include <cstdint>

namespace zemplar {

namespace declared_scope_detail {
// Starts at 1: 0 is the epoch of a check never passed.
inline std::atomic<std::uint64_t> epoch{1};
}  // namespace declared_scope_detail

[[nodiscard]] inline std::uint64_t declaredScopeEpoch() {
  return declared_scope_detail::epoch.load(std::memory_order_relaxed);
}

inline void noteDeclaredScopeChanged() { declared_scope_detail::epoch.fetch_add(1, std::memory_order_relaxed); }

}  // namespace zemplar
