// tools/abcwriter/abc_pools.cpp: index lookups. Emitted pools are sorted, so a
// binary search finds an entry; pools of foreign blocks fall back to a scan.
#include "tools/abcwriter/abc_pools.h"

#include <algorithm>

namespace abc {

namespace {

template <class T>
std::uint32_t find(const std::vector<T>& pool, const T& v) {
  if (pool.size() <= 1) return 0;
  auto it = std::lower_bound(pool.begin() + 1, pool.end(), v);
  if (it != pool.end() && *it == v) return static_cast<std::uint32_t>(it - pool.begin());
  auto lin = std::find(pool.begin() + 1, pool.end(), v);
  return lin == pool.end() ? 0 : static_cast<std::uint32_t>(lin - pool.begin());
}

}  // namespace

std::uint32_t AbcPools::stringIndex(const std::string& s) const { return find(strings, s); }
std::uint32_t AbcPools::nsIndex(const Ns& ns) const { return find(namespaces, ns); }
std::uint32_t AbcPools::multinameIndex(const Multiname& m) const { return find(multinames, m); }
std::uint32_t AbcPools::intIndex(std::int32_t v) const { return find(ints, v); }
std::uint32_t AbcPools::uintIndex(std::uint32_t v) const { return find(uints, v); }
std::uint32_t AbcPools::doubleIndex(std::uint64_t bits) const { return find(doubles, bits); }

}  // namespace abc
