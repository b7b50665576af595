// tests/vm/runtime/method_calls_test.cpp: calls by method index, of function
// values and of super methods.
#include "vm/runtime/method_calls.h"

#include <gtest/gtest.h>

#include "tests/vm/runtime/calls_test_support.h"

namespace {

using namespace calls_test;

// A call by index does not dispatch on the receiver's class. Sub overrides twice, yet the index of
// Base's method runs Base's code on a Sub object, and 4 comes back as 8.
TEST(MethodCallsTest, ByIndexTheMethodTableEntryIsCalledAsItIs) {
  CallsFixture f;
  ScriptObject* sub = f.make(f.subClass);
  ScriptObject* gen = f.make(f.genClass);

  const ArgSlot onSub[2] = {objWord(sub), slotFromInt32(4)};
  EXPECT_EQ(aotCallMethodToInt(f.script, f.baseTwiceIndex, word({kObj, kInt}), onSub), 8)
      << "Base's method itself, not the override";
  EXPECT_EQ(g_seen.receiver, sub);
  // The call goes through with a null receiver, so compiled code that needs a null check must make
  // it before a call by index.
  const ArgSlot onNull[2] = {0, slotFromInt32(4)};
  EXPECT_EQ(aotCallMethodToInt(f.script, f.baseTwiceIndex, word({kObj, kInt}), onNull), 8);
  EXPECT_EQ(g_seen.receiver, nullptr) << "the receiver is not examined";

  const ArgSlot onGen[1] = {objWord(gen)};
  // The largest uint, which would read as -1 if the result passed through a signed int on its way
  // out.
  EXPECT_EQ(aotCallMethodToUint(f.script, f.methodIndex["u"], word({kObj}), onGen), 0xFFFFFFFFu);
  // Ten words: the receiver, which replaces the first zero, and nine integers. The method answers
  // 9, so the receiver is not counted as an argument.
  std::vector<ArgSlot> nine(10, slotFromInt32(0));
  nine[0] = objWord(gen);
  const std::vector<std::uint8_t> d = wide(kObj, kInt, 9);
  EXPECT_EQ(aotCallMethodToAtomWide(f.script, f.methodIndex["many"], d.data(), nine.data()), atom::fromInteger(9));

  // A method no environment exists for (the nested function) is refused.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallMethodToAtom(f.script, f.nestedIndex, word({kObj}), onGen));
            }).id,
            1107);
}

// The first word is the function's this value, here undefined. The object and atom forms must
// reach the same function and return the value it was made with.
TEST(MethodCallsTest, FunctionValues) {
  CallsFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  ScriptObject* fn = f.function(atom::fromInteger(9));
  const ArgSlot undefinedThis[1] = {atom::kUndefined};
  EXPECT_EQ(aotCallFunctionObj(f.script, fn, word({kAny}), undefinedThis), atom::fromInteger(9));
  EXPECT_EQ(aotCallFunctionAtom(f.script, fn->toAtom(), word({kAny}), undefinedThis), atom::fromInteger(9));

  for (const Atom notFunction : {atom::kUndefined, vm_test::str(f.core, "f"), atom::fromInteger(5), atom::kNullObject}) {
    const vm_test::ThrownError e = vm_test::thrownBy(
        f.core, [&] { static_cast<void>(aotCallFunctionAtom(f.script, notFunction, word({kAny}), undefinedThis)); });
    EXPECT_EQ(e.message, "Error #1006: value is not a function.") << notFunction;
  }
  // A null function pointer raises the same error as a value that is no function; it is not
  // dereferenced.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallFunctionObj(f.script, nullptr, word({kAny}), undefinedThis));
            }).id,
            1006);
  f.core->setDebugger(nullptr);
}

// The environment passed in, not the receiver, decides where the search starts. The method extra
// belongs to Sub, so the lookup begins at Base and finds the twice that doubles 5 to 10, while the
// receiver stays the Sub object.
TEST(MethodCallsTest, SuperCallsLookInTheBaseClass) {
  CallsFixture f;
  ScriptObject* sub = f.make(f.subClass);
  MethodEnv* extra = f.methodEnv(f.subClass, "extra");  // runs in Sub

  const ArgSlot five[2] = {objWord(sub), slotFromInt32(5)};
  EXPECT_EQ(aotCallSuper(extra, f.mn("twice"), word({kObj, kInt}), five), atom::fromInteger(10));
  EXPECT_EQ(g_seen.receiver, sub);
  aotCallSuperVoid(extra, f.mn("twice"), word({kObj, kInt}), five);

  // Sub defines extra, its base does not.
  const ArgSlot self[1] = {objWord(sub)};
  // The receiver's own class does have extra, so finding it here would mean the search had started
  // one class too low.
  const vm_test::ThrownError e =
      vm_test::thrownBy(f.core, [&] { static_cast<void>(aotCallSuper(extra, f.mn("extra"), word({kObj}), self)); });
  EXPECT_EQ(e.className, "ReferenceError");
  EXPECT_EQ(e.id, 1070);
  // Set only now, since the check above needs just the id. The text names the class that was
  // searched, Base, and not the receiver's class.
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallSuper(extra, f.mn("extra"), word({kObj}), self));
            }).message,
            "Error #1070: Method extra not found on Base");
  f.core->setDebugger(nullptr);
}

}  // namespace
