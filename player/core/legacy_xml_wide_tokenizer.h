// player/core/legacy_xml_wide_tokenizer.h: the 16-bit twin of the legacy
// XML tokenizer (legacy_xml_tokenizer.h), for the older script model's XML
// document parser. Same grammar and statuses, but a token's text is not
// copied: it is a span of the source (offset and length in 16-bit units),
// undecoded. Only attribute names and values are copied, and decoded with
// the fixed set of six named references (matched case-sensitively) and
// numeric ones. The source is the caller's and must outlive the parse.
#pragma once

#include <cstdint>

#include "player/core/legacy_xml_tokenizer.h"

// One attribute, with its own NUL-terminated 16-bit copies.
struct LegacyXMLWideAttribute {
  LegacyXMLWideAttribute* next;
  char16_t* name;
  char16_t* value;
};

class LegacyXMLWideToken {
 public:
  LegacyXMLWideToken() = default;
  ~LegacyXMLWideToken() { clear(); }
  LegacyXMLWideToken(const LegacyXMLWideToken&) = delete;
  LegacyXMLWideToken& operator=(const LegacyXMLWideToken&) = delete;

  // Type None, span and flags 0, attributes freed.
  void clear();

  LegacyXMLTokenType type = LegacyXMLTokenType::None;
  std::uint16_t empty = 0;     // 1: the tag ended with "/>"
  bool hasEntities = false;    // a text span holds "&"
  bool isEndTag = false;       // the tag name begins with "/"
  // Newest first: the list runs in reverse document order.
  LegacyXMLWideAttribute* attributes = nullptr;
  std::int32_t offset = 0;  // in units from the start of the source
  std::int32_t length = 0;  // in units
};

class LegacyXMLWideTokenizer {
 public:
  // The text (NUL-terminated, or null: EndOfInput at once) is read in
  // place; useCodePage is kept only from SWF 6 on.
  void init(const char16_t* text, std::int32_t swfVersion, bool useCodePage, bool ignoreWhite);

  // Clears the token and reads the next one into it (spans as the 8-bit
  // tokenizer's values: a declaration or DOCTYPE whole, a CDATA section's
  // content, a tag's name, a text up to the next "<").
  [[nodiscard]] LegacyXMLStatus getNext(LegacyXMLWideToken& token);

  const char16_t* source = nullptr;
  const char16_t* cursor = nullptr;
  bool ignoreWhite = false;
  std::int32_t swfVersion = 0;
  bool useCodePage = false;
};

// In-place decoding of a NUL-terminated 16-bit value: "amp", "apos", "gt",
// "lt", "nbsp", "quot" (exact case), "&#N;" and "&#xH;". Others, and numeric
// references that would write a zero unit, keep their "&".
void decodeLegacyXMLWideEntities(char16_t* value, std::int32_t swfVersion, bool useCodePage);
