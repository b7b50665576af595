// older/xml/xml_parser.cpp: XMLDoc::parseXML, the tree the legacy 16-bit
// tokenizer's tokens make: every node a window of the one source text,
// declarations kept on the document, elements with an "id" registered on
// the document's script object, and the first error left as the status
// with the nodes read before it in place.
#include "older/natives/code_page_flag.h"
#include "older/natives/native_arguments.h"
#include "older/object/script_object.h"
#include "older/xml/xml_node.h"
#include "player/core/core_player.h"
#include "player/core/legacy_xml_wide_tokenizer.h"
#include "player/core/string_rep16.h"

namespace {

constexpr std::int32_t kStatusUnclosedElement = -9;
constexpr std::int32_t kStatusMismatchedEndTag = -10;

}  // namespace

void XMLNode::setAttributesFromToken(const LegacyXMLWideToken& token) {
  m_attributes.clear();
  const std::int32_t version = player().getSwfVersion();
  for (const LegacyXMLWideAttribute* a = token.attributes; a != nullptr; a = a->next) {
    ScriptObjectBase* attributes = attributesObject();
    if (attributes == nullptr) return;
    ScriptAtom value;
    value.setStringRep(StringRep16::newFromWideString(player().names(), a->value, version));
    ScriptAtom name;
    player().names().internChars(name, a->name, version < 6);
    static_cast<void>(attributes->setMember(name, value, 0));
  }
}

void XMLDoc::registerId(XMLNode* element, std::int32_t swfVersion) {
  StringRep16* id = nullptr;
  if (!element->getAttribute(player().names().constant("id"), id)) return;
  ScriptObjectBase* document = scriptObject(true);
  ScriptObjectBase* object = element->scriptObject(true);
  if (document == nullptr || object == nullptr || id == nullptr || id->length() == 0) return;
  ScriptAtom name;
  player().names().internName(name, id);
  if (swfVersion <= 7) {
    static_cast<void>(document->setMember(name, older_natives::objectValue(object), 0));
    return;
  }
  const ScriptAtom idMapName = player().names().constant("idMap");
  if (ScriptSlot* slot = document->findSlot(idMapName, player().usesSwf7Rules())) {
    ScriptAtom map;
    const ScriptAtom current = slot->m_value.get();
    if (player().toObject(current, map)) {
      if (ScriptObjectBase* target = map.referencedObject()) {
        static_cast<void>(target->setMember(name, older_natives::objectValue(object), 0));
        return;
      }
    }
  }
  ScriptObjectBase* map = player().newScriptObject(nullptr);
  if (map == nullptr) return;
  static_cast<void>(document->setMember(idMapName, older_natives::objectValue(map), 0));
  static_cast<void>(map->setMember(name, older_natives::objectValue(object), 0));
}

void XMLDoc::parseXML(StringRep16* text) {
  CorePlayer& p = player();
  const std::int32_t version = p.getSwfVersion();
  m_nodeType = kElement;
  m_xmlDecl = nullptr;
  m_docTypeDecl = nullptr;
  // A document that is another node's child leaves that parent's array too:
  // clearing only its own links would let the ancestor test miss the old
  // parent, and appending that parent here would close a cycle. A watch on
  // the old parent's childNodes may place the document elsewhere; it stays.
  if (XMLNode* oldParent = m_parentNode.get()) oldParent->removeChild(this);
  if (m_parentNode.get() == nullptr) {
    m_nextSibling = nullptr;
    m_previousSibling = nullptr;
  }
  removeAllChildren();
  m_attributes.clear();
  if (text == nullptr) text = StringRep16::getEmpty(p.names());
  setText(text, kContentNone, false, 0, 0);
  clearNameCaches();

  // The source stays alive through this frame even when script run by an
  // id registration parses the document again.
  StringRep16* const source = text;
  const char16_t* units = source->getBuffer();
  LegacyXMLWideTokenizer tokenizer;
  tokenizer.init(units, version, older_natives::useCodePage(p), getIgnoreWhite());
  LegacyXMLWideToken token;
  XMLNode* parent = this;
  // Rebuilding a held mirror at every top-level append would be quadratic
  // in the text's size.
  const auto endDeferral = [this] {
    m_childNodesDeferred = false;
    refreshChildNodes();
  };
  m_childNodesDeferred = true;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token);
    m_status = std::int32_t(status);
    if (status == LegacyXMLStatus::EndOfInput) {
      m_status = 0;
      break;
    }
    if (status != LegacyXMLStatus::Ok) break;
    switch (token.type) {
      case LegacyXMLTokenType::XMLDeclaration: {
        StringRep16* joined = m_xmlDecl.get() != nullptr ? m_xmlDecl.get() : StringRep16::getEmpty(p.names());
        StringRep16::concat(joined, StringRep16::substring(p.names(), source, token.offset, token.offset + token.length));
        m_xmlDecl = joined;
        if (version == 5) parent->appendChild(createNode(kXMLDeclaration, false, 0, 0, StringRep16::getEmpty(p.names())));
        break;
      }
      case LegacyXMLTokenType::Doctype:
        m_docTypeDecl = StringRep16::substring(p.names(), source, token.offset, token.offset + token.length);
        if (version == 5) parent->appendChild(createNode(kDocType, false, 0, 0, StringRep16::getEmpty(p.names())));
        break;
      case LegacyXMLTokenType::Tag: {
        if (token.isEndTag) {
          if (parent->matchesEndTag(token, units)) {
            parent = parent->parentNode();
            if (parent == nullptr) parent = this;
            break;
          }
          m_status = kStatusMismatchedEndTag;
          XMLNode* grand = parent->parentNode();
          if (grand != nullptr && grand->matchesEndTag(token, units)) m_status = kStatusUnclosedElement;
          token.clear();
          endDeferral();
          return;
        }
        XMLNode* element = createElement(true, token.offset, token.length, source);
        element->setAttributesFromToken(token);
        parent->appendChild(element);
        if (token.empty == 0) parent = element;
        if (element->attributes() != nullptr) registerId(element, version);
        break;
      }
      case LegacyXMLTokenType::Text:
      case LegacyXMLTokenType::CDATA: {
        XMLNode* node = createTextNode(true, token.offset, token.length, source);
        if (token.type == LegacyXMLTokenType::Text && token.hasEntities) node->markValueEncoded();
        parent->appendChild(node);
        break;
      }
      default:
        break;
    }
  }
  if (m_status == 0 && parent != this) m_status = kStatusUnclosedElement;
  token.clear();
  endDeferral();
}
