// tests/vm/runtime/construction_test.cpp: new of a value, of a named
// property and the base constructor call, with their errors.
#include "vm/runtime/construction.h"

#include <gtest/gtest.h>

#include "tests/vm/runtime/calls_test_support.h"

namespace {

using namespace calls_test;

// The one described word fills the receiver's place, so each constructor here runs without
// arguments. The word is a null object, and the checks look at the new object that comes back.
TEST(ConstructionTest, NewOfAValue) {
  CallsFixture f;
  const ArgSlot slot[1] = {0};
  const Atom sub = aotConstructObj(f.script, f.subClass, word({kObj}), slot);
  // ASSERT rather than EXPECT, because the next line reads the atom as an object pointer.
  ASSERT_TRUE(f.core->istype(sub, f.subCells[1]));
  EXPECT_EQ(atom::pointer<ScriptObject>(sub)->getDelegate(), f.subClass->prototypeObject());

  // A function value makes an object whose delegate is its prototype.
  auto* fn = static_cast<ClassClosure*>(f.function(atom::fromInteger(1)));
  const Atom made = aotConstructAtom(f.script, fn->toAtom(), word({kObj}), slot);
  ASSERT_TRUE(atom::isNonNull(made, AtomKind::Object));
  EXPECT_EQ(atom::pointer<ScriptObject>(made)->getDelegate(), fn->prototypeObject());

  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  for (const Atom value : {atom::fromInteger(5), atom::kUndefined, atom::kNullObject, vm_test::str(f.core, "C")}) {
    const vm_test::ThrownError e = vm_test::thrownBy(
        f.core, [&] { static_cast<void>(aotConstructAtom(f.script, value, word({kObj}), slot)); });
    EXPECT_EQ(e.message, "Error #1007: Instantiation attempted on a non-constructor.") << value;
  }
  // The form that takes an object pointer reports a null constructor with the same error as the
  // atom form.
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotConstructObj(f.script, nullptr, word({kObj}), slot));
            }).id,
            1007);
  f.core->setDebugger(nullptr);
}

// Here the first word is the object that holds the property, and the constructor is the value
// found under the name.
TEST(ConstructionTest, NewOfANamedProperty) {
  CallsFixture f;
  ScriptObject* holder = f.objectWith("extra", f.baseClass->toAtom());
  const ArgSlot onHolder[1] = {objWord(holder)};
  ScriptObject* made = aotConstructPropToObj(f.script, f.mn("extra"), word({kObj}), onHolder);
  EXPECT_TRUE(f.core->istype(made->toAtom(), f.baseCells[1]));
  // One kObj followed by zero kInt: the byte form of a descriptor for a single word.
  const std::vector<std::uint8_t> d = wide(kObj, kInt, 0);
  EXPECT_TRUE(f.core->istype(aotConstructPropToObjWide(f.script, f.mn("extra"), d.data(), onHolder)->toAtom(),
                             f.baseCells[1]));
  // This form makes the object too, but hands back null instead of throwing when the result is not
  // of the type it promises.
  EXPECT_EQ(aotConstructPropToQName(f.script, f.mn("extra"), word({kObj}), onHolder), nullptr)
      << "not a QName object";

  ScriptObject* base = f.make(f.baseClass);
  f.setPublic(base, "v", atom::fromInteger(5));
  struct Case {
    const char* name;
    const char* property;
    ArgSlot object;
    std::int32_t id;
  };
  // Each row fails for its own reason: twice is a method, v holds the integer 5, and the last two
  // have no object to look in. The object travels as an atom because undefined has no object
  // pointer.
  const Case cases[] = {
      {"method", "twice", ArgSlot(base->toAtom()), 1064},
      {"slot_without_constructor", "v", ArgSlot(base->toAtom()), 1115},
      {"null_object", "extra", ArgSlot(atom::kNullObject), 1009},
      {"undefined_object", "extra", atom::kUndefined, 1010},
  };
  for (const Case& c : cases) {
    const ArgSlot words[1] = {c.object};  // atoms (code *)
    const vm_test::ThrownError e = vm_test::thrownBy(
        f.core, [&] { static_cast<void>(aotConstructPropToAtom(f.script, f.mn(c.property), word({kAny}), words)); });
    EXPECT_EQ(e.className, "TypeError") << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
  }
}

// The count passed to aotConstructSuper includes the receiver. With 1 there are no arguments and
// the call must return normally; with 2 there is one argument more than the constructor takes,
// which raises 1063.
TEST(ConstructionTest, ABaseConstructorChecksItsArgumentCount) {
  CallsFixture f;
  ScriptObject* sub = f.make(f.subClass);
  MethodEnv* subInit = f.subClass->ivtable()->init();
  Atom none[1] = {sub->toAtom()};
  aotConstructSuper(subInit, none, 1);
  Atom one[2] = {sub->toAtom(), atom::fromInteger(1)};
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { aotConstructSuper(subInit, one, 2); });
  EXPECT_EQ(e.className, "ArgumentError");
  EXPECT_EQ(e.id, 1063);
}

}  // namespace
