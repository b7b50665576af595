// vm/e4x/xml_object.cpp: the XML object and its property access: E4X
// [[Get]], [[Put]], [[Delete]], [[HasProperty]] and [[Descendants]], method
// calls, indexing, enumeration, string conversion and the notifications the
// changes send.
#include "vm/e4x/xml_object.h"

#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object_support.h"
#include "vm/e4x/xml_serializer.h"

namespace zemplar {

XMLObject::XMLObject(VTable* vtable, ScriptObject* prototype, E4XNode* node, Namespace* publicNamespace)
    : ScriptObject(vtable, prototype) {
  m_node = node;
  m_publicNamespace = publicNamespace;
}

XMLObject::~XMLObject() {
  m_node = nullptr;
  m_publicNamespace = nullptr;
}

XMLClass* XMLObject::xmlClass() const { return static_cast<XMLClass*>(toplevel()->xmlClass()); }

XMLListClass* XMLObject::xmlListClass() const { return static_cast<XMLListClass*>(toplevel()->xmlListClass()); }

const XMLSettings& XMLObject::settings() const { return xmlClass()->settings(); }

XMLListObject* XMLObject::newTargetList(const Multiname* name) { return xmlListClass()->newList(toAtom(), name); }

// ---- [[Get]] ----

XMLListObject* XMLObject::getMatching(const Multiname& name) {
  XMLListObject* list = newTargetList(&name);
  E4XNode* node = m_node;
  if (name.isAttr()) {
    for (std::uint32_t i = 0; i < node->numAttributes(); ++i) {
      E4XNode* attribute = node->getAttributeAt(i);
      if (nameMatches(name, attribute, m_publicNamespace)) list->appendNode(attribute);
    }
    return list;
  }
  for (std::uint32_t i = 0; i < node->numChildren(); ++i) {
    E4XNode* child = node->getChildAt(i);
    if (child != nullptr && nameMatches(name, child, m_publicNamespace)) list->appendNode(child);
  }
  return list;
}

Atom XMLObject::getProperty(const Multiname& name) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) return index == 0 ? toAtom() : atom::kUndefined;
  return getMatching(name)->toAtom();
}

// ---- [[Put]] ----

namespace {

// The string an attribute gets from an assigned value: the strings of a
// list's items joined by spaces.
String* attributeValueOf(DudCore* core, Atom value) {
  ScriptObject* l = DudCore::asXMLList(value);
  if (l == nullptr) return core->atomToString(value);
  auto* list = static_cast<XMLListObject*>(l);
  String* text = core->emptyString();
  for (std::uint32_t i = 0; i < list->count(); ++i) {
    if (i > 0) text = String::appendBuffer(text, " ", 1, String::kWidth8);
    text = String::append(text, list->getItem(i)->toE4XString());
  }
  return text;
}

}  // namespace

void XMLObject::putProperty(const Multiname& name, Atom value) {
  Toplevel* top = toplevel();
  DudCore* core = this->core();
  std::uint32_t index = 0;
  if (isIndexName(name, index)) top->throwTypeError(1087);
  if (!m_node->isElement()) return;
  auto* element = static_cast<ElementE4XNode*>(static_cast<E4XNode*>(m_node));
  E4XHost& host = xmlClass()->host();

  // The value to store: simple XML values as their text, others as copies.
  Atom c = 0;
  if (ScriptObject* l = DudCore::asXMLList(value)) {
    auto* list = static_cast<XMLListObject*>(l);
    c = list->count() == 1 && isSimpleLeaf(list->nodeAt(0)) ? valueText(core, list->nodeAt(0))->toAtom()
                                                              : list->deepCopy()->toAtom();
  } else if (ScriptObject* x = DudCore::asXML(value)) {
    auto* xml = static_cast<XMLObject*>(x);
    c = isSimpleLeaf(xml->node()) ? valueText(core, xml->node())->toAtom() : xml->deepCopy()->toAtom();
  } else {
    c = core->atomToString(value)->toAtom();
  }

  if (name.isAttr()) {
    String* text = attributeValueOf(core, c);
    E4XNode* found = nullptr;
    for (std::uint32_t i = 0; i < element->numAttributes();) {
      E4XNode* attribute = element->getAttributeAt(i);
      if (!nameMatches(name, attribute, m_publicNamespace)) {
        ++i;
        continue;
      }
      if (found == nullptr) {
        found = attribute;
        ++i;
        continue;
      }
      Multiname attributeName;
      attribute->getQualifiedName(attributeName, m_publicNamespace);
      deleteProperty(attributeName);
      if (found->getParent() != element) {
        found = nullptr;
        i = 0;
      }
    }
    if (found != nullptr) {
      String* old = found->getValue();
      found->setValue(text);
      notifyNodeChange(E4XNotification::AttributeChanged, found->getLocalName()->toAtom(),
                       old != nullptr ? old->toAtom() : atom::kNullString);
      return;
    }
    Namespace* ns = name.namespaceCount() == 1 ? name.getNamespace(0) : nullptr;
    String* local = name.getName() != nullptr ? name.getName() : core->constantString(DudCore::kStar);
    auto* attribute = new (core->getGC()) AttributeE4XNode(element, text);
    attribute->setQualifiedName(local, ns);
    element->addAttribute(attribute);
    element->addInScopeNamespace(ns, m_publicNamespace);
    notifyNodeChange(E4XNotification::AttributeAdded, local->toAtom(), text->toAtom());
    return;
  }

  if (name.getName() != nullptr && !core->isXmlNCName(name.getName()->toAtom())) return;
  const bool primitiveAssign = !isXMLValue(c) && name.getName() != nullptr;

  // Every match but the first goes.
  std::int64_t at = -1;
  for (std::uint32_t i = element->numChildren(); i-- > 0;) {
    if (!nameMatches(name, element->getChildAt(i), m_publicNamespace)) continue;
    if (at >= 0) removeChildNotifying(std::uint32_t(at));
    at = i;
  }
  std::uint32_t i = at >= 0 ? std::uint32_t(at) : element->numChildren();
  if (at < 0 && primitiveAssign) {
    Namespace* ns = name.namespaceCount() == 1 ? name.getNamespace(0)
                    : name.namespaceCount() > 1 ? top->getDefaultNamespace()
                                                : nullptr;
    auto* y = new (core->getGC()) ElementE4XNode(element);
    y->setQualifiedName(name.getName(), ns);
    element->replace(host, i, xmlClass()->newXML(y)->toAtom(), atom::kUndefined);
    y->addInScopeNamespace(ns, m_publicNamespace);
  }
  if (!primitiveAssign) {
    E4XNode* previous = element->replace(host, i, c, atom::kUndefined);
    if (i < element->numChildren() && element->hasNotifierOnPath()) {
      const Atom added = DudCore::asXMLList(c) != nullptr ? c : xmlClass()->newXML(element->getChildAt(i))->toAtom();
      notifyChildChange(previous != nullptr ? E4XNotification::NodeChanged : E4XNotification::NodeAdded, added,
                        previous);
    }
    return;
  }
  E4XNode* y = element->getChildAt(i);
  E4XNode* formerFirst = y->getChildAt(0);
  while (y->numChildren() > 0) {
    E4XNode* child = y->getChildAt(0);
    y->removeChild(0);
    if (child != nullptr && child->isElement() && y->hasNotifierOnPath()) {
      xmlClass()->host().dispatchNotification(y, E4XNotification::NodeRemoved, y,
                                              xmlClass()->newXML(child)->toAtom(), atom::kUndefined);
    }
  }
  String* text = atom::pointer<String>(c);
  if (text->length() > 0) {
    const Atom detail = formerFirst != nullptr && y->hasNotifierOnPath() ? xmlClass()->newXML(formerFirst)->toAtom()
                                                                         : atom::kUndefined;
    y->replace(host, 0, c, detail);
  }
}

void XMLObject::removeChildNotifying(std::uint32_t index, E4XNode* target) {
  E4XNode* node = m_node;
  E4XNode* child = node->getChildAt(index);
  node->removeChild(index);
  if (child == nullptr || !child->isElement()) return;
  if (target == nullptr) target = node;
  if (!target->hasNotifierOnPath()) return;
  XMLClass* c = xmlClass();
  c->host().dispatchNotification(target, E4XNotification::NodeRemoved, target, c->newXML(child)->toAtom(),
                                 atom::kUndefined);
}

// ---- [[Delete]], [[HasProperty]], [[Descendants]] ----

bool XMLObject::deleteProperty(const Multiname& name) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) return true;
  E4XNode* node = m_node;
  if (name.isAttr()) {
    AtomList* attributes = node->getAttributes();
    for (std::uint32_t i = 0; attributes != nullptr && i < attributes->length();) {
      E4XNode* attribute = atomToNode(attributes->get(i));
      if (!nameMatches(name, attribute, m_publicNamespace)) {
        ++i;
        continue;
      }
      attribute->setParent(nullptr);
      attributes->removeAt(i);
      String* value = attribute->getValue();
      notifyNodeChange(E4XNotification::AttributeRemoved, attribute->getLocalName()->toAtom(),
                       value != nullptr ? value->toAtom() : atom::kNullString);
    }
    return true;
  }
  for (std::uint32_t i = 0; i < node->numChildren();) {
    if (nameMatches(name, node->getChildAt(i), m_publicNamespace)) {
      removeChildNotifying(i);
    } else {
      ++i;
    }
  }
  return true;
}

bool XMLObject::hasProperty(const Multiname& name) {
  std::uint32_t index = 0;
  if (isIndexName(name, index)) return index == 0;
  const E4XNode* node = m_node;
  if (name.isAttr()) {
    for (std::uint32_t i = 0; i < node->numAttributes(); ++i) {
      if (nameMatches(name, node->getAttributeAt(i), m_publicNamespace)) return true;
    }
    return false;
  }
  for (std::uint32_t i = 0; i < node->numChildren(); ++i) {
    if (nameMatches(name, node->getChildAt(i), m_publicNamespace)) return true;
  }
  return false;
}

XMLListObject* XMLObject::descendants(const Multiname& name) {
  XMLListObject* list = xmlListClass()->newList();
  const bool attribute = name.isAttr();
  auto appendAttributes = [&](E4XNode* element) {
    for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
      E4XNode* a = element->getAttributeAt(i);
      if (nameMatches(name, a, m_publicNamespace)) list->appendNode(a);
    }
  };
  if (attribute) appendAttributes(m_node);
  // Document order, each element before its descendants; the path is kept
  // apart from the machine stack, so depth costs heap only.
  struct Frame {
    E4XNode* element;
    std::uint32_t next;
  };
  std::vector<Frame> path{{m_node, 0}};
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next >= frame.element->numChildren()) {
      path.pop_back();
      continue;
    }
    E4XNode* parent = frame.element;
    E4XNode* child = parent->getChildAt(frame.next++);
    if (child == nullptr) continue;
    if (!attribute && nameMatches(name, child, m_publicNamespace)) list->appendNode(child);
    if (!child->isElement()) continue;
    if (child->getParent() != parent) {
      for (const Frame& open : path) {
        if (open.element == child) toplevel()->throwTypeError(1118);
      }
    }
    if (attribute) appendAttributes(child);
    path.push_back({child, 0});
  }
  return list;
}

// ---- strings ----

String* XMLObject::toE4XString() {
  return XMLSerializer::toE4XString(core(), m_node, settings(), m_publicNamespace);
}

String* XMLObject::toXMLStringValue() {
  return XMLSerializer::toXMLString(core(), m_node, settings(), m_publicNamespace);
}

XMLObject* XMLObject::deepCopy() {
  XMLClass* c = xmlClass();
  return c->newXML(m_node->deepCopy(c->settings()));
}

// ---- notifications ----

void XMLObject::notifyNodeChange(E4XNotification type, Atom value, Atom detail) {
  E4XNode* node = m_node;
  if (!node->hasNotifierOnPath()) return;
  xmlClass()->host().dispatchNotification(node, type, node, value, detail);
}

void XMLObject::notifyChildChange(E4XNotification type, Atom value, E4XNode* detail) {
  E4XNode* node = m_node;
  if (!node->hasNotifierOnPath() || !isXMLValue(value)) return;
  XMLClass* c = xmlClass();
  const Atom detailValue = detail != nullptr ? c->newXML(detail)->toAtom() : atom::kUndefined;
  c->host().dispatchNotification(node, type, node, value, detailValue);
}

// ---- the VM's protocol ----

Atom XMLObject::getDescendants(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return descendants(m)->toAtom();
}

Atom XMLObject::callProperty(const Multiname* name, std::int32_t argc, Atom* argv) {
  Toplevel* top = toplevel();
  Atom f = lookupOnPrototype(this, name);
  if (f == atom::kUndefined) {
    Multiname m;
    coerceXMLMultiname(top, *name, m);
    XMLListObject* list = getMatching(m);
    if (list->count() == 0 && m_node->hasSimpleContent()) {
      // String methods work on simple XML: the call goes to its text.
      const Atom text = toE4XString()->toAtom();
      argv[0] = text;
      return top->callProperty(text, name, argc, argv, top->toVTable(text));
    }
    f = list->toAtom();
  }
  if (!isFunction(core(), f)) top->throwTypeErrorName(1006, "value");
  argv[0] = toAtom();
  return atom::pointer<ScriptObject>(f)->call(argc, argv);
}

Atom XMLObject::getAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return getProperty(m);
}

void XMLObject::setAtomProperty(Atom name, Atom value) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  putProperty(m, value);
}

bool XMLObject::deleteAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return deleteProperty(m);
}

bool XMLObject::hasAtomProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return hasProperty(m);
}

Atom XMLObject::getMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return getProperty(m);
}

void XMLObject::setMultinameProperty(const Multiname* name, Atom value) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  putProperty(m, value);
}

bool XMLObject::deleteMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return deleteProperty(m);
}

bool XMLObject::hasMultinameProperty(const Multiname* name) {
  Multiname m;
  coerceXMLMultiname(toplevel(), *name, m);
  return hasProperty(m);
}

Atom XMLObject::getUintProperty(std::uint32_t index) { return index == 0 ? toAtom() : atom::kUndefined; }

void XMLObject::setUintProperty(std::uint32_t, Atom) { toplevel()->throwTypeError(1087); }

bool XMLObject::delUintProperty(std::uint32_t) { return true; }

bool XMLObject::hasUintProperty(std::uint32_t index) { return index == 0; }

Atom XMLObject::defaultValueString() { return toE4XString()->toAtom(); }

Atom XMLObject::nextName(std::int32_t index) {
  return index == 1 ? core()->internInt(0)->toAtom() : atom::kNullString;
}

Atom XMLObject::nextValue(std::int32_t index) { return index == 1 ? toAtom() : atom::kUndefined; }

std::int32_t XMLObject::nextNameIndex(std::int32_t index) { return index == 0 ? 1 : 0; }

String* XMLObject::format(DudCore* core) {
  String* text = ScriptObject::format(core);
  text = String::appendBuffer(text, " ", 1, String::kWidth8);
  text = String::append(text, m_node->kindName(core));
  text = String::appendBuffer(text, " ", 1, String::kWidth8);
  XMLSerializer serializer(core, settings(), m_publicNamespace);
  serializer.writeMarkup(m_node, 0, false);
  return String::append(text, serializer.toString());
}

}  // namespace zemplar
