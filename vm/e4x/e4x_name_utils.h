// vm/e4x/e4x_name_utils.h: comparisons of namespace prefixes and URIs as
// E4X makes them. Prefixes are string atoms (interned) or undefined; URIs are
// interned strings, so identity decides, with a text comparison kept for
// strings made elsewhere.
#pragma once

#include "vm/core/atom.h"
#include "vm/core/atom_list.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"

namespace zemplar {

[[nodiscard]] inline bool isEmptyPrefix(Atom prefix) {
  return atom::isNonNull(prefix, AtomKind::String) && atom::pointer<String>(prefix)->length() == 0;
}

// A string prefix with at least one unit.
[[nodiscard]] inline bool isNonEmptyPrefix(Atom prefix) {
  return atom::isNonNull(prefix, AtomKind::String) && atom::pointer<String>(prefix)->length() > 0;
}

[[nodiscard]] inline bool samePrefix(Atom a, Atom b) {
  if (a == b) return true;
  if (!atom::isNonNull(a, AtomKind::String) || !atom::isNonNull(b, AtomKind::String)) return false;
  return String::equals(atom::pointer<String>(a), atom::pointer<String>(b));
}

[[nodiscard]] inline bool sameURI(const String* a, const String* b) {
  return a == b || (a != nullptr && b != nullptr && String::equals(a, b));
}

[[nodiscard]] inline Namespace* namespaceAt(const AtomList& list, std::uint32_t index) {
  return atom::pointer<Namespace>(list.get(index));
}

}  // namespace zemplar
