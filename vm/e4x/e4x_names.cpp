// vm/e4x/e4x_names.cpp: namespaces on the node tree: in-scope namespaces,
// declaration lookup, [[AddInScopeNamespace]], and the prefix resolution
// and start-tag attributes used while building from text.
#include <cassert>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/e4x/e4x_name_utils.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_tokenizer.h"

namespace zemplar {

namespace {

constexpr const char* kXmlNamespaceURI = "http://www.w3.org/XML/1998/namespace";

}  // namespace

void E4XNode::collectInScopeNamespaces(AtomList& list) const {
  for (const E4XNode* node = this; node != nullptr; node = node->getParent()) {
    const AtomList* declarations = node->getNamespaces();
    if (declarations == nullptr) continue;
    for (std::uint32_t i = 0; i < declarations->length(); ++i) {
      Namespace* ns = namespaceAt(*declarations, i);
      const bool byURI = ns->getPrefix() == atom::kUndefined;
      bool shadowed = false;
      for (std::uint32_t j = 0; j < list.length() && !shadowed; ++j) {
        const Namespace* held = namespaceAt(list, j);
        shadowed = byURI ? sameURI(held->getURI(), ns->getURI()) : samePrefix(held->getPrefix(), ns->getPrefix());
      }
      if (!shadowed) list.push(ns->toAtom());
    }
  }
}

std::int32_t E4XNode::findDeclaredNamespace(const Namespace* ns) const {
  const AtomList* declarations = getNamespaces();
  if (declarations == nullptr) return -1;
  for (std::uint32_t i = 0; i < declarations->length(); ++i) {
    const Namespace* declared = namespaceAt(*declarations, i);
    if (!sameURI(declared->getURI(), ns->getURI())) continue;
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
    if (ownURI != nullptr && ownURI->length() == 0) return;
  }
  if (AtomList* declarations = getNamespaces()) {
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
  auto unprefix = [&](E4XNode* node) {
    const Namespace* current = node->getNameNamespace();
    if (current == nullptr || !samePrefix(current->getPrefix(), prefix)) return;
    node->setQualifiedName(node->getLocalName(), c->newNamespace(current->getURI(), current->getKind()));
  };
  unprefix(this);
  for (std::uint32_t i = 0; i < numAttributes(); ++i) unprefix(getAttributeAt(i));
}

namespace {

// The first declaration of element that binds prefix (null: a default
// declaration), or null.
Namespace* findBinding(const E4XNode* element, const String* prefix) {
  const AtomList* declarations = element->getNamespaces();
  if (declarations == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < declarations->length(); ++i) {
    Namespace* declared = namespaceAt(*declarations, i);
    const bool found = prefix == nullptr ? !isNonEmptyPrefix(declared->getPrefix())
                                         : samePrefix(declared->getPrefix(), prefix->toAtom());
    if (found) return declared;
  }
  return nullptr;
}

}  // namespace

Namespace* ElementE4XNode::resolvePrefixedName(String*& name, bool attribute,
                                               const DeclaringAncestors* ancestors) const {
  DudCore* c = core();
  const std::int32_t colon = name->indexOfCharCode(u':', 0, name->length());
  if (colon == 0) raiseError(c, nullptr, ErrorKind::TypeError, 1084, name);
  String* prefix = nullptr;
  if (colon > 0) {
    prefix = String::internSubstring(name, 0, colon);
    name = String::internSubstring(name, colon + 1, name->length());
  } else if (!name->isInterned()) {
    name = c->internString(name);
  }
  if (prefix == nullptr && attribute) return nullptr;
  if (ancestors == nullptr) {
    for (const E4XNode* node = this; node != nullptr; node = node->getParent()) {
      if (Namespace* found = findBinding(node, prefix)) return found;
    }
  } else {
    if (Namespace* found = findBinding(this, prefix)) return found;
    for (std::size_t i = ancestors->count; i-- > 0;) {
      if (Namespace* found = findBinding(ancestors->elements[i], prefix)) return found;
    }
  }
  if (prefix == nullptr) return nullptr;
  if (prefix == c->internConstantString("xml")) {
    return new (c->getGC()) Namespace(c->emptyString()->toAtom(), c->internConstantString(kXmlNamespaceURI),
                                      Namespace::kPublic);
  }
  raiseError(c, nullptr, ErrorKind::TypeError, 1083, prefix, name);
}

void ElementE4XNode::applyTagAttributes(const XMLToken& token, Namespace* publicNs,
                                        const DeclaringAncestors* ancestors) {
  DudCore* c = core();
  clearAttributesAndNamespaces();
  if (token.attributeCount() == 0) return;
  String* xmlns = c->internConstantString("xmlns");
  std::uint32_t attributeCount = 0;
  std::uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  while (token.nextAttribute(cursor, name, value)) {
    Atom prefix = 0;
    if (name == xmlns) {
      prefix = c->emptyString()->toAtom();
    } else if (name->matchesLatin1("xmlns:", 6, 0)) {
      if (name->length() == 6) raiseError(c, nullptr, ErrorKind::TypeError, 1084, name);
      prefix = String::internSubstring(name, 6, name->length())->toAtom();
    } else {
      ++attributeCount;
      continue;
    }
    addInScopeNamespace(c->newNamespaceFromPrefix(prefix, value->toAtom(), Namespace::kPublic), publicNs);
  }
  if (attributeCount == 0) return;
  m_attributes = new (Vxgc::GC::getGC(this)) E4XList(attributeCount);
  cursor = 0;
  while (token.nextAttribute(cursor, name, value)) {
    if (name == xmlns || name->matchesLatin1("xmlns:", 6, 0)) continue;
    auto* attribute = new (Vxgc::GC::getGC(this)) AttributeE4XNode(this, value);
    String* local = name;
    Namespace* ns = resolvePrefixedName(local, true, ancestors);
    attribute->setQualifiedName(local, ns != nullptr ? ns : publicNs);
    Multiname added;
    attribute->getQualifiedName(added, publicNs);
    for (std::uint32_t i = 0; i < numAttributes(); ++i) {
      Multiname earlier;
      getAttributeAt(i)->getQualifiedName(earlier, publicNs);
      if (earlier.matches(&added)) raiseError(c, nullptr, ErrorKind::TypeError, 1104, local, token.text());
    }
    addAttribute(attribute);
  }
}

}  // namespace zemplar
