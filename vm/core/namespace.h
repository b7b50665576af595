// vm/core/namespace.h: zemplar::Namespace as values need it: a URI with a
// kind, a prefix atom and API bits, reference counted, with the namespace
// equality. Creation from ActionScript values, interning and API versions
// come with the namespace issue.
#pragma once

#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/scriptable_object.h"

namespace zemplar {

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
  [[nodiscard]] std::uint32_t apiBits() const { return m_apiBits; }
  void setApiBits(std::uint32_t bits) { m_apiBits = bits; }
  // Kind public with an empty URI.
  [[nodiscard]] bool isPublic() const;
  // Identity when either prefix is below 4; else the same URI string, kind
  // and API bits.
  [[nodiscard]] bool equals(const Namespace* other) const;

 private:
  Atom m_prefix = 0;
  std::uint32_t m_apiBits = 0;
  Atom m_uriAndKind = 0;  // counted String* with the kind in the low bits
};

}  // namespace zemplar
