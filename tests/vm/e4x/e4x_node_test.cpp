// Tests of the node tree: the child slot, names and name records,
// notifiers, [[Insert]] and [[Replace]] (error 1118, textSet), in-scope
// namespaces and [[AddInScopeNamespace]], [[Equals]], [[DeepCopy]], loops
// through child lists, and survival across collections.
#include "vm/e4x/e4x_node.h"

#include <gtest/gtest.h>

#include "tests/vm/e4x/e4x_test_support.h"
#include "vm/core/multiname.h"
#include "vm/e4x/node_e4x_services.h"

namespace e4x_test {
namespace {

class E4XNodeTest : public E4XTest {
 protected:
  // A counted object standing in for a notifier function.
  FunctionObject* notifier() const { return reinterpret_cast<FunctionObject*>(str("notifier")); }
  std::string childNames(const E4XNode* node) const {
    std::string out;
    for (std::uint32_t i = 0; i < node->numChildren(); ++i) {
      const E4XNode* child = node->getChildAt(i);
      out += child == nullptr ? "?" : child->isElement() ? utf8(child->getLocalName()) : "'" + utf8(child->getValue()) + "'";
    }
    return out;
  }
};

TEST_F(E4XNodeTest, ChildSlotHoldsOneChildWithoutAList) {
  ElementE4XNode* a = element("a");
  EXPECT_EQ(a->numChildren(), 0u);
  EXPECT_EQ(a->getChildAt(0), nullptr);
  ElementE4XNode* b = element("b", a);
  EXPECT_EQ(a->numChildren(), 1u);
  EXPECT_EQ(a->getChildAt(0), b);
  EXPECT_EQ(a->getChildAt(1), nullptr);
  EXPECT_EQ(b->getParent(), a);
  ElementE4XNode* c = element("c");
  a->setChildAt(0, c);  // in place
  EXPECT_EQ(childNames(a), "c");
  element("d", a);
  EXPECT_EQ(childNames(a), "cd");
  a->insertChildAt(1, b);
  a->insertChildAt(99, element("e"));  // past the end: appended
  a->setChildAt(99, b);                // past the end: ignored
  EXPECT_EQ(childNames(a), "cbde");
  EXPECT_EQ(a->length(), 4u);
  EXPECT_EQ(c->childIndex(), -1);  // c's parent was never set
  EXPECT_EQ(a->getChildAt(2)->childIndex(), 2);
  a->removeChild(2);
  EXPECT_EQ(childNames(a), "cbe");
  a->clearChildren();
  EXPECT_EQ(a->numChildren(), 0u);
  // An element with no child and no list gets an empty list on demand.
  ElementE4XNode* f = element("f");
  f->makeChildList();
  EXPECT_EQ(f->numChildren(), 0u);
}

TEST_F(E4XNodeTest, ContentQueries) {
  const E4XNode* a = parseOne("<a><b>t</b><!--c--></a>", rawSettings());
  const E4XNode* b = a->getChildAt(0);
  const E4XNode* comment = a->getChildAt(1);
  EXPECT_FALSE(a->hasSimpleContent());
  EXPECT_TRUE(a->hasComplexContent());
  EXPECT_TRUE(b->hasSimpleContent());
  EXPECT_FALSE(b->hasComplexContent());
  EXPECT_FALSE(comment->hasSimpleContent());
  EXPECT_TRUE(b->getChildAt(0)->hasSimpleContent());
  EXPECT_EQ(utf8(a->kindName(core())), "element");
  EXPECT_EQ(utf8(comment->kindName(core())), "comment");
  EXPECT_EQ(b->getChildAt(0)->kindName(core()), intern("text"));
  EXPECT_EQ(utf8((new (gc()) CDATAE4XNode(nullptr, str("x")))->kindName(core())), "text");
  EXPECT_EQ(utf8((new (gc()) PIE4XNode(nullptr, str("x")))->kindName(core())), "processing-instruction");
  EXPECT_EQ(utf8((new (gc()) AttributeE4XNode(nullptr, str("x")))->kindName(core())), "attribute");
}

TEST_F(E4XNodeTest, NamesAreBareInThePublicNamespaceAndRecordsOtherwise) {
  struct Case {
    const char* name;
    Namespace* ns;
    bool record;
  };
  const Case cases[] = {
      {"null", nullptr, false},
      {"public", publicNs(), false},
      {"emptyPrefixEmptyURI", ns("", ""), false},
      {"anyPrefixPublicKindEmptyURI", ns(nullptr, ""), false},
      {"prefixed", ns("p", "u"), true},
      {"default", ns("", "u"), true},
  };
  for (const Case& c : cases) {
    ElementE4XNode* node = element("x");
    node->setQualifiedName(str(c.name), c.ns);
    EXPECT_EQ(node->getNameRecord() != nullptr, c.record) << c.name;
    EXPECT_EQ(node->getLocalName(), intern(c.name)) << c.name;  // interned
    Multiname name;
    ASSERT_TRUE(node->getQualifiedName(name, publicNs()));
    EXPECT_EQ(name.getNamespace(), c.record ? c.ns : publicNs()) << c.name;
    EXPECT_FALSE(name.isAttr());
  }
  auto* attribute = new (gc()) AttributeE4XNode(nullptr, str("v"));
  attribute->setQualifiedName(intern("at"), ns("p", "u"));
  Multiname name;
  ASSERT_TRUE(attribute->getQualifiedName(name, publicNs()));
  EXPECT_TRUE(name.isAttr());
  EXPECT_EQ(attribute->getNameURI(publicNs()), intern("u"));

  // Once made, a record keeps the name even in the public namespace.
  ElementE4XNode* node = element("x");
  node->setQualifiedName(intern("a"), ns("p", "u"));
  E4XNameRecord* record = node->getNameRecord();
  node->setQualifiedName(intern("b"), publicNs());
  EXPECT_EQ(node->getNameRecord(), record);
  EXPECT_EQ(node->getLocalName(), intern("b"));
  node->setQualifiedName(static_cast<const Multiname*>(nullptr));
  EXPECT_EQ(node->getLocalName(), nullptr);
  EXPECT_FALSE(node->getQualifiedName(name, publicNs()));
  const Multiname qualified(ns("q", "w"), intern("c"));
  node->setQualifiedName(&qualified);
  EXPECT_EQ(node->getNameURI(publicNs()), intern("w"));
  // Unnamed nodes.
  EXPECT_FALSE(text("t")->getQualifiedName(name, publicNs()));
  EXPECT_EQ(text("t")->getNameURI(publicNs()), nullptr);
}

TEST_F(E4XNodeTest, NotifiersLiveInTheNameRecord) {
  ElementE4XNode* a = element("a");
  ElementE4XNode* b = element("b", a);
  TextE4XNode* t = text("t", b);
  EXPECT_FALSE(t->hasNotifierOnPath());
  FunctionObject* f = notifier();
  a->setNotifier(f, publicNs());
  EXPECT_EQ(a->getNotifier(), f);
  EXPECT_EQ(a->getLocalName(), intern("a"));  // the record took the name
  EXPECT_EQ(a->getNameNamespace(), publicNs());
  EXPECT_TRUE(t->hasNotifierOnPath());
  EXPECT_EQ(t->getNotifier(), nullptr);
  t->setNotifier(f, publicNs());  // no effect on a text node
  EXPECT_EQ(t->getNotifier(), nullptr);
  a->setNotifier(nullptr, publicNs());
  EXPECT_FALSE(t->hasNotifierOnPath());
}

TEST_F(E4XNodeTest, ReplaceStoresNodesListsAndTexts) {
  FakeHost host;
  ElementE4XNode* a = element("a");
  ElementE4XNode* b = element("b", a);
  // Past the end: appended; a string value becomes a text node.
  EXPECT_EQ(a->replace(host, 7, str("v")->toAtom(), atom::kUndefined), nullptr);
  EXPECT_EQ(childNames(a), "b'v'");
  EXPECT_EQ(a->getChildAt(1)->getParent(), a);
  EXPECT_EQ(a->replace(host, 5, atom::fromInteger(42), atom::kUndefined), nullptr);
  EXPECT_EQ(childNames(a), "b'v''42'");
  // An XML value: the node moves in, the previous child loses its parent.
  ElementE4XNode* c = element("c");
  EXPECT_EQ(a->replace(host, 0, host.xml(c), atom::kUndefined), b);
  EXPECT_EQ(childNames(a), "c'v''42'");
  EXPECT_EQ(c->getParent(), a);
  EXPECT_EQ(b->getParent(), nullptr);
  // Replacing a child by itself keeps its parent.
  EXPECT_EQ(a->replace(host, 0, host.xml(c), atom::kUndefined), c);
  EXPECT_EQ(c->getParent(), a);
  // An attribute value becomes a text with its value.
  auto* attribute = new (gc()) AttributeE4XNode(nullptr, str("attr"));
  a->replace(host, 1, host.xml(attribute), atom::kUndefined);
  EXPECT_EQ(childNames(a), "c'attr''42'");
  // A list takes the slot's place, with all its items.
  ElementE4XNode* d = element("d");
  ElementE4XNode* e = element("e");
  a->replace(host, 1, host.list({d, e}), atom::kUndefined);
  EXPECT_EQ(childNames(a), "cde'42'");
  a->replace(host, 9, host.list({b}), atom::kUndefined);  // past the end: no placeholder stays
  EXPECT_EQ(childNames(a), "cde'42'b");
  EXPECT_EQ(b->getParent(), a);
  EXPECT_TRUE(host.sent.empty());
}

TEST_F(E4XNodeTest, InsertMovesNodesAndRefusesCycles) {
  FakeHost host;
  ElementE4XNode* a = element("a");
  ElementE4XNode* b = element("b", a);
  ElementE4XNode* c = element("c", b);
  ElementE4XNode* x = element("x");
  ElementE4XNode* y = element("y");
  a->insert(host, 0, host.list({x, y}));
  EXPECT_EQ(childNames(a), "xyb");
  EXPECT_EQ(y->getParent(), a);
  a->insert(host, 0, host.list({}));
  b->insert(host, 1, host.xml(text("t")));
  EXPECT_EQ(childNames(b), "c't'");
  a->insert(host, 1, str("ignored")->toAtom());  // neither XML nor XMLList
  EXPECT_EQ(childNames(a), "xyb");

  // An element into its own descendant, or itself: 1118, nothing changes.
  const struct {
    ElementE4XNode* into;
    E4XNode* node;
  } cycles[] = {{c, a}, {c, b}, {c, c}, {b, a}};
  for (const auto& cycle : cycles) {
    const std::string before = childNames(cycle.into);
    EXPECT_EQ(errorOf([&] { cycle.into->insert(host, 0, host.xml(cycle.node)); }), 1118);
    EXPECT_EQ(errorOf([&] { cycle.into->insert(host, 0, host.list({cycle.node})); }), 1118);
    EXPECT_EQ(errorOf([&] { cycle.into->replace(host, 5, host.xml(cycle.node), atom::kUndefined); }), 1118);
    EXPECT_EQ(childNames(cycle.into), before);
  }
  EXPECT_EQ(childNames(a), "xyb");
  EXPECT_EQ(a->getParent(), nullptr);
}

TEST_F(E4XNodeTest, ReplacingWithTextNotifiesWhenANotifierIsOnThePath) {
  FakeHost host;
  ElementE4XNode* a = element("a");
  ElementE4XNode* b = element("b", a);
  text("old", b);
  b->replace(host, 0, str("quiet")->toAtom(), atom::kUndefined);
  EXPECT_TRUE(host.sent.empty());
  a->setNotifier(notifier(), publicNs());
  b->replace(host, 0, str("new")->toAtom(), atom::kNullObject);
  ASSERT_EQ(host.sent.size(), 1u);
  const FakeHost::Sent& sent = host.sent[0];
  EXPECT_EQ(sent.type, E4XNotification::TextSet);
  EXPECT_EQ(sent.node, b->getChildAt(0));
  EXPECT_EQ(sent.target, b->getChildAt(0));
  EXPECT_EQ(utf8(atom::pointer<String>(sent.value)), "new");
  EXPECT_EQ(utf8(atom::pointer<String>(sent.detail)), "quiet");  // the previous child's value
  b->replace(host, 3, str("more")->toAtom(), str("detail")->toAtom());
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(utf8(atom::pointer<String>(host.sent[1].detail)), "detail");  // nothing was replaced
}

TEST_F(E4XNodeTest, InScopeNamespacesAndAddingDeclarations) {
  const E4XNode* a = parseOne("<a xmlns:p='u1' xmlns:q='u2'><b xmlns:p='u3'><c/></b></a>");
  const E4XNode* c = a->getChildAt(0)->getChildAt(0);
  auto* holder = new (gc()) E4XList(4);
  c->collectInScopeNamespaces(holder->atoms);
  std::string scope;
  for (std::uint32_t i = 0; i < holder->atoms.length(); ++i) {
    const Namespace* n = atom::pointer<Namespace>(holder->atoms.get(i));
    scope += utf8(atom::pointer<String>(n->getPrefix())) + "=" + utf8(n->getURI()) + " ";
  }
  EXPECT_EQ(scope, "p=u3 q=u2 = ");  // nearest first; the wrapper's default last
  EXPECT_EQ(a->findDeclaredNamespace(ns("q", "u2")), 1);
  EXPECT_EQ(a->findDeclaredNamespace(ns(nullptr, "u1")), 0);
  EXPECT_EQ(a->findDeclaredNamespace(ns("z", "u1")), -1);
  EXPECT_EQ(a->findDeclaredNamespace(ns("p", "u9")), -1);

  ElementE4XNode* e = element("e");
  Namespace* p1 = ns("p", "u1");
  e->addInScopeNamespace(p1, publicNs());
  e->addInScopeNamespace(ns("p", "u1"), publicNs());  // a set: still one
  EXPECT_EQ(e->numNamespaces(), 1u);
  e->addInScopeNamespace(ns(nullptr, "u7"), publicNs());  // no prefix: ignored
  e->addInScopeNamespace(nullptr, publicNs());
  EXPECT_EQ(e->numNamespaces(), 1u);
  e->addInScopeNamespace(ns("", "dflt"), publicNs());  // e's name has the empty URI: ignored
  EXPECT_EQ(e->numNamespaces(), 1u);
  // The same prefix for another URI replaces the declaration; names that
  // used the prefix keep their URI without it.
  e->setQualifiedName(intern("e"), p1);
  auto* attribute = new (gc()) AttributeE4XNode(e, str("v"));
  attribute->setQualifiedName(intern("at"), p1);
  e->addAttribute(attribute);
  Namespace* p2 = ns("p", "u2");
  e->addInScopeNamespace(p2, publicNs());
  ASSERT_EQ(e->numNamespaces(), 1u);
  EXPECT_EQ(atom::pointer<Namespace>(e->getNamespaces()->get(0)), p2);
  for (const E4XNode* named : {static_cast<const E4XNode*>(e), static_cast<const E4XNode*>(attribute)}) {
    EXPECT_EQ(named->getNameURI(publicNs()), intern("u1"));
    EXPECT_EQ(named->getNameNamespace()->getPrefix(), atom::kUndefined);
  }
  e->addInScopeNamespace(ns("", "dflt"), publicNs());  // e is in u1 now
  EXPECT_EQ(e->numNamespaces(), 2u);
}

TEST_F(E4XNodeTest, EqualsComparesKindsNamesValuesAttributesAndChildren) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const Case cases[] = {
      {"<a x='1' y='2'><b/>t</a>", "<a y='2' x='1'><b/>t</a>", true},  // attributes in any order
      {"<a><b/><c/></a>", "<a><c/><b/></a>", false},                   // children in order
      {"<a>t</a>", "<a>u</a>", false},
      {"<a x='1'/>", "<a x='2'/>", false},
      {"<a x='1'/>", "<a y='1'/>", false},
      {"<a x='1'/>", "<a x='1' y='1'/>", false},
      {"<a/>", "<b/>", false},
      {"<p:a xmlns:p='u'/>", "<q:a xmlns:q='u'/>", true},  // by URI, not prefix
      {"<p:a xmlns:p='u'/>", "<p:a xmlns:p='w'/>", false},
      {"<a><![CDATA[t]]></a>", "<a>t</a>", false},
      {"<a><!--t--></a>", "<a><!--t--></a>", true},
      {"<a><?t d?></a>", "<a><?u d?></a>", false},
      {"<a><b><c>deep</c></b></a>", "<a><b><c>deeper</c></b></a>", false},
  };
  for (const Case& c : cases) {
    const E4XNode* left = parseOne(c.left, rawSettings());
    const E4XNode* right = parseOne(c.right, rawSettings());
    EXPECT_EQ(left->equals(right, publicNs()), c.equal) << c.left << " == " << c.right;
    EXPECT_EQ(right->equals(left, publicNs()), c.equal) << c.right << " == " << c.left;
    EXPECT_TRUE(left->equals(left, publicNs()));
  }
  EXPECT_FALSE(text("t")->equals(nullptr, publicNs()));

  // The core reaches the same equality through its E4X interface.
  struct Services : NodeE4XServices {
    E4XNode* nodeOf(ScriptObject*) override { return nullptr; }
    std::uint32_t nodeKind(ScriptObject*) override { return 0; }
    bool hasSimpleContent(ScriptObject*) override { return false; }
    Atom xmlListEquals(ScriptObject*, Atom) override { return atom::kFalse; }
    Atom qnameUri(ScriptObject*) override { return atom::kNullString; }
    String* qnameLocalName(ScriptObject*) override { return nullptr; }
    String* toXMLString(ScriptObject*) override { return nullptr; }
    Atom concatenate(ScriptObject*, ScriptObject*) override { return atom::kUndefined; }
    void copyQNameMultiname(ScriptObject*, Multiname&) override {}
  } services;
  E4XNode* left = parseOne("<p:a xmlns:p='u' x='1'/>");
  EXPECT_TRUE(services.deepEquals(core(), left, parseOne("<q:a xmlns:q='u' x='1'/>")));
  EXPECT_FALSE(services.deepEquals(core(), left, parseOne("<a x='1'/>")));
}

TEST_F(E4XNodeTest, DeepCopyIsASeparateEqualTree) {
  ElementE4XNode* a = static_cast<ElementE4XNode*>(
      parseOne("<a xmlns:p='u' p:x='1'><!--c--><?t d?><b>t</b><![CDATA[z]]></a>", rawSettings()));
  a->setNotifier(notifier(), publicNs());
  const E4XNode* all = a->deepCopy(rawSettings());
  EXPECT_TRUE(all->equals(a, publicNs()));
  EXPECT_NE(all, a);
  EXPECT_EQ(all->getParent(), nullptr);
  EXPECT_EQ(all->getNotifier(), nullptr);
  EXPECT_EQ(all->getNamespaces()->get(0), a->getNamespaces()->get(0));  // the same namespace object
  EXPECT_EQ(all->getAttributeAt(0)->getParent(), all);
  EXPECT_NE(all->getAttributeAt(0), a->getAttributeAt(0));
  EXPECT_EQ(all->getChildAt(2)->getParent(), all);
  EXPECT_NE(all->getChildAt(2), a->getChildAt(2));
  EXPECT_EQ(childNames(all), "'c''d'b'z'");

  XMLSettings defaults;  // comments and processing instructions left out
  const E4XNode* some = a->deepCopy(defaults);
  EXPECT_EQ(childNames(some), "b'z'");
  EXPECT_FALSE(some->equals(a, publicNs()));
  const E4XNode* leaf = a->getChildAt(2)->getChildAt(0)->deepCopy(defaults);
  EXPECT_EQ(utf8(leaf->getValue()), "t");
  EXPECT_EQ(leaf->getParent(), nullptr);
}

TEST_F(E4XNodeTest, LoopsThroughChildListsAreReportedNotWalked) {
  // A node moved into another element stays listed by its first parent; the
  // first parent can then be moved below it, closing a loop that parent
  // pointers do not show.
  FakeHost host;
  ElementE4XNode* p = element("p");
  ElementE4XNode* n = element("n", p);
  ElementE4XNode* x = element("x");
  x->insert(host, 0, host.xml(n));
  EXPECT_EQ(n->getParent(), x);
  EXPECT_EQ(childNames(p), "n");
  n->insert(host, 0, host.xml(p));
  EXPECT_EQ(errorOf([&] { (void)markup(p); }), 1118);
  EXPECT_EQ(errorOf([&] { (void)p->deepCopy(XMLSettings()); }), 1118);
  const E4XNode* twin = element("p");
  EXPECT_EQ(errorOf([&] { (void)p->equals(twin, publicNs()); }), 0);  // unequal before any loop
  EXPECT_TRUE(p->equals(p, publicNs()));
  p->detachDescendants();  // terminates: each slot is emptied once
  EXPECT_EQ(n->numChildren(), 0u);
}

TEST_F(E4XNodeTest, TreesSurviveCollections) {
  vm_test::KeptObjects kept(gc());
  E4XNode* tree = kept.keepPlain(parseOne("<a xmlns:p='u' p:x='1'>text<b>more text here</b><!--c--></a>",
                                          rawSettings()));
  const std::string before = markup(tree, rawSettings());
  for (int i = 0; i < 3; ++i) {
    // Garbage to collect, and new names and texts that are not referenced.
    (void)parse("<junk><x>" + std::to_string(i) + "</x></junk>");
    vm_test::collectWithoutStack(gc());
  }
  EXPECT_EQ(markup(tree, rawSettings()), before);
  EXPECT_EQ(gc()->verify(), std::string(""));
}

TEST_F(E4XNodeTest, BuildingAndWritingWhileTheCollectorMarks) {
  // Enough text for several collections to start and finish while the tree
  // is built and written, with short marking increments in between.
  gc()->setShortIncrements(true);
  std::string text = "<r xmlns:x=\"urn:x\">";
  for (int i = 0; text.size() < 400000; ++i) {
    const std::string n = std::to_string(i);
    text += "<i id=\"" + n + "\" x:k=\"v" + n + "\">t&amp;" + n + "<x:j>" + std::string(i % 40 + 1, 'z') +
            "</x:j><!--c" + n + "--></i>";
  }
  text += "</r>";
  const std::uint32_t sweepsBefore = gc()->getSweeps();
  const E4XNode* tree = parseOne(text, rawSettings());
  const E4XNode* copy = tree->deepCopy(rawSettings());
  XMLSettings flat = rawSettings();
  EXPECT_TRUE(markup(tree, flat) == text);  // (not EXPECT_EQ: no 400 KB failure message)
  EXPECT_TRUE(markup(copy, flat) == text);
  EXPECT_GT(gc()->getSweeps(), sweepsBefore);
  EXPECT_EQ(gc()->verify(), std::string(""));
}

}  // namespace
}  // namespace e4x_test
