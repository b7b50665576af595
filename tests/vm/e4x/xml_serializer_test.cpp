// Tests of the serialiser: the pretty-printed layout and its settings,
// escaping, namespace declarations and generated prefixes, the start-tag
// form, lists, E4X ToString, and text that parses back to the same tree.
#include "vm/e4x/xml_serializer.h"

#include <gtest/gtest.h>

#include "gc/gc_heap.h"
#include "tests/vm/e4x/e4x_test_support.h"
#include "vm/core/output_stream.h"

namespace e4x_test {
namespace {

class XMLSerializerTest : public E4XTest {
 protected:
  static XMLSettings flat() {
    XMLSettings settings;
    settings.setFlag(XMLSettings::kPrettyPrinting, false);
    return settings;
  }
  ElementE4XNode* elementIn(const char* name, Namespace* space, ElementE4XNode* parent = nullptr) const {
    ElementE4XNode* node = element(name, parent);
    node->setQualifiedName(intern(name), space);
    return node;
  }
  AttributeE4XNode* attributeIn(ElementE4XNode* owner, const char* name, Namespace* space, const char* value) {
    auto* node = new (gc()) AttributeE4XNode(owner, str(value));
    node->setQualifiedName(intern(name), space);
    owner->addAttribute(node);
    return node;
  }
  std::string toE4XString(const E4XNode* node, const XMLSettings& settings = XMLSettings()) {
    return utf8(XMLSerializer::toE4XString(core(), node, settings, publicNs()));
  }
};

TEST_F(XMLSerializerTest, PrettyPrintingLayout) {
  // a with children b (holding the text x) and c, default settings.
  EXPECT_EQ(markup(parseOne("<a><b>x</b><c/></a>")), "<a>\n  <b>x</b>\n  <c/>\n</a>");

  struct Case {
    const char* name;
    const char* text;
    std::uint8_t flags;
    std::int32_t indent;
    const char* expected;
  };
  const std::uint8_t kRaw = 0;
  const std::uint8_t kPretty = XMLSettings::kPrettyPrinting;
  const Case cases[] = {
      {"one text child on one line, trimmed", "<a>  x  </a>", kPretty, 2, "<a>x</a>"},
      {"whitespace-only text becomes empty", "<a> </a>", kPretty, 2, "<a></a>"},
      {"nested indentation", "<a><b><c/></b>t</a>", kPretty, 3, "<a>\n   <b>\n      <c/>\n   </b>\n   t\n</a>"},
      {"cdata alone stays inline", "<a><![CDATA[ x ]]></a>", kPretty, 2, "<a><![CDATA[ x ]]></a>"},
      {"no pretty printing", "<a> <b> x </b> </a>", kRaw, 2, "<a> <b> x </b> </a>"},
      {"negative indent: no layout, no trim", "<a><b> x </b><c/></a>", kPretty, -1, "<a><b> x </b><c/></a>"},
      {"zero indent: line feeds only", "<a><b/><c/></a>", kPretty, 0, "<a>\n<b/>\n<c/>\n</a>"},
  };
  for (const Case& c : cases) {
    XMLSettings settings;
    settings.flags = c.flags;
    settings.prettyIndent = c.indent;
    EXPECT_EQ(markup(parseOne(c.text, rawSettings()), settings), c.expected) << c.name;
  }
}

TEST_F(XMLSerializerTest, LeafNodesAndEscaping) {
  const E4XNode* a = parseOne("<a t='&quot;&#9;&#10;&#13;&amp;&lt;>&#0;'>&lt;&amp;&gt;&#0;"
                              "<![CDATA[<&>]]><!--<&>--><?pi <&>?><?solo?></a>",
                              rawSettings());
  EXPECT_EQ(markup(a, flat()),
            "<a t=\"&quot;&#x9;&#xA;&#xD;&amp;&lt;>&#x0;\">&lt;&amp;&gt;&#x0;"
            "<![CDATA[<&>]]><!--<&>--><?pi <&>?><?solo ?></a>");
  // Each leaf on its own: an attribute gives its escaped value only.
  EXPECT_EQ(markup(a->getAttributeAt(0)), "&quot;&#x9;&#xA;&#xD;&amp;&lt;>&#x0;");
  EXPECT_EQ(markup(a->getChildAt(0)), "&lt;&amp;&gt;&#x0;");
  EXPECT_EQ(markup(a->getChildAt(3)), "<?pi <&>?>");
  // Characters beyond ASCII, a surrogate pair included, come back whole.
  const char* wide = "<a \xC3\xA9=\"\xE4\xB8\xAD\">\xF0\x9F\x98\x80</a>";
  EXPECT_EQ(markup(parseOne(wide)), wide);
}

TEST_F(XMLSerializerTest, DeclarationsAndGeneratedPrefixes) {
  // A namespace without prefix becomes the default one where no ancestor
  // uses the empty prefix.
  ElementE4XNode* a = elementIn("a", ns(nullptr, "urn:a"));
  EXPECT_EQ(markup(a), "<a xmlns=\"urn:a\"/>");
  // Below it, the next ones get aaa; siblings do not see each other's.
  ElementE4XNode* b = elementIn("b", ns(nullptr, "urn:b"), a);
  elementIn("c", ns(nullptr, "urn:c"), a);
  attributeIn(b, "x", ns(nullptr, "urn:x"), "1");
  attributeIn(b, "y", ns(nullptr, "urn:y"), "2");
  EXPECT_EQ(markup(a, flat()),
            "<a xmlns=\"urn:a\"><aaa:b aab:x=\"1\" aac:y=\"2\" xmlns:aaa=\"urn:b\" xmlns:aab=\"urn:x\" "
            "xmlns:aac=\"urn:y\"/><aaa:c xmlns:aaa=\"urn:c\"/></a>");
  // A prefix in use is skipped.
  ElementE4XNode* d = elementIn("d", ns("aaa", "urn:d"));
  d->addInScopeNamespace(ns("aaa", "urn:d"), publicNs());
  d->addInScopeNamespace(ns("", "urn:e"), publicNs());
  elementIn("f", ns(nullptr, "urn:f"), d);
  EXPECT_EQ(markup(d, flat()), "<aaa:d xmlns:aaa=\"urn:d\" xmlns=\"urn:e\"><aab:f xmlns:aab=\"urn:f\"/></aaa:d>");

  // Declarations of ancestors outside the written part go on its top
  // element; names reuse declared prefixes.
  const E4XNode* top = parseOne("<r xmlns:p='urn:p' xmlns='urn:d'><p:s><t p:u='1'/></p:s></r>");
  EXPECT_EQ(markup(top->getChildAt(0), flat()),
            "<p:s xmlns:p=\"urn:p\" xmlns=\"urn:d\"><t p:u=\"1\"/></p:s>");
  // A namespace with the empty URI is never declared.
  EXPECT_EQ(markup(parseOne("<a xmlns=''/>"), flat()), "<a/>");
}

TEST_F(XMLSerializerTest, NamesStayInTheirNamespacesWhenWritten) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      // An attribute in a namespace never goes without a prefix, even where
      // the element's default namespace has its URI.
      {"attribute beside a default namespace", "<a xmlns='urn:u' xmlns:p='urn:u' p:x='1'/>",
       "<a p:x=\"1\" xmlns=\"urn:u\" xmlns:p=\"urn:u\"/>"},
      {"attribute whose URI only the default binds", "<p:a xmlns:p='urn:u'><b xmlns='urn:u' p:x='1'/></p:a>",
       "<p:a xmlns:p=\"urn:u\"><p:b p:x=\"1\" xmlns=\"urn:u\"/></p:a>"},
      // Undeclaring the default namespace is written out.
      {"element without namespace below a default", "<a xmlns='urn:u'><b xmlns=''><c/></b></a>",
       "<a xmlns=\"urn:u\"><b xmlns=\"\"><c/></b></a>"},
      // A prefix redeclared nearer is not used for the outer binding.
      {"prefix rebound on the element", "<p:a xmlns:p='urn:1'><p:b xmlns:p='urn:2'><p:c xmlns:p='urn:1'/></p:b></p:a>",
       "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"><p:c xmlns:p=\"urn:1\"/></p:b></p:a>"},
      {"prefix rebound on the element itself", "<p:a xmlns:p='urn:1'><q:b xmlns:q='urn:1' xmlns:p='urn:2'/></p:a>",
       "<p:a xmlns:p=\"urn:1\"><q:b xmlns:q=\"urn:1\" xmlns:p=\"urn:2\"/></p:a>"},
      {"URIs are escaped", "<p:a xmlns:p='u&quot;&amp;lt;'/>", "<p:a xmlns:p=\"u&quot;&amp;lt;\"/>"},
  };
  for (const Case& c : cases) {
    const E4XNode* tree = parseOne(c.text);
    const std::string written = markup(tree, flat());
    EXPECT_EQ(written, c.expected) << c.name;
    EXPECT_TRUE(parseOne(written)->equals(tree, publicNs())) << c.name << ": " << written;
  }
  // A script-made element in the outer URI below an element that rebinds the
  // prefix: the written name must not take the rebound prefix.
  ElementE4XNode* outer = elementIn("o", ns("p", "urn:1"));
  outer->addInScopeNamespace(ns("p", "urn:1"), publicNs());
  ElementE4XNode* inner = elementIn("i", ns("p", "urn:2"), outer);
  inner->addInScopeNamespace(ns("p", "urn:2"), publicNs());
  elementIn("x", ns("p", "urn:1"), inner);
  const std::string written = markup(outer, flat());
  EXPECT_EQ(written, "<p:o xmlns:p=\"urn:1\"><p:i xmlns:p=\"urn:2\"><x xmlns=\"urn:1\"/></p:i></p:o>");
  EXPECT_TRUE(parseOne(written)->equals(outer, publicNs()));
}

TEST_F(XMLSerializerTest, StartTagOnlyListsAndWriters) {
  const E4XNode* a = parseOne("<a x='1'><b/></a>");
  XMLSerializer serializer(core(), XMLSettings(), publicNs());
  serializer.writeMarkup(a, 0, false);
  EXPECT_EQ(serializer.toUTF8(), "<a x=\"1\">");
  serializer.writeMarkup(a->getChildAt(0), 0, false);
  EXPECT_EQ(serializer.toUTF8(), "<a x=\"1\"><b/>");
  TextBufferWriter writer(core());
  serializer.flushTo(writer);
  EXPECT_EQ(std::string(writer.c_str()), "<a x=\"1\"><b/>");
  EXPECT_TRUE(serializer.units().empty());

  // List items: a line feed between them whatever the settings.
  const ElementE4XNode* wrapper = parse("<a><b/></a>text<c/>");
  const E4XNode* items[] = {wrapper->getChildAt(0), wrapper->getChildAt(1), wrapper->getChildAt(2)};
  XMLSerializer list(core(), flat(), publicNs());
  list.writeListMarkup(items, 3);
  EXPECT_EQ(utf8(list.toString()), "<a><b/></a>\ntext\n<c/>");
}

TEST_F(XMLSerializerTest, E4XToStringOfSimpleAndComplexContent) {
  XMLSettings keep = rawSettings();
  const E4XNode* simple = parseOne("<a>x<!--c-->y<?p d?><![CDATA[z]]></a>", keep);
  EXPECT_EQ(toE4XString(simple), "xyz");
  EXPECT_EQ(toE4XString(parseOne("<a>only</a>")), "only");
  EXPECT_EQ(toE4XString(parseOne("<a/>")), "");
  const E4XNode* complex = parseOne("<a>x<b>y</b></a>");
  EXPECT_EQ(toE4XString(complex), markup(complex));
  EXPECT_EQ(toE4XString(complex), "<a>\n  x\n  <b>y</b>\n</a>");
  EXPECT_EQ(toE4XString(complex->getChildAt(1)), "y");
  const E4XNode* attribute = parseOne("<a v='&lt;1'/>")->getAttributeAt(0);
  EXPECT_EQ(toE4XString(attribute), "<1");  // the value, unescaped
  EXPECT_EQ(toE4XString(simple->getChildAt(1)), "<!--c-->");  // comments give their markup
  EXPECT_EQ(toE4XString(simple->getChildAt(3)), "<?p d?>");
}

// The text is bounded by what the heap could still hold: indentation
// makes a tree n deep print in about n^2 units (20,000 deep: 400 million),
// and escapes grow a value sixfold. Past the bound the printing stops with
// the catchable Error 1000 instead of ending the process; text within it
// prints as before, and so does everything once the limit is lifted.
TEST_F(XMLSerializerTest, TextPastTheHeapLimitIsTheOutOfMemoryError) {
  constexpr int kDepth = 20000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<a>";
  for (int i = 0; i < kDepth; ++i) deep += "</a>";
  const E4XNode* tree = parseOne(deep);
  const E4XNode* escapes = parseOne("<a v='" + std::string(1 << 20, '"') + "'>" + std::string(1 << 20, '>') + "</a>");

  Vxgc::GCHeap* heap = Vxgc::GCHeap::getInstance();
  const std::uint32_t hard = heap->getConfig().heapLimit;
  const std::uint32_t soft = heap->getConfig().heapSoftLimit;
  // 32 MB above the pages the heap holds now: text up to 8 million units.
  heap->setPageLimits(heap->getTotalHeapSize() + 8192, 0);
  EXPECT_EQ(XMLSerializer::outputUnitLimit(), std::size_t(8192) * 4096 / 4);
  EXPECT_EQ(errorOf([&] { (void)markup(tree); }), 1000);
  EXPECT_EQ(errorOf([&] { (void)markup(escapes); }), 1000) << "six units per quote";
  EXPECT_EQ(markup(tree, flat()).size(), std::size_t(kDepth) * 7 - 3) << "no layout: linear";
  heap->setPageLimits(hard, soft);
  EXPECT_EQ(markup(escapes, flat()).size(), std::size_t(1 << 20) * 10 + 12);
}

TEST_F(XMLSerializerTest, MarkupParsesBackToTheSameTree) {
  const char* texts[] = {
      "<a x='1' y=\"&quot;'\"> t <b><![CDATA[ c ]]></b><!-- m --><?p d?>&amp;<c/></a>",
      "<r xmlns='urn:d' xmlns:p='urn:p'><p:e p:a='1' b='2'><f xml:lang='en'/></p:e><g xmlns=''/></r>",
      "<a>\t\n&#13;text&#0;</a>",
  };
  for (const char* text : texts) {
    const E4XNode* tree = parseOne(text, rawSettings());
    const std::string written = markup(tree, flat());
    EXPECT_TRUE(parseOne(written, rawSettings())->equals(tree, publicNs())) << text << " -> " << written;
  }
}

}  // namespace
}  // namespace e4x_test
