// vm/e4x/e4x_node.cpp: node storage: the name word and name records, the
// element's child slot (empty, one tagged child, or a list), attribute and
// declaration lists, notifiers, and the small structural queries.
#include "vm/e4x/e4x_node.h"

#include <cassert>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/multiname.h"
#include "vm/e4x/e4x_name_utils.h"

namespace zemplar {

// ---- E4XNameRecord ----

E4XNameRecord::E4XNameRecord(String* name, Namespace* ns, FunctionObject* notifier)
    : m_name(name), m_namespace(ns) {
  // The notifier field is a raw word that already starts null, so the counting store is needed
  // just for a real notifier.
  if (notifier != nullptr) setNotifier(notifier);
}

void E4XNameRecord::setNotifier(FunctionObject* notifier) { Vxgc::GC::writeBarrierRC(&m_notifier, notifier); }

// ---- E4XNode: structure ----

bool E4XNode::hasSimpleContent() const {
  const E4XNodeKind kind = getKind();
  // The other childless kinds pass through the loop zero times and answer true, as does an element
  // without children.
  if (kind == E4XNodeKind::Comment || kind == E4XNodeKind::ProcessingInstruction) return false;
  const std::uint32_t n = numChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    const E4XNode* child = getChildAt(i);
    if (child != nullptr && child->isElement()) return false;
  }
  return true;
}

bool E4XNode::hasComplexContent() const {
  // This is not the negation of hasSimpleContent: a comment or processing instruction answers
  // false to both.
  if (!isElement()) return false;
  const std::uint32_t n = numChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    const E4XNode* child = getChildAt(i);
    if (child != nullptr && child->isElement()) return true;
  }
  return false;
}

std::int32_t E4XNode::childIndex() const {
  const E4XNode* parent = getParent();
  // An attribute can have a parent, but it sits in the parent's attribute list, so scanning the
  // children would be wasted work.
  if (parent == nullptr || isKind(E4XNodeKind::Attribute)) return -1;
  const std::uint32_t n = parent->numChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (parent->getChildAt(i) == this) return std::int32_t(i);
  }
  return -1;
}

void E4XNode::removeChild(std::uint32_t index) {
  if (index >= numChildren()) return;
  // The parent is cleared while index still names this child. After the removal the next sibling
  // has moved there: taking index 1 out of [a, b, c] leaves c at 1.
  if (E4XNode* child = getChildAt(index)) child->setParent(nullptr);
  removeChildAt(index);
}

String* E4XNode::kindName(DudCore* core) const {
  switch (getKind()) {
    case E4XNodeKind::Attribute: return core->internConstantString("attribute");
    case E4XNodeKind::Text:
    case E4XNodeKind::CDATA: return core->internConstantString("text");
    case E4XNodeKind::Comment: return core->internConstantString("comment");
    case E4XNodeKind::ProcessingInstruction: return core->internConstantString("processing-instruction");
    case E4XNodeKind::Element: return core->internConstantString("element");
  }
  return nullptr;
}

bool E4XNode::hasNotifierOnPath() const {
  for (const E4XNode* node = this; node != nullptr; node = node->getParent()) {
    // Kinds other than Element inherit the null getNotifier, so for a text node or an attribute
    // the answer comes from its ancestors.
    if (node->getNotifier() != nullptr) return true;
  }
  return false;
}

void E4XNode::detachDescendants() {
  // Each node's slot is emptied when it is taken from the stack, so a node
  // listed twice is walked once.
  std::vector<E4XNode*> pending;
  // The direct children go on the stack without touching this node's own slot, so the caller can
  // still list them afterwards, now without a parent.
  const std::uint32_t n = numChildren();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (E4XNode* child = getChildAt(i)) pending.push_back(child);
  }
  while (!pending.empty()) {
    E4XNode* node = pending.back();
    pending.pop_back();
    node->setParent(nullptr);
    const std::uint32_t count = node->numChildren();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (E4XNode* child = node->getChildAt(i)) pending.push_back(child);
    }
    // The slot is emptied after its children are on the stack; clearing it earlier would lose the
    // way to the deeper levels.
    node->clearChildren();
  }
}

// ---- E4XNode: names ----

void E4XNode::storeBareName(String* name) {
  // The counting barrier treats the old word as a counted string. A tagged record pointer is not
  // counted, so it must not be in the word here.
  assert(getNameRecord() == nullptr && "a node keeps its name record");
  Vxgc::GC::writeBarrierRC(&m_nameWord, name);
}

void E4XNode::storeNameRecord(E4XNameRecord* record) {
  // A bare name is counted but a record is not. The plain barrier below adjusts no count, so the
  // string's reference has to be given up first. When the word already holds a record there is
  // nothing to release.
  if (getNameRecord() == nullptr) Vxgc::GC::releaseRCField(&m_nameWord);
  Vxgc::GC::writeBarrier(&m_nameWord, reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(record) |
                                                                      kNameRecordBit));
}

String* E4XNode::getLocalName() const {
  if (const E4XNameRecord* record = getNameRecord()) return record->name();
  // With the record bit clear the word is the String pointer itself, and 0 casts to null for an
  // unnamed node.
  return reinterpret_cast<String*>(m_nameWord);
}

Namespace* E4XNode::getNameNamespace() const {
  const E4XNameRecord* record = getNameRecord();
  return record != nullptr ? record->ns() : nullptr;
}

String* E4XNode::getNameURI(Namespace* publicNs) const {
  // The name is tested before the namespace because an unnamed node also has a null namespace and
  // would otherwise report the URI of publicNs.
  if (getLocalName() == nullptr) return nullptr;
  const Namespace* ns = getNameNamespace();
  return ns != nullptr ? ns->getURI() : publicNs->getURI();
}

bool E4XNode::getQualifiedName(Multiname& name, Namespace* publicNs) const {
  String* local = getLocalName();
  // On this path the caller's name is left as it was, so it must not be read after a false result.
  if (local == nullptr) return false;
  Namespace* ns = getNameNamespace();
  name = Multiname(ns != nullptr ? ns : publicNs, local, isKind(E4XNodeKind::Attribute));
  return true;
}

void E4XNode::setQualifiedName(String* name, Namespace* ns) {
  // Interning comes before either kind of store, since names are compared by identity and an
  // uninterned copy would match nothing.
  if (name != nullptr && !name->isInterned()) name = core()->internString(name);
  // An existing record is updated in place even when the new name would qualify as bare, which
  // preserves the notifier it holds. A null namespace stored here still reads as publicNs in
  // getNameURI.
  if (E4XNameRecord* record = getNameRecord()) {
    record->setName(name);
    record->setNamespace(ns);
    return;
  }
  // For a namespace that is not public, an empty URI is not enough: the prefix must be empty as
  // well, because a bare name has nowhere to keep one.
  const bool bare =
      ns == nullptr || ns->isPublic() || (isEmptyPrefix(ns->getPrefix()) && ns->getURI()->length() == 0);
  if (bare) {
    storeBareName(name);
    return;
  }
  storeNameRecord(new (Vxgc::GC::getGC(this)) E4XNameRecord(name, ns, nullptr));
}

void E4XNode::setQualifiedName(const Multiname* name) {
  if (name == nullptr) {
    if (getNameRecord() == nullptr) {
      storeBareName(nullptr);
    } else {
      // The word holds an uncounted record here, so it is cleared through the plain barrier;
      // storeBareName would count it as a string. The notifier goes with the record.
      Vxgc::GC::writeBarrier(&m_nameWord, nullptr);
    }
    return;
  }
  setQualifiedName(name->getName(), name->namespaceCount() > 0 ? name->getNamespace(0) : nullptr);
}

// ---- ElementE4XNode: lists ----

std::uint32_t ElementE4XNode::numAttributes() const {
  const E4XList* list = m_attributes;
  return list != nullptr ? list->atoms.length() : 0;
}

AtomList* ElementE4XNode::getAttributes() const {
  E4XList* list = m_attributes;
  return list != nullptr ? &list->atoms : nullptr;
}

E4XNode* ElementE4XNode::getAttributeAt(std::uint32_t index) const {
  const E4XList* list = m_attributes;
  if (list == nullptr || index >= list->atoms.length()) return nullptr;
  return atomToNode(list->atoms.get(index));
}

std::uint32_t ElementE4XNode::numNamespaces() const {
  const E4XList* list = m_namespaces;
  return list != nullptr ? list->atoms.length() : 0;
}

AtomList* ElementE4XNode::getNamespaces() const {
  E4XList* list = m_namespaces;
  return list != nullptr ? &list->atoms : nullptr;
}

void ElementE4XNode::addAttribute(E4XNode* attribute) {
  // The list is made on the first attribute. Unlike addChild, this does not set the attribute's
  // parent.
  if (m_attributes == nullptr) m_attributes = new (Vxgc::GC::getGC(this)) E4XList(1);
  m_attributes->atoms.push(nodeToAtom(attribute));
}

void ElementE4XNode::clearAttributesAndNamespaces() {
  // Dropping the links leaves the list objects intact. A pointer taken earlier from getAttributes
  // still refers to the old list and will not see attributes added later.
  m_attributes = nullptr;
  m_namespaces = nullptr;
}

void ElementE4XNode::removeDeclarationAt(std::uint32_t index) {
  // Later declarations move down by one, so a caller removing several by index must allow for the
  // shift.
  if (E4XList* list = m_namespaces) list->atoms.removeAt(index);
}

// ---- ElementE4XNode: the child slot ----

void ElementE4XNode::storeChildWord(std::uintptr_t word) {
  Vxgc::GC::writeBarrier(&m_children, reinterpret_cast<const void*>(word));
}

std::uint32_t ElementE4XNode::numChildren() const {
  // Zero also has the single-child bit clear, so without this test it would be taken for a list
  // pointer and dereferenced.
  if (m_children == 0) return 0;
  if (m_children & kSingleChildBit) return 1;
  return childList()->atoms.length();
}

E4XNode* ElementE4XNode::getChildAt(std::uint32_t index) const {
  if (m_children == 0) return nullptr;
  if (m_children & kSingleChildBit) return index == 0 ? singleChild() : nullptr;
  const AtomList& list = childList()->atoms;
  return index < list.length() ? atomToNode(list.get(index)) : nullptr;
}

void ElementE4XNode::clearChildren() { storeChildWord(0); }

void ElementE4XNode::makeChildList() {
  if (m_children != 0 && !(m_children & kSingleChildBit)) return;
  // An empty slot has the bit clear too, so singleChild gives null for it and the new list starts
  // empty.
  E4XNode* only = singleChild();
  auto* list = new (Vxgc::GC::getGC(this)) E4XList(only != nullptr ? 2 : 1);
  // The child changes encoding here: the slot marks it with bit 0, while a list entry carries the
  // node atom tag. The list is filled before it replaces the slot.
  if (only != nullptr) list->atoms.push(nodeToAtom(only));
  storeChildWord(reinterpret_cast<std::uintptr_t>(list));
}

void ElementE4XNode::reserveChildren(std::uint32_t capacity) {
  // After a reservation the slot is nonzero although numChildren is 0, so the first addChild
  // pushes into the list instead of storing a tagged child.
  if (m_children != 0) return;
  storeChildWord(reinterpret_cast<std::uintptr_t>(new (Vxgc::GC::getGC(this)) E4XList(capacity)));
}

void ElementE4XNode::setChildAt(std::uint32_t index, E4XNode* child) {
  // Neither path touches a parent pointer; that is up to the caller. On an empty slot even index 0
  // takes the list path, where it is past the end and stores nothing.
  if ((m_children & kSingleChildBit) && index == 0) {
    storeChildWord(reinterpret_cast<std::uintptr_t>(child) | kSingleChildBit);
    return;
  }
  makeChildList();
  childList()->atoms.set(index, nodeToAtom(child));
}

void ElementE4XNode::insertChildAt(std::uint32_t index, E4XNode* child) {
  makeChildList();
  childList()->atoms.insert(index, nodeToAtom(child));
}

void ElementE4XNode::removeChildAt(std::uint32_t index) {
  // Removing the only child leaves an empty list, not a zero slot, so emptiness must be judged by
  // numChildren.
  makeChildList();
  childList()->atoms.removeAt(index);
}

void ElementE4XNode::addChild(E4XNode* child) {
  child->setParent(this);
  // The first child is stored as a tagged pointer with no list. The second turns the slot into a
  // list of capacity 2 and fills it, and later ones are pushed. The child is not removed from any
  // former parent's list.
  if (m_children == 0) {
    storeChildWord(reinterpret_cast<std::uintptr_t>(child) | kSingleChildBit);
    return;
  }
  makeChildList();
  childList()->atoms.push(nodeToAtom(child));
}

// ---- ElementE4XNode: notifier ----

void ElementE4XNode::setNotifier(FunctionObject* notifier, Namespace* publicNs) {
  if (E4XNameRecord* record = getNameRecord()) {
    record->setNotifier(notifier);
    return;
  }
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // From here getNameNamespace returns publicNs where it gave null for the bare name. A null
  // notifier also produces a record.
  auto* record = new (gc) E4XNameRecord(getLocalName(), publicNs, notifier);
  // The record is written before the bare name it replaces is released.
  storeNameRecord(record);
}

FunctionObject* ElementE4XNode::getNotifier() const {
  const E4XNameRecord* record = getNameRecord();
  return record != nullptr ? record->notifier() : nullptr;
}

}  // namespace zemplar
