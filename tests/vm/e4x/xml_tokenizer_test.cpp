// Tests of the XML tokenizer: character references, token sequences with
// their texts and attributes, the statuses of malformed text, the
// whitespace flags, NUL cuts and 16-bit text.
#include "vm/e4x/xml_tokenizer.h"

#include <gtest/gtest.h>

#include "tests/vm/e4x/e4x_test_support.h"
#include "vm/core/heap_hashtable.h"

namespace e4x_test {
namespace {

// Runs XMLTokenizer over short texts and checks what it hands back. tokens() repeats getNext until
// the status is no longer Ok and flattens tokens, attributes and the last status into one string,
// so a table row compares a complete run at once; unescaped() calls unescape directly over the
// full range. The tests that look at object identity, NUL cuts or the position build the tokenizer
// and token themselves.
class XMLTokenizerTest : public E4XTest {
 protected:
  // Every token of text as "type:text" (tags add "/>" for empty ones and
  // " name=value" per attribute), ending with the final status.
  std::string tokens(const std::string& text, bool skipWhitespace = false, bool trim = false) {
    String* s = core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
    XMLTokenizer tokenizer(core(), s);
    tokenizer.setSkipWhitespace(skipWhitespace);
    tokenizer.setTrim(trim);
    // getNext refills this one token, so the loop copies its text and attributes into out before
    // asking for the next. It is allocated through gc() and deleted by hand once the run ends.
    auto* token = new (gc()) XMLToken();
    std::string out;
    XMLTokenStatus status;
    while ((status = tokenizer.getNext(*token)) == XMLTokenStatus::Ok) {
      out += std::to_string(int(token->type())) + ":" + utf8(token->text());
      if (token->isEmptyElement()) out += "/>";
      std::uint32_t cursor = 0;
      String* name = nullptr;
      String* value = nullptr;
      while (token->nextAttribute(cursor, name, value)) out += " " + utf8(name) + "=" + utf8(value);
      out += "|";
    }
    delete token;
    // The status stands after the last "|", or alone when there was no token: empty text gives
    // just "-1".
    return out + std::to_string(int(status));
  }

  std::string unescaped(const std::string& text) {
    String* s = core()->newStringUTF8(reinterpret_cast<const std::uint8_t*>(text.data()), std::int32_t(text.size()));
    XMLTokenizer tokenizer(core(), s);
    String* result = tokenizer.unescape(0, s->length(), false);
    std::string out;
    for (std::int32_t i = 0; i < result->length(); ++i) {
      const char16_t c = result->codeUnitAt(i);
      out += c < 0x80 && c != 0 ? std::string(1, char(c)) : "\\u" + std::to_string(unsigned(c));
    }
    return out;
  }
};

TEST_F(XMLTokenizerTest, CharacterReferences) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A reference that is not recognised is copied through whole, so those rows expect their input.
  // In "&a&amp;" the name read is "a&amp", which is unknown, and the inner reference stays
  // undecoded.
  const Case cases[] = {
      {"a&amp;b&lt;&#65;&#x42;", "a&b<AB"},
      {"&quot;&apos;&gt;", "\"'>"},
      {"&nbsp;", "\\u160"},
      {"&#x4b;", "&#x4b;"},      // hexadecimal digits are upper-case only
      {"&#X41;", "&#X41;"},      // the x is lower-case only
      {"&hellip;", "&hellip;"},  // five letters: never looked up
      {"&foo;", "&foo;"},
      {"&#65536;", "&#65536;"},  // above 0xFFFF
      {"&#65535;", "\\u65535"},
      {"&#0;", "\\u0"},
      {"&#xD800;", "\\u55296"},  // surrogates included
      {"&#;&#x;&a;&;", "&#;&#x;&a;&;"},
      {"&AMP;", "&AMP;"},        // case-sensitive
      {"a & b", "a & b"},        // no ";" after the "&"
      {"&a&amp;", "&a&amp;"},    // the reference runs to the first ";"
      {"x&lt;y&gt", "x<y&gt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unescaped(c.input), c.expected) << c.input;
}

TEST_F(XMLTokenizerTest, EntityTableIsMadeOnceWithSixEntries) {
  // Must come before the first tokens() call, because running a tokenizer is what creates the
  // table.
  EXPECT_EQ(core()->xmlEntityTable(), nullptr);
  (void)tokens("<a/>");
  HeapHashtable* table = core()->xmlEntityTable();
  ASSERT_NE(table, nullptr);
  for (const char* name : {"amp", "quot", "apos", "lt", "gt", "nbsp"}) {
    EXPECT_TRUE(table->contains(intern(name)->toAtom())) << name;
  }
  EXPECT_EQ(table->table().count(), 6u);
  (void)tokens("<b/>");
  EXPECT_EQ(core()->xmlEntityTable(), table);
}

TEST_F(XMLTokenizerTest, TokenSequences) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // A DOCTYPE ends at the ">" that is not inside a nested "<...>", and its text keeps "<!DOCTYPE"
  // but not that ">". "<?xml?>" with nothing after the name is an ordinary processing instruction,
  // type 7 instead of 13. The text of an end tag keeps its "/".
  const Case cases[] = {
      {"<a b='1' c=\"2\"/>", "1:a/> b=1 c=2|-1"},
      {"<a  b = '&lt;'\t>x</a>", "1:a b=<|3:x|1:/a|-1"},
      {"<?xml version=\"1.0\"?><a/>", "13:xml version=\"1.0\"|1:a/>|-1"},
      {"<?xml?>", "7:xml|-1"},
      {"<?t data?>", "7:t data|-1"},
      {"<!DOCTYPE d [<!ELEMENT d (#PCDATA)>]>x", "10:<!DOCTYPE d [<!ELEMENT d (#PCDATA)>]|3:x|-1"},
      {"<!DOCTYPx>", "10:<!DOCTYPx|-1"},  // the final E is not compared
      {"<![CDATA[<&>]]>", "4:<&>|-1"},
      {"<!--a-b-->", "8:a-b|-1"},
      {"<!---->", "8:|-1"},
      {"<!x>", "1:!x|-1"},  // any other "<!" form is a tag
      {"<a/b>", "1:a/b|-1"},
      {"<&amp;b x&lt;='v'/>", "1:&b/> x<=v|-1"},
      {"a&amp;<b/>c", "3:a&|1:b/>|3:c|-1"},
      {"", "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.input), c.expected) << c.input;
}

TEST_F(XMLTokenizerTest, MalformedTextGivesStatuses) {
  struct Case {
    const char* input;
    XMLTokenStatus status;
  };
  // "<a b='x<y'>" fails although its quote is closed: a "<" inside a value ends the attribute. In
  // "<?>" the single "?" cannot both open and close the instruction.
  const Case cases[] = {
      {"<![CDATA[x]]", XMLTokenStatus::UnterminatedCDATA},
      {"<?xml version", XMLTokenStatus::UnterminatedXMLDeclaration},
      {"<!DOCTYPE d [<!x>", XMLTokenStatus::UnterminatedDoctype},
      {"<!-- x --", XMLTokenStatus::UnterminatedComment},
      {"<?pi", XMLTokenStatus::UnterminatedProcessingInstruction},
      {"<?>", XMLTokenStatus::UnterminatedProcessingInstruction},
      {"<a", XMLTokenStatus::MalformedElement},
      {"<>", XMLTokenStatus::MalformedElement},
      {"< a>", XMLTokenStatus::MalformedElement},
      {"<a b>", XMLTokenStatus::MalformedElement},
      {"<a b=1>", XMLTokenStatus::MalformedElement},
      {"<a b='1'", XMLTokenStatus::MalformedElement},
      {"<a b/>", XMLTokenStatus::MalformedElement},
      {"<a b='x<y'>", XMLTokenStatus::UnterminatedAttribute},
      {"<a b='x", XMLTokenStatus::UnterminatedAttribute},
  };
  for (const Case& c : cases) {
    const std::string out = tokens(c.input);
    // With no token there is no "|": rfind gives npos, adding 1 wraps to 0, and the whole string
    // is the status.
    EXPECT_EQ(out.substr(out.rfind('|') + 1), std::to_string(int(c.status))) << c.input << " -> " << out;
  }
}

TEST_F(XMLTokenizerTest, WhitespaceFlags) {
  const char* text = " <a> x </a> ";
  EXPECT_EQ(tokens(text, true, true), "1:a|3:x|1:/a|-1");
  // Skipping alone drops the white space before "x" but leaves the space after it; trimming
  // removes that one. Trimming without skipping, in the next line, changes nothing.
  EXPECT_EQ(tokens(text, true, false), "1:a|3:x |1:/a|-1");
  EXPECT_EQ(tokens(text, false, true), "3: |1:a|3: x |1:/a|3: |-1");
  // Whitespace made by references stays.
  EXPECT_EQ(tokens("<a>&#32;x&#32;</a>", true, true), "1:a|3: x |1:/a|-1");
}

TEST_F(XMLTokenizerTest, TextIsCutAtTheFirstNul) {
  const char16_t units[] = {u'<', u'a', u'/', u'>', 0, u'<', u'b', u'/', u'>'};
  String* s = core()->newStringUTF16(units, 9);
  XMLTokenizer tokenizer(core(), s);
  auto* token = new (gc()) XMLToken();
  EXPECT_EQ(tokenizer.getNext(*token), XMLTokenStatus::Ok);
  EXPECT_EQ(utf8(token->text()), "a");
  EXPECT_EQ(tokenizer.getNext(*token), XMLTokenStatus::EndOfInput);
  XMLTokenizer empty(core(), core()->newStringUTF16(units + 4, 5));
  EXPECT_EQ(empty.getNext(*token), XMLTokenStatus::EndOfInput);
  delete token;
}

TEST_F(XMLTokenizerTest, SixteenBitText) {
  // U+4E2D and an encoded reference in 16-bit units.
  EXPECT_EQ(tokens("<\xE4\xB8\xAD a='&#x4E2D;'>\xE4\xB8\xAD&amp;</\xE4\xB8\xAD>"),
            "1:\xE4\xB8\xAD a=\xE4\xB8\xAD|3:\xE4\xB8\xAD&|1:/\xE4\xB8\xAD|-1");
}

TEST_F(XMLTokenizerTest, NamesAreInternedAndTextsWithoutReferencesShareTheSource) {
  String* s = str("<abc x='v'>plain</abc>");
  XMLTokenizer tokenizer(core(), s);
  auto* token = new (gc()) XMLToken();
  ASSERT_EQ(tokenizer.getNext(*token), XMLTokenStatus::Ok);
  // Compares addresses: the tag name must be the interned String itself, not an equal copy.
  EXPECT_EQ(token->text(), intern("abc"));
  std::uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  ASSERT_TRUE(token->nextAttribute(cursor, name, value));
  EXPECT_EQ(name, intern("x"));
  ASSERT_EQ(tokenizer.getNext(*token), XMLTokenStatus::Ok);
  EXPECT_TRUE(token->text()->isDependent());
  // "<abc x='v'>" is 11 units and "plain" 5, so the tokenizer stands at 16, on the "<" of the end
  // tag.
  EXPECT_EQ(tokenizer.position(), 16);
  delete token;
}

}  // namespace
}  // namespace e4x_test
