// vm/core/namespace_creation.cpp: namespaces made from ActionScript values
// (the Namespace conversions), the NCName test of prefixes and the versioned
// forms of public namespaces.
#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/namespace.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/xml_chars.h"

namespace zemplar {

namespace {

// The prefix a namespace without an explicit one gets.
[[nodiscard]] Atom defaultPrefix(DudCore* core, const String* uri) {
  // Undefined marks a prefix that was never given, while the empty URI always pairs with the empty
  // prefix.
  return uri->length() == 0 ? core->emptyString()->toAtom() : atom::kUndefined;
}

}  // namespace

// Makes a fresh object on each call and does not intern it. The bits passed in take effect only
// when kind and URI together are a versioned public namespace, and are dropped otherwise.
Namespace* DudCore::newNamespace(String* uri, std::uint32_t kind, std::uint32_t apiBits) {
  auto* ns = new (m_gc) Namespace(defaultPrefix(this, uri), uri, Namespace::Kind(kind));
  if (isVersionedPublicURI(kind, uri)) ns->setApiBits(apiBits);
  return ns;
}

// The result takes its kind from the argument, even when the value is itself a namespace of
// another kind. Prefix and URI come from the first case that fits: a namespace, a QName with a
// URI, or the text of the value.
Namespace* DudCore::newNamespaceFromAtom(Atom uriValue, std::uint32_t kind) {
  Atom prefix = 0;
  String* uri = nullptr;
  if (atom::isNonNull(uriValue, AtomKind::Namespace)) {
    const auto* other = atom::pointer<Namespace>(uriValue);
    prefix = other->getPrefix();
    uri = other->getURI();
  } else if (ScriptObject* qname = asQName(uriValue); qname != nullptr && m_e4x != nullptr &&
                                                       !atom::isNull(m_e4x->qnameUri(qname))) {
    // A QName passes on its URI alone, so the prefix stays undefined here even for an empty URI. A
    // QName with a null URI, or one met while m_e4x is null, goes through the text conversion
    // below.
    prefix = atom::kUndefined;
    uri = atom::pointer<String>(m_e4x->qnameUri(qname));
  } else {
    uri = internString(atomToString(uriValue));
    prefix = defaultPrefix(this, uri);
  }
  auto* ns = new (m_gc) Namespace(prefix, uri, Namespace::Kind(kind));
  if (isVersionedPublicURI(kind, uri)) ns->setApiBits(getAPI());
  return ns;
}

// Returns null when a non-empty prefix is paired with an empty URI, so callers must test the
// result before using it.
Namespace* DudCore::newNamespaceFromPrefix(Atom prefixValue, Atom uriValue, std::uint32_t kind) {
  String* uri = nullptr;
  if (ScriptObject* qname = asQName(uriValue); qname != nullptr && m_e4x != nullptr &&
                                               !atom::isNull(m_e4x->qnameUri(qname))) {
    uri = atom::pointer<String>(m_e4x->qnameUri(qname));
  } else {
    uri = internString(atomToString(uriValue));
  }
  Atom prefix = atom::kUndefined;
  if (uri->length() == 0) {
    // An undefined prefix or one whose text is empty passes: "" with "" gives a namespace, "a"
    // with "" gives null.
    if (prefixValue != atom::kUndefined && atomToString(prefixValue)->length() != 0) return nullptr;
    prefix = emptyString()->toAtom();
  } else if (prefixValue != atom::kUndefined) {
    const bool emptyStringPrefix =
        atom::isNonNull(prefixValue, AtomKind::String) && atom::pointer<String>(prefixValue)->length() == 0;
    // The empty string has its own test because isXmlNCName refuses it. A prefix that fails both
    // tests, such as "1a", raises no error: the namespace is made with an undefined prefix.
    if (emptyStringPrefix || isXmlNCName(prefixValue)) prefix = internString(atomToString(prefixValue))->toAtom();
  }
  auto* ns = new (m_gc) Namespace(prefix, uri, Namespace::Kind(kind));
  if (isVersionedPublicURI(kind, uri)) ns->setApiBits(getAPI());
  return ns;
}

bool DudCore::isXmlNCName(Atom a) {
  // Null and undefined are the atoms not above kUndefined, so one comparison turns both away
  // before any text is made.
  if (a <= atom::kUndefined) return false;
  const String* s = atomToString(a);
  if (s->length() == 0) return false;
  const char16_t first = s->codeUnitAt(0);
  if (first != '_' && !isXmlLetter(first)) return false;
  for (std::int32_t i = 1; i < s->length(); ++i) {
    if (!isXmlNameChar(s->codeUnitAt(i))) return false;
  }
  return true;
}

Namespace* DudCore::versionedNamespaceFor(Namespace* ns, std::uint32_t apiBits) {
  if (ns->getKind() != Namespace::kPublic) return ns;
  // An interned namespace already of these bits is its own answer, whether
  // its URI is versioned or not (the common case of every pool's names).
  if (ns->apiBits() == apiBits && m_namespaces.holds(ns)) return ns;
  if (!uriIsVersioned(ns->getURI())) return ns;
  String* uri = ns->getURI();
  // The given namespace may be shared, so its bits are left alone and a new object carries the
  // requested ones. The old prefix is not copied; the default for the URI takes its place.
  auto* versioned = new (m_gc) Namespace(defaultPrefix(this, uri), uri, Namespace::kPublic);
  versioned->setApiBits(apiBits);
  return internNamespace(versioned);
}

}  // namespace zemplar
