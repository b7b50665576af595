// tests/vm/e4x/xml_methods_test.cpp: the native methods of XML, reached
// through the prototype functions and the AS3 methods, and the change
// notifications of every operation that changes a tree.
#include "tests/vm/e4x/xml_class_test_support.h"

namespace {

using namespace xml_test;

TEST_F(XMLClassTest, ChildrenMethods) {
  // Both flags must be off before the parse. E4X otherwise drops comments and processing
  // instructions while parsing, and the child indexes used below would shift.
  xmlClass()->set_ignoreComments(false);
  xmlClass()->set_ignoreProcessingInstructions(false);
  XMLObject* x = xml("<x><a/>t<!--c--><?p d?><b>2</b><![CDATA[z]]></x>");
  const Atom v = x->toAtom();
  // Indexes count every kind of child from 0: a, t, the comment, the instruction, b at 4, the
  // CDATA section at 5. Index 9 is past the end and gives an empty list, whose markup is the empty
  // string, not an error.
  EXPECT_EQ(markup(call(v, "child", {core()->intToAtom(4)})), "<b>2</b>");
  EXPECT_EQ(markup(call(v, "child", {core()->intToAtom(9)})), "");
  EXPECT_EQ(markup(call(v, "child", {s("b")})), "<b>2</b>");
  EXPECT_EQ(markup(call(v, "elements")), "<a/>\n<b>2</b>");
  EXPECT_EQ(markup(call(v, "comments")), "<!--c-->");
  EXPECT_EQ(markup(call(v, "processingInstructions", {s("p")})), "<?p d?>");
  // A name written with @ asks for an attribute, so it matches no instruction even though one is
  // named p.
  EXPECT_EQ(markup(call(v, "processingInstructions", {s("@p")})), "");
  EXPECT_EQ(markup(call(v, "text")), "t\n<![CDATA[z]]>");
  XMLObject* b = asList(call(v, "child", {s("b")}))->getItem(0);
  EXPECT_EQ(str(call(b->toAtom(), "childIndex")), "4");
  // The root has no parent to be counted in, hence -1 here and undefined from parent below.
  EXPECT_EQ(str(call(v, "childIndex")), "-1");
  // Nodes are compared, not XML objects, so the check holds whichever object parent returns for
  // the node.
  EXPECT_EQ(asXML(call(b->toAtom(), "parent"))->node(), x->node());
  EXPECT_EQ(call(v, "parent"), atom::kUndefined);
  // The argument is parsed separately, so contains must go by equal content and not by identity.
  // For a single XML value it compares the whole value: b is a child of x, yet the next check is
  // false.
  EXPECT_EQ(call(v, "contains", {xml("<x><a/>t<!--c--><?p d?><b>2</b><![CDATA[z]]></x>")->toAtom()}), atom::kTrue);
  EXPECT_EQ(call(v, "contains", {b->toAtom()}), atom::kFalse);
  EXPECT_EQ(call(v, "hasComplexContent"), atom::kTrue);
  EXPECT_EQ(call(b->toAtom(), "hasSimpleContent"), atom::kTrue);
  struct Kind {
    Atom node;
    const char* kind;
  };
  XMLListObject* all = x->children();
  // Index 4 is left out, as b is an element like index 0. The CDATA section at index 5 reports its
  // kind as text.
  const Kind kinds[] = {{all->getUintProperty(0), "element"},
                        {all->getUintProperty(1), "text"},
                        {all->getUintProperty(2), "comment"},
                        {all->getUintProperty(3), "processing-instruction"},
                        {all->getUintProperty(5), "text"},
                        {x->attributes()->toAtom(), ""}};
  for (const Kind& k : kinds) {
    if (*k.kind == 0) continue;
    EXPECT_EQ(str(call(k.node, "nodeKind")), k.kind);
  }
  // A text node has no name and gives null, while an instruction gives its target as the local
  // name.
  EXPECT_EQ(call(all->getUintProperty(1), "localName"), atom::kNullObject);
  EXPECT_EQ(str(call(all->getUintProperty(3), "localName")), "p");
  // copy is deep and parentless.
  XMLObject* copy = asXML(call(b->toAtom(), "copy"));
  EXPECT_NE(copy->node(), b->node());
  EXPECT_EQ(copy->node()->getParent(), nullptr);
  EXPECT_EQ(markup(copy), "<b>2</b>");
}

TEST_F(XMLClassTest, ChangingChildren) {
  XMLObject* x = xml("<x><a/><b/></x>");
  const Atom v = x->toAtom();
  // The call returns the value it was made on. The string is read as markup and becomes an
  // element, while plain "text" in the next call becomes a text node.
  EXPECT_EQ(call(v, "appendChild", {s("<c/>")}), v);
  EXPECT_EQ(call(v, "prependChild", {s("text")}), v);
  EXPECT_EQ(markup(x), "<x>text<a/><b/><c/></x>");
  // This must be the a that is in the tree: the insert calls find their position by this very
  // node, and an equal element parsed elsewhere is refused further down.
  XMLObject* a = x->elements(s("a"))->getItem(0);
  (void)call(v, "insertChildAfter", {a->toAtom(), s("<after/>")});
  (void)call(v, "insertChildBefore", {a->toAtom(), s("<before/>")});
  (void)call(v, "insertChildAfter", {atom::kNullObject, s("<first/>")});
  (void)call(v, "insertChildBefore", {atom::kNullObject, s("<last/>")});
  // A null reference stands for the end of the list the call works from: insertChildAfter with
  // null puts first at the front, insertChildBefore with null puts last at the back.
  EXPECT_EQ(markup(x), "<x><first/>text<before/><a/><after/><b/><c/><last/></x>");
  // A reference that is not a child changes nothing.
  EXPECT_EQ(call(v, "insertChildBefore", {xml("<a/>")->toAtom(), s("<no/>")}), atom::kUndefined);
  EXPECT_EQ(markup(x).find("<no/>"), std::string::npos);
  // replace by index, by name (first match replaced, others removed).
  XMLObject* y = xml("<y><p/><q/><p/></y>");
  (void)call(y->toAtom(), "replace", {core()->intToAtom(1), s("<r/>")});
  EXPECT_EQ(markup(y), "<y><p/><r/><p/></y>");
  (void)call(y->toAtom(), "replace", {s("p"), xml("<s/>")->toAtom()});
  // The p elements are at 0 and 2. The s takes place 0, the p at 2 goes, and r keeps its position
  // between them.
  EXPECT_EQ(markup(y), "<y><s/><r/></y>");
  (void)call(y->toAtom(), "setChildren", {list("<u/><w/>")->toAtom()});
  EXPECT_EQ(markup(y), "<y><u/><w/></y>");
  // Cycles are refused.
  XMLObject* inner = y->elements(s("u"))->getItem(0);
  // Here y is the parent of inner, so appending it below inner would make y its own ancestor.
  EXPECT_EQ(thrown([&] { (void)call(inner->toAtom(), "appendChild", {y->toAtom()}); }).id, 1118);
}

TEST_F(XMLClassTest, NamesAndNamespaces) {
  // The child c repeats the parent's declaration of n and adds only o, which separates what it
  // declares itself from what is merely in scope.
  XMLObject* x = xml("<n:x xmlns:n='urn:n' xmlns:m='urn:m'><c xmlns:n='urn:n' xmlns:o='urn:o'/></n:x>");
  const Atom v = x->toAtom();
  // name(): a QName; namespace(): with and without a prefix.
  auto* qname = static_cast<QNameObject*>(DudCore::asQName(call(v, "name")));
  ASSERT_NE(qname, nullptr);
  EXPECT_EQ(vm_test::text(qname->get_uri()), "urn:n");
  EXPECT_EQ(vm_test::text(qname->get_localName()), "x");
  const Atom own = callAS3(v, "namespace");
  ASSERT_TRUE(atom::is(own, AtomKind::Namespace));
  EXPECT_EQ(vm_test::text(atom::pointer<Namespace>(own)->getURI()), "urn:n");
  EXPECT_EQ(call(v, "namespace"), own) << "the prototype function passes no argument on";
  const Atom m = callAS3(v, "namespace", {s("m")});
  EXPECT_EQ(vm_test::text(atom::pointer<Namespace>(m)->getURI()), "urn:m");
  EXPECT_EQ(callAS3(v, "namespace", {atom::kNullObject}), atom::kUndefined) << "null is a prefix \"null\"";
  EXPECT_EQ(call(v, "namespace", {s("zz")}), atom::kUndefined);
  // namespaceDeclarations leaves out what the ancestors declare already.
  XMLObject* c = x->elements(s("*"))->getItem(0);
  auto* declared = atom::pointer<ArrayObject>(call(c->toAtom(), "namespaceDeclarations"));
  ASSERT_EQ(declared->getLength(), 1u);
  EXPECT_EQ(vm_test::text(atom::pointer<Namespace>(declared->getUintProperty(0))->getURI()), "urn:o");
  // Three are in scope for c: n and o from its own tag, and m inherited from the parent.
  EXPECT_EQ(atom::pointer<ArrayObject>(call(c->toAtom(), "inScopeNamespaces"))->getLength(), 3u);
  EXPECT_EQ(atom::pointer<ArrayObject>(call(xml("<p/>")->toAtom(), "inScopeNamespaces"))->getLength(), 1u)
      << "the public namespace alone";
  // setLocalName keeps the namespace; setName takes the QName's.
  (void)call(c->toAtom(), "setLocalName", {s("d")});
  // Written on its own, c is the top element of the output, so it also carries m, which only its
  // parent declares, after its own declarations.
  EXPECT_EQ(markup(c), "<d xmlns:n=\"urn:n\" xmlns:o=\"urn:o\" xmlns:m=\"urn:m\"/>");
  // Slot 0 is not counted as an argument: the count is 2 while the array holds 3 entries. The same
  // layout is used for the Namespace arguments below.
  Atom qargs[3] = {0, ns("urn:q")->toAtom(), s("e")};
  (void)call(c->toAtom(), "setName", {qnameClass()->construct(2, qargs)});
  EXPECT_EQ(markup(c), "<e xmlns:n=\"urn:n\" xmlns:o=\"urn:o\" xmlns:m=\"urn:m\" xmlns=\"urn:q\"/>");
  // A name may neither start with a digit nor contain a space; both setters raise the same error.
  EXPECT_EQ(thrown([&] { (void)call(c->toAtom(), "setLocalName", {s("1bad")}); }).id, 1117);
  EXPECT_EQ(thrown([&] { (void)call(c->toAtom(), "setName", {s("a b")}); }).id, 1117);
  // setNamespace, addNamespace and removeNamespace.
  XMLObject* p = xml("<p a='1'/>");
  (void)call(p->toAtom(), "setNamespace", {ns("urn:p")->toAtom()});
  EXPECT_EQ(markup(p), "<p a=\"1\" xmlns=\"urn:p\"/>");
  Atom nsArgs[3] = {0, s("k"), s("urn:k")};
  const Atom k = f.toplevel->coreClass(Toplevel::CoreClass::Namespace)->construct(2, nsArgs);
  (void)call(p->toAtom(), "addNamespace", {k});
  // The element's own namespace has no prefix and is written as the default one, after the
  // declared k. Removing k below leaves it in place.
  EXPECT_EQ(markup(p), "<p a=\"1\" xmlns:k=\"urn:k\" xmlns=\"urn:p\"/>");
  (void)call(p->toAtom(), "removeNamespace", {k});
  EXPECT_EQ(markup(p), "<p a=\"1\" xmlns=\"urn:p\"/>");
  // A text node takes no name.
  XMLObject* t = xml("text");
  (void)call(t->toAtom(), "setName", {s("n")});
  EXPECT_EQ(t->node()->getLocalName(), nullptr);
  EXPECT_EQ(call(v, "propertyIsEnumerable", {s("0")}), atom::kTrue);
  EXPECT_EQ(call(v, "propertyIsEnumerable", {s("1")}), atom::kFalse);
  EXPECT_EQ(call(v, "propertyIsEnumerable", {s("c")}), atom::kFalse);
  // A fresh tree is needed, because the child of x was renamed to e and moved to another namespace
  // above.
  EXPECT_EQ(call(xml("<h><c/></h>")->toAtom(), "hasOwnProperty", {s("c")}), atom::kTrue);
}

TEST_F(XMLClassTest, NormalizeMergesAndDropsTexts) {
  XMLObject* x = xml("<x><e/></x>");
  // The tree is built through the nodes, since parsing would not give two text nodes side by side.
  ElementE4XNode* e = static_cast<ElementE4XNode*>(x->node());
  auto text = [&](ElementE4XNode* parent, const char* value) {
    parent->addChild(new (f.gc) TextE4XNode(parent, core()->newStringLatin1(value)));
  };
  // The child is fetched before clearChildren empties the element, and is put back between the
  // texts afterwards.
  auto* inner = static_cast<ElementE4XNode*>(e->getChildAt(0));
  text(inner, "i");
  text(inner, "j");
  e->clearChildren();
  text(e, "a");
  text(e, "b");
  e->addChild(inner);
  text(e, " \n");
  e->addChild(new (f.gc) ElementE4XNode(e));
  // Index 4 is the element just added, after a, b, inner and the whitespace text.
  static_cast<ElementE4XNode*>(e->getChildAt(4))->setQualifiedName(intern("f"), nullptr);
  (void)call(x->toAtom(), "normalize");
  // The texts a and b merge into one node, the whitespace text is dropped, and five children
  // become three. The merge of i and j inside e shows that normalize also works on nested
  // elements.
  EXPECT_EQ(markup(x), "<x>ab<e>ij</e><f/></x>");
  EXPECT_EQ(e->numChildren(), 3u);
  EXPECT_EQ(inner->numChildren(), 1u);
}

TEST_F(XMLClassTest, NotificationsArriveInOrder) {
  std::vector<std::string> log;
  XMLObject* x = xml("<x><b>old</b><c/></x>");
  const Atom v = x->toAtom();
  (void)callAS3(v, "setNotification", {recorder(&log, "n")->toAtom()});
  Multiname at = name("at", true);
  Multiname b = name("b");
  Multiname c = name("c");
  x->setMultinameProperty(&at, s("1"));
  x->setMultinameProperty(&at, s("2"));
  x->deleteMultinameProperty(&at);
  (void)call(v, "appendChild", {s("<d/>")});
  x->setMultinameProperty(&b, s("new"));
  x->deleteMultinameProperty(&c);
  (void)call(v, "setName", {s("y")});
  (void)call(v, "setNamespace", {s("urn:y")});
  // Each entry reads: label, current target, kind of change, target, value, detail. For attributes
  // the detail is the new value when added, but the old one when changed or removed: setting 2
  // over 1 logs 1, and deleting then logs 2. Setting b logs textSet because its text is replaced
  // and the element stays. The name entry already shows y as target, with the old name x as
  // detail, so the change comes before the call.
  const std::vector<std::string> expected = {
      "n: x attributeAdded x at 1",
      "n: x attributeChanged x at 1",
      "n: x attributeRemoved x at 2",
      "n: x nodeAdded x d undefined",
      "n: x textSet #text new #text",  // the detail: the text node replaced
      "n: x nodeRemoved x c undefined",
      "n: y nameSet y y x",
      "n: y namespaceSet y urn:y undefined",
  };
  EXPECT_EQ(log, expected);
  // Notifiers on the path are called nearest first, each with itself as
  // current target and the changed node as target.
  log.clear();
  XMLObject* deep = xml("<r><m><l/></m></r>");
  XMLObject* leaf = deep->descendants(s("l"))->getItem(0);
  (void)callAS3(deep->toAtom(), "setNotification", {recorder(&log, "root")->toAtom()});
  (void)callAS3(leaf->toAtom(), "setNotification", {recorder(&log, "leaf")->toAtom()});
  leaf->setAtomProperty(s("@k"), s("v"));
  // The element m lies between the two but has no notifier, so it adds no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"leaf: l attributeAdded l k v", "root: r attributeAdded l k v"}));
  // A notifier that throws ends the walk; the change stays.
  log.clear();
  RecordingFunction* failing = recorder(&log, "failing");
  failing->throws = true;
  (void)callAS3(leaf->toAtom(), "setNotification", {failing->toAtom()});
  const vm_test::ThrownError e = thrown([&] { leaf->setAtomProperty(s("@k"), s("w")); });
  EXPECT_EQ(e.id, 1001);
  // The notifier on the root is still set, so its missing entry shows that the walk stopped at the
  // leaf. The detail v is the old value; w was stored before the notifier ran and is still there
  // afterwards.
  EXPECT_EQ(log, (std::vector<std::string>{"failing: l attributeChanged l k v"}));
  EXPECT_EQ(str(leaf->getAtomProperty(s("@k"))), "w");
  // notification() gives the function; null removes it; others are refused.
  EXPECT_EQ(callAS3(leaf->toAtom(), "notification"), failing->toAtom());
  (void)callAS3(leaf->toAtom(), "setNotification", {atom::kNullObject});
  EXPECT_EQ(callAS3(leaf->toAtom(), "notification"), atom::kNullObject);
  const vm_test::ThrownError refused = thrown([&] { (void)callAS3(leaf->toAtom(), "setNotification", {s("f")}); });
  EXPECT_EQ(refused.className, "ArgumentError");
  EXPECT_EQ(refused.id, 1508);
}

TEST_F(XMLClassTest, NormalizeAndNamespaceNotifications) {
  std::vector<std::string> log;
  XMLObject* x = xml("<x xmlns:k='urn:k'><i/></x>");
  (void)callAS3(x->toAtom(), "setNotification", {recorder(&log, "n")->toAtom()});
  auto* e = static_cast<ElementE4XNode*>(x->node());
  // Adding through the node bypasses the XML methods and notifies nobody, so the log starts with
  // normalize.
  e->addChild(new (f.gc) TextE4XNode(e, core()->newStringLatin1("a")));
  e->addChild(new (f.gc) TextE4XNode(e, core()->newStringLatin1("b")));
  (void)call(x->toAtom(), "normalize");
  Atom nsArgs[3] = {0, s("k"), s("urn:k")};
  const Atom k = f.toplevel->coreClass(Toplevel::CoreClass::Namespace)->construct(2, nsArgs);
  (void)call(x->toAtom(), "removeNamespace", {k});
  (void)call(x->toAtom(), "addNamespace", {k});
  // Merging reports the removed second text first, then the surviving one with its new value ab
  // and old value a. Removing a namespace also reports the child i, before x itself, while adding
  // one reports x alone.
  EXPECT_EQ(log, (std::vector<std::string>{"n: x nodeRemoved x #text undefined", "n: x textSet #text ab a",
                                           "n: x namespaceRemoved i urn:k undefined",
                                           "n: x namespaceRemoved x urn:k undefined",
                                           "n: x namespaceAdded x urn:k undefined"}));
}

}  // namespace
