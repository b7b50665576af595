// api/system/xml/xml_parser_objects.h: the native halves of sprax.xml's
// package-internal XMLParser and XMLTag, the pull parser XMLDocument reads
// its tokens through, and the class object of XMLNode (escapeXML). A parser
// owns one VM XML tokenizer (vm/e4x/xml_tokenizer.h), outside the collector,
// and a counted reference to the text it reads; a tag is a plain record of
// the last token.
#pragma once

#include <cstdint>
#include <string>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"
#include "vm/e4x/xml_tokenizer.h"

namespace zemplar {

class XMLTagObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 140;

  XMLTagObject(VTable* ivtable, ScriptObject* prototype);
  ~XMLTagObject() override;

  std::uint32_t get_type() { return m_type; }
  void set_type(std::uint32_t value) { m_type = value; }
  bool get_empty() { return m_empty; }
  void set_empty(bool value) { m_empty = value; }
  String* get_value() { return m_value; }
  void set_value(String* value) { m_value = value; }
  Atom get_attrs() { return m_attrs; }
  void set_attrs(Atom value);

 private:
  std::uint32_t m_type = 0;
  bool m_empty = false;
  Vxgc::WriteBarrierRC<String> m_value;
  Atom m_attrs;  // a plain Object of the attributes, or null
};

class XMLParserObject final : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 139;

  XMLParserObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~XMLParserObject() override;

  // A new tokenizer over source up to its first NUL (TypeError 2007 naming
  // "source" for null), replacing any earlier one; whitespace before tokens
  // is skipped when ignoreWhite is set, texts are never trimmed.
  void startParse(String* source, bool ignoreWhite);
  // The tokenizer's status for the next token (TypeError 2007 naming "tag"
  // for null). Only status 0 changes the tag: type, value, empty, and attrs
  // (a new Object of the attributes in document order, a repeated name
  // keeping its last value; null without attributes). -1 before any
  // startParse and after the end.
  std::int32_t getNext(XMLTagObject* tag);

 private:
  void releaseTokenizer();

  XMLTokenizer* m_tokenizer = nullptr;  // from Vxgc::systemAlloc
  Vxgc::WriteBarrierRC<String> m_text;  // what m_tokenizer reads
  XMLToken m_token;                     // the last token, reused
};

class XMLParserClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = XMLParserObject::kPlayerClassId;

  explicit XMLParserClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(XMLParserObject))) XMLParserObject(ivtable, prototype);
  }
};

class XMLTagClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = XMLTagObject::kPlayerClassId;

  explicit XMLTagClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(XMLTagObject))) XMLTagObject(ivtable, prototype);
  }
};

// The class object of sprax.xml.XMLNode; its instances are compiled objects.
class XMLNodeClass final : public PlayerClassClosure {
 public:
  static constexpr std::uint32_t kPlayerClassId = 137;

  explicit XMLNodeClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }

  // The text with "&", "<", ">", the double quote and the apostrophe
  // replaced by their entity references; every other unit (U+00A0
  // included) unchanged. Null gives the empty string. Error 1000 when the
  // result would pass textUnitLimit or the system refuses its buffer.
  String* escapeXML(String* value);
  // The same escaping appended to out; nothing for null.
  static void appendEscaped(std::u16string& out, const String* value);
  // The units appendEscaped adds for value (up to six per unit).
  [[nodiscard]] static std::size_t escapedUnits(const String* value);
};

}  // namespace zemplar
