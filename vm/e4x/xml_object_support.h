// vm/e4x/xml_object_support.h: small helpers shared by the XML and XMLList
// objects: name tests against nodes, kinds of values, and the prototype
// lookup that method calls on XML values make first.
#pragma once

#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/e4x/e4x_node.h"

namespace zemplar {

// The E4X name test of a node (nodes without a name are matched as none).
[[nodiscard]] inline bool nameMatches(const Multiname& pattern, const E4XNode* node, Namespace* publicNs) {
  if (node == nullptr) return false;
  Multiname name;
  if (!node->getQualifiedName(name, publicNs)) return pattern.matches(nullptr);
  return pattern.matches(&name);
}

// Attributes and texts: values that assignments store as their text.
[[nodiscard]] inline bool isSimpleLeaf(const E4XNode* node) {
  return node != nullptr && (node->isKind(E4XNodeKind::Attribute) || node->isKind(E4XNodeKind::Text));
}

// The local name of a node as a notification carries it ("*" for none).
[[nodiscard]] inline Atom localNameAtom(DudCore* core, const E4XNode* node) {
  String* local = node->getLocalName();
  return (local != nullptr ? local : core->constantString(DudCore::kStar))->toAtom();
}

// The value of a node, "" for none.
[[nodiscard]] inline String* valueText(DudCore* core, const E4XNode* node) {
  String* value = node->getValue();
  return value != nullptr ? value : core->emptyString();
}

[[nodiscard]] inline bool isXMLValue(Atom value) {
  return DudCore::asXML(value) != nullptr || DudCore::asXMLList(value) != nullptr;
}

[[nodiscard]] inline bool isFunction(DudCore* core, Atom value) {
  return atom::isNonNull(value, AtomKind::Object) && core->istype(value, core->builtinTraits(BuiltinType::Function));
}

// The property a call names, looked up on the prototype chain of self when
// the name can name a dynamic property (a local name in a public
// namespace); undefined otherwise.
[[nodiscard]] inline Atom lookupOnPrototype(ScriptObject* self, const Multiname* name) {
  ScriptObject* prototype = self->getDelegate();
  String* local = name->getName();
  if (prototype == nullptr || local == nullptr || name->isAttr()) return atom::kUndefined;
  bool isPublic = false;
  if (name->isNsset()) {
    isPublic = name->getNsset() != nullptr && name->getNsset()->containsAnyPublicNamespace();
  } else {
    const Namespace* ns = name->getNamespace(0);
    isPublic = ns != nullptr && ns->getKind() == Namespace::kPublic && ns->getURI()->length() == 0;
  }
  return isPublic ? prototype->getAtomProperty(local->toAtom()) : atom::kUndefined;
}

}  // namespace zemplar
