// older/xml/xml_names.cpp: what a node says: its name or value (a window of
// the shared text, an encoded value decoded once on first read), the prefix
// and local name of its name, namespace declarations looked up from the node
// through its ancestors, and a document's settings.
#include <cstring>
#include <vector>

#include "older/natives/code_page_flag.h"
#include "older/object/script_object.h"
#include "older/object/script_property_iterator.h"
#include "older/xml/xml_node.h"
#include "gc/gc.h"
#include "gc/system_alloc.h"
#include "player/core/core_player.h"
#include "player/core/legacy_xml_wide_tokenizer.h"
#include "player/core/string_rep16.h"

namespace {

// Reads names, values and namespaces out of XML nodes without copying text until it is asked for.
// A node holds either a whole string or a window into a longer one, and its content kind says
// whether that is a name, a plain value or a value still to be decoded. Prefix, local name and
// namespace URI are derived from the name and cached, so a change of name has to clear them.
// Namespace searches climb from the node through its parents, taking a snapshot of the attributes
// at each level. Document settings come from the document itself, its prototype or a default.
constexpr char16_t kXmlns[] = u"xmlns";
constexpr std::int32_t kXmlnsLength = 5;

// A namespace declaration among the attributes: the default one (prefix
// empty), a prefixed one, or none.
struct Declaration {
  bool isDeclaration = false;
  // Points into the buffer of the attribute's name and owns nothing, so it is good only as long as
  // that name lives. Null means the default declaration.
  const char16_t* prefix = nullptr;
  std::int32_t prefixLength = 0;
};

// "xmlns:a" has length 7 and gives a prefix of length 1, starting at unit 6. Plain "xmlns" and
// "xmlns:" with nothing after the colon both count as the default declaration.
Declaration declarationOf(StringRep16* name) {
  Declaration d;
  if (name == nullptr || name->length() < kXmlnsLength) return d;
  const char16_t* units = name->getBuffer();
  if (std::memcmp(units, kXmlns, kXmlnsLength * sizeof(char16_t)) != 0) return d;
  d.isDeclaration = true;
  const std::int32_t length = name->length();
  if (length == kXmlnsLength || length == kXmlnsLength + 1 || units[kXmlnsLength] != ':') return d;
  d.prefix = units + kXmlnsLength + 1;
  d.prefixLength = length - kXmlnsLength - 1;
  return d;
}

// A null prefix counts as empty and matches only the default declaration. A prefixed declaration
// has at least one unit, so the length test fails for null before its buffer is read.
bool samePrefix(const Declaration& d, StringRep16* prefix) {
  const std::int32_t length = prefix != nullptr ? prefix->length() : 0;
  if (d.prefix == nullptr) return length == 0;
  return d.prefixLength == length && std::memcmp(d.prefix, prefix->getBuffer(), length * sizeof(char16_t)) == 0;
}

}  // namespace

// Takes a snapshot, so that converting a value later cannot disturb the walk. One pass counts and
// a second fills, because the array is allocated once at its exact size. Null or an object of
// another model gives an empty list.
XMLAttributeList::XMLAttributeList(ScriptObjectBase* attributes, bool backward) {
  auto* object = dynamic_cast<ScriptObject*>(attributes);
  if (object == nullptr) return;
  std::size_t used = 0;
  for (ScriptPropertyIterator it(object, backward); it.next() != nullptr;) ++used;
  if (used == 0) return;
  Vxgc::GC* gc = Vxgc::GC::getGC(object);
  // Zeroed because the pairs are assigned into without being constructed, and scanned so that the
  // collector sees what they refer to.
  m_pairs = static_cast<Pair*>(gc->alloc(used * sizeof(Pair), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  ScriptPropertyIterator it(object, backward);
  while (ScriptSlot* slot = it.next()) {
    Pair& pair = m_pairs[m_count++];
    pair.name = slot->m_name.get();
    pair.value.assign(slot->m_value.get());
  }
}

XMLAttributeList::~XMLAttributeList() {
  if (m_pairs == nullptr) return;
  // The values are released one by one before the block that holds them is freed.
  for (std::size_t i = 0; i < m_count; ++i) m_pairs[i].value.release();
  Vxgc::GC::free(m_pairs);
}

// ---- text ----

void XMLNode::setText(StringRep16* text, std::uint8_t contentKind, bool hasWindow, std::int32_t offset,
                      std::int32_t length) {
  m_text = text;
  m_contentKind = contentKind;
  m_hasWindow = hasWindow;
  // Without a window both numbers are stored as 0, whatever the caller passed.
  m_windowOffset = hasWindow ? offset : 0;
  m_windowLength = hasWindow ? length : 0;
}

// Has to run whenever the node's name changes, because the getters return a cached string without
// comparing it with the name.
void XMLNode::clearNameCaches() {
  m_prefix = nullptr;
  m_localName = nullptr;
  m_namespaceURI = nullptr;
}

// Returns false and leaves out alone when the node holds a value or no text.
bool XMLNode::getName(StringRep16*& out) {
  StringRep16* text = m_text.get();
  if (m_contentKind != kContentName || text == nullptr) return false;
  if (!m_hasWindow) {
    out = text;
  } else if (m_windowLength == 0) {
    out = StringRep16::getEmpty(player().names());
  } else {
    // substring takes an end position, not a length: offset 4 and length 3 read units 4 up to, but
    // not including, 7.
    out = StringRep16::substring(player().names(), text, m_windowOffset, m_windowOffset + m_windowLength);
  }
  return true;
}

bool XMLNode::getValue(StringRep16*& out) {
  StringRep16* text = m_text.get();
  if ((m_contentKind != kContentValue && m_contentKind != kContentEncodedValue) || text == nullptr) return false;
  if (!m_hasWindow) {
    out = text;
    return true;
  }
  if (m_windowLength == 0) {
    out = StringRep16::getEmpty(player().names());
    return true;
  }
  out = StringRep16::substring(player().names(), text, m_windowOffset, m_windowOffset + m_windowLength);
  if (m_contentKind == kContentEncodedValue) {
    decodeXMLEntities(player(), out);
    // Stores the decoded text as a plain value without a window, so the next read returns it as it
    // is. Decoding twice would be wrong: an encoded ampersand followed by "lt;" would first become
    // an entity and then a less-than sign.
    setText(out, kContentValue, false, 0, 0);
  }
  return true;
}

void XMLNode::setName(StringRep16* name, bool dropWindow) {
  clearNameCaches();
  // Unless dropWindow is set, an existing window stays and now applies to the new string, so its
  // offset and length must fit that string.
  setText(name, kContentName, m_hasWindow && !dropWindow, m_windowOffset, m_windowLength);
}

void XMLNode::setValue(StringRep16* value, bool dropWindow) {
  setText(value, kContentValue, m_hasWindow && !dropWindow, m_windowOffset, m_windowLength);
}

// For "a:b" the colon is at 1 and the prefix is "a". A name without a colon has the empty string
// as prefix, which is cached like any other, so the search is not repeated.
bool XMLNode::getPrefix(StringRep16*& out) {
  if (StringRep16* cached = m_prefix.get()) {
    out = cached;
    return true;
  }
  StringRep16* name = nullptr;
  if (!getName(name)) return false;
  const std::int32_t colon = name->length() != 0 ? name->indexOfSeparator(u':', 0) : -1;
  out = colon < 0 ? StringRep16::getEmpty(player().names()) : StringRep16::substring(player().names(), name, 0, colon);
  m_prefix = out;
  return true;
}

bool XMLNode::getLocalName(StringRep16*& out) {
  if (StringRep16* cached = m_localName.get()) {
    out = cached;
    return true;
  }
  StringRep16* name = nullptr;
  if (!getName(name)) return false;
  const std::int32_t colon = name->length() != 0 ? name->indexOfSeparator(u':', 0) : -1;
  // For "a:b" this starts at unit 2 and runs to the end. Without a colon the whole name is the
  // local name.
  out = colon < 0 ? name : StringRep16::substring(player().names(), name, colon + 1, -1);
  m_localName = out;
  return true;
}

// The nearest declaration wins, since the search stops at the first match on the way up. When
// nothing matches, out is not written, so the caller must set it beforehand.
void XMLNode::getNamespaceForPrefix(StringRep16* prefix, StringRep16*& out) {
  for (XMLNode* node = this; node != nullptr; node = node->m_parentNode.get()) {
    const XMLAttributeList list(node->m_attributes.get(), true);
    for (const XMLAttributeList::Pair& pair : list) {
      const Declaration d = declarationOf(pair.name.stringRep());
      if (!d.isDeclaration || !samePrefix(d, prefix)) continue;
      out = player().toStringRep(pair.value);
      return;
    }
  }
}

StringRep16* XMLNode::getPrefixForNamespace(StringRep16* uri) {
  for (XMLNode* node = this; node != nullptr; node = node->m_parentNode.get()) {
    const XMLAttributeList list(node->m_attributes.get(), true);
    for (const XMLAttributeList::Pair& pair : list) {
      const Declaration d = declarationOf(pair.name.stringRep());
      if (!d.isDeclaration) continue;
      StringRep16* value = player().toStringRep(pair.value);
      if (value == nullptr || uri == nullptr || !StringRep16::equals(value, uri)) continue;
      // The empty string means the default declaration matched; null, returned at the end, means
      // that nothing did.
      if (d.prefix == nullptr) return StringRep16::getEmpty(player().names());
      // The prefix is not terminated and lies inside the attribute's name, so it is copied by
      // length.
      return StringRep16::newFromWide(player().names(), d.prefix, d.prefixLength, player().getSwfVersion());
    }
  }
  return nullptr;
}

StringRep16* XMLNode::getNamespaceURI() {
  if (StringRep16* cached = m_namespaceURI.get()) return cached;
  StringRep16* prefix = nullptr;
  if (!getPrefix(prefix)) return nullptr;
  // Set before the lookup, so a prefix with no declaration gives the empty string, which is then
  // cached.
  StringRep16* uri = StringRep16::getEmpty(player().names());
  getNamespaceForPrefix(prefix, uri);
  m_namespaceURI = uri;
  return uri;
}

// Compares the units in place and creates no strings. The token's first unit, the slash, is
// skipped: "/item" has length 5, so 4 units are compared with the name or its window. Case
// matters.
bool XMLNode::matchesEndTag(const LegacyXMLWideToken& token, const char16_t* source) {
  StringRep16* text = m_text.get();
  if (m_contentKind != kContentName || text == nullptr || token.length < 1) return false;
  const char16_t* units = text->getBuffer();
  const std::int32_t nameOffset = m_hasWindow ? m_windowOffset : 0;
  const std::int32_t nameLength = m_hasWindow ? m_windowLength : text->length();
  const std::int32_t length = token.length - 1;
  if (length != nameLength) return false;
  return std::memcmp(source + token.offset + 1, units + nameOffset, std::size_t(length) * sizeof(char16_t)) == 0;
}

void decodeXMLEntities(CorePlayer& player, StringRep16*& s) {
  if (s == nullptr) return;
  const std::int32_t length = s->length();
  // The decoder changes the text in place and needs a terminator, so it works on a copy. The
  // result is then read up to its terminator, as decoding can shorten it.
  std::vector<char16_t> units(s->getBuffer(), s->getBuffer() + length);
  units.push_back(0);
  decodeLegacyXMLWideEntities(units.data(), player.getSwfVersion(), older_natives::useCodePage(player));
  s = StringRep16::newFromWideString(player.names(), units.data(), player.getSwfVersion());
}

// ---- document settings ----

bool XMLDoc::getIgnoreWhite() {
  // Mode 0 is true and mode 2 asks the prototype; other modes are false. A prototype that is
  // absent, or has no defined "ignoreWhite", also gives false.
  if (m_ignoreWhiteMode == 0) return true;
  if (m_ignoreWhiteMode != 2) return false;
  ScriptObjectBase* object = m_scriptObject.get();
  auto* prototype = object != nullptr ? dynamic_cast<ScriptObject*>(object->getPrototypeObject()) : nullptr;
  if (prototype == nullptr) return false;
  ScriptSlot* slot = prototype->findSlotByName("ignoreWhite");
  if (slot == nullptr || slot->m_value.get().isUndefined()) return false;
  const ScriptAtom value = slot->m_value.get();
  return player().toBoolean(value);
}

StringRep16* XMLDoc::getContentType() {
  // The document's own type wins once it has been set. Otherwise the prototype is asked, from SWF
  // 6 on, and the form type is the last resort.
  if (m_contentTypeInherited == 0) return m_contentType.get();
  ScriptObjectBase* object = m_scriptObject.get();
  if (object != nullptr && player().getSwfVersion() >= 6) {
    if (auto* prototype = dynamic_cast<ScriptObject*>(object->getPrototypeObject())) {
      ScriptSlot* slot = prototype->findSlotByName("contentType");
      if (slot != nullptr && !slot->m_value.get().isUndefined()) {
        const ScriptAtom value = slot->m_value.get();
        return player().toStringRep(value);
      }
    }
  }
  return StringRep16::newFromCString(player().names(), "application/x-www-form-urlencoded", player().getSwfVersion());
}

void XMLDoc::setContentType(StringRep16* type) {
  m_contentType = type;
  // From here on getContentType returns the stored type and no longer looks at the prototype, even
  // if the type is null.
  m_contentTypeInherited = 0;
}
