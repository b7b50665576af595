// player/core/legacy_xml_wide_tokenizer.cpp: the 16-bit legacy tokenizer:
// token spans over the caller's source, copied and decoded attributes.
#include "player/core/legacy_xml_wide_tokenizer.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/legacy_xml_scanner.h"
#include "player/core/number_text.h"
#include "player/core/text_encoding.h"

namespace {

struct WideEntity {
  const char* name;
  char16_t unit;
};
// Each replacement is a single unit, so a named reference always shrinks the value when it is
// decoded.
constexpr WideEntity kWideEntities[] = {
    {"amp", u'&'}, {"apos", u'\''}, {"gt", u'>'}, {"lt", u'<'}, {"nbsp", u'\u00A0'}, {"quot", u'"'},
};

// Reads up to the NUL, so it suits the attribute copies only. A text span ends inside the source
// without a NUL, and range therefore does its own bounded search.
bool hasWideAmpersand(const char16_t* units) {
  for (; *units != 0; ++units) {
    if (*units == '&') return true;
  }
  return false;
}

// The units of the system code page's character for the code's byte or
// two bytes (high first).
std::int32_t wideCodePageUnits(std::int32_t code, char16_t* out) {
  char bytes[3] = {char(code & 0xFF), 0, 0};
  // Code 0x82A0 becomes the bytes 0x82, 0xA0; a code up to 255 stays one byte. The remaining 0
  // terminates the string for the conversion.
  if (code > 255) {
    bytes[0] = char((code >> 8) & 0xFF);
    bytes[1] = char(code & 0xFF);
  }
  char* utf8 = convertToUTF8(bytes, kSelectorSystemCodePage);
  const auto* utf8Bytes = reinterpret_cast<const std::uint8_t*>(utf8);
  const std::int32_t byteCount = std::int32_t(std::strlen(utf8));
  // The limit of 8 units is the size of the replacement buffer in decodeReferences. The UTF-8 text
  // is only an intermediate step and can be freed once this has run.
  const std::int32_t count = decodeUtf8(utf8Bytes, byteCount, out, 8);
  Vxgc::systemFree(utf8);
  return count;
}

std::int32_t resolveWideReference(const char16_t* name, std::int32_t length, char16_t* out,
                                  std::int32_t swfVersion, bool useCodePage) {
  std::int32_t code = 0;
  const auto readInt = [](const char16_t* digits, std::int32_t* value, std::int32_t radix) {
    return stringToIntRadix16(digits, value, radix, false);
  };
  if (legacy_xml::numericReference(name, length, &code, readInt)) {
    // Without the code page, or below SWF 6, the code itself becomes the unit: "&#8364;" gives the
    // one unit 0x20AC. Here old versions do not split it into two bytes as the 8-bit tokenizer
    // does, but bits above the low 16 are still lost.
    if (swfVersion >= 6 && useCodePage) return wideCodePageUnits(code, out);
    out[0] = char16_t(code);
    return 1;
  }
  for (const WideEntity& entity : kWideEntities) {
    // Equal lengths also keep the index in the loop below within the entity's name.
    if (std::strlen(entity.name) != std::size_t(length)) continue;
    bool same = true;
    for (std::int32_t i = 0; i < length && same; ++i) same = name[i] == char16_t(entity.name[i]);
    if (same) {
      out[0] = entity.unit;
      return 1;
    }
  }
  // Makes decodeReferences keep the "&" and go on with the unit after it.
  return -1;
}

class WideTokenSink {
 public:
  WideTokenSink(const LegacyXMLWideTokenizer& tokenizer, LegacyXMLWideToken& token)
      : m_tokenizer(tokenizer), m_token(token) {}

  LegacyXMLStatus range(LegacyXMLTokenType type, const char16_t* start, const char16_t* end) {
    setSpan(start, end);
    m_token.type = type;
    if (type == LegacyXMLTokenType::Text) {
      // Relies on getNext having cleared the flag, and stops at the first "&". The span itself
      // stays undecoded, so a set flag tells that decoding could change the text.
      for (const char16_t* p = start; p < end && !m_token.hasEntities; ++p) m_token.hasEntities = *p == '&';
    }
    return LegacyXMLStatus::Ok;
  }
  LegacyXMLStatus tagName(const char16_t* start, const char16_t* end) {
    setSpan(start, end);
    m_token.type = LegacyXMLTokenType::Tag;
    // Reading the first unit is valid because scanTag rejects an empty name before it calls the
    // sink. For "</a>" the span is "/a", with the slash counted in its length.
    m_token.isEndTag = *start == '/';
    return LegacyXMLStatus::Ok;
  }
  LegacyXMLStatus attribute(const char16_t* nameStart, const char16_t* nameEnd, const char16_t* valueStart,
                            const char16_t* valueEnd) {
    return legacy_xml::prependAttribute(m_token.attributes, nameStart, nameEnd, valueStart, valueEnd,
                                        [this](char16_t* units) { decode(units); });
  }
  void setEmpty() { m_token.empty = 1; }

 private:
  void setSpan(const char16_t* start, const char16_t* end) {
    // Offsets count from the source's start, not from the cursor: in "x<b>" the tag name has
    // offset 2 and length 1. They mean nothing once the tokenizer is given another source.
    m_token.offset = std::int32_t(start - m_tokenizer.source);
    m_token.length = std::int32_t(end - start);
  }
  void decode(char16_t* units) const {
    if (hasWideAmpersand(units)) decodeLegacyXMLWideEntities(units, m_tokenizer.swfVersion, m_tokenizer.useCodePage);
  }

  const LegacyXMLWideTokenizer& m_tokenizer;
  LegacyXMLWideToken& m_token;
};

}  // namespace

void LegacyXMLWideToken::clear() {
  // Leaves the list head null, so clearing again, or destroying a cleared token, frees nothing
  // twice.
  legacy_xml::freeAttributes(attributes);
  type = LegacyXMLTokenType::None;
  empty = 0;
  hasEntities = false;
  isEndTag = false;
  offset = 0;
  length = 0;
}

void LegacyXMLWideTokenizer::init(const char16_t* text, std::int32_t version, bool codePage, bool skipWhite) {
  // Only the pointer is stored, so a new init just replaces it and frees nothing.
  source = text;
  cursor = text;
  ignoreWhite = skipWhite;
  swfVersion = version;
  // Below SWF 6 an earlier value stays, but resolveWideReference tests the version before the
  // flag.
  if (version >= 6) useCodePage = codePage;
}

LegacyXMLStatus LegacyXMLWideTokenizer::getNext(LegacyXMLWideToken& token) {
  token.clear();
  // The token is already cleared at this point, so a null source also leaves it empty with type
  // None.
  if (source == nullptr) return LegacyXMLStatus::EndOfInput;
  WideTokenSink sink(*this, token);
  return legacy_xml::scanToken(cursor, ignoreWhite, swfVersion, sink);
}

void decodeLegacyXMLWideEntities(char16_t* value, std::int32_t swfVersion, bool useCodePage) {
  // The value is rewritten in place, so it must be a writable copy such as an attribute's, not the
  // const source a span points into.
  legacy_xml::decodeReferences(value, [&](const char16_t* name, std::int32_t length, char16_t* out) {
    return resolveWideReference(name, length, out, swfVersion, useCodePage);
  });
}
