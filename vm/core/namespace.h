// vm/core/namespace.h: zemplar::Namespace, a URI with a kind, a prefix atom
// and API bits, reference counted, with the namespace equality and the
// enumeration of a namespace value (uri, prefix). Namespaces with a prefix
// word below 4 (private ones) are never interned and compare by identity;
// the others are interned by the core (one per URI, kind and API bits).
// Creation from ActionScript values and API versions are the core's
// (namespace_creation.cpp, api_versions.cpp).
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/scriptable_object.h"

namespace zemplar {

class DudCore;
class String;

class Namespace : public ZemplarScriptableObject {
 public:
  enum Kind : std::uint32_t {
    kPublic = 0,
    kProtected = 1,
    kPackageInternal = 2,
    kPrivate = 3,
    kExplicit = 4,
    kStaticProtected = 5,
  };

  // Make with new (gc). prefix: a string atom, undefined (no prefix yet) or a
  // word below 4 (never one: the namespace compares by identity).
  Namespace(Atom prefix, String* uri, Kind kind);
  ~Namespace() override;

  [[nodiscard]] Atom toAtom() const override { return atom::fromPointer(this, AtomKind::Namespace); }
  [[nodiscard]] std::uint32_t bytesUsed() const override { return sizeof(Namespace); }

  [[nodiscard]] String* getURI() const { return atom::pointer<String>(m_uriAndKind); }
  [[nodiscard]] Atom getPrefix() const { return m_prefix; }
  [[nodiscard]] Kind getKind() const { return Kind(m_uriAndKind & 7); }
  // Natives "Namespace/get prefix" (the atom as stored: undefined for no
  // prefix) and "Namespace/get uri" (without the kind bits).
  Atom get_prefix() { return m_prefix; }
  String* get_uri() { return getURI(); }
  // The URI string's address or-ed with the kind: equal words mean the same
  // URI (interned) and kind.
  [[nodiscard]] Atom uriWord() const { return m_uriAndKind; }
  [[nodiscard]] std::uint32_t apiBits() const { return m_apiBits; }
  void setApiBits(std::uint32_t bits) { m_apiBits = bits; }
  // Kind public with an empty URI.
  [[nodiscard]] bool isPublic() const;
  // Identity when either prefix is below 4; else the same URI string, kind
  // and API bits.
  [[nodiscard]] bool equals(const Namespace* other) const;
  // The prefix is a non-empty interned string.
  [[nodiscard]] bool hasStringPrefix() const;

  // for-in over a namespace value: indices 1 (uri) and 2 (prefix), 0 ends.
  [[nodiscard]] static std::int32_t nextNameIndex(std::int32_t index) { return index < 2 ? index + 1 : 0; }
  // The name at an index as a string atom (the null string atom otherwise).
  [[nodiscard]] static Atom nameAt(DudCore* core, std::int32_t index);
  // The URI (as a string atom) or the prefix; undefined otherwise.
  [[nodiscard]] Atom valueAt(std::int32_t index) const;

 private:
  Atom m_prefix = 0;
  std::uint32_t m_apiBits = 0;
  Atom m_uriAndKind = 0;  // counted String* with the kind in the low bits
};

}  // namespace zemplar
