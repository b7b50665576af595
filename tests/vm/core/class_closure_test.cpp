// tests/vm/core/class_closure_test.cpp: class objects, function objects and
// bound methods: the bootstrap of Object and Class, type casts, construction,
// the natives of Object, Function and Namespace, bound methods made once per
// environment and receiver, and their texts.
#include "vm/core/class_closure.h"

#include <gtest/gtest.h>

#include "tests/vm/core/toplevel_test_support.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_class.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_class.h"
#include "vm/core/object_class.h"
#include "vm/core/string.h"
#include "vm/core/traits_bindings.h"
#include "vm/runtime/AotRuntime.h"

namespace {

using namespace zemplar;

// Exercises class objects, function objects and bound methods against a toplevel built from the
// builtin block. The first test creates Object and then Class by hand to pin the order in which
// their initialisers run; the others use a finished toplevel and call the classes' natives
// directly from C++. Calls pass an argument count and an atom array whose first element is the
// receiver, so the array holds one more atom than the count. Refused operations are run through a
// helper that hands back the thrown error's class, id and message for comparison.
TEST(ClassClosureTest, CreatingClassRunsItsInitialiserAndObjectsCreatingObjectDoesNot) {
  vm_test::ToplevelFixture f(false);
  // The main script's environment creates the two classes as its initialiser
  // would, before the script has run.
  ScriptEnv* main = f.toplevel->mainScriptEnv();
  Traits* scriptType = f.global()->traits();
  // Two cells go to each creation call, the first pair for Object and the second for Class. They
  // start out null.
  Traits* cells[4] = {};
  Traits** const objectScope[1] = {&scriptType};
  const Atom objectValues[1] = {f.global()->toAtom()};
  // Object comes first because it has no base, hence the null, and because Class needs it twice:
  // as its base and as the second entry of its scope.
  ClassClosure* object = aotNewClass(main, &cells[0], &cells[1], objectScope, 1, 0, objectValues, nullptr, 0);
  f.kept.keep(object);
  auto* objectClass = dynamic_cast<ObjectClass*>(object);
  ASSERT_NE(objectClass, nullptr);
  // The slot count shows whether an initialiser has run: it is 0 here and becomes 1 once Class
  // exists.
  EXPECT_EQ(objectClass->m_slots.length, 0) << "Object's initialiser has not run";
  EXPECT_EQ(f.toplevel->objectClass(), object);

  Traits* objectType = object->vtable()->traits();
  Traits** const classScope[2] = {&scriptType, &objectType};
  const Atom classValues[2] = {f.global()->toAtom(), object->toAtom()};
  ClassClosure* cls = aotNewClass(main, &cells[2], &cells[3], classScope, 2, 0, classValues, object, 1);
  f.kept.keep(cls);
  EXPECT_EQ(static_cast<ClassClass*>(cls)->m_slots.length, 1) << "Class's initialiser ran";
  EXPECT_EQ(objectClass->m_slots.length, 1) << "and, with it, Object's";
  EXPECT_EQ(f.toplevel->classClass(), cls);
  // Every class object is an instance of Class, yet Object was made before Class existed, so this
  // link can only be filled in when Class is created.
  EXPECT_EQ(object->vtable()->base(), cls->ivtable()) << "Object's class vtable is based on Class's instances";
  EXPECT_EQ(cls->getDelegate(), cls->prototypeObject());
  EXPECT_EQ(cls->prototypeObject()->getDelegate(), object->prototypeObject());
}

TEST(ClassClosureTest, ClassCreationRefusesAMissingOrWrongBase) {
  vm_test::ToplevelFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  ScriptEnv* main = f.toplevel->mainScriptEnv();
  Traits* arrayClassTraits = f.builtinPool()->classes.get(9);  // Array, based on Object
  const Atom values[1] = {f.global()->toAtom()};
  // Array's traits name a base, so passing null for it is refused with a TypeError before any
  // class is made.
  vm_test::ThrownError e =
      vm_test::thrownBy(f.core, [&] { (void)main->newClass(arrayClassTraits, nullptr, main->scope(), values); });
  EXPECT_EQ(e.className, "TypeError");
  EXPECT_EQ(e.id, 1009);
  // A base that is present but is not the one the traits name gets a different error: here Array's
  // own class is offered where Object is expected.
  e = vm_test::thrownBy(f.core, [&] {
    (void)main->newClass(arrayClassTraits, f.toplevel->arrayClass(), main->scope(), values);
  });
  EXPECT_EQ(e.className, "VerifyError");
  EXPECT_EQ(e.message, "Error #1108: The OP_newclass opcode was used with the incorrect base class.");
  f.core->setDebugger(nullptr);
}

TEST(ClassClosureTest, CastsAndConstructionOfTheCoreClasses) {
  vm_test::ToplevelFixture f;
  ArrayClass* arrays = f.toplevel->arrayClass();
  ClassClosure* cls = f.toplevel->classClass();
  ClassClosure* object = f.toplevel->objectClass();
  ClassClosure* function = f.toplevel->functionClass();
  ClassClosure* ns = f.builtinClass(3);

  // A cast gives the value when it has the type.
  Atom one[2] = {atom::kNullObject, arrays->toAtom()};
  EXPECT_EQ(cls->call(1, one), arrays->toAtom());
  // Object(v): v unless null or undefined, else a new object.
  Atom five[2] = {atom::kNullObject, atom::fromInteger(5)};
  EXPECT_EQ(object->call(1, five), atom::fromInteger(5));
  // Used with a count of 1 this passes undefined as the argument; used with a count of 0 only the
  // receiver element matters.
  Atom nothing[2] = {atom::kNullObject, atom::kUndefined};
  const Atom made = object->construct(1, nothing);
  ASSERT_TRUE(atom::isNonNull(made, AtomKind::Object));
  EXPECT_EQ(atom::pointer<ScriptObject>(made)->getDelegate(), object->prototypeObject());
  // Namespace(): the empty URI; Namespace(ns) gives ns back.
  const Atom empty = ns->construct(0, nothing);
  // Constructing a Namespace yields an atom of the Namespace kind, not of the Object kind, so the
  // result is unpacked as a Namespace.
  ASSERT_TRUE(atom::is(empty, AtomKind::Namespace));
  EXPECT_EQ(atom::pointer<Namespace>(empty)->getURI()->length(), 0);
  Atom again[2] = {atom::kNullObject, empty};
  EXPECT_EQ(ns->call(1, again), empty);
  // Function(): a new empty function each time.
  const Atom f1 = function->construct(0, nothing);
  const Atom f2 = function->construct(0, nothing);
  EXPECT_NE(f1, f2);
  EXPECT_TRUE(f.core->istype(f1, f.core->builtinTraits(BuiltinType::Function)));

  // A null message means that only the error's class and id are compared for that case.
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* className;
    std::int32_t id;
    const char* message;
  };
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  const Case cases[] = {
      {"cast_with_two_arguments", [&] { Atom a[3] = {1, 1, 1}; cls->call(2, a); }, "ArgumentError", 1112,
       "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2."},
      {"cast_of_a_number_to_class", [&] { cls->call(1, five); }, "TypeError", 1034, nullptr},
      {"construct_class", [&] { cls->construct(0, nothing); }, "TypeError", 1115,
       "Error #1115: Class$ is not a constructor."},
      {"function_with_a_body", [&] {
         Atom a[2] = {atom::kNullObject, vm_test::str(f.core, "return 1")};
         function->construct(1, a);
       }, "EvalError", 1066, "Error #1066: The form function('function body') is not supported."},
      {"namespace_prefix_without_uri", [&] {
         Atom a[3] = {atom::kNullObject, vm_test::str(f.core, "p"), vm_test::str(f.core, "")};
         ns->construct(2, a);
       }, "TypeError", 1098, "Error #1098: Illegal prefix p for no namespace."},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, c.run);
    EXPECT_EQ(e.className, c.className) << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(e.message, c.message) << c.name;
    }
  }
  f.core->setDebugger(nullptr);
}

TEST(ClassClosureTest, FunctionObjectsAsConstructorsAndTheirNatives) {
  vm_test::ToplevelFixture f;
  Atom nothing[1] = {atom::kNullObject};
  // A Function built with no arguments has an empty body, which makes it usable below both as a
  // constructor and as a plain call.
  auto* fn = atom::pointer<FunctionObject>(f.toplevel->functionClass()->construct(0, nothing));
  // The empty function returns undefined: constructing gives the instance,
  // which delegates to the function's prototype, whose constructor it is.
  const Atom instance = fn->construct(0, nothing);
  ASSERT_TRUE(atom::isNonNull(instance, AtomKind::Object));
  EXPECT_EQ(atom::pointer<ScriptObject>(instance)->getDelegate(), fn->prototypeObject());
  const Atom constructor = f.core->constantString(DudCore::kConstructor)->toAtom();
  EXPECT_EQ(fn->prototypeObject()->getAtomProperty(constructor), fn->toAtom());
  // The link back to the function is stored as a property but must stay hidden from enumeration,
  // or loops over an instance's properties would show it.
  EXPECT_FALSE(fn->prototypeObject()->getAtomPropertyIsEnumerable(constructor));
  // A call with null as this runs on the global object of its scope.
  EXPECT_EQ(fn->coerceReceiver(atom::kNullObject), f.global()->toAtom());
  EXPECT_EQ(fn->get_length(), 0);
  // An anonymous function is named by its method id, so the expected text is built from the id and
  // not written out.
  EXPECT_EQ(vm_test::text(fn->defaultToString()),
            "[object Function-" + std::to_string(fn->callEnv()->method()->methodId()) + "]");
  // Undefined and an empty array both stand for an empty argument list; a value such as the number
  // 3 is refused with error 1116 below.
  EXPECT_EQ(fn->apply(atom::kNullObject, atom::kUndefined), atom::kUndefined);
  EXPECT_EQ(fn->apply(atom::kNullObject, f.toplevel->arrayClass()->newArray(0)->toAtom()), atom::kUndefined);

  // Undefined is accepted as a prototype and read back unchanged, while a number is refused with
  // error 1049.
  fn->set_prototype(atom::kUndefined);
  EXPECT_EQ(fn->get_prototype(), atom::kUndefined);
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { fn->set_prototype(atom::fromInteger(3)); }).id, 1049);
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { fn->apply(atom::kNullObject, atom::fromInteger(3)); }).id, 1116);
}

TEST(ClassClosureTest, ABoundMethodIsMadeOncePerEnvironmentAndReceiver) {
  vm_test::ToplevelFixture f;
  auto* closures = f.toplevel->methodClosureClass();
  ClassClosure* error = f.toplevel->errorClass();
  // The method is found by name among the traits of the class object itself, and the binding's
  // index then selects its environment in the same vtable.
  const Binding b = error->vtable()->traits()->getTraitsBindings()->lookupBindingByName(
      f.core->internStringLatin1("getErrorMessage"));
  MethodEnv* env = error->vtable()->methodEnv(binding::index(b));
  // Both receivers are kept for the whole test, so the collection at the end can remove bound
  // methods but not the objects they were bound to.
  ScriptObject* a = f.kept.keep(f.toplevel->objectClass()->createPlainInstance());
  ScriptObject* b2 = f.kept.keep(f.toplevel->objectClass()->createPlainInstance());

  MethodClosure* first = closures->create(env, a->toAtom());
  EXPECT_EQ(closures->create(env, a->toAtom()), first);
  EXPECT_NE(closures->create(env, b2->toAtom()), first);
  EXPECT_TRUE(first->isMethodClosure());
  EXPECT_EQ(first->getDelegate(), closures->prototypeObject()) << "an empty function";
  EXPECT_EQ(first->coerceReceiver(atom::kNullObject), a->toAtom()) << "the saved receiver, whatever is passed";
  // Text names the receiver and the method, and the object by number only.
  const std::string text = vm_test::text(first->format(f.core));
  EXPECT_EQ(text.rfind("MC{", 0), 0u) << text;
  EXPECT_NE(text.find("getErrorMessage}@"), std::string::npos) << text;
  char address[32];
  // The atom's bits are printed in hexadecimal so that the text can be searched for them; the
  // number after the @ sign must not be the heap address.
  std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(first->toAtom()));
  EXPECT_EQ(text.find(address), std::string::npos) << "no heap address in " << text;
  Atom argv[1] = {atom::kNullObject};
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { first->construct(0, argv); }).id, 1064);

  // Nothing keeps a bound method alive: once collected, a new one is made.
  const std::uint32_t number = f.core->objectNumber(closures->create(env, b2->toAtom())->toAtom());
  vm_test::collectWithoutStack(f.gc);
  EXPECT_NE(f.core->objectNumber(closures->create(env, b2->toAtom())->toAtom()), number);
}

TEST(ClassClosureTest, ObjectNatives) {
  vm_test::ToplevelFixture f;
  auto* object = static_cast<ObjectClass*>(f.toplevel->objectClass());
  ArrayObject* array = f.toplevel->arrayClass()->newArray(0);
  const Atom key = vm_test::str(f.core, "k");
  // The key is interned before it is stored, while the natives below receive newly made strings,
  // so they have to find the property by its text and not by string identity.
  array->setAtomProperty(f.core->internStringAtom(key)->toAtom(), atom::kTrue);
  EXPECT_TRUE(object->_hasOwnProperty(array->toAtom(), f.core->newStringLatin1("k")));
  EXPECT_FALSE(object->_hasOwnProperty(array->toAtom(), f.core->newStringLatin1("j")));
  EXPECT_TRUE(object->_hasOwnProperty(array->toAtom(), f.core->newStringLatin1("length"))) << "a trait of Array";
  // An undefined receiver with a null name answers false and does not throw.
  EXPECT_FALSE(object->_hasOwnProperty(atom::kUndefined, nullptr));
  EXPECT_TRUE(object->_propertyIsEnumerable(array->toAtom(), f.core->newStringLatin1("k")));
  object->_setPropertyIsEnumerable(array->toAtom(), f.core->newStringLatin1("k"), false);
  EXPECT_FALSE(object->_propertyIsEnumerable(array->toAtom(), f.core->newStringLatin1("k")));
  // The receiver is the candidate prototype and the argument is the object whose delegate chain is
  // searched, so swapping the two turns the answer to false.
  EXPECT_TRUE(object->_isPrototypeOf(object->prototypeObject()->toAtom(), array->toAtom()));
  EXPECT_FALSE(object->_isPrototypeOf(array->toAtom(), object->prototypeObject()->toAtom()));
  EXPECT_FALSE(object->_isPrototypeOf(array->toAtom(), atom::kNullObject));
  EXPECT_EQ(vm_test::text(object->_toString(array->toAtom())), "[object Array]");
  EXPECT_EQ(vm_test::text(object->_toString(atom::fromInteger(1))), "[object Number]");
  // A class object prints as a class with its own name, unlike an instance, which prints as an
  // object with the name of its type.
  EXPECT_EQ(vm_test::text(object->_toString(object->toAtom())), "[class Object]");
  // A number cannot hold a dynamic property, so changing the enumerable flag on one throws a
  // ReferenceError.
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] {
    object->_setPropertyIsEnumerable(atom::fromInteger(1), f.core->newStringLatin1("k"), false);
  });
  EXPECT_EQ(e.className, "ReferenceError");
  EXPECT_EQ(e.id, 1056);
}

}  // namespace
