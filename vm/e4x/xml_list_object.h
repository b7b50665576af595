// vm/e4x/xml_list_object.h: zemplar::XMLListObject, the script object of an
// XMLList value: an ordered list of items plus the target object and target
// property through which E4X makes assignments to a list (even an empty one)
// land in the right tree. Items are XML objects or bare nodes: lists built
// by E4X operations hold bare nodes, and an item is wrapped into an XML
// object the first time one is needed (the wrapper then replaces the bare
// entry, so later reads give the same object). The target is brought up to
// date lazily (targetDirty) when items are appended.
//
// The property operations are in xml_list_object.cpp, the natives of XMLList
// in xml_list_methods.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/core/atom_list.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"

namespace zemplar {

class ArrayObject;
class E4XNode;
class XMLClass;
class XMLListClass;
class XMLObject;

class XMLListObject : public ScriptObject {
 public:
  // Make in allocScriptObject(vtable, sizeof(XMLListObject)) memory. The
  // target object is an atom (null for none); targetProperty is copied (null
  // for none).
  XMLListObject(VTable* vtable, ScriptObject* prototype, Atom targetObject, const Multiname* targetProperty);
  ~XMLListObject() override;

  [[nodiscard]] std::uint32_t count() const { return m_items.length(); }
  // The node of item i (null past the end).
  [[nodiscard]] E4XNode* nodeAt(std::uint32_t i) const;
  // The XML object of item i, wrapping a bare node on first access; null
  // past the end.
  [[nodiscard]] XMLObject* getItem(std::uint32_t i);
  [[nodiscard]] Atom targetObject() const { return m_targetObject; }
  [[nodiscard]] const Multiname& targetProperty() const { return m_targetProperty; }
  [[nodiscard]] bool hasTargetProperty() const { return m_hasTargetProperty; }
  [[nodiscard]] XMLClass* xmlClass() const;
  [[nodiscard]] XMLListClass* xmlListClass() const;

  // E4X [[Append]]: an XMLList gives its target and all its entries; an XML
  // value is appended (the target becomes out of date); others are ignored.
  void append(Atom value);
  // Appends a bare node (the target becomes out of date).
  void appendNode(E4XNode* node);
  // Inserts or removes entries (for the index assignment of lists).
  void insertEntry(std::uint32_t i, Atom entry) { m_items.insert(i, entry); }
  void removeEntry(std::uint32_t i) { m_items.removeAt(i); }
  [[nodiscard]] Atom entryAt(std::uint32_t i) const { return m_items.get(i); }
  // With appends since the last update: the target object becomes the
  // parent of the last item (null without one) and, unless that item is a
  // processing instruction, the target property its name.
  void updateTarget();
  // E4X [[ResolveValue]]: this list when not empty, else the list the
  // target yields (creating it with "" when the target property is absent),
  // or null. TypeError 1089 when that would assign through several items.
  [[nodiscard]] Atom resolveValue();
  // E4X equality with any value, as a boolean atom.
  [[nodiscard]] Atom equals(Atom value);
  // A new list with the same target whose items are deep copies.
  [[nodiscard]] XMLListObject* deepCopy();
  // A new list without target sharing the items.
  [[nodiscard]] XMLListObject* shallowCopy();
  // E4X ToString and ToXMLString.
  [[nodiscard]] String* toE4XString();
  [[nodiscard]] String* toXMLStringValue();

  // ---- E4X operations on E4X names (xml_list_object.cpp) ----
  [[nodiscard]] Atom getProperty(const Multiname& name);
  void putProperty(const Multiname& name, Atom value);
  bool deleteProperty(const Multiname& name);
  [[nodiscard]] bool hasProperty(const Multiname& name);
  [[nodiscard]] XMLListObject* descendants(const Multiname& name);
  // [[Get]] without index names: the non-empty results of the element items.
  [[nodiscard]] XMLListObject* getMatching(const Multiname& name);

  // ---- the VM's protocol ----
  Atom getDescendants(const Multiname* name) override;
  Atom callProperty(const Multiname* name, std::int32_t argc, Atom* argv) override;
  Atom getAtomProperty(Atom name) override;
  void setAtomProperty(Atom name, Atom value) override;
  bool deleteAtomProperty(Atom name) override;
  bool hasAtomProperty(Atom name) override;
  Atom getMultinameProperty(const Multiname* name) override;
  void setMultinameProperty(const Multiname* name, Atom value) override;
  bool deleteMultinameProperty(const Multiname* name) override;
  bool hasMultinameProperty(const Multiname* name) override;
  Atom getUintProperty(std::uint32_t index) override;
  // E4X [[Put]] by index: past the end a new node is made in the target.
  void setUintProperty(std::uint32_t index, Atom value) override;
  bool delUintProperty(std::uint32_t index) override;
  bool hasUintProperty(std::uint32_t index) override;
  Atom defaultValueString() override;
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;

  // ---- natives (xml_list_methods.cpp) ----
  XMLObject* addNamespace(Atom ns);
  XMLObject* appendChild(Atom child);
  XMLListObject* attribute(Atom name);
  XMLListObject* attributes();
  XMLListObject* child(Atom name);
  std::int32_t childIndex();
  XMLListObject* children();
  XMLListObject* comments();
  bool contains(Atom value);
  XMLListObject* copy();
  XMLListObject* descendants(Atom name);
  XMLListObject* elements(Atom name);
  bool hasComplexContent();
  bool hasSimpleContent();
  bool hasOwnProperty(Atom name);
  ArrayObject* inScopeNamespaces();
  Atom insertChildAfter(Atom child1, Atom child2);
  Atom insertChildBefore(Atom child1, Atom child2);
  std::int32_t length();
  Atom localName();
  Atom name();
  Atom _namespace(Atom prefix, std::int32_t prefixGiven);
  ArrayObject* namespaceDeclarations();
  String* nodeKind();
  XMLListObject* normalize();
  Atom parent();
  XMLObject* prependChild(Atom value);
  XMLListObject* processingInstructions(Atom name);
  bool propertyIsEnumerable(Atom name);
  XMLObject* removeNamespace(Atom ns);
  XMLObject* replace(Atom name, Atom value);
  XMLObject* setChildren(Atom value);
  void setLocalName(Atom name);
  void setName(Atom name);
  void setNamespace(Atom ns);
  XMLListObject* text();
  String* toString();
  String* toXMLString();

 private:
  // Removes the items at positions (ascending) that normalize merged away,
  // and each from its parent's children: one pass over the list and one
  // over each parent's children.
  void removeItems(const std::vector<std::uint32_t>& positions);
  void setTargetObject(Atom target);
  void setTargetProperty(const Multiname* name);
  // The only item, or TypeError 1086 naming the method.
  [[nodiscard]] XMLObject* onlyItem(const char* method);
  // The list of the XML method applied to every element item (every item
  // when allItems), non-empty results appended, with this list as target.
  template <typename Method>
  [[nodiscard]] XMLListObject* collect(bool allItems, Method method);

  Multiname m_targetProperty;
  Atom m_targetObject = 0;
  bool m_hasTargetProperty = false;
  bool m_targetDirty = false;
  AtomList m_items;
};

}  // namespace zemplar
