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

#include "vm/core/dud_core.h"
#include "vm/core/output_stream.h"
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
    : m_core(core), m_settings(settings), m_public(publicNs) {
  Vxgc::GC* gc = core->getGC();
  m_namespaces = new (gc) E4XList(8);
  m_scratch = new (gc) E4XList(8);
}

XMLSerializer::~XMLSerializer() {
  delete m_namespaces;
  delete m_scratch;
}

AtomList& XMLSerializer::namespaces() const { return m_namespaces->atoms; }

void XMLSerializer::cutNamespaces(std::uint32_t length) {
  AtomList& list = namespaces();
  if (list.length() > length) list.splice(length, 0, list.length() - length, nullptr, 0);
}

// ---- markup ----

void XMLSerializer::writeMarkup(const E4XNode* node, std::int32_t indent, bool children) {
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
        if (open.element == child) m_core->throwErrorV(ErrorKind::TypeError, 1118);
      }
    }
    if (laysOut() && frame.indentChildren) m_out.push_back('\n');
    const std::int32_t childIndent = frame.childIndent;
    String* outputDefault = frame.outputDefault;
    writeNode(child, childIndent, children, outputDefault);
  }
  cutNamespaces(0);
}

void XMLSerializer::writeListMarkup(const E4XNode* const* items, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) m_out.push_back('\n');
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
        m_out.push_back(' ');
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
  m_out.push_back('<');
  writeName(prefix, local);

  for (std::uint32_t i = 0; i < element->numAttributes(); ++i) {
    const E4XNode* attribute = element->getAttributeAt(i);
    const String* attributeName = attribute != nullptr ? attribute->getLocalName() : nullptr;
    if (attributeName == nullptr) continue;
    String* attributeURI = attribute->getNameURI(m_public);
    const String* attributePrefix = prefixFor(attributeURI, true);
    m_out.push_back(' ');
    writeName(attributePrefix, attributeName);
    writeAscii("=\"");
    writeEscapedAttribute(attribute->getValue());
    m_out.push_back('"');
  }

  String* declaredDefault = nullptr;
  for (std::uint32_t i = declaredFrom; i < list.length(); ++i) {
    const Namespace* ns = namespaceAt(list, i);
    String* nsURI = ns->getURI();
    if (nsURI->length() == 0) continue;
    String* nsPrefix = prefixString(ns);
    writeAscii(" xmlns");
    if (nsPrefix != nullptr && nsPrefix->length() > 0) {
      m_out.push_back(':');
      writeRaw(nsPrefix);
    } else {
      declaredDefault = nsURI;
    }
    writeAscii("=\"");
    writeEscapedAttribute(nsURI);
    m_out.push_back('"');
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
  m_out.push_back('>');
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
    m_out.push_back('\n');
    if (frame.indent >= 1) writeSpaces(frame.indent);
  }
  writeAscii("</");
  const String* local = frame.element->getLocalName();
  writeName(frame.prefix, local != nullptr ? local : m_core->emptyString());
  m_out.push_back('>');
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

// ---- bytes ----

void XMLSerializer::writeUnit(char16_t unit) {
  if (unit < 0x80) {
    m_out.push_back(char(unit));
  } else if (unit < 0x800) {
    m_out.push_back(char(0xC0 | (unit >> 6)));
    m_out.push_back(char(0x80 | (unit & 0x3F)));
  } else {
    m_out.push_back(char(0xE0 | (unit >> 12)));
    m_out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
    m_out.push_back(char(0x80 | (unit & 0x3F)));
  }
}

void XMLSerializer::writeRaw(const String* s) {
  if (s == nullptr) return;
  const std::int32_t length = s->length();
  if (s->is8Bit()) {
    const std::uint8_t* units = s->latin1Units();
    for (std::int32_t i = 0; i < length; ++i) writeUnit(units[i]);
  } else {
    const char16_t* units = s->utf16Units();
    for (std::int32_t i = 0; i < length; ++i) writeUnit(units[i]);
  }
}

void XMLSerializer::writeName(const String* prefix, const String* local) {
  if (prefix != nullptr && prefix->length() > 0) {
    writeRaw(prefix);
    m_out.push_back(':');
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
  for (std::int32_t i = start; i < end; ++i) {
    const char16_t c = s->codeUnitAt(i);
    switch (c) {
      case 0: writeAscii("&#x0;"); break;
      case u'&': writeAscii("&amp;"); break;
      case u'<': writeAscii("&lt;"); break;
      case u'>': writeAscii("&gt;"); break;
      default: writeUnit(c); break;
    }
  }
}

void XMLSerializer::writeEscapedAttribute(const String* s) {
  if (s == nullptr) return;
  for (std::int32_t i = 0; i < s->length(); ++i) {
    const char16_t c = s->codeUnitAt(i);
    switch (c) {
      case 0: writeAscii("&#x0;"); break;
      case u'\t': writeAscii("&#x9;"); break;
      case u'\n': writeAscii("&#xA;"); break;
      case u'\r': writeAscii("&#xD;"); break;
      case u'"': writeAscii("&quot;"); break;
      case u'&': writeAscii("&amp;"); break;
      case u'<': writeAscii("&lt;"); break;
      default: writeUnit(c); break;
    }
  }
}

// ---- results ----

String* XMLSerializer::toString() const {
  return m_core->newStringUTF8(reinterpret_cast<const std::uint8_t*>(m_out.data()), std::int32_t(m_out.size()));
}

void XMLSerializer::flushTo(PrintWriter& writer) {
  writer.write(m_out.data(), std::int32_t(m_out.size()));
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
    for (std::int32_t j = 0; j < value->length(); ++j) text.push_back(value->codeUnitAt(j));
  }
  if (parts == 0) return core->emptyString();
  if (parts == 1) return only;
  return core->newStringUTF16(text.data(), std::int32_t(text.size()));
}

}  // namespace zemplar
