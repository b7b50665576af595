// tests/vm/core/toplevel_test.cpp: the toplevel made from the builtin block:
// its class objects, made by their factories as the builtin scripts run, and
// their C++ types; the builtin thunks' defaults; the value services; errors
// raised as error objects, and caught by compiled code.
#include "vm/core/toplevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/builtins/builtin_natives.h"
#include "vm/builtins/date_class.h"
#include "vm/builtins/vector_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_class.h"
#include "vm/core/function_class.h"
#include "vm/core/method_env.h"
#include "vm/core/namespace_class.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/e4x/qname_object.h"
#include "vm/e4x/xml_class.h"
#include "vm/regexp/regexp_class.h"
#include "vm/runtime/compiled_frames.h"

namespace {

using namespace zemplar;

// The environment of a method or accessor named `name` of a vtable.
MethodEnv* envOf(DudCore* core, VTable* vtable, const char* name) {
  // The name has to be a method or accessor that the traits declare, because the binding is not
  // checked for a miss. Its index serves directly as the dispatch id in the vtable; for an
  // accessor pair that is the getter's id.
  const Binding b = vtable->traits()->getTraitsBindings()->lookupBindingByName(core->internStringLatin1(name));
  return vtable->methodEnv(binding::index(b));
}

TEST(ToplevelTest, EveryBuiltinClassIsMadeByItsFactory) {
  vm_test::ToplevelFixture f;
  // The position in this array is the class index in the builtin block, and the other tests use
  // the same numbers: 8 is String, 16 Math, 17 Error, 20 RangeError, 24 TypeError. A class
  // inserted into the block shifts every index after it, here and in those tests.
  const std::type_info* expected[34] = {
      &typeid(ObjectClass), &typeid(ClassClass), &typeid(FunctionClass), &typeid(NamespaceClass),
      &typeid(BooleanClass), &typeid(NumberClass), &typeid(IntClass), &typeid(UIntClass), &typeid(StringClass),
      &typeid(ArrayClass), &typeid(VectorClass), &typeid(ObjectVectorClass), &typeid(IntVectorClass),
      &typeid(UIntVectorClass), &typeid(DoubleVectorClass), &typeid(MethodClosureClass), &typeid(MathClass),
      &typeid(ErrorClass), &typeid(DefinitionErrorClass), &typeid(EvalErrorClass), &typeid(RangeErrorClass),
      &typeid(ReferenceErrorClass), &typeid(SecurityErrorClass), &typeid(SyntaxErrorClass), &typeid(TypeErrorClass),
      &typeid(URIErrorClass), &typeid(VerifyErrorClass), &typeid(UninitializedErrorClass),
      &typeid(ArgumentErrorClass), &typeid(RegExpClass), &typeid(DateClass), &typeid(XMLClass), &typeid(XMLListClass),
      &typeid(QNameClass)};
  for (std::uint32_t i = 0; i < 34; ++i) {
    ClassClosure* c = f.builtinClass(i);
    // Fatal on purpose: the next line dereferences c, and typeid of a dereferenced null pointer
    // throws std::bad_typeid.
    ASSERT_NE(c, nullptr) << i;
    // typeid of a dereferenced polymorphic pointer gives the dynamic type, so a class object made
    // as a mere ClassClosure fails here, although the pointer type would accept it.
    EXPECT_EQ(typeid(*c), *expected[i]) << "class " << i;
    EXPECT_EQ(c->getDelegate(), f.toplevel->classClass()->prototypeObject()) << "class " << i;
  }
  // The class initialisers ran: every class constant `length` is 1.
  EXPECT_EQ(static_cast<ObjectClass*>(f.builtinClass(0))->m_slots.length, 1);
  EXPECT_EQ(static_cast<ArrayClass*>(f.builtinClass(9))->m_slots.NUMERIC, 16u);
  EXPECT_EQ(static_cast<RangeErrorClass*>(f.builtinClass(20))->m_slots.length, 1);
  // The fields of the toplevel are the class objects of the builtin block.
  EXPECT_EQ(f.toplevel->objectClass(), f.builtinClass(0));
  EXPECT_EQ(f.toplevel->arrayClass(), f.builtinClass(9));
  // The Object vector is class 11, one past the generic Vector class at 10, so mixing up the two
  // neighbours would show here.
  EXPECT_EQ(f.toplevel->coreClass(Toplevel::CoreClass::VectorObject), f.builtinClass(11));
  EXPECT_EQ(f.global()->getDelegate(), f.toplevel->objectPrototype());
}

TEST(ToplevelTest, ErrorInstancesHaveTheirOwnTypes) {
  vm_test::ToplevelFixture f;
  struct Case {
    std::uint32_t index;
    // Held by reference because std::type_info cannot be copied; what typeid refers to lives until
    // the program ends.
    const std::type_info& type;
    const char* name;
  };
  const Case cases[] = {
      {17, typeid(ErrorObject), "Error"},
      {18, typeid(DefinitionErrorObject), "DefinitionError"},
      {20, typeid(RangeErrorObject), "RangeError"},
      {24, typeid(TypeErrorObject), "TypeError"},
      {26, typeid(VerifyErrorObject), "VerifyError"},
      {28, typeid(ArgumentErrorObject), "ArgumentError"},
  };
  for (const Case& c : cases) {
    ClassClosure* cls = f.builtinClass(c.index);
    // argv[0] is the receiver and is not part of the count, so construct(2, argv) passes the
    // message "x" and the id 5. The receiver is null since the object does not exist yet.
    Atom argv[3] = {atom::kNullObject, vm_test::str(f.core, "x"), atom::fromInteger(5)};
    const Atom made = cls->construct(2, argv);
    auto* error = atom::pointer<ErrorObject>(made);
    EXPECT_EQ(typeid(*error), c.type) << c.name;
    // The name comes from the instance's slot and not from its traits, so this checks what the
    // constructor stored, separately from the C++ type checked above.
    EXPECT_EQ(vm_test::text(f.core->atomToString(error->m_slots.name)), c.name);
    EXPECT_EQ(error->m_slots._errorID, 5);
    EXPECT_EQ(vm_test::text(f.core->atomToString(made)), std::string(c.name) + ": x") << "Error.prototype.toString";
    // Calling an error class constructs too.
    Atom one[2] = {atom::kNullObject, vm_test::str(f.core, "y")};
    // itraits() describes the instances of the class, whereas traits() would describe the class
    // object itself.
    EXPECT_TRUE(f.core->istype(cls->call(1, one), cls->itraits()));
  }
  // Error.prototype is an error object; the subclasses' prototypes are plain.
  const ScriptObject& errorPrototype = *f.builtinClass(17)->prototypeObject();
  const ScriptObject& typeErrorPrototype = *f.builtinClass(24)->prototypeObject();
  EXPECT_EQ(typeid(errorPrototype), typeid(ErrorObject));
  // An exact comparison: an ErrorObject is also a ScriptObject, but its dynamic type would differ
  // and fail.
  EXPECT_EQ(typeid(typeErrorPrototype), typeid(ScriptObject));
  // Even with no arguments the array needs its receiver entry. The empty message then leaves out
  // the ": " as well, so the text is just "Error".
  Atom none[1] = {atom::kNullObject};
  EXPECT_EQ(vm_test::text(f.core->atomToString(f.builtinClass(17)->construct(0, none))), "Error");
}

TEST(ToplevelTest, BuiltinThunksPassTheDeclaredDefaults) {
  vm_test::ToplevelFixture f;
  // String/substring(start = 0, end = 2147483647) with no argument: the whole.
  MethodEnv* substring = envOf(f.core, f.builtinClass(8)->ivtable(), "substring");
  // The count given to invokeAtoms decides what was passed, not the size of the array: the two
  // zero entries only reserve room and are not read as arguments when the count is 0.
  Atom argv[3] = {vm_test::str(f.core, "hello"), 0, 0};
  EXPECT_EQ(vm_test::text(f.core->atomToString(substring->invokeAtoms(0, argv))), "hello");
  // With start = 2 and end left at its default, far beyond the length of 5, the result runs from
  // the third character to the end of the string.
  argv[1] = atom::fromInteger(2);
  EXPECT_EQ(vm_test::text(f.core->atomToString(substring->invokeAtoms(1, argv))), "llo");

  // Math.max(x = -Infinity, y = -Infinity, ...rest): -Infinity without
  // arguments, the rest empty; the rest taking part when given.
  ClassClosure* math = f.builtinClass(16);
  // max is static, so it is found in the vtable of the class object; substring above is an
  // instance method and came from ivtable().
  MethodEnv* max = envOf(f.core, math->vtable(), "max");
  // One array serves three calls that differ only in their count: 0 passes nothing, 1 passes x =
  // 1, and 3 passes x = 1, y = 3 and a rest of one value, 7.
  Atom margs[4] = {math->toAtom(), atom::fromInteger(1), atom::fromInteger(3), atom::fromInteger(7)};
  const double none = f.core->toNumber(max->invokeAtoms(0, margs));
  // isinf holds for both signs, hence the second condition.
  EXPECT_TRUE(std::isinf(none) && none < 0);
  EXPECT_EQ(f.core->toNumber(max->invokeAtoms(1, margs)), 1.0) << "y defaults to -Infinity";
  // Were the rest ignored, the larger of x and y would give 3.
  EXPECT_EQ(f.core->toNumber(max->invokeAtoms(3, margs)), 7.0) << "the rest is read";
}

TEST(ToplevelTest, ValuesTheirPrototypesAndInstanceof) {
  vm_test::ToplevelFixture f;
  ArrayClass* arrays = f.toplevel->arrayClass();
  const Atom array = arrays->newArray(0)->toAtom();
  // The match is found along the prototype chain, so the same array is an instance of Array and,
  // one step further, of Object. A null value gives false, but undefined raises an error, as the
  // first case below shows.
  EXPECT_EQ(f.toplevel->instanceOf(array, arrays->toAtom()), atom::kTrue);
  EXPECT_EQ(f.toplevel->instanceOf(array, f.toplevel->objectClass()->toAtom()), atom::kTrue);
  EXPECT_EQ(f.toplevel->instanceOf(atom::kNullObject, arrays->toAtom()), atom::kFalse);
  EXPECT_EQ(f.toplevel->toPrototype(vm_test::str(f.core, "s")), f.builtinClass(8)->prototypeObject());
  // An integer atom gets the prototype of Number (class 5), not that of int (class 6).
  EXPECT_EQ(f.toplevel->toPrototype(atom::fromInteger(1)), f.builtinClass(5)->prototypeObject());
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* className;
    std::int32_t id;
  };
  // The lambdas capture f, arrays and array by reference and run only in the loop below, so those
  // locals must outlive the table.
  const Case cases[] = {
      {"undefined_instanceof", [&] { (void)f.toplevel->instanceOf(atom::kUndefined, arrays->toAtom()); }, "TypeError", 1010},
      {"instanceof_a_number", [&] { (void)f.toplevel->instanceOf(array, atom::fromInteger(5)); }, "TypeError", 1040},
      {"prototype_of_null", [&] { (void)f.toplevel->toPrototype(atom::kNullObject); }, "TypeError", 1009},
      {"class_itraits_of_an_array", [&] { (void)f.toplevel->toClassITraits(array); }, "TypeError", 1041},
      {"u30_of_2_30", [&] {
         // Each byte carries seven bits, lowest first. The first four are empty, and the 4 in the
         // fifth is shifted by 28: 4 << 28 is 2^30, one more than a u30 can hold.
         const std::uint8_t bytes[] = {0x80, 0x80, 0x80, 0x80, 0x04};
         const std::uint8_t* p = bytes;
         static_cast<void>(f.toplevel->readU30(p));
       }, "VerifyError", 1107},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, c.run);
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
  }
  // The four 0xFF bytes give 28 one bits and the last adds 3 << 28, which makes 2^30 - 1, the
  // largest value accepted.
  const std::uint8_t largest[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x03};
  const std::uint8_t* p = largest;
  EXPECT_EQ(f.toplevel->readU30(p), (1u << 30) - 1);
  // readU30 takes the pointer by reference and leaves it behind the last byte it used.
  EXPECT_EQ(p, largest + 5);
}

TEST(ToplevelTest, ThrowErrorFillsTheTemplateFromItsRestArguments) {
  vm_test::ToplevelFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  ClassClosure* error = f.builtinClass(17);
  MethodEnv* throwError = envOf(f.core, error->vtable(), "throwError");
  ClassClosure* rangeError = f.builtinClass(20);
  // After the receiver come the error class to throw and the message id; the rest arguments follow
  // and fill the placeholders in order, 4 the first and "10" the second.
  Atom argv[5] = {error->toAtom(), rangeError->toAtom(), atom::fromInteger(1125), atom::fromInteger(4),
                  vm_test::str(f.core, "10")};
  vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { throwError->invokeAtoms(4, argv); });
  EXPECT_EQ(e.className, "RangeError");
  EXPECT_EQ(e.id, 1125);
  EXPECT_EQ(e.message, "Error #1125: The index 4 is out of range 10.");
  // Placeholders without an argument vanish.
  e = vm_test::thrownBy(f.core, [&] { throwError->invokeAtoms(2, argv); });
  // A count of 2 hides the rest arguments even though they are still in argv. The spaces around
  // the first placeholder stay, so two stand between "index" and "is".
  EXPECT_EQ(e.message, "Error #1125: The index  is out of range .");
  f.core->setDebugger(nullptr);
}

// Compiled code: a method with a try block calls a method that calls one
// that dereferences null.
Atom innermost(MethodEnv* env) {
  // This frame is never exited here, since the throw leaves the function and no return follows.
  // The test's check of methodFrames at its end shows that the catching side takes it off the
  // list.
  MethodFrame frame;
  aotEnterFrame(env, &frame);
  aotThrowNullReference(env);
}
Atom middle(MethodEnv* env) {
  MethodFrame frame;
  aotEnterFrame(env, &frame);
  const Atom r = innermost(env);
  // Reached only on a normal return; when innermost throws, this frame too is left to the handler
  // in outer.
  aotExitFrame(env, &frame);
  return r;
}
Atom outer(MethodEnv* env, ClassClosure* typeError) {
  MethodFrame frame;
  aotEnterFrame(env, &frame);
  // Opened after the frame is entered and closed before it is exited, so the two nest.
  CompiledTryScope handlers(env);
  Atom result = atom::kUndefined;
  try {
    result = middle(env);
  } catch (const ThrownException&) {
    // Comes first in the handler, before the caught value is read or anything is called.
    handlers.beginCatch();
    const Atom e = aotCaughtExceptionAtom(env);
    // Only a TypeError is handled here; any other value goes on to the next handler out.
    if (!env->core()->istype(e, typeError->itraits())) aotRethrow(env);
    // Puts the scope back in use, so that close() below meets an open scope whether or not
    // something was caught.
    handlers.reopen();
    result = e;
  }
  handlers.close();
  aotExitFrame(env, &frame);
  return result;
}

TEST(ToplevelTest, ACompiledTryBlockCatchesATypeErrorTwoCallsDown) {
  vm_test::ToplevelFixture f;
  ClassClosure* typeError = f.builtinClass(24);
  // A borrowed environment: getErrorMessage itself never runs. It only gives the three functions a
  // method and a core to enter their frames with.
  MethodEnv* env = envOf(f.core, f.builtinClass(17)->vtable(), "getErrorMessage");
  // The outer exception frame turns anything outer fails to handle into a reported value. The
  // assertion inside the lambda leaves only the lambda, so the checks after it still run.
  const vm_test::ThrownError escaped = vm_test::thrownBy(f.core, [&] {
    const Atom caught = outer(env, typeError);
    ASSERT_TRUE(f.core->istype(caught, typeError->itraits()));
    EXPECT_EQ(atom::pointer<ErrorObject>(caught)->m_slots._errorID, 1009);
  });
  EXPECT_FALSE(escaped.thrown);
  EXPECT_EQ(f.core->frames().methodFrames, nullptr) << "every frame unlinked";
  EXPECT_EQ(compiledHandlerChain(), nullptr);
}

}  // namespace
