// Tests of type description: describeTypeJSON's tree, the qualified-name
// natives and the XML describeType makes of the tree, on a block of two
// classes (Shape, and Circle extending it and implementing the interface
// IShape) with every kind of member. Members come in the order of a hash
// table, so the XML is compared with each run of member elements sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "builtin/builtin_compiled.h"
#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/describe_type.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/type_description.h"
#include "vm/core/vtable.h"
#include "vm/e4x/xml_object.h"

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::DescribeType;
using zemplar::ScriptObject;
using zemplar::XMLObject;
namespace atom = zemplar::atom;
namespace flags = zemplar::describe_flags;
using vm_test::publicName;
using vm_test::slotTrait;

// The tag of an element line ("variable" for "  <variable name=...").
std::string tagOf(const std::string& line) {
  // The name ends at a space, a slash or a bracket, which covers elements with attributes,
  // self-closed ones and bare ones such as <constructor>.
  const std::size_t open = line.find('<');
  const std::size_t end = line.find_first_of(" />", open + 1);
  const std::string tag = line.substr(open + 1, end - open - 1);
  return tag == "constant" ? "variable" : tag;  // both come from one array
}

// Lines [begin, end) at indentation pad, with every run of variable,
// accessor and method elements sorted and the children of each element
// done the same way.
std::vector<std::string> sortLevel(const std::vector<std::string>& lines, std::size_t begin, std::size_t end,
                                   std::size_t pad) {
  // A block is one element with all of its lines. Blocks are cut first, with their children
  // already sorted by the recursive call, and then runs of blocks are sorted as wholes, so that a
  // member never loses its parameters or metadata.
  std::vector<std::vector<std::string>> blocks;
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i + 1;
    // A line that does not end in "/>" opens an element. Its closing line is the first one with
    // "</" at exactly this indentation, since nested elements are indented two spaces more.
    const bool open = lines[i].size() >= 2 && lines[i].compare(lines[i].size() - 2, 2, "/>") != 0;
    if (open) {
      while (j < end && lines[j].compare(0, pad + 2, std::string(pad, ' ') + "</") != 0) ++j;
      ++j;  // the closing line
    }
    std::vector<std::string> block = {lines[i]};
    if (open && j - i >= 2) {
      std::vector<std::string> inner = sortLevel(lines, i + 1, j - 1, pad + 2);
      block.insert(block.end(), inner.begin(), inner.end());
      block.push_back(lines[j - 1]);
    }
    blocks.push_back(block);
    i = j;
  }
  // Members with the same tag that stand next to each other form a run. For other elements the run
  // is a single block and sorting changes nothing, so the order of base classes, parameters and
  // metadata arguments is still tested.
  for (std::size_t i = 0; i < blocks.size();) {
    std::size_t j = i + 1;
    const std::string tag = tagOf(blocks[i][0]);
    const bool member = tag == "variable" || tag == "accessor" || tag == "method";
    while (member && j < blocks.size() && tagOf(blocks[j][0]) == tag) ++j;
    // Blocks compare line by line, so the opening line decides first: constants come before
    // variables, and members with the same tag go by name.
    std::sort(blocks.begin() + std::ptrdiff_t(i), blocks.begin() + std::ptrdiff_t(j));
    i = j;
  }
  std::vector<std::string> out;
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Lines are joined without a final newline, so expected texts must not end in one either.
std::string sortedMembers(const std::string& xml) {
  std::vector<std::string> lines;
  std::istringstream in(xml);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  for (const std::string& line : sortLevel(lines, 0, lines.size(), 0)) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// Builds the block and its objects anew for each test. The constructor describes Shape, IShape and
// Circle in the builder's file, loads it into pool, and makeObjects then makes the values that the
// tests describe.
class DescribeTypeTest : public ::testing::Test {
 protected:
  DescribeTypeTest() {
    vm_test::BlockBuilder& b = builder;
    abc::AbcFile& file = b.file();
    // Traits refer to metadata by position: 0 is Event and 1 is Inspectable, so new entries belong
    // at the end. The entry without a key must come out as an argument with an empty key.
    file.metadata.push_back({"Event", {{"name", "change"}, {std::nullopt, "bubbles"}}});
    file.metadata.push_back({"Inspectable", {}});

    std::vector<abc::Trait> shape = {slotTrait("x", "int"), slotTrait("k", "String", 0, {}, abc::TraitKind::Const)};
    shape[0].metadata = {1};
    // A getter and a setter of the same name must merge into one readwrite accessor; ro and wo
    // below have one half each.
    shape.push_back(b.methodTrait("size", abc::TraitKind::Getter, b.method("size", "Number")));
    shape.push_back(b.methodTrait("size", abc::TraitKind::Setter, b.method("size", "", {"Number"})));
    shape.push_back(b.methodTrait("ro", abc::TraitKind::Getter, b.method("ro")));
    // A setter without a getter: its method sits one above the binding's index.
    shape.push_back(b.methodTrait("wo", abc::TraitKind::Setter, b.method("wo", "", {"String"})));
    const std::uint32_t area = b.method("area", "Number", {"Number", ""});
    // One default value for two parameters makes the last one optional. The first stays required,
    // as the expected parameter elements show.
    file.methods[area].flags |= abc::kHasOptional;
    file.methods[area].optionals = {abc::Value::integer(0)};
    shape.push_back(b.methodTrait("area", abc::TraitKind::Method, area));
    shape.push_back(b.methodTrait("move", abc::TraitKind::Method, b.method("move")));
    shape.back().metadata = {0};
    abc::Trait tagged = b.methodTrait("tagged", abc::TraitKind::Method, b.method("tagged"));
    // This namespace gives the method a uri, which is what the HIDE_NSURI_METHODS checks need.
    tagged.name = abc::qname(abc::Ns{abc::NsKind::Namespace, "urn:tags"}, "tagged");
    shape.push_back(tagged);
    abc::Trait hidden = slotTrait("secret", "int");
    // An internal member must never reach the output, whatever the flags of these tests.
    hidden.name = abc::qname(abc::Ns{abc::NsKind::PackageInternal, ""}, "secret");
    shape.push_back(hidden);
    const std::vector<abc::Trait> shapeStatics = {slotTrait("KIND", "String", 0, {}, abc::TraitKind::Const)};
    b.addClass("Shape", "Object", shape, abc::kClassSealed, {}, shapeStatics);

    abc::Trait draw = b.methodTrait("draw", abc::TraitKind::Method, b.method("draw"));
    // The interface's method lives in a namespace named after the interface, while Circle
    // implements it with a public draw. The description of IShape therefore shows a uri and that
    // of Circle does not.
    draw.name = abc::qname(abc::Ns{abc::NsKind::Namespace, "IShape"}, "draw");
    b.addClass("IShape", "", {draw}, abc::kClassInterface);

    std::vector<abc::Trait> circleTraits;
    // The override makes Circle the declaring class of area, while move and tagged stay declared
    // by Shape.
    circleTraits.push_back(b.methodTrait("area", abc::TraitKind::Method, b.method("area", "Number", {"Number", ""}),
                                   abc::kTraitOverride));
    // back() is the area method just added. These two lines must stay ahead of the next b.method
    // call, or the default value would land on another method.
    file.methods.back().flags |= abc::kHasOptional;
    file.methods.back().optionals = {abc::Value::integer(0)};
    circleTraits.push_back(b.methodTrait("grow", abc::TraitKind::Method, b.method("grow")));
    circleTraits.push_back(b.methodTrait("draw", abc::TraitKind::Method, b.method("draw")));
    b.addClass("Circle", "Shape", circleTraits, abc::kClassSealed | abc::kClassFinal, {"IShape"});
    // Circle was added last, so instances.back() is its instance side. Its constructor takes one
    // Number, which gives the expected constructor element its single parameter.
    file.methods[file.instances.back().iinit].paramTypes = {publicName("Number")};
    // All edits of the file come before this point, since the classes used from here on are those
    // of the loaded pool.
    pool = b.load(f);
    // An error thrown while the objects are made is caught and reported with its class and
    // message, which tells more than the null members that tests would meet afterwards.
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { makeObjects(); });
    EXPECT_FALSE(e.thrown) << e.className << " " << e.message;
  }

  // Circle and Shape as values: objects of their instance vtables and of
  // their class vtables (a class value is described by its traits alone).
  void makeObjects() {
    // Indexes into the pool follow the addClass calls: 0 is Shape, 1 is IShape and 2 is Circle.
    // Shape's vtable comes first because Circle's is built on it.
    zemplar::VTable* shapeV = makeVTable(pool->classes.get(0)->itraits(), f.toplevel->objectVTable());
    ishape = pool->classes.get(1)->itraits();
    // The interface gets no vtable, as no object of it is made. Its signatures are resolved here
    // because makeVTable, which does this for the others, is not called for it.
    ishape->resolveSignatures(f.toplevel);
    zemplar::VTable* circleV = makeVTable(pool->classes.get(2)->itraits(), shapeV);
    circle = f.kept.keep(f.core->createObject(circleV, nullptr));
    shapeClass = classObject(pool->classes.get(0));
    circleClass = classObject(pool->classes.get(2));
    DescribeType::makeTemplates(f.toplevel->mainScriptEnv(), f.global());
  }
  ClassClosure* classObject(zemplar::Traits* ctraits) {
    zemplar::VTable* v = makeVTable(ctraits, f.toplevel->classVTable());
    return f.kept.keep(new (zemplar::allocClassObject(v, sizeof(ClassClosure))) ClassClosure(v));
  }
  // Signatures are resolved before the vtable is created from the traits. The base vtable has to
  // exist already, so callers go from base class to derived class.
  zemplar::VTable* makeVTable(zemplar::Traits* t, zemplar::VTable* base) {
    t->resolveSignatures(f.toplevel);
    return f.kept.keepPlain(f.core->createVTable(t, base, f.toplevel));
  }

  // The environment of a function of the builtin script, by name.
  zemplar::MethodEnv* functionEnv(const char* name) {
    // The binding found by name holds the index of the method's environment in the vtable. The
    // result is not checked, so the name must be that of a function of the script.
    zemplar::VTable* v = f.global()->vtable();
    const zemplar::Binding b = v->traits()->getTraitsBindings()->lookupBindingByName(f.core->internStringLatin1(name));
    return v->methodEnv(zemplar::binding::index(b));
  }
  // Calls the compiled function directly, with its own environment and the global object as
  // receiver. Errors it throws pass through to the caller, which the test of error 1009 uses.
  XMLObject* describe(Atom value, std::uint32_t fl) {
    return aot::builtin::script_builtin::describeType(functionEnv("describeType"), f.global(), value, fl);
  }
  // Sorted text, for comparing whole descriptions; tests that only search for a substring can use
  // describe and the plain XML text.
  std::string xmlText(Atom value, std::uint32_t fl = flags::kSprax10Flags) {
    return sortedMembers(vm_test::text(describe(value, fl)->toXMLString()));
  }
  Atom json(Atom value, std::uint32_t fl) { return DescribeType::describeTypeJSON(f.global(), value, fl); }
  Atom get(Atom o, const char* key) { return f.toplevel->getPublicProperty(o, f.core->internStringLatin1(key)); }
  std::string str(Atom a) { return vm_test::text(f.core->atomToString(a)); }

  vm_test::ToplevelFixture f;
  vm_test::BlockBuilder builder;
  zemplar::PoolObject* pool = nullptr;
  ScriptObject* shapeClass = nullptr;
  ScriptObject* circleClass = nullptr;
  ScriptObject* circle = nullptr;
  zemplar::Traits* ishape = nullptr;
};

// The instance side of Circle as both a Circle and the factory of its class
// show it (indented by `pad`).
std::string circleMembers(const std::string& pad) {
  // Written in the order that sortedMembers produces, so a new member must be put in its sorted
  // place within its run: k before x because "<constant" sorts before "<variable", then methods by
  // name. A missing type appears as "*".
  return pad + "<extendsClass type=\"Shape\"/>\n" +
         pad + "<extendsClass type=\"Object\"/>\n" +
         pad + "<implementsInterface type=\"IShape\"/>\n" +
         pad + "<constructor>\n" +
         pad + "  <parameter index=\"1\" type=\"Number\" optional=\"false\"/>\n" +
         pad + "</constructor>\n" +
         pad + "<constant name=\"k\" type=\"String\"/>\n" +
         pad + "<variable name=\"x\" type=\"int\">\n" +
         pad + "  <metadata name=\"Inspectable\"/>\n" +
         pad + "</variable>\n" +
         pad + "<accessor name=\"ro\" access=\"readonly\" type=\"*\" declaredBy=\"Shape\"/>\n" +
         pad + "<accessor name=\"size\" access=\"readwrite\" type=\"Number\" declaredBy=\"Shape\"/>\n" +
         pad + "<accessor name=\"wo\" access=\"writeonly\" type=\"String\" declaredBy=\"Shape\"/>\n" +
         pad + "<method name=\"area\" declaredBy=\"Circle\" returnType=\"Number\">\n" +
         pad + "  <parameter index=\"1\" type=\"Number\" optional=\"false\"/>\n" +
         pad + "  <parameter index=\"2\" type=\"*\" optional=\"true\"/>\n" +
         pad + "</method>\n" +
         pad + "<method name=\"draw\" declaredBy=\"Circle\" returnType=\"*\"/>\n" +
         pad + "<method name=\"grow\" declaredBy=\"Circle\" returnType=\"*\"/>\n" +
         pad + "<method name=\"move\" declaredBy=\"Shape\" returnType=\"*\">\n" +
         pad + "  <metadata name=\"Event\">\n" +
         pad + "    <arg key=\"name\" value=\"change\"/>\n" +
         pad + "    <arg key=\"\" value=\"bubbles\"/>\n" +
         pad + "  </metadata>\n" +
         pad + "</method>\n" +
         pad + "<method name=\"tagged\" declaredBy=\"Shape\" returnType=\"*\" uri=\"urn:tags\"/>\n";
}

TEST_F(DescribeTypeTest, AnInstanceHasNoFactory) {
  // Shape and Circle are sealed, hence isDynamic is false, and only Circle carries the final flag
  // that shows as isFinal.
  const std::string expected = "<type name=\"Circle\" base=\"Shape\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\">\n" +
                               circleMembers("  ") + "</type>";
  // HIDE_NSURI_METHODS is left out so that the member of urn:tags shows.
  EXPECT_EQ(xmlText(circle->toAtom(), flags::kSprax10Flags & ~flags::kHideNsUriMethods), expected);
}

TEST_F(DescribeTypeTest, AClassHasItsStaticSideAndOneFactory) {
  const std::string text = xmlText(circleClass->toAtom(), flags::kSprax10Flags & ~flags::kHideNsUriMethods);
  // The head and the tail are compared in full, while the members between them, on the static
  // side, are left open.
  const std::string head = "<type name=\"Circle\" base=\"Class\" isDynamic=\"true\" isFinal=\"true\" isStatic=\"true\">\n"
                           "  <extendsClass type=\"Class\"/>\n"
                           "  <extendsClass type=\"Object\"/>\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string factory = "  <factory type=\"Circle\">\n" + circleMembers("    ") + "  </factory>\n</type>";
  // Without this stop, a text shorter than the expected tail would wrap the unsigned subtraction
  // below and make substr throw.
  ASSERT_GE(text.size(), factory.size());
  EXPECT_EQ(text.substr(text.size() - factory.size()), factory);
  // The first and last match being the same means one element. The closing tag does not count,
  // since it starts with "</".
  EXPECT_EQ(text.find("<factory"), text.rfind("<factory")) << "one factory element";

  XMLObject* shape = describe(shapeClass->toAtom(), flags::kSprax10Flags);
  const std::string shapeText = vm_test::text(shape->toXMLString());
  EXPECT_NE(shapeText.find("<constant name=\"KIND\" type=\"String\"/>"), std::string::npos) << shapeText;
  EXPECT_NE(shapeText.find("tagged"), std::string::npos) << "a URI that no base type uses stays";
  // The same flags give different results by class: urn:tags is used by Shape, which is a base of
  // Circle but not of Shape itself, so the method disappears from Circle alone.
  const std::string circleText = xmlText(circle->toAtom(), flags::kSprax10Flags);
  EXPECT_EQ(circleText.find("tagged"), std::string::npos) << "HIDE_NSURI_METHODS hides the URI Shape uses";
  EXPECT_EQ(shapeText.find("secret"), std::string::npos) << "internal members are never shown";
}

TEST_F(DescribeTypeTest, UndefinedNullAndPrimitives) {
  EXPECT_EQ(xmlText(atom::kUndefined), "<type name=\"void\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>");
  EXPECT_EQ(xmlText(atom::kNullObject), "<type name=\"null\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"/>");
  const std::string number = xmlText(atom::fromInteger(3));
  // Compares the opening tag only, leaving the members of int open. Unlike undefined and null, a
  // number has a base class.
  EXPECT_EQ(number.substr(0, number.find('>') + 1),
            "<type name=\"int\" base=\"Object\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\">");
}

// An instance asked for the instance side of a class gives null instead of a tree. Traits without
// the other flags still gives an object, but its parts are null; without the traits flag there is
// no such object at all. Name and isStatic do not depend on flags.
TEST_F(DescribeTypeTest, FlagsShapeTheTree) {
  EXPECT_EQ(json(circle->toAtom(), flags::kSprax10Flags | flags::kUseItraits), atom::kNullObject);
  const Atom full = json(circle->toAtom(), flags::kSprax10Flags);
  EXPECT_EQ(str(get(full, "name")), "Circle");
  const Atom bare = json(circle->toAtom(), flags::kIncludeTraits);
  for (const char* part : {"bases", "interfaces", "constructor", "variables", "accessors", "methods", "metadata"})
    EXPECT_EQ(get(get(bare, "traits"), part), atom::kNullObject) << part;
  EXPECT_EQ(get(json(circle->toAtom(), flags::kIncludeBases), "traits"), atom::kNullObject);
  EXPECT_EQ(get(json(circleClass->toAtom(), 0), "isStatic"), atom::kTrue);
  EXPECT_EQ(get(json(circle->toAtom(), 0), "isStatic"), atom::kFalse);
}

TEST_F(DescribeTypeTest, AnInterfaceRootKeepsItsMembersUnderHideObject) {
  // This local builder hides the fixture's member of the same name, which builds class files and
  // not descriptions.
  zemplar::TypeDescriptionBuilder builder(f.toplevel);
  const std::uint32_t fl = flags::kIncludeTraits | flags::kIncludeBases | flags::kIncludeVariables |
                           flags::kIncludeMethods | flags::kHideObject;
  // IShape has no base, just like Object, so a check for "no base" alone would wrongly treat it as
  // Object under kHideObject and drop its members.
  const Atom traits = builder.makeTraitsObject(ishape, fl)->toAtom();
  const Atom methods = get(traits, "methods");
  ASSERT_NE(methods, atom::kNullObject);
  auto* list = atom::pointer<zemplar::ArrayObject>(methods);
  // Stops here if the list is empty, before the element at index 0 is read.
  ASSERT_EQ(list->getLength(), 1u);
  EXPECT_EQ(str(get(list->getUintProperty(0), "name")), "draw");
  EXPECT_EQ(str(get(list->getUintProperty(0), "uri")), "IShape");
  EXPECT_EQ(get(traits, "variables"), atom::kNullObject) << "a member array without elements is null";
  const Atom bases = get(traits, "bases");
  ASSERT_NE(bases, atom::kNullObject) << "bases is an array even when empty";
  EXPECT_EQ(atom::pointer<zemplar::ArrayObject>(bases)->getLength(), 0u);
}

TEST_F(DescribeTypeTest, MissingTraitsOrBasesRaise1009) {
  // The XML is made from the traits object and its bases array. Either flag alone leaves one of
  // them null, and using that null raises the error.
  for (std::uint32_t fl : {flags::kIncludeBases, flags::kIncludeTraits}) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { (void)describe(circle->toAtom(), fl); });
    EXPECT_EQ(e.className, "TypeError") << fl;
    EXPECT_EQ(e.id, 1009) << fl;
  }
}

TEST_F(DescribeTypeTest, CallsReturnIndependentTrees) {
  XMLObject* first = describe(circle->toAtom(), flags::kSprax10Flags);
  // Taken before the first tree is changed. If the two calls shared nodes, the new name or the
  // added child would show in the description made afterwards.
  const std::string before = xmlText(circle->toAtom());
  zemplar::Multiname name(f.core->publicNamespace(), f.core->internStringLatin1("name"), true);
  first->setMultinameProperty(&name, f.core->internStringLatin1("changed")->toAtom());
  (void)first->appendChild(f.core->internStringLatin1("<extra/>")->toAtom());
  EXPECT_EQ(xmlText(circle->toAtom()), before);
  EXPECT_EQ(before.find("changed"), std::string::npos);
}

// A class value is named after the class it stands for: circleClass gives Circle and Shape, the
// same as an instance, and not Class. Object, null and undefined have no superclass, so the answer
// is a null string pointer and not an empty name.
TEST_F(DescribeTypeTest, QualifiedNames) {
  const struct {
    Atom value;
    const char* name;
    const char* super;  // null: none
  } cases[] = {
      {circle->toAtom(), "Circle", "Shape"},
      {circleClass->toAtom(), "Circle", "Shape"},
      {shapeClass->toAtom(), "Shape", "Object"},
      {atom::fromInteger(1), "int", "Object"},
      {f.core->doubleToAtom(3e9), "Number", "Object"},
      {f.core->doubleToAtom(-0.0), "Number", "Object"},
      // Only integer atoms are int: a double holds a Number whatever its value.
      {f.core->doubleToAtom(-2147483648.0), "Number", "Object"},
      {f.core->internStringLatin1("s")->toAtom(), "String", "Object"},
      {f.toplevel->objectClass()->toAtom(), "Object", nullptr},
      {atom::kNullObject, "null", nullptr},
      {atom::kUndefined, "void", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vm_test::text(DescribeType::getQualifiedClassName(f.global(), c.value)), c.name);
    zemplar::String* super = DescribeType::getQualifiedSuperclassName(f.global(), c.value);
    if (c.super == nullptr) {
      EXPECT_EQ(super, nullptr) << c.name;
    } else {
      // Ends the test on a null pointer, which the next line would otherwise hand on to be read as
      // text.
      ASSERT_NE(super, nullptr) << c.name;
      EXPECT_EQ(vm_test::text(super), c.super);
    }
  }
}

}  // namespace
