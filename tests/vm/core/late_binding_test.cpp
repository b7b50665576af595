// tests/vm/core/late_binding_test.cpp: the late-bound operations of the
// toplevel and of method environments: property access by binding kind,
// primitives through their class prototype, the + operator, coercion and its
// fast path, construction through a property, scope lookup, super access,
// delete, constants, descendants, indices and run-time names, enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/vm/core/late_binding_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/function_object.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_set.h"
#include "vm/core/toplevel.h"
#include "vm/e4x/xml_class.h"
#include "vm/e4x/xml_list_object.h"
#include "vm/e4x/xml_object.h"

namespace {

using namespace zemplar;

// One row of an error table. The action is held as a function, so that it runs inside thrownBy and
// not while the table is being built.
struct ErrorCase {
  const char* name;
  std::function<void()> run;
  const char* className;  // nullptr: nothing is thrown
  std::int32_t id;
};

// Runs the rows in order through thrownBy. The checks are EXPECTs, so a failing row is reported by
// name and the rest still run. The rows act on the same fixture: a row whose action does change
// something changes it for the rows after it.
void expectErrors(DudCore* core, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(core, c.run);
    // A null class name is an expectation in itself, not a missing one. The continue keeps the
    // null pointer and the unused id out of the comparisons below.
    if (c.className == nullptr) {
      EXPECT_FALSE(e.thrown) << c.name << " threw " << e.className << " " << e.id;
      continue;
    }
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
  }
}

// The fixture object f is a member, and gtest creates a new instance of this class for each test,
// so f is constructed again every time. The call record g_lateCalls lives outside it; a test
// should therefore read that record only after a call it has made itself.
class LateBindingTest : public ::testing::Test {
 protected:
  // The vtable is worked out from the receiver as an argument, before getProperty is entered. The
  // null and undefined cases therefore cover the lookup of the vtable as well as the access
  // itself.
  Atom get(Atom receiver, const char* name, std::uint32_t flags = 0) {
    const Multiname m = f.multiname(name, flags);
    return f.toplevel->getProperty(receiver, &m, f.toplevel->toVTable(receiver));
  }
  void set(Atom receiver, const char* name, Atom value) {
    const Multiname m = f.multiname(name);
    f.toplevel->setProperty(receiver, &m, value, f.toplevel->toVTable(receiver));
  }
  Atom object() { return f.object->toAtom(); }
  Atom str(const char* s) { return vm_test::str(f.core, s); }
  // Used for the keys given directly to setAtomProperty, getAtomProperty and similar calls, while
  // str makes plain string values. Names that go through a Multiname take a C string and need
  // neither.
  Atom interned(const char* s) { return f.core->internStringLatin1(s)->toAtom(); }
  std::string text(Atom a) { return vm_test::text(f.core->atomToString(a)); }

  vm_test::LateFixture f;
};

TEST_F(LateBindingTest, PropertiesByBindingKind) {
  // A reference, not a copy: the accessors overwrite the record on each call, and the checks below
  // must see the latest state.
  auto& calls = vm_test::g_lateCalls;
  EXPECT_EQ(get(object(), "ro"), atom::fromInteger(42));
  EXPECT_EQ(calls.receiver, Atom(f.object)) << "the getter runs on the receiver";
  set(object(), "wo", atom::fromInteger(9));
  // Checked before the next write, because the following setter call replaces the recorded
  // argument. The two writes use different values, 9 and true, so a stale record cannot pass for a
  // new one.
  EXPECT_EQ(calls.argument, atom::fromInteger(9));
  set(object(), "bgs", atom::kTrue);
  EXPECT_EQ(calls.argument, atom::kTrue) << "the setter sits behind the getter";
  // The getter still answers 42 after true was written through the setter. The two halves share a
  // name but no stored value, so what the setter received can be seen only in the call record.
  EXPECT_EQ(get(object(), "bgs"), atom::fromInteger(42));
  set(object(), "v", str("kept"));
  EXPECT_EQ(text(get(object(), "v")), "kept");
  set(object(), "n", str("2.5"));
  EXPECT_EQ(f.core->toNumber(get(object(), "n")), 2.5) << "slots coerce to their type";
  // A method reads as the same bound method each time.
  const Atom closure = get(object(), "meth");
  // An ASSERT, because the next line casts the atom to an object pointer and follows it.
  ASSERT_TRUE(atom::isNonNull(closure, AtomKind::Object));
  EXPECT_TRUE(atom::pointer<ScriptObject>(closure)->isMethodClosure());
  EXPECT_EQ(get(object(), "meth"), closure);
  // Dynamic objects keep what they are given.
  set(f.dyn->toAtom(), "dyn", atom::fromInteger(3));
  EXPECT_EQ(get(f.dyn->toAtom(), "dyn"), atom::fromInteger(3));
  // On a dynamic object a missing name reads as undefined. The same name on the sealed object is
  // error 1069 in the table below.
  EXPECT_EQ(get(f.dyn->toAtom(), "nowhere"), atom::kUndefined);

  // The ids tell the kinds of binding apart. A write to a getter without a setter and a write to a
  // constant both give 1074, but a write to a method gives 1037. A name with no binding gives 1069
  // when read and 1056 when written. A null receiver gives 1009 and an undefined one 1010.
  expectErrors(
      f.core,
      {
          {"read_write_only", [&] { static_cast<void>(get(object(), "wo")); }, "ReferenceError", 1077},
          {"write_getter_only", [&] { set(object(), "ro", atom::kTrue); }, "ReferenceError", 1074},
          {"write_constant", [&] { set(object(), "k", atom::kTrue); }, "ReferenceError", 1074},
          {"write_method", [&] { set(object(), "meth", atom::kTrue); }, "ReferenceError", 1037},
          {"read_missing_on_sealed", [&] { static_cast<void>(get(object(), "nowhere")); }, "ReferenceError", 1069},
          {"write_missing_on_sealed", [&] { set(object(), "nowhere", atom::kTrue); }, "ReferenceError", 1056},
          {"read_on_null", [&] { static_cast<void>(get(atom::kNullObject, "v")); }, "TypeError", 1009},
          {"write_on_undefined", [&] { set(atom::kUndefined, "v", atom::kTrue); }, "TypeError", 1010},
      });
  // Message texts are compared while a debugger is set, and it is taken away again straight after.
  // The error tables run without one and compare only the class and the id.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { static_cast<void>(get(object(), "wo")); }).message,
            "Error #1077: Illegal read of write-only property wo on Derived.");
  f.core->setDebugger(nullptr);
}

TEST_F(LateBindingTest, PrimitivesReadTheirClassPrototype) {
  // The property goes on the one prototype object of Number, and both number representations must
  // find it there: the integer atom 5 and the allocated double 2.5.
  ScriptObject* numberPrototype = f.toplevel->coreClass(Toplevel::CoreClass::Number)->prototypeObject();
  numberPrototype->setAtomProperty(interned("dyn"), atom::fromInteger(11));
  EXPECT_EQ(get(atom::fromInteger(5), "dyn"), atom::fromInteger(11));
  EXPECT_EQ(get(f.core->allocDouble(2.5), "dyn"), atom::fromInteger(11));
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  const vm_test::ThrownError missing =
      vm_test::thrownBy(f.core, [&] { static_cast<void>(get(atom::fromInteger(5), "nowhere")); });
  EXPECT_EQ(missing.message, "Error #1069: Property nowhere not found on Number and there is no default value.");
  f.core->setDebugger(nullptr);
  // The name "dyn" is still on Number.prototype here, yet writing it on 5 gives 1056. The
  // prototype serves reads of a primitive; it does not make the primitive writable.
  expectErrors(
      f.core,
      {
          {"attribute_name", [&] { static_cast<void>(get(atom::fromInteger(5), "attr", Multiname::kAttribute)); },
           "ReferenceError", 1069},
          {"write_on_number", [&] { set(atom::fromInteger(5), "dyn", atom::kTrue); }, "ReferenceError", 1056},
          {"write_on_string", [&] { set(str("s"), "dyn", atom::kTrue); }, "ReferenceError", 1056},
      });
}

TEST_F(LateBindingTest, AddOperator) {
  DudCore* core = f.core;
  // These objects convert to a chosen primitive, 5 or "xy", and count how often they are asked for
  // it. They show that the operand is converted first and that the result then decides between
  // adding and joining.
  vm_test::TestObject* five = f.primitiveObject(atom::fromInteger(5));
  vm_test::TestObject* letters = f.primitiveObject(str("xy"));
  struct Case {
    const char* name;
    Atom left, right;
    const char* result;  // the sum's text
    AtomKind kind;
  };
  // Integer atoms end at 268435455 (2^28 - 1) and -268435456, so one step beyond either end must
  // give a Double. In the other direction 1.5 + 1.5 is 3 and comes back as an Integer. Null adds
  // as 0 and true as 1, while undefined gives NaN. Once either operand is a string, the other is
  // turned into text, so "1" + 1 is "11".
  const Case cases[] = {
      {"integers", atom::fromInteger(2), atom::fromInteger(3), "5", AtomKind::Integer},
      {"integer_overflow", atom::fromInteger(268435455), atom::fromInteger(1), "268435456", AtomKind::Double},
      {"negative_overflow", atom::fromInteger(-268435456), atom::fromInteger(-1), "-268435457", AtomKind::Double},
      {"numbers", core->allocDouble(1.5), atom::fromInteger(2), "3.5", AtomKind::Double},
      {"integral_number_sum", core->allocDouble(1.5), core->allocDouble(1.5), "3", AtomKind::Integer},
      {"string_and_null", str("a"), atom::kNullObject, "anull", AtomKind::String},
      {"null_and_string", atom::kNullString, str("b"), "nullb", AtomKind::String},
      {"null_and_one", atom::kNullObject, atom::fromInteger(1), "1", AtomKind::Integer},
      {"undefined_and_one", atom::kUndefined, atom::fromInteger(1), "NaN", AtomKind::Double},
      {"true_and_one", atom::kTrue, atom::fromInteger(1), "2", AtomKind::Integer},
      {"string_and_number", str("1"), atom::fromInteger(1), "11", AtomKind::String},
      {"string_and_undefined", str("u"), atom::kUndefined, "uundefined", AtomKind::String},
      {"object_value_and_number", five->toAtom(), atom::fromInteger(1), "6", AtomKind::Integer},
      {"object_string_and_number", letters->toAtom(), atom::fromInteger(1), "xy1", AtomKind::String},
      {"number_and_object_string", atom::fromInteger(1), letters->toAtom(), "1xy", AtomKind::String},
  };
  for (const Case& c : cases) {
    const Atom sum = core->add(c.left, c.right);
    EXPECT_EQ(text(sum), c.result) << c.name;
    // The text alone would not be enough: 3 prints the same as an Integer, a Double or a String,
    // and the kind shows which path add took.
    EXPECT_EQ(atom::kind(sum), c.kind) << c.name;
  }
  // The object five appears in exactly one row, so one conversion is expected in total. A further
  // row that adds it needs a higher count here.
  EXPECT_EQ(five->valueCalls, 1) << "objects give their primitive once";
}

TEST_F(LateBindingTest, CoercionAndItsFastPath) {
  DudCore* core = f.core;
  Traits* base = f.baseVTable->traits();
  const auto builtin = [&](BuiltinType t) { return core->builtinTraits(t); };
  struct Case {
    const char* name;
    Atom value;
    const Traits* type;
    const char* result;  // text; nullptr: TypeError 1034
    // Read together with result. A null result with kind None means error 1034. A null result with
    // another kind means that the very same atom must come back, as for the subclass instance, and
    // the kind is then not compared. Otherwise both text and kind must match.
    AtomKind kind;
  };
  // Undefined becomes null for a class, for Object and for other reference types, but stays
  // undefined for void and for the null type, which accepts any value. A null converted to String
  // takes the String kind, not the Object kind. For uint, -1 wraps to 2^32 - 1 = 4294967295, which
  // is too large for an integer atom and so is a Double. For int, 3.75 is cut to 3.
  const Case cases[] = {
      {"any_type", str("s"), nullptr, "s", AtomKind::String},
      {"undefined_to_class", atom::kUndefined, base, "null", AtomKind::Object},
      {"undefined_to_void", atom::kUndefined, builtin(BuiltinType::Void), "undefined", AtomKind::Special},
      {"null_to_string", atom::kNullObject, builtin(BuiltinType::String), "null", AtomKind::String},
      {"undefined_to_object", atom::kUndefined, builtin(BuiltinType::Object), "null", AtomKind::Object},
      {"integer_to_class", atom::fromInteger(3), base, nullptr, AtomKind::None},
      {"string_to_class", str("s"), base, nullptr, AtomKind::None},
      {"string_to_boolean", str("s"), builtin(BuiltinType::Boolean), "true", AtomKind::Boolean},
      {"number_to_int", core->allocDouble(3.75), builtin(BuiltinType::Int), "3", AtomKind::Integer},
      {"minus_one_to_uint", atom::fromInteger(-1), builtin(BuiltinType::Uint), "4294967295", AtomKind::Double},
      {"string_to_number", str("2.5"), builtin(BuiltinType::Number), "2.5", AtomKind::Double},
      {"number_to_string", atom::fromInteger(7), builtin(BuiltinType::String), "7", AtomKind::String},
      {"subclass_instance", f.object->toAtom(), base, nullptr, AtomKind::Object},
      {"unrelated_instance", f.dyn->toAtom(), base, nullptr, AtomKind::None},
      {"value_to_void", atom::fromInteger(1), builtin(BuiltinType::Void), nullptr, AtomKind::None},
  };
  for (const Case& c : cases) {
    // Each row runs twice, first through Toplevel::coerce and then through the static
    // DudCore::coerce. The two entry points must agree on value, kind and error, so a change to
    // one has to be matched in the other.
    for (int fast = 0; fast < 2; ++fast) {
      // Declared inside the loop so that the second round cannot pass on a value left by the
      // first.
      Atom out = 0;
      const vm_test::ThrownError e = vm_test::thrownBy(core, [&] {
        out = fast != 0 ? DudCore::coerce(core, c.value, c.type, f.toplevel) : f.toplevel->coerce(c.value, c.type);
      });
      const std::string form = fast != 0 ? " (fast path)" : "";
      if (c.result == nullptr && c.kind == AtomKind::None) {
        EXPECT_EQ(e.id, 1034) << c.name << form;
        continue;
      }
      // An ASSERT, because after a throw out is still 0 and was never a result; converting it to
      // text would be meaningless.
      ASSERT_FALSE(e.thrown) << c.name << form;
      if (c.result == nullptr) {
        EXPECT_EQ(out, c.value) << c.name << form << ": unchanged";
        continue;
      }
      EXPECT_EQ(text(out), c.result) << c.name << form;
      EXPECT_EQ(atom::kind(out), c.kind) << c.name << form;
    }
  }
}

TEST_F(LateBindingTest, ConstructionThroughAProperty) {
  const auto construct = [&](Atom receiver, const char* name) {
    const Multiname m = f.multiname(name);
    // The receiver takes element 0 and the argument count passed below is 0, so the count leaves
    // the receiver out. An array for a constructor with one argument would need two elements and a
    // count of 1.
    Atom argv[1] = {receiver};
    return f.toplevel->constructprop(&m, 0, argv, f.toplevel->toVTable(receiver));
  };
  // A variable holding a class constructs an instance of it.
  set(object(), "v", f.toplevel->objectClass()->toAtom());
  const Atom made = construct(object(), "v");
  ASSERT_TRUE(atom::isNonNull(made, AtomKind::Object));
  EXPECT_EQ(atom::pointer<ScriptObject>(made)->traits(), f.core->builtinTraits(BuiltinType::Object));
  // A number finds the name on Number.prototype.
  f.toplevel->coreClass(Toplevel::CoreClass::Number)
      ->prototypeObject()
      ->setAtomProperty(interned("dyn"), f.toplevel->objectClass()->toAtom());
  EXPECT_TRUE(atom::isNonNull(construct(atom::fromInteger(5), "dyn"), AtomKind::Object));

  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { construct(object(), "meth"); }).message,
            "Error #1064: Cannot call method Derived/meth as constructor.");
  f.core->setDebugger(nullptr);
  set(object(), "bv", atom::fromInteger(5));
  // Both bv and ro yield a number, but the ids differ by binding: the slot holding 5 gives 1115,
  // while the getter's 42 gives 1007. The dynamic object has no "dyn" in this test, so the lookup
  // finds no class and also gives 1007. The assignment of 5 just above has to come before the slot
  // row.
  expectErrors(f.core, {
                           {"method", [&] { construct(object(), "meth"); }, "TypeError", 1064},
                           {"slot_without_class", [&] { construct(object(), "bv"); }, "TypeError", 1115},
                           {"getter_gives_no_object", [&] { construct(object(), "ro"); }, "TypeError", 1007},
                           {"setter_only", [&] { construct(object(), "wo"); }, "ReferenceError", 1077},
                           {"unbound_on_sealed", [&] { construct(object(), "nowhere"); }, "ReferenceError", 1069},
                           {"dynamic_missing", [&] { construct(f.dyn->toAtom(), "dyn"); }, "TypeError", 1007},
                       });
}

TEST_F(LateBindingTest, ScopeLookup) {
  MethodEnv* env = f.env;
  const Atom global = f.global()->toAtom();
  // Looks a name up from a made-up scope stack, listed from the outermost scope inwards. withFrom
  // is the index of the first `with` scope, or -1 if there is none.
  const auto find = [&](std::vector<Atom> scopes, std::int32_t withFrom, const char* name, bool strict,
                        std::uint32_t flags = 0) {
    const Multiname m = f.multiname(name, flags);
    // Points into the scopes vector, which is this lambda's own copy, so the pointer stays valid
    // for the whole of the findProperty call.
    const Atom* withBase = withFrom >= 0 ? scopes.data() + withFrom : nullptr;
    return env->findProperty(env->scope(), scopes.data(), std::int32_t(scopes.size()), &m, strict, withBase);
  };
  // Two places to find a name: "dyn" is the object's own property, and "nowhere" sits on
  // Object.prototype, where only a walk along the prototype chain reaches it.
  f.dyn->setAtomProperty(interned("dyn"), atom::kTrue);
  f.toplevel->objectPrototype()->setAtomProperty(interned("nowhere"), atom::kTrue);
  const Atom dyn = f.dyn->toAtom();

  EXPECT_EQ(find({global, object()}, -1, "v", false), object()) << "bound by the scope's type";
  EXPECT_EQ(find({global, dyn}, 1, "dyn", true), dyn) << "a with scope's dynamic property";
  EXPECT_EQ(find({global, dyn}, 1, "nowhere", true), dyn) << "found on its prototype chain: the scope itself";
  // The scopes are the same as two checks above, but without a `with` base the dynamic property is
  // passed over. The global is then the answer for a name not found, not the place where it was
  // found.
  EXPECT_EQ(find({global, dyn}, -1, "dyn", false), global) << "dynamic properties count in with scopes only";
  EXPECT_EQ(find({global}, -1, "Array", true), f.global()->toAtom()) << "a definition of the builtin script";
  // An attribute name that is not found gives undefined, where an ordinary name falls back to the
  // global.
  EXPECT_EQ(find({global}, -1, "attr", false, Multiname::kAttribute), atom::kUndefined);
  // Has to come before the checks that follow, which need "nowhere" to be a name that no scope and
  // no prototype holds.
  f.toplevel->objectPrototype()->deleteAtomProperty(interned("nowhere"));
  EXPECT_EQ(find({global, object()}, -1, "nowhere", false), global);
  // The same misses as above with strict set: the fallback results, the global and undefined, both
  // turn into error 1065.
  expectErrors(f.core, {
                           {"strict_missing",
                            [&] {
                              find({global, object()}, -1, "nowhere", true);
                            },
                            "ReferenceError", 1065},
                           {"strict_attribute", [&] { find({global}, -1, "attr", true, Multiname::kAttribute); },
                            "ReferenceError", 1065},
                       });

  // An outer chain: the global and a `with` scope captured when the
  // function was made; a frame without scopes of its own.
  Traits* types[2] = {f.global()->traits(), f.dyn->traits()};
  ScopeTypeChain* chainTypes =
      ScopeTypeChain::makeFromTypes(f.gc, f.derivedVTable->traits(), nullptr, types, 2, 1, nullptr, nullptr);
  ScopeChain* outer = ScopeChain::make(f.gc, f.derivedVTable, f.toplevel->abcEnv(), chainTypes, nullptr, nullptr);
  // Registered with the fixture before the scopes are stored; until then only a local pointer
  // refers to the new chain.
  f.kept.keepPlain(outer);
  // The indices follow the order of the types array above: 0 is the global and 1 the `with`
  // object. The two must stay in step, because the chain was made from those types.
  outer->storeScope(f.gc, 0, global);
  outer->storeScope(f.gc, 1, dyn);
  const Multiname dynName = f.multiname("dyn");
  // The null scope pointer and the count of 0 leave only the outer chain to search. "dyn" is found
  // dynamically in slot 1, and the missing name below falls back to slot 0.
  EXPECT_EQ(env->findProperty(outer, nullptr, 0, &dynName, true, nullptr), dyn);
  const Multiname missing = f.multiname("nowhere");
  EXPECT_EQ(env->findProperty(outer, nullptr, 0, &missing, false, nullptr), global);
  // The global lookup of the whole domain; the any-name finds nothing.
  const Multiname array = f.multiname("Array");
  EXPECT_EQ(env->findGlobalProperty(dyn, &array), f.global()->toAtom());
  // A miss here is reported as a null atom, neither the global nor an error, so callers have to
  // test for it.
  EXPECT_EQ(env->findGlobalProperty(dyn, &missing), atom::kNullObject);
  EXPECT_EQ(env->findDefinition(array), f.global());
}

TEST_F(LateBindingTest, SuperAccess) {
  // The environment decides where the search starts. The receiver is a Derived object, but
  // getSuper, setSuper and callSuper look in Base, and the message checked at the end names Base
  // accordingly.
  MethodEnv* env = f.env;
  auto& calls = vm_test::g_lateCalls;
  const auto name = [&](const char* n) { return f.multiname(n); };
  // Kept as named locals because the calls take pointers to them and the lambdas below capture
  // them by reference.
  const Multiname bg = name("bg"), bs = name("bs"), bm = name("bm"), bv = name("bv"), bc = name("bc"), fn = name("fn"),
                  missing = name("nowhere");
  EXPECT_EQ(env->getSuper(object(), &bg), atom::fromInteger(42));
  EXPECT_TRUE(atom::pointer<ScriptObject>(env->getSuper(object(), &bm))->isMethodClosure());
  env->setSuper(object(), &bv, atom::fromInteger(4));
  // Reads back through getSuper what setSuper stored, so both must resolve to the same slot of the
  // receiver.
  EXPECT_EQ(env->getSuper(object(), &bv), atom::fromInteger(4));
  env->setSuper(object(), &bs, atom::kTrue);
  EXPECT_EQ(calls.argument, atom::kTrue);
  Atom argv[1] = {object()};
  EXPECT_EQ(env->callSuper(&bm, 0, argv), atom::fromInteger(7));
  EXPECT_EQ(calls.receiver, Atom(f.object));
  // callSuper on something other than a method reads the value first and then tries to call it.
  // The getter's 42 and the empty slot fn are not callable and give 1006, while the setter-only
  // name already fails at the read with 1077. A missing name is 1070 for a call but 1069 for a
  // read.
  expectErrors(
      f.core,
      {
          {"get_setter_only", [&] { static_cast<void>(env->getSuper(object(), &bs)); }, "ReferenceError", 1077},
          {"get_missing", [&] { static_cast<void>(env->getSuper(object(), &missing)); }, "ReferenceError", 1069},
          {"set_constant", [&] { env->setSuper(object(), &bc, atom::kTrue); }, "ReferenceError", 1074},
          {"set_getter_only", [&] { env->setSuper(object(), &bg, atom::kTrue); }, "ReferenceError", 1074},
          {"set_method", [&] { env->setSuper(object(), &bm, atom::kTrue); }, "ReferenceError", 1037},
          {"set_missing", [&] { env->setSuper(object(), &missing, atom::kTrue); }, "ReferenceError", 1056},
          {"call_empty_slot", [&] { env->callSuper(&fn, 0, argv); }, "TypeError", 1006},
          {"call_getter_number", [&] { env->callSuper(&bg, 0, argv); }, "TypeError", 1006},
          {"call_setter_only", [&] { env->callSuper(&bs, 0, argv); }, "ReferenceError", 1077},
          {"call_missing", [&] { env->callSuper(&missing, 0, argv); }, "ReferenceError", 1070},
      });
  // Errors name the base class.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { env->callSuper(&missing, 0, argv); }).message,
            "Error #1070: Method nowhere not found on Base");
  f.core->setDebugger(nullptr);
}

TEST_F(LateBindingTest, DeleteDescendantsAndConstants) {
  MethodEnv* env = f.env;
  const Multiname meth = f.multiname("meth"), dynName = f.multiname("dyn"), k = f.multiname("k"),
                  bc = f.multiname("bc");
  f.dyn->setAtomProperty(interned("dyn"), atom::kTrue);
  // Refusing to delete a bound name is an ordinary false result, not an error; errors are kept for
  // receivers that are no objects, as the table below shows.
  EXPECT_EQ(env->deleteProperty(object(), &meth), atom::kFalse) << "bound names are not deleted";
  EXPECT_EQ(env->deleteProperty(f.dyn->toAtom(), &dynName), atom::kTrue);
  EXPECT_FALSE(f.dyn->hasAtomProperty(interned("dyn")));

  // A constant is written by the initialiser of the type that declares it.
  MethodEnv* init = f.derivedVTable->init();
  // The right to write the constant comes from the environment the call is made on, not from the
  // vtable argument. The table below passes the same vtable through env and gets 1074.
  init->initProperty(object(), &k, atom::fromInteger(8), f.derivedVTable);
  EXPECT_EQ(f.slot(f.object, "k"), atom::fromInteger(8));
  const Multiname v = f.multiname("v");
  env->initProperty(object(), &v, atom::kTrue, f.derivedVTable);
  EXPECT_EQ(f.slot(f.object, "v"), atom::kTrue) << "variables are written from anywhere";
  // The initialiser's right covers only its own type: init may write k, which Derived declares,
  // but not bc, which Base declares. nullCheckFailed picks its id by value, 1010 for undefined and
  // 1009 for null, and the null of kind String counts as null.
  expectErrors(f.core,
               {
                   {"delete_on_number", [&] { static_cast<void>(env->deleteProperty(atom::fromInteger(5), &meth)); },
                    "ReferenceError", 1120},
                   {"delete_on_null", [&] { static_cast<void>(env->deleteProperty(atom::kNullObject, &meth)); },
                    "TypeError", 1009},
                   {"descendants_of_object", [&] { static_cast<void>(env->getDescendants(object(), &meth)); },
                    "TypeError", 1016},
                   {"descendants_of_number",
                    [&] { static_cast<void>(env->getDescendants(atom::fromInteger(1), &meth)); }, "TypeError", 1016},
                   {"constant_from_another_method",
                    [&] { env->initProperty(object(), &k, atom::kTrue, f.derivedVTable); }, "ReferenceError", 1074},
                   {"base_constant_from_derived_init",
                    [&] { init->initProperty(object(), &bc, atom::kTrue, f.derivedVTable); }, "ReferenceError", 1074},
                   {"null_check_undefined", [&] { env->nullCheckFailed(atom::kUndefined); }, "TypeError", 1010},
                   {"null_check_null_string", [&] { env->nullCheckFailed(atom::kNullString); }, "TypeError", 1009},
               });
}

TEST_F(LateBindingTest, IndicesAndRunTimeNames) {
  MethodEnv* env = f.env;
  ArrayObject* array = f.kept.keep(f.toplevel->arrayClass()->newArray(0));
  const Atom a = array->toAtom();
  env->setIndexedProperty(a, 0, str("zero"));
  env->setIndexedProperty(a, -1, str("minus"));
  EXPECT_EQ(array->getLength(), 1u) << "a negative index is a name";
  EXPECT_EQ(text(array->getAtomProperty(interned("-1"))), "minus");
  EXPECT_EQ(text(env->getIndexedProperty(a, -1)), "minus");
  EXPECT_EQ(text(env->getIndexedProperty(a, 0)), "zero");

  // Run-time name atoms: integral numbers are indices, others names.
  const auto byAtom = [&](Atom name) {
    Multiname m = f.multiname(nullptr, Multiname::kRuntimeName | Multiname::kNamespaceSet);
    return env->getPropertyByIndexAtom(a, &m, array->vtable(), name);
  };
  const auto storeByAtom = [&](Atom name, Atom value) {
    Multiname m = f.multiname(nullptr, Multiname::kRuntimeName | Multiname::kNamespaceSet);
    env->setPropertyByIndexAtom(a, &m, value, array->vtable(), name);
  };
  // The double 1.0 is index 1 and 1.5 is the name "1.5". 4294967295 is integral, but the highest
  // array index is 4294967294, so it is stored as a name and leaves the length alone. The string
  // "7" is index 7, which raises the length from 2 to 8.
  storeByAtom(f.core->allocDouble(1.0), str("one"));
  storeByAtom(f.core->allocDouble(1.5), str("half"));
  storeByAtom(f.core->allocDouble(4294967295.0), str("top"));
  storeByAtom(str("7"), str("seven"));
  EXPECT_EQ(array->getLength(), 8u) << "\"7\" is an index of an Array";
  EXPECT_EQ(text(byAtom(atom::fromInteger(1))), "one");
  // Negative zero must reach index 0 and not become a name of its own.
  EXPECT_EQ(text(byAtom(f.core->allocDouble(-0.0))), "zero");
  EXPECT_EQ(text(array->getAtomProperty(interned("1.5"))), "half");
  EXPECT_EQ(text(array->getAtomProperty(interned("4294967295"))), "top");
  // Has to run before the store below, which creates the property "null". The read uses the null
  // object and the store the null string, and both stand for that one name.
  EXPECT_EQ(text(byAtom(atom::kNullObject)), "undefined") << "the nulls name \"null\"";
  storeByAtom(atom::kNullString, str("n"));
  EXPECT_EQ(text(array->getAtomProperty(interned("null"))), "n");

  Multiname m = f.multiname(nullptr, Multiname::kRuntimeName | Multiname::kNamespaceSet);
  // The double 4e9 is above the largest signed 32-bit integer but still within the unsigned range,
  // so it takes the route for unsigned indices. A primitive receiver refuses the write with 1056,
  // just as it does for a name.
  expectErrors(f.core,
               {
                   {"index_on_number", [&] { env->setIndexedProperty(atom::fromInteger(3), 0, atom::kTrue); },
                    "ReferenceError", 1056},
                   {"uint_index_on_string",
                    [&] { env->setPropertyByIndexAtom(str("s"), &m, atom::kTrue, nullptr, f.core->allocDouble(4e9)); },
                    "ReferenceError", 1056},
                   {"read_index_of_null", [&] { static_cast<void>(env->getIndexedProperty(atom::kNullObject, 0)); },
                    "TypeError", 1009},
               });
}

TEST_F(LateBindingTest, Enumeration) {
  MethodEnv* env = f.env;
  ScriptObject* prototype = f.toplevel->objectPrototype();
  f.dyn->setAtomProperty(interned("a"), atom::fromInteger(1));
  f.dyn->setAtomProperty(interned("b"), atom::fromInteger(2));
  prototype->setAtomProperty(interned("p"), atom::fromInteger(3));
  const auto walk = [&](Atom start) {
    std::vector<std::string> seen;
    // A copy, because hasNext2 updates both variables: the index moves to the next property, and
    // the object moves on to the prototype when its own properties run out. nextName and nextValue
    // must be given this updated pair, not the starting object.
    Atom o = start;
    std::int32_t i = 0;
    while (env->hasNext2(o, i)) seen.push_back(text(env->nextName(o, i)) + "=" + text(env->nextValue(o, i)));
    EXPECT_EQ(o, atom::kNullObject) << "the object variable ends as null";
    return seen;
  };
  const std::vector<std::string> own = walk(f.dyn->toAtom());
  ASSERT_EQ(own.size(), 3u);
  // The object's own two properties are compared as a set, since their order is not part of the
  // contract. Only the last entry, the inherited one, has a fixed place.
  EXPECT_EQ(std::set<std::string>(own.begin(), own.end() - 1), (std::set<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(own.back(), "p=3") << "the prototype's properties come last";
  EXPECT_EQ(walk(str("text")), std::vector<std::string>{"p=3"}) << "a String walks String.prototype's chain";
  Namespace* ns = f.core->newNamespace(f.core->internStringLatin1("u"), Namespace::kPublic);
  EXPECT_EQ(walk(ns->toAtom()).front(), "uri=u");

  for (Atom nothing : {atom::kNullObject, atom::kUndefined}) {
    Atom o = nothing;
    // Starts at 5 so that the reset to 0 can be seen. Undefined is also replaced by null in the
    // object variable.
    std::int32_t i = 5;
    EXPECT_FALSE(env->hasNext2(o, i));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(o, atom::kNullObject);
  }
  Atom o = f.dyn->toAtom();
  std::int32_t negative = -1;
  EXPECT_FALSE(env->hasNext2(o, negative));
  EXPECT_EQ(o, f.dyn->toAtom()) << "a negative index changes nothing";
  // Index 0 is the state before the first step and names no property, so a live object gives a
  // null name and an undefined value. With a null or undefined receiver the same calls throw.
  EXPECT_EQ(env->nextName(f.dyn->toAtom(), 0), atom::kNullString);
  EXPECT_EQ(env->nextValue(f.dyn->toAtom(), 0), atom::kUndefined);
  expectErrors(
      f.core,
      {
          {"name_of_null", [&] { static_cast<void>(env->nextName(atom::kNullObject, 1)); }, "TypeError", 1009},
          {"value_of_undefined", [&] { static_cast<void>(env->nextValue(atom::kUndefined, 1)); }, "TypeError", 1010},
      });
}

TEST_F(LateBindingTest, XMLValuesAnswerPublicNamesThemselves) {
  auto* xmlClass = static_cast<XMLClass*>(f.toplevel->xmlClass());
  const auto xml = [&](const char* text) { return xmlClass->toXML(str(text))->toAtom(); };
  const Atom x = xml("<x a='1'><name>child</name></x>");
  // XML's `name` method is in the AS3 namespace: that name alone binds the
  // method; a set with the public namespace reads the child element.
  Traits* xmlTraits = atom::pointer<ScriptObject>(x)->traits();
  Namespace* as3 = nullptr;
  PoolObject* pool = f.core->abc().builtinPool;
  // Searches the builtin constant pool for a qualified, non-public "name" that binds to a method
  // on XML, which yields the namespace without spelling it out. Entry 0 is skipped because it
  // stands for no real name, and the loop ends at the first match.
  for (std::uint32_t i = 1; i < pool->cpool_mn_offsets.length() && as3 == nullptr; ++i) {
    Multiname m;
    pool->parseMultinameIndex(i, m);
    if (m.isQName() && m.getName() != nullptr && m.getName()->equalsLatin1("name") && !m.containsAnyPublicNamespace() &&
        binding::isMethod(f.toplevel->getBinding(xmlTraits, &m)))
      as3 = m.getNamespace();
  }
  // An ASSERT, because a null namespace would make both multinames below useless.
  ASSERT_NE(as3, nullptr);
  String* name = f.core->internStringLatin1("name");
  NamespaceSet* both = NamespaceSet::allocate(f.gc, 2);
  // The set is allocated for two namespaces, and both places must be filled before it is used in a
  // multiname.
  both->setNsAt(0, f.core->publicNamespace());
  both->setNsAt(1, as3);
  const Multiname open(both, name);
  const Multiname method(as3, name);
  VTable* vtable = f.toplevel->toVTable(x);
  EXPECT_TRUE(atom::pointer<ScriptObject>(f.toplevel->getProperty(x, &method, vtable))->isMethodClosure());
  // The set contains the method's namespace too, yet the public namespace in it makes the read go
  // to the child elements. The result is an XMLList, even for a single child.
  const Atom children = f.toplevel->getProperty(x, &open, vtable);
  ASSERT_NE(DudCore::asXMLList(children), nullptr);
  EXPECT_EQ(text(children), "child");
  f.toplevel->setProperty(x, &open, str("new"), vtable);
  EXPECT_EQ(text(f.toplevel->getProperty(x, &open, vtable)), "new");
  EXPECT_EQ(f.env->deleteProperty(x, &open), atom::kTrue);
  // After the delete the read gives an empty list, not undefined and not the method.
  EXPECT_EQ(static_cast<XMLListObject*>(DudCore::asXMLList(f.toplevel->getProperty(x, &open, vtable)))->count(), 0u);
  // With the method's namespace alone the write meets the method binding and fails with 1037. The
  // same string with the public namespace in the set was written as a child element above.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { f.toplevel->setProperty(x, &method, str("v"), vtable); }).id, 1037);
  // + of two XML values is an XMLList of both.
  const Atom sum = f.core->add(xml("<a/>"), xml("<b/>"));
  ASSERT_NE(DudCore::asXMLList(sum), nullptr);
  EXPECT_EQ(static_cast<XMLListObject*>(DudCore::asXMLList(sum))->count(), 2u);
  // Adding one more element to the list of two extends it to three; the list is not nested as a
  // single item.
  EXPECT_EQ(static_cast<XMLListObject*>(DudCore::asXMLList(f.core->add(sum, xml("<c/>"))))->count(), 3u);
}

}  // namespace
