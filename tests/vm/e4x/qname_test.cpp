// tests/vm/e4x/qname_test.cpp: QName values: construction from names and
// namespaces, their parts, enumeration, equality, the E4X name conversions
// and the compiled toString.
#include "vm/e4x/qname_object.h"

#include "tests/vm/e4x/xml_class_test_support.h"
#include "vm/e4x/xml_names.h"

namespace {

using namespace xml_test;

QNameObject* asQName(Atom a) { return static_cast<QNameObject*>(DudCore::asQName(a)); }

TEST_F(XMLClassTest, QNameConstruction) {
  struct Case {
    const char* name;
    std::vector<Atom> args;
    const char* localName;
    const char* uri;  // null: no namespace
    const char* text;
  };
  const Case cases[] = {
      {"no argument", {}, "", "", ""},
      {"wildcard", {s("*")}, "*", nullptr, "*::*"},
      {"null namespace", {atom::kNullObject, s("a")}, "a", nullptr, "*::a"},
      {"empty uri", {s(""), s("a")}, "a", "", "a"},
      {"undefined namespace", {atom::kUndefined, s("a")}, "a", "", "a"},
      {"string uri", {s("urn:u"), s("a")}, "a", "urn:u", "urn:u::a"},
      {"namespace", {ns("urn:v")->toAtom(), s("b")}, "b", "urn:v", "urn:v::b"},
      {"marked uri", {s("urn:w\xEE\x80\x80"), s("c")}, "c", "urn:w\xEE\x80\x80", "urn:w::c"},
      {"number name", {core()->intToAtom(5)}, "5", "", "5"},
  };
  // The cases' strings sit in vectors on the heap, which the collector's
  // stack scan does not see; a copy on the stack keeps them alive while the
  // constructions below allocate.
  volatile Atom keep[2 * std::size(cases)] = {};
  std::size_t kept = 0;
  for (const Case& c : cases)
    for (Atom a : c.args) keep[kept++] = a;
  for (const Case& c : cases) {
    std::vector<Atom> argv{0};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    QNameObject* q = asQName(qnameClass()->construct(std::int32_t(c.args.size()), argv.data()));
    ASSERT_NE(q, nullptr) << c.name;
    EXPECT_EQ(vm_test::text(q->get_localName()), c.localName) << c.name;
    if (c.uri == nullptr) {
      EXPECT_EQ(q->get_uri(), nullptr) << c.name;
    } else {
      ASSERT_NE(q->get_uri(), nullptr) << c.name;
      EXPECT_TRUE(String::equals(q->get_uri(), core()->newStringUTF8CString(c.uri))) << c.name;
    }
    EXPECT_EQ(str(call(q->toAtom(), "toString")), c.text) << c.name;
  }
  // A QName argument comes back unchanged, to call and to construct.
  const Atom q = qnameClass()->newQNameFromName(s("a"), false)->toAtom();
  Atom one[2] = {0, q};
  EXPECT_EQ(qnameClass()->call(1, one), q);
  EXPECT_EQ(qnameClass()->construct(1, one), q);
  // With a namespace, a QName name gives its local name.
  Atom two[3] = {0, ns("urn:x")->toAtom(), q};
  QNameObject* renamed = asQName(qnameClass()->construct(2, two));
  EXPECT_EQ(vm_test::text(renamed->get_uri()), "urn:x");
  EXPECT_EQ(vm_test::text(renamed->get_localName()), "a");
}

TEST_F(XMLClassTest, QNameEnumerationEqualityAndToString) {
  Atom argv[3] = {0, s("urn:u"), s("a")};
  QNameObject* q = asQName(qnameClass()->construct(2, argv));
  std::vector<std::string> pairs;
  for (std::int32_t i = q->nextNameIndex(0); i != 0; i = q->nextNameIndex(i))
    pairs.push_back(str(q->nextName(i)) + "=" + str(q->nextValue(i)));
  EXPECT_EQ(pairs, (std::vector<std::string>{"uri=urn:u", "localName=a"}));
  EXPECT_EQ(core()->equals(q->toAtom(), qnameClass()->construct(2, argv)), atom::kTrue);
  Atom other[3] = {0, s("urn:v"), s("a")};
  EXPECT_EQ(core()->equals(q->toAtom(), qnameClass()->construct(2, other)), atom::kFalse);
  // A namespace made from a QName takes its URI.
  EXPECT_EQ(vm_test::text(core()->newNamespaceFromAtom(q->toAtom(), Namespace::kPublic)->getURI()), "urn:u");
  // The prototype's toString: "" on the prototype itself, 1004 on other values.
  const Atom prototype = qnameClass()->prototypeObject()->toAtom();
  const Atom toString = top()->getPublicProperty(prototype, core()->constantString(DudCore::kToString));
  Atom self[1] = {prototype};
  EXPECT_EQ(str(atom::pointer<ScriptObject>(toString)->call(0, self)), "");
  Atom five[1] = {core()->intToAtom(5)};
  const vm_test::ThrownError e = thrown([&] { (void)atom::pointer<ScriptObject>(toString)->call(0, five); });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1004);
  EXPECT_EQ(qnameClass()->m_slots.length, 2);
  EXPECT_EQ(qnameClass()->prototypeObject()->nextNameIndex(0), 0);
}

TEST_F(XMLClassTest, E4XNamesOfValues) {
  struct Case {
    const char* name;
    Atom value;
    bool attribute;
    const char* local;  // null: the wildcard
  };
  const Case cases[] = {
      {"plain", s("a"), false, "a"},
      {"attribute", s("@b"), true, "b"},
      {"wildcard", s("*"), false, nullptr},
      {"attribute wildcard", s("@*"), true, nullptr},
      {"number", core()->intToAtom(3), false, "3"},
  };
  for (const Case& c : cases) {
    Multiname m;
    toXMLName(top(), c.value, m);
    EXPECT_EQ(m.isAttr(), c.attribute) << c.name;
    if (c.local == nullptr) {
      EXPECT_EQ(m.getName(), nullptr) << c.name;
      EXPECT_TRUE(m.matches(nullptr)) << c.name << ": the wildcard matches unnamed nodes";
    } else {
      EXPECT_EQ(vm_test::text(m.getName()), c.local) << c.name;
    }
  }
  EXPECT_EQ(thrown([&] { Multiname m; toXMLName(top(), atom::kNullObject, m); }).id, 1010);
  EXPECT_EQ(thrown([&] { (void)toAttributeName(top(), core()->intToAtom(1)); }).id, 1010);
  QNameObject* attribute = toAttributeName(top(), s("a"));
  EXPECT_TRUE(attribute->isAttribute());
  EXPECT_EQ(toAttributeName(top(), attribute->toAtom()), attribute);
  // Access names: "@" names become attribute names; the default namespace
  // joins a set of namespaces.
  Multiname at = name("@c");
  Multiname coerced;
  coerceXMLMultiname(top(), at, coerced);
  EXPECT_TRUE(coerced.isAttr());
  EXPECT_EQ(vm_test::text(coerced.getName()), "c");
  Multiname other(NamespaceSet::ofOne(f.gc, ns("urn:o")), intern("d"));
  coerceXMLMultiname(top(), other, coerced);
  EXPECT_EQ(coerced.namespaceCount(), 2u);
}

}  // namespace
