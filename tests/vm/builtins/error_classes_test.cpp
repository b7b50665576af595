// The error classes: construction, names, errorID, the prototype's toString,
// getStackTrace with and without a debugger, the class initialisers and
// throwError filling the placeholders of a message template.
#include <gtest/gtest.h>

#include "tests/vm/builtins/builtin_calls_test_support.h"
#include "vm/core/error_class.h"
#include "vm/core/method_env.h"
#include "vm/core/traits_bindings.h"

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::ErrorObject;
namespace atom = zemplar::atom;

// Builtin class ids of Error and its eleven subclasses, in order.
constexpr const char* kNames[12] = {"Error",          "DefinitionError", "EvalError",  "RangeError",
                                    "ReferenceError", "SecurityError",   "SyntaxError", "TypeError",
                                    "URIError",       "VerifyError",     "UninitializedError", "ArgumentError"};

class ErrorClassesTest : public ::testing::Test {
 protected:
  vm_test::ToplevelFixture f;
  // Built from f, so it has to stay declared after it: members are initialised in declaration
  // order.
  vm_test::BuiltinCalls c{f};
  // The index is the one of kNames, so index 0 is builtin id 17, Error, and index 7 is id 24,
  // TypeError. The tests below use fixed indices such as 3 and 7, which shift if the order of
  // kNames changes.
  ClassClosure* errorClass(int i) { return f.builtinClass(17 + std::uint32_t(i)); }
  // Runs the class's constructor through the VM and hands the result to f.kept, so that a test can
  // go on using the raw pointer while later calls create more objects.
  ErrorObject* make(ClassClosure* cls, std::vector<Atom> args) {
    return f.kept.keep(atom::pointer<ErrorObject>(c.construct(cls, std::move(args))));
  }
};

TEST_F(ErrorClassesTest, EachClassNamesItsInstancesAndFormatsThem) {
  for (int i = 0; i < 12; ++i) {
    ClassClosure* cls = errorClass(i);
    const std::string name = kNames[i];
    // With the message "x" and the id 7, errorID must read 7 and toString must join class name and
    // message: for i = 3 that is "RangeError: x".
    ErrorObject* e = make(cls, {c.str("x"), atom::fromInteger(7)});
    EXPECT_EQ(e->traits(), cls->itraits()) << name << ": an instance has its own class";
    // The instance's name is read straight from its slot, whereas the prototype's name below goes
    // through a public property lookup.
    EXPECT_EQ(c.text(e->m_slots.name), name);
    EXPECT_EQ(c.number(c.getPublic(e->toAtom(), "errorID")), 7) << name;
    EXPECT_EQ(c.text(c.pub(e->toAtom(), "toString")), name + ": x");
    EXPECT_EQ(c.text(c.getPublic(cls->prototypeObject()->toAtom(), "name")), name);
    EXPECT_EQ(c.text(c.getPublic(cls->toAtom(), "length")), "1") << name;
    // getStackTrace: null without a debugger; the text and a line feed with one.
    EXPECT_EQ(c.pub(e->toAtom(), "getStackTrace"), atom::kNullString) << name;
    // Set after e was checked and before traced is constructed, so the two objects differ in
    // whether a debugger was present when they were made.
    f.core->setDebugger(vm_test::debuggerStandIn(f.core));
    ErrorObject* traced = make(cls, {c.str("y")});
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test. What follows the line feed is not compared.
    EXPECT_EQ(c.text(c.pub(traced->toAtom(), "getStackTrace")).rfind(name + ": y\n", 0), 0u) << name;
    // Has to be cleared inside the loop, because the next class begins by expecting a null stack
    // trace. A failed EXPECT does not leave the function, so this line is still reached then.
    f.core->setDebugger(nullptr);
  }
}

TEST_F(ErrorClassesTest, MessagesIdsAndTheirText) {
  ClassClosure* errors = errorClass(0);
  struct Case {
    const char* name;
    std::vector<Atom> args;
    const char* text;
    std::int32_t id;
  };
  // No argument and an explicit undefined differ: the first leaves the message empty and gives
  // just "Error", the second is turned into text and gives "Error: undefined". The id is converted
  // too, so the text "7" is stored as the integer 7, and a missing id is stored as 0.
  const Case cases[] = {
      {"no_arguments", {}, "Error", 0},
      {"message_and_id", {c.str("boom"), atom::fromInteger(5)}, "Error: boom", 5},
      {"id_as_text", {c.str("boom"), c.str("7")}, "Error: boom", 7},
      {"null_message", {atom::kNullObject}, "Error: null", 0},
      {"undefined_message", {atom::kUndefined}, "Error: undefined", 0},
      {"number_message", {atom::fromInteger(3)}, "Error: 3", 0},
  };
  for (const Case& k : cases) {
    ErrorObject* e = make(errors, k.args);
    EXPECT_EQ(c.text(c.pub(e->toAtom(), "toString")), k.text) << k.name;
    EXPECT_EQ(e->m_slots._errorID, k.id) << k.name;
  }
  // Error.prototype is an error whose message is "Error"; its toString is
  // not enumerable.
  const Atom prototype = errors->prototypeObject()->toAtom();
  EXPECT_EQ(c.text(c.getPublic(prototype, "message")), "Error");
  EXPECT_EQ(c.text(c.pub(prototype, "toString")), "Error: Error");
  EXPECT_FALSE(errors->prototypeObject()->getAtomPropertyIsEnumerable(f.core->internStringLatin1("toString")->toAtom()));
  // toString of a value that is no error.
  const Atom toString = c.getPublic(prototype, "toString");
  // The second argument of callFunction is the receiver, here a String, and it is refused with
  // error 1034.
  EXPECT_EQ(c.thrown([&] { c.callFunction(toString, c.str("e")); }).id, 1034);

  // A new name on Error.prototype reaches new instances; subclasses keep theirs.
  ErrorObject* before = make(errors, {});
  // The order matters here: before was made while the prototype still said "Error". Its name slot
  // keeps that value, so an instance takes its name at construction and does not follow later
  // changes of the prototype.
  f.toplevel->setPublicProperty(prototype, f.core->internStringLatin1("name"), c.str("Oops"));
  EXPECT_EQ(c.text(make(errors, {})->m_slots.name), "Oops");
  EXPECT_EQ(c.text(make(errorClass(7), {})->m_slots.name), "TypeError");
  EXPECT_EQ(c.text(before->m_slots.name), "Error");
}

TEST_F(ErrorClassesTest, ThrowErrorFillsPlaceholders) {
  ClassClosure* errors = errorClass(0);
  const zemplar::Binding b = errors->vtable()->traits()->getTraitsBindings()->lookupBindingByName(
      f.core->internStringLatin1("throwError"));
  // The binding found by name carries the method's index in the vtable of the class object.
  // Fetching the MethodEnv this way lets the test pass a raw argument array with a count of its
  // own choosing.
  zemplar::MethodEnv* throwError = errors->vtable()->methodEnv(zemplar::binding::index(b));
  ClassClosure* rangeError = errorClass(3);
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));  // the templates carry their text with a debugger
  struct Case {
    const char* name;
    std::int32_t id;
    std::vector<Atom> rest;
    const char* message;
  };
  // Placeholders are filled from left to right. One without an argument becomes empty text, which
  // leaves "got ." in the first row, and surplus arguments do not show up in the message.
  const Case cases[] = {
      {"two_of_three", 1063, {c.str("f()"), atom::fromInteger(1)}, "Error #1063: Argument count mismatch on f(). Expected 1, got ."},
      {"all", 1063, {c.str("f()"), atom::fromInteger(1), atom::fromInteger(2)},
       "Error #1063: Argument count mismatch on f(). Expected 1, got 2."},
      {"none", 1063, {}, "Error #1063: Argument count mismatch on . Expected , got ."},
      {"extra_ignored", 1004, {c.str("m"), c.str("unused")}, "Error #1004: Method m was invoked on an incompatible object."},
      {"no_placeholder", 1009, {c.str("x")}, "Error #1009: Cannot access a property or method of a null object reference."},
  };
  for (const Case& k : cases) {
    // Element 0 is the receiver and is not part of the count handed to invokeAtoms. For
    // "two_of_three" the array holds 3 + 2 = 5 atoms and the count is 4.
    std::vector<Atom> argv{errors->toAtom(), rangeError->toAtom(), atom::fromInteger(k.id)};
    argv.insert(argv.end(), k.rest.begin(), k.rest.end());
    const vm_test::ThrownError e =
        c.thrown([&] { throwError->invokeAtoms(std::int32_t(argv.size() - 1), argv.data()); });
    // The class comes from the first argument, RangeError, although the method is invoked on
    // Error.
    EXPECT_EQ(e.className, "RangeError") << k.name;
    EXPECT_EQ(e.id, k.id) << k.name;
    EXPECT_EQ(e.message, k.message) << k.name;
  }
  // Fewer than two arguments, and a type that is no class.
  std::vector<Atom> one{errors->toAtom(), rangeError->toAtom()};
  EXPECT_EQ(c.thrown([&] { throwError->invokeAtoms(1, one.data()); }).id, 1063);
  std::vector<Atom> notAClass{errors->toAtom(), c.str("RangeError"), atom::fromInteger(1009)};
  // The text "RangeError" is not looked up as a class name: a String in the place of the type
  // fails with 1034 before error 1009 is thrown.
  EXPECT_EQ(c.thrown([&] { throwError->invokeAtoms(2, notAClass.data()); }).id, 1034);
  f.core->setDebugger(nullptr);
}

}  // namespace
