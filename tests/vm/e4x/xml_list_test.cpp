// tests/vm/e4x/xml_list_test.cpp: XMLList values: assignments through lists
// and their targets, index access and deletion, equality, concatenation,
// enumeration and the XMLList methods.
#include "vm/e4x/xml_list_object.h"

#include "tests/vm/e4x/xml_class_test_support.h"

namespace {

using namespace xml_test;

// Checks that reading, assigning and deleting through a list act on the list and on the tree its
// items come from. The tests parse small trees, take lists from them by name or through methods
// such as children(), change them, and compare markup, counts or raised errors. A list from a
// lookup remembers its target, the object and name it was asked for, so even an empty one can
// create the missing element on assignment. Steps within a test build on each other: each expected
// markup includes the edits made before it, so their order matters.
TEST_F(XMLClassTest, AssigningThroughLists) {
  // x.b[0] = "v" without a b: the target makes the element.
  XMLObject* x = xml("<x><a/></x>");
  Multiname b = name("b");
  XMLListObject* missing = asList(x->getMultinameProperty(&b));
  missing->setUintProperty(0, s("v"));
  EXPECT_EQ(markup(x), "<x><a/><b>v</b></x>");
  EXPECT_EQ(missing->count(), 1u);
  // x.p.q = "v" without a p: resolving the empty list creates p.
  XMLObject* y = xml("<y/>");
  Multiname p = name("p");
  Multiname q = name("q");
  asList(y->getMultinameProperty(&p))->setMultinameProperty(&q, s("v"));
  EXPECT_EQ(markup(y), "<y><p><q>v</q></p></y>");
  // A list of one passes the assignment to its item.
  Multiname a = name("a");
  asList(x->getMultinameProperty(&a))->setMultinameProperty(&q, s("w"));
  EXPECT_EQ(markup(x), "<x><a><q>w</q></a><b>v</b></x>");
  // A list of two refuses, also when an empty list resolves to one.
  XMLObject* two = xml("<t><c/><c/></t>");
  Multiname c = name("c");
  XMLListObject* cs = asList(two->getMultinameProperty(&c));
  EXPECT_EQ(thrown([&] { cs->setMultinameProperty(&q, s("v")); }).id, 1089);
  XMLListObject* below = asList(cs->getMultinameProperty(&q));
  EXPECT_EQ(below->count(), 0u);
  below->setUintProperty(0, s("v"));
  EXPECT_EQ(markup(two), "<t><c/><c/></t>") << "a new item needs a target of one item";
  const vm_test::ThrownError e = thrown([&] { below->setMultinameProperty(&q, s("v")); });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1089);
}

TEST_F(XMLClassTest, IndexAssignmentReplacesAndAppends) {
  XMLObject* x = xml("<x><a>1</a><b/><a>2</a></x>");
  Multiname a = name("a");
  XMLListObject* as = asList(x->getMultinameProperty(&a));
  as->setUintProperty(1, s("two"));
  // List indexes count only the matches, so index 1 is the second a although it is the third child
  // of x.
  EXPECT_EQ(markup(x), "<x><a>1</a><b/><a>two</a></x>") << "an element item takes the text";
  as->setUintProperty(0, xml("<z/>")->toAtom());
  EXPECT_EQ(markup(x), "<x><z/><b/><a>two</a></x>") << "an XML value replaces the item in its parent";
  // The list has two items, so index 2 is the first free one; the new element goes into x as well
  // as into the list.
  as->setUintProperty(2, xml("<n/>")->toAtom());
  EXPECT_EQ(markup(x), "<x><z/><b/><a>two</a><n/></x>") << "past the end: after the last item";
  // children()[length] = element appends as the last child.
  XMLListObject* children = x->children();
  children->setUintProperty(children->count(), xml("<end/>")->toAtom());
  EXPECT_EQ(markup(x), "<x><z/><b/><a>two</a><n/><end/></x>");
  // An XMLList value: its items take the item's place.
  XMLListObject* bs = x->elements(s("b"));
  // The one b gives way to p and q at the same position in x, and the list grows from one item to
  // two.
  bs->setUintProperty(0, list("<p/><q/>")->toAtom());
  EXPECT_EQ(markup(x), "<x><z/><p/><q/><a>two</a><n/><end/></x>");
  EXPECT_EQ(bs->count(), 2u);
  // An attribute item is assigned through its element.
  XMLListObject* attrs = xml("<e k='1'/>")->attributes();
  attrs->setUintProperty(0, s("2"));
  EXPECT_EQ(str(attrs->getUintProperty(0)), "2");
  // The attribute's parent shows that the element itself holds the new value, not just the list
  // item.
  EXPECT_EQ(markup(attrs->getItem(0)->parent()), "<e k=\"2\"/>");
  // A list without target collects new items by index.
  XMLListObject* free = listClass()->newList();
  // With no target there is no parent to insert into; the element becomes an item of the list
  // only.
  free->setUintProperty(0, xml("<f/>")->toAtom());
  EXPECT_EQ(markup(free), "<f/>");
}

TEST_F(XMLClassTest, ListIndexingDeletionAndEnumeration) {
  XMLObject* x = xml("<x><a/><b/><c/></x>");
  XMLListObject* l = x->children();
  EXPECT_EQ(l->getUintProperty(5), atom::kUndefined);
  // Equal atoms mean the same object, so script code that reads an item twice gets one identity.
  EXPECT_EQ(l->getUintProperty(1), l->getUintProperty(1)) << "an item is wrapped once";
  EXPECT_TRUE(l->hasUintProperty(2));
  EXPECT_FALSE(l->hasUintProperty(3));
  std::vector<std::string> names;
  // 0 both starts the walk and ends it, so nextName is never called with 0. The names are the item
  // positions, counted from 0.
  for (std::int32_t i = l->nextNameIndex(0); i != 0; i = l->nextNameIndex(i)) names.push_back(str(l->nextName(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(l->delUintProperty(1));
  EXPECT_EQ(markup(x), "<x><a/><c/></x>");
  EXPECT_EQ(l->count(), 2u);
  // Deleting past the end changes nothing and still answers true.
  EXPECT_TRUE(l->delUintProperty(7));
  // Deleting an attribute item removes it from its element.
  XMLObject* y = xml("<y p='1' q='2'/>");
  y->attributes()->delUintProperty(0);
  EXPECT_EQ(markup(y), "<y q=\"2\"/>");
}

TEST_F(XMLClassTest, ListEqualityAndConcatenation) {
  XMLListObject* empty = listClass()->newList();
  EXPECT_EQ(core()->equals(empty->toAtom(), atom::kUndefined), atom::kTrue);
  // An empty list equals undefined but not the empty string, although it has no text.
  EXPECT_EQ(core()->equals(empty->toAtom(), s("")), atom::kFalse);
  XMLListObject* one = xml("<a><b>text</b></a>")->children();
  // A list of one item compares as that item, and an element with only text inside compares with a
  // string by that text.
  EXPECT_EQ(core()->equals(one->toAtom(), s("text")), atom::kTrue);
  // The b elements are different nodes in different trees; equality goes by content.
  EXPECT_EQ(core()->equals(one->toAtom(), list("<b>text</b>")->toAtom()), atom::kTrue);
  EXPECT_EQ(core()->equals(list("<a/><b/>")->toAtom(), list("<a/><c/>")->toAtom()), atom::kFalse);
  // The VM's + on XML values: a new list, then both appended.
  XMLObject* x = xml("<p><i/><j/></p>");
  XMLObject* second = x->children()->getItem(1);
  XMLListObject* sum = listClass()->newList();
  sum->append(xml("<k/>")->toAtom());
  sum->append(second->toAtom());
  EXPECT_EQ(sum->count(), 2u);
  // Takes the target from the last item appended: j was added after k, so the target becomes j's
  // parent x and the name j.
  sum->updateTarget();
  EXPECT_EQ(xml_test::XMLClassTest::str(sum->targetObject()), str(x->toAtom()));
  // Compares nodes, since the tree node is what identifies the element behind the two XML objects.
  EXPECT_EQ(atom::pointer<XMLObject>(sum->targetObject())->node(), x->node());
  EXPECT_EQ(vm_test::text(sum->targetProperty().getName()), "j");
}

TEST_F(XMLClassTest, XMLListMethods) {
  XMLObject* x = xml("<r><a>1<i/></a>t<b>2</b><!--c--></r>");
  XMLListObject* all = x->children();
  EXPECT_EQ(all->length(), 3) << "the comment was not kept";
  EXPECT_EQ(markup(all->text()), "1\n2") << "texts below the element items only";
  EXPECT_EQ(markup(all->elements(s("*"))), "<i/>");
  EXPECT_EQ(markup(all->child(s("i"))), "<i/>");
  EXPECT_EQ(markup(all->attributes()), "");
  EXPECT_EQ(markup(all->descendants(s("i"))), "<i/>");
  // All three items have the same parent, so the list has one too; the mixed list below does not.
  EXPECT_EQ(atom::pointer<XMLObject>(all->parent())->node(), x->node());
  XMLListObject* mixed = listClass()->newList();
  mixed->append(all->getItem(0)->toAtom());
  mixed->append(xml("<o/>")->toAtom());
  EXPECT_EQ(mixed->parent(), atom::kUndefined) << "items of two parents";
  EXPECT_EQ(listClass()->newList()->parent(), atom::kUndefined);
  EXPECT_TRUE(listClass()->newList()->hasSimpleContent());
  EXPECT_FALSE(listClass()->newList()->hasComplexContent());
  EXPECT_TRUE(all->hasComplexContent());
  EXPECT_TRUE(all->contains(xml("<b>2</b>")->toAtom()));
  EXPECT_FALSE(all->contains(xml("<b>3</b>")->toAtom()));
  // The argument is tested as a number within the list's range and need not be whole: 1.5 lies
  // between 0 and 3. In mixed, 2 is not below the length 2, and x is not a number.
  EXPECT_TRUE(all->propertyIsEnumerable(core()->doubleToAtom(1.5)));
  EXPECT_FALSE(mixed->propertyIsEnumerable(core()->intToAtom(2)));
  EXPECT_FALSE(mixed->propertyIsEnumerable(s("x")));
  // The list has a property if an item has it: i is a child of the first item.
  EXPECT_TRUE(all->hasOwnProperty(s("i")));
  // One-item methods.
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* shown;
  };
  // These methods work on exactly one item. The list all has three and a new list has none, and
  // both cases raise the same error 1086.
  const Case cases[] = {
      {"nodeKind", [&] { (void)all->nodeKind(); }, "nodeKind"},
      {"namespace", [&] { (void)callAS3(all->toAtom(), "namespace"); }, "namespace"},
      {"setName", [&] { all->setName(s("n")); }, "setName"},
      {"appendChild on an empty list", [&] { (void)listClass()->newList()->appendChild(s("v")); }, "appendChild"},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = thrown(c.run);
    EXPECT_EQ(e.id, 1086) << c.name;
    EXPECT_EQ(e.message, "Error #1086") << c.name;
  }
  XMLListObject* a = x->elements(s("a"));
  EXPECT_EQ(vm_test::text(a->nodeKind()), "element");
  EXPECT_EQ(str(a->localName()), "a");
  // The string is read as markup, so an element n is added and not a text with angle brackets.
  a->appendChild(s("<n/>"));
  EXPECT_EQ(markup(a), "<a>1<i/><n/></a>");
  // The copy is deep; its target is the original's.
  XMLListObject* copy = all->copy();
  EXPECT_EQ(copy->targetObject(), all->targetObject());
  EXPECT_NE(copy->nodeAt(0), all->nodeAt(0));
  EXPECT_EQ(markup(copy), markup(all));
}

TEST_F(XMLClassTest, ListNormalizeMergesTextItems) {
  XMLObject* x = xml("<r><a>1</a></r>");
  XMLListObject* l = listClass()->newList();
  Multiname a = name("a");
  // The value is itself a list, and its one item is appended rather than the list as a unit.
  l->append(x->getMultinameProperty(&a));
  l->append(xml("p")->toAtom());
  l->append(xml("q")->toAtom());
  l->append(xml("<e/>")->toAtom());
  // An empty text between two elements has no neighbour to merge with, so normalizing has to drop
  // it: six items become four, with p and q joined.
  l->append(xmlClass()->newXML(new (f.gc) TextE4XNode(nullptr, core()->emptyString()))->toAtom());
  l->append(xml("<f/>")->toAtom());
  l->normalize();
  EXPECT_EQ(markup(l), "<a>1</a>\npq\n<e/>\n<f/>");
}

TEST_F(XMLClassTest, ListsKeepTheirNodesAndTargetsAcrossCollections) {
  XMLListObject* l = f.kept.keep(xml("<x><a>1</a><b>2</b></x>")->children());
  Multiname c = name("c");
  // Only the lists are kept: their items, targets and trees must survive.
  XMLListObject* missing = f.kept.keep(asList(xml("<y/>")->getMultinameProperty(&c)));
  vm_test::collectWithoutStack(f.gc);
  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(markup(l), "<a>1</a>\n<b>2</b>");
  // Nothing in the test holds the root x any more; it must be kept alive through the parent of a
  // list item.
  EXPECT_EQ(markup(l->getItem(0)->parent()), "<x><a>1</a><b>2</b></x>");
  // Creating c needs the target y and the name from the lookup, so both must have outlived the
  // collections inside the empty list.
  missing->setUintProperty(0, s("v"));
  EXPECT_EQ(markup(missing->targetObject()), "<y><c>v</c></y>");
}

TEST_F(XMLClassTest, ListStrings) {
  // Items that are elements next to each other are not simple content, so the string is their
  // markup, one item to a line.
  EXPECT_EQ(str(list("<a>x</a><b>y</b>")->defaultValueString()), "<a>x</a>\n<b>y</b>");
  EXPECT_EQ(str(xml("<r>p<!--c-->q</r>")->children()->defaultValueString()), "pq")
      << "simple content: the texts, comments skipped";
  EXPECT_EQ(core()->typeOf(list("<a/>")->toAtom()), core()->constantString(DudCore::kXml));
}

}  // namespace
