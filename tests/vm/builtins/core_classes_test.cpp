// The builtin main script and the compiled halves of Object, Function,
// Namespace and MethodClosure: the script's slots after it ran, prototypes
// whose functions are all non-enumerable, the prototype functions of Object,
// Function's call and apply (natives and prototype functions), namespaces as
// text, and bound methods that keep their identity while referenced.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "builtin/builtin_compiled.h"
#include "builtin/builtin_offsets.h"
#include "tests/vm/builtins/builtin_calls_test_support.h"
#include "tests/vm/builtins/builtin_objects_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace.h"
#include "vm/e4x/xml_object.h"

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::ScriptObject;
namespace atom = zemplar::atom;
namespace offset = aot::builtin::offset;
using Core = zemplar::Toplevel::CoreClass;

// Checks the core classes of a finished toplevel from two sides: raw memory, where script slots
// are read from the global object at generated offsets, and behaviour, where functions are called
// on chosen receivers. Prototype functions are first fetched as property values with ownProperty
// and then run through callFunction, so a test can give them a receiver that an ordinary method
// call would not pair them with. The results are compared as atoms where identity or exact type
// matters and as text where only the wording does. Each test runs on a fresh fixture, so changes
// made to objects in one do not reach another.
class CoreClassesTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  // Built from f, so it must stay declared after it: members are constructed in declaration order.
  vm_test::BuiltinCalls c{f};
  ClassClosure* cls(Core which) { return f.toplevel->coreClass(which); }
  Atom prototype(Core which) { return cls(which)->prototypeObject()->toAtom(); }
  // The object must be an atom that holds a ScriptObject, such as one from prototype(). The key is
  // the atom of the interned name, the same form the tests use when they store properties.
  Atom ownProperty(Atom object, const char* name) {
    return atom::pointer<ScriptObject>(object)->getAtomProperty(f.core->internStringLatin1(name)->toAtom());
  }
  // Reads a field of the global object by byte offset. Nothing checks T against the slot, so it
  // has to match how the slot is stored: a double for NaN, an Atom for undefined, a plain pointer
  // for a class.
  template <typename T>
  T globalSlot(std::size_t at) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(f.global()) + at);
  }
  // The names a for-in over the object would visit, along its chain.
  std::set<std::string> enumerated(Atom object) {
    std::set<std::string> names;
    // hasNext2 moves both object and index forward, which is how the walk passes from an object to
    // its prototype. The object parameter is a copy, so the caller's atom is left alone. A name
    // found at two levels of the chain shows up once in the set.
    zemplar::MethodEnv* env = f.toplevel->mainScriptEnv();
    std::int32_t index = 0;
    while (env->hasNext2(object, index)) names.insert(c.text(env->nextName(object, index)));
    return names;
  }
};

TEST_F(CoreClassesTest, TheMainScriptsSlots) {
  struct ClassSlot {
    std::size_t at;
    std::uint32_t id;
  };
  // Pairs each slot's offset with the class id it must hold. The ids do not follow the order of
  // the rows: MethodClosure is 15 though it stands next to Function.
  const ClassSlot classes[] = {
      {offset::script_builtin_Object, 0},        {offset::script_builtin_Class, 1},
      {offset::script_builtin_Function, 2},      {offset::script_builtin_MethodClosure, 15},
      {offset::script_builtin_Namespace, 3},     {offset::script_builtin_Boolean, 4},
      {offset::script_builtin_Number, 5},        {offset::script_builtin_int_, 6},
      {offset::script_builtin_uint, 7},          {offset::script_builtin_String, 8},
      {offset::script_builtin_Array, 9},         {offset::script_builtin_Vector, 10},
      {offset::script_builtin_Vector_object, 11}, {offset::script_builtin_Vector_int, 12},
      {offset::script_builtin_Vector_uint, 13},  {offset::script_builtin_Vector_double, 14},
  };
  // Pointer equality, so a slot holding a second closure of the right class would still fail.
  for (const ClassSlot& k : classes) EXPECT_EQ(globalSlot<ClassClosure*>(k.at), f.builtinClass(k.id)) << k.id;
  // MethodClosure extends Function, every other core class Object.
  EXPECT_EQ(f.builtinClass(15)->ivtable()->base(), f.builtinClass(2)->ivtable());

  const Atom as3 = globalSlot<Atom>(offset::script_builtin_AS3);
  // Fatal on failure, because the next check reads the URI through this pointer.
  ASSERT_TRUE(atom::isNonNull(as3, zemplar::AtomKind::Namespace));
  EXPECT_EQ(vm_test::text(atom::pointer<zemplar::Namespace>(as3)->getURI()), "http://zemplar.invalid/AS3/2024");
  // NaN compares unequal to itself, so it needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(globalSlot<double>(offset::script_builtin_NaN)));
  EXPECT_EQ(globalSlot<double>(offset::script_builtin_Infinity), std::numeric_limits<double>::infinity());
  EXPECT_EQ(globalSlot<Atom>(offset::script_builtin_undefined), atom::kUndefined);
  // Reads NaN again by public name, which covers the name lookup as well as the stored value.
  EXPECT_TRUE(std::isnan(c.number(c.getPublic(f.global()->toAtom(), "NaN"))));

  struct Flag {
    std::size_t at;
    std::uint32_t value;
  };
  // All but the last are single bits. SPRAX10_FLAGS is a union of them: the bits from 1 to 256 add
  // up to 511, and HIDE_OBJECT adds 1024, which gives 1535. USE_ITRAITS, 512, is the one bit left
  // out.
  const Flag flags[] = {
      {offset::script_builtin_HIDE_NSURI_METHODS, 1},   {offset::script_builtin_INCLUDE_BASES, 2},
      {offset::script_builtin_INCLUDE_INTERFACES, 4},   {offset::script_builtin_INCLUDE_VARIABLES, 8},
      {offset::script_builtin_INCLUDE_ACCESSORS, 16},   {offset::script_builtin_INCLUDE_METHODS, 32},
      {offset::script_builtin_INCLUDE_METADATA, 64},    {offset::script_builtin_INCLUDE_CONSTRUCTOR, 128},
      {offset::script_builtin_INCLUDE_TRAITS, 256},     {offset::script_builtin_USE_ITRAITS, 512},
      {offset::script_builtin_HIDE_OBJECT, 1024},       {offset::script_builtin_SPRAX10_FLAGS, 1535},
  };
  for (const Flag& k : flags) EXPECT_EQ(globalSlot<std::uint32_t>(k.at), k.value) << k.at;

  // Twelve distinct XML templates.
  struct Template {
    std::size_t at;
    const char* markup;
  };
  const Template templates[] = {
      {offset::script_builtin_extendsXml, "<extendsClass/>"},
      {offset::script_builtin_implementsXml, "<implementsInterface/>"},
      {offset::script_builtin_constructorXml, "<constructor/>"},
      {offset::script_builtin_constantXml, "<constant/>"},
      {offset::script_builtin_variableXml, "<variable/>"},
      {offset::script_builtin_accessorXml, "<accessor/>"},
      {offset::script_builtin_methodXml, "<method/>"},
      {offset::script_builtin_parameterXml, "<parameter/>"},
      {offset::script_builtin_metadataXml, "<metadata/>"},
      {offset::script_builtin_argXml, "<arg/>"},
      {offset::script_builtin_typeXml, "<type/>"},
      {offset::script_builtin_factoryXml, "<factory/>"},
  };
  std::set<ScriptObject*> distinct;
  for (const Template& k : templates) {
    ScriptObject* xml = globalSlot<ScriptObject*>(k.at);
    // Stops here on null, since the checks below call methods on the object.
    ASSERT_NE(xml, nullptr) << k.markup;
    EXPECT_TRUE(f.core->istype(xml->toAtom(), f.toplevel->xmlClass()->itraits())) << k.markup;
    EXPECT_EQ(vm_test::text(f.core->toXMLString(xml->toAtom())), k.markup);
    // Keyed by pointer: two slots sharing one XML object would leave the set smaller than the
    // table.
    distinct.insert(xml);
  }
  EXPECT_EQ(distinct.size(), 12u);
}

TEST_F(CoreClassesTest, PrototypeFunctionsAreNotEnumerable) {
  struct Case {
    Core cls;
    std::vector<const char*> functions;
  };
  // The lists are samples and need not be complete: String.prototype also has concat, which a
  // later test uses.
  const Case cases[] = {
      {Core::Object,
       {"hasOwnProperty", "propertyIsEnumerable", "setPropertyIsEnumerable", "isPrototypeOf", "toString",
        "toLocaleString", "valueOf"}},
      {Core::Function, {"toString", "toLocaleString", "call", "apply"}},
      {Core::Namespace, {"valueOf", "toString"}},
      {Core::Boolean, {"toString", "valueOf"}},
      {Core::Number, {"toString", "toLocaleString", "valueOf", "toExponential", "toPrecision", "toFixed"}},
      {Core::String, {"indexOf", "substr", "toLocaleUpperCase", "valueOf"}},
  };
  for (const Case& k : cases) {
    const Atom p = prototype(k.cls);
    // The walk covers the whole chain, so one enumerable function on Object.prototype would fail
    // the case of a class that inherits from it too.
    EXPECT_TRUE(enumerated(p).empty()) << int(k.cls);
    for (const char* name : k.functions) {
      // An empty enumeration would also pass for a prototype with no functions at all. Looking
      // each one up by name shows that it exists and is merely hidden.
      const Atom fn = ownProperty(p, name);
      EXPECT_TRUE(atom::isNonNull(fn, zemplar::AtomKind::Object)) << int(k.cls) << " " << name;
      EXPECT_FALSE(atom::pointer<ScriptObject>(p)->getAtomPropertyIsEnumerable(f.core->internStringLatin1(name)->toAtom()));
    }
  }
  // A plain object shows its own properties and nothing of Object.prototype.
  ScriptObject* plain = f.kept.keep(f.toplevel->objectClass()->createPlainInstance());
  plain->setAtomProperty(f.core->internStringLatin1("k")->toAtom(), atom::kTrue);
  EXPECT_EQ(enumerated(plain->toAtom()), std::set<std::string>{"k"});
  EXPECT_EQ(c.text(c.getPublic(cls(Core::Object)->toAtom(), "length")), "1");
}

TEST_F(CoreClassesTest, ObjectPrototypeFunctions) {
  const Atom objectPrototype = prototype(Core::Object);
  // Equal atoms mean one function object stored under both names, not two that behave alike.
  EXPECT_EQ(ownProperty(objectPrototype, "toString"), ownProperty(objectPrototype, "toLocaleString"));
  ScriptObject* plain = f.kept.keep(f.toplevel->objectClass()->createPlainInstance());
  const Atom o = plain->toAtom();
  // The key is literally the text null. The hasOwnProperty call without an argument can only
  // answer true because this property exists.
  plain->setAtomProperty(f.core->internStringLatin1("null")->toAtom(), atom::fromInteger(1));
  plain->setAtomProperty(f.core->internStringLatin1("k")->toAtom(), atom::fromInteger(2));

  // A primitive receiver comes back as the same integer atom, not wrapped in an object.
  EXPECT_EQ(c.pub(atom::fromInteger(5), "valueOf"), atom::fromInteger(5));
  EXPECT_EQ(c.text(c.pub(o, "toString")), "[object Object]");

  // Without an argument the name asked for is "null".
  EXPECT_EQ(c.pub(o, "hasOwnProperty"), atom::kTrue);
  EXPECT_EQ(c.pub(o, "hasOwnProperty", {c.str("k")}), atom::kTrue);
  // toString is reachable from o but lives on the prototype, so it is not an own property.
  EXPECT_EQ(c.pub(o, "hasOwnProperty", {c.str("toString")}), atom::kFalse);
  // Works on a string value too, whose length counts as its own.
  EXPECT_EQ(c.pub(c.str("abc"), "hasOwnProperty", {c.str("length")}), atom::kTrue);
  EXPECT_EQ(c.pub(o, "propertyIsEnumerable", {c.str("k")}), atom::kTrue);
  // Changes what the next line reads: the same query for k was true just before. The call itself
  // gives undefined.
  EXPECT_EQ(c.pub(o, "setPropertyIsEnumerable", {c.str("k"), atom::kFalse}), atom::kUndefined);
  EXPECT_EQ(c.pub(o, "propertyIsEnumerable", {c.str("k")}), atom::kFalse);
  EXPECT_EQ(c.pub(objectPrototype, "isPrototypeOf", {o}), atom::kTrue);
  EXPECT_EQ(c.pub(o, "isPrototypeOf", {objectPrototype}), atom::kFalse);
  // The receiver is Number's prototype and the argument a bare integer, which still counts as
  // having that prototype.
  EXPECT_EQ(c.pub(prototype(Core::Number), "isPrototypeOf", {atom::fromInteger(3)}), atom::kTrue);
  // The AS3 methods test their receiver.
  EXPECT_EQ(c.as3(o, "hasOwnProperty", {c.str("k")}), atom::kTrue);
  zemplar::MethodEnv* env = f.toplevel->mainScriptEnv();
  // Called directly so that null and undefined arrive as the receiver itself. They are told apart:
  // null gives error 1009, undefined 1010.
  EXPECT_EQ(c.thrown([&] { aot::builtin::Object::AS3_isPrototypeOf(env, atom::kNullObject, o); }).id, 1009);
  EXPECT_EQ(c.thrown([&] { aot::builtin::Object::AS3_hasOwnProperty(env, atom::kUndefined, o); }).id, 1010);
}

TEST_F(CoreClassesTest, FunctionCallAndApply) {
  // String.prototype.concat returns its receiver followed by its arguments.
  const Atom concat = ownProperty(prototype(Core::String), "concat");
  zemplar::ArrayObject* oneTwo = f.kept.keep(f.toplevel->arrayClass()->newArray(0));
  const Atom items[2] = {atom::fromInteger(1), atom::fromInteger(2)};
  // The count must match the items array. The result is the list 1, 2, which apply spreads into
  // two arguments.
  oneTwo->push(items, 2);

  // The natives.
  EXPECT_EQ(c.text(c.pub(concat, "call", {c.str("o"), atom::fromInteger(1), atom::fromInteger(2)})), "o12");
  EXPECT_EQ(c.text(c.pub(concat, "apply", {c.str("o"), oneTwo->toAtom()})), "o12");
  // A null list and a missing one both mean no arguments, leaving just the receiver's text.
  EXPECT_EQ(c.text(c.pub(concat, "apply", {c.str("o"), atom::kNullObject})), "o");
  EXPECT_EQ(c.text(c.pub(concat, "apply", {c.str("o")})), "o");
  // A string is not accepted as an argument list; it is not split into characters but raises 1116.
  EXPECT_EQ(c.thrown([&] { c.pub(concat, "apply", {c.str("o"), c.str("12")}); }).id, 1116);

  // The prototype functions go through the function's own apply.
  const Atom protoCall = ownProperty(prototype(Core::Function), "call");
  const Atom protoApply = ownProperty(prototype(Core::Function), "apply");
  // Two receivers are in play. concat is the receiver of the prototype's call function, hence the
  // function to run, and "o" is the receiver that concat gets in turn.
  EXPECT_EQ(c.text(c.callFunction(protoCall, concat, {c.str("o"), atom::fromInteger(1), atom::fromInteger(2)})),
            "o12");
  EXPECT_EQ(c.text(c.callFunction(protoApply, concat, {c.str("o"), oneTwo->toAtom()})), "o12");
  EXPECT_EQ(c.text(c.callFunction(protoApply, concat, {c.str("o")})), "o");
  // The bad list is refused with the same error number as in the native path above.
  EXPECT_EQ(c.thrown([&] { c.callFunction(protoApply, concat, {c.str("o"), atom::fromInteger(3)}); }).id, 1116);
  // `this` must be a function.
  const vm_test::ThrownError notAFunction = c.thrown([&] { c.callFunction(protoCall, c.str("f")); });
  EXPECT_EQ(notAFunction.className, "TypeError");
  EXPECT_EQ(notAFunction.id, 1034);

  const Atom protoToString = ownProperty(prototype(Core::Function), "toString");
  EXPECT_EQ(protoToString, ownProperty(prototype(Core::Function), "toLocaleString"));
  const Atom max = c.getPublic(f.builtinClass(16)->toAtom(), "max");
  // The text names neither the function nor its class. The next line gets the same text for an
  // integer, so unlike call, toString does not insist on a function as its receiver.
  EXPECT_EQ(c.text(c.callFunction(protoToString, max)), "function Function() {}");
  EXPECT_EQ(c.text(c.callFunction(protoToString, atom::fromInteger(1))), "function Function() {}");
  // emptyCtor makes a new function each time: Function() and Function.prototype differ.
  EXPECT_NE(c.construct(cls(Core::Function)), c.construct(cls(Core::Function)));
}

TEST_F(CoreClassesTest, NamespacesAsText) {
  // With two arguments the prefix comes first and the URI second; a single argument, as below, is
  // the URI.
  const Atom prefixed = c.construct(cls(Core::Namespace), {c.str("p"), c.str("urn:u")});
  const Atom bare = c.construct(cls(Core::Namespace), {c.str("urn:v")});
  EXPECT_EQ(c.text(prefixed), "urn:u");
  EXPECT_EQ(c.text(c.as3(prefixed, "valueOf")), "urn:u");
  EXPECT_EQ(c.text(c.as3(prefixed, "toString")), "urn:u");
  EXPECT_EQ(c.text(c.pub(prefixed, "valueOf")), "urn:u");
  EXPECT_EQ(c.text(c.getPublic(prefixed, "uri")), "urn:u");
  EXPECT_EQ(c.text(c.getPublic(prefixed, "prefix")), "p");
  EXPECT_EQ(c.getPublic(bare, "prefix"), atom::kUndefined) << "no prefix reads undefined";
  // The prototype's functions on the prototype itself and on other values.
  const Atom p = prototype(Core::Namespace);
  for (const char* name : {"toString", "valueOf"}) {
    const Atom fn = ownProperty(p, name);
    // The prototype is itself an accepted receiver and reads as empty text.
    EXPECT_EQ(c.text(c.callFunction(fn, p)), "") << name;
    EXPECT_EQ(c.text(c.callFunction(fn, bare)), "urn:v") << name;
    // Text that looks like a URI is not enough: a receiver that is no namespace gets 1034.
    EXPECT_EQ(c.thrown([&] { c.callFunction(fn, c.str("urn:x")); }).id, 1034) << name;
  }
  const Atom length = c.getPublic(cls(Core::Namespace)->toAtom(), "length");
  EXPECT_EQ(length, atom::fromInteger(2));
  // A null receiver passed straight to the compiled method gives 1009, not the 1034 of the
  // prototype functions.
  EXPECT_EQ(c.thrown([&] { aot::builtin::Namespace::AS3_toString(f.toplevel->mainScriptEnv(), nullptr); }).id, 1009);
}

TEST_F(CoreClassesTest, BoundMethodsKeepTheirIdentity) {
  // Error instances serve here because getStackTrace is a method that can be read from them
  // without being called.
  ClassClosure* errors = f.toplevel->errorClass();
  ScriptObject* a = f.kept.keep(atom::pointer<ScriptObject>(c.construct(errors)));
  ScriptObject* b = f.kept.keep(atom::pointer<ScriptObject>(c.construct(errors)));
  const Atom first = c.getPublic(a->toAtom(), "getStackTrace");
  ASSERT_TRUE(atom::isNonNull(first, zemplar::AtomKind::Object));
  // Keeps the closure referenced. The identity check below depends on it, since the same closure
  // is only promised for as long as something refers to it.
  f.kept.keep(atom::pointer<ScriptObject>(first));
  EXPECT_TRUE(atom::pointer<ScriptObject>(first)->isMethodClosure());
  EXPECT_EQ(c.getPublic(a->toAtom(), "getStackTrace"), first) << "the same closure while it is referenced";
  EXPECT_NE(c.getPublic(b->toAtom(), "getStackTrace"), first) << "another receiver, another closure";
  // prototype reads null and refuses stores; lookups continue at the
  // function emptyCtor made.
  EXPECT_EQ(c.getPublic(first, "prototype"), atom::kNullObject);
  const vm_test::ThrownError e = c.thrown([&] {
    // The value stored is the null that the property already reads as, so the refusal cannot
    // depend on the value.
    f.toplevel->setPublicProperty(first, f.core->internStringLatin1("prototype"), atom::kNullObject);
  });
  EXPECT_EQ(e.className, "ReferenceError");
  EXPECT_EQ(e.id, 1074);
  ClassClosure* closures = f.toplevel->coreClass(Core::MethodClosure);
  // The closure's delegate is the prototype of MethodClosure, which is itself of a Function type.
  // That is how the toString call below finds its function.
  EXPECT_EQ(atom::pointer<ScriptObject>(first)->getDelegate(), closures->prototypeObject());
  EXPECT_TRUE(closures->prototypeObject()->traits()->isSubtypeOf(f.core->builtinTraits(zemplar::BuiltinType::Function)));
  EXPECT_EQ(c.text(c.pub(first, "toString")), "function Function() {}") << "found along the chain";
}

}  // namespace
