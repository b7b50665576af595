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

// Generated prefixes are three or more lower-case letters, ordered by
// length, then alphabetically: ordinal 0 is aaa, 26^3 is aaaa. Prefixes of
// up to this many letters are tracked; no list holds enough names to need
// longer ones.
constexpr std::int32_t kMaxGeneratedLetters = 13;

// 1 + the ordinal of prefix when it has the generated form; 0 otherwise.
[[nodiscard]] std::uint64_t generatedOrdinal(const String* prefix) {
  if (prefix == nullptr) return 0;
  const std::int32_t letters = prefix->length();
  if (letters < 3 || letters > kMaxGeneratedLetters) return 0;
  std::uint64_t offset = 0;
  std::uint64_t span = 26 * 26 * 26;
  for (std::int32_t shorter = 3; shorter < letters; ++shorter) {
    offset += span;
    span *= 26;
  }
  std::uint64_t value = 0;
  for (std::int32_t i = 0; i < letters; ++i) {
    const char16_t c = prefix->codeUnitAt(i);
    if (c < u'a' || c > u'z') return 0;
    value = value * 26 + std::uint64_t(c - u'a');
  }
  return 1 + offset + value;
}

// The letters of the generated prefix with this ordinal; their count.
std::int32_t generatedLetters(std::uint64_t ordinal, char (&name)[kMaxGeneratedLetters]) {
  std::int32_t letters = 3;
  std::uint64_t span = 26 * 26 * 26;
  while (ordinal >= span && letters < kMaxGeneratedLetters) {
    ordinal -= span;
    span *= 26;
    ++letters;
  }
  for (std::int32_t i = letters - 1; i >= 0; --i) {
    name[i] = char('a' + ordinal % 26);
    ordinal /= 26;
  }
  return letters;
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

void XMLSerializer::pushNamespace(Namespace* ns) {
  AtomList& list = namespaces();
  const auto index = std::uint32_t(list.length());
  String* prefix = prefixString(ns);
  EntryFacts facts{prefixIdentity(m_core, ns->getPrefix()),
                   0,
                   kNone,
                   kNone,
                   kNone,
                   kNone,
                   generatedOrdinal(prefix),
                   prefix != nullptr && prefix->length() == 0,
                   prefix != nullptr && prefix->length() > 0};
  if (const std::uint32_t* hidden = m_prefixInScope.find({facts.prefix, 0})) {
    facts.shadows = *hidden;
    m_facts[*hidden].shadowedBy = index;
  }
  m_prefixInScope.set({facts.prefix, 0}, index);
  const IdentityKey uri{stringIdentity(m_core, ns->getURI()), 0};
  const std::uint32_t* group = m_uriGroupOf.find(uri);
  if (group == nullptr) {
    m_uriGroupOf.set(uri, std::uint32_t(m_uriGroups.size()));
    m_uriGroups.emplace_back();
    group = m_uriGroupOf.find(uri);
  }
  facts.uriGroup = *group;
  URIGroup& entries = m_uriGroups[*group];
  facts.previousOfURI = entries.last;
  if (entries.last != kNone) m_facts[entries.last].nextOfURI = index;
  if (entries.first == kNone) entries.first = index;
  entries.last = index;
  // A hint at the end (every entry before passed) now stands before this one.
  if (entries.anyHint == kNone) entries.anyHint = index;
  if (entries.prefixedHint == kNone) entries.prefixedHint = index;
  if (facts.emptyPrefix) ++m_emptyPrefixes;
  if (facts.generated != 0) countGenerated(facts.generated - 1, 1);
  m_facts.push_back(facts);
  list.push(ns->toAtom());
}

void XMLSerializer::cutNamespaces(std::uint32_t length) {
  AtomList& list = namespaces();
  if (list.length() <= length) return;
  for (std::uint32_t index = list.length(); index-- > length;) {
    const EntryFacts facts = m_facts[index];
    URIGroup& entries = m_uriGroups[facts.uriGroup];
    // The entry is its group's last: entries are cut in the reverse order
    // of their pushes.
    entries.last = facts.previousOfURI;
    if (entries.last == kNone) {
      entries.first = kNone;
    } else {
      m_facts[entries.last].nextOfURI = kNone;
    }
    if (entries.anyHint == index) entries.anyHint = kNone;
    if (entries.prefixedHint == index) entries.prefixedHint = kNone;
    if (facts.shadows != kNone) {
      const std::uint32_t hidden = facts.shadows;
      m_prefixInScope.set({facts.prefix, 0}, hidden);
      m_facts[hidden].shadowedBy = kNone;
      // Back in scope: hints past it come back to it.
      URIGroup& hiddenEntries = m_uriGroups[m_facts[hidden].uriGroup];
      if (hiddenEntries.anyHint == kNone || hiddenEntries.anyHint > hidden) hiddenEntries.anyHint = hidden;
      if (m_facts[hidden].nonEmptyPrefix &&
          (hiddenEntries.prefixedHint == kNone || hiddenEntries.prefixedHint > hidden)) {
        hiddenEntries.prefixedHint = hidden;
      }
    } else {
      m_prefixInScope.erase({facts.prefix, 0});
    }
    if (facts.emptyPrefix) --m_emptyPrefixes;
    if (facts.generated != 0) countGenerated(facts.generated - 1, -1);
    m_facts.pop_back();
  }
  list.splice(length, 0, list.length() - length, nullptr, 0);
  if (length == 0) m_prefixCursor = 0;
}

bool XMLSerializer::generatedInUse(std::uint64_t ordinal) const {
  if (ordinal < m_generatedDense.size()) return m_generatedDense[ordinal] > 0;
  return m_generatedSparse.count(ordinal) > 0;
}

void XMLSerializer::countGenerated(std::uint64_t ordinal, std::int32_t change) {
  // Ordinals are dense up to a bound that a list can reach; a declared
  // prefix far beyond it (zzzzz) goes to the ordered map.
  constexpr std::uint64_t kDenseOrdinals = std::uint64_t(1) << 20;
  if (ordinal < kDenseOrdinals) {
    if (ordinal >= m_generatedDense.size()) m_generatedDense.resize(std::size_t(ordinal) + 1, 0);
    m_generatedDense[ordinal] = std::uint32_t(std::int64_t(m_generatedDense[ordinal]) + change);
    return;
  }
  auto used = m_generatedSparse.emplace(ordinal, 0).first;
  used->second = std::uint32_t(std::int64_t(used->second) + change);
  if (used->second == 0) m_generatedSparse.erase(used);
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
    m_prefixCursor = frame.prefixCursor;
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
      if (!holdsInScope(ns)) pushNamespace(ns);
    }
    scope.splice(0, 0, scope.length(), nullptr, 0);
  } else if (const AtomList* declarations = element->getNamespaces()) {
    // Below the top, whatever the ancestors have in scope is in the list
    // already: only the element's own declarations can be new. (This keeps
    // each element's cost independent of its depth.)
    for (std::uint32_t i = 0; i < declarations->length(); ++i) {
      Namespace* ns = namespaceAt(*declarations, i);
      if (!holdsInScope(ns)) pushNamespace(ns);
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
    pushNamespace(m_core->publicNamespace());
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
  m_path.push_back(
      {element, 0, list.length(), m_prefixCursor, indent, childIndent, indentChildren, prefix, childDefault});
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

std::uint32_t XMLSerializer::firstQualifying(std::uint32_t& hint, bool needsPrefix) {
  for (; hint != kNone; hint = m_facts[hint].nextOfURI) {
    const EntryFacts& facts = m_facts[hint];
    if (facts.shadowedBy == kNone && (!needsPrefix || facts.nonEmptyPrefix)) return hint;
  }
  return kNone;
}

Namespace* XMLSerializer::findInScope(String* uri, bool forAttribute) {
  const std::uint32_t* group = m_uriGroupOf.find({stringIdentity(m_core, uri), 0});
  if (group == nullptr) return nullptr;
  URIGroup& entries = m_uriGroups[*group];
  // In scope, one entry per prefix: at most one of them has the empty
  // prefix, which an attribute in a namespace passes over.
  const bool needsPrefix = forAttribute && uri->length() > 0;
  const std::uint32_t found = needsPrefix ? firstQualifying(entries.prefixedHint, true)
                                          : firstQualifying(entries.anyHint, false);
  return found != kNone ? namespaceAt(namespaces(), found) : nullptr;
}

bool XMLSerializer::holdsInScope(const Namespace* ns) {
  const std::uint32_t* index = m_prefixInScope.find({prefixIdentity(m_core, ns->getPrefix()), 0});
  if (index == nullptr) return false;
  const std::uint32_t* group = m_uriGroupOf.find({stringIdentity(m_core, ns->getURI()), 0});
  return group != nullptr && m_facts[*index].uriGroup == *group;
}

Namespace* XMLSerializer::choosePrefix(String* uri, bool forAttribute) {
  Vxgc::GC* gc = m_core->getGC();
  if (!forAttribute && m_emptyPrefixes == 0) {
    return new (gc) Namespace(m_core->emptyString()->toAtom(), uri, Namespace::kPublic);
  }
  // The first free one is at or past the cursor; every list holds fewer
  // entries than there are names of some length, so the search ends.
  std::uint64_t ordinal = m_prefixCursor;
  while (generatedInUse(ordinal)) ++ordinal;
  m_prefixCursor = ordinal + 1;
  char name[kMaxGeneratedLetters];
  const std::int32_t letters = generatedLetters(ordinal, name);
  String* prefix = m_core->internStringLatin1(name, letters);
  return new (gc) Namespace(prefix->toAtom(), uri, Namespace::kPublic);
}

String* XMLSerializer::prefixFor(String* uri, bool forAttribute) {
  Namespace* ns = findInScope(uri, forAttribute);
  if (ns == nullptr) ns = m_core->newNamespace(uri, Namespace::kPublic);
  if (ns->getPrefix() == atom::kUndefined) {
    ns = choosePrefix(uri, forAttribute);
    pushNamespace(ns);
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
  // The texts are measured before any is copied: their sum is bounded like
  // markup (many children may hold one long string).
  auto valueOf = [](const E4XNode* child) -> String* {
    if (child == nullptr || child->isKind(E4XNodeKind::Comment) ||
        child->isKind(E4XNodeKind::ProcessingInstruction)) {
      return nullptr;
    }
    return child->getValue();
  };
  const std::uint32_t n = node->numChildren();
  String* only = nullptr;
  std::uint32_t parts = 0;
  std::size_t units = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    String* value = valueOf(node->getChildAt(i));
    if (value == nullptr) continue;
    if (parts++ == 0) only = value;
    units += std::size_t(value->length());
  }
  if (parts == 0) return core->emptyString();
  if (parts == 1) return only;
  if (units > outputUnitLimit()) raiseError(core, nullptr, ErrorKind::Error, 1000);
  try {
    std::u16string text;
    text.reserve(units);
    for (std::uint32_t i = 0; i < n; ++i) {
      const String* value = valueOf(node->getChildAt(i));
      if (value == nullptr) continue;
      if (value->is8Bit()) {
        text.append(value->latin1Units(), value->latin1Units() + value->length());
      } else {
        text.append(value->utf16Units(), std::size_t(value->length()));
      }
    }
    return core->newStringUTF16(text.data(), std::int32_t(text.size()));
  } catch (const std::bad_alloc&) {
    raiseError(core, nullptr, ErrorKind::Error, 1000);
  }
}

}  // namespace zemplar
