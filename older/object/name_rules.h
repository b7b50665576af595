// older/object/name_rules.h: how the older model compares property names.
// Names are interned StringRep16s, so equal texts are one object; each has an
// interned case-folded twin. The exact rule compares names by identity; the
// case-insensitive rule also accepts names with the same twin. The name
// table of watches hashes a name by its twin's address, so names equal under
// either rule share a probe sequence; the slot index hashes names by their
// own address and twins apart. Owns nothing; the twins come from the
// player's name table.
#pragma once

#include <cstdint>

#include "player/core/script_atom.h"
#include "player/core/string_rep16.h"

namespace olderNames {

// The string an interned-name value (or a box holding one) refers to; null
// for any other value.
[[nodiscard]] inline StringRep16* namePointer(const ScriptAtom& value) {
  const ScriptAtom v = value.tag() == ScriptAtom::kTagBinding ? value.unwrapped() : value;
  const std::uint32_t tag = v.tag();
  if (tag != ScriptAtom::kTagInternedString && tag != ScriptAtom::kTagString) return nullptr;
  return static_cast<StringRep16*>(v.pointer());
}

// A name whose assignment means nothing beyond the store: not empty, and
// beginning neither with "on" in any case (handler names) nor with '_'
// ("__proto__", "__resolve").
[[nodiscard]] inline bool isPlainName(StringRep16* name) {
  if (name->length() == 0) return false;
  const char16_t* units = name->getBuffer();
  return units[0] != u'_' && !((units[0] | 0x20) == u'o' && (units[1] | 0x20) == u'n');
}

[[nodiscard]] inline StringRep16* twinOf(StringRep16* name, StringRep16Host& host) {
  StringRep16* twin = name->knownFolded();
  return twin != nullptr ? twin : name->internFolded(host);
}

// The first probe position and the step rule shared by the name tables:
// positions p, p+7, p+7+8, ... modulo a power-of-two capacity reach every
// entry. Names are collected objects of several words, allocated side by
// side, so their addresses share many low bits: the address is mixed (a
// multiplicative hash, top bits) before it picks the position.
[[nodiscard]] inline std::uint64_t addressHash(const StringRep16* name) {
  return std::uint64_t(reinterpret_cast<std::uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ull;
}
[[nodiscard]] inline std::uint32_t firstProbe(std::uint64_t hash, std::uint32_t capacity) {
  return std::uint32_t(hash >> 32) & (capacity - 1);
}
[[nodiscard]] inline std::uint32_t firstProbe(StringRep16* twin, std::uint32_t capacity) {
  return firstProbe(addressHash(twin), capacity);
}
inline constexpr std::uint32_t kFirstProbeStep = 7;

// The smallest power of two at least requested, and at least 2; 0 when that
// does not fit in 32 bits (the caller's allocation then aborts as too large).
[[nodiscard]] inline std::uint64_t tableCapacityFor(std::uint64_t requested) {
  std::uint64_t capacity = 2;
  while (capacity < requested) capacity <<= 1;
  return capacity;
}

// Names a and b (both live) match under the rule.
[[nodiscard]] inline bool sameName(StringRep16* a, StringRep16* b, bool caseSensitive, StringRep16Host& host) {
  if (a == b) return true;
  if (caseSensitive) return false;
  return twinOf(a, host) == twinOf(b, host);
}

}  // namespace olderNames
