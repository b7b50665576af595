// vm/e4x/xml_builder.cpp: the tree builder: reads tokens, appends nodes to
// the current element, resolves names against the declarations in scope and
// matches end tags.
#include "vm/e4x/xml_builder.h"

#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/core/namespace.h"
#include "vm/e4x/e4x_name_utils.h"
#include "vm/e4x/e4x_prefix_scope.h"
#include "vm/e4x/xml_tokenizer.h"

namespace zemplar {

namespace {

// Texts shorter than this are interned, so equal short texts share one string.
constexpr std::int32_t kInternedTextLength = 32;

// The token of one build, released when the build ends (or throws).
class TokenHolder {
 public:
  explicit TokenHolder(Vxgc::GC* gc) : m_token(new (gc) XMLToken()) {}
  ~TokenHolder() { delete m_token; }
  // Copying is off because two holders would delete the same token.
  TokenHolder(const TokenHolder&) = delete;
  TokenHolder& operator=(const TokenHolder&) = delete;
  XMLToken& operator*() const { return *m_token; }
  XMLToken* operator->() const { return m_token; }

 private:
  XMLToken* m_token;
};

// The VM error of each tokenizer status; 0 for none.
[[nodiscard]] std::int32_t errorOfStatus(XMLTokenStatus status) {
  switch (status) {
    case XMLTokenStatus::UnterminatedCDATA: return 1091;
    case XMLTokenStatus::UnterminatedXMLDeclaration: return 1092;
    case XMLTokenStatus::UnterminatedDoctype: return 1093;
    case XMLTokenStatus::UnterminatedComment: return 1094;
    case XMLTokenStatus::MalformedElement: return 1090;
    case XMLTokenStatus::UnterminatedAttribute: return 1095;
    case XMLTokenStatus::UnterminatedProcessingInstruction: return 1097;
    // EndOfInput lands here too; build then checks separately whether an element is still open.
    default: return 0;
  }
}

// tag is "/" + prefix + ":" + local (prefix null: "/" + local).
[[nodiscard]] bool isEndTagOf(const String* tag, const String* prefix, const String* local) {
  const std::int32_t prefixPart = prefix != nullptr ? prefix->length() + 1 : 0;
  // Equal lengths keep every index below in range. For tag "/a:b", prefix "a" and local "b" the
  // prefix part is 2, and 1 + 2 + 1 is the tag's length 4.
  if (tag->length() != 1 + prefixPart + local->length()) return false;
  std::int32_t at = 1;
  if (prefix != nullptr) {
    for (std::int32_t i = 0; i < prefix->length(); ++i) {
      if (tag->codeUnitAt(at + i) != prefix->codeUnitAt(i)) return false;
    }
    at += prefix->length();
    if (tag->codeUnitAt(at++) != u':') return false;
  }
  for (std::int32_t i = 0; i < local->length(); ++i) {
    if (tag->codeUnitAt(at + i) != local->codeUnitAt(i)) return false;
  }
  return true;
}

// Runs one build. Each token from m_tokenizer goes through take, which adds nodes to m_current; a
// start tag moves m_current down to the new element, an end tag moves it up to the parent. m_scope
// has to be opened and closed in step with the elements that declare namespaces, or names would
// resolve against the wrong prefixes.
class TreeBuilder {
 public:
  TreeBuilder(DudCore* core, String* text, Namespace* defaultNamespace, Namespace* publicNamespace,
              const XMLSettings& settings)
      : m_core(core),
        m_gc(core->getGC()),
        m_tokenizer(core, text),
        m_defaultURI(core->internString(defaultNamespace->getURI())),
        m_public(publicNamespace),
        m_settings(settings),
        m_scope(core) {
    m_tokenizer.setSkipWhitespace(settings.ignoreWhitespace());
    m_tokenizer.setTrim(true);
    m_tokenizer.setInternTextsShorterThan(kInternedTextLength);
  }

  ElementE4XNode* build() {
    auto* wrapper = new (m_gc) ElementE4XNode(nullptr);
    auto* ns = m_core->internNamespace(new (m_gc) Namespace(m_core->emptyString()->toAtom(), m_defaultURI,
                                                           Namespace::kPublic));
    wrapper->addInScopeNamespace(ns, m_public);
    wrapper->setQualifiedName(m_core->internConstantString("parent"), ns);
    m_wrapper = wrapper;
    m_current = wrapper;
    // Opened once the wrapper has its declaration, and left open for the whole build, so an
    // unprefixed element name still finds the default URI when no open element rebinds the empty
    // prefix.
    m_scope.open(wrapper);
    TokenHolder token(m_gc);
    XMLTokenStatus status;
    while ((status = m_tokenizer.getNext(*token)) == XMLTokenStatus::Ok) take(*token);
    // A tokenizer error comes before the check for open elements: a text ending inside a comment
    // within an open element reports 1094, not 1085.
    if (const std::int32_t error = errorOfStatus(status)) raiseError(m_core, nullptr, ErrorKind::TypeError, error);
    // Only the innermost open element is named: for "<a><b></b>" the end tag has moved m_current
    // back to a, so the error carries "a".
    if (status == XMLTokenStatus::EndOfInput && m_current != m_wrapper) {
      String* local = m_current->getLocalName();
      raiseError(m_core, nullptr, ErrorKind::TypeError, 1085, local, local);
    }
    return wrapper;
  }

 private:
  void take(const XMLToken& token) {
    switch (token.type()) {
      case XMLTokenType::ElementTag: {
        String* name = token.text();
        // Start and end tags share one token type; a leading slash tells them apart. The length is
        // tested first so an empty name is not indexed.
        if (name->length() > 0 && name->codeUnitAt(0) == u'/') {
          closeElement(name);
        } else {
          openElement(token, name);
        }
        break;
      }
      case XMLTokenType::Text: {
        String* text = token.text();
        // A text of 31 code units is interned, one of 32 is kept as the tokenizer gave it.
        if (text->length() < kInternedTextLength) text = m_core->internString(text);
        m_current->addChild(new (m_gc) TextE4XNode(m_current, text));
        break;
      }
      case XMLTokenType::CDATA:
        m_current->addChild(new (m_gc) CDATAE4XNode(m_current, token.text()));
        break;
      case XMLTokenType::ProcessingInstruction:
        if (!m_settings.ignoreProcessingInstructions()) addProcessingInstruction(token.text());
        break;
      case XMLTokenType::Comment:
        if (!m_settings.ignoreComments()) m_current->addChild(new (m_gc) CommentE4XNode(m_current, token.text()));
        break;
      default:
        break;  // DOCTYPE and the XML declaration leave no node
    }
  }

  void openElement(const XMLToken& token, String* name) {
    auto* element = new (m_gc) ElementE4XNode(m_current);
    m_current->addChild(element);
    // The declarations are read before anything is resolved, since a tag may use a prefix it
    // declares itself, as in <p:a p:b="1" xmlns:p="u"/>, where p is used twice before its
    // declaration.
    element->applyTagDeclarations(token);
    // The element's own declarations bind its attributes and its name.
    const bool declares = element->numNamespaces() > 0;
    // Elements that declare nothing open no scope, so each later close has to make the same
    // distinction: the empty-element branch tests declares, closeElement asks isInnermost.
    if (declares) m_scope.open(element);
    element->applyTagAttributes(token, m_public, m_scope);
    Namespace* ns = element->resolvePrefixedName(name, false, m_scope);
    element->setQualifiedName(name, ns != nullptr ? ns : m_public);
    // An empty element gets no end tag, so it never becomes m_current and its scope is closed
    // right here; left open, its prefixes would still bind in the siblings that follow.
    if (token.isEmptyElement()) {
      if (declares) m_scope.close();
      return;
    }
    m_current = element;
  }

  void closeElement(const String* tag) {
    Multiname name;
    m_current->getQualifiedName(name, m_public);
    String* local = name.getName();
    const Namespace* ns = name.getNamespace();
    const Atom prefix = ns->getPrefix();
    // The prefix compared is that of the namespace the element's name resolved to. An element p:a
    // is closed by "/p:a" and also by the bare "/a".
    bool accepted = isEndTagOf(tag, isNonEmptyPrefix(prefix) ? atom::pointer<String>(prefix) : nullptr, local) ||
                    isEndTagOf(tag, nullptr, local) || !sameURI(ns->getURI(), m_defaultURI);
    // The wrapper is exempt here, so an end tag with no open element, as in the text "</a>", gets
    // 1088 from the next line and not a mismatch error for the name "parent".
    if (!accepted && m_current != m_wrapper) raiseError(m_core, nullptr, ErrorKind::TypeError, 1085, local, local);
    if (m_current == m_wrapper) raiseError(m_core, nullptr, ErrorKind::TypeError, 1088);
    // Closing without this test would drop the bindings of an ancestor whenever the closed element
    // declared nothing itself.
    if (m_scope.isInnermost(m_current)) m_scope.close();
    // The wrapper was refused above, so there is a parent, and it is an element: openElement gave
    // the node the m_current of that time.
    m_current = static_cast<ElementE4XNode*>(m_current->getParent());
  }

  // Target up to the first space; data after that space and the whitespace
  // following it.
  void addProcessingInstruction(String* text) {
    const std::int32_t length = text->length();
    const std::int32_t space = text->indexOfCharCode(u' ', 0, length);
    String* target = text;
    String* data = m_core->emptyString();
    if (space >= 0) {
      target = String::substringRange(text, 0, space);
      // For "style  x=1" the space is at 5, so the target is "style"; start moves from 6 to 7 and
      // the data is "x=1". With nothing but whitespace after the target, start reaches length and
      // the data is empty.
      std::int32_t start = space + 1;
      while (start < length && XMLTokenizer::isWhitespace(text->codeUnitAt(start))) ++start;
      data = String::substringRange(text, start, length);
    }
    auto* node = new (m_gc) PIE4XNode(m_current, data);
    m_current->addChild(node);
    node->setQualifiedName(target, m_public);
  }

  DudCore* m_core;
  Vxgc::GC* m_gc;
  XMLTokenizer m_tokenizer;
  String* m_defaultURI;
  Namespace* m_public;
  // Held by reference, so the settings must outlive the builder; buildXMLTree keeps the builder on
  // its own stack for this one build.
  const XMLSettings& m_settings;
  ElementE4XNode* m_wrapper = nullptr;
  // Where the next node goes. It equals m_wrapper at the top level, and must do so again when the
  // input ends.
  ElementE4XNode* m_current = nullptr;
  // The prefixes the open elements bind (the wrapper's always), so names
  // resolve without a walk of the ancestors or their declarations.
  E4XPrefixScope m_scope;
};

}  // namespace

ElementE4XNode* buildXMLTree(DudCore* core, String* text, Namespace* defaultNamespace, Namespace* publicNamespace,
                             const XMLSettings& settings) {
  if (text == nullptr) return nullptr;
  TreeBuilder builder(core, text, defaultNamespace, publicNamespace, settings);
  return builder.build();
}

}  // namespace zemplar
