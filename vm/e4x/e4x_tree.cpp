// vm/e4x/e4x_tree.cpp: the tree algorithms: [[Insert]], [[Replace]],
// [[DeepCopy]] and [[Equals]].
//
// Walks keep the path from the top on an explicit stack. A node that is
// moved into another element stays listed by its former parent (E4X moves,
// it does not unlink), so child lists can form a loop that parent pointers
// do not show; a walk therefore checks every element listed by a parent
// other than its own against the path, and reports a loop as TypeError 1118
// instead of walking forever.
#include <algorithm>
#include <cassert>
#include <vector>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/e4x/e4x_host.h"
#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_settings.h"

namespace zemplar {

namespace {

[[noreturn]] void throwCycle(const E4XNode* node) {
  raiseError(Vxgc::GC::getGC(node)->getCore(), nullptr, ErrorKind::TypeError, 1118);
}

// A node that is not listed by its own parent could be one of the nodes on
// the path: that would close a loop.
template <typename Frame, typename Member>
void checkListedChild(const std::vector<Frame>& path, Member member, const E4XNode* listedBy,
                      const E4XNode* child) {
  if (!child->isElement() || child->getParent() == listedBy) return;
  for (const Frame& frame : path) {
    if (frame.*member == child) throwCycle(child);
  }
}

// A copy of source without parent, children or attributes: kind, value,
// name (not the notifier) and, for an element, the declarations.
E4XNode* copyShallow(const E4XNode* source) {
  Vxgc::GC* gc = Vxgc::GC::getGC(source);
  E4XNode* copy = nullptr;
  String* value = source->getValue();
  switch (source->getKind()) {
    case E4XNodeKind::Element: {
      auto* element = new (gc) ElementE4XNode(nullptr);
      element->copyDeclarationsFrom(source);
      copy = element;
      break;
    }
    case E4XNodeKind::Text: copy = new (gc) TextE4XNode(nullptr, value); break;
    case E4XNodeKind::CDATA: copy = new (gc) CDATAE4XNode(nullptr, value); break;
    case E4XNodeKind::Comment: copy = new (gc) CommentE4XNode(nullptr, value); break;
    case E4XNodeKind::ProcessingInstruction: copy = new (gc) PIE4XNode(nullptr, value); break;
    case E4XNodeKind::Attribute: copy = new (gc) AttributeE4XNode(nullptr, value); break;
  }
  if (String* name = source->getLocalName()) copy->setQualifiedName(name, source->getNameNamespace());
  return copy;
}

void copyAttributes(const E4XNode* source, ElementE4XNode* copy) {
  const std::uint32_t n = source->numAttributes();
  if (n == 0) return;
  copy->reserveAttributes(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    E4XNode* attribute = copyShallow(source->getAttributeAt(i));
    attribute->setParent(copy);
    copy->addAttribute(attribute);
  }
}

[[nodiscard]] bool skippedInCopy(const E4XNode* node, const XMLSettings& settings) {
  const E4XNodeKind kind = node->getKind();
  return (kind == E4XNodeKind::Comment && settings.ignoreComments()) ||
         (kind == E4XNodeKind::ProcessingInstruction && settings.ignoreProcessingInstructions());
}

bool shallowEquals(const E4XNode* a, const E4XNode* b, Namespace* publicNs);

// What an attribute is compared by: the identities its name matches by
// (URI word, interned local name; 0 for none); its value is read from the
// attribute at index.
struct AttributeKey {
  std::uintptr_t uri;
  std::uintptr_t local;
  std::uint32_t index;
};

AttributeKey attributeKey(const E4XNode* element, std::uint32_t index, Namespace* publicNs) {
  Multiname name;
  if (!element->getAttributeAt(index)->getQualifiedName(name, publicNs)) return {0, 0, index};
  return {std::uintptr_t(name.getNamespace(0)->uriWord()), reinterpret_cast<std::uintptr_t>(name.getName()), index};
}

// Every attribute of a has its equal among b's (same count). Beyond a few,
// b's attributes are sorted by name and value, so each of a's is found by
// a binary search instead of a pass over b's.
bool attributesMatch(const E4XNode* a, const E4XNode* b, Namespace* publicNs) {
  const std::uint32_t n = a->numAttributes();
  constexpr std::uint32_t kSearchedInPlace = 8;
  if (n <= kSearchedInPlace) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const E4XNode* attribute = a->getAttributeAt(i);
      bool matched = false;
      for (std::uint32_t j = 0; j < n && !matched; ++j) matched = shallowEquals(attribute, b->getAttributeAt(j), publicNs);
      if (!matched) return false;
    }
    return true;
  }
  // Attribute lists hold attribute nodes only, which compare equal exactly
  // when their names and values do. Keys order by name, then by value text
  // (no value first); a key of a's is told from b's by the element it
  // reads its value from.
  auto before = [&](const AttributeKey& x, const E4XNode* xOwner, const AttributeKey& y, const E4XNode* yOwner) {
    if (x.uri != y.uri) return x.uri < y.uri;
    if (x.local != y.local) return x.local < y.local;
    const String* xValue = xOwner->getAttributeAt(x.index)->getValue();
    const String* yValue = yOwner->getAttributeAt(y.index)->getValue();
    if (xValue == nullptr || yValue == nullptr) return xValue == nullptr && yValue != nullptr;
    return String::compare(xValue, yValue) < 0;
  };
  std::vector<AttributeKey> sorted;
  sorted.reserve(n);
  for (std::uint32_t j = 0; j < n; ++j) sorted.push_back(attributeKey(b, j, publicNs));
  std::sort(sorted.begin(), sorted.end(),
            [&](const AttributeKey& x, const AttributeKey& y) { return before(x, b, y, b); });
  for (std::uint32_t i = 0; i < n; ++i) {
    const AttributeKey key = attributeKey(a, i, publicNs);
    auto found = std::lower_bound(sorted.begin(), sorted.end(), key,
                                  [&](const AttributeKey& held, const AttributeKey& sought) {
                                    return before(held, b, sought, a);
                                  });
    if (found == sorted.end() || before(key, a, *found, b)) return false;
  }
  return true;
}

// Everything [[Equals]] compares but the children.
bool shallowEquals(const E4XNode* a, const E4XNode* b, Namespace* publicNs) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->getKind() != b->getKind()) return false;
  Multiname nameA;
  Multiname nameB;
  const bool namedA = a->getQualifiedName(nameA, publicNs);
  const bool namedB = b->getQualifiedName(nameB, publicNs);
  if (namedA != namedB) return false;
  if (namedA && !nameA.matches(&nameB)) return false;
  const std::uint32_t attributes = a->numAttributes();
  if (attributes != b->numAttributes() || a->numChildren() != b->numChildren()) return false;
  const String* valueA = a->getValue();
  const String* valueB = b->getValue();
  if (valueA != valueB && (valueA == nullptr || valueB == nullptr || !String::equals(valueA, valueB))) return false;
  return attributes == 0 || attributesMatch(a, b, publicNs);
}

}  // namespace

// ---- [[Insert]] and [[Replace]] ----

void ElementE4XNode::checkNotAncestor(const E4XNode* node) const {
  for (const E4XNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->getParent()) {
    if (ancestor == node) throwCycle(this);
  }
}

void ElementE4XNode::insert(E4XHost& host, std::uint32_t index, Atom value) {
  std::uint32_t count = 0;
  if (host.xmlListLength(value, count)) {
    if (count == 0) return;
    // Every node is checked before any goes in, and all go in with one
    // shift of the children after index (a shift per node is quadratic).
    IdentityIndex ancestors;
    if (count > 1) {
      for (const E4XNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->getParent())
        ancestors.set({reinterpret_cast<std::uintptr_t>(ancestor), 0}, 0);
    }
    auto* nodes = new (Vxgc::GC::getGC(this)) E4XList(count);
    for (std::uint32_t j = 0; j < count; ++j) {
      E4XNode* node = host.xmlListNodeAt(value, j);
      if (node == nullptr) continue;
      if (count == 1) {
        checkNotAncestor(node);
      } else if (ancestors.contains({reinterpret_cast<std::uintptr_t>(node), 0})) {
        throwCycle(this);
      }
      nodes->atoms.push(nodeToAtom(node));
    }
    const std::uint32_t added = nodes->atoms.length();
    for (std::uint32_t j = 0; j < added; ++j) atomToNode(nodes->atoms.get(j))->setParent(this);
    makeChildList();
    childList()->atoms.splice(index, added, 0, &nodes->atoms, 0);
    return;
  }
  const E4XNode* node = host.xmlNodeOf(value);
  if (node == nullptr) return;
  checkNotAncestor(node);
  reserveChildren(1);
  insertChildAt(index, nullptr);
  replace(host, index, value, atom::kUndefined);
}

E4XNode* ElementE4XNode::replace(E4XHost& host, std::uint32_t index, Atom value, Atom detail) {
  E4XNode* node = host.xmlNodeOf(value);
  const bool isChildNode = node != nullptr && !node->isKind(E4XNodeKind::Attribute);
  // Tested before anything changes, so a refused value leaves no placeholder.
  if (isChildNode && node->isElement()) checkNotAncestor(node);
  const std::uint32_t count = length();
  if (index >= count) {
    index = count;
    makeChildList();
    childList()->atoms.push(nodeToAtom(nullptr));
  }
  E4XNode* previous = getChildAt(index);
  if (isChildNode) {
    if (previous != nullptr && previous != node) previous->setParent(nullptr);
    node->setParent(this);
    setChildAt(index, node);
    return previous;
  }
  std::uint32_t items = 0;
  if (host.xmlListLength(value, items)) {
    if (previous != nullptr) previous->setParent(nullptr);
    // The slot goes, whether it held the previous child or a placeholder.
    removeChildAt(index);
    insert(host, index, value);
    return previous;
  }
  String* text = node != nullptr ? node->getValue() : core()->atomToString(value);
  return replaceWithText(host, index, text, detail, previous);
}

E4XNode* ElementE4XNode::replaceWithText(E4XHost& host, std::uint32_t index, String* text, Atom detail,
                                         E4XNode* previous) {
  if (text == nullptr) text = core()->emptyString();
  auto* node = new (Vxgc::GC::getGC(this)) TextE4XNode(this, text);
  if (previous != nullptr) previous->setParent(nullptr);
  setChildAt(index, node);
  if (node->hasNotifierOnPath()) {
    Atom previousValue = detail;
    if (previous != nullptr) {
      const String* value = previous->getValue();
      previousValue = value != nullptr ? value->toAtom() : atom::kNullString;
    }
    host.dispatchNotification(node, E4XNotification::TextSet, node, text->toAtom(), previousValue);
  }
  return previous;
}

// ---- [[DeepCopy]] ----

void ElementE4XNode::copyDeclarationsFrom(const E4XNode* source) {
  const AtomList* declarations = source->getNamespaces();
  if (declarations == nullptr || declarations->length() == 0) return;
  auto* list = new (Vxgc::GC::getGC(this)) E4XList(declarations->length());
  for (std::uint32_t i = 0; i < declarations->length(); ++i) list->atoms.push(declarations->get(i));
  m_namespaces = list;
}

void ElementE4XNode::reserveAttributes(std::uint32_t capacity) {
  if (m_attributes == nullptr) m_attributes = new (Vxgc::GC::getGC(this)) E4XList(capacity);
}

E4XNode* E4XNode::deepCopy(const XMLSettings& settings) const {
  E4XNode* root = copyShallow(this);
  if (!isElement()) return root;
  struct Frame {
    const E4XNode* source;
    ElementE4XNode* copy;
    std::uint32_t next;
  };
  auto* rootElement = static_cast<ElementE4XNode*>(root);
  copyAttributes(this, rootElement);
  if (numChildren() > 1) rootElement->reserveChildren(numChildren());
  std::vector<Frame> path{{this, rootElement, 0}};
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next >= frame.source->numChildren()) {
      path.pop_back();
      continue;
    }
    const E4XNode* child = frame.source->getChildAt(frame.next++);
    if (child == nullptr || skippedInCopy(child, settings)) continue;
    checkListedChild(path, &Frame::source, frame.source, child);
    E4XNode* copy = copyShallow(child);
    frame.copy->addChild(copy);
    if (!child->isElement()) continue;
    auto* element = static_cast<ElementE4XNode*>(copy);
    copyAttributes(child, element);
    if (child->numChildren() > 1) element->reserveChildren(child->numChildren());
    path.push_back({child, element, 0});
  }
  return root;
}

// ---- [[Equals]] ----

bool E4XNode::equals(const E4XNode* other, Namespace* publicNs) const {
  if (!shallowEquals(this, other, publicNs)) return false;
  if (this == other || !isElement()) return true;
  struct Frame {
    const E4XNode* a;
    const E4XNode* b;
    std::uint32_t next;
  };
  std::vector<Frame> path{{this, other, 0}};
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next >= frame.a->numChildren()) {
      path.pop_back();
      continue;
    }
    const E4XNode* a = frame.a->getChildAt(frame.next);
    const E4XNode* b = frame.b->getChildAt(frame.next);
    ++frame.next;
    if (a == b) continue;
    if (!shallowEquals(a, b, publicNs)) return false;
    if (!a->isElement()) continue;
    checkListedChild(path, &Frame::a, frame.a, a);
    checkListedChild(path, &Frame::b, frame.b, b);
    path.push_back({a, b, 0});
  }
  return true;
}

}  // namespace zemplar
