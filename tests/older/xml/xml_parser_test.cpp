// Tests of the older model's XML parser and serialiser: status codes and the
// partial trees they leave, document settings and declarations, id
// registration, text output and deep trees.
#include <gtest/gtest.h>

#include <string>

#include "older/natives/native_arguments.h"
#include "older/xml/xml_serializer.h"
#include "player/core/core_player.h"
#include "player/core/string_rep16.h"
#include "tests/older/xml/xml_test_support.h"

namespace xml_parser_test {

using xml_test::XmlFixture;

// Reads the status through the property accessor rather than the record, so a test sees the value
// a script would.
std::int32_t statusOf(XmlFixture& f, ScriptObjectBase* doc) {
  return older_natives::int32Argument(f.player(), f.get(doc, "status"));
}

// Each case parses its text in the constructor, then writes the tree back out. Elements still open
// at the error come out closed, as in "<a><b>" giving "<a><b /></a>".
TEST(XmlParserTest, StatusCodesKeepTheNodesReadBeforeTheError) {
  struct Case {
    std::uint8_t version;
    const char* text;
    std::int32_t status;
    const char* written;  // the partial tree
  };
  // An end tag matching no open element gives -10, and names must match in full: "</a>" does not
  // close "<ab>". An element left unclosed gives -9, whether the text ends or an outer end tag
  // arrives first, as "</p>" does inside "<ab>". An unfinished CDATA section leaves no text node.
  // A line break in an attribute value is an error for SWF 6, which drops the element, but is
  // accepted by SWF 7. Entity names are case-sensitive: "&AMP;" stays literal text, so its
  // ampersand is escaped on output.
  const Case cases[] = {
      {8, "<a>x</a><!-- open", -5, "<a>x</a>"},
      {8, "<ab>x</a>", -10, "<ab>x</ab>"},
      {8, "<p><ab></p>", -9, "<p><ab /></p>"},
      {8, "</a>", -10, ""},
      {8, "<a><b>", -9, "<a><b /></a>"},
      {8, "<a><![CDATA[x", -2, "<a />"},
      {6, "<a v=\"1\n2\"/>", -8, ""},
      {7, "<a v=\"1\n2\"/>", 0, "<a v=\"1\n2\" />"},
      {8, "plain text", 0, "plain text"},
      {8, "<a>&amp;&#X41;&AMP;</a>", 0, "<a>&amp;&amp;#X41;&amp;AMP;</a>"},
  };
  for (const Case& c : cases) {
    XmlFixture f(c.version);
    ScriptObject* doc = f.document(c.text);
    EXPECT_EQ(statusOf(f, doc), c.status) << c.text;
    EXPECT_EQ(f.toString(doc), c.written) << c.text;
  }
}

TEST(XmlParserTest, EmptyTextAndNulEndTheParse) {
  XmlFixture f;
  ScriptObject* doc = f.document("<a/>");
  f.call(doc, 12, {f.string("")});
  EXPECT_FALSE(f.docRecord(doc)->hasChildNodes());
  EXPECT_EQ(statusOf(f, doc), 0);
  // A NUL unit is the end of the text.
  static const char16_t kWithNul[] = u"<a/>\0<b/>";
  // The length is given outright, 4 + 1 + 4 = 9 units, so the text reaches the parser with the NUL
  // and the second element in it.
  f.docRecord(doc)->parseXML(StringRep16::newFromWide(f.player().names(), kWithNul, 9, 8));
  EXPECT_EQ(f.toString(doc), "<a />");
}

TEST(XmlParserTest, IgnoreWhiteAndDeclarations) {
  {
    XmlFixture f;
    // Built without text so that ignoreWhite can be set before anything is parsed; the setting
    // acts on later parses.
    ScriptObject* doc = f.document(ScriptAtom());
    f.set(doc, "ignoreWhite", ScriptAtom(true));
    // Only text made wholly of whitespace is dropped; "  word" keeps its leading spaces. XML
    // declarations accumulate, while a second DOCTYPE replaces the first.
    f.call(doc, 12, {f.string("<?xml a?><?xml b?><!DOCTYPE x><!DOCTYPE y><r> <i>  word</i>\n</r> ")});
    EXPECT_EQ(f.toString(doc), "<?xml a?><?xml b?><!DOCTYPE y><r><i>  word</i></r>");
    f.set(doc, "ignoreWhite", ScriptAtom(false));
    f.call(doc, 12, {f.string("<r> <i/></r>")});
    EXPECT_EQ(f.toString(doc), "<r> <i /></r>");
    // A new parse clears the declarations of the one before.
    EXPECT_TRUE(f.get(doc, "xmlDecl").isUndefined());
  }
  {
    // SWF 5 keeps the final whitespace as an empty node, and the
    // declarations as nodes that write nothing and link to no sibling.
    XmlFixture f(5);
    ScriptObject* doc = f.document(ScriptAtom());
    f.set(doc, "ignoreWhite", ScriptAtom(true));
    f.call(doc, 12, {f.string("<?xml v?><a/> ")});
    XMLDoc* record = f.docRecord(doc);
    ASSERT_EQ(record->childCount(), 3u);
    EXPECT_EQ(record->childAt(0)->nodeType(), XMLNode::kXMLDeclaration);
    // The declaration sits at index 0 of the child array, yet firstChild passes over it to the
    // element at index 1.
    EXPECT_EQ(record->firstChild(), record->childAt(1));
    EXPECT_EQ(record->childAt(2)->nodeType(), XMLNode::kText);
    EXPECT_EQ(f.toString(doc), "<?xml v?><a />");
  }
}

TEST(XmlParserTest, IdsRegisterOnTheDocumentThenInIdMap) {
  for (const std::uint8_t version : {7, 8}) {
    XmlFixture f(version);
    ScriptObject* doc = f.document("<a id=\"first\"><b id=\"\"/></a>");
    ScriptObjectBase* a = f.child(doc);
    // SWF 7 puts the ids on the document itself; SWF 8 puts them in a separate idMap object.
    ScriptObjectBase* holder = version == 7 ? doc : f.get(doc, "idMap").object();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(f.get(holder, "first").object(), a) << int(version);
    EXPECT_EQ(static_cast<ScriptObject*>(holder)->findSlot(f.player().names().emptyAtom()), nullptr);
    EXPECT_EQ(version == 7, f.get(doc, "idMap").isUndefined());
  }
}

TEST(XmlParserTest, SerialiserEscapesAndOrdersAttributes) {
  XmlFixture f;
  ScriptObject* doc = f.document("<a x=\"1\" y=\"&lt;\"/>");
  EXPECT_EQ(f.toString(doc), "<a x=\"1\" y=\"&lt;\" />");
  ScriptObjectBase* a = f.child(doc);
  // Parsed attributes are written in document order, but a member added by script afterwards comes
  // out ahead of them.
  f.set(f.get(a, "attributes").object(), "z", f.string("3"));
  EXPECT_EQ(f.toString(a), "<a z=\"3\" x=\"1\" y=\"&lt;\" />");

  ScriptObject* empty = f.node(f.integer(1), "a");
  EXPECT_EQ(f.toString(empty), "<a />");
  EXPECT_EQ(f.toString(empty).size(), 5u);
  // The last two bytes are the UTF-8 form of U+00A0, which is written as "&nbsp;".
  ScriptObject* text = f.node(f.integer(3), "\"'&<>\xC2\xA0");
  EXPECT_EQ(f.toString(text), "&quot;&apos;&amp;&lt;&gt;&nbsp;");
  StringRep16* plain = StringRep16::newFromCString(f.player().names(), "plain", 8);
  StringRep16* same = plain;
  // The string is passed by reference and replaced only if something needs escaping; here the same
  // pointer must come back.
  escapeXMLText(f.player(), same);
  EXPECT_EQ(same, plain);
}

TEST(XmlParserTest, AttributeConversionThatDetachesTheTreeWhileWriting) {
  XmlFixture f;
  ScriptObject* doc = f.document("<r><a/><b>t</b></r>");
  ScriptObjectBase* r = f.child(doc);
  ScriptObjectBase* a = f.child(r);
  // The value's toString detaches the element being written, and its next
  // sibling, and collects: the writer still holds them.
  ScriptObject* value = f.object();
  value->setMember(f.name("toString"), f.recorder([&](NativeCallInfo& call) {
    // The sibling must go first, while a still links to it. After that r itself leaves the
    // document.
    f.call(f.get(a, "nextSibling").object(), 2);
    f.call(r, 2);
    f.player().collector()->collect();
    call.result = f.string("v");
  }), 0);
  f.set(f.get(a, "attributes").object(), "k", f.value(value));
  // The writer finishes r, now without b, though r has left the document; the second call
  // therefore finds nothing to write.
  EXPECT_EQ(f.toString(doc), "<r><a k=\"v\" /></r>");
  EXPECT_EQ(f.toString(doc), "");
}

TEST(XmlParserTest, DeepTreesParseWriteCloneAndFreeWithoutRecursion) {
  XmlFixture f;
  // Deep enough that one stack frame per level would risk overflowing the stack. The text is 3 *
  // 100000 + 1 + 4 * 100000 = 700001 units long.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<e>";
  text += "x";
  for (int i = 0; i < kDepth; ++i) text += "</e>";
  {
    ScriptObject* doc = f.document(text.c_str());
    EXPECT_EQ(statusOf(f, doc), 0);
    EXPECT_EQ(f.toString(doc), text);
    XMLNode* copy = f.docRecord(doc)->cloneNode(true);
    StringBuffer16 out(16);
    copy->serialize(out);
    EXPECT_EQ(out.count(), std::int32_t(text.size()));
    // Parsing new text drops the deep tree from the document, leaving it for the collections after
    // this block, where doc and copy are out of scope.
    f.call(doc, 12, {f.string("<done/>")});
  }
  Vxgc::GC* gc = f.player().collector();
  gc->collect();
  gc->collect();
}

TEST(XmlParserTest, WideTextIntoADocumentWhoseChildNodesAreHeld) {
  // Text from the network may hold a great many top-level elements; a
  // child array handed out before the parse is brought in step once, not
  // rebuilt at every append.
  XmlFixture f;
  ScriptObject* doc = f.document("<old/>");
  // Reading childNodes creates the script array, which has to remain the same object across the
  // parse.
  ScriptObjectBase* held = f.get(doc, "childNodes").object();
  ASSERT_NE(held, nullptr);
  constexpr int kCount = 100000;
  std::string text;
  for (int i = 0; i < kCount; ++i) text += "<a/>";
  text += "<z/>";
  f.call(doc, 12, {f.string(text.c_str())});
  EXPECT_EQ(statusOf(f, doc), 0);
  EXPECT_EQ(f.get(doc, "childNodes").object(), held);
  EXPECT_EQ(older_natives::int32Argument(f.player(), f.get(held, "length")), kCount + 1);
  EXPECT_EQ(f.get(held, "0").object(), f.child(doc));
  // The elements "<a/>" fill indices 0 to 99999, so index 100000 is the final "<z/>".
  EXPECT_EQ(f.get(held, std::to_string(kCount).c_str()).object(), f.child(doc, "lastChild"));
}

}  // namespace xml_parser_test
