// vm/e4x/xml_list_methods.cpp: the native methods of XMLList: methods that
// apply the XML method to every item and collect the results, methods on
// the whole list, and methods that need a list of exactly one item.
#include <cmath>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object.h"
#include "vm/e4x/xml_serializer.h"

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
  auto identity = [](const E4XNode* node) { return IdentityKey{reinterpret_cast<std::uintptr_t>(node), 0}; };
  // The items merged away leave their parents and the list together, in
  // one pass each, once nothing can see them any more before: at the end,
  // or before an element item whose normalize could (script runs there, or
  // the walk reaches a parent whose texts are waiting).
  std::vector<std::uint32_t> leaving;  // list positions, ascending
  IdentityIndex waitingParents;
  auto flush = [&](std::uint32_t& i) {
    if (leaving.empty()) return;
    std::uint32_t before = 0;
    while (before < leaving.size() && leaving[before] < i) ++before;
    removeItems(leaving);
    i -= before;
    leaving.clear();
    waitingParents = IdentityIndex();
  };
  // Whether normalizing element could run script or reach a waiting parent:
  // a walk of what its own walk will visit, as cheap as that walk.
  auto observes = [&](E4XNode* element) {
    if (element->hasNotifierOnPath()) return true;
    E4XList* pending = new (core->getGC()) E4XList(4);
    pending->atoms.push(nodeToAtom(element));
    while (pending->atoms.length() > 0) {
      E4XNode* node = atomToNode(pending->atoms.pop());
      if (node->getNotifier() != nullptr || waitingParents.contains(identity(node))) return true;
      for (std::uint32_t k = 0; k < node->numChildren(); ++k) {
        E4XNode* child = node->getChildAt(k);
        if (child == nullptr || !child->isElement()) continue;
        // Listed by a parent it has left: its own path may hold a notifier.
        if (child->getParent() != node) return true;
        pending->atoms.push(nodeToAtom(child));
      }
    }
    return false;
  };
  std::uint32_t i = 0;
  try {
    for (; i < count();) {
      E4XNode* node = nodeAt(i);
      if (node->isElement()) {
        if (!leaving.empty() && observes(node)) flush(i);
        getItem(i)->normalize();
        ++i;
        continue;
      }
      if (!isTextLike(node)) {
        ++i;
        continue;
      }
      // The run of text items from i merges into node; the items it absorbed
      // (and node, when its text ends empty) are to leave.
      std::uint32_t end = i + 1;
      std::size_t units = node->getValue() != nullptr ? std::size_t(node->getValue()->length()) : 0;
      for (; end < count() && isTextLike(nodeAt(end)); ++end) {
        if (const String* next = nodeAt(end)->getValue()) units += std::size_t(next->length());
      }
      if (units > XMLSerializer::outputUnitLimit()) raiseError(core, nullptr, ErrorKind::Error, 1000);
      String* value = node->getValue() != nullptr ? node->getValue() : core->emptyString();
      for (std::uint32_t k = i + 1; k < end; ++k) {
        if (String* next = nodeAt(k)->getValue()) value = String::append(value, next);
      }
      node->setValue(value);
      for (std::uint32_t k = value->length() == 0 ? i : i + 1; k < end; ++k) {
        leaving.push_back(k);
        if (const E4XNode* parent = nodeAt(k)->getParent()) waitingParents.set(identity(parent), 0);
      }
      i = end;
    }
  } catch (...) {
    // What was merged before the error leaves as well.
    flush(i);
    throw;
  }
  std::uint32_t end = count();
  flush(end);
  return this;
}

void XMLListObject::removeItems(const std::vector<std::uint32_t>& positions) {
  // The items leave their parents as delUintProperty would remove them (no
  // notification: only elements send one), the items of one parent in one
  // pass over its children.
  auto identity = [](const E4XNode* node) { return IdentityKey{reinterpret_cast<std::uintptr_t>(node), 0}; };
  IdentityIndex groupOf;                            // parent -> group
  std::vector<std::vector<std::uint32_t>> groups;  // item positions, per parent
  for (const std::uint32_t k : positions) {
    const E4XNode* parent = nodeAt(k)->getParent();
    if (parent == nullptr || !parent->isElement()) continue;
    const std::uint32_t* group = groupOf.find(identity(parent));
    if (group == nullptr) {
      groupOf.set(identity(parent), std::uint32_t(groups.size()));
      groups.emplace_back();
      group = groupOf.find(identity(parent));
    }
    groups[*group].push_back(k);
  }
  for (const std::vector<std::uint32_t>& group : groups) {
    auto* parent = static_cast<ElementE4XNode*>(nodeAt(group.front())->getParent());
    // Items usually stand among the children in list order: they are met
    // in one walk. Whatever that walk does not meet goes by a second pass.
    std::size_t met = 0;
    parent->removeChildrenWhere([&](E4XNode* child, std::uint32_t) {
      if (met == group.size() || child != nodeAt(group[met])) return false;
      ++met;
      child->setParent(nullptr);
      return true;
    });
    if (met == group.size()) continue;
    IdentityIndex others;
    for (std::size_t k = met; k < group.size(); ++k) {
      const E4XNode* item = nodeAt(group[k]);
      if (item->getParent() == parent) others.set(identity(item), 0);
    }
    parent->removeChildrenWhere([&](E4XNode* child, std::uint32_t) {
      if (child == nullptr || !others.contains(identity(child))) return false;
      child->setParent(nullptr);
      return true;
    });
  }
  std::size_t next = 0;
  removeAtomsWhere(m_items, [&](Atom, std::uint32_t index) {
    if (next == positions.size() || positions[next] != index) return false;
    ++next;
    return true;
  });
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
