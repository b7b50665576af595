// api/system/xml/xml_document_compiled.cpp: the compiled half of
// sprax.xml.XMLDocument: construction, node factories, parseXML (a loop over
// XMLParser's tokens that links each new node under the open element), and
// toString with the declarations before the children.
#include <cstdint>
#include <initializer_list>

#include "api/system/xml/xml_node_tree.h"
#include "api/system/xml/xml_parser_objects.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "player/player_offsets.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"
#include "vm/runtime/slot_access.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;
using zemplar::String;
using namespace xml_tree;

namespace {

// The statuses parseXML keeps besides the tokenizer's (XMLTokenStatus).
constexpr std::int32_t kNoError = 0;
constexpr std::int32_t kEndOfDocument = -1;
constexpr std::int32_t kOutOfMemory = -7;
constexpr std::int32_t kUnterminatedElement = -9;
constexpr std::int32_t kElementNeverBegun = -10;

// The error a failed parse raises. An end tag that never began and any
// status without an error of its own are malformed XML (1090); an
// unterminated processing instruction has its own message (1097).
std::int32_t parseErrorId(std::int32_t status) {
  using zemplar::XMLTokenStatus;
  switch (status) {
    case std::int32_t(XMLTokenStatus::UnterminatedCDATA): return 1091;
    case std::int32_t(XMLTokenStatus::UnterminatedXMLDeclaration): return 1092;
    case std::int32_t(XMLTokenStatus::UnterminatedDoctype): return 1093;
    case std::int32_t(XMLTokenStatus::UnterminatedComment): return 1094;
    case kOutOfMemory: return 1000;
    case std::int32_t(XMLTokenStatus::UnterminatedAttribute): return 1095;
    case kUnterminatedElement: return 1096;
    case std::int32_t(XMLTokenStatus::UnterminatedProcessingInstruction): return 1097;
    default: return 1090;
  }
}

void* documentSlot(ScriptObject* document, std::size_t offset) { return reinterpret_cast<char*>(document) + offset; }

Atom documentAtomSlot(MethodEnv* env, ScriptObject* document, std::size_t offset) {
  return zemplar::aotLoadSlotAtom(env, documentSlot(document, offset));
}
void setDocumentAtomSlot(MethodEnv* env, ScriptObject* document, std::size_t offset, Atom value) {
  zemplar::aotStoreSlotAtom(env, documentSlot(document, offset), document, value);
}

// The string conversion of a declaration slot; the empty string for null.
String* declarationText(MethodEnv* env, ScriptObject* document, std::size_t offset) {
  const Atom value = documentAtomSlot(env, document, offset);
  if (zemplar::atom::isNullOrUndefined(value)) return env->core()->newConstantStringLatin1("");
  return env->core()->atomToString(value);
}

// The node becomes current's last child.
void appendParsedNode(MethodEnv* env, ScriptObject* current, ScriptObject* node) {
  if (current == nullptr) zemplar::aotThrowNullReference(env);
  // A new node passes appendChild's checks without the walk up current's
  // ancestors, which would make deep documents quadratic.
  if (isPlainNode(env, current, true)) {
    linkLastChild(env, current, node);
  } else {
    appendChildOf(env, current, node);
  }
}

// An element tag: a start tag opens a node under current (which becomes
// current unless the tag is empty); an end tag closes current when it
// names it. Returns the new current node.
ScriptObject* readElementTag(MethodEnv* env, ScriptObject* self, ScriptObject* current, zemplar::XMLTagObject* tag,
                             std::int32_t& status) {
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  String* value = tag->get_value();
  ScriptObject* node = newNode(env, kElementNode, value);
  const Atom attrs = tag->get_attrs();
  if (!zemplar::atom::isNullOrUndefined(attrs)) {
    const Atom id = top->getPublicProperty(attrs, core->internConstantString("id"));
    if (id != zemplar::atom::kUndefined) {
      const Atom idMap = documentAtomSlot(env, self, offset::sprax_xml_XMLDocument_idMap);
      top->setPublicProperty(idMap, core->internString(core->atomToString(id)), node->toAtom());
    }
    setAttributeStore(env, node, attrs);
  }
  if (value != nullptr && value->length() > 0 && value->codeUnitAt(0) == u'/') {
    if (current == nullptr) zemplar::aotThrowNullReference(env);
    String* name = String::substringRange(value, 1, value->length());
    String* open = nodeName(env, current);
    if (open != nullptr && String::equals(name, open)) return link(env, current, Link::Parent);
    status = kElementNeverBegun;
    return current;
  }
  appendParsedNode(env, current, node);
  return tag->get_empty() ? current : node;
}

// The children a parse drops stop naming the document as their parent, so
// that moving or removing one later (scripts may still hold them, through
// idMap too) cannot rewrite the document's new first and last child. Their
// sibling links stay. A chain scripts made cyclic is followed once round.
void detachChildren(MethodEnv* env, ScriptObject* self) {
  ScriptObject* child = link(env, self, Link::First);
  ChainGuard guard(child);
  while (child != nullptr) {
    ScriptObject* next = link(env, child, Link::Next);
    if (link(env, child, Link::Parent) == self) setLink(env, child, Link::Parent, nullptr);
    if (!guard.step(next)) return;
    child = next;
  }
}

// The document as a failed parse leaves it: an empty element without a
// name (the declarations and idMap keep what was read).
void resetFailedDocument(MethodEnv* env, ScriptObject* self) {
  setNodeType(env, self, kElementNode);
  detachChildren(env, self);
  // A document that is a child leaves its parent: clearing its own links
  // alone would cut the parent's chain behind it.
  sprax_xml_XMLNode::removeNode(env, self);
  for (const Link which : {Link::Next, Link::Previous, Link::Parent, Link::First, Link::Last})
    setLink(env, self, which, nullptr);
  emptyChildCache(env, self);
  setAttributeStore(env, self, zemplar::atom::kNullObject);
  setNodeName(env, self, env->core()->newConstantStringLatin1(""));
  setNodeValue(env, self, nullptr);
}

}  // namespace

void sprax_xml_XMLDocument::iinit(MethodEnv* env, ScriptObject* self, String* source) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::DudCore* core = env->core();
  setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_xmlDecl, zemplar::atom::kNullObject);
  setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_docTypeDecl, zemplar::atom::kNullObject);
  setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_idMap,
                      top->objectClass()->createPlainInstance()->toAtom());
  Atom superArgs[3] = {self->toAtom(), core->uintToAtom(kElementNode), core->newConstantStringLatin1("")->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 3);
  setNodeName(env, self, nullptr);
  if (source == nullptr) return;
  if (self->vtable() == top->playerClass(kXMLDocumentClass)->ivtable()) {
    parseXML(env, self, source);
  } else {
    static_cast<void>(top->callMethodWithFormat<"S">(self->toAtom(), core->internConstantString("parseXML"), source));
  }
}

ScriptObject* sprax_xml_XMLDocument::createElement(MethodEnv* env, ScriptObject* self, String* name) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return newNode(env, kElementNode, name);
}

ScriptObject* sprax_xml_XMLDocument::createTextNode(MethodEnv* env, ScriptObject* self, String* text) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return newNode(env, 3, text);
}

void sprax_xml_XMLDocument::parseXML(MethodEnv* env, ScriptObject* self, String* source) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::PlayerToplevel* top = toplevelOf(env);
  zemplar::PlayerDudCore* core = top->playerCore();
  detachChildren(env, self);
  setLink(env, self, Link::First, nullptr);
  setLink(env, self, Link::Last, nullptr);
  emptyChildCache(env, self);
  setAttributeStore(env, self, zemplar::atom::kNullObject);
  setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_xmlDecl, zemplar::atom::kNullObject);
  setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_docTypeDecl, zemplar::atom::kNullObject);

  auto* parser = static_cast<zemplar::XMLParserObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::XMLParserObject::kPlayerClassId)));
  const bool ignoreWhite =
      zemplar::aotLoadSlotBool(env, documentSlot(self, offset::sprax_xml_XMLDocument_ignoreWhite)) != 0;
  parser->startParse(source, ignoreWhite);
  auto* tag = static_cast<zemplar::XMLTagObject*>(
      top->constructWithFormat<"">(top->playerClass(zemplar::XMLTagObject::kPlayerClassId)));

  ScriptObject* current = self;
  std::int32_t status = kNoError;
  for (;;) {
    const std::int32_t next = parser->getNext(tag);
    if (next != kNoError) {
      if (next != kEndOfDocument) {
        status = next;
      } else if (current != self) {
        status = kUnterminatedElement;
      }
      break;
    }
    switch (tag->get_type()) {
      case 1:
        current = readElementTag(env, self, current, tag, status);
        break;
      case 3:
      case 4:
        appendParsedNode(env, current, newNode(env, 3, tag->get_value()));
        break;
      case 13: {
        String* declarations = declarationText(env, self, offset::sprax_xml_XMLDocument_xmlDecl);
        declarations = String::concat(declarations, core->newConstantStringLatin1("<?"));
        String* value = tag->get_value();
        declarations = String::concat(declarations, value != nullptr ? value : core->newConstantStringLatin1("null"));
        declarations = String::concat(declarations, core->newConstantStringLatin1("?>"));
        setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_xmlDecl, declarations->toAtom());
        break;
      }
      case 10: {
        // The token stops before the declaration's closing ">"; the
        // document keeps the declaration whole, so that it prints as read.
        String* text = tag->get_value();
        if (text == nullptr) text = core->newConstantStringLatin1("null");
        text = String::concat(text, core->newConstantStringLatin1(">"));
        setDocumentAtomSlot(env, self, offset::sprax_xml_XMLDocument_docTypeDecl, text->toAtom());
        break;
      }
      default:
        break;  // processing instructions and comments are dropped
    }
  }
  if (status == kNoError) return;
  resetFailedDocument(env, self);
  core->throwPlayerError(top->errorClass(), parseErrorId(status));
}

String* sprax_xml_XMLDocument::toString(MethodEnv* env, ScriptObject* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore::stackCheck();
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  String* text = declarationText(env, self, offset::sprax_xml_XMLDocument_xmlDecl);
  text = String::concat(text, declarationText(env, self, offset::sprax_xml_XMLDocument_docTypeDecl));
  if (link(env, self, Link::First) == nullptr) return String::concat(text, env->core()->newConstantStringLatin1("<>"));
  return printChildren(env, self, text);
}

}  // namespace aot::player
