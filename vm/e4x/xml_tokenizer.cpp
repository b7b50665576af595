// vm/e4x/xml_tokenizer.cpp: the XML tokenizer, the decoding of character
// references and the core's entity table. Scans run on the raw 8- or 16-bit
// units of the text, never past its end; substrings are made only for token
// texts, and a range without "&" becomes a substring of the source.
#include "vm/e4x/xml_tokenizer.h"

#include <cstring>
#include <string>

#include "vm/core/dud_core.h"
#include "vm/core/heap_hashtable.h"

namespace zemplar {

using xml_scan::findUnit;

namespace {

// Turns XML source text into tokens whose names, values and texts are Strings. Construction cuts
// the text at its first NUL, so every position indexes the cut string, and makes sure the core has
// its entity table. Each getNext empties the caller's token, picks the scan for the text's unit
// width and continues from m_position, which reset rewinds. The scan obtains ranges from
// xml_scan::scanToken and passes those that may hold references through unescape and decode.
[[nodiscard]] String* cutAtNul(String* text) {
  std::int32_t nul = -1;
  if (text->is8Bit()) {
    // Every parse reads the whole text for this: memchr, not a unit loop.
    const std::uint8_t* units = text->latin1Units();
    const void* found = std::memchr(units, 0, std::size_t(text->length()));
    if (found != nullptr) nul = std::int32_t(static_cast<const std::uint8_t*>(found) - units);
  } else {
    nul = text->indexOfCharCode(0, 0, text->length());
  }
  return nul < 0 ? text : String::substringRange(text, 0, nul);
}

}  // namespace

// ---- XMLToken ----

bool XMLToken::nextAttribute(std::uint32_t& cursor, String*& name, String*& value) const {
  // Names and values alternate in one flat list, so a cursor starts at 0 and moves by two: with
  // two attributes (length 4) it succeeds at 0 and 2 and stops at 4.
  if (cursor + 1 >= m_attributes.length()) return false;
  name = atom::pointer<String>(m_attributes.get(cursor));
  value = atom::pointer<String>(m_attributes.get(cursor + 1));
  cursor += 2;
  return true;
}

void XMLToken::clear() {
  m_text = nullptr;
  m_type = XMLTokenType::None;
  m_emptyElement = false;
  if (m_attributes.length() > 0) m_attributes.splice(0, 0, m_attributes.length(), nullptr, 0);
}

void XMLToken::addAttribute(String* name, String* value) {
  m_attributes.push(name->toAtom());
  m_attributes.push(value->toAtom());
}

// ---- XMLTokenizer ----

XMLTokenizer::XMLTokenizer(DudCore* core, String* text)
    : m_core(core), m_string(cutAtNul(text)), m_text(m_string), m_length(m_string->length()) {
  ensureEntityTable();
}

void XMLTokenizer::ensureEntityTable() {
  // The table belongs to the core, so the first tokenizer fills it and later ones return here.
  if (m_core->xmlEntityTable() != nullptr) return;
  Vxgc::GC* gc = m_core->getGC();
  auto* table = new (gc) HeapHashtable(gc, 8);
  for (const xml_scan::EntityEntry& entry : xml_scan::kEntities) {
    // Keys are atoms of interned names, so a lookup has to intern its name as well.
    table->add(m_core->internConstantString(entry.name)->toAtom(), atom::fromInteger(entry.character));
  }
  m_core->setXmlEntityTable(table);
}

// Rewinds for another pass over the same text; the cut string and the entity table stay as they
// are.
void XMLTokenizer::reset(bool skipWhitespace) {
  m_position = 0;
  m_skipWhitespace = skipWhitespace;
}

XMLTokenStatus XMLTokenizer::getNext(XMLToken& token) {
  token.clear();
  if (m_text.is8Bit()) return scan(static_cast<const std::uint8_t*>(m_text.units()), token);
  return scan(static_cast<const char16_t*>(m_text.units()), token);
}

template <typename Char>
XMLTokenStatus XMLTokenizer::scan(const Char* units, XMLToken& token) {
  xml_scan::RawToken raw;
  const XMLTokenStatus status =
      xml_scan::scanToken(units, m_length, m_position, m_skipWhitespace, m_trim, raw,
                          [&](std::int32_t nameStart, std::int32_t nameEnd, std::int32_t valueStart,
                              std::int32_t valueEnd) {
                            // The tag name is made at the first attribute, so raw's range must be
                            // set before this callback runs. A non-null m_text then keeps later
                            // attributes from making it again.
                            if (token.m_text == nullptr) token.m_text = unescape(raw.start, raw.end, true);
                            String* name = unescape(nameStart, nameEnd, true);
                            token.addAttribute(name, unescape(valueStart, valueEnd, false));
                          });
  // Without a token the caller's object stays as clear left it, and only the status tells why.
  if (raw.type == XMLTokenType::None) return status;
  token.m_type = raw.type;
  token.m_emptyElement = raw.emptyElement;
  // Set already when the tag had attributes.
  if (token.m_text != nullptr) return status;
  switch (raw.type) {
    case XMLTokenType::ElementTag:
      token.m_text = unescape(raw.start, raw.end, true);
      break;
    case XMLTokenType::Text:
      // A short range decodes to a short text.
      token.m_text = unescape(raw.start, raw.end, raw.end - raw.start < m_internTextsBelow);
      break;
    // Other token kinds keep their range as written, with no reference decoded.
    default:
      token.m_text = String::substringRange(m_string, raw.start, raw.end);
      break;
  }
  return status;
}

String* XMLTokenizer::unescape(std::int32_t start, std::int32_t end, bool intern) {
  // Clamping keeps the scans inside the text; an empty or reversed range gives the core's empty
  // string.
  if (start < 0) start = 0;
  if (end > m_length) end = m_length;
  if (start >= end) return m_core->emptyString();
  if (m_text.is8Bit()) {
    const auto* units = static_cast<const std::uint8_t*>(m_text.units());
    return decode(units, start, end, findUnit(units, start, end, u'&'), intern);
  }
  const auto* units = static_cast<const char16_t*>(m_text.units());
  return decode(units, start, end, findUnit(units, start, end, u'&'), intern);
}

template <typename Char>
String* XMLTokenizer::decode(const Char* units, std::int32_t start, std::int32_t end, std::int32_t ampersand,
                             bool intern) {
  if (ampersand < 0) {
    return intern ? String::internSubstring(m_string, start, end) : String::substringRange(m_string, start, end);
  }
  std::u16string out;
  std::int32_t copied = start;
  // copied marks the end of the source already dealt with. In "a&lt;b" from 0, the ampersand is at
  // 1 and the semicolon at 4: "a" and the decoded character are appended, copied becomes 5, and
  // the tail adds "b".
  while (ampersand >= 0) {
    const std::int32_t semicolon = findUnit(units, ampersand + 1, end, u';');
    // With no semicolon left, no later ampersand can be closed either, so the rest is copied as it
    // stands.
    if (semicolon < 0) break;
    const std::int32_t code = xml_scan::resolveReference(units, ampersand + 1, semicolon);
    // A negative code leaves copied in place, so the unresolved reference goes out verbatim with
    // the next run.
    if (code >= 0) {
      out.append(units + copied, units + ampersand);
      out.push_back(char16_t(code));
      copied = semicolon + 1;
    }
    ampersand = findUnit(units, semicolon + 1, end, u'&');
  }
  // A resolved reference always moves copied past start, so equality means that none was and the
  // buffer is still empty.
  if (copied == start) {
    // Nothing resolved: the text stands as written.
    return intern ? String::internSubstring(m_string, start, end) : String::substringRange(m_string, start, end);
  }
  out.append(units + copied, units + end);
  if (intern) return m_core->internStringUTF16(out.data(), std::int32_t(out.size()));
  return m_core->newStringUTF16(out.data(), std::int32_t(out.size()));
}

}  // namespace zemplar
