// vm/e4x/xml_scanner.h: the scanning rules of the XML tokenizer over raw 8-
// or 16-bit units, without strings or a core: where a token starts and ends,
// its type, its name and attribute ranges, and the character references the
// tokenizer decodes. zemplar::XMLTokenizer builds its collected tokens on
// these functions; readers without a core (the HTML of text fields) call
// them directly, so both read markup by the same rules. Nothing here
// allocates or reads past the given length.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace zemplar {

enum class XMLTokenType : std::int32_t {
  None = 0,
  ElementTag = 1,  // the tag name; an end tag's name starts with "/"
  Text = 3,
  CDATA = 4,
  ProcessingInstruction = 7,  // target, space, data
  Comment = 8,
  Doctype = 10,          // from "<!DOCTYPE" up to the closing ">", excluded
  XMLDeclaration = 13,   // between "<?" and "?>" of "<?xml "
};

enum class XMLTokenStatus : std::int32_t {
  Ok = 0,
  EndOfInput = -1,
  UnterminatedCDATA = -2,
  UnterminatedXMLDeclaration = -3,
  UnterminatedDoctype = -4,
  UnterminatedComment = -5,
  MalformedElement = -6,
  UnterminatedAttribute = -8,
  UnterminatedProcessingInstruction = -11,
};

namespace xml_scan {

// The XML whitespace: space, tab, line feed, carriage return.
[[nodiscard]] inline bool isWhitespace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A token's place in the units: for a tag the name, for the other kinds
// their content (references not yet decoded).
struct RawToken {
  XMLTokenType type = XMLTokenType::None;
  std::int32_t start = 0, end = 0;
  bool emptyElement = false;
};

// The named references, in the entity table's order.
struct EntityEntry {
  char16_t character;
  const char* name;
};
inline constexpr EntityEntry kEntities[] = {
    {u'&', "amp"}, {u'"', "quot"}, {u'\'', "apos"}, {u'<', "lt"}, {u'>', "gt"}, {u'\u00A0', "nbsp"},
};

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

// The unit of the reference between "&" and ";" (name [start, end)): a
// numeric one in decimal or lower-case-x hexadecimal with upper-case
// digits, at most 0xFFFF, or one of the named ones; -1 otherwise.
template <typename Char>
[[nodiscard]] std::int32_t resolveReference(const Char* units, std::int32_t start, std::int32_t end) {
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
  for (const EntityEntry& entry : kEntities) {
    if (std::strlen(entry.name) != std::size_t(count)) continue;
    bool same = true;
    for (std::int32_t i = 0; i < count && same; ++i) same = units[start + i] == Char(entry.name[i]);
    if (same) return entry.character;
  }
  return -1;
}

// Appends units [start, end) to out with the references that resolve
// decoded; the others stay as written.
template <typename Char>
void appendDecoded(const Char* units, std::int32_t start, std::int32_t end, std::u16string& out) {
  std::int32_t copied = start;
  for (std::int32_t ampersand = findUnit(units, start, end, u'&'); ampersand >= 0;) {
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
  out.append(units + copied, units + end);
}

// Scans the tag whose "<" stands at position: its name, then each
// attribute as attribute(nameStart, nameEnd, valueStart, valueEnd) with the
// value's quotes excluded. On Ok position stands after the tag, otherwise
// where scanning stopped.
template <typename Char, typename OnAttribute>
[[nodiscard]] XMLTokenStatus scanTag(const Char* units, std::int32_t length, std::int32_t& position,
                                     RawToken& token, OnAttribute&& attribute) {
  const std::int32_t nameStart = position + 1;
  std::int32_t i = nameStart;
  auto endsEmptyTag = [&](std::int32_t at) { return units[at] == '/' && at + 1 < length && units[at + 1] == '>'; };
  while (i < length && !isWhitespace(units[i]) && units[i] != '>' && !endsEmptyTag(i)) ++i;
  if (i >= length || i == nameStart) {
    position = i;
    return XMLTokenStatus::MalformedElement;
  }
  token.type = XMLTokenType::ElementTag;
  token.start = nameStart;
  token.end = i;

  auto fail = [&](XMLTokenStatus status) {
    position = i;
    return status;
  };
  auto skipWhitespace = [&] {
    while (i < length && isWhitespace(units[i])) ++i;
  };
  for (;;) {
    skipWhitespace();
    if (i >= length) return fail(XMLTokenStatus::MalformedElement);
    if (endsEmptyTag(i)) {
      token.emptyElement = true;
      position = i + 2;
      return XMLTokenStatus::Ok;
    }
    if (units[i] == '>') {
      position = i + 1;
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
    attribute(attributeStart, attributeEnd, valueStart, valueEnd);
  }
}

// Scans the token at position (whitespace first skipped when asked; with
// trim too, a text loses its trailing whitespace). On Ok the token is
// filled and position stands after it; otherwise position is where
// scanning stopped.
template <typename Char, typename OnAttribute>
[[nodiscard]] XMLTokenStatus scanToken(const Char* units, std::int32_t length, std::int32_t& position,
                                       bool skipWhitespace, bool trim, RawToken& token, OnAttribute&& attribute) {
  token = RawToken{};
  std::int32_t at = position;
  if (skipWhitespace) {
    while (at < length && isWhitespace(units[at])) ++at;
    position = at;
  }
  if (at >= length) return XMLTokenStatus::EndOfInput;

  if (units[at] != '<') {
    // Text up to the next "<" or the end.
    std::int32_t end = findUnit(units, at, length, u'<');
    if (end < 0) end = length;
    position = end;
    if (skipWhitespace && trim) {
      while (end > at && isWhitespace(units[end - 1])) --end;
    }
    token.type = XMLTokenType::Text;
    token.start = at;
    token.end = end;
    return XMLTokenStatus::Ok;
  }

  // The forms that start with "<", in the order they are tried.
  struct Delimited {
    const char* open;
    std::int32_t openLength;  // units compared (DOCTYPE: its final E is not)
    const char* close;
    std::int32_t closeLength;
    XMLTokenType type;
    XMLTokenStatus unterminated;
  };
  if (matchesAt(units, length, at, "<?xml ", 6)) {
    const std::int32_t end = findLiteral(units, length, at + 6, "?>", 2);
    if (end < 0) return XMLTokenStatus::UnterminatedXMLDeclaration;
    token = RawToken{XMLTokenType::XMLDeclaration, at + 2, end, false};
    position = end + 2;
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
    token = RawToken{XMLTokenType::Doctype, at, i, false};
    position = i + 1;
    return XMLTokenStatus::Ok;
  }
  static constexpr Delimited kDelimited[] = {
      {"<![CDATA[", 9, "]]>", 3, XMLTokenType::CDATA, XMLTokenStatus::UnterminatedCDATA},
      {"<?", 2, "?>", 2, XMLTokenType::ProcessingInstruction, XMLTokenStatus::UnterminatedProcessingInstruction},
      {"<!--", 4, "-->", 3, XMLTokenType::Comment, XMLTokenStatus::UnterminatedComment},
  };
  for (const Delimited& form : kDelimited) {
    if (!matchesAt(units, length, at, form.open, form.openLength)) continue;
    const std::int32_t contentStart = at + form.openLength;
    const std::int32_t end = findLiteral(units, length, contentStart, form.close, form.closeLength);
    if (end < 0) return form.unterminated;
    token = RawToken{form.type, contentStart, end, false};
    position = end + form.closeLength;
    return XMLTokenStatus::Ok;
  }
  return scanTag(units, length, position, token, attribute);
}

}  // namespace xml_scan
}  // namespace zemplar
