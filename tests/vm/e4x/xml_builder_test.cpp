// Tests of building node trees from text: the wrapper and its children,
// the parse errors, the settings, end-tag matching, names and namespaces of
// start tags, processing instructions and deep nesting.
#include "vm/e4x/xml_builder.h"

#include <gtest/gtest.h>

#include "tests/vm/e4x/e4x_test_support.h"
#include "vm/core/multiname.h"

namespace e4x_test {
namespace {

class XMLBuilderTest : public E4XTest {
 protected:
  // The kinds and values of the wrapper's children: "t:a e:b c:x m:x p:target=data".
  std::string children(const std::string& text, const XMLSettings& settings = XMLSettings()) {
    const ElementE4XNode* wrapper = parse(text, settings);
    std::string out;
    for (std::uint32_t i = 0; i < wrapper->numChildren(); ++i) {
      const E4XNode* child = wrapper->getChildAt(i);
      if (!out.empty()) out += " ";
      switch (child->getKind()) {
        case E4XNodeKind::Text: out += "t:" + utf8(child->getValue()); break;
        case E4XNodeKind::CDATA: out += "c:" + utf8(child->getValue()); break;
        case E4XNodeKind::Comment: out += "m:" + utf8(child->getValue()); break;
        case E4XNodeKind::ProcessingInstruction:
          out += "p:" + utf8(child->getLocalName()) + "=" + utf8(child->getValue());
          break;
        case E4XNodeKind::Element: out += "e:" + utf8(child->getLocalName()); break;
        case E4XNodeKind::Attribute: out += "a:?"; break;
      }
    }
    return out;
  }
};

TEST_F(XMLBuilderTest, WrapperHoldsTheNodesOfTheText) {
  ElementE4XNode* wrapper = parse("a<b/>c");
  EXPECT_EQ(wrapper->getParent(), nullptr);
  EXPECT_EQ(wrapper->getLocalName(), intern("parent"));
  ASSERT_EQ(wrapper->numChildren(), 3u);
  EXPECT_EQ(children("a<b/>c"), "t:a e:b t:c");
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(wrapper->getChildAt(i)->getParent(), wrapper);
  EXPECT_EQ(buildXMLTree(core(), nullptr, publicNs(), publicNs(), XMLSettings()), nullptr);

  // Nesting follows the tags; short texts are interned and shared.
  EXPECT_EQ(children("<a><b>x</b><c/></a>"), "e:a");
  const E4XNode* a = parseOne("<a><b>same</b><c>same</c></a>");
  ASSERT_EQ(a->numChildren(), 2u);
  EXPECT_EQ(a->getChildAt(0)->getChildAt(0)->getValue(), a->getChildAt(1)->getChildAt(0)->getValue());
  EXPECT_EQ(a->getChildAt(0)->getParent(), a);
}

TEST_F(XMLBuilderTest, MalformedTextRaisesTheParseErrors) {
  struct Case {
    const char* text;
    std::int32_t id;
  };
  const Case cases[] = {
      {"<p:a/>", 1083},                       // unbound prefix
      {"<a :b='1'/>", 1084},                  // leading colon
      {"<:a/>", 1084},
      {"<a xmlns:='u'/>", 1084},              // "xmlns:" alone
      {"<a></b>", 1085},
      {"<a><b></a>", 1085},
      {"<a>", 1085},                          // left open
      {"</a>", 1088},                         // end tag at top level
      {"<a/></a>", 1088},
      {"</parent>", 1088},                    // even the wrapper's own name
      {"<a b></a>", 1090},
      {"<a", 1090},
      {"<![CDATA[x", 1091},
      {"<?xml version='1.0'", 1092},
      {"<!DOCTYPE a", 1093},
      {"<!-- x", 1094},
      {"<a b='<'/>", 1095},
      {"<?pi x", 1097},
      {"<a b='1' b='2'/>", 1104},
      {"<a xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>", 1104},  // same URI, other prefix
      {"<a b='1' p:b='2' xmlns:p='u'/>", 0},                   // other URI
      {"<a xmlnsfoo='1'/>", 0},                                 // an ordinary attribute
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.id) << c.text;
}

TEST_F(XMLBuilderTest, ErrorMessagesNameTheParts) {
  auto messageOf = [&](const char* text) {
    try {
      (void)parse(text);
    } catch (const VMErrorException& error) {
      return std::string(error.arguments[0].value_or("")) + "|" + error.arguments[1].value_or("");
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf("<a></b>"), "a|a");
  EXPECT_EQ(messageOf("<p:x/>"), "p|x");
  EXPECT_EQ(messageOf("<e xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>"), "b|e");
}

TEST_F(XMLBuilderTest, SettingsDecideWhichNodesAreKept) {
  const char* text = " <!--c--> <?t d?> <![CDATA[ x ]]> y ";
  XMLSettings keepAll = rawSettings();
  EXPECT_EQ(children(text, keepAll), "t:  m:c t:  p:t=d t:  c: x  t: y ");
  XMLSettings defaults;
  EXPECT_EQ(children(text, defaults), "c: x  t:y");
  XMLSettings comments = defaults;
  comments.setFlag(XMLSettings::kIgnoreComments, false);
  EXPECT_EQ(children(text, comments), "m:c c: x  t:y");
  XMLSettings instructions = defaults;
  instructions.setFlag(XMLSettings::kIgnoreProcessingInstructions, false);
  EXPECT_EQ(children(text, instructions), "p:t=d c: x  t:y");
  // DOCTYPE and the XML declaration never make nodes.
  EXPECT_EQ(children("<?xml version='1.0'?><!DOCTYPE a><a/>", keepAll), "e:a");
}

TEST_F(XMLBuilderTest, ProcessingInstructionsSplitAtTheFirstSpace) {
  XMLSettings settings;
  settings.setFlag(XMLSettings::kIgnoreProcessingInstructions, false);
  EXPECT_EQ(children("<?t  \t data more ?>", settings), "p:t=data more ");
  EXPECT_EQ(children("<?t ?>", settings), "p:t=");
  EXPECT_EQ(children("<?t\tx?>", settings), "p:t\tx=");  // tab is no separator
  EXPECT_EQ(children("<?target?>", settings), "p:target=");
}

TEST_F(XMLBuilderTest, EndTagsMatchByPrefixLocalNameOrForeignURI) {
  struct Case {
    const char* text;
    std::int32_t id;
  };
  const Case cases[] = {
      {"<p:a xmlns:p='u'></p:a>", 0},
      {"<p:a xmlns:p='u'></a>", 0},     // the local name alone
      {"<p:a xmlns:p='u'></b>", 0},     // any end tag closes a foreign-URI element
      {"<p:a xmlns:p=''></b>", 1083},   // a prefix cannot be bound to no namespace
      {"<a xmlns='u'></b>", 0},         // the element is in u, the default namespace is not
      {"<a></q:a>", 1085},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.id) << c.text;
}

TEST_F(XMLBuilderTest, NamesResolveAgainstDeclarationsInScope) {
  const E4XNode* a = parseOne("<a xmlns='d' xmlns:p='u'><p:b p:x='1' y='2' xml:lang='en'/><c xmlns=''/></a>");
  EXPECT_EQ(a->getNameURI(publicNs()), intern("d"));
  EXPECT_EQ(a->numNamespaces(), 2u);
  const E4XNode* b = a->getChildAt(0);
  EXPECT_EQ(b->getLocalName(), intern("b"));
  EXPECT_EQ(b->getNameURI(publicNs()), intern("u"));
  ASSERT_EQ(b->numAttributes(), 3u);
  EXPECT_EQ(b->getAttributeAt(0)->getNameURI(publicNs()), intern("u"));
  EXPECT_EQ(b->getAttributeAt(1)->getNameURI(publicNs()), intern(""));  // no default for attributes
  EXPECT_EQ(b->getAttributeAt(2)->getNameURI(publicNs()), intern("http://www.w3.org/XML/1998/namespace"));
  EXPECT_EQ(b->getAttributeAt(0)->getParent(), b);
  Multiname name;
  ASSERT_TRUE(b->getAttributeAt(0)->getQualifiedName(name, publicNs()));
  EXPECT_TRUE(name.isAttr());
  EXPECT_EQ(a->getChildAt(1)->getNameURI(publicNs()), intern(""));

  // A default namespace for the text: unprefixed names land in it.
  String* s = str("<a><b/></a>");
  ElementE4XNode* wrapper = buildXMLTree(core(), s, ns(nullptr, "dflt"), publicNs(), XMLSettings());
  EXPECT_EQ(wrapper->getChildAt(0)->getNameURI(publicNs()), intern("dflt"));
  EXPECT_EQ(wrapper->getChildAt(0)->getChildAt(0)->getNameURI(publicNs()), intern("dflt"));
}

TEST_F(XMLBuilderTest, DeepNestingBuildsWithoutMachineRecursion) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  const E4XNode* top = parseOne(text);
  const E4XNode* node = top;
  int depth = 1;
  while (node->numChildren() == 1 && node->getChildAt(0)->isElement()) {
    node = node->getChildAt(0);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  // The walks over the whole tree use explicit stacks too.
  XMLSettings flat;
  flat.setFlag(XMLSettings::kPrettyPrinting, false);
  EXPECT_EQ(markup(top, flat), text);
  const E4XNode* copy = top->deepCopy(flat);
  EXPECT_TRUE(copy->equals(top, publicNs()));
  const_cast<E4XNode*>(copy)->detachDescendants();
  ASSERT_EQ(copy->numChildren(), 1u);
  EXPECT_EQ(copy->getChildAt(0)->getParent(), nullptr);
  EXPECT_EQ(copy->getChildAt(0)->numChildren(), 0u);
}

}  // namespace
}  // namespace e4x_test
