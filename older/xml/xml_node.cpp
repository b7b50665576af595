// older/xml/xml_node.cpp: the records' construction, their binding to script
// objects, attributes objects and the tree operations.
#include "older/xml/xml_node.h"

#include <cstring>

#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace {

constexpr std::uint16_t kChildElementAttributes = 4;
constexpr std::uint32_t kFirstChildCapacity = 8;

// Node accessor names, each a getter 2k and setter 2k + 1 from method 0.
constexpr char kNodeAccessorNames[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0nodeValue\0"
    "parentNode\0previousSibling\0prefix\0localName\0namespaceURI\0";
// The written zero after the last name, followed by the literal's own terminator, forms an empty
// name that ends the loop in installList. The order is fixed by the case numbers of
// XMLDoc::accessorHandler: moving a name would connect it to another property's code.
constexpr char kDocumentAccessorNames[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

// The tag is checked before the cast, so null, undefined and primitive values all give a null
// pointer instead of a misread one.
ScriptObjectBase* objectOf(const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  return v.tag() == ScriptAtom::kTagObject ? static_cast<ScriptObjectBase*>(v.pointer()) : nullptr;
}

// A child array in collected memory (scanned); sizes past 32 bits abort in
// the collector as too large.
XMLNode** newChildArray(Vxgc::GC* gc, std::uint32_t capacity) {
  return static_cast<XMLNode**>(
      gc->alloc(std::size_t(capacity) * sizeof(XMLNode*), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
}

// Child arrays live in collected memory, so a store into an array already in use goes through the
// write barrier; a plain store could hide the child from a collection in progress.
void storeEntry(Vxgc::GC* gc, XMLNode** array, std::uint32_t index, XMLNode* node) {
  Vxgc::GC::writeBarrierContainer(gc, array, &array[index], node);
}

// Installs the pairs on the prototype unless it already holds the first
// name as its own (the document and node lists share one prototype flag in
// the object model, so each list checks for itself).
void installList(ScriptObjectBase* object, const char* names, ScriptNativeHandler handler) {
  auto* model = dynamic_cast<ScriptObject*>(object);
  if (model == nullptr) return;
  auto* prototype = dynamic_cast<ScriptObject*>(model->getPrototypeObject());
  // Read as a C string, the packed list ends at its first zero, so this looks up the first name
  // only.
  if (prototype == nullptr || prototype->findSlotByName(names) != nullptr) return;
  CurrentSecurityContextScope context(*prototype->player(), prototype);
  std::int32_t data = 0;
  for (const char* name = names; *name != 0; name += std::strlen(name) + 1, data += 2)
    static_cast<void>(prototype->addNativePropertyByName(name, handler, data, data + 1, 0));
}

}  // namespace

// ---- construction ----

XMLNode::XMLNode(CorePlayer& player, std::uint8_t nodeType, bool hasWindow, std::int32_t windowOffset,
                 std::int32_t windowLength, StringRep16* text, ScriptObjectBase* scriptObject)
    : m_player(&player), m_nodeType(nodeType) {
  // The one text field serves as the name of an element and as the value of all other node types;
  // this records which.
  m_contentKind = nodeType == kElement ? kContentName : kContentValue;
  m_hasWindow = hasWindow;
  m_windowOffset = hasWindow ? windowOffset : 0;
  m_windowLength = hasWindow ? windowLength : 0;
  if (text != nullptr) m_text = text;
  if (scriptObject != nullptr) m_scriptObject = scriptObject;
}

// Copies the node's own content only. Parent, siblings, children, attributes and script object
// stay empty; cloneNode adds the attributes and, for a deep copy, the children.
XMLNode::XMLNode(CorePlayer& player, const XMLNode& source) : m_player(&player) {
  m_nodeType = source.m_nodeType;
  m_contentKind = source.m_contentKind;
  m_hasWindow = source.m_hasWindow;
  m_windowOffset = source.m_windowOffset;
  m_windowLength = source.m_windowLength;
  StringRep16* text = source.m_text.get();
  if (text == nullptr) return;
  // A window's offset and length were copied above and hold only for the same text, so that string
  // is shared. Without a window the characters go into a new string.
  if (m_hasWindow) {
    m_text = text;
  } else {
    m_text = StringRep16::newFromWide(player.names(), text->getBuffer(), text->length(), player.getSwfVersion());
  }
}

XMLNode::~XMLNode() {
  m_scriptObject.clear();
  m_childNodes.clear();
  m_attributes.clear();
}

// The root is an element without a name. Parsing runs inside this constructor, so the children
// exist before constructDocument binds the object.
XMLDoc::XMLDoc(CorePlayer& player, StringRep16* text, ScriptObjectBase* scriptObject)
    : XMLNode(player, kElement, false, 0, 0, nullptr, scriptObject) {
  if (text != nullptr && text->length() != 0) parseXML(text);
}

XMLDoc::~XMLDoc() {
  // The byte comes from the system allocator, not the collector, so it must be freed by hand.
  if (m_loaded != nullptr) Vxgc::systemFree(m_loaded);
  m_loaded = nullptr;
}

XMLNode* XMLDoc::createNode(std::uint8_t nodeType, bool hasWindow, std::int32_t offset, std::int32_t length,
                            StringRep16* text) {
  return new (Vxgc::GC::getGC(this)) XMLNode(player(), nodeType, hasWindow, offset, length, text, nullptr);
}

// The pointer stays null until the first call, which lets "never set" be kept apart from false;
// later calls reuse the same byte.
void XMLDoc::setLoaded(bool on) {
  if (m_loaded == nullptr) m_loaded = static_cast<std::uint8_t*>(Vxgc::systemAlloc(1, Vxgc::kAllocZeroed));
  *m_loaded = on ? 1 : 0;
}

// ---- binding ----

XMLNode* XMLNode::fromAtom(const ScriptAtom& value) {
  ScriptObjectBase* object = objectOf(value);
  if (object == nullptr || (object->m_nativeKind != kKindDocument && object->m_nativeKind != kKindNode)) return nullptr;
  return static_cast<XMLNode*>(object->nativeData());
}

// Stricter than XMLNode::fromAtom: only the document kind passes, since the cast to XMLDoc would
// be wrong for an object bound to a plain node.
XMLDoc* XMLDoc::fromAtom(const ScriptAtom& value) {
  ScriptObjectBase* object = objectOf(value);
  if (object == nullptr || object->m_nativeKind != kKindDocument) return nullptr;
  return static_cast<XMLDoc*>(object->nativeData());
}

// Sets only the link from object to node; m_scriptObject must be set by the caller, as the
// constructor and scriptObject do. Data and kind have to change together, because fromAtom picks
// its cast by the kind alone.
void XMLNode::bindScriptObject(const ScriptAtom& value, XMLNode* node) {
  ScriptObjectBase* object = objectOf(value);
  if (object == nullptr || node == nullptr) return;
  object->setNativeData(node);
  object->m_nativeKind = kKindNode;
}

void XMLDoc::bindScriptObject(const ScriptAtom& value, XMLDoc* document) {
  ScriptObjectBase* object = objectOf(value);
  if (object == nullptr || document == nullptr) return;
  object->setNativeData(document);
  object->m_nativeKind = kKindDocument;
}

void XMLNode::installAccessors(ScriptObjectBase* object) {
  installList(object, kNodeAccessorNames, &XMLNode::accessorHandler);
}

void XMLDoc::installAccessors(ScriptObjectBase* object) {
  installList(object, kDocumentAccessorNames, &XMLDoc::accessorHandler);
}

// The object is kept once made, so a script that reaches the same node by different paths gets the
// same object and can compare them.
ScriptObjectBase* XMLNode::scriptObject(bool create) {
  if (ScriptObjectBase* existing = m_scriptObject.get()) return existing;
  if (!create) return nullptr;
  // Declaration and doctype nodes are shown to scripts only by version 5 content; otherwise
  // callers get null for them, even when they ask for creation.
  if (player().getSwfVersion() != 5 && (m_nodeType == kXMLDeclaration || m_nodeType == kDocType)) return nullptr;
  ScriptObjectBase* object = player().newScriptObject(nullptr);
  if (object == nullptr) return nullptr;
  m_scriptObject = object;
  // The prototype must be in place before installAccessors, which puts the properties on the
  // object's prototype and not on the object.
  player().setProtoFromClassName(object, "XMLNode", false);
  bindScriptObject(older_natives::objectValue(object), this);
  installAccessors(object);
  return object;
}

// ---- attributes ----

bool XMLNode::getAttribute(const ScriptAtom& name, StringRep16*& out) {
  auto* attributes = dynamic_cast<ScriptObject*>(m_attributes.get());
  if (attributes == nullptr) return false;
  // The output is written only when true is returned. Scripts may store any kind of value in the
  // attributes object, so it is converted to a string at each read.
  ScriptSlot* slot = attributes->findSlot(name);
  if (slot == nullptr) return false;
  const ScriptAtom value = slot->m_value.get();
  out = player().toStringRep(value);
  return true;
}

ScriptObjectBase* XMLNode::attributesObject() {
  if (m_attributes.get() == nullptr) m_attributes = player().newScriptObject(nullptr);
  return m_attributes.get();
}

void XMLNode::setAttributesFrom(ScriptObjectBase* source) {
  // Held: the source may be the attributes object dropped here.
  const Vxgc::RCPtr<ScriptObjectBase> held(source);
  m_attributes.clear();
  // The pairs first, in scanned memory with their values counted: a copied
  // "__proto__" gives the new object a prototype whose setters may run
  // script that changes the source and collects what it dropped.
  const XMLAttributeList pairs(source, false);
  // An empty source leaves the node without an attributes object; attributesObject makes a fresh
  // one when it is next asked for. The old object is replaced, not merged, so a script still
  // holding it no longer changes this node.
  if (pairs.begin() == pairs.end()) return;
  ScriptObjectBase* target = attributesObject();
  for (const XMLAttributeList::Pair& pair : pairs) static_cast<void>(target->setMember(pair.name, pair.value, 0));
}

// ---- tree ----

XMLNode* XMLNode::lastChild() const {
  // Follows the sibling links, not the end of the child array. Under the version 5 rule these pass
  // over declarations, so a declaration at the end of the array is not returned. The cost grows
  // with the number of children.
  XMLNode* node = m_firstChild.get();
  if (node == nullptr) return nullptr;
  while (node->m_nextSibling.get() != nullptr) node = node->m_nextSibling.get();
  return node;
}

// Walks from this node up to the root. True means that placing the given node under this one would
// close a loop in the tree.
bool XMLNode::isSelfOrAncestor(const XMLNode* node) const {
  for (const XMLNode* p = this; p != nullptr; p = p->m_parentNode.get())
    if (p == node) return true;
  return false;
}

void XMLNode::storeChildArray(XMLNode** children, std::uint32_t count, std::uint32_t capacity) {
  m_children = children;
  m_childCount = count;
  m_childCapacity = capacity;
}

void XMLNode::appendChild(XMLNode* child) {
  // A node with no children can be no ancestor: the parser's appends skip the walk.
  if (child == nullptr || child == this || (child->m_childCount != 0 && isSelfOrAncestor(child))) return;
  // A node that is already a child here keeps its place; appending it again does not move it to
  // the end.
  if (child->m_parentNode.get() == this) return;
  if (XMLNode* parent = child->m_parentNode.get()) {
    // The removal refreshes the old parent's childNodes, whose watch may run
    // script that places the child, or this node under it, elsewhere.
    parent->removeChild(child);
    if (child->m_parentNode.get() != nullptr || (child->m_childCount != 0 && isSelfOrAncestor(child))) return;
  }
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  if (m_childCount == m_childCapacity) {
    // Growth by half gives nothing for a count of 0 or 1, so small counts jump to 8. From there a
    // full array goes from 8 to 12, then to 18. A count of 4, left full by a removal or insertion,
    // goes to 6.
    const std::uint32_t capacity = m_childCount <= 3 ? kFirstChildCapacity : m_childCount + m_childCount / 2;
    XMLNode** grown = newChildArray(gc, capacity);
    for (std::uint32_t i = 0; i < m_childCount; ++i) grown[i] = m_children.get()[i];
    storeChildArray(grown, m_childCount, capacity);
  }
  storeEntry(gc, m_children.get(), m_childCount, child);
  child->m_parentNode = this;
  ++m_childCount;
  // The entry and the count must be in place first, since linkChildAt reads the array up to
  // m_childCount to find the neighbours.
  relinkChild(m_childCount - 1);
  // Comes last, when array, parent and links agree again, because it may run script that reads or
  // changes this tree.
  refreshChildNodes();
}

void XMLNode::insertBefore(XMLNode* child, XMLNode* before) {
  if (before == nullptr) {
    appendChild(child);
    return;
  }
  // The reference node must be a child of this node, so the copy loop below will meet it. A child
  // already here is not moved.
  if (child == nullptr || before->m_parentNode.get() != this || child->m_parentNode.get() == this) return;
  if (child == this || (child->m_childCount != 0 && isSelfOrAncestor(child))) return;
  if (XMLNode* parent = child->m_parentNode.get()) {
    // The removal refreshes the old parent's childNodes, whose watch may run
    // script that moves the reference node or the child, or this node
    // under the child: the checks are made again.
    parent->removeChild(child);
    if (before->m_parentNode.get() != this || child->m_parentNode.get() != nullptr ||
        (child->m_childCount != 0 && isSelfOrAncestor(child)))
      return;
  }
  const std::uint32_t count = m_childCount + 1;
  XMLNode** array = newChildArray(Vxgc::GC::getGC(this), count);
  std::uint32_t at = 0;
  std::uint32_t index = 0;
  for (std::uint32_t i = 0; i < m_childCount; ++i) {
    XMLNode* entry = m_children.get()[i];
    // Leaves a gap just ahead of the reference node. With A, B, C and B as reference, A goes to 0,
    // index becomes 1, B goes to 2 and C to 3; the new child then fills slot 1.
    if (entry == before) index = at++;
    array[at++] = entry;
  }
  array[index] = child;
  // The new array has no spare room, so the next appendChild has to grow it.
  storeChildArray(array, count, count);
  child->m_parentNode = this;
  relinkChild(index);
  refreshChildNodes();
}

void XMLNode::removeChild(XMLNode* child) {
  if (child == nullptr || child->m_parentNode.get() != this) return;
  std::uint32_t index = 0;
  while (index < m_childCount && m_children.get()[index] != child) ++index;
  if (index == m_childCount) return;
  if (m_childCount == 1) {
    m_firstChild = nullptr;
    storeChildArray(nullptr, 0, 0);
  } else {
    const std::uint32_t count = m_childCount - 1;
    XMLNode** array = newChildArray(Vxgc::GC::getGC(this), count);
    for (std::uint32_t i = 0, at = 0; i < m_childCount; ++i)
      if (i != index) array[at++] = m_children.get()[i];
    XMLNode* previous = child->m_previousSibling.get();
    XMLNode* next = child->m_nextSibling.get();
    // A child without a previous sibling need not be the first child: under the version 5 rule a
    // declaration sits in the array with no links at all. Removing one must leave m_firstChild
    // alone, hence the second test.
    if (previous != nullptr) {
      previous->m_nextSibling = next;
    } else if (m_firstChild.get() == child) {
      m_firstChild = next;
    }
    if (next != nullptr) next->m_previousSibling = previous;
    storeChildArray(array, count, count);
  }
  child->m_nextSibling = nullptr;
  child->m_previousSibling = nullptr;
  // The child is fully detached before the refresh, so script run from there sees no parent. The
  // moves in appendChild and insertBefore count on this: a parent found afterwards means script
  // placed the child elsewhere.
  child->m_parentNode = nullptr;
  refreshChildNodes();
}

// Detaches the direct children only; each keeps its own subtree. The array is refreshed once at
// the end, not after each child, so no script runs while the loop walks the children.
void XMLNode::removeAllChildren() {
  for (std::uint32_t i = 0; i < m_childCount; ++i) {
    XMLNode* child = m_children.get()[i];
    child->m_nextSibling = nullptr;
    child->m_previousSibling = nullptr;
    child->m_parentNode = nullptr;
  }
  m_firstChild = nullptr;
  storeChildArray(nullptr, 0, 0);
  refreshChildNodes();
}

void XMLNode::relinkChild(std::uint32_t index) {
  // Content of different versions may change one tree. Links made under
  // the other rule are redone for every child, so each change patches
  // links of one rule; mixed, a removal could leave the siblings a loop.
  const std::uint8_t rule = player().getSwfVersion() == 5 ? 5 : 1;
  if (m_linkRule == rule) {
    linkChildAt(index);
    return;
  }
  m_linkRule = rule;
  XMLNode** children = m_children.get();
  // All links are cleared before any is made. Otherwise a declaration linked under the other rule
  // could keep its old siblings, and m_firstChild could still name it.
  for (std::uint32_t i = 0; i < m_childCount; ++i) {
    children[i]->m_previousSibling = nullptr;
    children[i]->m_nextSibling = nullptr;
  }
  m_firstChild = nullptr;
  for (std::uint32_t i = 0; i < m_childCount; ++i) linkChildAt(i);
}

// Joins one child to its neighbours on both sides. Under the version 5 rule declarations are
// stepped over: for a declaration, A, a doctype and B, linking A at index 1 finds no previous
// node, so A becomes the first child, and its next sibling is B.
void XMLNode::linkChildAt(std::uint32_t index) {
  XMLNode** children = m_children.get();
  XMLNode* child = children[index];
  XMLNode* previous = nullptr;
  XMLNode* next = nullptr;
  if (player().getSwfVersion() == 5) {
    const auto isDeclaration = [](const XMLNode* n) {
      return n->m_nodeType == kXMLDeclaration || n->m_nodeType == kDocType;
    };
    if (isDeclaration(child)) {
      child->m_previousSibling = nullptr;
      child->m_nextSibling = nullptr;
      return;
    }
    // The test lowers i before the body runs, so the scan goes from index - 1 down to 0 and is
    // skipped for index 0, without the unsigned counter wrapping.
    for (std::uint32_t i = index; i-- > 0;) {
      if (!isDeclaration(children[i])) {
        previous = children[i];
        break;
      }
    }
    for (std::uint32_t i = index + 1; i < m_childCount; ++i) {
      if (!isDeclaration(children[i])) {
        next = children[i];
        break;
      }
    }
  } else {
    // Under the other rule the neighbours are simply the adjacent entries, declarations included.
    if (index > 0) previous = children[index - 1];
    if (index + 1 < m_childCount) next = children[index + 1];
  }
  child->m_previousSibling = previous;
  if (previous != nullptr) {
    previous->m_nextSibling = child;
  } else {
    m_firstChild = child;
  }
  child->m_nextSibling = next;
  if (next != nullptr) next->m_previousSibling = child;
}

XMLNode* XMLNode::cloneNode(bool deep) const {
  Vxgc::GC* gc = Vxgc::GC::getGC(this);
  // The copy is a plain XMLNode even when the source is a document, so the document methods do not
  // work on it. It has no parent.
  auto* root = new (gc) XMLNode(player(), *this);
  root->copyAttributesFrom(*this);
  if (!deep) return root;
  // Each pair: a source node and its clone, whose children are still to
  // come; kept in scanned collected memory, since copying attributes may run
  // a setter that detaches a pending source and collects.
  struct Pending {
    const XMLNode* source;
    XMLNode* clone;
  };
  std::size_t capacity = 16;
  std::size_t count = 0;
  auto* stack = static_cast<Pending*>(gc->alloc(capacity * sizeof(Pending), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  stack[count++] = {this, root};
  while (count != 0) {
    const Pending pending = stack[--count];
    // Clears the popped slot; the memory is scanned, so a stale entry would keep its nodes alive.
    stack[count] = Pending{};
    for (std::uint32_t i = 0; i < pending.source->m_childCount; ++i) {
      const XMLNode* child = pending.source->m_children.get()[i];
      auto* copy = new (gc) XMLNode(player(), *child);
      copy->copyAttributesFrom(*child);
      // Copies are appended in source order, so siblings keep their order although the stack takes
      // later subtrees first. The copy still has no children here, so appendChild skips the
      // ancestor walk.
      pending.clone->appendChild(copy);
      if (child->m_childCount == 0) continue;
      if (count == capacity) {
        auto* grown = static_cast<Pending*>(
            gc->alloc(capacity * 2 * sizeof(Pending), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
        std::memcpy(static_cast<void*>(grown), stack, count * sizeof(Pending));
        Vxgc::GC::free(stack);
        stack = grown;
        capacity *= 2;
      }
      // Only nodes with children are pushed. Using this stack in place of recursion keeps a very
      // deep tree from using up the call stack.
      stack[count++] = {child, copy};
    }
  }
  Vxgc::GC::free(stack);
  return root;
}

ScriptObjectBase* XMLNode::childNodesArray() {
  if (ScriptObjectBase* existing = m_childNodes.get()) return existing;
  ScriptObjectBase* array = player().newArrayObject();
  if (array == nullptr) return nullptr;
  // Stored before the refresh, which fills whatever m_childNodes holds. The same array is returned
  // from then on, and tree changes update it in place.
  m_childNodes = array;
  refreshChildNodes();
  return array;
}

void XMLNode::refreshChildNodes() {
  auto* array = dynamic_cast<ScriptObject*>(m_childNodes.get());
  // Until a script asks for childNodes there is no array, and tree changes cost nothing here.
  // While m_childNodesDeferred is set the array is left as it is.
  if (array == nullptr || m_childNodesDeferred) return;
  array->setLength(0, false);
  // Count and array are read again in each round, since changing the script array may run script
  // that alters the children.
  for (std::uint32_t i = 0; i < m_childCount; ++i) {
    XMLNode* child = m_children.get()[i];
    ScriptAtom value;
    // A declaration still takes up an entry, holding a default atom instead of an object, so array
    // positions match m_children: with a declaration followed by A, A is at index 1.
    if (child->m_nodeType != kXMLDeclaration && child->m_nodeType != kDocType) {
      if (ScriptObjectBase* object = child->scriptObject(true)) value = older_natives::objectValue(object);
    }
    array->appendElement(value, kChildElementAttributes);
  }
}
