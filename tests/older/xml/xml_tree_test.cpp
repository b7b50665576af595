// Tests of the older model's XML node tree, names and namespaces and the
// XMLNode and XML classes: child array growth, refused moves, name parts,
// namespace declarations and the constructors' and properties' conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/core_player.h"
#include "tests/older/xml/xml_test_support.h"

namespace xml_tree_test {

using xml_test::XmlFixture;

TEST(XmlTreeTest, ChildArrayGrowsByHalfAndShrinksToFit) {
  XmlFixture f;
  ScriptObject* parent = f.node(f.integer(1), "p");
  XMLNode* p = f.record(parent);
  std::vector<ScriptObject*> kids;
  for (int i = 0; i < 9; ++i) kids.push_back(f.node(f.integer(1), "c"));
  f.call(parent, 4, {f.value(kids[0])});
  EXPECT_EQ(p->childCapacity(), 8u);
  for (int i = 1; i < 9; ++i) f.call(parent, 4, {f.value(kids[i])});
  EXPECT_EQ(p->childCapacity(), 12u);

  ScriptObject* other = f.node(f.integer(1), "q");
  XMLNode* q = f.record(other);
  for (int i = 0; i < 4; ++i) f.call(other, 4, {f.value(f.node(f.integer(1), "c"))});
  f.call(other, 3, {f.value(kids[0]), f.get(other, "firstChild")});
  EXPECT_EQ(q->childCount(), 5u);
  EXPECT_EQ(q->childCapacity(), 5u);
  EXPECT_EQ(p->childCount(), 8u);
  f.call(other, 4, {f.value(kids[1])});
  EXPECT_EQ(q->childCapacity(), 7u);

  // Appending a child again leaves it in its place.
  f.call(other, 4, {f.value(kids[0])});
  EXPECT_EQ(f.child(other), kids[0]);

  ScriptObject* single = f.node(f.integer(1), "s");
  ScriptObject* only = f.node(f.integer(3), "t");
  f.call(single, 4, {f.value(only)});
  f.call(only, 2);
  EXPECT_EQ(f.record(single)->childCount(), 0u);
  EXPECT_EQ(f.record(single)->childCapacity(), 0u);
  EXPECT_FALSE(f.record(single)->hasChildNodes());
  EXPECT_TRUE(f.get(single, "firstChild").isNull());
}

TEST(XmlTreeTest, NoNodeBecomesItsOwnAncestor) {
  for (const std::uint8_t version : {6, 7, 8}) {
    XmlFixture f(version);
    ScriptObject* doc = f.document("<a><b><c/></b></a>");
    ScriptObjectBase* a = f.child(doc);
    ScriptObjectBase* b = f.child(a);
    ScriptObjectBase* c = f.child(b);
    const std::string before = f.toString(doc);
    f.call(c, 4, {f.value(a)});
    f.call(b, 4, {f.value(b)});
    f.call(b, 3, {f.value(a), f.value(c)});
    EXPECT_EQ(f.toString(doc), before) << int(version);
    EXPECT_EQ(f.get(a, "parentNode").object(), doc) << int(version);
  }
}

TEST(XmlTreeTest, ParsingADocumentThatIsAChildDetachesItFromItsParent) {
  // Were the document left in its old parent's array with its own parent
  // link cleared, appending that parent to it would close a cycle.
  XmlFixture f;
  ScriptObject* doc = f.document("<a/>");
  ScriptObject* p = f.node(f.integer(1), "p");
  ScriptObject* q = f.node(f.integer(1), "q");
  f.call(p, 4, {f.value(q)});
  f.call(p, 4, {f.value(doc)});
  f.call(doc, 12, {f.string("<b/>")});
  ASSERT_EQ(f.toString(p), "<p><q /></p>");
  EXPECT_TRUE(f.get(q, "nextSibling").isNull());
  f.call(doc, 4, {f.value(p)});
  EXPECT_EQ(f.toString(doc), "<b /><p><q /></p>");

  // A watch on the old parent's childNodes puts the document under r
  // while it leaves p: it stays there, so r cannot go under it.
  f.call(p, 2);
  f.call(p, 4, {f.value(doc)});
  ScriptObject* r = f.node(f.integer(1), "r");
  auto* mirror = static_cast<ScriptObject*>(f.get(p, "childNodes").object());
  bool armed = true;
  ASSERT_TRUE(mirror->watch(f.name("0"), f.recorder([&](NativeCallInfo&) {
    if (armed) f.call(r, 4, {f.value(doc)});
    armed = false;
  }), ScriptAtom(), true));
  f.call(doc, 12, {f.string("<c/>")});
  ASSERT_EQ(f.get(doc, "parentNode").object(), r);
  f.call(doc, 4, {f.value(r)});
  EXPECT_EQ(f.toString(r), "<r><c /></r>");
}

TEST(XmlTreeTest, ChildNodesMirrorAndInsertBeforeArguments) {
  XmlFixture f;
  ScriptObject* doc = f.document("<r><x/></r>");
  ScriptObjectBase* r = f.child(doc);
  ScriptObjectBase* list = f.get(r, "childNodes").object();
  ASSERT_NE(list, nullptr);
  ScriptObject* y = f.node(f.integer(1), "y");
  f.call(r, 3, {f.value(y), ScriptAtom::null()});
  EXPECT_EQ(f.toString(r), "<r><x /></r>");
  f.call(r, 3, {f.value(y)});
  EXPECT_EQ(f.toString(r), "<r><x /></r>");
  f.call(r, 3, {f.value(y), ScriptAtom()});
  EXPECT_EQ(f.toString(r), "<r><x /><y /></r>");
  ScriptObject* z = f.node(f.integer(1), "z");
  f.call(r, 3, {f.value(z), f.get(r, "firstChild")});
  EXPECT_EQ(f.toString(r), "<r><z /><x /><y /></r>");
  EXPECT_EQ(static_cast<ScriptObject*>(list)->getLength(), 3);
  EXPECT_EQ(f.get(list, "0").object(), z);
  EXPECT_EQ(f.get(z, "nextSibling").object(), f.get(list, "1").object());
}

TEST(XmlTreeTest, NamePartsAndNamespaces) {
  XmlFixture f;
  struct Case {
    const char* name;
    const char* prefix;
    const char* local;
  };
  for (const Case& c : {Case{"p:q:r", "p", "q:r"}, Case{":a", "", "a"}, Case{"a:", "", "a:"}, Case{"a", "", "a"}}) {
    ScriptObject* n = f.node(f.integer(1), c.name);
    EXPECT_EQ(f.getText(n, "prefix"), c.prefix) << c.name;
    EXPECT_EQ(f.getText(n, "localName"), c.local) << c.name;
  }
  ScriptObject* text = f.node(f.integer(3), "p:q");
  EXPECT_TRUE(f.get(text, "nodeName").isNull());
  EXPECT_TRUE(f.get(text, "prefix").isNull());
  EXPECT_TRUE(f.get(text, "namespaceURI").isNull());

  ScriptObject* doc = f.document(
      "<r xmlns=\"u:d\" xmlnsfoo=\"u:f\" xml=\"u:x\" xmlns:e=\"\"><c xmlns:p=\"u:d\"><p:g/></c><plain/></r>");
  ScriptObjectBase* r = f.child(doc);
  ScriptObjectBase* c = f.child(r);
  ScriptObjectBase* g = f.child(c);
  // Of two default declarations the first in the document is found first;
  // "xmlnsfoo" declares the default namespace, "xml" nothing.
  EXPECT_EQ(f.text(f.call(g, 7, {f.string("")})), "u:d");
  EXPECT_EQ(f.text(f.call(g, 8, {f.string("u:d")})), "p");
  EXPECT_EQ(f.text(f.call(r, 8, {f.string("u:f")})), "");
  EXPECT_TRUE(f.call(r, 8, {f.string("u:x")}).isNull());
  EXPECT_TRUE(f.call(g, 7, {f.string("e")}).isNull());
  EXPECT_EQ(f.getText(g, "namespaceURI"), "u:d");
  ScriptObject* lone = f.node(f.integer(1), "lone");
  EXPECT_EQ(f.getText(lone, "namespaceURI"), "");
}

TEST(XmlTreeTest, ConstructorsAndPropertyConversions) {
  XmlFixture f;
  EXPECT_EQ(f.record(f.node(f.integer(-1), "n"))->nodeType(), 255);
  EXPECT_EQ(f.record(f.node(f.number(3.9), "n"))->nodeType(), 3);
  ScriptObject* single = f.object();
  f.callNative(xml_test::kXMLClass, 0, single, {f.integer(1)}, true);
  EXPECT_EQ(f.record(single), nullptr);

  EXPECT_EQ(f.toString(f.document(ScriptAtom::null())), "null");
  ScriptObject* none = f.document(ScriptAtom());
  EXPECT_EQ(f.toString(none), "");
  EXPECT_TRUE(f.get(none, "loaded").isUndefined());
  f.set(none, "loaded", f.integer(0));
  EXPECT_EQ(f.get(none, "loaded"), ScriptAtom(false));
  f.set(none, "status", f.number(3.7));
  EXPECT_EQ(f.text(f.get(none, "status")), "3");
  f.set(none, "status", f.number(-2.5));
  EXPECT_EQ(f.text(f.get(none, "status")), "-2");
  f.set(none, "status", f.string("no"));
  EXPECT_EQ(f.text(f.get(none, "status")), "0");
  EXPECT_EQ(f.getText(none, "contentType"), "application/x-www-form-urlencoded");

  ScriptObject* element = f.node(f.integer(1), "e");
  f.set(element, "nodeValue", f.string("v"));
  EXPECT_TRUE(f.get(element, "nodeName").isNull());
  EXPECT_EQ(f.getText(element, "nodeValue"), "v");

  // Created and cloned nodes get script objects of the node class.
  ScriptObject* doc = f.document("<a k=\"1\">t</a>");
  ScriptObjectBase* made = f.call(doc, 10, {f.string("m")}).object();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(f.toString(made), "<m />");
  ScriptObjectBase* copy = f.call(f.child(doc), 1, {ScriptAtom(true)}).object();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(f.toString(copy), "<a k=\"1\">t</a>");
  EXPECT_TRUE(f.get(copy, "parentNode").isNull());
  EXPECT_EQ(f.toString(f.call(f.child(doc), 1).object()), "<a k=\"1\" />");
}

// Puts an object tagged "hello" as the source's "m", referred to from
// nowhere else once this frame is gone.
[[gnu::noinline]] void addTaggedMember(XmlFixture& f, ScriptObject* source) {
  ScriptObject* m = f.object();
  f.set(m, "tag", f.string("hello"));
  f.set(source, "m", f.value(m));
}

TEST(XmlTreeTest, AttributesCopyThatRunsAnInheritedSetterKeepsTheRestAlive) {
  // The source's "__proto__" is copied first, so copying "k" runs the
  // prototype's setter, which drops the source's "m" and collects while the
  // copy still has "m" to write.
  XmlFixture f;
  ScriptObject* source = f.object();
  ScriptObject* prototype = f.object();
  f.set(source, "__proto__", f.value(prototype));
  f.set(source, "k", f.string("x"));
  addTaggedMember(f, source);
  const ScriptAtom getter = f.recorder();
  prototype->setAccessor(f.name("k"), getter, f.recorder([&](NativeCallInfo&) {
    static_cast<void>(source->deleteMember(f.name("m")));
    f.player().collector()->collect();
  }), 0);
  ScriptObject* element = f.node(f.integer(1), "e");
  f.set(element, "attributes", f.value(source));
  ScriptObjectBase* m = f.get(f.get(element, "attributes").object(), "m").object();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(f.getText(m, "tag"), "hello");
}

// Detaches the root's first child through the records only, so no script
// object or local of the caller keeps it.
[[gnu::noinline]] void detachFirstChild(XmlFixture& f, ScriptObject* doc) {
  XMLNode* root = XmlFixture::docRecord(doc)->firstChild();
  root->removeChild(root->firstChild());
  f.player().collector()->collect();
}

TEST(XmlTreeTest, DeepCloneWhoseAttributeCopyDetachesAPendingNode) {
  // Copying w's attributes runs a setter (through a copied "__proto__")
  // that detaches x, already copied but with its children still to come,
  // and collects.
  XmlFixture f;
  ScriptObject* doc = f.document("<r><x><x1/><x2/></x><y><w/></y></r>");
  ScriptObjectBase* root = f.child(doc);
  ScriptObjectBase* attributes = f.get(f.child(f.child(root, "lastChild")), "attributes").object();
  ScriptObject* prototype = f.object();
  f.set(attributes, "__proto__", f.value(prototype));
  f.set(attributes, "k", f.string("1"));
  const ScriptAtom getter = f.recorder();
  prototype->setAccessor(f.name("k"), getter, f.recorder([&](NativeCallInfo&) { detachFirstChild(f, doc); }), 0);
  const std::string copy = f.toString(f.call(root, 1, {ScriptAtom(true)}).object());
  EXPECT_NE(copy.find("<x><x1 /><x2 /></x>"), std::string::npos) << copy;
  EXPECT_EQ(f.toString(doc).find("<x>"), std::string::npos);
}

TEST(XmlTreeTest, MoveThatAWatchOnTheOldParentsChildNodesUndoes) {
  // Taking c out of q refreshes q's childNodes, whose watch runs script
  // before c reaches its new parent.
  XmlFixture f;
  ScriptObject* p = f.node(f.integer(1), "p");
  ScriptObject* b0 = f.node(f.integer(1), "b0");
  ScriptObject* b = f.node(f.integer(1), "b");
  ScriptObject* q = f.node(f.integer(1), "q");
  ScriptObject* c = f.node(f.integer(1), "c");
  f.call(p, 4, {f.value(b0)});
  f.call(p, 4, {f.value(b)});
  f.call(q, 4, {f.value(c)});
  f.call(q, 4, {f.value(f.node(f.integer(1), "d"))});
  int step = 1;  // 1 the append, 2 the insertion, 0 quiet
  auto* mirror = static_cast<ScriptObject*>(f.get(q, "childNodes").object());
  ASSERT_TRUE(mirror->watch(f.name("0"), f.recorder([&](NativeCallInfo&) {
    if (step == 1) f.call(c, 4, {f.value(p)});  // p goes under c: c under p would close a cycle
    if (step == 2) f.call(b, 2);               // the reference node leaves p
  }), ScriptAtom(), true));

  f.call(p, 4, {f.value(c)});
  EXPECT_EQ(f.get(p, "parentNode").object(), c);
  ASSERT_TRUE(f.get(c, "parentNode").isNull());
  EXPECT_EQ(f.toString(c), "<c><p><b0 /><b /></p></c>");

  step = 0;
  f.call(p, 2);
  f.call(q, 4, {f.value(c)});
  f.call(q, 3, {f.value(f.child(q, "lastChild")), f.value(c)});  // c back at index 0
  step = 2;
  f.call(p, 3, {f.value(c), f.value(b)});
  EXPECT_EQ(f.toString(p), "<p><b0 /></p>");
  EXPECT_TRUE(f.get(c, "parentNode").isNull());
}

TEST(XmlTreeTest, SiblingLinksStayAChainWhenVersionsMix) {
  // Code of SWF 5 (which passes over declarations) and of SWF 8 changing
  // the same trees: the sibling links from each first child must still end.
  XmlFixture f;
  ScriptObject* parents[2] = {f.node(f.integer(1), "p"), f.node(f.integer(1), "q")};
  std::vector<ScriptObject*> nodes;
  for (const std::int32_t type : {1, 1, 4, 4, 1, 1}) nodes.push_back(f.node(f.integer(type), "n"));
  struct Step {
    std::int32_t version;
    int op;  // 0 append, 1 insert before, 2 remove
    int parent, child, before;
  };
  const Step steps[] = {{5, 2, 0, 1, 5}, {5, 0, 1, 3, 2}, {8, 1, 1, 1, 4}, {8, 2, 1, 4, 4}, {8, 1, 1, 1, 1},
                        {8, 1, 1, 5, 1}, {5, 0, 1, 2, 2}, {8, 1, 1, 0, 3}, {5, 0, 1, 5, 4}, {5, 2, 0, 0, 1},
                        {8, 1, 1, 0, 2}, {8, 2, 0, 1, 0}, {5, 0, 1, 5, 3}, {5, 2, 0, 4, 1}, {5, 1, 1, 4, 0},
                        {8, 2, 0, 3, 4}};
  for (const Step& s : steps) {
    f.player().m_rootSwfVersion = s.version;
    ScriptObject* parent = parents[s.parent];
    if (s.op == 0) f.call(parent, 4, {f.value(nodes[s.child])});
    if (s.op == 1) f.call(parent, 3, {f.value(nodes[s.child]), f.value(nodes[s.before])});
    if (s.op == 2) f.call(nodes[s.child], 2);
    for (ScriptObject* p : parents) {
      XMLNode* record = XmlFixture::record(p);
      std::uint32_t walked = 0;
      for (XMLNode* n = record->firstChild(); n != nullptr && walked <= record->childCount(); n = n->nextSibling())
        ++walked;
      ASSERT_LE(walked, record->childCount()) << &s - steps;
    }
  }
}

}  // namespace xml_tree_test
