// vm/core/multiname.h: zemplar::Multiname, a name with one namespace or a
// namespace set, as a value record embedded in callers' frames and objects.
// Flags say which parts are known at run time only. A multiname assigned
// into a collected object (assign) holds counted references to its name and
// single namespace, which clear releases; one in a frame holds plain
// pointers kept alive by their owners.
#pragma once

#include <cstdint>

namespace zemplar {

class DudCore;
class Namespace;
class NamespaceSet;
class String;

class Multiname {
 public:
  enum Flags : std::uint32_t {
    kAttribute = 0x01,
    kQualified = 0x02,  // exactly one namespace
    kRuntimeNamespace = 0x04,
    kRuntimeName = 0x08,
    kNamespaceSet = 0x10,
    kTypeParameter = 0x20,
  };
  // Modes of format.
  enum Mode : std::int32_t { kModeFull = 0, kModeMessage = 1, kModeNamespaces = 2 };

  Multiname() = default;
  // A qualified name (name null: the any-name).
  Multiname(Namespace* ns, String* name, bool attribute = false)
      : m_name(name), m_ns(ns), m_flags(kQualified | (attribute ? std::uint32_t(kAttribute) : 0u)) {}
  // A name over a namespace set.
  Multiname(NamespaceSet* set, String* name, bool attribute = false)
      : m_name(name), m_nsset(set), m_flags(kNamespaceSet | (attribute ? std::uint32_t(kAttribute) : 0u)) {}

  [[nodiscard]] String* getName() const { return m_name; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  [[nodiscard]] bool isAttr() const { return (m_flags & kAttribute) != 0; }
  [[nodiscard]] bool isQName() const { return (m_flags & kQualified) != 0; }
  [[nodiscard]] bool isRtns() const { return (m_flags & kRuntimeNamespace) != 0; }
  [[nodiscard]] bool isRtname() const { return (m_flags & kRuntimeName) != 0; }
  [[nodiscard]] bool isNsset() const { return (m_flags & kNamespaceSet) != 0; }
  [[nodiscard]] bool isParameterizedType() const { return (m_flags & kTypeParameter) != 0; }
  [[nodiscard]] std::uint32_t typeParameter() const { return m_typeParameter; }
  // The namespace count: the set's size, 1 for a single namespace, else 0.
  [[nodiscard]] std::uint32_t namespaceCount() const;
  // The single namespace (i ignored) or member i of the set (null when the
  // set is null).
  [[nodiscard]] Namespace* getNamespace(std::uint32_t i = 0) const;
  [[nodiscard]] NamespaceSet* getNsset() const { return isNsset() ? m_nsset : nullptr; }
  // Its single namespace is public, or its set holds a public namespace.
  [[nodiscard]] bool containsAnyPublicNamespace() const;
  // Usable as the name of a dynamic property: not an attribute, no run-time
  // part, a name and a namespace, and public.
  [[nodiscard]] bool isValidDynamicName() const;

  // Plain stores, for multinames outside collected objects.
  void setName(String* name) { m_name = name; }
  void setNamespace(Namespace* ns) {
    m_ns = ns;
    m_flags &= ~std::uint32_t(kNamespaceSet);
  }
  void setNsset(NamespaceSet* set) {
    m_nsset = set;
    m_flags |= kNamespaceSet;
  }
  void setFlags(std::uint32_t flags) { m_flags = flags; }
  void setTypeParameter(std::uint32_t index) { m_typeParameter = index; }

  // Copies source into this multiname, which lies in a collected object:
  // name and single namespace counted (container barriers), a set with the
  // plain barrier.
  void assign(const Multiname& source);
  // Releases the counted name and single namespace (as assign stored them)
  // and zeroes every field.
  void clear();

  // The name alone for the public namespace, or when hideNonPublic and the
  // namespace is not public; else URI "::" name; "@" first for attributes.
  [[nodiscard]] static String* formatQName(DudCore* core, const Namespace* ns, String* name,
                                           bool attribute, bool hideNonPublic);
  [[nodiscard]] String* format(DudCore* core, Mode mode = kModeFull) const;
  // The E4X name-filter test with this multiname as the pattern; other
  // null or a concrete name. Names compare by identity (interned).
  [[nodiscard]] bool matches(const Multiname* other) const;

 private:
  String* m_name = nullptr;
  union {
    Namespace* m_ns = nullptr;
    NamespaceSet* m_nsset;
  };
  std::uint32_t m_flags = 0;
  std::uint32_t m_typeParameter = 0;
};

}  // namespace zemplar
