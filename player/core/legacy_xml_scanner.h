// player/core/legacy_xml_scanner.h: the grammar the two legacy XML
// tokenizers share, over NUL-terminated 8- or 16-bit units: where a token
// starts and ends, its type, a tag's name and attribute ranges, and the
// search for character references; and their attribute lists. What becomes
// of a range (a copy, a span, decoding) is the tokenizer's: it is handed to
// a sink. Scanning allocates nothing, and no read goes past the terminating
// NUL.
#pragma once

#include <cstdint>
#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/legacy_xml_tokenizer.h"

namespace legacy_xml {

template <typename Char>
[[nodiscard]] inline bool isSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[nodiscard]] inline const char* skipPrefixNoCase(const char* text, const char* prefix) {
  return skipPrefixIgnoreCase(text, prefix);
}
[[nodiscard]] inline const char16_t* skipPrefixNoCase(const char16_t* text, const char* prefix) {
  return skipPrefixIgnoreCaseWide(text, prefix);
}
[[nodiscard]] inline const char* skipPrefixExact(const char* text, const char* prefix) {
  return skipPrefix(text, prefix);
}
[[nodiscard]] inline const char16_t* skipPrefixExact(const char16_t* text, const char* prefix) {
  return skipPrefixWide(text, prefix);
}

// The first unit equal to c, or the terminating NUL.
[[nodiscard]] inline const char* findUnitOrEnd(const char* text, char c) {
  const char* found = std::strchr(text, c);
  return found != nullptr ? found : text + std::strlen(text);
}
[[nodiscard]] inline const char16_t* findUnitOrEnd(const char16_t* text, char16_t c) {
  while (*text != 0 && *text != c) ++text;
  return text;
}

// The first place the ASCII sequence starts, or null.
[[nodiscard]] inline const char* findSequence(const char* text, const char* sequence) {
  return std::strstr(text, sequence);
}
[[nodiscard]] inline const char16_t* findSequence(const char16_t* text, const char* sequence) {
  const char16_t first = char16_t(static_cast<unsigned char>(sequence[0]));
  for (; *text != 0; ++text) {
    if (*text == first && skipPrefixExact(text, sequence) != nullptr) return text;
  }
  return nullptr;
}

// Reads the token at cursor into the sink and moves cursor behind it. The
// sink takes:
//   LegacyXMLStatus range(type, start, end)  a text, declaration, DOCTYPE or CDATA
//   LegacyXMLStatus tagName(start, end)
//   LegacyXMLStatus attribute(nameStart, nameEnd, valueStart, valueEnd)
//   void setEmpty()                            the tag ended with "/>"
// A status other than Ok from the sink ends the scan with it. On an error
// cursor stands where scanning stopped.
template <typename Char, typename Sink>
[[nodiscard]] LegacyXMLStatus scanToken(const Char*& cursor, bool ignoreWhite, std::int32_t swfVersion,
                                        Sink& sink);

namespace detail {

template <typename Char, typename Sink>
LegacyXMLStatus scanDeclaration(const Char*& cursor, const Char* content, std::int32_t swfVersion, Sink& sink) {
  const Char* p = content;
  for (;;) {
    if (*p == 0) return LegacyXMLStatus::UnterminatedXMLDeclaration;
    if (p[0] == '?' && p[1] == '>') break;
    const Char* behind = swfVersion >= 6 ? skipPrefixExact(p, "encoding=") : nullptr;
    if (behind == nullptr) {
      ++p;
      continue;
    }
    // The encoding's name is skipped whole; it does not change how the
    // text is read. The opening quote is skipped unless the text ends.
    p = behind;
    if (*p != 0) ++p;
    if (const Char* name = skipPrefixExact(p, "ISO-8859-1")) {
      p = name;
    } else if (const Char* other = skipPrefixExact(p, "Shift-JIS")) {
      p = other;
    }
  }
  const LegacyXMLStatus status = sink.range(LegacyXMLTokenType::XMLDeclaration, cursor, p + 2);
  if (status == LegacyXMLStatus::Ok) cursor = p + 2;
  return status;
}

template <typename Char, typename Sink>
LegacyXMLStatus scanDoctype(const Char*& cursor, const Char* content, Sink& sink) {
  // Markup declarations of an internal subset nest in angle brackets.
  std::int64_t depth = 0;
  const Char* p = content;
  for (;; ++p) {
    if (*p == 0) return LegacyXMLStatus::UnterminatedDoctype;
    if (*p == '<') {
      ++depth;
    } else if (*p == '>') {
      if (depth == 0) break;
      --depth;
    }
  }
  const LegacyXMLStatus status = sink.range(LegacyXMLTokenType::Doctype, cursor, p + 1);
  if (status == LegacyXMLStatus::Ok) cursor = p + 1;
  return status;
}

template <typename Char, typename Sink>
LegacyXMLStatus scanCDATA(const Char*& cursor, const Char* content, Sink& sink) {
  const Char* end = findSequence(content, "]]>");
  if (end == nullptr) return LegacyXMLStatus::UnterminatedCDATA;
  const LegacyXMLStatus status = sink.range(LegacyXMLTokenType::CDATA, content, end);
  if (status == LegacyXMLStatus::Ok) cursor = end + 3;
  return status;
}

template <typename Char>
[[nodiscard]] bool endsEmptyTag(const Char* p) {
  return p[0] == '/' && p[1] == '>';
}

// One attribute at cursor (a name that does not start with "=", ">" or
// whitespace); cursor behind its closing quote.
template <typename Char, typename Sink>
LegacyXMLStatus scanAttribute(const Char*& cursor, std::int32_t swfVersion, Sink& sink) {
  const Char* nameStart = cursor;
  const Char* p = cursor;
  while (*p != 0 && !isSpace(*p) && *p != '=' && *p != '>') ++p;
  const Char* nameEnd = p;
  while (isSpace(*p)) ++p;
  if (*p != '=') {
    cursor = p;
    return LegacyXMLStatus::MalformedTag;
  }
  ++p;
  while (isSpace(*p)) ++p;
  if (*p != '"' && *p != '\'') {
    cursor = p;
    return LegacyXMLStatus::MalformedTag;
  }
  const Char quote = *p++;
  const Char* valueStart = p;
  // Up to SWF 6 a value may not break a line.
  const bool breaksAllowed = swfVersion >= 7;
  for (; *p != quote; ++p) {
    if (*p == 0 || *p == '<' || (!breaksAllowed && (*p == '\r' || *p == '\n'))) {
      cursor = p;
      return LegacyXMLStatus::BadAttributeValue;
    }
  }
  cursor = p + 1;
  return sink.attribute(nameStart, nameEnd, valueStart, p);
}

template <typename Char, typename Sink>
LegacyXMLStatus scanTag(const Char*& cursor, std::int32_t swfVersion, Sink& sink) {
  const Char* nameStart = cursor + 1;
  const Char* p = nameStart;
  while (*p != 0 && !isSpace(*p) && *p != '>' && !endsEmptyTag(p)) ++p;
  if (p == nameStart || *p == 0) {
    cursor = p;
    return LegacyXMLStatus::MalformedTag;
  }
  LegacyXMLStatus status = sink.tagName(nameStart, p);
  if (status != LegacyXMLStatus::Ok) return status;
  cursor = p;
  for (;;) {
    while (isSpace(*cursor)) ++cursor;
    const Char c = *cursor;
    if (c == 0 || c == '=') return LegacyXMLStatus::MalformedTag;
    if (c == '>') {
      ++cursor;
      return LegacyXMLStatus::Ok;
    }
    if (endsEmptyTag(cursor)) {
      sink.setEmpty();
      cursor += 2;
      return LegacyXMLStatus::Ok;
    }
    status = scanAttribute(cursor, swfVersion, sink);
    if (status != LegacyXMLStatus::Ok) return status;
  }
}

}  // namespace detail

template <typename Char, typename Sink>
LegacyXMLStatus scanToken(const Char*& cursor, bool ignoreWhite, std::int32_t swfVersion, Sink& sink) {
  for (;;) {
    if (*cursor == 0) return LegacyXMLStatus::EndOfInput;
    if (ignoreWhite) {
      // A whitespace run before markup or the end is dropped; one before
      // text stays with the text.
      const Char* p = cursor;
      while (isSpace(*p)) ++p;
      if (*p == '<' || *p == 0) cursor = p;
      // Old content reads the end after dropped whitespace as one empty text.
      if (*cursor == 0) {
        if (swfVersion >= 6) return LegacyXMLStatus::EndOfInput;
        return sink.range(LegacyXMLTokenType::Text, cursor, cursor);
      }
    }
    if (*cursor != '<') {
      const Char* end = findUnitOrEnd(cursor, Char('<'));
      const LegacyXMLStatus status = sink.range(LegacyXMLTokenType::Text, cursor, end);
      if (status == LegacyXMLStatus::Ok) cursor = end;
      return status;
    }
    if (const Char* content = skipPrefixNoCase(cursor, "<?xml"))
      return detail::scanDeclaration(cursor, content, swfVersion, sink);
    if (const Char* content = skipPrefixNoCase(cursor, "<!DOCTYPE")) return detail::scanDoctype(cursor, content, sink);
    if (const Char* content = skipPrefixNoCase(cursor, "<![CDATA[")) return detail::scanCDATA(cursor, content, sink);
    if (cursor[1] == '!' && cursor[2] == '-' && cursor[3] == '-') {
      // Comments give no token: the next token is read instead.
      const Char* end = findSequence(cursor + 4, "-->");
      if (end == nullptr) return LegacyXMLStatus::UnterminatedComment;
      cursor = end + 3;
      continue;
    }
    return detail::scanTag(cursor, swfVersion, sink);
  }
}

// Decodes the references of a NUL-terminated value in place. At each "&"
// the name runs to the next ";"; resolve(name, length, out) writes the
// replacement into out (room for 8 units) and gives its length, or -1 to
// keep the "&" as a plain character. A replacement never grows the value:
// one longer than its reference keeps the reference. Nor does one with a
// zero unit ("&#0;", or a code cut to 16 bits or split into bytes that
// gives one) replace it: the value is NUL-terminated and would lose its
// rest. The next ";" is found once per run, so a value full of "&" stays
// linear.
template <typename Char, typename Resolve>
void decodeReferences(Char* value, Resolve&& resolve) {
  Char* read = value;
  while (*read != 0 && *read != '&') ++read;
  if (*read == 0) return;
  Char* write = read;
  const Char* semicolon = nullptr;
  bool noSemicolon = false;
  while (*read != 0) {
    if (*read != '&') {
      *write++ = *read++;
      continue;
    }
    if (!noSemicolon && (semicolon == nullptr || semicolon <= read)) {
      semicolon = findUnitOrEnd(read + 1, Char(';'));
      noSemicolon = *semicolon == 0;
    }
    Char replacement[8];
    const std::int32_t nameLength = noSemicolon ? 0 : std::int32_t(semicolon - read - 1);
    const std::int32_t count = noSemicolon ? -1 : resolve(read + 1, nameLength, replacement);
    bool endsValue = false;
    for (std::int32_t i = 0; i < count && !endsValue; ++i) endsValue = replacement[i] == 0;
    if (count < 0 || count > nameLength + 2 || endsValue) {
      *write++ = *read++;
      continue;
    }
    for (std::int32_t i = 0; i < count; ++i) *write++ = replacement[i];
    read += nameLength + 2;
  }
  *write = 0;
}

// The number of a numeric reference's name ("#" and decimal digits, or
// "#x" and hexadecimal ones), read leniently as the older content reads
// it; false when it yields none. The name ends at a ";", which stops the
// digits, so it is read in place.
template <typename Char, typename ReadInt>
[[nodiscard]] bool numericReference(const Char* name, std::int32_t length, std::int32_t* value, ReadInt&& readInt) {
  if (length < 1 || name[0] != '#') return false;
  if (readInt(name + 1, value, 10)) return true;
  return length > 2 && name[1] == 'x' && readInt(name + 2, value, 16);
}

// A NUL-terminated copy of n units, or null when memory runs out (the
// tokenizers report that as a status instead of aborting the parse).
template <typename Char>
[[nodiscard]] Char* copyUnits(const Char* units, std::size_t n) {
  auto* copy = static_cast<Char*>(Vxgc::systemAlloc((n + 1) * sizeof(Char), Vxgc::kCanFail));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, units, n * sizeof(Char));
  copy[n] = 0;
  return copy;
}

// Copies an attribute's name and value, decodes them and puts the pair at
// the head of the list. A name that cannot be copied is OutOfMemory; a
// value that cannot be copied drops the attribute and the tag goes on.
template <typename Node, typename Char, typename Decode>
LegacyXMLStatus prependAttribute(Node*& head, const Char* nameStart, const Char* nameEnd, const Char* valueStart,
                                 const Char* valueEnd, Decode&& decode) {
  Char* name = copyUnits(nameStart, std::size_t(nameEnd - nameStart));
  if (name == nullptr) return LegacyXMLStatus::OutOfMemory;
  Char* value = copyUnits(valueStart, std::size_t(valueEnd - valueStart));
  auto* node = value != nullptr ? static_cast<Node*>(Vxgc::systemAlloc(sizeof(Node), Vxgc::kCanFail)) : nullptr;
  if (node == nullptr) {
    Vxgc::systemFree(name);
    Vxgc::systemFree(value);
    return LegacyXMLStatus::Ok;
  }
  decode(name);
  decode(value);
  *node = Node{head, name, value};
  head = node;
  return LegacyXMLStatus::Ok;
}

// Frees every node of the list with its name and value.
template <typename Node>
void freeAttributes(Node*& head) {
  while (head != nullptr) {
    Node* next = head->next;
    Vxgc::systemFree(head->name);
    Vxgc::systemFree(head->value);
    Vxgc::systemFree(head);
    head = next;
  }
}

}  // namespace legacy_xml
