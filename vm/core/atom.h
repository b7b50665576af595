// vm/core/atom.h: zemplar::Atom, the tagged word that carries every
// ActionScript value. The low three bits are the kind; the rest is a pointer
// (objects are 8-byte aligned) or a value. Atoms are pointer-sized here, but
// integer atoms keep the 29-bit signed range of the 32-bit device, so every
// conversion edge case falls where it always did. Every word below 4 is a
// null; `undefined` is 4, so "null or undefined" is a word below 5.
// The conversions that need a core (strings, boxed doubles) are DudCore's.
#pragma once

#include <cstdint>

namespace zemplar {

using Atom = std::uintptr_t;

enum class AtomKind : std::uint32_t {
  None = 0,       // never a valid kind; the word 0 counts as a null
  Object = 1,     // ScriptObject*; 1 alone is the null object
  String = 2,     // String*; 2 alone is the null string
  Namespace = 3,  // Namespace*; 3 alone is the null namespace
  Special = 4,    // 4 is undefined, the only special value
  Boolean = 5,    // 5 false, 13 true
  Integer = 6,    // the value shifted left by 3
  Double = 7,     // pointer to a collected, immutable 8-byte box
};

namespace atom {

constexpr Atom kTagMask = 7;
constexpr Atom kNullObject = 1;
constexpr Atom kNullString = 2;
constexpr Atom kNullNamespace = 3;
constexpr Atom kUndefined = 4;
constexpr Atom kFalse = 5;
constexpr Atom kTrue = 13;
constexpr Atom kZero = 6;  // the integer 0

// The integer range of integer atoms: 29 bits, two's complement.
constexpr std::int32_t kIntegerMin = -(1 << 28);
constexpr std::int32_t kIntegerMax = (1 << 28) - 1;

[[nodiscard]] constexpr AtomKind kind(Atom a) { return AtomKind(a & kTagMask); }
[[nodiscard]] constexpr bool isNull(Atom a) { return a < 4; }
[[nodiscard]] constexpr bool isNullOrUndefined(Atom a) { return a < 5; }
[[nodiscard]] constexpr bool is(Atom a, AtomKind k) { return kind(a) == k; }
// A kind test that also requires a non-null pointer (objects, strings, namespaces).
[[nodiscard]] constexpr bool isNonNull(Atom a, AtomKind k) { return kind(a) == k && a >= 4; }
[[nodiscard]] constexpr bool isNumber(Atom a) {
  return kind(a) == AtomKind::Integer || kind(a) == AtomKind::Double;
}
// Kinds whose pointer is reference counted when stored in a counted field.
[[nodiscard]] constexpr bool isCounted(Atom a) {
  return a > kTagMask && (a & kTagMask) >= 1 && (a & kTagMask) <= 3;
}
// Kinds that point into the collected heap (objects, strings, namespaces, doubles).
[[nodiscard]] constexpr bool isPointer(Atom a) {
  const Atom tag = a & kTagMask;
  return (tag >= 1 && tag <= 3) || tag == 7;
}

[[nodiscard]] inline void* pointer(Atom a) { return reinterpret_cast<void*>(a & ~kTagMask); }
template <typename T>
[[nodiscard]] inline T* pointer(Atom a) {
  return static_cast<T*>(pointer(a));
}
[[nodiscard]] inline Atom fromPointer(const void* p, AtomKind k) {
  return reinterpret_cast<Atom>(p) | Atom(k);
}

// True when the value fits an integer atom.
[[nodiscard]] constexpr bool fitsInteger(std::int64_t v) { return v >= kIntegerMin && v <= kIntegerMax; }
// The integer atom of a value in the 29-bit range.
[[nodiscard]] constexpr Atom fromInteger(std::int32_t v) {
  return Atom(std::intptr_t(v) * 8) | Atom(AtomKind::Integer);
}
// The value of an integer atom: an arithmetic shift right by 3.
[[nodiscard]] constexpr std::int32_t toInteger(Atom a) {
  return std::int32_t(std::intptr_t(a) >> 3);
}
[[nodiscard]] constexpr Atom fromBoolean(bool b) { return b ? kTrue : kFalse; }
[[nodiscard]] constexpr bool toBoolean(Atom booleanAtom) { return booleanAtom == kTrue; }
[[nodiscard]] inline double doubleValue(Atom a) { return *pointer<const double>(a); }

}  // namespace atom
}  // namespace zemplar
