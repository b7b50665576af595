// vm/core/namespace_set.h: zemplar::NamespaceSet, the open namespaces at a use
// site: a collected (not counted) record of a count word and the members,
// each held by a counted reference. A set is allocated for its count and
// filled once; bit 0 of the count word records that a member is the public
// namespace.
#pragma once

#include <cassert>
#include <cstdint>

#include "gc/gc_object.h"

namespace zemplar {

class DudCore;
class Namespace;
class String;

class NamespaceSet : public Vxgc::GCObject {
 public:
  // An empty set of n members (all null until set).
  [[nodiscard]] static NamespaceSet* allocate(Vxgc::GC* gc, std::uint32_t n);
  // A set holding ns alone.
  [[nodiscard]] static NamespaceSet* ofOne(Vxgc::GC* gc, Namespace* ns);

  [[nodiscard]] std::uint32_t count() const { return std::uint32_t(m_countWord >> 1); }
  [[nodiscard]] bool containsAnyPublicNamespace() const { return (m_countWord & 1) != 0; }
  [[nodiscard]] Namespace* nsAt(std::uint32_t i) const {
    assert(i < count() && "member index");
    return members()[i];
  }
  // Stores member i (counted); notes when it is the public namespace.
  void setNsAt(std::uint32_t i, Namespace* ns);
  [[nodiscard]] bool contains(const Namespace* ns) const;
  // "{" then the members separated by ",", each "public" for the public
  // namespace or its URI, then "}".
  [[nodiscard]] String* format(DudCore* core) const;

 private:
  explicit NamespaceSet(std::uint32_t n) : m_countWord(std::uintptr_t(n) << 1) {}
  [[nodiscard]] Namespace** members() { return reinterpret_cast<Namespace**>(this + 1); }
  [[nodiscard]] Namespace* const* members() const { return reinterpret_cast<Namespace* const*>(this + 1); }

  std::uintptr_t m_countWord;
  // The members follow.
};

}  // namespace zemplar
