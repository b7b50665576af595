// tests/vm/e4x/xml_object_test.cpp: property access on XML values as the VM
// makes it: reading, writing and deleting children, attributes and
// descendants by name and by namespace, index names, method calls,
// enumeration and the debug text.
#include "vm/e4x/xml_object.h"

#include "tests/support/heap_limit.h"
#include "tests/vm/e4x/xml_class_test_support.h"

namespace {

using namespace xml_test;

TEST_F(XMLClassTest, ReadingChildrenAttributesAndDescendants) {
  XMLObject* x = xml(
      "<r xmlns:n='urn:n' a='1' n:a='2'><b>one</b><n:b>two</n:b>t<c><b>deep</b></c><b>three</b></r>");
  Namespace* n = ns("urn:n");
  // (Each item is written with the declarations in scope above it.)
  struct Case {
    const char* name;
    std::function<Atom()> read;
    const char* markup;
  };
  const Case cases[] = {
      {"children by name", [&] { Multiname m = name("b"); return x->getMultinameProperty(&m); },
       "<b xmlns:n=\"urn:n\">one</b>\n<b xmlns:n=\"urn:n\">three</b>"},
      {"children by namespace", [&] { Multiname m = qualified(n, "b"); return x->getMultinameProperty(&m); },
       "<n:b xmlns:n=\"urn:n\">two</n:b>"},
      {"every child, text too", [&] { Multiname m = name("*"); return x->getMultinameProperty(&m); },
       "<b xmlns:n=\"urn:n\">one</b>\n<n:b xmlns:n=\"urn:n\">two</n:b>\nt\n<c xmlns:n=\"urn:n\"><b>deep</b></c>\n"
       "<b xmlns:n=\"urn:n\">three</b>"},
      {"attribute by name", [&] { Multiname m = name("a", true); return x->getMultinameProperty(&m); }, "1"},
      {"attribute by namespace", [&] { Multiname m = qualified(n, "a", true); return x->getMultinameProperty(&m); },
       "2"},
      {"attribute by string", [&] { return x->getAtomProperty(s("@a")); }, "1"},
      {"every attribute", [&] { return x->getAtomProperty(s("@*")); }, "1\n2"},
      {"descendants in document order", [&] { Multiname m = name("b"); return x->getDescendants(&m); },
       "<b xmlns:n=\"urn:n\">one</b>\n<b xmlns:n=\"urn:n\">deep</b>\n<b xmlns:n=\"urn:n\">three</b>"},
      {"descendant attributes", [&] { return xml("<p q='1'><c q='2'/></p>")->descendants(s("@q"))->toAtom(); },
       "1\n2"},
      {"missing child", [&] { Multiname m = name("zz"); return x->getMultinameProperty(&m); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(markup(c.read()), c.markup) << c.name;

  // The list of a missing child remembers where it came from.
  Multiname zz = name("zz");
  XMLListObject* missing = asList(x->getMultinameProperty(&zz));
  EXPECT_EQ(missing->targetObject(), x->toAtom());
  EXPECT_EQ(vm_test::text(missing->targetProperty().getName()), "zz");
  // Index names: an XML value is a list of one.
  EXPECT_EQ(x->getUintProperty(0), x->toAtom());
  EXPECT_EQ(x->getUintProperty(1), atom::kUndefined);
  EXPECT_EQ(x->getAtomProperty(s("0")), x->toAtom());
  EXPECT_TRUE(x->hasUintProperty(0));
  EXPECT_FALSE(x->hasUintProperty(1));
  Multiname c = name("c");
  EXPECT_TRUE(x->hasMultinameProperty(&c));
  EXPECT_FALSE(x->hasMultinameProperty(&zz));
  EXPECT_TRUE(x->hasAtomProperty(s("@a")));
}

TEST_F(XMLClassTest, WritingChildren) {
  struct Case {
    const char* name;
    const char* before;
    const char* child;
    std::function<Atom(XMLClassTest&)> value;
    const char* after;
  };
  const Case cases[] = {
      {"absent child is appended", "<x><a/></x>", "b", [](XMLClassTest& t) { return t.s("t"); },
       "<x><a/><b>t</b></x>"},
      {"empty string appends an empty element", "<x/>", "b", [](XMLClassTest& t) { return t.s(""); }, "<x><b/></x>"},
      {"first match replaced, others removed", "<x><b>1</b><c/><b>2</b><b>3</b></x>", "b",
       [](XMLClassTest& t) { return t.s("new"); }, "<x><b>new</b><c/></x>"},
      {"element content replaced", "<x><b><i/>old</b></x>", "b", [](XMLClassTest& t) { return t.s("v"); },
       "<x><b>v</b></x>"},
      {"an XML value replaces the child by a copy", "<x><b>1</b></x>", "b",
       [](XMLClassTest& t) { return t.xml("<y>2</y>")->toAtom(); }, "<x><y>2</y></x>"},
      {"a text value stores its text", "<x><b>1</b></x>", "b",
       [](XMLClassTest& t) { return t.xml("plain")->toAtom(); }, "<x><b>plain</b></x>"},
      {"invalid names are ignored", "<x/>", "1a", [](XMLClassTest& t) { return t.s("v"); }, "<x/>"},
      {"wildcard replaces every child", "<x><a/>t<b/></x>", "*", [](XMLClassTest& t) { return t.s("only"); },
       "<x>only</x>"},
  };
  for (const Case& c : cases) {
    XMLObject* x = xml(c.before);
    Multiname m = name(c.child);
    x->setMultinameProperty(&m, c.value(*this));
    EXPECT_EQ(markup(x), c.after) << c.name;
  }
  // The assigned XML value is copied, not moved.
  XMLObject* source = xml("<y/>");
  XMLObject* x = xml("<x/>");
  Multiname b = name("b");
  x->setMultinameProperty(&b, source->toAtom());
  EXPECT_EQ(source->node()->getParent(), nullptr);
  // A child in a namespace: the new element takes it.
  XMLObject* y = xml("<y/>");
  Multiname nb = qualified(ns("urn:n"), "b");
  y->setMultinameProperty(&nb, s("v"));
  EXPECT_EQ(markup(y), "<y><b xmlns=\"urn:n\">v</b></y>");
}

TEST_F(XMLClassTest, WritingAttributes) {
  XMLObject* x = xml("<x a='1'/>");
  Multiname a = name("a", true);
  x->setMultinameProperty(&a, s("2"));
  EXPECT_EQ(markup(x), "<x a=\"2\"/>");
  Multiname b = name("b", true);
  x->setMultinameProperty(&b, list("<i>p</i><i>q</i>")->toAtom());
  EXPECT_EQ(markup(x), "<x a=\"2\" b=\"p q\"/>") << "a list gives its strings joined by spaces";
  Multiname na = qualified(ns("urn:n"), "c", true);
  x->setMultinameProperty(&na, s("3"));
  EXPECT_EQ(markup(x), "<x a=\"2\" b=\"p q\" aaa:c=\"3\" xmlns:aaa=\"urn:n\"/>");
  x->setAtomProperty(s("@a"), s("\"<>"));
  EXPECT_EQ(markup(x), "<x a=\"&quot;&lt;>\" b=\"p q\" aaa:c=\"3\" xmlns:aaa=\"urn:n\"/>");
}

TEST_F(XMLClassTest, DeletingChildrenAndAttributes) {
  XMLObject* x = xml("<x a='1' b='2'><b/><c/><b/><b/></x>");
  Multiname b = name("b");
  EXPECT_TRUE(x->deleteMultinameProperty(&b));
  EXPECT_EQ(markup(x), "<x a=\"1\" b=\"2\"><c/></x>") << "adjacent matches all go";
  EXPECT_TRUE(x->deleteAtomProperty(s("@a")));
  EXPECT_EQ(markup(x), "<x b=\"2\"><c/></x>");
  Multiname all = name("*", true);
  x->deleteMultinameProperty(&all);
  EXPECT_EQ(markup(x), "<x><c/></x>");
  EXPECT_TRUE(x->delUintProperty(0));
  EXPECT_EQ(markup(x), "<x><c/></x>") << "index deletion does nothing";
}

TEST_F(XMLClassTest, IndexedAssignmentIsRefused) {
  XMLObject* x = xml("<x/>");
  for (auto run : std::vector<std::function<void()>>{[&] { x->setUintProperty(0, s("v")); },
                                                     [&] { x->setAtomProperty(s("0"), s("v")); }}) {
    const vm_test::ThrownError e = thrown(run);
    EXPECT_EQ(e.className, "TypeError");
    EXPECT_EQ(e.id, 1087);
  }
}

TEST_F(XMLClassTest, MethodCalls) {
  // Methods of the prototype win over children of the same name.
  XMLObject* x = xml("<x><name>n</name><child>c</child></x>");
  EXPECT_EQ(str(call(x->toAtom(), "toXMLString")), "<x>\n  <name>n</name>\n  <child>c</child>\n</x>");
  EXPECT_EQ(str(call(x->toAtom(), "localName")), "x");
  // String methods work on simple content.
  XMLObject* simple = xml("<s>hello</s>");
  Namespace* as3 = core()->internNamespace(core()->newNamespace(intern(kAs3NamespaceUri), Namespace::kPublic));
  NamespaceSet* open = NamespaceSet::allocate(f.gc, 2);
  open->setNsAt(0, core()->publicNamespace());
  open->setNsAt(1, as3);
  const Multiname substring(open, intern("substring"));
  Atom argv[2] = {simple->toAtom(), core()->intToAtom(1)};
  EXPECT_EQ(str(simple->callProperty(&substring, 1, argv)), "ello");
  // Anything else that is not a function: TypeError 1006.
  const vm_test::ThrownError e = thrown([&] { (void)call(x->toAtom(), "nothing"); });
  EXPECT_EQ(e.id, 1006);
  const vm_test::ThrownError child = thrown([&] { (void)call(x->toAtom(), "child2"); });
  EXPECT_EQ(child.id, 1006);
}

TEST_F(XMLClassTest, EnumerationStringsAndDebugText) {
  XMLObject* x = xml("<a b='c'><d/>text</a>");
  EXPECT_EQ(x->nextNameIndex(0), 1);
  EXPECT_EQ(x->nextNameIndex(1), 0);
  EXPECT_EQ(str(x->nextName(1)), "0");
  EXPECT_EQ(x->nextValue(1), x->toAtom());
  EXPECT_EQ(str(x->defaultValueString()), "<a b=\"c\">\n  <d/>\n  text\n</a>") << "complex content: markup";
  EXPECT_EQ(str(xml("<a>x<!--c-->y</a>")->defaultValueString()), "xy") << "simple content: its texts";
  const std::string debug = vm_test::text(x->format(core()));
  EXPECT_NE(debug.find("XML@"), std::string::npos) << debug;
  EXPECT_EQ(debug.substr(debug.find(' ')), " element <a b=\"c\">");
  EXPECT_EQ(core()->typeOf(x->toAtom()), core()->constantString(DudCore::kXml));
}

}  // namespace

// Texts that E4X joins (ToString of simple content, an attribute set from a
// list, normalize's merges) are bounded like markup, by what one String
// holds and what the heap could still take under its hard limit: many
// children may share one long text, and their sum stops with the catchable
// Error 1000 instead of growing past the limit (or ending the process in
// the heap's out-of-memory abort). Within the bound they join as before.
TEST_F(XMLClassTest, TextsJoinedPastTheHeapLimitAreTheOutOfMemoryError) {
  constexpr std::int32_t kUnits = 3000000;
  String* longText = f.kept.keep(core()->newStringLatin1(std::string(std::size_t(kUnits), 'x').c_str()));
  // An element with `count` text children, each the long text.
  auto repeated = [&](std::uint32_t count) {
    auto* element = new (f.gc) ElementE4XNode(nullptr);
    element->setQualifiedName(intern("a"), nullptr);
    for (std::uint32_t i = 0; i < count; ++i) element->addChild(new (f.gc) TextE4XNode(element, longText));
    return f.kept.keep(xmlClass()->newXML(element));
  };
  const Multiname attribute = name("k", true);
  struct Case {
    const char* name;
    std::function<std::size_t(std::uint32_t count)> join;  // the units joined
  };
  const Case cases[] = {
      {"ToString of simple content", [&](std::uint32_t count) {
         return std::size_t(repeated(count)->toE4XString()->length());
       }},
      {"ToString of a list of texts", [&](std::uint32_t count) {
         return std::size_t(repeated(count)->text()->toE4XString()->length());
       }},
      {"an attribute set from a list", [&](std::uint32_t count) {
         XMLObject* target = f.kept.keep(xml("<t/>"));
         target->putProperty(attribute, repeated(count)->text()->toAtom());
         return std::size_t(core()->atomToString(target->getMultinameProperty(&attribute))->length());
       }},
      {"normalize", [&](std::uint32_t count) {
         return std::size_t(repeated(count)->normalize()->node()->getChildAt(0)->getValue()->length());
       }},
      {"normalize of a list", [&](std::uint32_t count) {
         XMLListObject* texts = f.kept.keep(repeated(count)->text());
         return std::size_t(texts->normalize()->nodeAt(0)->getValue()->length());
       }},
  };
  // 32 MB above the pages the heap holds at each call (what an earlier call
  // left is collected first): texts up to 8 million units.
  auto underLimit = [&](const std::function<void()>& run) { test_support::underHardHeapLimitAbove(f.gc, 8192, run); };
  for (const Case& c : cases) {
    underLimit([&] { EXPECT_EQ(thrown([&] { (void)c.join(3); }).id, 1000) << c.name << ": 9 million units"; });
    underLimit([&] {
      std::size_t joined = 0;
      const vm_test::ThrownError within = thrown([&] { joined = c.join(2); });
      EXPECT_FALSE(within.thrown) << c.name << ": " << within.id;
      EXPECT_GE(joined, std::size_t(2 * kUnits)) << c.name;
    });
  }
}
