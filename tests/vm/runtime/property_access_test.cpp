// tests/vm/runtime/property_access_test.cpp: the property and scope routines
// of compiled code, called as compiled code calls them (the calling method's
// environment, pool indices of its own block, machine forms): boxing of
// values and receivers, the index shortcuts and the names of indices that
// take none, run-time names and namespaces, and the scope lookups.
#include "vm/runtime/property_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/vm/core/late_binding_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/namespace.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_object.h"
#include "vm/runtime/boxing.h"
#include "vm/runtime/runtime_names.h"
#include "vm/runtime/scope_lookup.h"

namespace {

using namespace zemplar;

// Exercises the routines that read, write, initialise, delete, look up and enumerate properties
// for compiled code. The tests pass the environment of a calling method and a pool index for the
// name, then check the effect either through a second routine or directly on the object, which
// shows whether the routine or the stored value is at fault. Several tests end with a list of
// failing calls that one shared helper runs, comparing error class and number. State builds up
// inside a test, since later checks reuse properties set earlier, so the order of statements
// matters.
struct ErrorCase {
  const char* name;
  std::function<void()> run;
  // The class name and the number are checked separately, because cases in one list share a class
  // but differ in number, such as 1009 for null and 1010 for undefined.
  const char* className;
  std::int32_t id;
};

// Each closure runs under thrownBy, which hands back the error it raised. A mismatch is recorded
// with the row's name and the loop goes on to the next case.
void expectErrors(DudCore* core, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(core, c.run);
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
  }
}

class AotPropertyTest : public ::testing::Test {
 protected:
  // The routines take a pool index in place of a name. Flags mark names of which a part arrives at
  // run time or which denote attributes.
  std::uint32_t mn(const char* name, std::uint32_t flags = 0) { return f.index(name, flags); }
  // The block's MultinameL: a run-time name in the public namespace set.
  std::uint32_t late() { return mn(nullptr, Multiname::kRuntimeName | Multiname::kNamespaceSet); }
  // Serves both as a key for direct access to an object, bypassing the routine under test, and as
  // a recognisable value to store.
  Atom interned(const char* s) { return f.core->internStringLatin1(s)->toAtom(); }
  // Asks for a new String instead of the interned one, so run-time names reach the routines as
  // strings built by a program would.
  String* string(const char* s) { return f.core->newStringLatin1(s); }
  std::string text(Atom a) { return vm_test::text(f.core->atomToString(a)); }

  vm_test::LateFixture f;
};

// One property is written in one machine form and read in others, so that both the boxing on the
// way in and the conversion on the way out are covered. Later writes replace earlier ones, so each
// read belongs to the write just above it.
TEST_F(AotPropertyTest, NamedPropertiesBoxTheirValues) {
  MethodEnv* env = f.env;
  ScriptObject* dyn = f.dyn;
  aotSetPropObjNum(env, mn("dyn"), dyn, 3.0);
  EXPECT_EQ(dyn->getAtomProperty(interned("dyn")), atom::fromInteger(3))
      << "an integral Number is stored as an integer";
  aotSetPropObjNum(env, mn("dyn"), dyn, 2.5);
  EXPECT_EQ(atom::kind(dyn->getAtomProperty(interned("dyn"))), AtomKind::Double);
  EXPECT_EQ(aotGetPropObjToNum(env, mn("dyn"), dyn), 2.5);
  // The stored 2.5 is truncated toward zero for an int result; the property itself still holds the
  // double.
  EXPECT_EQ(aotGetPropObjToInt(env, mn("dyn"), dyn), 2);
  aotSetPropObjUint(env, mn("dyn"), dyn, 4294967295u);
  EXPECT_EQ(aotGetPropObjToUint(env, mn("dyn"), dyn), 4294967295u);
  // The int form takes the value modulo 2^32, so 4294967295 reads as -1, while the uint form above
  // returns it unchanged.
  EXPECT_EQ(aotGetPropObjToInt(env, mn("dyn"), dyn), -1);
  aotSetPropObjBool(env, mn("dyn"), dyn, 1);
  EXPECT_EQ(aotGetPropObjToBool(env, mn("dyn"), dyn), 1);
  aotSetPropAtomStr(env, mn("dyn"), dyn->toAtom(), nullptr);
  // A null pointer passed in String form is stored as the null string atom, which differs from
  // kNullObject; read in String form it's a null pointer again.
  EXPECT_EQ(aotGetPropAtomToAtom(env, mn("dyn"), dyn->toAtom()), atom::kNullString);
  EXPECT_EQ(aotGetPropObjToStr(env, mn("dyn"), dyn), nullptr);
  aotSetPropObjObj(env, mn("dyn"), dyn, f.object);
  EXPECT_EQ(aotGetPropObjToObj(env, mn("dyn"), dyn), f.object);
  // Declared slots and accessors of the receiver's type.
  aotSetPropObjAtom(env, mn("v"), f.object, atom::fromInteger(6));
  // Reads the slot without the property routines, to show that the write reached the declared slot
  // of the object.
  EXPECT_EQ(f.slot(f.object, "v"), atom::fromInteger(6));
  EXPECT_EQ(aotGetPropObjToInt(env, mn("ro"), f.object), 42);
  aotSetPropObjInt(env, mn("wo"), f.object, 5);
  // The setter leaves its argument in this global record, which shows that the accessor ran and
  // that the int 5 arrived boxed.
  EXPECT_EQ(vm_test::g_lateCalls.argument, atom::fromInteger(5));
  // Super properties of Base, the constants of the declaring initialiser.
  EXPECT_EQ(aotGetSuperObjToInt(env, mn("bg"), f.object), 42);
  aotSetSuperObjStr(env, mn("bv"), f.object, string("base"));
  EXPECT_EQ(aotGetSuperObjToStr(env, mn("bv"), f.object)->equalsLatin1("base"), true);
  // The environment passed here is that of the derived class's instance initialiser. The same
  // write with the ordinary method's environment is rejected with error 1074 in the list below.
  aotInitPropObjStr(f.derivedVTable->init(), mn("k"), f.object, string("const"));
  EXPECT_EQ(text(f.slot(f.object, "k")), "const");

  expectErrors(
      f.core,
      {
          {"null_receiver", [&] { aotSetPropObjNum(env, mn("dyn"), nullptr, 1.0); }, "TypeError", 1009},
          {"undefined_receiver", [&] { static_cast<void>(aotGetPropAtomToAtom(env, mn("dyn"), atom::kUndefined)); },
           "TypeError", 1010},
          {"super_setter_only", [&] { static_cast<void>(aotGetSuperObjToStr(env, mn("bs"), f.object)); },
           "ReferenceError", 1077},
          {"super_method", [&] { aotSetSuperObjBool(env, mn("bm"), f.object, 1); }, "ReferenceError", 1037},
          {"descendants_of_an_object", [&] { static_cast<void>(aotGetDescendantsObj(env, mn("v"), f.object)); },
           "TypeError", 1016},
          {"constant_outside_its_initialiser", [&] { aotInitPropObjStr(env, mn("k"), f.object, nullptr); },
           "ReferenceError", 1074},
          {"write_getter_only", [&] { aotSetPropObjInt(env, mn("ro"), f.object, 1); }, "ReferenceError", 1074},
      });
}

// A number that is a valid index goes straight to the element; other numbers and strings go by
// name. Both ways have to reach the same property where the index and its text agree.
TEST_F(AotPropertyTest, IndicesAndRunTimeNames) {
  MethodEnv* env = f.env;
  ArrayObject* array = f.kept.keep(f.toplevel->arrayClass()->newArray(0));
  // The array has elements 0 and 2 and the two named properties "-1" and "2.5". A routine that
  // truncated 2.5 to an index would return "element2" and one that ignored the sign of -1 would
  // find nothing, so a wrong path shows in the text.
  array->setUintProperty(0, interned("element0"));
  array->setUintProperty(2, interned("element2"));
  array->setAtomProperty(interned("-1"), interned("minus"));
  array->setAtomProperty(interned("2.5"), interned("half"));
  struct Read {
    const char* name;
    Atom got;
    const char* expected;
  };
  // The reads happen while this table is built, not in the loop below. Number 2.0 and -0.0 act as
  // indices 2 and 0, while -1 and 2.5 are turned into the names stored above. Index 9 has no
  // element and gives undefined.
  const Read reads[] = {
      {"int_minus_one_is_a_name", aotGetPropArrayByIntToAtom(env, late(), -1, array), "minus"},
      {"int_zero", aotGetPropArrayByIntToAtom(env, late(), 0, array), "element0"},
      {"num_two", aotGetPropArrayByNumToAtom(env, late(), 2.0, array), "element2"},
      {"num_two_and_a_half", aotGetPropArrayByNumToAtom(env, late(), 2.5, array), "half"},
      {"num_minus_zero", aotGetPropArrayByNumToAtom(env, late(), -0.0, array), "element0"},
      {"uint", aotGetPropArrayByUintToAtom(env, late(), 2, array), "element2"},
      {"atom_integer", aotGetPropArrayByAtomToAtom(env, late(), atom::fromInteger(2), array), "element2"},
      {"atom_double", aotGetPropAtomByAtomToAtom(env, late(), f.core->allocDouble(2.5), array->toAtom()), "half"},
      {"string_index_is_a_name", aotGetPropObjByStrToAtom(env, late(), string("2"), array), "element2"},
      {"missing_element", aotGetPropObjByUintToAtom(env, late(), 9, array), "undefined"},
  };
  for (const Read& r : reads) EXPECT_EQ(text(r.got), r.expected) << r.name;

  // An integer name stores by index; the String "7" through the multiname
  // (the same property of an object).
  aotSetPropAtomByAtomAtom(env, late(), atom::fromInteger(7), f.dyn->toAtom(), interned("seven"));
  // Written under the integer 7 and read under the text "7": on this object both name one
  // property.
  EXPECT_EQ(text(aotGetPropAtomByStrToAtom(env, late(), string("7"), f.dyn->toAtom())), "seven");
  // 4294967295 is the largest uint; the property must be found under exactly that decimal text,
  // without wrapping to -1 or gaining an exponent.
  aotSetPropAtomByNumAtom(env, late(), 4294967295.0, f.dyn->toAtom(), interned("top"));
  EXPECT_EQ(text(f.dyn->getAtomProperty(interned("4294967295"))), "top");
  // A null String name is the name "null", as the null atom is.
  aotSetPropAtomByStrAtom(env, late(), nullptr, f.dyn->toAtom(), interned("by string"));
  EXPECT_EQ(text(aotGetPropAtomByAtomToAtom(env, late(), atom::kNullObject, f.dyn->toAtom())), "by string");
  // A null object as name also means "null", so this replaces the value that the String form has
  // just stored.
  aotSetPropAtomByObjObj(env, late(), nullptr, f.dyn->toAtom(), f.object);
  EXPECT_EQ(f.dyn->getAtomProperty(interned("null")), f.object->toAtom());
  // An object name is its String.
  vm_test::TestObject* named = f.primitiveObject(interned("objname"));
  aotSetPropAtomByAtomObj(env, late(), named->toAtom(), f.dyn->toAtom(), f.object);
  EXPECT_EQ(f.dyn->getAtomProperty(interned("objname")), f.object->toAtom());
  // Deleting by index; a run-time namespace.
  EXPECT_EQ(aotDeletePropArrayByUint(env, late(), 2, array), 1);
  EXPECT_EQ(array->getUintProperty(2), atom::kUndefined);
  // 2.5 is no index, so the named property has to go. The check uses hasAtomProperty because a
  // read would give undefined for a property that is absent and for one that holds undefined.
  EXPECT_EQ(aotDeletePropArrayByNum(env, late(), 2.5, array), 1);
  EXPECT_FALSE(array->hasAtomProperty(interned("2.5")));
  f.dyn->setAtomProperty(interned("x"), interned("public x"));
  // The namespace is an operand of the call here, and the pool entry supplies just the name "x".
  EXPECT_EQ(text(aotGetPropObjByNsToAtom(env, mn("x", Multiname::kRuntimeNamespace), f.core->publicNamespace(), f.dyn)),
            "public x");
  // Entry points and bodies are the same routine.
  EXPECT_EQ(aotGetPropObjByIntToAtomBody(env, late(), 0, array), aotGetPropObjByIntToAtom(env, late(), 0, array));
  // Index 5 lies beyond the elements set so far, so initialising may write past the present end of
  // the array.
  aotInitPropArrayByUintAtom(env, late(), 5, array, interned("five"));
  EXPECT_EQ(text(array->getUintProperty(5)), "five");

  expectErrors(
      f.core,
      {
          {"null_namespace",
           [&] {
             // Namespace and receiver are both null, and 1080 is expected rather than the 1009 of
             // a null receiver: the namespace is checked first.
             static_cast<void>(aotGetPropObjByNsToAtom(env, mn("x", Multiname::kRuntimeNamespace), nullptr, nullptr));
           },
           "TypeError", 1080},
          {"delete_from_string", [&] { static_cast<void>(aotDeletePropAtomByUint(env, late(), 0, interned("s"))); },
           "ReferenceError", 1120},
          {"delete_from_null", [&] { static_cast<void>(aotDeletePropAtomByUint(env, late(), 0, atom::kNullObject)); },
           "TypeError", 1009},
          {"null_array_with_object_name",
           [&] { static_cast<void>(aotGetPropArrayByAtomToAtom(env, late(), named->toAtom(), nullptr)); }, "TypeError",
           1009},
          {"index_into_undefined", [&] { aotSetPropAtomByUintAtom(env, late(), 0, atom::kUndefined, atom::kTrue); },
           "TypeError", 1010},
          {"index_into_sealed", [&] { aotSetPropObjByUintAtom(env, late(), 0, f.object, atom::kTrue); },
           "ReferenceError", 1056},
      });
}

// Accesses through one pool entry remember the binding of the last
// receiver type (and run-time name); another type or name is looked up
// afresh, whatever came before.
TEST_F(AotPropertyTest, RememberedBindingsFollowTheReceiversTypeAndName) {
  MethodEnv* env = f.env;
  ScriptObject* dyn = f.dyn;
  // Both objects have a "v" with different values, text on the dynamic object and 6 in the slot of
  // the other. A binding kept for the wrong type would therefore return a visibly wrong value.
  dyn->setAtomProperty(interned("v"), interned("dynamic v"));
  dyn->setAtomProperty(interned("dyn"), interned("dynamic dyn"));
  aotSetPropObjAtom(env, mn("v"), f.object, atom::fromInteger(6));
  String* v = string("v");
  String* other = string("dyn");
  // The second round starts after the same pool entries have last served dyn, so its first read
  // must switch back to the declared slot. One round wouldn't show that change.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(aotGetPropObjToAtom(env, mn("v"), f.object), atom::fromInteger(6)) << round;
    EXPECT_EQ(text(aotGetPropObjToAtom(env, mn("v"), dyn)), "dynamic v") << round;
    EXPECT_EQ(aotGetPropObjByStrToAtom(env, late(), v, f.object), atom::fromInteger(6)) << round;
    EXPECT_EQ(text(aotGetPropObjByStrToAtom(env, late(), v, dyn)), "dynamic v") << round;
    EXPECT_EQ(text(aotGetPropObjByStrToAtom(env, late(), other, dyn)), "dynamic dyn") << round;
    // A separately made String with the text "v" follows a lookup of "dyn" on the same receiver,
    // so the name has to be matched again by its text.
    EXPECT_EQ(text(aotGetPropObjByStrToAtom(env, late(), string("v"), dyn)), "dynamic v") << round;
  }
  // Writes get the same treatment: one name on two types in turn, 7 into the slot and then 8 into
  // the dynamic property.
  aotSetPropObjByStrAtom(env, late(), v, f.object, atom::fromInteger(7));
  EXPECT_EQ(f.slot(f.object, "v"), atom::fromInteger(7));
  aotSetPropObjByStrAtom(env, late(), v, dyn, atom::fromInteger(8));
  EXPECT_EQ(dyn->getAtomProperty(interned("v")), atom::fromInteger(8));
  // The name "dyn" was found on the dynamic object through this same entry. Used on the sealed
  // one, it must raise the error and not reuse that binding.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { aotSetPropObjByStrAtom(env, late(), other, f.object, atom::kTrue); }).id,
            1056)
      << "a sealed type has no dynamic property";
}

TEST_F(AotPropertyTest, ScopesEnumerationAndIn) {
  MethodEnv* env = f.env;
  // The lookups take this array with its length. They give back the scope object that has the
  // property, not the property's value.
  const Atom scopes[2] = {f.global()->toAtom(), f.object->toAtom()};
  EXPECT_EQ(aotFindProperty(env, mn("v"), scopes, 2, 0), f.object);
  EXPECT_EQ(aotFindProperty(env, mn("nowhere"), scopes, 2, 0), f.global()) << "not strict: the global object";
  // An attribute name that isn't found gives null, without the fallback to the global object that
  // the plain name gets above.
  EXPECT_EQ(aotFindProperty(env, mn("attr", Multiname::kAttribute), scopes, 2, 0), nullptr);
  EXPECT_EQ(aotFindPropStrictToAtom(env, mn("Array"), scopes, 2, 0), f.global()->toAtom());
  EXPECT_EQ(aotFindDef(env, mn("Array")), f.global());
  // This property also feeds the enumeration and the "in" checks further down, so it must be set
  // before them.
  f.dyn->setAtomProperty(interned("nowhere"), atom::kTrue);
  const Atom withScopes[2] = {f.global()->toAtom(), f.dyn->toAtom()};
  EXPECT_EQ(aotFindPropStrict(env, mn("nowhere"), withScopes, 2, 1), f.dyn) << "a with scope, searched dynamically";

  // for-in writes the loop's variables back.
  Atom object = f.dyn->toAtom();
  std::int32_t index = 0;
  // The object and the index go in by value and come back through the pointers. The updated pair
  // is what aotNextName and aotNextValue need, so they may be called only after a result of 1.
  EXPECT_EQ(aotHasNext2(env, object, index, &index, &object), 1);
  EXPECT_EQ(text(aotNextName(env, object, index)), "nowhere");
  EXPECT_EQ(aotNextValue(env, object, index), atom::kTrue);
  // Advances to the end, where the routine returns 0 and clears the object variable to null.
  while (aotHasNext2(env, object, index, &index, &object) != 0) {
  }
  EXPECT_EQ(object, atom::kNullObject);
  object = atom::kUndefined;
  index = 3;
  // There is nothing to enumerate in undefined, so the first call returns 0 and resets the index
  // from 3 to 0 without raising an error.
  EXPECT_EQ(aotHasNext2(env, object, index, &index, &object), 0);
  EXPECT_EQ(index, 0);

  EXPECT_EQ(aotInStrAtom(env, string("nowhere"), f.dyn->toAtom()), 1);
  EXPECT_EQ(aotInStrAtom(env, string("v"), f.object->toAtom()), 1) << "bound by the type";
  // A null String stands for the name "null", which this object doesn't have, so the answer is 0
  // and no error is raised.
  EXPECT_EQ(aotInStrAtom(env, nullptr, f.dyn->toAtom()), 0);
  f.dyn->setUintProperty(3, atom::kTrue);
  EXPECT_EQ(aotInUintAtom(env, 3, f.dyn->toAtom()), 1);
  EXPECT_EQ(aotInUintAtom(env, 4, f.dyn->toAtom()), 0);

  // The array without dyn is used here, so "nowhere" is still missing although dyn now has it. The
  // strict lookups raise 1065 where the one that isn't strict returned the global object.
  expectErrors(
      f.core,
      {
          {"strict_missing", [&] { static_cast<void>(aotFindPropStrict(env, mn("nowhere"), scopes, 2, 0)); },
           "ReferenceError", 1065},
          {"finddef_missing", [&] { static_cast<void>(aotFindDef(env, mn("nowhere"))); }, "ReferenceError", 1065},
          {"in_null", [&] { static_cast<void>(aotInStrAtom(env, string("a"), atom::kNullObject)); }, "TypeError", 1009},
          {"next_name_of_undefined", [&] { static_cast<void>(aotNextName(env, atom::kUndefined, 1)); }, "TypeError",
           1010},
      });
}

TEST_F(AotPropertyTest, QNameNamesKeepTheInstructionsAttributeFlag) {
  MethodEnv* env = f.env;
  auto* xmlClass = static_cast<XMLClass*>(f.toplevel->xmlClass());
  // The attribute and the child element share the name "a" but differ in text, so the result shows
  // which of the two was looked up.
  const Atom x = xmlClass->toXML(vm_test::str(f.core, "<x a='attribute'><a>element</a></x>"))->toAtom();
  auto* qnames = static_cast<QNameClass*>(f.toplevel->qnameClass());
  const Atom a = qnames->newQName(Multiname(f.core->publicNamespace(), f.core->internStringLatin1("a")))->toAtom();
  // Differs from late() by the attribute flag alone; the same QName then selects the attribute
  // instead of the element.
  const std::uint32_t attributes =
      mn(nullptr, Multiname::kAttribute | Multiname::kRuntimeName | Multiname::kNamespaceSet);
  EXPECT_EQ(text(aotGetPropAtomByAtomToAtom(env, late(), a, x)), "element");
  EXPECT_EQ(text(aotGetPropAtomByAtomToAtom(env, attributes, a, x)), "attribute");
  aotSetPropAtomByAtomObj(env, late(), a, f.dyn->toAtom(), f.object);
  EXPECT_EQ(f.dyn->getAtomProperty(interned("a")), f.object->toAtom()) << "the QName's own name and namespace";

  // The copy itself: the QName's record over the destination, whose attribute
  // flag stays; an attribute QName stays one.
  Multiname attributeQ(f.core->publicNamespace(), f.core->internStringLatin1("b"));
  // Adds the flag to those already set, since assigning it alone would drop the others.
  attributeQ.setFlags(attributeQ.flags() | Multiname::kAttribute);
  ScriptObject* b = qnames->newQName(attributeQ);
  struct Case {
    const char* name;
    Atom qname;
    // The copied name ends up an attribute if the destination or the QName was one: plain onto
    // attribute and attribute onto plain both give true, plain onto plain gives false.
    bool destinationAttribute;
    const char* expectedName;
    bool expectedAttribute;
  };
  for (const Case& c : {Case{"plain_onto_plain", a, false, "a", false}, Case{"plain_onto_attribute", a, true, "a", true},
                        Case{"attribute_onto_plain", b->toAtom(), false, "b", true}}) {
    // Starts with the name "old", so a copy that left the destination untouched would fail the
    // name check. A new destination per case keeps the flag of one case out of the next.
    Multiname destination(f.core->publicNamespace(), f.core->internStringLatin1("old"));
    if (c.destinationAttribute) destination.setFlags(destination.flags() | Multiname::kAttribute);
    aotCopyMultiname(&destination, atom::pointer<ScriptObject>(c.qname));
    EXPECT_EQ(text(destination.getName()->toAtom()), c.expectedName) << c.name;
    EXPECT_EQ(destination.getNamespace(0), f.core->publicNamespace()) << c.name;
    EXPECT_EQ(destination.isAttr(), c.expectedAttribute) << c.name;
  }
}

}  // namespace
