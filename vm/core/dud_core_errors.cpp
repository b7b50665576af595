// vm/core/dud_core_errors.cpp: VM error messages (lookup, placeholders, the
// throw) and the texts that fill them: multinames and the XML escapes of
// element and attribute values.
#include <string>

#include "gc/gc_heap.h"

#include "vm/core/dud_core.h"
#include "vm/core/e4x_services.h"
#include "vm/core/error_messages.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/core/output_stream.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/string_views.h"

namespace zemplar {

namespace {

// Copies the converted text out of the temporary, which ends with this function. The explicit
// length keeps a zero byte inside the text from cutting the copy short.
[[nodiscard]] std::string utf8Of(String* s) {
  TempUtf8String text(s);
  return std::string(text.c_str(), std::size_t(text.length()));
}

// Just these four units count as whitespace: a no-break space (U+00A0), for one, is not trimmed.
[[nodiscard]] bool isXmlWhitespace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes s[start, end) with the escapes for; units without one go out as
// themselves.
template <typename Escape>
void writeEscaped(PrintWriter& out, const String* s, std::int32_t start, std::int32_t end, Escape&& escape) {
  for (std::int32_t i = start; i < end; ++i) {
    const char16_t c = s->codeUnitAt(i);
    // A null result from escape means that the unit has no replacement.
    if (const char* replacement = escape(c)) {
      out.writeCString(replacement);
    } else if (c < 0x80) {
      out.writeChar(char(c));
    } else {
      out.writeUnicodeChar(c);
    }
  }
}

}  // namespace

// With m_debugger null the text is the number alone, such as "Error #1047"; otherwise ": " and the
// message follow. An id missing from the index also yields the number alone.
String* DudCore::getErrorMessage(std::int32_t id) {
  String* text = String::concat(newConstantStringLatin1("Error #"), internInt(id));
  if (m_debugger == nullptr) return text;
  std::int32_t row = selectLanguage();
  // A language outside the table falls back to row 0, so the row index below stays in bounds.
  if (row < 0 || row >= kVmErrorLanguageCount) row = 0;
  String* message = lookupMessage(id, kVmErrorIndex, kVmErrorMessages[row], kVmErrorCount);
  if (message == nullptr) return text;
  return String::concat(String::concat(text, newConstantStringLatin1(": ")), message);
}

// Binary search, so index must be sorted by ascending id. Each entry gives the position of its
// text within row, which lets one index serve every language. With count 0, high starts at -1 and
// the result is null.
String* DudCore::lookupMessage(std::int32_t id, const MessageIndexEntry* index, const char* const* row,
                               std::int32_t count) {
  std::int32_t low = 0;
  std::int32_t high = count - 1;
  while (low <= high) {
    const std::int32_t middle = (low + high) / 2;
    const std::int32_t found = index[middle].id;
    if (found == id) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(row[index[middle].messageNumber]);
      return String::createUTF8(this, bytes, -1, String::kAutoWidth, false, true);
    }
    // With five entries the first probe is 2; a larger id there moves high to 1 and the next probe
    // to 0.
    if (found > id) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

// The text found for id serves as a format that the three texts fill. The exception carries UTF-8
// copies of the message and of the texts, so it does not rely on the strings built here.
void DudCore::throwErrorV(ErrorKind kind, std::int32_t id, String* text1, String* text2, String* text3) {
  VMErrorException error{kind, id, {}, {}};
  String* message = getErrorMessage(id);
  if (message != nullptr) {
    TempUtf8String format(message);
    TextBufferWriter filled(this);
    filled.writeFormat(format.c_str(), text1, text2, text3);
    if (filled.failed()) m_gc->getHeap()->abort();
    error.message.assign(filled.c_str(), std::size_t(filled.length()));
  }
  String* texts[3] = {text1, text2, text3};
  for (int i = 0; i < 3; ++i) {
    // A null text leaves its slot as initialised, and the texts after it keep their positions.
    if (texts[i] != nullptr) error.arguments[i] = utf8Of(texts[i]);
  }
  throw error;
}

String* DudCore::traitsToString(const Traits* t) {
  if (t == nullptr) return constantString(kStar);
  String* text = emptyString();
  // Traits derived from Class describe a class object. It is shown as "class " plus its instance
  // type, so t moves to itraits before the namespace and name are read.
  if (t->base() != nullptr && t->base() == builtinTraits(BuiltinType::Class) && t->itraits() != nullptr) {
    text = newStringLatin1("class ");
    t = t->itraits();
  }
  const Namespace* ns = t->ns();
  if (String* uri = ns != nullptr ? ns->getURI() : nullptr) {
    // An API-versioned URI ends in its version mark, which is not shown.
    const std::int32_t length = uri->length() - (hasAPIMarker(uri) ? 1 : 0);
    // For "a.b" plus a version mark, uri has 4 units and length is 3, which puts "a.b." before the
    // name. An empty URI, or one holding just the mark, adds no dot.
    if (length > 0)
      text = String::appendBuffer(String::append(text, String::substrByCount(uri, 0, length)), ".", 1, String::kWidth8);
  }
  return String::append(text, t->name() != nullptr ? t->name() : newStringLatin1("(null)"));
}

String* DudCore::methodNameToString(MethodInfo* method) {
  return method != nullptr ? method->getMethodName() : emptyString();
}

String* DudCore::multinameToString(const Multiname* name) {
  if (name == nullptr) return emptyString();
  return name->format(this, Multiname::kModeMessage);
}

// Trimming narrows the range and copies nothing: for " a<b\n" end drops from 5 to 4, start rises
// to 1, and the result is "a&lt;b". Quotes stay as they are, since they delimit nothing in element
// content.
String* DudCore::escapeElementValue(String* s, bool trim) {
  std::int32_t start = 0;
  std::int32_t end = s->length();
  if (trim) {
    while (end > 0 && isXmlWhitespace(s->codeUnitAt(end - 1))) --end;
    while (start < end && isXmlWhitespace(s->codeUnitAt(start))) ++start;
    // Reached by an empty string as well as by one of whitespace alone, where the first loop has
    // already brought end down to 0.
    if (start == end) return emptyString();
  }
  TextBufferWriter out(this);
  writeEscaped(out, s, start, end, [](char16_t c) -> const char* {
    switch (c) {
      case 0: return "&#x0;";
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      default: return nullptr;
    }
  });
  return out.toString();
}

// Tab, line feed and carriage return go out as character references because an XML parser
// normalises the raw characters to spaces in attribute values. Nothing is trimmed, and '>' may
// stand unescaped there.
String* DudCore::escapeAttributeValue(Atom value) {
  String* s = atomToString(value);
  TextBufferWriter out(this);
  writeEscaped(out, s, 0, s->length(), [](char16_t c) -> const char* {
    switch (c) {
      case 0: return "&#x0;";
      case '\t': return "&#x9;";
      case '\n': return "&#xA;";
      case '\r': return "&#xD;";
      case '"': return "&quot;";
      case '&': return "&amp;";
      case '<': return "&lt;";
      default: return nullptr;
    }
  });
  return out.toString();
}

// Null is answered before the switch, so the Object case does not have to deal with it. XML and
// XMLList objects are serialised as markup and must not be escaped again; other objects are
// converted to a string, trimmed and escaped.
String* DudCore::toXMLString(Atom value) {
  if (atom::isNull(value)) return constantString(kNull);
  switch (atom::kind(value)) {
    case AtomKind::Object:
      if (m_e4x != nullptr) {
        if (ScriptObject* xml = asXML(value)) return m_e4x->toXMLString(xml);
        if (ScriptObject* list = asXMLList(value)) return m_e4x->toXMLString(list);
      }
      return escapeElementValue(atomToString(value), true);
    case AtomKind::String:
    case AtomKind::Namespace:
      return escapeElementValue(atomToString(value), true);
    case AtomKind::Special:
      return constantString(kUndefined);
    default:
      // The remaining kinds are returned as converted, neither trimmed nor escaped.
      return atomToString(value);
  }
}

}  // namespace zemplar
