// vm/e4x/xml_object_methods.cpp: the native methods of XML: reading and
// changing children, attributes, names and namespaces, with the change
// notifications each change sends.
#include <vector>

#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/e4x_name_utils.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_names.h"
#include "vm/e4x/xml_object.h"
#include "vm/e4x/xml_object_support.h"
#include "vm/e4x/xml_serializer.h"

namespace zemplar {

namespace {

// A value converted to a namespace the way the Namespace function does,
// namespaces as they are.
Namespace* namespaceOf(DudCore* core, Atom value) {
  // A Namespace passed in keeps its identity, which removeNamespace needs: it compares the result
  // by pointer with the namespaces an element declares.
  if (atom::isNonNull(value, AtomKind::Namespace)) return atom::pointer<Namespace>(value);
  return core->newNamespaceFromAtom(value, Namespace::kPublic);
}

// The in-scope namespaces of node, in a collected list.
E4XList* inScopeNamespacesOf(const E4XNode* node) {
  auto* list = new (Vxgc::GC::getGC(node)) E4XList(4);
  node->collectInScopeNamespaces(list->atoms);
  return list;
}

ArrayObject* arrayOfAtoms(Toplevel* top, const AtomList& atoms) {
  ArrayObject* array = top->arrayClass()->newArray(atoms.length());
  for (std::uint32_t i = 0; i < atoms.length(); ++i) array->push(&atoms.data()[i], 1);
  return array;
}

// These two kinds form one run for mergeTextRuns and normalize; a comment, a processing
// instruction or an element between two texts ends the run.
bool isTextLike(const E4XNode* node) {
  return node->isKind(E4XNodeKind::Text) || node->isKind(E4XNodeKind::CDATA);
}

// Text, CDATA and comment nodes take no names.
bool takesNoName(const E4XNode* node) { return isTextLike(node) || node->isKind(E4XNodeKind::Comment); }

// The only index a method argument names, when it is an array index.
bool indexOfValue(DudCore* core, Atom value, std::uint32_t& index) {
  // A QName is refused before its text is looked at, so one whose local name is "2" stays a name,
  // while the string "2" and the number 2 both give index 2.
  if (DudCore::asQName(value) != nullptr) return false;
  return DudCore::getIndexFromString(core->atomToString(value), index);
}

// A run of text and CDATA children that normalize merged into its first
// node: the texts after that node were removed, and the node too when the
// merged text is whitespace only.
struct MergedRun {
  String* old;     // the first node's text before
  String* merged;  // and after
  // Also set for a run of one node, so a lone whitespace text is dropped though there was nothing
  // to merge it with.
  bool firstRemoved;
};

// Merges the run that starts with the text or CDATA child at `at`, and
// removes what it absorbed with one shift of the children (a removal per
// node would shift the rest each time); the nodes removed go to removed,
// when given, in order. With laterRuns, the element's later runs merge in
// the same pass, unless this one needs nothing done. Error 1000 when a
// merged text would pass what one text may hold (a later run that would is
// left for the walk).
MergedRun mergeTextRuns(DudCore* core, ElementE4XNode* element, std::uint32_t at, bool laterRuns,
                        E4XList* removed) {
  // The count and the positions below stay valid for the whole scan because it only rewrites
  // values; children are taken out in one go after the loop.
  const std::uint32_t n = element->numChildren();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;  // [from, to) child positions, ascending
  MergedRun first{};
  for (std::uint32_t i = at; i < n;) {
    E4XNode* head = element->getChildAt(i);
    if (head == nullptr || !isTextLike(head)) {
      ++i;
      continue;
    }
    String* old = valueText(core, head);
    std::uint32_t end = i + 1;
    std::size_t units = std::size_t(old->length());
    for (; end < n; ++end) {
      const E4XNode* next = element->getChildAt(end);
      if (next == nullptr || !isTextLike(next)) break;
      units += std::size_t(valueText(core, next)->length());
    }
    // The length is summed and checked before the run is touched, so an error at the first run
    // leaves the children as they were. When a later run is too long, the runs merged before it
    // still get their removal below.
    if (units > XMLSerializer::outputUnitLimit()) {
      // A later run is left as it is, for the walk to reach.
      if (i != at) break;
      raiseError(core, nullptr, ErrorKind::Error, 1000);
    }
    String* merged = old;
    for (std::uint32_t k = i + 1; k < end; ++k) merged = String::append(merged, valueText(core, element->getChildAt(k)));
    // A run of one node still holds the very String it started with, so this pointer test skips
    // the write. A merged run that is whitespace gets its new value too, although its first node
    // is about to be removed, so a notification about that node shows the merged text.
    if (merged != old) head->setValue(merged);
    const bool whitespace = merged->isWhitespace();
    // A whitespace run goes as a whole, any other run keeps its first node. With children "a",
    // "b", an element and " ", scanned from 0 with laterRuns, the runs give [1, 2) and [3, 4);
    // what remains is "ab" and the element. A single text with other content adds no range.
    if (whitespace || end > i + 1) dropped.emplace_back(whitespace ? i : i + 1, end);
    if (i == at) {
      first = {old, merged, whitespace};
      // Later runs are looked at only when this one had something to remove. After a pass that
      // merged them, they are single texts, and the walk's call for each ends here instead of
      // scanning the remaining children again.
      if (!laterRuns || dropped.empty()) break;
    }
    i = end;
  }
  if (dropped.empty()) return first;
  std::size_t range = 0;
  // The ranges are ascending and range only moves forward, so the predicate depends on being given
  // the positions from before the removal, in ascending order.
  element->removeChildrenWhere([&](E4XNode* child, std::uint32_t index) {
    while (range < dropped.size() && index >= dropped[range].second) ++range;
    if (range == dropped.size() || index < dropped[range].first) return false;
    // A removed node must not go on naming this element as its parent: parent() and the search for
    // notifiers both follow that link.
    child->setParent(nullptr);
    if (removed != nullptr) removed->atoms.push(nodeToAtom(child));
    return true;
  });
  return first;
}

}  // namespace

// An XML or XMLList value is passed on without a copy, so a caller that must not share nodes with
// its argument copies first, as replace does. For other values the conversion to a string may run
// script, so callers convert before they read child positions or counts.
Atom XMLObject::toChildValue(Atom value) {
  if (isXMLValue(value)) return value;
  return xmlClass()->toXML(core()->atomToString(value)->toAtom())->toAtom();
}

XMLListObject* XMLObject::childrenOfKinds(std::uint32_t kinds, const Multiname* name) {
  XMLListObject* list = newTargetList(nullptr);
  E4XNode* node = m_node;
  for (std::uint32_t i = 0; i < node->numChildren(); ++i) {
    E4XNode* child = node->getChildAt(i);
    // A child slot can be empty, so the null test has to come before the kind test.
    if (child == nullptr || (kindBit(child->getKind()) & kinds) == 0) continue;
    if (name == nullptr || nameMatches(*name, child, m_publicNamespace)) list->appendNode(child);
  }
  return list;
}

XMLObject* XMLObject::addNamespace(Atom ns) {
  Namespace* n = namespaceOf(core(), ns);
  m_node->addInScopeNamespace(n, m_publicNamespace);
  // Sent without asking whether the call above changed the declarations.
  notifyNodeChange(E4XNotification::NamespaceAdded, n->toAtom(), atom::kUndefined);
  return this;
}

XMLObject* XMLObject::appendChild(Atom child) {
  // Converted before the children are counted, since script run by the conversion could change
  // them.
  const Atom value = toChildValue(child);
  Multiname all;
  XMLListObject* children = getMatching(all);
  // Writing one past the last item appends: with three children the value is put at index 3. The
  // list, whose target is this object, does the change to the tree; this method sends no
  // notification itself, unlike prependChild.
  children->setUintProperty(children->count(), value);
  return this;
}

XMLListObject* XMLObject::attribute(Atom name) {
  return getMatching(toAttributeName(toplevel(), name)->getMultiname());
}

XMLListObject* XMLObject::attributes() {
  Multiname all;
  // The flag turns the match from any child into any attribute.
  all.setFlags(Multiname::kAttribute);
  return getMatching(all);
}

XMLListObject* XMLObject::child(Atom name) {
  std::uint32_t index = 0;
  // Here an index counts the children of the node, unlike getUintProperty, where index 0 is the
  // object itself. For an element with children b and c, child(1) gives c; an index past the end
  // gives an empty list.
  if (indexOfValue(core(), name, index)) {
    XMLListObject* list = xmlListClass()->newList();
    if (E4XNode* node = index < m_node->numChildren() ? m_node->getChildAt(index) : nullptr) list->appendNode(node);
    return list;
  }
  Multiname m;
  toXMLName(toplevel(), name, m);
  return getMatching(m);
}

std::int32_t XMLObject::childIndex() { return m_node->childIndex(); }

XMLListObject* XMLObject::children() {
  Multiname all;
  return getMatching(all);
}

XMLListObject* XMLObject::comments() { return childrenOfKinds(kindBit(E4XNodeKind::Comment), nullptr); }

bool XMLObject::contains(Atom value) {
  // The same object needs no comparison. Otherwise this node as a whole is compared with the other
  // node, so a value equal to one of its children does not count as contained; a value that is not
  // XML gives false.
  if (value == toAtom()) return true;
  ScriptObject* other = DudCore::asXML(value);
  return other != nullptr && m_node->equals(static_cast<XMLObject*>(other)->node(), m_publicNamespace);
}

XMLObject* XMLObject::copy() { return deepCopy(); }

XMLListObject* XMLObject::descendants(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return descendants(m);
}

XMLListObject* XMLObject::elements(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return childrenOfKinds(kindBit(E4XNodeKind::Element), &m);
}

bool XMLObject::hasComplexContent() { return m_node->hasComplexContent(); }

bool XMLObject::hasSimpleContent() { return m_node->hasSimpleContent(); }

bool XMLObject::hasOwnProperty(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  return hasProperty(m);
}

ArrayObject* XMLObject::inScopeNamespaces() {
  E4XList* namespaces = inScopeNamespacesOf(m_node);
  // The script gets at least one namespace. This fallback is added here and not in the shared
  // helper, so _namespace and namespaceDeclarations do not see it.
  if (namespaces->atoms.length() == 0) namespaces->atoms.push(m_publicNamespace->toAtom());
  return arrayOfAtoms(toplevel(), namespaces->atoms);
}

Atom XMLObject::insertChildNear(Atom child1, Atom child2, bool after) {
  E4XNode* node = m_node;
  if (!node->isElement()) return atom::kUndefined;
  // The conversion may run script that moves children, so it comes before the reference child's
  // position is read. It happens even when the reference then turns out not to be a child here.
  const Atom value = toChildValue(child2);
  // child1 null: the first position (after) or the end (before).
  std::uint32_t at = after ? 0 : node->numChildren();
  if (!atom::isNull(child1)) {
    E4XNode* reference = nullptr;
    if (ScriptObject* x = DudCore::asXML(child1)) {
      reference = static_cast<XMLObject*>(x)->node();
    } else if (auto* l = static_cast<XMLListObject*>(DudCore::asXMLList(child1)); l != nullptr && l->count() == 1) {
      reference = l->nodeAt(0);
    }
    // The comparison is between nodes, not script objects, so any XML object over the same child
    // will do. The reference must be a direct child; for anything else nothing is inserted, no
    // notification is sent and the result is undefined.
    const std::int32_t position = reference != nullptr && reference->getParent() == node ? reference->childIndex() : -1;
    if (position < 0) return atom::kUndefined;
    // With children a, b and c and b as the reference, at is 2 for after and 1 for before. With a
    // null reference it is 0 for after and 3 for before.
    at = std::uint32_t(position) + (after ? 1 : 0);
  }
  node->insert(xmlClass()->host(), at, value);
  notifyChildChange(E4XNotification::NodeAdded, value, nullptr);
  return toAtom();
}

Atom XMLObject::insertChildAfter(Atom child1, Atom child2) { return insertChildNear(child1, child2, true); }

Atom XMLObject::insertChildBefore(Atom child1, Atom child2) { return insertChildNear(child1, child2, false); }

Atom XMLObject::localName() {
  String* name = m_node->getLocalName();
  return name != nullptr ? name->toAtom() : atom::kNullObject;
}

Atom XMLObject::name() {
  Multiname m;
  // Nodes without a name give null; for the others each call makes a QName from the name as read
  // with the public namespace.
  if (!getQualifiedName(m)) return atom::kNullObject;
  return static_cast<QNameClass*>(toplevel()->qnameClass())->newQName(m)->toAtom();
}

Atom XMLObject::_namespace(Atom prefix, std::int32_t prefixGiven) {
  DudCore* core = this->core();
  E4XNode* node = m_node;
  // The prefix is converted (which may run script) before the namespaces
  // in scope are read.
  const Atom wanted = prefixGiven != 0 ? core->internString(core->atomToString(prefix))->toAtom() : atom::kUndefined;
  E4XList* namespaces = inScopeNamespacesOf(node);
  const AtomList& list = namespaces->atoms;
  if (prefixGiven != 0) {
    for (std::uint32_t i = 0; i < list.length(); ++i) {
      // The first namespace in scope with this prefix is the answer; a prefix that is not in scope
      // gives undefined, not null.
      if (samePrefix(namespaceAt(list, i)->getPrefix(), wanted)) return list.get(i);
    }
    return atom::kUndefined;
  }
  if (takesNoName(node) || node->isKind(E4XNodeKind::ProcessingInstruction)) return atom::kNullObject;
  String* uri = node->getNameURI(m_publicNamespace);
  // A name without a URI is looked up as one in the empty URI.
  if (uri == nullptr) uri = core->emptyString();
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    // Only the URI is compared, so the namespace returned may carry another prefix than the one
    // the name was set with. When none in scope has the URI, one is made for the caller and the
    // node is not changed.
    if (sameURI(namespaceAt(list, i)->getURI(), uri)) return list.get(i);
  }
  return core->newNamespace(uri, Namespace::kPublic)->toAtom();
}

ArrayObject* XMLObject::namespaceDeclarations() {
  Toplevel* top = toplevel();
  E4XNode* node = m_node;
  auto* result = new (Vxgc::GC::getGC(this)) E4XList(4);
  const AtomList* declarations = node->isElement() ? node->getNamespaces() : nullptr;
  if (declarations != nullptr && declarations->length() > 0) {
    // The inherited namespaces are indexed by URI and by prefix and URI, so
    // each declaration costs a lookup, not a pass over them.
    DudCore* core = this->core();
    // Scope is collected from the parent, not from this node, whose own declarations would
    // otherwise make themselves redundant. Without a parent both indexes stay empty and nothing is
    // redundant.
    E4XList* inherited = node->getParent() != nullptr ? inScopeNamespacesOf(node->getParent()) : nullptr;
    IdentityIndex inheritedURIs;
    IdentityIndex inheritedBindings;
    for (std::uint32_t j = 0; inherited != nullptr && j < inherited->atoms.length(); ++j) {
      const Namespace* held = namespaceAt(inherited->atoms, j);
      const std::uintptr_t uri = stringIdentity(core, held->getURI());
      // The indexes serve as sets, so the stored 0 has no meaning. In inheritedURIs the second
      // half of the key is a constant 0 as well, because the prefix does not matter there.
      inheritedURIs.set({uri, 0}, 0);
      inheritedBindings.set({uri, prefixIdentity(core, held->getPrefix())}, 0);
    }
    for (std::uint32_t i = 0; i < declarations->length(); ++i) {
      const Namespace* declared = namespaceAt(*declarations, i);
      const bool prefixed = isNonEmptyPrefix(declared->getPrefix());
      if (!prefixed && declared->getURI()->length() == 0) continue;
      const std::uintptr_t uri = stringIdentity(core, declared->getURI());
      // Suppose the parent scope binds prefix p to URI u. Declaring p for u again is redundant and
      // left out; q for u is kept, as that pair is not inherited; a declaration of u without a
      // prefix is left out, because u is in scope under some prefix.
      const bool redundant = prefixed ? inheritedBindings.contains({uri, prefixIdentity(core, declared->getPrefix())})
                                      : inheritedURIs.contains({uri, 0});
      if (!redundant) result->atoms.push(declarations->get(i));
    }
  }
  return arrayOfAtoms(top, result->atoms);
}

String* XMLObject::nodeKind() { return m_node->kindName(core()); }

XMLObject* XMLObject::normalize() {
  XMLClass* c = xmlClass();
  E4XHost& host = c->host();
  DudCore* core = this->core();
  struct Frame {
    E4XNode* element;
    std::uint32_t next;
  };
  // The open elements are kept in a vector, not in recursive calls, so a deep tree does not use up
  // the native stack. Each frame holds the position of the next child to look at.
  std::vector<Frame> path{{m_node, 0}};
  while (!path.empty()) {
    Frame& frame = path.back();
    E4XNode* element = frame.element;
    // The count is read again on each turn, since merging and the notifiers change the children
    // between turns.
    if (frame.next >= element->numChildren()) {
      path.pop_back();
      continue;
    }
    const std::uint32_t i = frame.next;
    E4XNode* child = element->getChildAt(i);
    if (child == nullptr) {
      ++frame.next;
      continue;
    }
    if (child->isElement()) {
      // Advanced before push_back below, which may move the frames and leave this reference
      // dangling.
      ++frame.next;
      // Only a child whose parent link points elsewhere is checked against the open elements, so
      // an ordinary child costs no pass over the path. Entering an element that is already open
      // would never end, hence the TypeError; merges done before it stay.
      if (child->getParent() != element) {
        for (const Frame& open : path) {
          if (open.element == child) toplevel()->throwTypeError(1118);
        }
      }
      path.push_back({child, 0});
      continue;
    }
    if (!isTextLike(child)) {
      ++frame.next;
      continue;
    }
    // The run merges in one pass, its notifications after. Without a
    // notifier on the path nothing sees the order, so every later run of
    // the element merges in the same pass.
    const bool notify = element->hasNotifierOnPath();
    // The removed nodes are out of the tree by the time they are sent, so the collected list is
    // what holds them while the notifiers run.
    E4XList* removed = notify ? new (core->getGC()) E4XList(0) : nullptr;
    const MergedRun run = mergeTextRuns(core, static_cast<ElementE4XNode*>(element), i, !notify, removed);
    for (std::uint32_t k = 0; removed != nullptr && k < removed->atoms.length(); ++k) {
      E4XNode* next = atomToNode(removed->atoms.get(k));
      // The first node is left for the firstRemoved case below, so it is reported after the nodes
      // that followed it. The notifier is looked for again each time because a notifier just
      // called may have removed it or moved the element.
      if (next == child || !element->hasNotifierOnPath()) continue;
      host.dispatchNotification(element, E4XNotification::NodeRemoved, element, c->newXML(next)->toAtom(),
                                atom::kUndefined);
    }
    // The element is the target here since the child's parent link is already cleared. next is not
    // advanced: the run is gone, so position i now holds whatever came after it.
    if (run.firstRemoved) {
      if (element->hasNotifierOnPath())
        host.dispatchNotification(element, E4XNotification::NodeRemoved, element, c->newXML(child)->toAtom(),
                                  atom::kUndefined);
      continue;
    }
    // Sent on the text node itself, which is still in the tree, with the merged text as value and
    // the former text as detail. A run of one node kept its String and sends nothing.
    if (run.merged != run.old && child->hasNotifierOnPath())
      host.dispatchNotification(child, E4XNotification::TextSet, child, run.merged->toAtom(), run.old->toAtom());
    ++frame.next;
  }
  return this;
}

FunctionObject* XMLObject::notification() { return m_node->getNotifier(); }

Atom XMLObject::parent() {
  E4XNode* parent = m_node->getParent();
  return parent != nullptr ? xmlClass()->newXML(parent)->toAtom() : atom::kUndefined;
}

XMLObject* XMLObject::prependChild(Atom value) {
  const Atom child = toChildValue(value);
  m_node->insert(xmlClass()->host(), 0, child);
  notifyChildChange(E4XNotification::NodeAdded, child, nullptr);
  return this;
}

XMLListObject* XMLObject::processingInstructions(Atom name) {
  Multiname m;
  toXMLName(toplevel(), name, m);
  // Processing instructions are children, so an attribute name can match none of them.
  if (m.isAttr()) return newTargetList(nullptr);
  return childrenOfKinds(kindBit(E4XNodeKind::ProcessingInstruction), &m);
}

// Matches the enumeration, whose single entry is "0"; interning makes the number 0 and the string
// "0" give the same answer.
bool XMLObject::propertyIsEnumerable(Atom name) { return core()->internAtom(name)->equalsLatin1("0", 1); }

XMLObject* XMLObject::removeNamespace(Atom ns) {
  if (!m_node->isElement()) return this;
  DudCore* core = this->core();
  Namespace* n = namespaceOf(core, ns);
  XMLClass* c = xmlClass();
  // An element keeps n when its name or an attribute's uses n as declared
  // there: n is the element's first declaration of its URI, and a name is
  // in that URI. (One pass over the declarations and one over the
  // attributes, whatever their numbers.)
  auto usesDeclared = [&](const E4XNode* element) {
    const AtomList* declarations = element->getNamespaces();
    const Namespace* first = nullptr;
    for (std::uint32_t i = 0; declarations != nullptr && i < declarations->length() && first == nullptr; ++i) {
      if (sameURI(namespaceAt(*declarations, i)->getURI(), n->getURI())) first = namespaceAt(*declarations, i);
    }
    // Compared by pointer: n counts as used here only when it is the very Namespace object this
    // element declares first for its URI.
    if (first != n) return false;
    auto inURI = [&](const E4XNode* named) {
      const String* uri = named->getNameURI(m_publicNamespace);
      return uri != nullptr && sameURI(uri, n->getURI());
    };
    if (inURI(element)) return true;
    for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
      if (inURI(element->getAttributeAt(i))) return true;
    }
    return false;
  };
  // Depth first; an element notifies once its children are done.
  struct Frame {
    E4XNode* element;
    std::uint32_t next;
  };
  std::vector<Frame> path;
  auto enter = [&](E4XNode* element) {
    // An element that keeps n is not pushed, so its whole subtree is passed over: nothing is
    // removed below it and no notification is sent for it. When this is the starting element, the
    // walk ends at once.
    if (usesDeclared(element)) return;
    const std::int32_t found = element->findDeclaredNamespace(n);
    if (found >= 0) element->getNamespaces()->removeAt(std::uint32_t(found));
    path.push_back({element, 0});
  };
  enter(m_node);
  while (!path.empty()) {
    Frame& frame = path.back();
    E4XNode* element = frame.element;
    if (frame.next >= element->numChildren()) {
      // The frame reference is dead after this pop, so the code below uses the element pointer
      // taken from it earlier. For an element a with a child b, both entered, b is reported first
      // and then a, each also when it had no declaration of n to remove.
      path.pop_back();
      if (element->hasNotifierOnPath())
        c->host().dispatchNotification(element, E4XNotification::NamespaceRemoved, element, n->toAtom(),
                                       atom::kUndefined);
      continue;
    }
    // next is advanced while the reference is still good, because enter may push and move the
    // frames.
    E4XNode* child = element->getChildAt(frame.next++);
    if (child == nullptr || !child->isElement()) continue;
    // As in normalize, a child found in two places is compared with the open elements, so a tree
    // that contains itself ends in an error and not in an endless walk.
    if (child->getParent() != element) {
      for (const Frame& open : path) {
        if (open.element == child) toplevel()->throwTypeError(1118);
      }
    }
    enter(child);
  }
  return this;
}

XMLObject* XMLObject::replace(Atom name, Atom value) {
  E4XNode* node = m_node;
  if (!node->isElement()) return this;
  DudCore* core = this->core();
  XMLClass* c = xmlClass();
  Atom child = 0;
  if (ScriptObject* x = DudCore::asXML(value)) {
    // With a deep copy the argument's own nodes stay where they are, and an element can be given
    // itself as the value without making a cycle.
    child = static_cast<XMLObject*>(x)->deepCopy()->toAtom();
  } else if (ScriptObject* l = DudCore::asXMLList(value)) {
    child = static_cast<XMLListObject*>(l)->deepCopy()->toAtom();
  } else {
    child = toChildValue(value);
  }
  std::uint32_t index = 0;
  if (indexOfValue(core, name, index)) {
    E4XNode* previous = node->replace(c->host(), index, child, atom::kUndefined);
    notifyChildChange(E4XNotification::NodeChanged, child, previous);
    return this;
  }
  QNameObject* qname = static_cast<QNameClass*>(toplevel()->qnameClass())->newQNameFromName(name, false);
  // Where a notifier took the first match away, nothing is replaced.
  const FirstMatch match = removeLaterMatches(qname->getMultiname());
  // A name that matches no child leaves the element as it is too.
  if (match.state != FirstMatch::State::At) return this;
  E4XNode* previous = node->replace(c->host(), match.index, child, atom::kUndefined);
  notifyChildChange(previous != nullptr ? E4XNotification::NodeChanged : E4XNotification::NodeAdded, child, previous);
  return this;
}

XMLObject* XMLObject::setChildren(Atom value) {
  Multiname all;
  // The wildcard name makes this a [[Put]] on all children, so the replacing and its notifications
  // are done by putProperty.
  putProperty(all, value);
  return this;
}

void XMLObject::setLocalName(Atom name) {
  E4XNode* node = m_node;
  if (takesNoName(node)) return;
  DudCore* core = this->core();
  String* local = nullptr;
  if (ScriptObject* q = DudCore::asQName(name)) {
    // Only the local part of a QName is used; the node keeps its present namespace, which is
    // passed back in below.
    local = static_cast<QNameObject*>(q)->get_localName();
  } else {
    local = core->internString(core->atomToString(name));
  }
  // Checked before the node is touched, so a bad name leaves it unchanged.
  if (!core->isXmlNCName(local->toAtom())) toplevel()->throwTypeErrorArg(1117, local);
  String* previous = node->getLocalName();
  node->setQualifiedName(local, node->getNameNamespace());
  notifyNodeChange(E4XNotification::NameSet, local->toAtom(),
                   previous != nullptr ? previous->toAtom() : atom::kNullString);
}

void XMLObject::setName(Atom name) {
  E4XNode* node = m_node;
  if (takesNoName(node)) return;
  DudCore* core = this->core();
  Atom nameValue = name;
  // A QName with a null URI is cut down to its local name, so that it is resolved like a bare name
  // given as a string.
  if (ScriptObject* q = DudCore::asQName(name); q != nullptr && atom::isNull(static_cast<QNameObject*>(q)->uriAtom()))
    nameValue = static_cast<QNameObject*>(q)->get_localName()->toAtom();
  QNameObject* qname = static_cast<QNameClass*>(toplevel()->qnameClass())->newQNameFromName(nameValue, false);
  const Multiname& m = qname->getMultiname();
  String* local = m.getName();
  // A null local name is the wildcard, which cannot name a node; the error message shows it as
  // "*".
  if (local == nullptr || !core->isXmlNCName(local->toAtom()))
    toplevel()->throwTypeErrorArg(1117, local != nullptr ? local : core->constantString(DudCore::kStar));
  String* previous = node->getLocalName();
  if (node->isKind(E4XNodeKind::ProcessingInstruction)) {
    // The target of a processing instruction has no namespace, so one given with the name is
    // dropped and nothing is declared.
    node->setQualifiedName(local, nullptr);
  } else {
    Namespace* ns = m.namespaceCount() > 0 ? m.getNamespace(0) : nullptr;
    node->setQualifiedName(local, ns);
    if (ns != nullptr && ns->getURI()->length() > 0) {
      // An attribute cannot hold declarations, so its parent element gets the namespace. An
      // attribute without a parent is renamed with nothing declared.
      E4XNode* element = node->isKind(E4XNodeKind::Attribute) ? node->getParent() : node;
      if (element != nullptr) element->addInScopeNamespace(ns, m_publicNamespace);
    }
  }
  notifyNodeChange(E4XNotification::NameSet, name, previous != nullptr ? previous->toAtom() : atom::kNullString);
}

void XMLObject::setNamespace(Atom ns) {
  E4XNode* node = m_node;
  if (takesNoName(node) || node->isKind(E4XNodeKind::ProcessingInstruction)) return;
  Namespace* n = core()->newNamespaceFromAtom(ns, Namespace::kPublic);
  // A node without a local name has nothing to requalify, but the namespace is still declared
  // below.
  if (String* local = node->getLocalName()) node->setQualifiedName(local, n);
  E4XNode* element = node->isKind(E4XNodeKind::Attribute) ? node->getParent() : node;
  if (element != nullptr) element->addInScopeNamespace(n, m_publicNamespace);
  notifyNodeChange(E4XNotification::NamespaceSet, n->toAtom(), atom::kUndefined);
}

Atom XMLObject::setNotification(Atom f) {
  DudCore* core = this->core();
  // The argument is checked before the node kind, so a value that is neither null nor a function
  // is an error on a text node as well.
  if (!atom::isNull(f) && !isFunction(core, f)) toplevel()->throwArgumentError(1508, "f");
  auto* notifier = atom::isNull(f) ? nullptr : atom::pointer<FunctionObject>(f);
  // Non-elements ignore the call. Clearing is passed on only when there is a notifier to clear.
  if (m_node->isElement() && (notifier != nullptr || m_node->getNotifier() != nullptr))
    m_node->setNotifier(notifier, m_publicNamespace);
  return atom::kUndefined;
}

XMLListObject* XMLObject::text() {
  return childrenOfKinds(kindBit(E4XNodeKind::Text) | kindBit(E4XNodeKind::CDATA), nullptr);
}

String* XMLObject::toString() { return toE4XString(); }

String* XMLObject::toXMLString() { return toXMLStringValue(); }

}  // namespace zemplar
