// player/core/legacy_xml_tokenizer.cpp: the 8-bit legacy tokenizer: values
// copied into the token (short ones into its inline buffer), entities
// decoded with the caller's table, whitespace condensed on request.
#include "player/core/legacy_xml_tokenizer.h"

#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/c_string_utils.h"
#include "player/core/legacy_xml_scanner.h"
#include "player/core/number_text.h"
#include "player/core/text_encoding.h"

// Ampersand, double quote, apostrophe, less-than, greater-than, no-break
// space; the literal's own NUL ends the table.
const char kLegacyXMLStandardEntities[] = "&amp\0\"quot\0'apos\0<lt\0>gt\0\xA0nbsp\0";

namespace {

// The replacement of a reference named [name, name + length): its bytes in
// out, or -1 when it stays as written.
std::int32_t resolveLegacyReference(const char* name, std::int32_t length, char* out, const char* entities,
                                    std::int32_t swfVersion, bool useCodePage) {
  std::int32_t code = 0;
  const auto readInt = [](const char* digits, std::int32_t* value, std::int32_t radix) {
    return stringToIntRadix(digits, value, radix, false);
  };
  // A name starting with "#" that yields no number falls through to the table below, so it can
  // still match a record there.
  if (legacy_xml::numericReference(name, length, &code, readInt)) {
    // Codes above 255 are two bytes, high one first.
    char bytes[3] = {char(code & 0xFF), 0, 0};
    std::int32_t byteCount = 1;
    // Code 33440 (0x82A0) becomes the bytes 0x82, 0xA0, while 65 stays the single byte 0x41. Bits
    // above the low 16 are dropped. The third array element stays 0, so the array also works as a
    // C string for the conversion below.
    if (code > 255) {
      bytes[0] = char((code >> 8) & 0xFF);
      bytes[1] = char(code & 0xFF);
      byteCount = 2;
    }
    // Up to SWF 5 the bytes go out raw, with no conversion and whatever useCodePage says. A code
    // such as 256 gives a zero low byte, which makes decodeReferences keep the reference as
    // written.
    if (swfVersion <= 5) {
      std::memcpy(out, bytes, std::size_t(byteCount));
      return byteCount;
    }
    if (useCodePage) {
      char* utf8 = convertToUTF8(bytes, kSelectorSystemCodePage);
      const std::size_t n = std::strlen(utf8);
      // The caller's buffer holds 8 units. A longer conversion returns 0, not -1, so the reference
      // is then removed from the value instead of being kept.
      const std::int32_t written = n <= 8 ? std::int32_t(n) : 0;
      std::memcpy(out, utf8, std::size_t(written));
      Vxgc::systemFree(utf8);
      return written;
    }
    auto* bytesOut = reinterpret_cast<std::uint8_t*>(out);
    // The code is taken as one 16-bit unit: 233 gives the two bytes 0xC3 0xA9, but 0x1F600 is cut
    // to 0xF600 first. The end pointer limits the write to the same 8 bytes.
    return encodeUtf8CodePoint(char16_t(code), 0, bytesOut, bytesOut + 8);
  }
  // A null table is allowed and simply has no named references. A record is one replacement byte
  // followed by its name, so a 0 where that byte should stand ends the walk.
  for (const char* record = entities; record != nullptr && *record != 0;) {
    const char* entityName = record + 1;
    const std::size_t entityLength = std::strlen(entityName);
    // The lengths must agree first, because the comparison covers only length characters: without
    // this test "am" would match "amp". The name ends at a ";" and not at a NUL, so its length
    // cannot be measured with strlen.
    if (entityLength == std::size_t(length) && compareIgnoreCaseN(entityName, name, length) == 0) {
      out[0] = record[0];
      return 1;
    }
    // Steps over the name and its NUL: for "&amp" the name is 3 long, so the next record starts 4
    // bytes after the name's start.
    record = entityName + entityLength + 1;
  }
  return -1;
}

// Stores [start, end) as the token's value.
bool storeLegacyValue(LegacyXMLToken& token, const char* start, const char* end) {
  const std::size_t n = std::size_t(end - start);
  // Strictly less, to leave room for the NUL: 31 bytes fit inline, 32 go to the heap. The value
  // may point into the token itself, which a plain member copy of the token would not survive.
  if (n < std::size_t(LegacyXMLToken::kInlineCapacity)) {
    std::memcpy(token.inlineBuffer, start, n);
    token.inlineBuffer[n] = 0;
    token.value = token.inlineBuffer;
    return true;
  }
  token.value = legacy_xml::copyUnits(start, n);
  return token.value != nullptr;
}

// Fills the token from the scanner's ranges.
class LegacyTokenSink {
 public:
  LegacyTokenSink(LegacyXMLTokenizer& tokenizer, LegacyXMLToken& token, const char* entities)
      : m_tokenizer(tokenizer), m_token(token), m_entities(entities) {}

  LegacyXMLStatus range(LegacyXMLTokenType type, const char* start, const char* end) {
    // The type is set only after the value is stored, so a failed copy leaves the token with type
    // None and a null value.
    if (!storeLegacyValue(m_token, start, end)) return LegacyXMLStatus::OutOfMemory;
    m_token.type = type;
    if (type == LegacyXMLTokenType::Text) {
      // Condensing comes before decoding, so whitespace written as a reference survives: two
      // blanks followed by "&#32;" end up as two spaces, not one. The other range types keep their
      // text verbatim.
      if (m_tokenizer.condenseWhite) condenseLegacyXMLWhitespace(m_token.value);
      decode(m_token.value);
    }
    return LegacyXMLStatus::Ok;
  }
  LegacyXMLStatus tagName(const char* start, const char* end) {
    if (!storeLegacyValue(m_token, start, end)) return LegacyXMLStatus::OutOfMemory;
    // Decoding never lengthens the value, so it can work within the inline buffer or the exactly
    // sized heap copy.
    decode(m_token.value);
    m_token.type = LegacyXMLTokenType::Tag;
    return LegacyXMLStatus::Ok;
  }
  LegacyXMLStatus attribute(const char* nameStart, const char* nameEnd, const char* valueStart,
                            const char* valueEnd) {
    return legacy_xml::prependAttribute(m_token.attributes, nameStart, nameEnd, valueStart, valueEnd,
                                        [this](char* text) { decode(text); });
  }
  void setEmpty() { m_token.empty = true; }

 private:
  void decode(char* value) const {
    decodeLegacyXMLEntities(value, m_entities, m_tokenizer.swfVersion, m_tokenizer.useCodePage);
  }

  LegacyXMLTokenizer& m_tokenizer;
  LegacyXMLToken& m_token;
  const char* m_entities;
};

}  // namespace

// ---- LegacyXMLToken ----

void LegacyXMLToken::clear() {
  // The inline buffer is part of the token and must not reach systemFree. Nulling the value
  // afterwards lets clear run again, as it does when the destructor follows an explicit call.
  if (value != nullptr && value != inlineBuffer) Vxgc::systemFree(value);
  value = nullptr;
  legacy_xml::freeAttributes(attributes);
  type = LegacyXMLTokenType::None;
  empty = false;
}

const char* LegacyXMLToken::findAttribute(const char* name) const {
  // The returned pointer is the token's own copy and dies with the next clear, hence also with the
  // next getNext on this token.
  for (const LegacyXMLAttribute* a = attributes; a != nullptr; a = a->next) {
    if (equalsIgnoreCase(a->name, name)) return a->value;
  }
  return nullptr;
}

bool LegacyXMLToken::getAttributeInt(const char* name, std::int32_t* out) const {
  const char* text = findAttribute(name);
  // When the attribute is absent, out is not written, so a default stored there beforehand stays.
  return text != nullptr && stringToIntRadix(text, out, 10, false);
}

bool LegacyXMLToken::getAttributeNumber(const char* name, double* out) const {
  const char* text = findAttribute(name);
  return text != nullptr && stringToDouble(text, out, false);
}

// ---- LegacyXMLTokenizer ----

void LegacyXMLTokenizer::releaseSource() {
  // The cursor points into the source, so both are reset together; getNext tests only the source.
  Vxgc::systemFree(source);
  source = nullptr;
  cursor = nullptr;
}

void LegacyXMLTokenizer::init(char* text, std::int32_t version, bool codePage, bool copyText, bool skipWhite) {
  // The old source is freed before text is looked at, so text must not point into the buffer this
  // tokenizer already holds.
  releaseSource();
  if (text != nullptr) source = copyText ? duplicateString(text) : text;
  cursor = source;
  ignoreWhite = skipWhite;
  swfVersion = version;
  // Below SWF 6 the flag keeps its earlier value, which has no effect there:
  // resolveLegacyReference returns before testing it.
  if (version >= 6) useCodePage = codePage;
}

LegacyXMLStatus LegacyXMLTokenizer::getNext(LegacyXMLToken& token, const char* entities) {
  token.clear();
  // scanToken reads through the cursor at once, so a null source has to be answered here.
  if (source == nullptr) return LegacyXMLStatus::EndOfInput;
  LegacyTokenSink sink(*this, token, entities);
  return legacy_xml::scanToken(cursor, ignoreWhite, swfVersion, sink);
}

// ---- decoding ----

void decodeLegacyXMLEntities(char* value, const char* entities, std::int32_t swfVersion, bool useCodePage) {
  // The name passed in points into the value being rewritten, while out is a separate buffer, so
  // the resolver can write without disturbing the name it reads.
  legacy_xml::decodeReferences(value, [&](const char* name, std::int32_t length, char* out) {
    return resolveLegacyReference(name, length, out, entities, swfVersion, useCodePage);
  });
}

void condenseLegacyXMLWhitespace(char* value) {
  char* write = value;
  // Each run shrinks to one character and others are copied one for one, so write never overtakes
  // read. Runs at the ends are kept as one space, not trimmed: " \r\n a" becomes " a".
  for (const char* read = value; *read != 0;) {
    if (!legacy_xml::isSpace(*read)) {
      *write++ = *read++;
      continue;
    }
    while (legacy_xml::isSpace(*read)) ++read;
    *write++ = ' ';
  }
  *write = 0;
}
