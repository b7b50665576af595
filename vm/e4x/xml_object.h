// vm/e4x/xml_object.h: zemplar::XMLObject, the script object of an XML value:
// a thin object over one node of the E4X tree (several objects may stand for
// one node), with the public namespace of the code that made it, in which
// the node's bare names are read. It answers the VM's property operations
// with E4X [[Get]], [[Put]], [[Delete]], [[HasProperty]] and [[Descendants]]
// (xml_object.cpp), carries the native methods of XML
// (xml_object_methods.cpp) and sends the change notifications of the
// operations that change the tree.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "vm/core/multiname.h"
#include "vm/core/script_object.h"
#include "vm/e4x/e4x_host.h"
#include "vm/e4x/e4x_node.h"

namespace zemplar {

class ArrayObject;
class FunctionObject;
class Namespace;
class XMLClass;
class XMLListObject;
class XMLListClass;
struct XMLSettings;

class XMLObject : public ScriptObject {
 public:
  // Make in allocScriptObject(vtable, sizeof(XMLObject)) memory; node may be
  // null only while a constructor sets it.
  XMLObject(VTable* vtable, ScriptObject* prototype, E4XNode* node, Namespace* publicNamespace);
  ~XMLObject() override;

  [[nodiscard]] E4XNode* node() const { return m_node; }
  void setNode(E4XNode* node) { m_node = node; }
  [[nodiscard]] Namespace* publicNamespace() const { return m_publicNamespace; }
  [[nodiscard]] XMLClass* xmlClass() const;
  [[nodiscard]] XMLListClass* xmlListClass() const;
  [[nodiscard]] const XMLSettings& settings() const;
  // The node's qualified name read with the public namespace; false for
  // nodes without a name.
  bool getQualifiedName(Multiname& name) const { return m_node->getQualifiedName(name, m_publicNamespace); }

  // ---- E4X operations on E4X names (xml_object.cpp) ----
  [[nodiscard]] Atom getProperty(const Multiname& name);
  void putProperty(const Multiname& name, Atom value);
  bool deleteProperty(const Multiname& name);
  [[nodiscard]] bool hasProperty(const Multiname& name);
  [[nodiscard]] XMLListObject* descendants(const Multiname& name);
  // [[Get]] without index names: the matching attributes or children.
  [[nodiscard]] XMLListObject* getMatching(const Multiname& name);
  // E4X ToString and ToXMLString.
  [[nodiscard]] String* toE4XString();
  [[nodiscard]] String* toXMLStringValue();
  // A new XML object over a deep copy of the node.
  [[nodiscard]] XMLObject* deepCopy();

  // ---- notifications ----
  // Sends type with this node as target when a notifier is on its path.
  void notifyNodeChange(E4XNotification type, Atom value, Atom detail);
  // The same for a child change: value must be an XML or XMLList value
  // (else nothing is sent); the detail node is wrapped (null: undefined).
  void notifyChildChange(E4XNotification type, Atom value, E4XNode* detail);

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
  // An XML value is a list of one: index 0 is the object itself.
  Atom getUintProperty(std::uint32_t index) override;
  // TypeError 1087.
  void setUintProperty(std::uint32_t index, Atom value) override;
  bool delUintProperty(std::uint32_t index) override;
  bool hasUintProperty(std::uint32_t index) override;
  Atom defaultValueString() override;
  // One enumerable entry: "0", the object itself.
  Atom nextName(std::int32_t index) override;
  Atom nextValue(std::int32_t index) override;
  std::int32_t nextNameIndex(std::int32_t index) override;
  // The generic text, the kind name and the start tag (or whole markup of a
  // leaf): "XML@1 element <a b="c">".
  String* format(DudCore* core) override;

  // ---- natives (xml_object_methods.cpp) ----
  XMLObject* addNamespace(Atom ns);
  XMLObject* appendChild(Atom child);
  XMLListObject* attribute(Atom name);
  XMLListObject* attributes();
  XMLListObject* child(Atom name);
  std::int32_t childIndex();
  XMLListObject* children();
  XMLListObject* comments();
  bool contains(Atom value);
  XMLObject* copy();
  XMLListObject* descendants(Atom name);
  XMLListObject* elements(Atom name);
  bool hasComplexContent();
  bool hasSimpleContent();
  bool hasOwnProperty(Atom name);
  ArrayObject* inScopeNamespaces();
  Atom insertChildAfter(Atom child1, Atom child2);
  Atom insertChildBefore(Atom child1, Atom child2);
  Atom localName();
  Atom name();
  Atom _namespace(Atom prefix, std::int32_t prefixGiven);
  ArrayObject* namespaceDeclarations();
  String* nodeKind();
  XMLObject* normalize();
  FunctionObject* notification();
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
  Atom setNotification(Atom f);
  XMLListObject* text();
  String* toString();
  String* toXMLString();

 private:
  // A new list whose target object is this object and target property name.
  [[nodiscard]] XMLListObject* newTargetList(const Multiname* name);
  // The value a method converts its child argument to: XML and XMLList
  // values as they are, anything else ToXML of its string.
  [[nodiscard]] Atom toChildValue(Atom value);
  // insertChildAfter (after) and insertChildBefore.
  Atom insertChildNear(Atom child1, Atom child2, bool after);
  // Where the first child matching a name stands once removeLaterMatches
  // is done: nothing matched (index: the child count), the match is at
  // index, or a notifier took it out of this element.
  struct FirstMatch {
    enum class State : std::uint8_t { None, At, Gone };
    State state;
    std::uint32_t index;
  };
  // Removes every child matching name but the first, in one pass (parents
  // cleared), then sends "nodeRemoved" for each removed element, the last
  // first; the first match is then looked up again.
  [[nodiscard]] FirstMatch removeLaterMatches(const Multiname& name);
  // The attribute part of [[Put]]'s scan: every later match is deleted with
  // its name (all attributes of that name go, the first match too when it
  // shares it, and the next match comes first), in one pass, then
  // "attributeRemoved" is sent for each in the order those deletions would
  // have. Returns the first match as the element stands afterwards, or null.
  [[nodiscard]] E4XNode* removeLaterAttributeMatches(const Multiname& name);
  // Sends "nodeRemoved" on target for each element of removed (node atoms),
  // in order, while a notifier is on target's path.
  void notifyChildrenRemoved(E4XNode* target, const AtomList& removed, bool lastFirst = false);
  // The children matching kinds and name (wildcard: any), as a list with
  // this object as target.
  [[nodiscard]] XMLListObject* childrenOfKinds(std::uint32_t kinds, const Multiname* name);

  Vxgc::WriteBarrier<E4XNode> m_node;
  Vxgc::WriteBarrierRC<Namespace> m_publicNamespace;
};

}  // namespace zemplar
