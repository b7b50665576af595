// player/core/gradient_ramp_cache.cpp: the shared gradient ramps.
#include "player/core/gradient_ramp_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"

namespace {

// Stops a record may hold; a count beyond them reads only what is there.
std::int32_t stopCount(const GradientRecord& g) { return std::min<std::int32_t>(g.count, GradientRecord::kMaxStops); }

const GradientRampKey& keyAt(HashTable::Word word) { return *reinterpret_cast<const GradientRampKey*>(word); }

}  // namespace

// The key word is the address of a GradientRampKey, so the hash reads through the pointer. It must
// agree with equals: keys that compare equal have to land in the same chain.
std::uint32_t GradRampHashTable::hash(Word key) const {
  const GradientRampKey& k = keyAt(key);
  const std::int32_t n = stopCount(k.gradient);
  // Records without stops are not expected; they hash by count and mode alone.
  const std::uint32_t ends = n > 0 ? (k.gradient.colours[0] ^ k.gradient.colours[n - 1]) : 0;
  // Shifting the mode by 30 in 32-bit arithmetic drops all but its low two bits, the same two that
  // equals compares. With count 3 and mode 1 the added part is 0x0C000000 + 0x40000000 =
  // 0x4C000000.
  return (ends & 0x3FFFFFFFu) | ((std::uint32_t(k.gradient.count) << 26) + (std::uint32_t(k.mode) << 30));
}

bool GradRampHashTable::equals(Word a, Word b) const {
  const GradientRampKey& x = keyAt(a);
  const GradientRampKey& y = keyAt(b);
  if ((x.mode & 3) != (y.mode & 3) || x.gradient.count != y.gradient.count) return false;
  const std::int32_t n = stopCount(x.gradient);
  for (std::int32_t i = 0; i < n; ++i) {
    if (x.gradient.ratios[i] != y.gradient.ratios[i] || x.gradient.colours[i] != y.gradient.colours[i]) return false;
  }
  return true;
}

void GradRampHashTable::destroyEntry(Word, Word value) { Vxgc::systemFree(reinterpret_cast<void*>(value)); }

GradientRampEntry* GradRampHashTable::acquireGradientRamp(const GradientRecord& gradient, std::uint8_t mode) {
  GradientRampKey probe{gradient, mode};
  Word found = 0;
  if (lookup(reinterpret_cast<Word>(&probe), &found)) {
    auto* entry = reinterpret_cast<GradientRampEntry*>(found);
    ++entry->count;
    return entry;
  }
  auto* entry = static_cast<GradientRampEntry*>(Vxgc::systemAlloc(sizeof(GradientRampEntry), Vxgc::kZero));
  entry->count = 1;
  // The table must hold the address of this copy, not of probe, which is gone when the call
  // returns. The stored key thus lives exactly as long as the entry.
  entry->key = probe;
  m_builder(entry->ramp, entry->key.gradient, mode & 3);
  insert(reinterpret_cast<Word>(&entry->key), reinterpret_cast<Word>(entry));
  return entry;
}

void GradRampHashTable::releaseGradientRamp(GradientRampEntry* entry) {
  assert(entry->count > 0 && "a ramp released more often than acquired");
  // Removal finds the bucket through the entry's own key, and destroyEntry then frees the entry
  // with that key inside it, so neither may be touched afterwards.
  if (--entry->count == 0) remove(reinterpret_cast<Word>(&entry->key));
}
