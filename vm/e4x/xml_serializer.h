// vm/e4x/xml_serializer.h: zemplar::XMLSerializer turns nodes back into
// text: the E4X ToXMLString markup (namespace declarations and generated
// prefixes, escaping, pretty-printed layout) and the E4X ToString of a node.
//
// Text collects as UTF-16 units in one growing buffer and becomes a String
// once at the end (no decoding), or moves on to a PrintWriter as UTF-8 (each
// unit encoded on its own, as the VM's writers do). The namespaces declared
// on the path from the
// top form one list that each child's markup extends and the parent cuts
// back; the path itself is an explicit stack, so depth costs heap only.
//
// The text is bounded: indentation grows with depth, so a tree nested n deep
// prints in about n^2 units, and escapes grow text sixfold. Text that would
// pass what one String holds or what the heap could still take under its
// hard limit (half the pages left, see outputUnitLimit) stops with the
// catchable Error 1000, as does a buffer the system refuses.
//
// The namespace list is indexed by prefix and URI, and the generated
// prefixes in use are kept in order with a cursor below which all are
// taken, so an element with many declarations or many names needing a
// prefix costs a lookup per name, not a pass over the list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vm/e4x/e4x_identity_index.h"
#include "vm/e4x/e4x_node.h"
#include "vm/e4x/xml_settings.h"

namespace zemplar {

class DudCore;
class Namespace;
class PrintWriter;
class String;

// Lives on the stack: its namespace lists are collected objects reached only
// through it.
class XMLSerializer {
 public:
  // Bare names are read in publicNs.
  XMLSerializer(DudCore* core, const XMLSettings& settings, Namespace* publicNs);
  ~XMLSerializer();
  XMLSerializer(const XMLSerializer&) = delete;
  XMLSerializer& operator=(const XMLSerializer&) = delete;

  // Appends the markup of node, starting with no namespace declared; with
  // children false an element is written as its start tag only. TypeError
  // 1118 when child lists loop; Error 1000 past the text's bound.
  void writeMarkup(const E4XNode* node, std::int32_t indent = 0, bool children = true);
  // The bound of one text in units: textUnitLimit (what a String holds,
  // and under a hard heap limit half the pages the limit leaves).
  [[nodiscard]] static std::size_t outputUnitLimit();
  // The markup of list items: each as writeMarkup from indentation 0, a
  // line feed before every item but the first.
  void writeListMarkup(const E4XNode* const* items, std::uint32_t count);

  [[nodiscard]] const std::u16string& units() const { return m_out; }
  // The text written so far, as a String and as UTF-8.
  [[nodiscard]] String* toString() const;
  [[nodiscard]] std::string toUTF8() const;
  // Moves the text written so far to writer, as UTF-8.
  void flushTo(PrintWriter& writer);

  // toXMLString of a node: its markup.
  [[nodiscard]] static String* toXMLString(DudCore* core, const E4XNode* node, const XMLSettings& settings,
                                           Namespace* publicNs);
  // E4X ToString of a node: the value of attributes, texts and CDATA; the
  // texts of an element with simple content (comments and processing
  // instructions skipped); the markup otherwise. Error 1000 when the joined
  // texts would pass outputUnitLimit or the system refuses their buffer.
  [[nodiscard]] static String* toE4XString(DudCore* core, const E4XNode* node, const XMLSettings& settings,
                                           Namespace* publicNs);

 private:
  struct Frame {
    const E4XNode* element;
    std::uint32_t next;          // index of the next child to write
    std::uint32_t listLength;    // the namespace list as the children see it
    std::uint64_t prefixCursor;  // and its generated-prefix cursor
    std::int32_t indent;
    std::int32_t childIndent;
    bool indentChildren;
    String* prefix;              // the element's prefix as written ("" for none)
    String* outputDefault;       // the default namespace the written text declares here
  };

  void writeMarkupUnguarded(const E4XNode* node, std::int32_t indent, bool children);
  // Writes a node; an element whose children follow gets a frame.
  void writeNode(const E4XNode* node, std::int32_t indent, bool children, String* outputDefault);
  void writeStartTag(const E4XNode* element, std::int32_t indent, bool children, String* outputDefault);
  void writeEndTag(const Frame& frame);
  // Line feeds and indentation are written (prettyPrinting with an indent of
  // at least 0).
  [[nodiscard]] bool laysOut() const { return m_settings.prettyPrinting() && m_settings.prettyIndent >= 0; }

  // ---- the namespace list ----
  // An entry is in scope unless a later entry has the same prefix (the
  // later one redeclared it).
  [[nodiscard]] AtomList& namespaces() const;
  void pushNamespace(Namespace* ns);
  // Cuts the list back to length entries (and the indexes with it).
  void cutNamespaces(std::uint32_t length);
  // The first entry in scope with uri (for an attribute in a namespace, one
  // with a non-empty prefix), or null.
  [[nodiscard]] Namespace* findInScope(String* uri, bool forAttribute);
  // An entry in scope has ns's prefix and URI.
  [[nodiscard]] bool holdsInScope(const Namespace* ns);
  // A declarable namespace for uri: the default one when no entry uses the
  // empty prefix (never for attributes), else the first free prefix of
  // aaa, aab, ... zzz, then of four letters and so on.
  [[nodiscard]] Namespace* choosePrefix(String* uri, bool forAttribute);
  // The namespace a name in uri is written with, added to the list when new.
  [[nodiscard]] String* prefixFor(String* uri, bool forAttribute);

  // ---- bytes ----
  void writeAscii(const char* text) {
    reserveUnits(std::char_traits<char>::length(text));
    for (; *text != 0; ++text) m_out.push_back(char16_t(static_cast<unsigned char>(*text)));
  }
  void writeSpaces(std::int32_t count) {
    reserveUnits(std::size_t(count));
    m_out.append(std::size_t(count), u' ');
  }
  // Error 1000 unless count more units keep the text within its bound.
  void reserveUnits(std::size_t count);
  void writeRaw(const String* s);
  void writeEscapedText(const String* s, bool trim);
  void writeEscapedAttribute(const String* s);
  void writeName(const String* prefix, const String* local);

  DudCore* m_core;
  XMLSettings m_settings;
  Namespace* m_public;
  std::u16string m_out;
  // The most units the text may hold (see the file comment).
  std::size_t m_limit;
  // Collected holders of the namespace list and of in-scope scratch space
  // (atom lists live in collected memory).
  E4XList* m_namespaces;
  E4XList* m_scratch;
  std::vector<Frame> m_path;

  // What the lookups need of each list entry, beside the list.
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct EntryFacts {
    std::uintptr_t prefix;      // prefixIdentity
    std::uint32_t uriGroup;     // the entries of its URI (m_uriGroups)
    std::uint32_t nextOfURI;    // the next entry of the same URI; kNone for none
    std::uint32_t previousOfURI;  // and the one before
    std::uint32_t shadows;      // the entry with the same prefix this one hides; kNone for none
    std::uint32_t shadowedBy;   // the later entry that hides this one; kNone while in scope
    std::uint64_t generated;    // 1 + the ordinal of a prefix of the generated form; 0 for none
    bool emptyPrefix;
    bool nonEmptyPrefix;
  };
  // The entries of one URI, in list order. The hints move forward past
  // entries that cannot answer a lookup (out of scope; without a prefix),
  // and back when a cut brings an entry into scope again, so lookups cost
  // no walk over entries already passed.
  struct URIGroup {
    std::uint32_t first = kNone;
    std::uint32_t last = kNone;
    std::uint32_t anyHint = kNone;       // entries before it are out of scope
    std::uint32_t prefixedHint = kNone;  // entries before it are out of scope or unprefixed
  };
  [[nodiscard]] std::uint32_t firstQualifying(std::uint32_t& hint, bool needsPrefix);
  [[nodiscard]] bool generatedInUse(std::uint64_t ordinal) const;
  void countGenerated(std::uint64_t ordinal, std::int32_t change);

  std::vector<EntryFacts> m_facts;
  IdentityIndex m_prefixInScope;  // prefix -> the entry in scope with it
  IdentityIndex m_uriGroupOf;     // URI -> its group
  std::vector<URIGroup> m_uriGroups;
  std::uint32_t m_emptyPrefixes = 0;  // entries with the empty prefix, in scope or not
  // Entries per generated prefix: by ordinal for the first ones (choosePrefix
  // only asks about ordinals below the list's length), in order beyond.
  std::vector<std::uint32_t> m_generatedDense;
  std::map<std::uint64_t, std::uint32_t> m_generatedSparse;
  // Every generated prefix whose ordinal is below this one is in the list.
  std::uint64_t m_prefixCursor = 0;
};

}  // namespace zemplar
