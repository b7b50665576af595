// tests/player/core/legacy_xml_tokenizer_test.cpp: the legacy XML
// tokenizers, 8-bit and wide: token streams and statuses by SWF version and
// flag, entity decoding, the inline value buffer, attribute look-ups, and
// linear work on hostile references.
#include "player/core/legacy_xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/c_string_utils.h"
#include "player/core/legacy_xml_wide_tokenizer.h"

namespace {

// Runs short documents through the 8-bit and the wide tokenizer and compares the results as lists
// of strings. tokens8 and tokens16 write tokens in the same form and finish with the number of the
// status that stopped them, so one table can serve both widths. Options carries the SWF version
// and the white-space flags from a row to the tokenizer. The widths part ways over references,
// which the 8-bit tokenizer decodes in text as well and the wide one only in attributes, so those
// have tests of their own. The remaining tests use the tokenizers directly to check token memory,
// look-ups and who frees the source.
struct Options {
  std::int32_t swf = 9;
  bool ignoreWhite = false;
  bool condense = false;
};

// Each token as "<type>:<value>" with "/" for an empty tag and " name=value"
// per attribute in document order; the status that ended the stream last.
std::vector<std::string> tokens8(const std::string& text, Options o = {}) {
  LegacyXMLTokenizer tokenizer;
  // The true in fourth place says that the tokenizer must not free the text, which belongs to the
  // string; the cast is needed because init can also take a buffer over.
  tokenizer.init(const_cast<char*>(text.c_str()), o.swf, false, true, o.ignoreWhite);
  // init has no argument for this flag, so it is set on the tokenizer, before the first getNext.
  tokenizer.condenseWhite = o.condense;
  LegacyXMLToken token;
  std::vector<std::string> out;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token, kLegacyXMLStandardEntities);
    if (status != LegacyXMLStatus::Ok) {
      out.push_back(std::to_string(std::int32_t(status)));
      return out;
    }
    // The slash of an empty tag goes behind the name and that of an end tag is part of the value,
    // so "<b/>" gives "1:b/" and "</b>" gives "1:/b".
    std::string line = std::to_string(std::int32_t(token.type)) + ":" + token.value + (token.empty ? "/" : "");
    std::vector<std::string> attributes;
    // The list runs from the last attribute back to the first, so inserting at the front restores
    // the order of the document.
    for (const LegacyXMLAttribute* a = token.attributes; a != nullptr; a = a->next)
      attributes.insert(attributes.begin(), std::string(" ") + a->name + "=" + a->value);
    for (const std::string& a : attributes) line += a;
    out.push_back(line);
  }
}

// Copies each char as one unit without decoding UTF-8, so the texts given to tokens16 must be
// ASCII.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const std::u16string& s) {
  std::string out;
  // Units outside ASCII become "?", which keeps the line readable but does not tell one such
  // character from another.
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// The same for the wide tokenizer, its values read back from the spans.
std::vector<std::string> tokens16(const std::string& text, Options o = {}) {
  // Tokens refer to this string by offset, so it has to stay alive and unchanged through the loop.
  const std::u16string source = widen(text);
  LegacyXMLWideTokenizer tokenizer;
  tokenizer.init(source.c_str(), o.swf, false, o.ignoreWhite);
  LegacyXMLWideToken token;
  std::vector<std::string> out;
  for (;;) {
    const LegacyXMLStatus status = tokenizer.getNext(token);
    if (status != LegacyXMLStatus::Ok) {
      out.push_back(std::to_string(std::int32_t(status)));
      return out;
    }
    std::string line = std::to_string(std::int32_t(token.type)) + ":" +
                       narrow(source.substr(std::size_t(token.offset), std::size_t(token.length))) +
                       (token.empty ? "/" : "");
    std::vector<std::string> attributes;
    for (const LegacyXMLWideAttribute* a = token.attributes; a != nullptr; a = a->next)
      attributes.insert(attributes.begin(), " " + narrow(a->name) + "=" + narrow(a->value));
    for (const std::string& a : attributes) line += a;
    out.push_back(line);
  }
}

using Tokens = std::vector<std::string>;

TEST(LegacyXMLTokenizerTest, TokenStreamsInBothWidths) {
  struct Case {
    const char* name;
    std::string text;
    Options options;
    Tokens expected;
  };
  const Case cases[] = {
      {"empty", "", {}, {"-1"}},
      {"element, text, end tag", "<a href=\"x\">hi</a>", {}, {"1:a href=x", "3:hi", "1:/a", "-1"}},
      {"empty tag and attribute quotes", "<a x='1' y = \"it's\"/><b/>", {}, {"1:a/ x=1 y=it's", "1:b/", "-1"}},
      {"slash inside a name stays", "<a/b>", {}, {"1:a/b", "-1"}},
      {"spaces only, SWF 6, ignoring white", "   ", {6, true}, {"-1"}},
      {"spaces only, SWF 5, ignoring white", "   ", {5, true}, {"3:", "-1"}},
      {"spaces only, keeping white", "   ", {6, false}, {"3:   ", "-1"}},
      {"white around content stays", " a <b/>", {9, true}, {"3: a ", "1:b/", "-1"}},
      {"white between tags dropped", "<a> <b/> </a>", {9, true}, {"1:a", "1:b/", "1:/a", "-1"}},
      {"white between tags kept", "<a> </a>", {9, false}, {"1:a", "3: ", "1:/a", "-1"}},
      {"comment gives no token", "<!-- c -->text", {}, {"3:text", "-1"}},
      {"declaration whole", "<?xml version=\"1.0\"?><r/>", {}, {"4:<?xml version=\"1.0\"?>", "1:r/", "-1"}},
      {"prefixes ignore case", "<?XML v?><!doctype x><![cdata[<y>]]>", {},
       {"4:<?XML v?>", "5:<!doctype x>", "6:<y>", "-1"}},
      {"nested DOCTYPE subset is one token", "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA #IMPLIED>]><r/>",
       {}, {"5:<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA #IMPLIED>]>", "1:r/", "-1"}},
      {"CDATA undecoded", "<![CDATA[a &lt; b]]>", {}, {"6:a &lt; b", "-1"}},
      {"processing instruction is a tag", "<?pi a=\"1\">", {}, {"1:?pi a=1", "-1"}},
      {"line feed in a value, SWF 6", "<a v=\"1\n2\"/>", {6}, {"-8"}},
      {"line feed in a value, SWF 7", "<a v=\"1\n2\"/>", {7}, {"1:a/ v=1\n2", "-1"}},
      {"unterminated CDATA", "<![CDATA[x", {}, {"-2"}},
      {"unterminated declaration", "<?xml x", {}, {"-3"}},
      {"unterminated DOCTYPE", "<!DOCTYPE r [<!ELEMENT r>", {}, {"-4"}},
      {"unterminated comment", "<!-- x", {}, {"-5"}},
      {"empty name", "<>", {}, {"-6"}},
      {"end inside the name", "<a", {}, {"-6"}},
      {"end inside the tag", "<a ", {}, {"-6"}},
      {"attribute without =", "<a b>", {}, {"-6"}},
      {"value without quote", "<a b=c>", {}, {"-6"}},
      {"= where a name starts", "<a =\"x\">", {}, {"-6"}},
      {"< in a value", "<a b=\"x<\">", {}, {"-8"}},
      {"end inside a value", "<a b=\"x", {}, {"-8"}},
      {"text then error", "x<!--", {}, {"3:x", "-5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens8(c.text, c.options), c.expected) << c.name;
    EXPECT_EQ(tokens16(c.text, c.options), c.expected) << c.name << " (wide)";
  }
}

TEST(LegacyXMLTokenizerTest, EncodingNamesInTheDeclarationAreSkippedWhole) {
  // From SWF 6 the scan jumps over "encoding=", the quote and a known name;
  // an encoding= at the very end must not step past the text.
  EXPECT_EQ(tokens8("<?xml encoding=\"Shift-JIS\"?>", {6}), (Tokens{"4:<?xml encoding=\"Shift-JIS\"?>", "-1"}));
  EXPECT_EQ(tokens8("<?xml encoding=", {6}), Tokens{"-3"});
  EXPECT_EQ(tokens16("<?xml encoding=", {6}), Tokens{"-3"});
  // After "encoding=" one character is skipped as the quote. Here that is the "?", only ">" is
  // left, and the closing "?>" is never found.
  EXPECT_EQ(tokens8("<?xml encoding=?>", {6}), Tokens{"-3"}) << "the quote's place swallows the ?";
  EXPECT_EQ(tokens8("<?xml encoding=?>", {5}), (Tokens{"4:<?xml encoding=?>", "-1"}));
}

TEST(LegacyXMLTokenizerTest, EntitiesInEveryPartOf8BitTokens) {
  // The 8-bit decoder ignores case in entity names, so "&AMP;" is decoded. The unknown "&zz;" and
  // the bare "&" at the end stay as written.
  EXPECT_EQ(tokens8("&lt;&#65;&#x42;&AMP;&zz;&"), (Tokens{"3:<AB&&zz;&", "-1"}));
  // Names are decoded as well, but only after the tag has been split up: the "<" from "c&lt;" ends
  // up in the attribute name and is not taken as markup.
  EXPECT_EQ(tokens8("<a&amp;b c&lt;=\"&quot;&apos;&gt;\">"), (Tokens{"1:a&b c<=\"'>", "-1"}));
  struct Case {
    const char* text;
    std::int32_t swf;
    std::string expected;
  };
  // 300 is 0x12C. SWF 5 writes it as the two bytes 01 2C, and from SWF 6 it becomes the UTF-8
  // sequence C4 AC. 65601 is 0x10041, of which 16 bits leave 0x41, an "A". In the last two rows a
  // reference that cannot be decoded does not stop a later one from being found.
  const Case cases[] = {
      {"&#300;", 5, "\x01\x2C"},
      {"&#300;", 6, "\xC4\xAC"},  // U+012C
      {"&#x12C;", 6, "\xC4\xAC"},
      {"&#65", 6, "&#65"},           // unterminated
      {"&#;&#x;&#q;", 6, "&#;&#x;&#q;"},  // no number
      {"&# 65;", 6, "A"},            // lenient: blanks before the digits
      {"&#66x;", 6, "B"},            // lenient: digits up to the first other
      {"&#xD800;", 6, "\xEF\xBF\xBD"},  // a lone surrogate
      {"&#65601;", 6, "A"},          // cut to 16 bits
      {"&nbsp;", 6, "\xA0"},         // the table's byte, also in UTF-8 text
      {"a&b;c&lt;", 6, "a&b;c<"},
      {"&lt &gt;", 6, "&lt >"},
  };
  for (const Case& c : cases) {
    // Decoding overwrites the text, so each row gets a copy. The result is read through c_str()
    // because the string's own size does not shrink with it.
    std::string value = c.text;
    decodeLegacyXMLEntities(value.data(), kLegacyXMLStandardEntities, c.swf, false);
    EXPECT_EQ(std::string(value.c_str()), c.expected) << c.text << " SWF " << c.swf;
  }
}

TEST(LegacyXMLTokenizerTest, ReferencesThatWouldWriteANulStayAsWritten) {
  // Values are NUL-terminated: a decoded NUL would silently cut off the rest
  // of the value. Codes that come out as (or with) a zero unit keep their
  // reference; others out of range are cut as usual.
  struct Case {
    const char* text;
    std::int32_t swf;
    std::string expected;
  };
  // The check for zero applies to what would be written, not to the number in the text. 1114112 is
  // 0x110000 and its low 16 bits are zero, so the reference stays, while 65601 leaves 0x41 and is
  // decoded. In SWF 5 it goes by bytes: 300 gives 01 2C and is written, but 256 gives 01 00 and is
  // not.
  const Case cases[] = {
      {"a&#0;b", 6, "a&#0;b"},
      {"a&#0;b", 5, "a&#0;b"},
      {"a&#x0;b", 9, "a&#x0;b"},
      {"a&#65536;b", 6, "a&#65536;b"},      // 0x10000 cut to 16 bits
      {"a&#1114112;b", 6, "a&#1114112;b"},  // 0x110000
      {"a&#256;b", 5, "a&#256;b"},          // bytes 01 00
      {"a&#65537;b", 5, "a&#65537;b"},      // bytes 00 01
      {"a&#xFFFFFFFFF;b", 6, "a&#xFFFFFFFFF;b"},  // no 32-bit number
      {"a&#65601;b", 6, "aAb"},
  };
  for (const Case& c : cases) {
    std::string value = c.text;
    decodeLegacyXMLEntities(value.data(), kLegacyXMLStandardEntities, c.swf, false);
    EXPECT_EQ(std::string(value.c_str()), c.expected) << c.text << " SWF " << c.swf;
  }
  // The same rule through the whole tokenizer: without it the value would end at "x" and the text
  // at "1".
  EXPECT_EQ(tokens8("<a v=\"x&#0;y\">1&#0;2</a>", {6}), (Tokens{"1:a v=x&#0;y", "3:1&#0;2", "1:/a", "-1"}));
  EXPECT_EQ(tokens16("<a v=\"x&#0;y&#65536;z\"/>"), (Tokens{"1:a/ v=x&#0;y&#65536;z", "-1"}));
  // The wide decoder cuts to 16 bits too and does not write a surrogate pair.
  std::u16string wide = u"&#x10041;";
  decodeLegacyXMLWideEntities(wide.data(), 9, false);
  EXPECT_EQ(std::u16string(wide.c_str()), u"A");
}

TEST(LegacyXMLTokenizerTest, WideTokensSpanTheSourceAndDecodeOnlyAttributes) {
  // Here "&AMP;" stays, as the wide decoder, unlike the 8-bit one, minds the case of entity names.
  // The text token keeps "&amp;" because it is only a span of the source, which the caller has to
  // decode.
  EXPECT_EQ(tokens16("<a v=\"&lt;&#65;&#x42;&AMP;&zz;&\">x&amp;y</a>"),
            (Tokens{"1:a v=<AB&AMP;&zz;&", "3:x&amp;y", "1:/a", "-1"}));
  const std::u16string source = u"<a>x&amp;y</a><![CDATA[z]]>";
  LegacyXMLWideTokenizer tokenizer;
  tokenizer.init(source.c_str(), 9, false, false);
  LegacyXMLWideToken token;
  struct Expected {
    LegacyXMLTokenType type;
    std::int32_t offset, length;
    bool isEndTag, hasEntities;
  };
  // Offsets count from the start of the source and leave out the markup. "a" is at 1 and the text
  // runs from 3 to 9. The end tag starts at its slash, at 11, so its length is 2. The CDATA
  // section opens at 14, and its nine units of prefix put "z" at 23.
  const Expected expected[] = {
      {LegacyXMLTokenType::Tag, 1, 1, false, false},
      {LegacyXMLTokenType::Text, 3, 7, false, true},
      {LegacyXMLTokenType::Tag, 11, 2, true, false},
      {LegacyXMLTokenType::CDATA, 23, 1, false, false},
  };
  for (const Expected& e : expected) {
    ASSERT_EQ(tokenizer.getNext(token), LegacyXMLStatus::Ok);
    EXPECT_EQ(token.type, e.type);
    EXPECT_EQ(token.offset, e.offset);
    EXPECT_EQ(token.length, e.length);
    EXPECT_EQ(token.isEndTag, e.isEndTag);
    // The flag tells a caller which spans need decoding. It is set for the text with "&amp;" and
    // clear for the others.
    EXPECT_EQ(token.hasEntities, e.hasEntities);
  }
  EXPECT_EQ(tokenizer.getNext(token), LegacyXMLStatus::EndOfInput);

  std::u16string value = u"&#300;&#x41;&nbsp;";
  // Even in SWF 5 a wide 300 is the single unit U+012C; the split into two bytes applies to 8-bit
  // text only.
  decodeLegacyXMLWideEntities(value.data(), 5, false);
  EXPECT_EQ(std::u16string(value.c_str()), u"\u012CA\u00A0");
}

TEST(LegacyXMLTokenizerTest, ValuesOf31BytesStayInlineAnd32GoToTheHeap) {
  // 31 characters and their NUL make 32 bytes, the most that fits in the token itself. The lengths
  // 31 and 32 test both sides of that limit.
  for (const std::size_t length : {std::size_t(0), std::size_t(31), std::size_t(32), std::size_t(5000)}) {
    const std::string text(length, 't');
    LegacyXMLTokenizer tokenizer;
    tokenizer.init(const_cast<char*>(text.c_str()), 9, false, true, false);
    LegacyXMLToken token;
    // An empty source gives no token at all, so there is no value whose place could be checked.
    if (length == 0) {
      EXPECT_EQ(tokenizer.getNext(token, kLegacyXMLStandardEntities), LegacyXMLStatus::EndOfInput);
      continue;
    }
    ASSERT_EQ(tokenizer.getNext(token, kLegacyXMLStandardEntities), LegacyXMLStatus::Ok);
    EXPECT_EQ(std::string(token.value), text);
    EXPECT_EQ(token.valueIsInline(), length <= 31) << length;
    token.clear();
    // clear() must reset the pointer for inline values as well as for those on the heap.
    EXPECT_EQ(token.value, nullptr);
  }
}

TEST(LegacyXMLTokenizerTest, AttributeLookUpsTakeTheLastWrittenIgnoringCase) {
  // The value of n shows where each conversion stops. Both skip the leading blank; the integer
  // ends at the point and gives -12, while the number reads -12.5e1, which is -125, and ends at
  // the "z".
  const std::string text = "<a x=\"1\" x=\"2\" n=\" -12.5e1z\" bad=\"q\"/>";
  LegacyXMLTokenizer tokenizer;
  tokenizer.init(const_cast<char*>(text.c_str()), 9, false, true, false);
  LegacyXMLToken token;
  ASSERT_EQ(tokenizer.getNext(token, kLegacyXMLStandardEntities), LegacyXMLStatus::Ok);
  EXPECT_STREQ(token.findAttribute("X"), "2");
  EXPECT_EQ(token.findAttribute("y"), nullptr);
  std::int32_t i = 0;
  double d = 0;
  EXPECT_TRUE(token.getAttributeInt("x", &i));
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(token.getAttributeInt("N", &i));
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(token.getAttributeNumber("n", &d));
  EXPECT_EQ(d, -125.0);
  // A value with no digits at all is a failure, not a zero. A missing attribute is reported the
  // same way.
  EXPECT_FALSE(token.getAttributeInt("bad", &i));
  EXPECT_FALSE(token.getAttributeNumber("missing", &d));
}

TEST(LegacyXMLTokenizerTest, CondensingAndOwnershipOfTheSource) {
  // Condensing turns each run of white space into one blank, at the ends too, but unlike
  // ignoreWhite it does not drop any run entirely.
  EXPECT_EQ(tokens8(" a \t\r\n b ", {9, false, true}), (Tokens{"3: a b ", "-1"}));
  // A taken buffer is freed by the tokenizer, on the next init too.
  LegacyXMLTokenizer tokenizer;
  // A buffer to be handed over must come from an allocator that the tokenizer can free with, so a
  // string literal would not do. The 4 is the length without the NUL.
  char* buffer = duplicateStringN("<a/>", 4);
  tokenizer.init(buffer, 9, false, false, false);
  // The tokenizer keeps this very pointer and makes no copy, so after init the buffer is no longer
  // the test's to free.
  EXPECT_EQ(tokenizer.source, buffer);
  // A null source is allowed and reads as empty input.
  tokenizer.init(nullptr, 9, false, false, false);
  LegacyXMLToken token;
  EXPECT_EQ(tokenizer.getNext(token, kLegacyXMLStandardEntities), LegacyXMLStatus::EndOfInput);
  // The token keeps the tag's name and attributes read before an error.
  const std::string text = "<a b=\"1\" c";
  tokenizer.init(const_cast<char*>(text.c_str()), 9, false, true, false);
  EXPECT_EQ(tokenizer.getNext(token, kLegacyXMLStandardEntities), LegacyXMLStatus::MalformedTag);
  EXPECT_STREQ(token.value, "a");
  EXPECT_STREQ(token.findAttribute("b"), "1");
}

TEST(LegacyXMLTokenizerTest, HostileReferencesStayLinear) {
  // A megabyte of "&" with one ";" at the end, and one without any: a search
  // for each "&"'s ";" from scratch would take minutes.
  for (const bool closed : {true, false}) {
    // With the ";" at the end, each "&" has a terminator far away; without one, each search could
    // run to the end of the text. These are the two worst cases for a decoder that starts afresh
    // at every "&".
    std::string text(1 << 20, '&');
    if (closed) text.back() = ';';
    const Tokens got = tokens8(text);
    ASSERT_EQ(got.size(), 2u);
    // The two extra characters are the "3:" in front of the value. Equal length means that nothing
    // was decoded or lost.
    EXPECT_EQ(got[0].size(), text.size() + 2);
    // The text goes into an attribute because that is the only place where the wide tokenizer
    // decodes by itself.
    std::u16string wide = u"<a v=\"" + widen(text) + u"\"/>";
    LegacyXMLWideTokenizer tokenizer;
    tokenizer.init(wide.c_str(), 9, false, false);
    LegacyXMLWideToken token;
    ASSERT_EQ(tokenizer.getNext(token), LegacyXMLStatus::Ok);
    EXPECT_EQ(std::u16string(token.attributes->value).size(), text.size());
  }
}

}  // namespace
