// vm/e4x/e4x_node.h: the E4X node tree under XML and XMLList values: one
// collected node per element, attribute, text, CDATA section, comment and
// processing instruction, with its name, value, attributes, namespace
// declarations and children, and the tree algorithms of E4X ([[Insert]],
// [[Replace]], [[AddInScopeNamespace]], [[DeepCopy]], [[Equals]]).
//
// Invariants: the parent of a node that the tree created is the element that
// lists it; a node never becomes its own ancestor (error 1118); a name held
// by a node is interned, so names compare by identity; every walk over a
// subtree uses an explicit stack, so nesting depth costs heap, not machine
// stack. Nodes are reached only from collected memory or the stack; nothing
// owns them explicitly. The script objects over nodes (XML, XMLList) belong
// to the XML classes, which reach them through E4XHost (e4x_host.h).
#pragma once

#include <cstdint>

#include "gc/vxgc.h"
#include "vm/core/atom.h"
#include "vm/core/atom_list.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"

namespace zemplar {

class DudCore;
class E4XHost;
class E4XNode;
class E4XPrefixScope;
class ElementE4XNode;
class FunctionObject;
class Multiname;
class XMLToken;
struct XMLSettings;

// One bit per kind, so sets of kinds test with a mask.
enum class E4XNodeKind : std::uint32_t {
  Attribute = 2,
  Text = 4,
  CDATA = 8,
  Comment = 16,
  ProcessingInstruction = 32,
  Element = 64,
};

[[nodiscard]] constexpr std::uint32_t kindBit(E4XNodeKind kind) { return std::uint32_t(kind); }

// Node pointers in atom lists carry the tag of collected values that are
// not reference counted (the tag boxed doubles and weak references use), so
// the atom barriers mark them and never count them. Such atoms never reach
// script code.
constexpr AtomKind kNodeAtomKind = AtomKind::Double;
[[nodiscard]] inline Atom nodeToAtom(const E4XNode* node) { return atom::fromPointer(node, kNodeAtomKind); }
[[nodiscard]] inline E4XNode* atomToNode(Atom a) { return atom::pointer<E4XNode>(a); }

// An atom list in a collected block of its own: node fields that stay null
// until a list is needed point at one. Lists are dropped, never freed by
// hand (a walk may still hold one).
class E4XList : public Vxgc::GCObject {
 public:
  explicit E4XList(std::uint32_t capacity) { atoms.init(capacity); }
  AtomList atoms;
};

// Removes, in one pass, every atom of list for which drop(atom, index) is
// true; the others keep their order. A removal per atom would shift the
// rest of the list each time, which is quadratic in long lists. drop must
// not change the list (it runs no script). Returns how many went.
template <typename Drop>
std::uint32_t removeAtomsWhere(AtomList& list, Drop&& drop) {
  const std::uint32_t n = list.length();
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Atom a = list.get(i);
    if (drop(a, i)) continue;
    // Through the barrier: a collection may have scanned the slot already.
    if (kept != i) list.set(kept, a);
    ++kept;
  }
  if (kept < n) list.splice(kept, 0, n - kept, nullptr, 0);
  return n - kept;
}

// Name, namespace and notifier of a node whose name is not a bare name in
// the public namespace, or that has a notifier. Made only when needed; once
// a node has one it keeps it.
class E4XNameRecord : public Vxgc::GCObject {
 public:
  E4XNameRecord(String* name, Namespace* ns, FunctionObject* notifier);

  [[nodiscard]] String* name() const { return m_name; }
  [[nodiscard]] Namespace* ns() const { return m_namespace; }
  [[nodiscard]] FunctionObject* notifier() const { return m_notifier; }
  void setName(String* name) { m_name = name; }
  void setNamespace(Namespace* ns) { m_namespace = ns; }
  void setNotifier(FunctionObject* notifier);

 private:
  Vxgc::WriteBarrierRC<String> m_name;
  Vxgc::WriteBarrierRC<Namespace> m_namespace;
  // A function object of the Function class, counted like every script
  // object (stored through the counting barrier on the raw word).
  FunctionObject* m_notifier = nullptr;
};

class E4XNode : public Vxgc::GCObject {
 public:
  virtual ~E4XNode() = default;
  E4XNode(const E4XNode&) = delete;
  E4XNode& operator=(const E4XNode&) = delete;

  // ---- virtual operations: the base answers 0 or null and does nothing ----
  [[nodiscard]] virtual String* getValue() const { return nullptr; }
  virtual void setValue(String* value) {}
  [[nodiscard]] virtual E4XNodeKind getKind() const = 0;
  [[nodiscard]] virtual std::uint32_t numAttributes() const { return 0; }
  // The list of attribute nodes (node atoms), null when there is none.
  [[nodiscard]] virtual AtomList* getAttributes() const { return nullptr; }
  [[nodiscard]] virtual E4XNode* getAttributeAt(std::uint32_t index) const { return nullptr; }
  [[nodiscard]] virtual std::uint32_t numNamespaces() const { return 0; }
  // The namespace declarations (namespace atoms), null when there is none.
  [[nodiscard]] virtual AtomList* getNamespaces() const { return nullptr; }
  [[nodiscard]] virtual std::uint32_t numChildren() const { return 0; }
  // Null when index is not below numChildren.
  [[nodiscard]] virtual E4XNode* getChildAt(std::uint32_t index) const { return nullptr; }
  virtual void clearChildren() {}
  virtual void setChildAt(std::uint32_t index, E4XNode* child) {}
  virtual void insertChildAt(std::uint32_t index, E4XNode* child) {}
  virtual void removeChildAt(std::uint32_t index) {}
  virtual void makeChildList() {}
  virtual void addAttribute(E4XNode* attribute) {}
  // Without a name record, one is made with the current name, publicNs and
  // the notifier.
  virtual void setNotifier(FunctionObject* notifier, Namespace* publicNs) {}
  [[nodiscard]] virtual FunctionObject* getNotifier() const { return nullptr; }
  [[nodiscard]] virtual std::uint32_t length() const { return 0; }
  // [[Insert]]: an XMLList value's nodes (moved) or an XML value at index.
  virtual void insert(E4XHost& host, std::uint32_t index, Atom value) {}
  // [[Replace]]; the node that was at index, or null.
  virtual E4XNode* replace(E4XHost& host, std::uint32_t index, Atom value, Atom detail) { return nullptr; }
  // [[AddInScopeNamespace]]; bare names are read in publicNs.
  virtual void addInScopeNamespace(Namespace* ns, Namespace* publicNs) {}
  // Appends child and makes this its parent.
  virtual void addChild(E4XNode* child) {}

  // ---- structure ----
  [[nodiscard]] E4XNode* getParent() const { return m_parent; }
  void setParent(E4XNode* parent) { m_parent = parent; }
  [[nodiscard]] bool isKind(E4XNodeKind kind) const { return getKind() == kind; }
  [[nodiscard]] bool isElement() const { return getKind() == E4XNodeKind::Element; }
  // False for comments and processing instructions; otherwise true unless
  // some child is an element.
  [[nodiscard]] bool hasSimpleContent() const;
  // True for an element with an element child.
  [[nodiscard]] bool hasComplexContent() const;
  // The position among the parent's children; -1 for attributes, nodes
  // without a parent and nodes the parent does not list.
  [[nodiscard]] std::int32_t childIndex() const;
  // Clears child index's parent, then removes it (nothing past the end).
  void removeChild(std::uint32_t index);
  // "element", "attribute", "text" (text and CDATA), "comment" or
  // "processing-instruction", interned.
  [[nodiscard]] String* kindName(DudCore* core) const;
  // This node or an ancestor holds a notifier.
  [[nodiscard]] bool hasNotifierOnPath() const;
  // For every descendant: clears its parent and empties its child slot (the
  // node's own children keep their slot).
  void detachDescendants();

  // ---- names ----
  // The local name (interned), null for unnamed nodes.
  [[nodiscard]] String* getLocalName() const;
  // The namespace of the name record; null for a bare name (the public
  // namespace of the reader) and for unnamed nodes.
  [[nodiscard]] Namespace* getNameNamespace() const;
  [[nodiscard]] E4XNameRecord* getNameRecord() const {
    return (m_nameWord & kNameRecordBit) ? reinterpret_cast<E4XNameRecord*>(m_nameWord & ~kNameRecordBit) : nullptr;
  }
  // The URI of the name's namespace (publicNs's for a bare name); null for
  // unnamed nodes.
  [[nodiscard]] String* getNameURI(Namespace* publicNs) const;
  // False for unnamed nodes. Otherwise fills name as a qualified name (the
  // namespace is publicNs for a bare name), an attribute name for attributes.
  bool getQualifiedName(Multiname& name, Namespace* publicNs) const;
  // Interns name. With a name record, stores both in it; else a bare name for
  // a null, public or empty-prefix empty-URI namespace (nothing for a null
  // name), a new record otherwise.
  void setQualifiedName(String* name, Namespace* ns);
  // The multiname's name and first namespace; null clears the name.
  void setQualifiedName(const Multiname* name);

  // ---- namespaces ----
  // Appends to list (namespace atoms) the declarations of this node and its
  // ancestors, nearest first, each unless list has one of the same prefix
  // (for an undefined prefix: of the same URI).
  void collectInScopeNamespaces(AtomList& list) const;
  // The index of this node's declaration of ns's URI: the first URI match
  // when ns has no prefix, else the match with ns's prefix (a match with the
  // empty prefix ends the search); -1 when none.
  [[nodiscard]] std::int32_t findDeclaredNamespace(const Namespace* ns) const;

  // ---- whole trees ----
  // [[DeepCopy]]: a parentless copy (no notifier); comments and processing
  // instructions are left out as the settings say.
  [[nodiscard]] E4XNode* deepCopy(const XMLSettings& settings) const;
  // [[Equals]]; bare names are read in publicNs.
  [[nodiscard]] bool equals(const E4XNode* other, Namespace* publicNs) const;

 protected:
  explicit E4XNode(E4XNode* parent) : m_parent(parent) {}
  [[nodiscard]] DudCore* core() const { return Vxgc::GC::getGC(this)->getCore(); }
  // Stores a bare name (or null) while the node has no record.
  void storeBareName(String* name);
  // Replaces a bare name by the record (which holds the name now).
  void storeNameRecord(E4XNameRecord* record);

 private:
  static constexpr std::uintptr_t kNameRecordBit = 1;

  Vxgc::WriteBarrier<E4XNode> m_parent;
  // 0: unnamed; an interned String* (bit 0 clear): a bare name in the public
  // namespace, counted; an E4XNameRecord* with bit 0 set.
  std::uintptr_t m_nameWord = 0;
};

// Text, CDATA, comment, processing-instruction and attribute nodes: a node
// with a value. A processing instruction's value is its data, its name the
// target.
class ValueE4XNode : public E4XNode {
 public:
  [[nodiscard]] String* getValue() const override { return m_value; }
  void setValue(String* value) override { m_value = value; }

 protected:
  ValueE4XNode(E4XNode* parent, String* value) : E4XNode(parent), m_value(value) {}

 private:
  Vxgc::WriteBarrierRC<String> m_value;
};

class TextE4XNode : public ValueE4XNode {
 public:
  TextE4XNode(E4XNode* parent, String* value) : ValueE4XNode(parent, value) {}
  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::Text; }
};

class CDATAE4XNode : public ValueE4XNode {
 public:
  CDATAE4XNode(E4XNode* parent, String* value) : ValueE4XNode(parent, value) {}
  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::CDATA; }
};

class CommentE4XNode : public ValueE4XNode {
 public:
  CommentE4XNode(E4XNode* parent, String* value) : ValueE4XNode(parent, value) {}
  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::Comment; }
};

class PIE4XNode : public ValueE4XNode {
 public:
  PIE4XNode(E4XNode* parent, String* value) : ValueE4XNode(parent, value) {}
  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::ProcessingInstruction; }
};

class AttributeE4XNode : public ValueE4XNode {
 public:
  AttributeE4XNode(E4XNode* parent, String* value) : ValueE4XNode(parent, value) {}
  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::Attribute; }
};

class ElementE4XNode : public E4XNode {
 public:
  explicit ElementE4XNode(E4XNode* parent) : E4XNode(parent) {}

  [[nodiscard]] E4XNodeKind getKind() const override { return E4XNodeKind::Element; }
  [[nodiscard]] std::uint32_t numAttributes() const override;
  [[nodiscard]] AtomList* getAttributes() const override;
  [[nodiscard]] E4XNode* getAttributeAt(std::uint32_t index) const override;
  [[nodiscard]] std::uint32_t numNamespaces() const override;
  [[nodiscard]] AtomList* getNamespaces() const override;
  [[nodiscard]] std::uint32_t numChildren() const override;
  [[nodiscard]] E4XNode* getChildAt(std::uint32_t index) const override;
  void clearChildren() override;
  // A single child at 0 is replaced in place; otherwise the slot becomes a
  // list and the entry is overwritten (nothing past the end).
  void setChildAt(std::uint32_t index, E4XNode* child) override;
  // An index past the end appends.
  void insertChildAt(std::uint32_t index, E4XNode* child) override;
  void removeChildAt(std::uint32_t index) override;
  // Removes, in one pass, every child for which drop(child, index) is true
  // (their parents are left to the caller); drop runs no script. Returns
  // how many went.
  template <typename Drop>
  std::uint32_t removeChildrenWhere(Drop&& drop);
  // The same for attributes.
  template <typename Drop>
  std::uint32_t removeAttributesWhere(Drop&& drop);
  // A single child becomes a list of capacity 2, an empty slot an empty list
  // of capacity 1; a list stays.
  void makeChildList() override;
  void addAttribute(E4XNode* attribute) override;
  void setNotifier(FunctionObject* notifier, Namespace* publicNs) override;
  [[nodiscard]] FunctionObject* getNotifier() const override;
  [[nodiscard]] std::uint32_t length() const override { return numChildren(); }
  void insert(E4XHost& host, std::uint32_t index, Atom value) override;
  E4XNode* replace(E4XHost& host, std::uint32_t index, Atom value, Atom detail) override;
  void addInScopeNamespace(Namespace* ns, Namespace* publicNs) override;
  void addChild(E4XNode* child) override;

  // An empty child slot becomes an empty list with room for capacity
  // children; a single child or a list stays as it is.
  void reserveChildren(std::uint32_t capacity);
  // An attribute list with room for capacity attributes, when there is none.
  void reserveAttributes(std::uint32_t capacity);
  // The declarations of source (the same namespace objects), for copies.
  void copyDeclarationsFrom(const E4XNode* source);
  // Drops the attribute and declaration lists.
  void clearAttributesAndNamespaces();
  // Throws TypeError 1118 when node is this element or one of its ancestors.
  void checkNotAncestor(const E4XNode* node) const;

  // Splits name at its first ":" into prefix and local part (name becomes
  // the interned local part) and finds the namespace the prefix is bound to
  // in scope (the bindings open while a tree is built, this element's
  // among them once opened): an unprefixed element name takes the nearest
  // default declaration, an unprefixed attribute none (null); an unbound
  // prefix "xml" the XML namespace; an unbound unprefixed name null.
  // TypeError 1084 for a leading ":", 1083 for any other unbound prefix.
  [[nodiscard]] Namespace* resolvePrefixedName(String*& name, bool attribute, const E4XPrefixScope& scope) const;
  // Replaces the declarations and attributes by the xmlns attributes of a
  // start tag, as [[AddInScopeNamespace]] of each in turn would on this
  // unnamed element (a prefix declared again with another URI moves to the
  // end). TypeError 1084 for "xmlns:" alone.
  void applyTagDeclarations(const XMLToken& token);
  // Adds the other attributes of a start tag as attribute nodes, their
  // prefixes resolved in scope (this element's declarations opened).
  // TypeError 1104 for an attribute given twice, and those of
  // resolvePrefixedName.
  void applyTagAttributes(const XMLToken& token, Namespace* publicNs, const E4XPrefixScope& scope);

 private:
  static constexpr std::uintptr_t kSingleChildBit = 1;

  [[nodiscard]] E4XList* childList() const {
    return (m_children & kSingleChildBit) ? nullptr : reinterpret_cast<E4XList*>(m_children);
  }
  [[nodiscard]] E4XNode* singleChild() const {
    return (m_children & kSingleChildBit) ? reinterpret_cast<E4XNode*>(m_children & ~kSingleChildBit) : nullptr;
  }
  void storeChildWord(std::uintptr_t word);
  void removeDeclarationAt(std::uint32_t index);
  // [[Replace]] of a value that is no child node: a new text node at index.
  E4XNode* replaceWithText(E4XHost& host, std::uint32_t index, String* text, Atom detail, E4XNode* previous);

  Vxgc::WriteBarrier<E4XList> m_attributes;
  Vxgc::WriteBarrier<E4XList> m_namespaces;
  // 0: no children; the only child with bit 0 set; an E4XList* of children.
  std::uintptr_t m_children = 0;
};

template <typename Drop>
std::uint32_t ElementE4XNode::removeChildrenWhere(Drop&& drop) {
  if (numChildren() == 0) return 0;
  makeChildList();
  return removeAtomsWhere(childList()->atoms,
                          [&](Atom a, std::uint32_t index) { return drop(atomToNode(a), index); });
}

template <typename Drop>
std::uint32_t ElementE4XNode::removeAttributesWhere(Drop&& drop) {
  E4XList* list = m_attributes;
  if (list == nullptr) return 0;
  return removeAtomsWhere(list->atoms, [&](Atom a, std::uint32_t index) { return drop(atomToNode(a), index); });
}

}  // namespace zemplar
