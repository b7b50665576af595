// vm/e4x/xml_object.cpp: the XML object and its property access: E4X
// [[Get]], [[Put]], [[Delete]], [[HasProperty]] and [[Descendants]], method
// calls, indexing, enumeration, string conversion and the notifications the
// changes send.
#include "vm/e4x/xml_object.h"

#include <algorithm>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object_support.h"
#include "vm/e4x/xml_serializer.h"

namespace zemplar {

// Gives scripts property access to one E4X node, treating the object as a list of one item whose
// index 0 is itself. Accesses from the VM first convert their name, then meet in getProperty,
// putProperty, deleteProperty, hasProperty or descendants, which compare nodes through nameMatches
// with the stored public namespace. Reads gather bare nodes into a new list; writes change the
// node's tree directly. Removals unlink all their nodes first and send notifications afterwards.
// Notifiers can change the tree again, so positions and nodes found before a dispatch must be
// looked up anew after it.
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

// The list remembers this object and the name, so that an assignment to an empty result can still
// create the property here.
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
  // With x a single XML object, x[0] is x itself and x[1] is undefined.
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
  // An empty list leaves this text as it is, so the attribute gets the empty string. Items "a" and
  // "b" give "a b".
  String* text = core->emptyString();
  for (std::uint32_t i = 0; i < list->count(); ++i) {
    String* part = list->getItem(i)->toE4XString();
    // Bounded like every text E4X builds: many items may hold one long text.
    if (std::size_t(text->length()) + std::size_t(part->length()) + 1 > XMLSerializer::outputUnitLimit())
      raiseError(core, nullptr, ErrorKind::Error, 1000);
    if (i > 0) text = String::appendBuffer(text, " ", 1, String::kWidth8);
    text = String::append(text, part);
  }
  return text;
}

}  // namespace

void XMLObject::putProperty(const Multiname& name, Atom value) {
  Toplevel* top = toplevel();
  DudCore* core = this->core();
  std::uint32_t index = 0;
  // Checked before the node kind, so an index assignment throws on text and attribute nodes too,
  // where other assignments are ignored.
  if (isIndexName(name, index)) top->throwTypeError(1087);
  if (!m_node->isElement()) return;
  auto* element = static_cast<ElementE4XNode*>(static_cast<E4XNode*>(m_node));
  E4XHost& host = xmlClass()->host();

  // The value to store: simple XML values as their text, others as copies.
  Atom c = 0;
  if (ScriptObject* l = DudCore::asXMLList(value)) {
    auto* list = static_cast<XMLListObject*>(l);
    // The value is turned into text or a copy before anything is removed below. In x.a = x.a the
    // right side holds the very nodes that the assignment may unlink, and a copy also leaves the
    // source tree untouched.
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
    // A wildcard or a set of namespaces can match several attributes. One is kept to take the
    // value; null means that a new attribute has to be made.
    E4XNode* found = removeLaterAttributeMatches(name);
    if (found != nullptr) {
      // The old value is read before it is overwritten, because the notification carries it as its
      // detail.
      String* old = found->getValue();
      found->setValue(text);
      notifyNodeChange(E4XNotification::AttributeChanged, found->getLocalName()->toAtom(),
                       old != nullptr ? old->toAtom() : atom::kNullString);
      return;
    }
    // Only a name with exactly one namespace passes it on. With a set of several the new attribute
    // gets none, unlike a new child element below, which then takes the default XML namespace.
    Namespace* ns = name.namespaceCount() == 1 ? name.getNamespace(0) : nullptr;
    // A wildcard has no local name, so when nothing matched, the attribute is created under the
    // kStar constant.
    String* local = name.getName() != nullptr ? name.getName() : core->constantString(DudCore::kStar);
    auto* attribute = new (core->getGC()) AttributeE4XNode(element, text);
    attribute->setQualifiedName(local, ns);
    element->addAttribute(attribute);
    element->addInScopeNamespace(ns, m_publicNamespace);
    notifyNodeChange(E4XNotification::AttributeAdded, local->toAtom(), text->toAtom());
    return;
  }

  // A local name that is not a valid NCName ends the assignment silently, before any child has
  // been touched. The wildcard has no name to test and goes on.
  if (name.getName() != nullptr && !core->isXmlNCName(name.getName()->toAtom())) return;
  // Text assigned to a named child keeps that element and changes only its content: x.a = 5 leaves
  // the attributes of a alone. XML values, and anything assigned through the wildcard, replace the
  // child itself. Simple XML was already turned into text above and counts as text here.
  const bool primitiveAssign = !isXMLValue(c) && name.getName() != nullptr;

  // Every match but the first goes. Notifiers run in between: where a
  // notifier took the first match out of this element, the assignment ends.
  const FirstMatch match = removeLaterMatches(name);
  if (match.state == FirstMatch::State::Gone) return;
  // Without a match the index is one past the last child, so the value is appended: with three
  // children i is 3. The count is taken after removeLaterMatches has finished with its
  // notifications.
  std::uint32_t i = match.state == FirstMatch::State::At ? match.index : element->numChildren();
  if (match.state == FirstMatch::State::None && primitiveAssign) {
    // The name usually carries a set once the default namespace has been added to it, and the new
    // element then goes into the default namespace. A name without namespaces makes an element
    // without one.
    Namespace* ns = name.namespaceCount() == 1 ? name.getNamespace(0)
                    : name.namespaceCount() > 1 ? top->getDefaultNamespace()
                                                : nullptr;
    auto* y = new (core->getGC()) ElementE4XNode(element);
    y->setQualifiedName(name.getName(), ns);
    element->replace(host, i, xmlClass()->newXML(y)->toAtom(), atom::kUndefined);
    y->addInScopeNamespace(ns, m_publicNamespace);
  }
  if (!primitiveAssign) {
    // The node that was replaced tells the two notifications apart: null means that a child was
    // added, any other that one was changed.
    E4XNode* previous = element->replace(host, i, c, atom::kUndefined);
    // The bound is tested again because the replacement may leave no child at i, and the notifier
    // test avoids making wrappers that nobody would receive.
    if (i < element->numChildren() && element->hasNotifierOnPath()) {
      const Atom added = DudCore::asXMLList(c) != nullptr ? c : xmlClass()->newXML(element->getChildAt(i))->toAtom();
      notifyChildChange(previous != nullptr ? E4XNotification::NodeChanged : E4XNotification::NodeAdded, added,
                        previous);
    }
    return;
  }
  // The kept match and the element just created meet here. From now on only the content of y
  // changes.
  E4XNode* y = element->getChildAt(i);
  if (y == nullptr) return;
  // y loses all its children at once, then their notifications go out.
  E4XNode* formerFirst = y->getChildAt(0);
  // Without a notifier on the path no list is built, and the children are simply dropped.
  E4XList* removed = y->hasNotifierOnPath() ? new (core->getGC()) E4XList(0) : nullptr;
  for (std::uint32_t k = 0; k < y->numChildren(); ++k) {
    E4XNode* child = y->getChildAt(k);
    if (child == nullptr) continue;
    // The parent link is cleared first, so that a node some script still holds does not claim y as
    // its parent after y has let it go. Of the detached children only elements are reported.
    child->setParent(nullptr);
    if (removed != nullptr && child->isElement()) removed->atoms.push(nodeToAtom(child));
  }
  y->clearChildren();
  if (removed != nullptr) notifyChildrenRemoved(y, removed->atoms);
  // The cast holds because primitiveAssign excludes XML values, and every other branch above
  // stored a string.
  String* text = atom::pointer<String>(c);
  // The empty string leaves y without children instead of giving it an empty text node.
  if (text->length() > 0) {
    // The path is tested again, since the notifications just sent may have changed the notifiers.
    // The detail is the former first child, or undefined when y was empty.
    const Atom detail = formerFirst != nullptr && y->hasNotifierOnPath() ? xmlClass()->newXML(formerFirst)->toAtom()
                                                                         : atom::kUndefined;
    y->replace(host, 0, c, detail);
  }
}

// Keeps the first matching child and removes the others; the node must be an element. For children
// b, a, c, a and the name a, first is 1, the child at 3 goes, and the result is At with index 1.
// None means that nothing matched, and Gone that a notifier took the kept child away.
XMLObject::FirstMatch XMLObject::removeLaterMatches(const Multiname& name) {
  auto* element = static_cast<ElementE4XNode*>(static_cast<E4XNode*>(m_node));
  const std::uint32_t n = element->numChildren();
  std::uint32_t first = 0;
  while (first < n && !nameMatches(name, element->getChildAt(first), m_publicNamespace)) ++first;
  if (first == n) return {FirstMatch::State::None, n};
  // The node itself is remembered, because its index may no longer hold once notifiers have run.
  E4XNode* kept = element->getChildAt(first);
  E4XList* removed = element->hasNotifierOnPath() ? new (core()->getGC()) E4XList(0) : nullptr;
  element->removeChildrenWhere([&](E4XNode* child, std::uint32_t index) {
    if (index <= first || !nameMatches(name, child, m_publicNamespace)) return false;
    child->setParent(nullptr);
    if (removed != nullptr && child->isElement()) removed->atoms.push(nodeToAtom(child));
    return true;
  });
  // No script has run in this case, and the removed children all stood after the first match, so
  // its index is still right.
  if (removed == nullptr || removed->atoms.length() == 0) return {FirstMatch::State::At, first};
  // The removals went from the last match to the first.
  notifyChildrenRemoved(element, removed->atoms, true);
  if (kept->getParent() != element) return {FirstMatch::State::Gone, 0};
  // A notifier may have put children in front of the kept one: an index of 1 becomes 2 after one
  // such insertion.
  const std::int32_t at = kept->childIndex();
  if (at < 0) return {FirstMatch::State::Gone, 0};
  return {FirstMatch::State::At, std::uint32_t(at)};
}

// Plays through one deletion by name for every match after the one kept, then carries them all out
// in a single pass. For matching attributes a, b, a, c: a is kept, b is doomed as 0, the second a
// is doomed as 1 and takes the kept a with it, and c is kept in its place. What remains is c, and
// the removals are reported as b, a, a.
E4XNode* XMLObject::removeLaterAttributeMatches(const Multiname& name) {
  auto* element = static_cast<ElementE4XNode*>(static_cast<E4XNode*>(m_node));
  // The names a deletion compares by: URI word and interned local name.
  auto keyOf = [&](const E4XNode* attribute) -> IdentityKey {
    const Namespace* ns = attribute->getNameNamespace();
    // An attribute without a namespace gets the same key as one in the public namespace, so a
    // deletion of one name covers both.
    return {std::uintptr_t((ns != nullptr ? ns : static_cast<Namespace*>(m_publicNamespace))->uriWord()),
            reinterpret_cast<std::uintptr_t>(attribute->getLocalName())};
  };
  IdentityIndex doomed;  // name -> the order of its deletion
  std::uint32_t deletions = 0;
  E4XNode* found = nullptr;
  IdentityKey foundKey;
  const std::uint32_t n = element->numAttributes();
  for (std::uint32_t i = 0; i < n; ++i) {
    E4XNode* attribute = element->getAttributeAt(i);
    if (!nameMatches(name, attribute, m_publicNamespace)) continue;
    const IdentityKey key = keyOf(attribute);
    if (deletions > 0 && doomed.contains(key)) continue;  // gone with an earlier deletion
    if (found == nullptr) {
      found = attribute;
      foundKey = key;
      continue;
    }
    doomed.set(key, deletions++);
    // A deletion goes by name and would also hit the kept attribute, so it is given up and the
    // next match with another name takes its place. This ensures that a non-null found is never
    // among the doomed.
    if (key == foundKey) found = nullptr;
  }
  if (deletions == 0) return found;
  E4XList* removed = element->hasNotifierOnPath() ? new (core()->getGC()) E4XList(deletions) : nullptr;
  element->removeAttributesWhere([&](E4XNode* attribute, std::uint32_t) {
    // Removal tests the key instead of the position, so that earlier attributes sharing a doomed
    // name go as well.
    if (!doomed.contains(keyOf(attribute))) return false;
    attribute->setParent(nullptr);
    if (removed != nullptr) removed->atoms.push(nodeToAtom(attribute));
    return true;
  });
  // Without notifiers no script has run, and found still stands in the element.
  if (removed == nullptr) return found;
  // One deletion per doomed name, each in attribute order.
  const std::uint32_t count = removed->atoms.length();
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t k = 0; k < count; ++k) order[k] = k;
  // The lookup needs no null test: an attribute is in this list only because its key was found in
  // doomed.
  auto deletionOf = [&](std::uint32_t k) { return *doomed.find(keyOf(atomToNode(removed->atoms.get(k)))); };
  // The sort must be stable, so that attributes removed by the same deletion stay in attribute
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return deletionOf(x) < deletionOf(y); });
  for (const std::uint32_t k : order) {
    const E4XNode* attribute = atomToNode(removed->atoms.get(k));
    String* value = attribute->getValue();
    notifyNodeChange(E4XNotification::AttributeRemoved, localNameAtom(core(), attribute),
                     value != nullptr ? value->toAtom() : atom::kNullString);
  }
  // The notifiers may have changed the attributes: the value goes to the
  // first match as the element stands now.
  for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
    if (nameMatches(name, element->getAttributeAt(i), m_publicNamespace)) return element->getAttributeAt(i);
  }
  // Nothing matches any longer, so the caller adds a new attribute.
  return nullptr;
}

void XMLObject::notifyChildrenRemoved(E4XNode* target, const AtomList& removed, bool lastFirst) {
  XMLClass* c = xmlClass();
  const std::uint32_t n = removed.length();
  for (std::uint32_t k = 0; k < n; ++k) {
    // With three nodes and lastFirst the order is 2, 1, 0.
    const E4XNode* child = atomToNode(removed.get(lastFirst ? n - 1 - k : k));
    // The path is tested for each node, because handling one notification may remove the notifier
    // that the next would go to.
    if (!child->isElement() || !target->hasNotifierOnPath()) continue;
    c->host().dispatchNotification(target, E4XNotification::NodeRemoved, target,
                                   c->newXML(const_cast<E4XNode*>(child))->toAtom(), atom::kUndefined);
  }
}

// ---- [[Delete]], [[HasProperty]], [[Descendants]] ----

bool XMLObject::deleteProperty(const Multiname& name) {
  std::uint32_t index = 0;
  // Deleting by index reports success and changes nothing, and so does deleting from a node that
  // is not an element.
  if (isIndexName(name, index)) return true;
  if (!m_node->isElement()) return true;
  auto* element = static_cast<ElementE4XNode*>(static_cast<E4XNode*>(m_node));
  // Every match goes in one pass (a removal per match would shift the rest
  // each time); the notifications follow, in the order of the removals,
  // their nodes held here meanwhile.
  E4XList* removed = element->hasNotifierOnPath() ? new (core()->getGC()) E4XList(0) : nullptr;
  if (name.isAttr()) {
    element->removeAttributesWhere([&](E4XNode* attribute, std::uint32_t) {
      if (!nameMatches(name, attribute, m_publicNamespace)) return false;
      attribute->setParent(nullptr);
      if (removed != nullptr) removed->atoms.push(nodeToAtom(attribute));
      return true;
    });
    // The nodes are already unlinked, but they still carry the name and value that the
    // notification needs.
    for (std::uint32_t k = 0; removed != nullptr && k < removed->atoms.length(); ++k) {
      const E4XNode* attribute = atomToNode(removed->atoms.get(k));
      String* value = attribute->getValue();
      notifyNodeChange(E4XNotification::AttributeRemoved, localNameAtom(core(), attribute),
                       value != nullptr ? value->toAtom() : atom::kNullString);
    }
    return true;
  }
  element->removeChildrenWhere([&](E4XNode* child, std::uint32_t) {
    if (!nameMatches(name, child, m_publicNamespace)) return false;
    child->setParent(nullptr);
    if (removed != nullptr && child->isElement()) removed->atoms.push(nodeToAtom(child));
    return true;
  });
  if (removed != nullptr) notifyChildrenRemoved(element, removed->atoms);
  // The result is true even when nothing matched.
  return true;
}

bool XMLObject::hasProperty(const Multiname& name) {
  std::uint32_t index = 0;
  // Agrees with getProperty, where index 0 is the one index that yields a value.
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

// Walks the tree below the node and collects matches into a list without a target. For r holding a
// and c, with b inside a, the order is a, b, c. The starting node is not tested itself, but in an
// attribute search its own attributes come first.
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
    // The position moves on before the child is entered, so that the walk resumes at the next
    // sibling when it comes back.
    E4XNode* child = parent->getChildAt(frame.next++);
    if (child == nullptr) continue;
    if (!attribute && nameMatches(name, child, m_publicNamespace)) list->appendNode(child);
    if (!child->isElement()) continue;
    // The path is searched only when the child's parent link names another node, which spares
    // ordinary children a scan as long as the tree is deep. A child already open on the path would
    // be its own descendant, and that raises 1118.
    if (child->getParent() != parent) {
      for (const Frame& open : path) {
        if (open.element == child) toplevel()->throwTypeError(1118);
      }
    }
    if (attribute) appendAttributes(child);
    // This may move the vector's storage, so frame must not be used after it; parent was copied
    // out above.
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
  // Tested first, so that trees without notifiers do not pay for a dispatch.
  if (!node->hasNotifierOnPath()) return;
  xmlClass()->host().dispatchNotification(node, type, node, value, detail);
}

void XMLObject::notifyChildChange(E4XNotification type, Atom value, E4XNode* detail) {
  E4XNode* node = m_node;
  // A value that is not XML sends nothing. The wrapper for the detail is made only after this
  // test, and a null detail is passed on as undefined.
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
  // The prototype is asked first, so a child element that shares the name of an XML method does
  // not hide it from calls.
  Atom f = lookupOnPrototype(this, name);
  if (f == atom::kUndefined) {
    Multiname m;
    coerceXMLMultiname(top, *name, m);
    XMLListObject* list = getMatching(m);
    // For an element holding just the text abc, toUpperCase is neither a method here nor a child,
    // so it is called on the string "abc". Where children match, their list goes on to the
    // function test below.
    if (list->count() == 0 && m_node->hasSimpleContent()) {
      // String methods work on simple XML: the call goes to its text.
      const Atom text = toE4XString()->toAtom();
      // Slot 0 of argv is the receiver, so the text takes the place of this object there. The call
      // uses the original name, not the one coerced for XML.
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
  // Plain values are looked up in the public namespace alone, and a string such as "@id" reaches
  // the attributes. The default XML namespace is added only on the multiname path further down.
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

// Throws for index 0 too, although reading it works: a single XML object has no list slot to
// assign to.
void XMLObject::setUintProperty(std::uint32_t, Atom) { toplevel()->throwTypeError(1087); }

bool XMLObject::delUintProperty(std::uint32_t) { return true; }

bool XMLObject::hasUintProperty(std::uint32_t index) { return index == 0; }

Atom XMLObject::defaultValueString() { return toE4XString()->toAtom(); }

// Enumeration counts from 1, with 0 as both start and end. nextNameIndex(0) gives 1, where the
// name is "0" and the value this object, and nextNameIndex(1) gives 0, so a loop runs exactly
// once.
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
  // The markup is written directly here, so an element with simple content still shows its tags,
  // after the base text and the node kind.
  XMLSerializer serializer(core, settings(), m_publicNamespace);
  serializer.writeMarkup(m_node, 0, false);
  return String::append(text, serializer.toString());
}

}  // namespace zemplar
