// vm/e4x/xml_list_methods.cpp: the native methods of XMLList: methods that
// apply the XML method to every item and collect the results, methods on
// the whole list, and methods that need a list of exactly one item.
#include <cmath>

#include "vm/core/dud_core.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object.h"

namespace zemplar {

template <typename Method>
XMLListObject* XMLListObject::collect(bool allItems, Method method) {
  XMLListObject* result = xmlListClass()->newList(toAtom(), nullptr);
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (!allItems && !nodeAt(i)->isElement()) continue;
    XMLListObject* found = method(getItem(i));
    if (found->count() > 0) result->append(found->toAtom());
  }
  return result;
}

XMLObject* XMLListObject::onlyItem(const char* method) {
  if (count() != 1) toplevel()->throwTypeErrorArg(1086, core()->newStringLatin1(method));
  return getItem(0);
}

// ---- collecting methods ----

XMLListObject* XMLListObject::child(Atom name) {
  return collect(true, [name](XMLObject* item) { return item->child(name); });
}

XMLListObject* XMLListObject::comments() {
  return collect(false, [](XMLObject* item) { return item->comments(); });
}

XMLListObject* XMLListObject::elements(Atom name) {
  return collect(false, [name](XMLObject* item) { return item->elements(name); });
}

XMLListObject* XMLListObject::processingInstructions(Atom name) {
  return collect(false, [name](XMLObject* item) { return item->processingInstructions(name); });
}

XMLListObject* XMLListObject::text() {
  return collect(false, [](XMLObject* item) { return item->text(); });
}

// ---- through the list's property operations ----

XMLListObject* XMLListObject::attribute(Atom name) {
  return getMatching(toAttributeName(toplevel(), name)->getMultiname());
}

XMLListObject* XMLListObject::attributes() {
  Multiname all;
  all.setFlags(Multiname::kAttribute);
  return getMatching(all);
}

XMLListObject* XMLListObject::children() {
  Multiname all;
  return getMatching(all);
}

XMLListObject* XMLListObject::descendants(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return descendants(m);
}

bool XMLListObject::hasOwnProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return hasProperty(m);
}

// ---- whole-list methods ----

bool XMLListObject::contains(Atom value) {
  DudCore* core = this->core();
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (core->equals(getItem(i)->toAtom(), value) == atom::kTrue) return true;
  }
  return false;
}

XMLListObject* XMLListObject::copy() { return deepCopy(); }

bool XMLListObject::hasComplexContent() {
  if (count() == 1) return nodeAt(0)->hasComplexContent();
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (nodeAt(i)->isElement()) return true;
  }
  return false;
}

bool XMLListObject::hasSimpleContent() {
  if (count() == 1) return nodeAt(0)->hasSimpleContent();
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (nodeAt(i)->isElement()) return false;
  }
  return true;
}

std::int32_t XMLListObject::length() { return std::int32_t(count()); }

XMLListObject* XMLListObject::normalize() {
  DudCore* core = this->core();
  auto isTextLike = [](const E4XNode* node) {
    return node->isKind(E4XNodeKind::Text) || node->isKind(E4XNodeKind::CDATA);
  };
  for (std::uint32_t i = 0; i < count();) {
    E4XNode* node = nodeAt(i);
    if (node->isElement()) {
      getItem(i)->normalize();
      ++i;
      continue;
    }
    if (!isTextLike(node)) {
      ++i;
      continue;
    }
    String* value = node->getValue() != nullptr ? node->getValue() : core->emptyString();
    while (i + 1 < count() && isTextLike(nodeAt(i + 1))) {
      const E4XNode* next = nodeAt(i + 1);
      if (next->getValue() != nullptr) value = String::append(value, next->getValue());
      delUintProperty(i + 1);
    }
    node->setValue(value);
    if (value->length() == 0) {
      delUintProperty(i);
    } else {
      ++i;
    }
  }
  return this;
}

Atom XMLListObject::parent() {
  if (count() == 0) return atom::kUndefined;
  E4XNode* parent = nodeAt(0)->getParent();
  if (parent == nullptr) return atom::kUndefined;
  for (std::uint32_t i = 1; i < count(); ++i) {
    if (nodeAt(i)->getParent() != parent) return atom::kUndefined;
  }
  return xmlClass()->newXML(parent)->toAtom();
}

bool XMLListObject::propertyIsEnumerable(Atom name) {
  const double n = core()->toNumber(name);
  return !std::isnan(n) && n >= 0 && n < double(count());
}

String* XMLListObject::toString() { return toE4XString(); }

String* XMLListObject::toXMLString() { return toXMLStringValue(); }

// ---- methods of a list of one item ----

XMLObject* XMLListObject::addNamespace(Atom ns) { return onlyItem("addNamespace")->addNamespace(ns); }
XMLObject* XMLListObject::appendChild(Atom child) { return onlyItem("appendChild")->appendChild(child); }
std::int32_t XMLListObject::childIndex() { return onlyItem("childIndex")->childIndex(); }
ArrayObject* XMLListObject::inScopeNamespaces() { return onlyItem("inScopeNamespaces")->inScopeNamespaces(); }
Atom XMLListObject::insertChildAfter(Atom child1, Atom child2) {
  return onlyItem("insertChildAfter")->insertChildAfter(child1, child2);
}
Atom XMLListObject::insertChildBefore(Atom child1, Atom child2) {
  return onlyItem("insertChildBefore")->insertChildBefore(child1, child2);
}
Atom XMLListObject::localName() { return onlyItem("localName")->localName(); }
Atom XMLListObject::name() { return onlyItem("name")->name(); }
Atom XMLListObject::_namespace(Atom prefix, std::int32_t prefixGiven) {
  return onlyItem("namespace")->_namespace(prefix, prefixGiven);
}
ArrayObject* XMLListObject::namespaceDeclarations() {
  return onlyItem("namespaceDeclarations")->namespaceDeclarations();
}
String* XMLListObject::nodeKind() { return onlyItem("nodeKind")->nodeKind(); }
XMLObject* XMLListObject::prependChild(Atom value) { return onlyItem("prependChild")->prependChild(value); }
XMLObject* XMLListObject::removeNamespace(Atom ns) { return onlyItem("removeNamespace")->removeNamespace(ns); }
XMLObject* XMLListObject::replace(Atom name, Atom value) { return onlyItem("replace")->replace(name, value); }
XMLObject* XMLListObject::setChildren(Atom value) { return onlyItem("setChildren")->setChildren(value); }
void XMLListObject::setLocalName(Atom name) { onlyItem("setLocalName")->setLocalName(name); }
void XMLListObject::setName(Atom name) { onlyItem("setName")->setName(name); }
void XMLListObject::setNamespace(Atom ns) { onlyItem("setNamespace")->setNamespace(ns); }

}  // namespace zemplar
