// older/xml/xml_node.h: XMLNode and XMLDoc, the native records of the older
// model's XML classes: a node's name or value (a window into a shared text,
// so a parse copies nothing), its attributes object, its links and ordered
// child array, and the script object it is the native data of; a document
// adds its declarations, settings and parse status. The records are also
// used without script objects (a resource file's reader, the AMF0 reader).
// Every walk over a tree (clone, serialise, namespace lookups) is iterative,
// and no operation makes a node its own ancestor, since the text comes from
// the network. Tree operations: xml_node.cpp; names, values, namespaces and
// document settings: xml_names.cpp; parsing: xml_parser.cpp; text output:
// xml_serializer.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

class CorePlayer;
class LegacyXMLWideToken;
class ScriptObject;
class StringBuffer16;
class StringRep16;

// A copy of an object's attribute pairs in slot order (or reverse), the
// values counted and the pairs in scanned collected memory: what a walk
// that converts values reads, since a conversion may run script that
// changes the object and collects what it dropped.
class XMLAttributeList {
 public:
  XMLAttributeList(ScriptObjectBase* attributes, bool backward);
  ~XMLAttributeList();
  XMLAttributeList(const XMLAttributeList&) = delete;
  XMLAttributeList& operator=(const XMLAttributeList&) = delete;

  struct Pair {
    ScriptAtom name;  // an interned name
    ScriptAtom value;
  };
  [[nodiscard]] const Pair* begin() const { return m_pairs; }
  [[nodiscard]] const Pair* end() const { return m_pairs + m_count; }

 private:
  Pair* m_pairs = nullptr;
  std::size_t m_count = 0;
};

class XMLNode : public Vxgc::GCFinalizedObject {
 public:
  // m_contentKind.
  static constexpr std::uint8_t kContentNone = 0;
  static constexpr std::uint8_t kContentName = 1;
  static constexpr std::uint8_t kContentValue = 2;
  static constexpr std::uint8_t kContentEncodedValue = 3;  // entity references decoded on first read
  // Node types the model itself makes.
  static constexpr std::uint8_t kElement = 1;
  static constexpr std::uint8_t kText = 3;
  static constexpr std::uint8_t kXMLDeclaration = 4;
  static constexpr std::uint8_t kDocType = 5;
  // Script object kinds.
  static constexpr std::uint8_t kKindDocument = 10;
  static constexpr std::uint8_t kKindNode = 11;
  static constexpr std::uint8_t kKindMarked = 25;

  // The text (may be null) is the name of an element, the value of any other
  // type; a window of it is kept when hasWindow.
  XMLNode(CorePlayer& player, std::uint8_t nodeType, bool hasWindow, std::int32_t windowOffset,
          std::int32_t windowLength, StringRep16* text, ScriptObjectBase* scriptObject);
  // A detached copy of the source's type, content and window (cloneNode).
  XMLNode(CorePlayer& player, const XMLNode& source);
  ~XMLNode() override;
  XMLNode(const XMLNode&) = delete;
  XMLNode& operator=(const XMLNode&) = delete;

  [[nodiscard]] CorePlayer& player() const { return *m_player; }

  // ---- binding to script values ----
  // The node of an object of kind 10 or 11 (a box followed), else null.
  [[nodiscard]] static XMLNode* fromAtom(const ScriptAtom& value);
  static void bindScriptObject(const ScriptAtom& object, XMLNode* node);
  // The node's script object; with create one is made (prototype of the
  // global "XMLNode", node accessors installed) unless the node is a
  // declaration of a document of SWF 6 or later.
  ScriptObjectBase* scriptObject(bool create);
  // The node accessors on the object's prototype, once per prototype.
  static void installAccessors(ScriptObjectBase* object);

  // ---- attributes ----
  [[nodiscard]] bool getAttribute(const ScriptAtom& name, StringRep16*& out);
  ScriptObjectBase* attributesObject();
  void setAttributesFrom(ScriptObjectBase* source);
  void copyAttributesFrom(const XMLNode& source) { setAttributesFrom(source.m_attributes.get()); }
  // The token's attributes (newest first), so the first of a repeated name wins.
  void setAttributesFromToken(const LegacyXMLWideToken& token);
  [[nodiscard]] ScriptObjectBase* attributes() const { return m_attributes.get(); }

  // ---- tree ----
  void appendChild(XMLNode* child);
  void insertBefore(XMLNode* child, XMLNode* before);
  void removeChild(XMLNode* child);
  void removeAllChildren();
  [[nodiscard]] XMLNode* cloneNode(bool deep) const;
  [[nodiscard]] bool hasChildNodes() const { return m_childCount != 0 && m_children.get() != nullptr; }
  ScriptObjectBase* childNodesArray();
  void refreshChildNodes();
  // True when the node is this node or one of its ancestors.
  [[nodiscard]] bool isSelfOrAncestor(const XMLNode* node) const;

  [[nodiscard]] XMLNode* parentNode() const { return m_parentNode.get(); }
  [[nodiscard]] XMLNode* firstChild() const { return m_firstChild.get(); }
  [[nodiscard]] XMLNode* lastChild() const;
  [[nodiscard]] XMLNode* nextSibling() const { return m_nextSibling.get(); }
  [[nodiscard]] XMLNode* previousSibling() const { return m_previousSibling.get(); }
  [[nodiscard]] std::uint32_t childCount() const { return m_childCount; }
  [[nodiscard]] std::uint32_t childCapacity() const { return m_childCapacity; }
  [[nodiscard]] XMLNode* childAt(std::uint32_t index) const { return m_children.get()[index]; }
  [[nodiscard]] std::uint8_t nodeType() const { return m_nodeType; }
  [[nodiscard]] std::uint8_t contentKind() const { return m_contentKind; }
  // A parsed value holding entity references, decoded on first read.
  void markValueEncoded() { m_contentKind = kContentEncodedValue; }

  // ---- names, values and namespaces (xml_names.cpp) ----
  [[nodiscard]] bool getName(StringRep16*& out);
  [[nodiscard]] bool getValue(StringRep16*& out);
  void setName(StringRep16* name, bool dropWindow);
  void setValue(StringRep16* value, bool dropWindow);
  [[nodiscard]] bool getPrefix(StringRep16*& out);
  [[nodiscard]] bool getLocalName(StringRep16*& out);
  void getNamespaceForPrefix(StringRep16* prefix, StringRep16*& out);
  [[nodiscard]] StringRep16* getPrefixForNamespace(StringRep16* uri);
  [[nodiscard]] StringRep16* getNamespaceURI();
  // An end tag (its window of source begins with '/') closes this element.
  [[nodiscard]] bool matchesEndTag(const LegacyXMLWideToken& token, const char16_t* source);

  // ---- text output (xml_serializer.cpp) ----
  void serialize(StringBuffer16& out);
  void serializeAttributes(StringBuffer16& out);

  // The node accessors' handler (class 253's node properties).
  static void accessorHandler(NativeCallInfo& call);

 protected:
  void setText(StringRep16* text, std::uint8_t contentKind, bool hasWindow, std::int32_t offset, std::int32_t length);
  void clearNameCaches();
  void storeChildArray(XMLNode** children, std::uint32_t count, std::uint32_t capacity);
  void relinkChild(std::uint32_t index);
  void linkChildAt(std::uint32_t index);

  CorePlayer* m_player;
  Vxgc::WriteBarrier<XMLNode> m_nextSibling;
  Vxgc::WriteBarrier<XMLNode> m_previousSibling;
  Vxgc::WriteBarrier<XMLNode> m_parentNode;
  Vxgc::WriteBarrier<XMLNode> m_firstChild;
  Vxgc::WriteBarrierRC<ScriptObjectBase> m_attributes;
  Vxgc::WriteBarrier<StringRep16> m_text;
  std::int32_t m_windowOffset = 0;
  std::int32_t m_windowLength = 0;
  bool m_hasWindow = false;  // a window may start at 0, so the offset alone does not tell
  std::uint8_t m_contentKind = kContentName;
  std::uint8_t m_nodeType = kElement;
  Vxgc::WriteBarrier<StringRep16> m_prefix;
  Vxgc::WriteBarrier<StringRep16> m_localName;
  Vxgc::WriteBarrier<StringRep16> m_namespaceURI;
  Vxgc::WriteBarrierRC<ScriptObjectBase> m_childNodes;
  Vxgc::WriteBarrierRC<ScriptObjectBase> m_scriptObject;
  Vxgc::WriteBarrier<XMLNode*> m_children;
  std::uint32_t m_childCount = 0;
  std::uint32_t m_childCapacity = 0;
  // Set while a parse fills this document: its child array mirror is
  // brought in step once when the parse ends, not at every append.
  bool m_childNodesDeferred = false;
  // The sibling rule the children's links were made under (SWF 5 passes
  // over declarations, later versions do not), 0 before any.
  std::uint8_t m_linkRule = 0;
};

class XMLDoc : public XMLNode {
 public:
  // A non-empty text is parsed at once.
  XMLDoc(CorePlayer& player, StringRep16* text, ScriptObjectBase* scriptObject);
  ~XMLDoc() override;

  [[nodiscard]] static XMLDoc* fromAtom(const ScriptAtom& value);
  static void bindScriptObject(const ScriptAtom& object, XMLDoc* document);
  // The document accessors on the object's prototype, once per prototype.
  static void installAccessors(ScriptObjectBase* object);

  XMLNode* createNode(std::uint8_t nodeType, bool hasWindow, std::int32_t offset, std::int32_t length,
                      StringRep16* text);
  XMLNode* createElement(bool hasWindow, std::int32_t offset, std::int32_t length, StringRep16* text) {
    return createNode(kElement, hasWindow, offset, length, text);
  }
  XMLNode* createTextNode(bool hasWindow, std::int32_t offset, std::int32_t length, StringRep16* text) {
    return createNode(kText, hasWindow, offset, length, text);
  }

  // Replaces the children by the text's nodes (xml_parser.cpp).
  void parseXML(StringRep16* text);
  // The declarations, then the tree.
  void serialize(StringBuffer16& out);

  // ---- settings (xml_names.cpp) ----
  [[nodiscard]] bool getIgnoreWhite();
  void setIgnoreWhite(bool on) { m_ignoreWhiteMode = on ? 0 : 1; }
  [[nodiscard]] StringRep16* getContentType();
  void setContentType(StringRep16* type);
  [[nodiscard]] std::int32_t getStatus() const { return m_status; }
  void setStatus(std::int32_t status) { m_status = status; }
  [[nodiscard]] StringRep16* xmlDecl() const { return m_xmlDecl.get(); }
  [[nodiscard]] StringRep16* docTypeDecl() const { return m_docTypeDecl.get(); }
  void setXMLDecl(StringRep16* text) { m_xmlDecl = text; }
  void setDocTypeDecl(StringRep16* text) { m_docTypeDecl = text; }
  // -1 before the first assignment, else 0 or 1.
  [[nodiscard]] std::int32_t loaded() const { return m_loaded != nullptr ? *m_loaded : -1; }
  void setLoaded(bool on);

  // The document accessors' handler (class 253's document properties).
  static void accessorHandler(NativeCallInfo& call);

 private:
  void registerId(XMLNode* element, std::int32_t swfVersion);

  std::int32_t m_ignoreWhiteMode = 2;  // 0 drop whitespace-only text, 1 keep it, 2 inherited
  std::int32_t m_contentTypeInherited = 1;
  Vxgc::WriteBarrier<StringRep16> m_contentType;
  Vxgc::WriteBarrier<StringRep16> m_xmlDecl;
  Vxgc::WriteBarrier<StringRep16> m_docTypeDecl;
  std::uint8_t* m_loaded = nullptr;  // one byte (system allocator) once set
  std::int32_t m_status = 0;
};

// Replaces s by a new string with its entity references decoded (the six
// names, exact case, "&#N;" and "&#xH;"); an unknown reference keeps its '&'.
void decodeXMLEntities(CorePlayer& player, StringRep16*& s);
