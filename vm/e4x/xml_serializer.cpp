// vm/e4x/xml_serializer.cpp: markup of nodes and E4X ToString.
//
// Namespace declarations: each element declares the in-scope namespaces not
// yet declared on the written path, and prefixes for names whose namespace
// has none. A namespace list entry followed by a later one with the same
// prefix is out of scope (the later one redeclared the prefix); lookups skip
// such entries. Beyond what the layout rules ask, three cases keep the text
// faithful to the tree: a name is never written with a prefix that a nearer
// declaration rebinds; an attribute in a namespace always gets a prefix (the
// default namespace does not apply to attributes); and an element without
// namespace under a written non-empty default declares xmlns="". URIs in
// declarations are escaped like attribute values.
#include "vm/e4x/xml_serializer.h"

#include <cassert>
#include <climits>
#include <new>

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/output_stream.h"
#include "vm/core/unicode_utils.h"
#include "vm/e4x/e4x_name_utils.h"

namespace zemplar {

namespace {

[[nodiscard]] bool isXmlWhitespace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[nodiscard]] String* prefixString(const Namespace* ns) {
  const Atom prefix = ns->getPrefix();
  return atom::isNonNull(prefix, AtomKind::String) ? atom::pointer<String>(prefix) : nullptr;
}

}  // namespace

XMLSerializer::XMLSerializer(DudCore* core, const XMLSettings& settings, Namespace* publicNs)
    : m_core(core), m_settings(settings), m_public(publicNs), m_limit(outputUnitLimit()) {
  Vxgc::GC* gc = core->getGC();
  m_namespaces = new (gc) E4XList(8);
  m_scratch = new (gc) E4XList(8);
}

XMLSerializer::~XMLSerializer() {
  delete m_namespaces;
  delete m_scratch;
}

AtomList& XMLSerializer::namespaces() const { return m_namespaces->atoms; }

std::size_t XMLSerializer::outputUnitLimit() { return textUnitLimit(); }

void XMLSerializer::reserveUnits(std::size_t count) {
  if (count > m_limit || m_out.size() > m_limit - count) raiseError(m_core, nullptr, ErrorKind::Error, 1000);
}

void XMLSerializer::cutNamespaces(std::uint32_t length) {
  AtomList& list = namespaces();
  if (list.length() > length) list.splice(length, 0, list.length() - length, nullptr, 0);
}

// ---- markup ----

void XMLSerializer::writeMarkup(const E4XNode* node, std::int32_t indent, bool children) {
  try {
    writeMarkupUnguarded(node, indent, children);
  } catch (const std::bad_alloc&) {
    // The system refused the buffer short of the bound: the same error.
    m_out.clear();
    m_out.shrink_to_fit();
    raiseError(m_core, nullptr, ErrorKind::Error, 1000);
  }
}

void XMLSerializer::writeMarkupUnguarded(const E4XNode* node, std::int32_t indent, bool children) {
  cutNamespaces(0);
  m_path.clear();
  writeNode(node, indent, children, m_core->emptyString());
  while (!m_path.empty()) {
    Frame& frame = m_path.back();
    cutNamespaces(frame.listLength);
    if (frame.next >= frame.element->numChildren()) {
      writeEndTag(frame);
      m_path.pop_back();
      continue;
    }
    const E4XNode* child = frame.element->getChildAt(frame.next++);
    if (child == nullptr) continue;
    if (child->isElement() && child->getParent() != frame.element) {
      // Listed by a parent it has left: it may be on the path (a loop).
      for (const Frame& open : m_path) {
        if (open.element == child) raiseError(m_core, nullptr, ErrorKind::TypeError, 1118);
      }
    }
    if (laysOut() && frame.indentChildren) m_out.push_back(u'\n');
    const std::int32_t childIndent = frame.childIndent;
    String* outputDefault = frame.outputDefault;
    writeNode(child, childIndent, children, outputDefault);
  }
  cutNamespaces(0);
}

void XMLSerializer::writeListMarkup(const E4XNode* const* items, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) m_out.push_back(u'\n');
    writeMarkup(items[i], 0, true);
  }
}

void XMLSerializer::writeNode(const E4XNode* node, std::int32_t indent, bool children, String* outputDefault) {
  if (laysOut() && indent >= 1) writeSpaces(indent);
  switch (node->getKind()) {
    case E4XNodeKind::Text:
      writeEscapedText(node->getValue(), laysOut());
      return;
    case E4XNodeKind::CDATA:
      writeAscii("<![CDATA[");
      writeRaw(node->getValue());
      writeAscii("]]>");
      return;
    case E4XNodeKind::Attribute:
      writeEscapedAttribute(node->getValue());
      return;
    case E4XNodeKind::Comment:
      writeAscii("<!--");
      writeRaw(node->getValue());
      writeAscii("-->");
      return;
    case E4XNodeKind::ProcessingInstruction:
      writeAscii("<?");
      if (const String* target = node->getLocalName()) {
        writeRaw(target);
        m_out.push_back(u' ');
      }
      writeRaw(node->getValue());
      writeAscii("?>");
      return;
    case E4XNodeKind::Element:
      writeStartTag(node, indent, children, outputDefault);
      return;
  }
}

void XMLSerializer::writeStartTag(const E4XNode* element, std::int32_t indent, bool children,
                                  String* outputDefault) {
  AtomList& list = namespaces();
  const std::uint32_t declaredFrom = list.length();
  if (m_path.empty()) {
    // The top element declares everything in scope where it stands.
    AtomList& scope = m_scratch->atoms;
    element->collectInScopeNamespaces(scope);
    for (std::uint32_t i = 0; i < scope.length(); ++i) {
      Namespace* ns = namespaceAt(scope, i);
      if (!holdsInScope(ns)) list.push(ns->toAtom());
    }
    scope.splice(0, 0, scope.length(), nullptr, 0);
  } else if (const AtomList* declarations = element->getNamespaces()) {
    // Below the top, whatever the ancestors have in scope is in the list
    // already: only the element's own declarations can be new. (This keeps
    // each element's cost independent of its depth.)
    for (std::uint32_t i = 0; i < declarations->length(); ++i) {
      Namespace* ns = namespaceAt(*declarations, i);
      if (!holdsInScope(ns)) list.push(ns->toAtom());
    }
  }

  String* local = element->getLocalName();
  if (local == nullptr) local = m_core->emptyString();
  String* uri = element->getNameURI(m_public);
  if (uri == nullptr) uri = m_core->emptyString();
  String* prefix = prefixFor(uri, false);
  m_out.push_back(u'<');
  writeName(prefix, local);

  for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
    const E4XNode* attribute = element->getAttributeAt(i);
    const String* attributeName = attribute != nullptr ? attribute->getLocalName() : nullptr;
    if (attributeName == nullptr) continue;
    String* attributeURI = attribute->getNameURI(m_public);
    const String* attributePrefix = prefixFor(attributeURI, true);
    m_out.push_back(u' ');
    writeName(attributePrefix, attributeName);
    writeAscii("=\"");
    writeEscapedAttribute(attribute->getValue());
    m_out.push_back(u'"');
  }

  String* declaredDefault = nullptr;
  for (std::uint32_t i = declaredFrom; i < list.length(); ++i) {
    const Namespace* ns = namespaceAt(list, i);
    String* nsURI = ns->getURI();
    if (nsURI->length() == 0) continue;
    String* nsPrefix = prefixString(ns);
    writeAscii(" xmlns");
    if (nsPrefix != nullptr && nsPrefix->length() > 0) {
      m_out.push_back(u':');
      writeRaw(nsPrefix);
    } else {
      declaredDefault = nsURI;
    }
    writeAscii("=\"");
    writeEscapedAttribute(nsURI);
    m_out.push_back(u'"');
  }
  String* childDefault = declaredDefault != nullptr ? declaredDefault : outputDefault;
  if (declaredDefault == nullptr && prefix->length() == 0 && uri->length() == 0 && outputDefault->length() > 0) {
    // An element without namespace under a written default namespace.
    writeAscii(" xmlns=\"\"");
    list.push(m_core->publicNamespace()->toAtom());
    childDefault = m_core->emptyString();
  }

  const std::uint32_t count = element->numChildren();
  if (count == 0) {
    writeAscii("/>");
    return;
  }
  m_out.push_back(u'>');
  if (!children) return;
  const E4XNode* first = element->getChildAt(0);
  const bool indentChildren =
      !(count == 1 && first != nullptr && (first->isKind(E4XNodeKind::Text) || first->isKind(E4XNodeKind::CDATA)));
  const std::int32_t childIndent =
      m_settings.prettyPrinting() && indentChildren ? indent + m_settings.prettyIndent : 0;
  m_path.push_back({element, 0, list.length(), indent, childIndent, indentChildren, prefix, childDefault});
}

void XMLSerializer::writeEndTag(const Frame& frame) {
  if (laysOut() && frame.indentChildren) {
    m_out.push_back(u'\n');
    if (frame.indent >= 1) writeSpaces(frame.indent);
  }
  writeAscii("</");
  const String* local = frame.element->getLocalName();
  writeName(frame.prefix, local != nullptr ? local : m_core->emptyString());
  m_out.push_back(u'>');
}

// ---- namespaces ----

bool XMLSerializer::isShadowed(std::uint32_t index) const {
  const AtomList& list = namespaces();
  const Atom prefix = namespaceAt(list, index)->getPrefix();
  for (std::uint32_t j = index + 1; j < list.length(); ++j) {
    if (samePrefix(namespaceAt(list, j)->getPrefix(), prefix)) return true;
  }
  return false;
}

Namespace* XMLSerializer::findInScope(const String* uri, bool forAttribute) const {
  const AtomList& list = namespaces();
  const bool needsPrefix = forAttribute && uri->length() > 0;
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    Namespace* ns = namespaceAt(list, i);
    if (!sameURI(ns->getURI(), uri)) continue;
    if (needsPrefix && !isNonEmptyPrefix(ns->getPrefix())) continue;
    if (isShadowed(i)) continue;
    return ns;
  }
  return nullptr;
}

bool XMLSerializer::holdsInScope(const Namespace* ns) const {
  const AtomList& list = namespaces();
  for (std::uint32_t i = 0; i < list.length(); ++i) {
    const Namespace* held = namespaceAt(list, i);
    if (sameURI(held->getURI(), ns->getURI()) && samePrefix(held->getPrefix(), ns->getPrefix()) && !isShadowed(i)) {
      return true;
    }
  }
  return false;
}

Namespace* XMLSerializer::choosePrefix(String* uri, bool forAttribute) const {
  const AtomList& list = namespaces();
  Vxgc::GC* gc = m_core->getGC();
  if (!forAttribute) {
    bool defaultTaken = false;
    for (std::uint32_t i = 0; i < list.length() && !defaultTaken; ++i) {
      defaultTaken = isEmptyPrefix(namespaceAt(list, i)->getPrefix());
    }
    if (!defaultTaken) return new (gc) Namespace(m_core->emptyString()->toAtom(), uri, Namespace::kPublic);
  }
  // Every list holds fewer entries than there are names of some length, so
  // the search ends.
  char name[16];
  for (std::int32_t letters = 3;; ++letters) {
    std::uint64_t combinations = 1;
    for (std::int32_t i = 0; i < letters; ++i) combinations *= 26;
    for (std::uint64_t k = 0; k < combinations; ++k) {
      std::uint64_t rest = k;
      for (std::int32_t i = letters - 1; i >= 0; --i) {
        name[i] = char('a' + rest % 26);
        rest /= 26;
      }
      bool taken = false;
      for (std::uint32_t i = 0; i < list.length() && !taken; ++i) {
        const String* used = prefixString(namespaceAt(list, i));
        taken = used != nullptr && used->equalsLatin1(name, letters);
      }
      if (!taken) {
        String* prefix = m_core->internStringLatin1(name, letters);
        return new (gc) Namespace(prefix->toAtom(), uri, Namespace::kPublic);
      }
    }
  }
}

String* XMLSerializer::prefixFor(String* uri, bool forAttribute) {
  Namespace* ns = findInScope(uri, forAttribute);
  if (ns == nullptr) ns = m_core->newNamespace(uri, Namespace::kPublic);
  if (ns->getPrefix() == atom::kUndefined) {
    ns = choosePrefix(uri, forAttribute);
    namespaces().push(ns->toAtom());
  }
  String* prefix = prefixString(ns);
  return prefix != nullptr ? prefix : m_core->emptyString();
}

// ---- units ----

namespace {

// Appends units [start, end) of s, each unit that escape maps replaced by
// its text; runs without such units go in one piece. False, with part of
// the text appended, when the result would pass limit units.
template <typename Char, typename Escape>
bool appendEscaped(std::u16string& out, std::size_t limit, const Char* units, std::int32_t start, std::int32_t end,
                   Escape&& escape) {
  const auto fits = [&](std::size_t count) { return count <= limit && out.size() <= limit - count; };
  std::int32_t run = start;
  for (std::int32_t i = start; i < end; ++i) {
    const char* replacement = escape(char16_t(units[i]));
    if (replacement == nullptr) continue;
    const std::size_t length = std::char_traits<char>::length(replacement);
    if (!fits(std::size_t(i - run) + length)) return false;
    out.append(units + run, units + i);
    for (; *replacement != 0; ++replacement) out.push_back(char16_t(*replacement));
    run = i + 1;
  }
  if (!fits(std::size_t(end - run))) return false;
  out.append(units + run, units + end);
  return true;
}

template <typename Escape>
bool appendEscaped(std::u16string& out, std::size_t limit, const String* s, std::int32_t start, std::int32_t end,
                   Escape&& escape) {
  if (s->is8Bit()) return appendEscaped(out, limit, s->latin1Units(), start, end, escape);
  return appendEscaped(out, limit, s->utf16Units(), start, end, escape);
}

const char* textEscape(char16_t c) {
  switch (c) {
    case 0: return "&#x0;";
    case u'&': return "&amp;";
    case u'<': return "&lt;";
    case u'>': return "&gt;";
    default: return nullptr;
  }
}

const char* attributeEscape(char16_t c) {
  switch (c) {
    case 0: return "&#x0;";
    case u'\t': return "&#x9;";
    case u'\n': return "&#xA;";
    case u'\r': return "&#xD;";
    case u'"': return "&quot;";
    case u'&': return "&amp;";
    case u'<': return "&lt;";
    default: return nullptr;
  }
}

}  // namespace

void XMLSerializer::writeRaw(const String* s) {
  if (s == nullptr) return;
  reserveUnits(std::size_t(s->length()));
  if (s->is8Bit()) {
    m_out.append(s->latin1Units(), s->latin1Units() + s->length());
  } else {
    m_out.append(s->utf16Units(), std::size_t(s->length()));
  }
}

void XMLSerializer::writeName(const String* prefix, const String* local) {
  if (prefix != nullptr && prefix->length() > 0) {
    writeRaw(prefix);
    m_out.push_back(u':');
  }
  writeRaw(local);
}

void XMLSerializer::writeEscapedText(const String* s, bool trim) {
  if (s == nullptr) return;
  std::int32_t start = 0;
  std::int32_t end = s->length();
  if (trim) {
    while (end > 0 && isXmlWhitespace(s->codeUnitAt(end - 1))) --end;
    while (start < end && isXmlWhitespace(s->codeUnitAt(start))) ++start;
  }
  if (!appendEscaped(m_out, m_limit, s, start, end, textEscape)) raiseError(m_core, nullptr, ErrorKind::Error, 1000);
}

void XMLSerializer::writeEscapedAttribute(const String* s) {
  if (s != nullptr && !appendEscaped(m_out, m_limit, s, 0, s->length(), attributeEscape))
    raiseError(m_core, nullptr, ErrorKind::Error, 1000);
}

// ---- results ----

String* XMLSerializer::toString() const {
  if (m_out.size() > std::size_t(INT_MAX)) raiseError(m_core, nullptr, ErrorKind::Error, 1000);
  return m_core->newStringUTF16(m_out.data(), std::int32_t(m_out.size()));
}

std::string XMLSerializer::toUTF8() const {
  std::string bytes;
  bytes.reserve(m_out.size());
  for (const char16_t unit : m_out) {
    if (unit < 0x80) {
      bytes.push_back(char(unit));
    } else if (unit < 0x800) {
      bytes.push_back(char(0xC0 | (unit >> 6)));
      bytes.push_back(char(0x80 | (unit & 0x3F)));
    } else {
      bytes.push_back(char(0xE0 | (unit >> 12)));
      bytes.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
      bytes.push_back(char(0x80 | (unit & 0x3F)));
    }
  }
  return bytes;
}

void XMLSerializer::flushTo(PrintWriter& writer) {
  const std::string bytes = toUTF8();
  writer.write(bytes.data(), std::int32_t(bytes.size()));
  m_out.clear();
}

String* XMLSerializer::toXMLString(DudCore* core, const E4XNode* node, const XMLSettings& settings,
                                   Namespace* publicNs) {
  XMLSerializer serializer(core, settings, publicNs);
  serializer.writeMarkup(node);
  return serializer.toString();
}

String* XMLSerializer::toE4XString(DudCore* core, const E4XNode* node, const XMLSettings& settings,
                                   Namespace* publicNs) {
  const E4XNodeKind kind = node->getKind();
  if (kind == E4XNodeKind::Attribute || kind == E4XNodeKind::Text || kind == E4XNodeKind::CDATA) {
    String* value = node->getValue();
    return value != nullptr ? value : core->emptyString();
  }
  if (kind != E4XNodeKind::Element || !node->hasSimpleContent()) return toXMLString(core, node, settings, publicNs);
  std::u16string text;
  String* only = nullptr;
  std::uint32_t parts = 0;
  for (std::uint32_t i = 0; i < node->numChildren(); ++i) {
    const E4XNode* child = node->getChildAt(i);
    if (child == nullptr || child->isKind(E4XNodeKind::Comment) ||
        child->isKind(E4XNodeKind::ProcessingInstruction)) {
      continue;
    }
    String* value = child->getValue();
    if (value == nullptr) continue;
    if (parts++ == 0) only = value;
    if (text.size() + std::size_t(value->length()) > std::size_t(INT_MAX))
      raiseError(core, nullptr, ErrorKind::Error, 1000);
    for (std::int32_t j = 0; j < value->length(); ++j) text.push_back(value->codeUnitAt(j));
  }
  if (parts == 0) return core->emptyString();
  if (parts == 1) return only;
  return core->newStringUTF16(text.data(), std::int32_t(text.size()));
}

}  // namespace zemplar
