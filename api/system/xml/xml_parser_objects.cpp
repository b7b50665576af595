// api/system/xml/xml_parser_objects.cpp: XMLParser over the VM's XML
// tokenizer, the XMLTag record it fills, and XMLNode's escapeXML.
#include "api/system/xml/xml_parser_objects.h"

#include <new>
#include <string>

#include "gc/system_alloc.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "vm/core/dud_core.h"
#include "vm/core/unicode_utils.h"

namespace zemplar {

// ---- XMLTagObject ----

XMLTagObject::XMLTagObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype), m_attrs(atom::kNullObject) {}

// m_attrs is a bare Atom, unlike the WriteBarrierRC that holds m_value, so no member destructor
// lets go of it. It has to be cleared by hand here.
XMLTagObject::~XMLTagObject() { DudCore::clearAtomField(&m_attrs); }

// The store goes through the barrier with the owning object, which a plain assignment to the Atom
// field would bypass.
void XMLTagObject::set_attrs(Atom value) { DudCore::atomWriteBarrier(playerCore()->getGC(), this, &m_attrs, value); }

// ---- XMLParserObject ----

XMLParserObject::~XMLParserObject() {
  // The destructor body runs before the members are destroyed, so the tokenizer goes while m_text
  // still holds the text it reads in place.
  releaseTokenizer();
  m_token.clear();
}

// Undoes the placement new of startParse: the destructor is called by hand and the memory goes
// back to the system allocator it came from, which a plain delete would not do. The pointer is
// nulled so that a second call does nothing and getNext reports the end of input.
void XMLParserObject::releaseTokenizer() {
  if (m_tokenizer == nullptr) return;
  m_tokenizer->~XMLTokenizer();
  Vxgc::systemFree(m_tokenizer);
  m_tokenizer = nullptr;
}

// The new tokenizer is built completely before the old one is released. A null source or a
// throwing constructor therefore leaves the parser reading its earlier text.
void XMLParserObject::startParse(String* source, bool ignoreWhite) {
  playerToplevel()->checkNull(source, "source");
  void* memory = Vxgc::systemAlloc(sizeof(XMLTokenizer), 0);
  XMLTokenizer* tokenizer = nullptr;
  try {
    tokenizer = new (memory) XMLTokenizer(playerCore(), source);
  } catch (...) {
    // Nothing owns the raw block yet when the constructor throws, so it is freed here before the
    // exception goes on.
    Vxgc::systemFree(memory);
    throw;
  }
  tokenizer->setSkipWhitespace(ignoreWhite);
  // The old tokenizer must go before m_text is replaced below, since it may still point into the
  // old text.
  releaseTokenizer();
  m_tokenizer = tokenizer;
  // The tokenizer reads the text in place (a copy when the source held a
  // NUL): this object keeps it alive.
  m_text = tokenizer->text();
}

// Copies the reused m_token into the caller's tag. A status other than Ok returns before the first
// setter, so the tag then keeps the values of the token before.
std::int32_t XMLParserObject::getNext(XMLTagObject* tag) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(tag, "tag");
  if (m_tokenizer == nullptr) return std::int32_t(XMLTokenStatus::EndOfInput);
  const XMLTokenStatus status = m_tokenizer->getNext(m_token);
  if (status != XMLTokenStatus::Ok) return std::int32_t(status);
  tag->set_type(std::uint32_t(m_token.type()));
  tag->set_value(m_token.text());
  tag->set_empty(m_token.isEmptyElement());
  // Starting from null makes a token without attributes overwrite the attrs a reused tag still has
  // from an earlier one.
  Atom attrs = atom::kNullObject;
  if (m_token.attributeCount() > 0) {
    // Each token with attributes gets its own object, so one that script kept from an earlier
    // token does not change when the next is read.
    ScriptObject* object = top->objectClass()->createPlainInstance();
    std::uint32_t cursor = 0;
    String* name = nullptr;
    String* value = nullptr;
    while (m_token.nextAttribute(cursor, name, value)) object->setAtomProperty(name->toAtom(), value->toAtom());
    attrs = object->toAtom();
  }
  tag->set_attrs(attrs);
  return std::int32_t(status);
}

// ---- XMLNodeClass ----

String* XMLNodeClass::escapeXML(String* value) {
  // Measured before anything grows: the escapes may make the text six
  // times as long.
  const std::size_t units = escapedUnits(value);
  // The size is tested before the buffer is reserved, so a result over the limit costs only the
  // counting pass.
  if (units > textUnitLimit()) playerToplevel()->throwError(1000);
  try {
    std::u16string out;
    out.reserve(units);
    appendEscaped(out, value);
    return playerCore()->newStringUTF16(out.data(), std::int32_t(out.size()));
  } catch (const std::bad_alloc&) {
    // A refused reservation or append surfaces as bad_alloc and is turned into the same script
    // error as an oversized result.
    playerToplevel()->throwError(1000);
  }
}

namespace {

// The length of one unit escaped.
[[nodiscard]] std::size_t escapedLength(char16_t c) {
  // These lengths must match the entities written by appendEscapedUnits, because escapeXML checks
  // the limit and reserves its buffer by them. For the three units a, ampersand, b the sum is 1 +
  // 5 + 1 = 7.
  switch (c) {
    case u'"':
    case u'\'':
      return 6;
    case u'&': return 5;
    case u'<':
    case u'>':
      return 4;
    default: return 1;
  }
}

// Serves both storage widths of a String by widening each unit to char16_t. The sum is a size_t
// because six times a large int32 count would not fit an int32.
template <typename Unit>
std::size_t escapedUnitsOf(const Unit* units, std::int32_t count) {
  std::size_t total = 0;
  for (std::int32_t i = 0; i < count; ++i) total += escapedLength(char16_t(units[i]));
  return total;
}

template <typename Unit>
void appendEscapedUnits(std::u16string& out, const Unit* units, std::int32_t count) {
  // This makes room for the unescaped length only; entities can still make the string grow beyond
  // it.
  out.reserve(out.size() + std::size_t(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const char16_t c = units[i];
    switch (c) {
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c; break;
    }
  }
}

}  // namespace

// Null counts as zero units, in step with appendEscaped, which appends nothing for it.
std::size_t XMLNodeClass::escapedUnits(const String* value) {
  if (value == nullptr) return 0;
  if (value->is8Bit()) return escapedUnitsOf(value->latin1Units(), value->length());
  return escapedUnitsOf(value->utf16Units(), value->length());
}

void XMLNodeClass::appendEscaped(std::u16string& out, const String* value) {
  if (value == nullptr) return;
  if (value->is8Bit()) {
    appendEscapedUnits(out, value->latin1Units(), value->length());
  } else {
    appendEscapedUnits(out, value->utf16Units(), value->length());
  }
}

}  // namespace zemplar
