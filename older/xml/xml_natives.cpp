// older/xml/xml_natives.cpp: the dispatcher of native class 253 and the
// accessor handlers of the node and document properties. Natives raise no
// errors: a wrong receiver or a missing argument leaves the result
// undefined (or null where a method names it) and changes nothing.
#include "older/xml/xml_natives.h"

#include "older/natives/native_arguments.h"
#include "older/xml/xml_node.h"
#include "gc/gc.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"

namespace {

using older_natives::objectValue;

constexpr std::int32_t kToStringCapacity = 128;

// An argument passed as undefined counts the same as one left out. The count is tested first, so
// argv is not read past argc.
bool missing(const NativeCallInfo& call, std::int32_t index) {
  return call.argc <= index || call.argv[index].isUndefined();
}

// A call without a receiver gives a default atom, which holds no object, so the fromAtom lookups
// return null and the handlers stop there.
ScriptAtom thisValue(const NativeCallInfo& call) {
  return call.thisObject != nullptr ? objectValue(call.thisObject) : ScriptAtom();
}

// A null string leaves the result as it was, so the property reads as undefined; setNodeResult
// differs in writing null.
void setString(ScriptAtom& result, StringRep16* s) {
  if (s != nullptr) result.setStringRep(s);
}

// A node's script object (made on demand) as the result, null for none.
void setNodeResult(ScriptAtom& result, XMLNode* node) {
  ScriptObjectBase* object = node != nullptr ? node->scriptObject(true) : nullptr;
  if (object == nullptr) {
    result.setNull();
    return;
  }
  result.setObject(object);
}

// The type keeps only the low 8 bits of the number: an integer argument of 259 is stored as 3.
// Values that are not integers go through the number conversion first and are then cut the same
// way.
std::uint8_t nodeTypeArgument(CorePlayer& player, const ScriptAtom& value) {
  const ScriptAtom v = value.unwrapped();
  if (v.kind() == ScriptAtom::kInt) return std::uint8_t(v.intValue());
  return std::uint8_t(doubleToUInt32(older_natives::numberArgument(player, v)));
}

// Both arguments are needed, and both are converted before the construct check, so a plain call
// still carries out the conversions but makes no node.
void constructNode(NativeCallInfo& call, CorePlayer& player) {
  if (call.argc < 2 || call.argv[0].isUndefined() || call.argv[1].isUndefined()) return;
  const std::uint8_t type = nodeTypeArgument(player, call.argv[0]);
  StringRep16* text = player.toStringRep(call.argv[1]);
  if (call.isConstruct == 0 || call.thisObject == nullptr) return;
  auto* node = new (player.collector()) XMLNode(player, type, false, 0, 0, text, call.thisObject);
  // The constructor gave the node its script object; this stores the opposite link, from object to
  // node, which XMLNode::fromAtom reads in later calls. Without it the methods and properties
  // would find no node.
  XMLNode::bindScriptObject(thisValue(call), node);
  XMLNode::installAccessors(call.thisObject);
}

void constructDocument(NativeCallInfo& call, CorePlayer& player) {
  // A missing text becomes the empty string, for which the XMLDoc constructor skips parsing and
  // leaves a document with no children.
  StringRep16* text = missing(call, 0) ? StringRep16::getEmpty(player.names()) : player.toStringRep(call.argv[0]);
  if (call.isConstruct == 0 || call.thisObject == nullptr) return;
  auto* document = new (player.collector()) XMLDoc(player, text, call.thisObject);
  XMLDoc::bindScriptObject(thisValue(call), document);
  // A document answers to both property lists, since it is also the root node of its tree.
  XMLDoc::installAccessors(call.thisObject);
  XMLNode::installAccessors(call.thisObject);
}

// The receiver is tried as a document first, because XMLNode::fromAtom accepts documents too and
// the node alone would not tell which serialize to call. The dispatcher has already made sure that
// node is not null.
void toStringMethod(NativeCallInfo& call, CorePlayer& player, XMLNode* node) {
  StringBuffer16 buffer(kToStringCapacity);
  if (XMLDoc* document = XMLDoc::fromAtom(thisValue(call))) {
    document->serialize(buffer);
  } else {
    node->serialize(buffer);
  }
  setString(call.result, StringRep16::newFromWideString(player.names(), buffer.units(), player.getSwfVersion()));
}

void insertBeforeMethod(NativeCallInfo& call, XMLNode* node) {
  if (call.argc < 2 || missing(call, 0)) return;
  XMLNode* child = XMLNode::fromAtom(call.argv[0]);
  if (child == nullptr) return;
  // An undefined passed as the second argument means append, while a null or a call with one
  // argument changes nothing. A value that is no bound node gives a null reference node below,
  // which XMLNode::insertBefore also treats as an append.
  if (call.argv[1].isUndefined()) {
    node->appendChild(child);
    return;
  }
  if (call.argv[1].isNull()) return;
  node->insertBefore(child, XMLNode::fromAtom(call.argv[1]));
}

// Reached for methods 10 to 12 only: 12 parses the text into the document, 10 makes an element and
// 11 a text node. The made node is not placed in the tree; the script has to append it.
void documentMethod(NativeCallInfo& call, CorePlayer& player, XMLDoc* document) {
  if (missing(call, 0)) return;
  StringRep16* text = player.toStringRep(call.argv[0]);
  if (call.methodIndex == 12) {
    document->parseXML(text);
    return;
  }
  XMLNode* made = call.methodIndex == 10 ? document->createElement(false, 0, 0, text)
                                         : document->createTextNode(false, 0, 0, text);
  call.result.setObject(made->scriptObject(true));
}

}  // namespace

void xmlNative(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  if (player == nullptr) return;
  // These three work on a receiver that has no node yet, so they must run before the lookup below,
  // which would turn them away.
  switch (call.methodIndex) {
    case 0:
      constructNode(call, *player);
      return;
    case 9:
      constructDocument(call, *player);
      return;
    case 13:
      if (call.isConstruct != 0 && call.thisObject != nullptr) call.thisObject->m_nativeKind = XMLNode::kKindMarked;
      return;
    default:
      break;
  }
  // Documents pass this lookup as well as plain nodes, so the tree methods below work on both.
  XMLNode* node = XMLNode::fromAtom(thisValue(call));
  if (node == nullptr) return;
  switch (call.methodIndex) {
    case 1: {
      const bool deep = call.argc > 0 && player->toBoolean(call.argv[0]);
      call.result.setObject(node->cloneNode(deep)->scriptObject(true));
      return;
    }
    case 2:
      // The removal is done by the parent, which owns the child array; a node without a parent is
      // left alone.
      if (XMLNode* parent = node->parentNode()) parent->removeChild(node);
      return;
    case 3:
      insertBeforeMethod(call, node);
      return;
    case 4:
      if (!missing(call, 0)) {
        if (XMLNode* child = XMLNode::fromAtom(call.argv[0])) node->appendChild(child);
      }
      return;
    case 5:
      call.result = ScriptAtom(node->hasChildNodes());
      return;
    case 6:
      toStringMethod(call, *player, node);
      return;
    case 7: {
      call.result.setNull();
      if (missing(call, 0)) return;
      StringRep16* prefix = player->toStringRep(call.argv[0]);
      // The lookup reports through this variable, so it starts as the empty string: if the lookup
      // leaves it alone, or gives an empty URI, the result stays null.
      StringRep16* uri = StringRep16::getEmpty(player->names());
      node->getNamespaceForPrefix(prefix, uri);
      if (uri != nullptr && uri->length() != 0) call.result.setStringRep(uri);
      return;
    }
    case 8: {
      call.result.setNull();
      if (missing(call, 0)) return;
      StringRep16* uri = player->toStringRep(call.argv[0]);
      if (StringRep16* prefix = node->getPrefixForNamespace(uri)) call.result.setStringRep(prefix);
      return;
    }
    case 10:
    case 11:
    case 12:
      // A plain node as receiver fails this stricter lookup, and the call does nothing.
      if (XMLDoc* document = XMLDoc::fromAtom(thisValue(call))) documentMethod(call, *player, document);
      return;
    default:
      return;
  }
}

// The index comes from a name's place k in kNodeAccessorNames: 2k reads and 2k + 1 writes.
// nodeName is at place 5, so it uses 10 and 11. Odd indices without a case, such as 13 for
// nodeType, reach the default, so writing those properties changes nothing.
void XMLNode::accessorHandler(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  XMLNode* node = player != nullptr ? fromAtom(thisValue(call)) : nullptr;
  if (node == nullptr) return;
  StringRep16* s = nullptr;
  switch (call.methodIndex) {
    case 0:
      call.result.setObject(node->attributesObject());
      return;
    case 1:
      // A value that is not an object is ignored and the present attributes stay.
      if (call.argc > 0) {
        if (ScriptObjectBase* source = call.argv[0].unwrapped().object()) node->setAttributesFrom(source);
      }
      return;
    case 2:
      call.result.setObject(node->childNodesArray());
      return;
    case 4:
      setNodeResult(call.result, node->firstChild());
      return;
    case 6:
      setNodeResult(call.result, node->lastChild());
      return;
    case 8:
      setNodeResult(call.result, node->nextSibling());
      return;
    case 10:
      if (node->getName(s)) {
        call.result.setStringRep(s);
      } else {
        call.result.setNull();
      }
      return;
    case 11:
    case 15: {
      // Only undefined is ignored here; a null goes on to the string conversion and is stored as
      // its text.
      if (missing(call, 0)) return;
      StringRep16* text = player->toStringRep(call.argv[0]);
      if (call.methodIndex == 11) {
        node->setName(text, true);
      } else {
        node->setValue(text, true);
      }
      return;
    }
    case 12:
      call.result.setInt(node->nodeType(), *player);
      return;
    case 14:
      if (node->getValue(s)) {
        call.result.setStringRep(s);
      } else {
        call.result.setNull();
      }
      return;
    case 16:
      setNodeResult(call.result, node->parentNode());
      return;
    case 18:
      setNodeResult(call.result, node->previousSibling());
      return;
    case 20:
    case 22: {
      const bool found = call.methodIndex == 20 ? node->getPrefix(s) : node->getLocalName(s);
      if (found) {
        call.result.setStringRep(s);
      } else {
        call.result.setNull();
      }
      return;
    }
    case 24:
      if ((s = node->getNamespaceURI()) != nullptr) {
        call.result.setStringRep(s);
      } else {
        call.result.setNull();
      }
      return;
    default:
      return;
  }
}

// Indices follow kDocumentAccessorNames in the same way: status is at place 4, so 8 reads and 9
// writes it.
void XMLDoc::accessorHandler(NativeCallInfo& call) {
  CorePlayer* player = call.player != nullptr ? call.player->corePlayer() : nullptr;
  XMLDoc* document = player != nullptr ? fromAtom(thisValue(call)) : nullptr;
  if (document == nullptr) return;
  const std::int32_t index = call.methodIndex;
  // Odd indices are the setters, so this one test covers argv[0] for every setter case below.
  if ((index & 1) != 0 && missing(call, 0)) return;
  switch (index) {
    case 0:
      setString(call.result, document->getContentType());
      return;
    case 1:
      document->setContentType(player->toStringRep(call.argv[0]));
      return;
    case 2:
      setString(call.result, document->docTypeDecl());
      return;
    case 3:
      document->setDocTypeDecl(player->toStringRep(call.argv[0]));
      return;
    case 4:
      call.result = ScriptAtom(document->getIgnoreWhite());
      return;
    case 5:
      document->setIgnoreWhite(player->toBoolean(call.argv[0]));
      return;
    case 6:
      // A negative value leaves the result undefined, which a script can tell apart from false.
      if (document->loaded() >= 0) call.result = ScriptAtom(document->loaded() != 0);
      return;
    case 7:
      document->setLoaded(player->toBoolean(call.argv[0]));
      return;
    case 8:
      call.result.setInt(document->getStatus(), *player);
      return;
    case 9: {
      // An integer is stored as it is; anything else is converted to a number and truncated to 32
      // bits.
      const ScriptAtom v = call.argv[0].unwrapped();
      document->setStatus(v.kind() == ScriptAtom::kInt
                              ? v.intValue()
                              : older_natives::truncateToInt32(player->toNumber(v, false)));
      return;
    }
    case 10:
      setString(call.result, document->xmlDecl());
      return;
    case 11:
      document->setXMLDecl(player->toStringRep(call.argv[0]));
      return;
    default:
      return;
  }
}
