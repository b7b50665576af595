// player/core/legacy_xml_tokenizer.h: the player's own lenient XML tokenizer
// over 8-bit text (UTF-8 from SWF 6 on, the system code page below), which
// the older script model's XML, its variable loading and the player's own
// readers of markup share. It cuts a NUL-terminated document into a flat
// stream of tags with their attributes, texts, XML declarations, DOCTYPE
// blocks and CDATA sections, checks only what it needs to find token
// boundaries, and reports the first structural problem as a status. Tree
// building is the callers' business. Every token value and attribute is a
// copy owned by the token; entities are decoded with a table the caller
// supplies. Its 16-bit twin is legacy_xml_wide_tokenizer.h; the E4X
// tokenizer (vm/e4x/xml_tokenizer.h) is a different one with other rules.
#pragma once

#include <cstdint>

// Statuses of both legacy tokenizers' getNext; scripts of the older model
// see these numbers.
enum class LegacyXMLStatus : std::int32_t {
  Ok = 0,
  EndOfInput = -1,  // also: no source
  UnterminatedCDATA = -2,
  UnterminatedXMLDeclaration = -3,
  UnterminatedDoctype = -4,
  UnterminatedComment = -5,
  // An empty tag name, the end inside a tag, an attribute without "=" or
  // an opening quote, or "=" where an attribute name should start.
  MalformedTag = -6,
  OutOfMemory = -7,
  // A "<" in the value, the end before its closing quote, or (up to SWF 6)
  // a line break in it.
  BadAttributeValue = -8,
};

// Token types of both legacy tokenizers (2 is never produced).
enum class LegacyXMLTokenType : std::int32_t {
  None = 0,
  Tag = 1,             // the name; an end tag's keeps its leading "/"
  Text = 3,            // up to the next "<"
  XMLDeclaration = 4,  // "<?xml" to "?>", both included
  Doctype = 5,         // "<!DOCTYPE" to its closing ">", both included
  CDATA = 6,           // the content between "<![CDATA[" and "]]>"
};

// One attribute: a node of the token's list, with its own copies.
struct LegacyXMLAttribute {
  LegacyXMLAttribute* next;
  char* name;
  char* value;
};

// The standard entity table: records of one replacement byte and a
// NUL-terminated name, ended by a 0 byte. Names match ignoring ASCII case;
// "nbsp" gives the byte 0xA0 also in UTF-8 text.
extern const char kLegacyXMLStandardEntities[];

class LegacyXMLToken {
 public:
  static constexpr std::int32_t kInlineCapacity = 32;  // a value of up to 31 bytes and its NUL

  LegacyXMLToken() = default;
  ~LegacyXMLToken() { clear(); }
  LegacyXMLToken(const LegacyXMLToken&) = delete;
  LegacyXMLToken& operator=(const LegacyXMLToken&) = delete;

  // Frees a heap value and every attribute; value null, type None.
  void clear();

  // The first attribute of the list (so the last one written in the
  // document) whose name equals name ignoring ASCII case; null when none.
  [[nodiscard]] const char* findAttribute(const char* name) const;
  // The attribute read as a decimal integer (blanks and a sign first, up to
  // the first non-digit, at least one digit); false when absent or no number.
  [[nodiscard]] bool getAttributeInt(const char* name, std::int32_t* out) const;
  // The attribute read as a decimal number, lenient as getAttributeInt.
  [[nodiscard]] bool getAttributeNumber(const char* name, double* out) const;

  [[nodiscard]] bool valueIsInline() const { return value != nullptr && value == inlineBuffer; }

  char inlineBuffer[kInlineCapacity] = {};
  char* value = nullptr;  // inlineBuffer or a heap copy; null when cleared
  LegacyXMLTokenType type = LegacyXMLTokenType::None;
  bool empty = false;  // the tag ended with "/>"
  // Newest first: the list runs in reverse document order.
  LegacyXMLAttribute* attributes = nullptr;
};

// One parse: init, then getNext until a nonzero status. The tokenizer owns
// its source (a copy, or a buffer from Vxgc::systemAlloc handed over) and
// frees it on the next init or when it dies.
class LegacyXMLTokenizer {
 public:
  LegacyXMLTokenizer() = default;
  ~LegacyXMLTokenizer() { releaseSource(); }
  LegacyXMLTokenizer(const LegacyXMLTokenizer&) = delete;
  LegacyXMLTokenizer& operator=(const LegacyXMLTokenizer&) = delete;

  // With copyText the text is copied, otherwise the tokenizer takes it
  // (a Vxgc::systemAlloc buffer). useCodePage is kept only from SWF 6 on.
  // A null text leaves no source: getNext answers EndOfInput.
  void init(char* text, std::int32_t swfVersion, bool useCodePage, bool copyText, bool ignoreWhite);

  // Clears the token and reads the next one into it. On an error the token
  // keeps what was stored before the problem (a tag's name and attributes).
  // entities: a table in the format of kLegacyXMLStandardEntities.
  [[nodiscard]] LegacyXMLStatus getNext(LegacyXMLToken& token, const char* entities);

  char* source = nullptr;
  const char* cursor = nullptr;  // next byte to read; never past the NUL
  bool ignoreWhite = false;      // skip whitespace-only runs between markup
  std::int32_t swfVersion = 0;
  bool useCodePage = false;  // numeric references are code-page codes (SWF 6 on)
  // Runs of whitespace in texts become one space; the caller sets it.
  bool condenseWhite = false;

 private:
  void releaseSource();
  LegacyXMLStatus readTag(LegacyXMLToken& token, const char* entities);
  LegacyXMLStatus readAttribute(LegacyXMLToken& token, const char* entities);
};

// In-place entity decoding of a NUL-terminated value (the result is never
// longer): references of the table, decimal "&#N;" and "&#xH;". Unknown or
// unterminated references, and numeric ones that would write a NUL byte,
// keep their "&". Linear in the value's length.
void decodeLegacyXMLEntities(char* value, const char* entities, std::int32_t swfVersion, bool useCodePage);
// Every run of space, tab, LF and CR becomes one space, in place.
void condenseLegacyXMLWhitespace(char* value);
