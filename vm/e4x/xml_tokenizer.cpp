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

namespace {

// The named references, in the table's order.
struct EntityEntry {
  char16_t character;
  const char* name;
};
constexpr EntityEntry kEntities[] = {
    {u'&', "amp"}, {u'"', "quot"}, {u'\'', "apos"}, {u'<', "lt"}, {u'>', "gt"}, {u'\u00A0', "nbsp"},
};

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

// The units at position spell the ASCII literal (false when they run past the end).
template <typename Char>
[[nodiscard]] bool matchesAt(const Char* units, std::int32_t length, std::int32_t position, const char* literal,
                             std::int32_t literalLength) {
  if (length - position < literalLength) return false;
  for (std::int32_t i = 0; i < literalLength; ++i) {
    if (units[position + i] != Char(static_cast<unsigned char>(literal[i]))) return false;
  }
  return true;
}

// The first position at or after from where the literal starts, or -1.
template <typename Char>
[[nodiscard]] std::int32_t findLiteral(const Char* units, std::int32_t length, std::int32_t from,
                                       const char* literal, std::int32_t literalLength) {
  const Char first = Char(static_cast<unsigned char>(literal[0]));
  for (std::int32_t i = from; i <= length - literalLength; ++i) {
    if (units[i] == first && matchesAt(units, length, i, literal, literalLength)) return i;
  }
  return -1;
}

template <typename Char>
[[nodiscard]] std::int32_t findUnit(const Char* units, std::int32_t from, std::int32_t end, char16_t unit) {
  if constexpr (sizeof(Char) == 1) {
    // Texts are mostly 8-bit: the C library's search reads them fastest.
    if (from >= end || unit > 0xFF) return -1;
    const void* found = std::memchr(units + from, int(unit), std::size_t(end - from));
    return found != nullptr ? std::int32_t(static_cast<const Char*>(found) - units) : -1;
  } else {
    for (std::int32_t i = from; i < end; ++i) {
      if (units[i] == unit) return i;
    }
    return -1;
  }
}

template <typename Char>
[[nodiscard]] std::int32_t digitValue(Char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return std::int32_t(c - '0');
  if (hexadecimal && c >= 'A' && c <= 'F') return std::int32_t(c - 'A' + 10);
  return -1;
}

}  // namespace

// ---- XMLToken ----

bool XMLToken::nextAttribute(std::uint32_t& cursor, String*& name, String*& value) const {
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
  if (m_core->xmlEntityTable() != nullptr) return;
  Vxgc::GC* gc = m_core->getGC();
  auto* table = new (gc) HeapHashtable(gc, 8);
  for (const EntityEntry& entry : kEntities) {
    table->add(m_core->internConstantString(entry.name)->toAtom(), atom::fromInteger(entry.character));
  }
  m_core->setXmlEntityTable(table);
}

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
  const std::int32_t length = m_length;
  std::int32_t at = m_position;
  if (m_skipWhitespace) {
    while (at < length && isWhitespace(units[at])) ++at;
    m_position = at;
  }
  if (at >= length) return XMLTokenStatus::EndOfInput;

  if (units[at] != '<') {
    // Text up to the next "<" or the end.
    std::int32_t end = findUnit(units, at, length, u'<');
    if (end < 0) end = length;
    m_position = end;
    if (m_skipWhitespace && m_trim) {
      while (end > at && isWhitespace(units[end - 1])) --end;
    }
    // A short range decodes to a short text.
    token.m_text = unescape(at, end, end - at < m_internTextsBelow);
    token.m_type = XMLTokenType::Text;
    return XMLTokenStatus::Ok;
  }

  // The forms that start with "<", in the order they are tried.
  struct Delimited {
    const char* open;
    std::int32_t openLength;  // units compared (DOCTYPE: its final E is not)
    const char* close;
    XMLTokenType type;
    XMLTokenStatus unterminated;
  };
  if (matchesAt(units, length, at, "<?xml ", 6)) {
    const std::int32_t end = findLiteral(units, length, at + 6, "?>", 2);
    if (end < 0) return XMLTokenStatus::UnterminatedXMLDeclaration;
    token.m_text = String::substringRange(m_string, at + 2, end);
    token.m_type = XMLTokenType::XMLDeclaration;
    m_position = end + 2;
    return XMLTokenStatus::Ok;
  }
  if (matchesAt(units, length, at, "<!DOCTYP", 8)) {
    // Markup declarations of an internal subset nest in angle brackets.
    std::int32_t depth = 0;
    std::int32_t i = at + 1;
    for (; i < length; ++i) {
      if (units[i] == '<') {
        ++depth;
      } else if (units[i] == '>') {
        if (depth == 0) break;
        --depth;
      }
    }
    if (i >= length) return XMLTokenStatus::UnterminatedDoctype;
    token.m_text = String::substringRange(m_string, at, i);
    token.m_type = XMLTokenType::Doctype;
    m_position = i + 1;
    return XMLTokenStatus::Ok;
  }
  static constexpr Delimited kDelimited[] = {
      {"<![CDATA[", 9, "]]>", XMLTokenType::CDATA, XMLTokenStatus::UnterminatedCDATA},
      {"<?", 2, "?>", XMLTokenType::ProcessingInstruction, XMLTokenStatus::UnterminatedProcessingInstruction},
      {"<!--", 4, "-->", XMLTokenType::Comment, XMLTokenStatus::UnterminatedComment},
  };
  for (const Delimited& form : kDelimited) {
    if (!matchesAt(units, length, at, form.open, form.openLength)) continue;
    const std::int32_t closeLength = std::int32_t(std::char_traits<char>::length(form.close));
    const std::int32_t contentStart = at + form.openLength;
    const std::int32_t end = findLiteral(units, length, contentStart, form.close, closeLength);
    if (end < 0) return form.unterminated;
    token.m_text = String::substringRange(m_string, contentStart, end);
    token.m_type = form.type;
    m_position = end + closeLength;
    return XMLTokenStatus::Ok;
  }
  return scanTag(units, token);
}

template <typename Char>
XMLTokenStatus XMLTokenizer::scanTag(const Char* units, XMLToken& token) {
  const std::int32_t length = m_length;
  const std::int32_t nameStart = m_position + 1;
  std::int32_t i = nameStart;
  auto endsEmptyTag = [&](std::int32_t at) { return units[at] == '/' && at + 1 < length && units[at + 1] == '>'; };
  while (i < length && !isWhitespace(units[i]) && units[i] != '>' && !endsEmptyTag(i)) ++i;
  if (i >= length || i == nameStart) {
    m_position = i;
    return XMLTokenStatus::MalformedElement;
  }
  token.m_text = unescape(nameStart, i, true);
  token.m_type = XMLTokenType::ElementTag;

  auto fail = [&](XMLTokenStatus status) {
    m_position = i;
    return status;
  };
  auto skipWhitespace = [&] {
    while (i < length && isWhitespace(units[i])) ++i;
  };
  for (;;) {
    skipWhitespace();
    if (i >= length) return fail(XMLTokenStatus::MalformedElement);
    if (endsEmptyTag(i)) {
      token.m_emptyElement = true;
      m_position = i + 2;
      return XMLTokenStatus::Ok;
    }
    if (units[i] == '>') {
      m_position = i + 1;
      return XMLTokenStatus::Ok;
    }
    const std::int32_t attributeStart = i;
    while (i < length && !isWhitespace(units[i]) && units[i] != '=' && units[i] != '>') ++i;
    if (i >= length || i == attributeStart) return fail(XMLTokenStatus::MalformedElement);
    const std::int32_t attributeEnd = i;
    skipWhitespace();
    if (i >= length || units[i] != '=') return fail(XMLTokenStatus::MalformedElement);
    ++i;
    skipWhitespace();
    if (i >= length || (units[i] != '"' && units[i] != '\'')) return fail(XMLTokenStatus::MalformedElement);
    const Char quote = units[i++];
    const std::int32_t valueStart = i;
    while (i < length && units[i] != quote) {
      if (units[i] == '<') return fail(XMLTokenStatus::UnterminatedAttribute);
      ++i;
    }
    if (i >= length) return fail(XMLTokenStatus::UnterminatedAttribute);
    const std::int32_t valueEnd = i++;
    String* name = unescape(attributeStart, attributeEnd, true);
    token.addAttribute(name, unescape(valueStart, valueEnd, false));
  }
}

String* XMLTokenizer::unescape(std::int32_t start, std::int32_t end, bool intern) {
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
  while (ampersand >= 0) {
    const std::int32_t semicolon = findUnit(units, ampersand + 1, end, u';');
    if (semicolon < 0) break;
    const std::int32_t code = resolveReference(units, ampersand + 1, semicolon);
    if (code >= 0) {
      out.append(units + copied, units + ampersand);
      out.push_back(char16_t(code));
      copied = semicolon + 1;
    }
    ampersand = findUnit(units, semicolon + 1, end, u'&');
  }
  if (copied == start) {
    // Nothing resolved: the text stands as written.
    return intern ? String::internSubstring(m_string, start, end) : String::substringRange(m_string, start, end);
  }
  out.append(units + copied, units + end);
  if (intern) return m_core->internStringUTF16(out.data(), std::int32_t(out.size()));
  return m_core->newStringUTF16(out.data(), std::int32_t(out.size()));
}

template <typename Char>
std::int32_t XMLTokenizer::resolveReference(const Char* units, std::int32_t start, std::int32_t end) {
  const std::int32_t count = end - start;
  if (count < 2) return -1;
  if (units[start] == '#') {
    const bool hexadecimal = count >= 3 && units[start + 1] == 'x';
    std::int32_t value = 0;
    for (std::int32_t i = start + (hexadecimal ? 2 : 1); i < end; ++i) {
      const std::int32_t digit = digitValue(units[i], hexadecimal);
      if (digit < 0) return -1;
      value = value * (hexadecimal ? 16 : 10) + digit;
      if (value > 0xFFFF) return -1;
    }
    return value;
  }
  if (count > 4) return -1;
  std::uint8_t name[4];
  for (std::int32_t i = 0; i < count; ++i) {
    if (units[start + i] >= 0x80) return -1;
    name[i] = std::uint8_t(units[start + i]);
  }
  // The table holds these names with these characters (ensureEntityTable):
  // they are matched without a lookup, anything else is looked up.
  for (const EntityEntry& entry : kEntities) {
    if (std::strlen(entry.name) == std::size_t(count) && std::memcmp(entry.name, name, std::size_t(count)) == 0)
      return entry.character;
  }
  String* interned = m_core->findInternedUTF8(name, count);
  if (interned == nullptr) return -1;
  const Atom found = m_core->xmlEntityTable()->get(interned->toAtom());
  return atom::is(found, AtomKind::Integer) ? atom::toInteger(found) : -1;
}

}  // namespace zemplar
