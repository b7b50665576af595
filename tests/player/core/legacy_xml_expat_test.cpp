// tests/player/core/legacy_xml_expat_test.cpp: the legacy XML tokenizers
// against Debian's expat (the oracle) on generated well-formed documents
// (elements, attributes in both quotes, the five standard entities, numeric
// references, CDATA, comments, non-ASCII text, a prolog; no processing
// instructions). Both sides become one event stream: start tags with their
// attributes in document order, end tags, and the decoded text between
// them (adjacent runs merged, nothing outside the root element).
#include <expat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gc/system_alloc.h"
#include "player/core/legacy_xml_tokenizer.h"
#include "player/core/legacy_xml_wide_tokenizer.h"
#include "player/core/text_encoding.h"

namespace {

using Events = std::vector<std::string>;

// Builds random documents and compares what three parsers make of them. DocumentGenerator writes a
// document, then expatEvents, legacyEvents and wideEvents each feed it through one parser into an
// EventStream of their own. The stream holds text back in m_text until a tag or finish() arrives,
// so it does not matter into how many pieces a parser splits a run. Its depth counter drops text
// outside the root element. The test looks at expat's error before comparing, because a document
// that expat refuses says nothing about the tokenizers.
class EventStream {
 public:
  void start(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes) {
    // Text collected so far belongs before this tag, so it must be written out first.
    flush();
    std::string e = "S " + name;
    for (const auto& [key, value] : attributes) e += "\n  " + key + "=" + value;
    m_events.push_back(e);
    ++m_depth;
  }
  void end(const std::string& name) {
    flush();
    m_events.push_back("E " + name);
    --m_depth;
  }
  void text(const std::string& t) {
    // White space around the prolog is a Text token to the legacy tokenizers, but expat does not
    // pass it to the character data handler; dropping it at depth 0 makes the two sides
    // comparable.
    if (m_depth > 0) m_text += t;
  }
  Events finish() {
    flush();
    return m_events;
  }

 private:
  void flush() {
    // Empty text makes no event, so an empty CDATA section leaves the same stream as no section at
    // all.
    if (!m_text.empty()) m_events.push_back("T " + m_text);
    m_text.clear();
  }
  Events m_events;
  std::string m_text;
  int m_depth = 0;
};

// On success error is left untouched, so the caller must pass it in empty. After a failure the
// events read up to that point are still returned.
Events expatEvents(const std::string& document, std::string& error) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  EventStream stream;
  // The handlers are lambdas without captures, as expat takes plain function pointers, and they
  // reach the stream through this pointer. The stream must therefore outlive the XML_Parse call.
  XML_SetUserData(parser, &stream);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** atts) {
        std::vector<std::pair<std::string, std::string>> attributes;
        // expat passes names and values alternately in one array that ends with a null, hence the
        // step of two.
        for (int i = 0; atts[i] != nullptr; i += 2) attributes.emplace_back(atts[i], atts[i + 1]);
        static_cast<EventStream*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char* name) { static_cast<EventStream*>(data)->end(name); });
  // The text is not NUL-terminated and has to be taken by its length. One run may arrive in
  // several calls, which the stream joins again.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
    static_cast<EventStream*>(data)->text(std::string(s, std::size_t(n)));
  });
  // The last argument marks this as the final piece, so expat also reports elements left open at
  // the end.
  if (XML_Parse(parser, document.data(), int(document.size()), 1) == XML_STATUS_ERROR)
    error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return stream.finish();
}

Events legacyEvents(const std::string& document) {
  LegacyXMLTokenizer tokenizer;
  // The true in fourth place leaves the buffer with the caller; otherwise the tokenizer would free
  // memory that belongs to the string. The last argument keeps white space, as expat does. An SWF
  // version of 6 or more is needed for numeric references to come out as UTF-8, which is what
  // expat delivers.
  tokenizer.init(const_cast<char*>(document.c_str()), 10, false, true, false);
  LegacyXMLToken token;
  EventStream stream;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token, kLegacyXMLStandardEntities);
    if (status != LegacyXMLStatus::Ok) {
      if (status != LegacyXMLStatus::EndOfInput) stream.text("<status " + std::to_string(int(status)) + ">");
      return stream.finish();
    }
    switch (token.type) {
      case LegacyXMLTokenType::Tag: {
        // An end tag is a Tag token whose value starts with the slash, so the name begins one
        // character later.
        if (token.value[0] == '/') {
          stream.end(token.value + 1);
          break;
        }
        std::vector<std::pair<std::string, std::string>> attributes;
        // The list starts with the attribute read last: for a="1" b="2" it runs b, a. Inserting
        // each at the front restores document order.
        for (const LegacyXMLAttribute* a = token.attributes; a != nullptr; a = a->next)
          attributes.insert(attributes.begin(), {a->name, a->value});
        stream.start(token.value, attributes);
        // "<b/>" is a single token here, but expat reports a start and an end for it.
        if (token.empty) stream.end(token.value);
        break;
      }
      // Both kinds are character data to expat. Text has been decoded by getNext, while CDATA
      // comes as written, so neither needs work here.
      case LegacyXMLTokenType::Text:
      case LegacyXMLTokenType::CDATA:
        stream.text(token.value);
        break;
      default:
        break;
    }
  }
}

std::string utf8Of(const char16_t* units, std::size_t count) {
  // A span inside the source has no terminator of its own, and the converter reads up to a NUL, so
  // the units are copied first.
  std::u16string copy(units, count);
  char* bytes = utf16ToUtf8(copy.c_str(), false);
  std::string out(bytes);
  Vxgc::systemFree(bytes);
  return out;
}

Events wideEvents(const std::string& document) {
  // Tokens are offsets into this buffer, so it must live until the last one is read. The loop
  // leaves by break, not return, so that the release after it is reached.
  char16_t* source = utf8ToUtf16(document.c_str());
  LegacyXMLWideTokenizer tokenizer;
  tokenizer.init(source, 10, false, false);
  LegacyXMLWideToken token;
  EventStream stream;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token);
    if (status != LegacyXMLStatus::Ok) {
      if (status != LegacyXMLStatus::EndOfInput) stream.text("<status " + std::to_string(int(status)) + ">");
      break;
    }
    const char16_t* span = source + token.offset;
    switch (token.type) {
      case LegacyXMLTokenType::Tag: {
        if (token.isEndTag) {
          // The span of an end tag includes the slash: "/a" has length 2 and gives the name "a".
          stream.end(utf8Of(span + 1, std::size_t(token.length - 1)));
          break;
        }
        std::vector<std::pair<std::string, std::string>> attributes;
        // Unlike tag names and text, attribute names and values are separate NUL-terminated
        // strings, with references already decoded, so their length is measured.
        for (const LegacyXMLWideAttribute* a = token.attributes; a != nullptr; a = a->next)
          attributes.insert(attributes.begin(), {utf8Of(a->name, std::char_traits<char16_t>::length(a->name)),
                                                 utf8Of(a->value, std::char_traits<char16_t>::length(a->value))});
        const std::string name = utf8Of(span, std::size_t(token.length));
        stream.start(name, attributes);
        if (token.empty != 0) stream.end(name);
        break;
      }
      case LegacyXMLTokenType::Text: {
        // Wide text comes undecoded. Decoding works in place and ends the result with a new NUL
        // while the string keeps its old size: "&lt;" stays four units long but reads as "<". That
        // is why the length is taken from c_str().
        std::u16string text(span, std::size_t(token.length));
        decodeLegacyXMLWideEntities(text.data(), 10, false);
        stream.text(utf8Of(text.c_str(), std::char_traits<char16_t>::length(text.c_str())));
        break;
      }
      case LegacyXMLTokenType::CDATA:
        stream.text(utf8Of(span, std::size_t(token.length)));
        break;
      default:
        break;
    }
  }
  Vxgc::systemFree(source);
  return stream.finish();
}

// Well-formed documents of random shape, seeded for repeatability.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(std::uint32_t seed) : m_random(seed) {}

  std::string document() {
    std::string out;
    if (chance(2)) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (chance(3)) out += "<!DOCTYPE root>\n";
    if (chance(3)) out += "<!-- before -->\n";
    element(out, 0);
    if (chance(3)) out += "\n<!-- after -->\n";
    return out;
  }

 private:
  // True once in oneIn draws; oneIn must be at least 1. The same holds for n in below(), which
  // gives 0 to n - 1.
  bool chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(m_random) == 0; }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

  std::string name() {
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    // Colons may stand anywhere after the first character because the expat parser is created
    // without namespace handling.
    static const std::string rest = first + "0123456789.-:";
    std::string out(1, first[std::size_t(below(int(first.size())))]);
    for (int n = below(8); n > 0; --n) out += rest[std::size_t(below(int(rest.size())))];
    return out;
  }
  void space(std::string& out, bool required) {
    static const char* kSpaces[] = {" ", "  ", "\n", "\t", " \n "};
    if (required || chance(3)) out += kSpaces[below(5)];
  }
  // Decoded text of one of the forms both sides must agree on.
  void character(std::string& out, char quote) {
    static const char* kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    static const char* kWide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    // There is no "<" or "&", which would need escaping, and no "]", so the bare ">" can never
    // complete a "]]>", which is not allowed in text.
    static const std::string plain = "abcxyzABC019 .,;:!?=/-_()*+#%$@>\"'";
    switch (below(10)) {
      case 0:
        out += kEntities[below(5)];
        return;
      case 1: {
        // A numeric reference below U+D800 or in U+E000..U+FFFD.
        int code = 0x20 + below(0xD800 - 0x20);
        // Surrogates, U+FFFE and U+FFFF are no XML characters and expat would refuse them. Higher
        // characters appear only as raw UTF-8, since the tokenizers cut a reference to 16 bits.
        if (chance(4)) code = 0xE000 + below(0xFFFE - 0xE000);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, chance(2) ? "&#%d;" : (chance(2) ? "&#x%x;" : "&#x%X;"), code);
        out += buffer;
        return;
      }
      case 2:
        out += kWide[below(4)];
        return;
      default: {
        const char c = plain[std::size_t(below(int(plain.size())))];
        // A value's own quote must be escaped or it would end the value. In element text quote is
        // 0, so both kinds go out bare.
        if (c == quote) {
          out += c == '"' ? "&quot;" : "&apos;";
        } else {
          out += c;
        }
        return;
      }
    }
  }
  void text(std::string& out) {
    for (int n = below(12); n > 0; --n) {
      // Line feeds and tabs are drawn here and not in character(), which also fills attribute
      // values, where an XML parser turns them into spaces.
      if (chance(8)) {
        out += chance(2) ? "\n" : "\t";
      } else {
        character(out, 0);
      }
    }
  }
  void element(std::string& out, int depth) {
    const std::string tag = name();
    out += "<" + tag;
    std::set<std::string> used;
    for (int n = below(4); n > 0; --n) {
      const std::string key = name();
      // A repeated attribute name is not well-formed, so the draw is dropped and the element gets
      // one attribute fewer.
      if (!used.insert(key).second) continue;
      space(out, true);
      out += key;
      space(out, false);
      out += "=";
      space(out, false);
      const char quote = chance(2) ? '"' : '\'';
      out += quote;
      for (int k = below(10); k > 0; --k) character(out, quote);
      out += quote;
    }
    space(out, false);
    // This ends the recursion: an element at depth 5 always closes itself. The root never does, so
    // each document has both a start and an end tag for it.
    if (depth > 4 || (depth > 0 && chance(4))) {
      out += "/>";
      return;
    }
    out += ">";
    for (int n = below(depth == 0 ? 16 : 6); n > 0; --n) {
      switch (below(6)) {
        case 0:
        case 1:
          element(out, depth + 1);
          break;
        case 2: {
          // No fragment holds a "]", so a section cannot end early. "&amp;" is here to show that
          // CDATA stays undecoded on all sides.
          static const char* kFragments[] = {"<", "&", ">", "'", "\"", " ", "abc", "\n", "\xC3\xA9", "&amp;"};
          out += "<![CDATA[";
          for (int k = below(8); k > 0; --k) out += kFragments[below(10)];
          out += "]]>";
          break;
        }
        case 3: {
          std::string note = name();  // "--" may not stand in a comment
          for (char& c : note) c = c == '-' ? '_' : c;
          out += "<!-- note " + note + " -->";
          break;
        }
        default:
          text(out);
          break;
      }
    }
    out += "</" + tag + ">";
  }

  // Everything is drawn from this one engine in order, so one more draw anywhere changes all that
  // follows. The distributions may differ between standard libraries, and the documents with them.
  std::mt19937 m_random;
};

TEST(LegacyXMLExpatAgreementTest, TokenStreamsEqualExpatsEvents) {
  DocumentGenerator generator(20260614);
  std::size_t events = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string document = generator.document();
    std::string error;
    const Events expected = expatEvents(document, error);
    ASSERT_EQ(error, "") << "the generator made a document expat refuses: " << document;
    events += expected.size();
    EXPECT_EQ(legacyEvents(document), expected) << "document " << i << ": " << document;
    EXPECT_EQ(wideEvents(document), expected) << "wide, document " << i << ": " << document;
  }
  // Guards against a generator that shrinks to trivial documents, which would agree without
  // testing much: 600 documents must average more than 16 events.
  EXPECT_GT(events, 10000u) << "a corpus of some size";
}

}  // namespace
