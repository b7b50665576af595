// tests/vm/e4x/xml_class_test.cpp: the XML and XMLList class objects: ToXML
// and ToXMLList behind calling and constructing them, the settings and the
// compiled statics over them, and the class initialisers' prototypes.
#include "vm/e4x/xml_class.h"

#include <algorithm>

#include "tests/vm/e4x/xml_class_test_support.h"

namespace {

using namespace xml_test;

// Each row stores its conversion as a function, so nothing is converted until the loop runs it.
// The rows therefore run under the settings the test starts with, and the changes after the loop
// can't affect them.
TEST_F(XMLClassTest, CallingAndConstructingXMLConvertsTheArgument) {
  struct Case {
    const char* name;
    std::function<Atom()> make;
    const char* kind;
    const char* markup;
  };
  // In these argument arrays slot 0 is the receiver and argc doesn't count it: call(1, a) reads
  // its argument from a[1], and call(0, a) still needs a one-element array.
  const Case cases[] = {
      {"no argument", [&] { Atom a[1] = {0}; return xmlClass()->call(0, a); }, "text", ""},
      {"null", [&] { Atom a[2] = {0, atom::kNullObject}; return xmlClass()->call(1, a); }, "text", ""},
      {"constructed undefined", [&] { Atom a[2] = {0, atom::kUndefined}; return xmlClass()->construct(1, a); },
       "text", ""},
      {"one element", [&] { Atom a[2] = {0, s("<a x='1'><b/></a>")}; return xmlClass()->call(1, a); }, "element",
       "<a x=\"1\"><b/></a>"},
      {"element between spaces", [&] { return xml(" <a/> ")->toAtom(); }, "element", "<a/>"},
      {"plain text", [&] { return xml("hello")->toAtom(); }, "text", "hello"},
      {"comment and element", [&] { return xml("<!--c--><a/>")->toAtom(); }, "element", "<a/>"},
      {"number", [&] { Atom a[2] = {0, core()->intToAtom(5)}; return xmlClass()->call(1, a); }, "text", "5"},
  };
  for (const Case& c : cases) {
    const Atom x = c.make();
    // An assertion, because the lines below cast the atom to XMLObject; a failure ends the whole
    // test, not just this row.
    ASSERT_NE(DudCore::asXML(x), nullptr) << c.name;
    EXPECT_EQ(vm_test::text(atom::pointer<XMLObject>(x)->nodeKind()), c.kind) << c.name;
    EXPECT_EQ(markup(x), c.markup) << c.name;
    // The builder hangs parsed nodes under a wrapper element, so a null parent shows the result
    // was cut loose from it.
    EXPECT_EQ(atom::pointer<XMLObject>(x)->node()->getParent(), nullptr) << c.name;
  }
  // The spaces around one element are passed over with whitespace kept too.
  xmlClass()->set_ignoreWhitespace(false);
  EXPECT_EQ(markup(xml(" <a/> ")), "<a/>");
  // Settings are read at each conversion: the same text gives a comment node while comments are
  // kept, and an empty-handed parse gives a text node once they are ignored.
  xmlClass()->set_ignoreComments(false);
  EXPECT_EQ(vm_test::text(xml("<!--c-->")->nodeKind()), "comment");
  xmlClass()->set_ignoreComments(true);
  EXPECT_EQ(vm_test::text(xml("<!--c-->")->nodeKind()), "text");
}

// toXML and toXMLList are called directly for undefined and null because the class call and
// construct turn those into empty text, as the test above shows, and would never reach 1010 or
// 1009. Error 1088 covers both text with more than one top-level node and a list with more than
// one item.
TEST_F(XMLClassTest, ConversionErrors) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::int32_t id;
  };
  const Case cases[] = {
      {"two elements", [&] { (void)xml("<a/><b/>"); }, 1088},
      {"element and text", [&] { (void)xml("<a/>text"); }, 1088},
      {"undefined", [&] { (void)xmlClass()->toXML(atom::kUndefined); }, 1010},
      {"null", [&] { (void)xmlClass()->toXML(atom::kNullObject); }, 1009},
      {"list of two", [&] { (void)xmlClass()->toXML(list("<a/><b/>")->toAtom()); }, 1088},
      {"list undefined", [&] { (void)listClass()->toXMLList(atom::kUndefined); }, 1010},
      {"parser error", [&] { (void)xml("<a><!-- open"); }, 1094},
      {"unclosed element", [&] { (void)xml("<a><b></b>"); }, 1085},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrown(c.run);
    // Parser errors such as 1094 and 1085 must surface as the same class as the conversion errors,
    // so one check serves every row.
    EXPECT_EQ(e.className, "TypeError") << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
  }
}

TEST_F(XMLClassTest, CopiesAndIdentity) {
  XMLObject* x = xml("<a><b>t</b></a>");
  Atom argv[2] = {0, x->toAtom()};
  EXPECT_EQ(xmlClass()->call(1, argv), x->toAtom()) << "calling XML on an XML value gives it back";
  const Atom copy = xmlClass()->construct(1, argv);
  ASSERT_NE(copy, x->toAtom());
  // Comparing nodes as well as atoms catches a construct that only puts a new object over the same
  // tree.
  EXPECT_NE(atom::pointer<XMLObject>(copy)->node(), x->node());
  EXPECT_EQ(core()->equals(copy, x->toAtom()), atom::kTrue) << "an equal tree";
  // A list of one converts to its item.
  XMLListObject* one = list("<c/>");
  // The atoms can match only if the conversion gives back the very object the list hands out for
  // the item, not a second one over the same node.
  EXPECT_EQ(xmlClass()->toXML(one->toAtom()), one->getItem(0));
}

TEST_F(XMLClassTest, XMLListConversions) {
  XMLListObject* l = list("<><a/><b/></>");
  // The nameless tag pair only groups the items: it is not an item itself, and the null parents
  // below show that the items don't stay attached to it.
  ASSERT_EQ(l->count(), 2u);
  EXPECT_EQ(markup(l), "<a/>\n<b/>");
  EXPECT_EQ(l->nodeAt(0)->getParent(), nullptr);
  EXPECT_EQ(l->nodeAt(1)->getParent(), nullptr);
  // Constructing from a list shares its nodes; calling gives the list itself.
  Atom argv[2] = {0, l->toAtom()};
  EXPECT_EQ(listClass()->call(1, argv), l->toAtom());
  auto* shared = atom::pointer<XMLListObject>(listClass()->construct(1, argv));
  ASSERT_NE(shared, l);
  // Unlike constructing XML from an XML value, which copies the tree, the new list refers to the
  // same nodes, so a change to a node shows through both lists.
  EXPECT_EQ(shared->nodeAt(1), l->nodeAt(1));
  // An XML value: a list of one whose target is the value's parent.
  XMLObject* x = xml("<p><q/></p>");
  Multiname q = name("q");
  // A property read on XML gives a list even for a single match, so the child is taken out with
  // getItem.
  auto* child = atom::pointer<XMLListObject>(x->getMultinameProperty(&q))->getItem(0);
  XMLListObject* wrapped = listClass()->toXMLList(child->toAtom());
  ASSERT_EQ(wrapped->count(), 1u);
  // The comparison is by node, so it doesn't depend on which XMLObject stands for the parent.
  EXPECT_EQ(atom::pointer<XMLObject>(wrapped->targetObject())->node(), x->node());
  EXPECT_EQ(vm_test::text(wrapped->targetProperty().getName()), "q");
  Atom none[1] = {0};
  EXPECT_EQ(atom::pointer<XMLListObject>(listClass()->call(0, none))->count(), 0u);
}

TEST_F(XMLClassTest, SettingsAndTheirStatics) {
  XMLClass* c = xmlClass();
  // A negative indent is stored unchanged, and the value is used again below to show that a
  // refused setting leaves the old one in place.
  c->set_prettyIndent(-1);
  EXPECT_EQ(c->get_prettyIndent(), -1);
  c->set_ignoreComments(false);
  EXPECT_FALSE(c->get_ignoreComments());
  // The public statics installed by the class initialiser.
  const Atom settings = call(c->toAtom(), "settings");
  std::vector<std::string> names;
  auto* o = atom::pointer<ScriptObject>(settings);
  // Index 0 both starts the enumeration and marks its end.
  for (std::int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) names.push_back(str(o->nextName(i)));
  // (Enumeration follows the dynamic table's order, not creation order.)
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace",
                                            "prettyIndent", "prettyPrinting"}));
  EXPECT_EQ(top()->getPublicProperty(settings, intern("ignoreComments")), atom::kFalse);
  EXPECT_EQ(str(top()->getPublicProperty(settings, intern("prettyIndent"))), "-1");

  // setSettings: a string prettyIndent is refused, a Boolean taken, absent
  // names left alone.
  Atom argv[1] = {atom::kNullObject};
  const Atom partial = f.kept.keep(atom::pointer<ScriptObject>(top()->objectClass()->construct(0, argv)))->toAtom();
  top()->setPublicProperty(partial, intern("prettyIndent"), s("4"));
  top()->setPublicProperty(partial, intern("ignoreComments"), atom::kTrue);
  top()->setPublicProperty(partial, intern("prettyPrinting"), atom::kFalse);
  (void)call(c->toAtom(), "setSettings", {partial});
  // Still the -1 set at the start, since the string "4" was not converted. Of the other settings,
  // ignoreComments goes from false to true, prettyPrinting from true to false, and
  // ignoreWhitespace, missing from the object, keeps its default.
  EXPECT_EQ(c->get_prettyIndent(), -1);
  EXPECT_TRUE(c->get_ignoreComments());
  EXPECT_FALSE(c->get_prettyPrinting());
  EXPECT_TRUE(c->get_ignoreWhitespace());
  // No argument restores the defaults, which defaultSettings lists.
  (void)call(c->toAtom(), "setSettings");
  // Comparing the whole flag word covers every Boolean setting at once; the indent is held apart
  // from it and needs its own check.
  EXPECT_EQ(c->settings().flags, XMLSettings::kDefaultFlags);
  EXPECT_EQ(c->get_prettyIndent(), 2);
  const Atom defaults = call(c->toAtom(), "defaultSettings");
  EXPECT_EQ(top()->getPublicProperty(defaults, intern("prettyPrinting")), atom::kTrue);
  EXPECT_EQ(str(top()->getPublicProperty(defaults, intern("prettyIndent"))), "2");
}

TEST_F(XMLClassTest, PrototypesOfTheClassInitialisers) {
  // The casts give both elements one type, which the braced list needs to be deduced.
  for (ClassClosure* c : {static_cast<ClassClosure*>(xmlClass()), static_cast<ClassClosure*>(listClass())}) {
    ScriptObject* prototype = c->prototypeObject();
    const Atom p = prototype->toAtom();
    // toString of the prototype itself is "", hasOwnProperty answers as for
    // a plain object.
    EXPECT_EQ(str(call(p, "toString")), "");
    // True here means the function sits on the prototype itself, not further up its chain.
    EXPECT_EQ(call(p, "hasOwnProperty", {s("toString")}), atom::kTrue);
    EXPECT_EQ(call(p, "hasOwnProperty", {s("nothing")}), atom::kFalse);
    EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(intern("appendChild")->toAtom()));
    // The functions are present but hidden from enumeration, so the first step already returns the
    // end mark.
    EXPECT_EQ(prototype->nextNameIndex(0), 0) << "nothing enumerable";
  }
  EXPECT_EQ(xmlClass()->m_slots.length, 1);
  EXPECT_EQ(listClass()->m_slots.length, 1);
  // A prototype function applied to another type: TypeError 1034.
  const Atom toString = top()->getPublicProperty(xmlClass()->prototypeObject()->toAtom(), intern("toString"));
  // The string goes in as the receiver, with no arguments. The function must reject it instead of
  // converting it to text.
  Atom argv[1] = {s("text")};
  const vm_test::ThrownError e = thrown([&] { (void)atom::pointer<ScriptObject>(toString)->call(0, argv); });
  EXPECT_EQ(e.id, 1034);
}

}  // namespace
