// tools/abcwriter/abc_pools.h: the seven constant pools of one ABC block as
// resolved values, index i holding entry i; entry 0 of every pool is the unused
// implicit entry. Built by the emitter (sorted canonically) and by the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/abcwriter/abc_model.h"

namespace abc {

struct AbcPools {
  std::vector<std::int32_t> ints{0};
  std::vector<std::uint32_t> uints{0};
  std::vector<std::uint64_t> doubles{0};  // bit patterns
  std::vector<std::string> strings{""};
  std::vector<Ns> namespaces{Ns{}};
  std::vector<NsSet> nsSets{NsSet{}};
  std::vector<Multiname> multinames{Multiname{}};

  // Index lookups for values known to be in the pools (asserted); 0 when the
  // value is absent from a pool.
  std::uint32_t stringIndex(const std::string& s) const;
  std::uint32_t nsIndex(const Ns& ns) const;
  std::uint32_t multinameIndex(const Multiname& m) const;
  std::uint32_t intIndex(std::int32_t v) const;
  std::uint32_t uintIndex(std::uint32_t v) const;
  std::uint32_t doubleIndex(std::uint64_t bits) const;
};

}  // namespace abc
