// vm/e4x/e4x_names.cpp: namespaces on the node tree: in-scope namespaces,
// declaration lookup, [[AddInScopeNamespace]], and the prefix resolution
// and start-tag attributes used while building from text.
#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/e4x_name_utils.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/e4x_prefix_scope.h"
#include "vm/e4x/xml_tokenizer.h"

namespace zemplar {

namespace {

// Keeps the namespace declarations of elements and resolves the names that depend on them. Lookups
// walk from a node to its ancestors or search one node's own declarations, while
// addInScopeNamespace changes an existing element. When an element is built from a start tag,
// applyTagDeclarations has to run before applyTagAttributes, because it clears both lists first.
// Attribute names then go through resolvePrefixedName, which searches the given prefix scope and
// not the element's own list.
constexpr const char* kXmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";

}  // namespace

void E4XNode::collectInScopeNamespaces(AtomList& list) const {
  // What the list holds is indexed, so an element with many declarations
  // costs one lookup per declaration, not a pass over the list.
  DudCore* c = core();
  IdentityIndex prefixes;
  IdentityIndex uris;
  auto hold = [&](const Namespace* ns) {
    prefixes.set({prefixIdentity(c, ns->getPrefix()), 0}, 0);
    uris.set({stringIdentity(c, ns->getURI()), 0}, 0);
  };
  for (std::uint32_t j = 0; j < list.length(); ++j) hold(namespaceAt(list, j));
  for (const E4XNode* node = this; node != nullptr; node = node->getParent()) {
    const AtomList* declarations = node->getNamespaces();
    if (declarations == nullptr) continue;
    for (std::uint32_t i = 0; i < declarations->length(); ++i) {
      Namespace* ns = namespaceAt(*declarations, i);
      // The walk goes outward, so the nearest declaration of a prefix wins. If the node declares p
      // as u1 and its parent declares p as u2 and q as u2, the result is p as u1 and q as u2. A
      // namespace with an undefined prefix has no prefix to compare, so it is left out as soon as
      // its URI is held under any prefix.
      const bool shadowed = ns->getPrefix() == atom::kUndefined
                                ? uris.contains({stringIdentity(c, ns->getURI()), 0})
                                : prefixes.contains({prefixIdentity(c, ns->getPrefix()), 0});
      if (shadowed) continue;
      list.push(ns->toAtom());
      hold(ns);
    }
  }
}

std::int32_t E4XNode::findDeclaredNamespace(const Namespace* ns) const {
  const AtomList* declarations = getNamespaces();
  if (declarations == nullptr) return -1;
  for (std::uint32_t i = 0; i < declarations->length(); ++i) {
    const Namespace* declared = namespaceAt(*declarations, i);
    if (!sameURI(declared->getURI(), ns->getURI())) continue;
    // Without a prefix to match, the first declaration of the URI is taken.
    if (ns->getPrefix() == atom::kUndefined) return std::int32_t(i);
    if (samePrefix(declared->getPrefix(), ns->getPrefix())) return std::int32_t(i);
    if (isEmptyPrefix(declared->getPrefix())) return -1;
  }
  return -1;
}

void ElementE4XNode::addInScopeNamespace(Namespace* ns, Namespace* publicNs) {
  if (ns == nullptr || ns->getPrefix() == atom::kUndefined) return;
  const Atom prefix = ns->getPrefix();
  if (isEmptyPrefix(prefix)) {
    const String* ownURI = getNameURI(publicNs);
    // An element whose own name is in no namespace cannot take a default namespace, since its
    // unprefixed name would then read as belonging to that URI.
    if (ownURI != nullptr && ownURI->length() == 0) return;
  }
  if (AtomList* declarations = getNamespaces()) {
    // The loop stops at the first match from the end, so removing an entry here cannot upset the
    // iteration. A declaration with the same URI stays where it is and is found again by the check
    // below.
    for (std::uint32_t i = declarations->length(); i-- > 0;) {
      const Namespace* declared = namespaceAt(*declarations, i);
      if (!samePrefix(declared->getPrefix(), prefix)) continue;
      if (!sameURI(declared->getURI(), ns->getURI())) removeDeclarationAt(i);
      break;
    }
  }
  bool present = false;
  if (const AtomList* declarations = getNamespaces()) {
    for (std::uint32_t i = 0; i < declarations->length() && !present; ++i) {
      const Namespace* declared = namespaceAt(*declarations, i);
      present = samePrefix(declared->getPrefix(), prefix) && sameURI(declared->getURI(), ns->getURI());
    }
  }
  if (!present) {
    if (m_namespaces == nullptr) m_namespaces = new (Vxgc::GC::getGC(this)) E4XList(1);
    m_namespaces->atoms.push(ns->toAtom());
  }
  // Names that used the prefix keep their URI and lose the prefix.
  DudCore* c = core();
  // An element named p:a in u1 that receives p as u2 becomes a in u1 with no prefix. The URI is
  // not compared, so a name already in the URI being declared loses its prefix too.
  auto unprefix = [&](E4XNode* node) {
    const Namespace* current = node->getNameNamespace();
    if (current == nullptr || !samePrefix(current->getPrefix(), prefix)) return;
    node->setQualifiedName(node->getLocalName(), c->newNamespace(current->getURI(), current->getKind()));
  };
  unprefix(this);
  for (std::uint32_t i = 0; i < numAttributes(); ++i) unprefix(getAttributeAt(i));
}

Namespace* ElementE4XNode::resolvePrefixedName(String*& name, bool attribute, const E4XPrefixScope& scope) const {
  DudCore* c = core();
  const std::int32_t colon = name->indexOfCharCode(u':', 0, name->length());
  // A leading colon leaves an empty prefix, which is an error.
  if (colon == 0) raiseError(c, nullptr, ErrorKind::TypeError, 1084, name);
  String* prefix = nullptr;
  if (colon > 0) {
    prefix = String::internSubstring(name, 0, colon);
    // The caller's name is overwritten with the local part: "a:b" gives the prefix "a" and leaves
    // "b" in name.
    name = String::internSubstring(name, colon + 1, name->length());
  } else if (!name->isInterned()) {
    name = c->internString(name);
  }
  // A default namespace does not apply to attributes, so an unprefixed one returns null before the
  // scope is searched.
  if (prefix == nullptr && attribute) return nullptr;
  if (Namespace* found = scope.find(prefix)) return found;
  if (prefix == nullptr) return nullptr;
  // Both strings are interned, so comparing addresses is enough. This built-in binding is used
  // only after the scope had no declaration for the prefix.
  if (prefix == c->internConstantString("xml")) {
    return new (c->getGC()) Namespace(c->emptyString()->toAtom(), c->internConstantString(kXmlNamespaceURI),
                                      Namespace::kPublic);
  }
  raiseError(c, nullptr, ErrorKind::TypeError, 1083, prefix, name);
}

void ElementE4XNode::applyTagDeclarations(const XMLToken& token) {
  DudCore* c = core();
  clearAttributesAndNamespaces();
  if (token.attributeCount() == 0) return;
  String* xmlns = c->internConstantString("xmlns");
  // [[AddInScopeNamespace]] of each declaration in turn, with the prefixes
  // declared so far indexed: a prefix declared again with another URI
  // leaves its place (marked, and dropped in one pass at the end) and is
  // declared anew at the end.
  IdentityIndex declared;
  std::uint32_t replaced = 0;
  std::uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  while (token.nextAttribute(cursor, name, value)) {
    Atom prefix = 0;
    if (name == xmlns) {
      prefix = c->emptyString()->toAtom();
    } else if (name->matchesLatin1("xmlns:", 6, 0)) {
      // "xmlns:" with nothing after the colon declares no prefix and is an error.
      if (name->length() == 6) raiseError(c, nullptr, ErrorKind::TypeError, 1084, name);
      prefix = String::internSubstring(name, 6, name->length())->toAtom();
    } else {
      continue;
    }
    Namespace* ns = c->newNamespaceFromPrefix(prefix, value->toAtom(), Namespace::kPublic);
    if (ns == nullptr || ns->getPrefix() == atom::kUndefined) continue;
    if (m_namespaces == nullptr) m_namespaces = new (Vxgc::GC::getGC(this)) E4XList(1);
    AtomList& list = m_namespaces->atoms;
    const IdentityKey key{prefixIdentity(c, ns->getPrefix()), 0};
    // For p as u1, q as u2, then p as u3, slot 0 becomes null, the new p goes to slot 2 and the
    // index follows it; the final pass leaves q, p. Nulling the slot instead of removing it keeps
    // the other indexed positions valid during the loop. Repeating p with the same URI changes
    // nothing.
    if (const std::uint32_t* at = declared.find(key)) {
      if (sameURI(namespaceAt(list, *at)->getURI(), ns->getURI())) continue;
      list.set(*at, atom::kNullObject);
      ++replaced;
    }
    declared.set(key, list.length());
    list.push(ns->toAtom());
  }
  if (replaced > 0) removeAtomsWhere(m_namespaces->atoms, [](Atom a, std::uint32_t) { return atom::isNull(a); });
}

void ElementE4XNode::applyTagAttributes(const XMLToken& token, Namespace* publicNs, const E4XPrefixScope& scope) {
  DudCore* c = core();
  String* xmlns = c->internConstantString("xmlns");
  std::uint32_t attributeCount = 0;
  std::uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  while (token.nextAttribute(cursor, name, value)) {
    // Declarations are not attributes, so this first pass counts only the rest to size the list;
    // if there are none, no list is made.
    if (name != xmlns && !name->matchesLatin1("xmlns:", 6, 0)) ++attributeCount;
  }
  if (attributeCount == 0) return;
  m_attributes = new (Vxgc::GC::getGC(this)) E4XList(attributeCount);
  // Names compare by identity (interned local name, URI word), so the
  // names seen so far are indexed by those, not by their text.
  IdentityIndex seen;
  cursor = 0;
  while (token.nextAttribute(cursor, name, value)) {
    if (name == xmlns || name->matchesLatin1("xmlns:", 6, 0)) continue;
    auto* attribute = new (Vxgc::GC::getGC(this)) AttributeE4XNode(this, value);
    String* local = name;
    Namespace* ns = resolvePrefixedName(local, true, scope);
    attribute->setQualifiedName(local, ns != nullptr ? ns : publicNs);
    const Namespace* stored = attribute->getNameNamespace();
    // The key uses the resolved namespace, not the prefix. With a and b both bound to u, a:x and
    // b:x give the same key and raise the duplicate error, although their texts differ.
    const IdentityKey key{std::uintptr_t((stored != nullptr ? stored : publicNs)->uriWord()),
                          reinterpret_cast<std::uintptr_t>(attribute->getLocalName())};
    // Checked before the attribute is added, so a duplicate never enters the element's list.
    if (seen.contains(key)) raiseError(c, nullptr, ErrorKind::TypeError, 1104, local, token.text());
    seen.set(key, 0);
    addAttribute(attribute);
  }
}

}  // namespace zemplar
