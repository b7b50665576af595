// vm/e4x/xml_tokenizer.h: zemplar::XMLTokenizer cuts XML text into tags,
// texts, CDATA sections, comments, processing instructions, DOCTYPE and XML
// declarations, decoding character references in names, attribute values
// and texts; the scanning rules themselves are xml_scanner.h's. It checks
// no nesting or names (the tree builder's business) and never throws:
// every problem is a status. Token types and statuses are
// numbers scripts see through the XML parser class, so they never change.
//
// The tokenizer reads the String's units in place; its owner keeps the
// String alive. Tokens are collected objects (their strings are counted).
// The core's entity table (six named references) is made by the first
// tokenizer of a core and kept for the core's life.
#pragma once

#include <cstdint>

#include "gc/vxgc.h"
#include "vm/core/atom_list.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"
#include "vm/e4x/xml_scanner.h"

namespace zemplar {

class DudCore;

// One token. Make with new (gc) and release with delete (or leave to the
// collector).
class XMLToken : public Vxgc::GCObject {
 public:
  XMLToken() = default;
  XMLToken(const XMLToken&) = delete;
  XMLToken& operator=(const XMLToken&) = delete;

  [[nodiscard]] String* text() const { return m_text; }
  [[nodiscard]] XMLTokenType type() const { return m_type; }
  // A start tag closed by "/>".
  [[nodiscard]] bool isEmptyElement() const { return m_emptyElement; }
  [[nodiscard]] std::uint32_t attributeCount() const { return m_attributes.length() / 2; }
  // The pair at cursor (0, 2, 4, ...) in document order; advances cursor by
  // two. False at the end.
  bool nextAttribute(std::uint32_t& cursor, String*& name, String*& value) const;

  // Text null, type None, no attributes (their storage stays for reuse).
  void clear();

 private:
  friend class XMLTokenizer;
  void addAttribute(String* name, String* value);

  Vxgc::WriteBarrierRC<String> m_text;
  XMLTokenType m_type = XMLTokenType::None;
  bool m_emptyElement = false;
  // name, value, name, value ... (string atoms).
  AtomList m_attributes;
};

// Lives on the stack or in collected memory, where the collector sees the
// text it reads (a copy cut at a NUL is held only here).
class XMLTokenizer {
 public:
  // Reads text up to its first NUL unit. Both flags start cleared.
  XMLTokenizer(DudCore* core, String* text);
  XMLTokenizer(const XMLTokenizer&) = delete;
  XMLTokenizer& operator=(const XMLTokenizer&) = delete;

  // Position 0 and the skip-whitespace flag; the trim flag stays.
  void reset(bool skipWhitespace);
  // Whitespace between tokens is skipped.
  void setSkipWhitespace(bool on) { m_skipWhitespace = on; }
  // With skip-whitespace also set, texts lose their trailing whitespace.
  void setTrim(bool on) { m_trim = on; }
  // Texts of fewer units than this come interned (none by default); equal
  // short texts then share one string and cost no new one.
  void setInternTextsShorterThan(std::int32_t length) { m_internTextsBelow = length; }
  [[nodiscard]] std::int32_t position() const { return m_position; }
  [[nodiscard]] String* text() const { return m_string; }

  // The next token; on Ok the token is filled and the position stands
  // after it, otherwise the position is where scanning stopped.
  [[nodiscard]] XMLTokenStatus getNext(XMLToken& token);

  // Units [start, end) with character references decoded (numeric ones in
  // decimal or lower-case-x hexadecimal with upper-case digits, at most
  // 0xFFFF; the six named ones); unresolved references stay as written.
  // Interned on request.
  [[nodiscard]] String* unescape(std::int32_t start, std::int32_t end, bool intern);

  // The XML whitespace: space, tab, line feed, carriage return.
  [[nodiscard]] static bool isWhitespace(char16_t c) { return xml_scan::isWhitespace(c); }

 private:
  template <typename Char>
  XMLTokenStatus scan(const Char* units, XMLToken& token);
  template <typename Char>
  String* decode(const Char* units, std::int32_t start, std::int32_t end, std::int32_t firstAmpersand, bool intern);
  void ensureEntityTable();

  DudCore* m_core;
  String* m_string;
  StringDataPointer m_text;
  std::int32_t m_length;
  std::int32_t m_position = 0;
  bool m_skipWhitespace = false;
  bool m_trim = false;
  std::int32_t m_internTextsBelow = 0;
};

}  // namespace zemplar
