// tests/vm/runtime/property_calls_test.cpp: calls by property name: methods
// reached late-bound without boxing, everything else through the general
// call, and the errors of both.
#include "vm/runtime/property_calls.h"

#include <gtest/gtest.h>

#include "tests/vm/runtime/calls_test_support.h"

namespace {

using namespace calls_test;

TEST(PropertyCallsTest, AMethodNameReachesTheReceiversOwnImplementationUnboxed) {
  CallsFixture f;
  ScriptObject* base = f.make(f.baseClass);
  ScriptObject* sub = f.make(f.subClass);
  const std::uint32_t twice = f.mn("twice");

  const ArgSlot onBase[2] = {objWord(base), slotFromInt32(7)};
  EXPECT_EQ(aotCallPropObjToInt(f.script, twice, base, word({kObj, kInt}), onBase), 14);
  EXPECT_EQ(g_seen.receiver, base);
  const ArgSlot onSub[2] = {objWord(sub), slotFromInt32(7)};
  EXPECT_EQ(aotCallPropObjToInt(f.script, twice, sub, word({kObj, kInt}), onSub), 21) << "the override";
  EXPECT_EQ(g_seen.receiver, sub);
  aotCallPropVoidObj(f.script, twice, sub, word({kObj, kInt}), onSub);

  // A Number argument and result travel as doubles: nothing is allocated,
  // where boxing 2.5 would make a collected double.
  const ArgSlot half[2] = {objWord(sub), slotFromDouble(2.5)};
  std::size_t before = 0, after = 0, unused = 0;
  f.gc->sumUsage(&before, &unused);
  double sum = 0;
  for (int i = 0; i < 10; ++i) sum += aotCallPropObjToNum(f.script, f.mn("half"), sub, word({kObj, kNum}), half);
  f.gc->sumUsage(&after, &unused);
  EXPECT_EQ(sum, 12.5);
  EXPECT_EQ(after, before);

  // A static method on the class object; the class initialiser ran once.
  const ArgSlot onClass[1] = {objWord(f.baseClass)};
  EXPECT_EQ(aotCallPropObjToInt(f.script, f.mn("count"), f.baseClass, word({kObj}), onClass), 1);

  // The byte-string form with 1201 described words.
  std::vector<ArgSlot> words(1201, slotFromInt32(1));
  words[0] = objWord(sub);
  const std::vector<std::uint8_t> wideD = wide(kObj, kInt, 1200);
  EXPECT_EQ(vm_test::text(aotCallPropObjToStrWide(f.script, f.mn("join"), sub, wideD.data(), words.data())),
            "111198");
}

TEST(PropertyCallsTest, OtherBindingsGoThroughTheGeneralCall) {
  CallsFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  ScriptObject* base = f.make(f.baseClass);
  const std::uint32_t v = f.mn("v");
  const ArgSlot self[1] = {objWord(base)};

  // A var slot holding a function: the function runs with the receiver as this.
  f.setPublic(base, "v", f.function(atom::fromInteger(41))->toAtom());
  EXPECT_EQ(aotCallPropObjToAtom(f.script, v, base, word({kObj}), self), atom::fromInteger(41));
  EXPECT_EQ(g_seen.thisAtom, base->toAtom());

  // A dynamic property of a plain Object.
  ScriptObject* o = f.objectWith("extra", f.function(atom::fromInteger(42))->toAtom());
  const ArgSlot onO[1] = {ArgSlot(o->toAtom())};
  EXPECT_EQ(aotCallPropAtomToAtom(f.script, f.mn("extra"), o->toAtom(), word({kAny}), onO), atom::fromInteger(42));
  EXPECT_EQ(g_seen.thisAtom, o->toAtom());

  // An atom vector of 1201 atoms comes from scratch memory and goes back.
  f.setPublic(base, "v", f.function(vm_test::str(f.core, "long"))->toAtom());
  std::vector<ArgSlot> words(1201, slotFromInt32(1));
  words[0] = objWord(base);
  const std::vector<std::uint8_t> wideD = wide(kObj, kInt, 1200);
  char* const top = scratchTop(f.script);
  EXPECT_EQ(vm_test::text(aotCallPropObjToStrWide(f.script, v, base, wideD.data(), words.data())), "long");
  EXPECT_EQ(scratchTop(f.script), top);

  struct Case {
    const char* name;
    std::function<void()> call;
    std::int32_t id;
    const char* message;
  };
  const Case cases[] = {
      {"slot_without_function",
       [&] {
         f.setPublic(base, "v", atom::fromInteger(5));
         static_cast<void>(aotCallPropObjToAtom(f.script, v, base, word({kObj}), self));
       },
       1006, "Error #1006: value is not a function."},
      {"null_receiver",
       [&] { static_cast<void>(aotCallPropObjToAtom(f.script, v, nullptr, word({kObj}), self)); }, 1009, ""},
      {"undefined_receiver",
       [&] {
         const ArgSlot undefinedSelf[1] = {atom::kUndefined};
         aotCallPropVoidAtom(f.script, v, atom::kUndefined, word({kAny}), undefinedSelf);
       },
       1010, ""},
  };
  for (const Case& c : cases) {
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, c.call);
    EXPECT_EQ(e.className, "TypeError") << c.name;
    EXPECT_EQ(e.id, c.id) << c.name;
    if (c.message[0] != '\0') {
      EXPECT_EQ(e.message, c.message) << c.name;
    }
  }
  f.core->setDebugger(nullptr);
}

TEST(PropertyCallsTest, NumberReceiversUseNumbersVtableAndStringReceiversStrings) {
  CallsFixture f;
  // The prototype functions of Number and String, reached through the
  // general call with the receiver boxed by its form.
  const std::uint32_t toString = f.mn("toString");
  const ArgSlot num[1] = {slotFromDouble(2.5)};
  EXPECT_EQ(vm_test::text(f.core->atomToString(aotCallPropNumToAtom(f.script, toString, 2.5, word({kNum}), num))), "2.5");
  const ArgSlot negative[1] = {slotFromInt32(-7)};
  EXPECT_EQ(vm_test::text(aotCallPropIntToStr(f.script, toString, -7, word({kInt}), negative)), "-7");
  const ArgSlot large[1] = {slotFromUint32(0xFFFFFFFFu)};
  EXPECT_EQ(vm_test::text(aotCallPropUintToStr(f.script, toString, 0xFFFFFFFFu, word({kUint}), large)), "4294967295");
  String* ab = f.core->newStringLatin1("ab");
  const ArgSlot text[1] = {slotFromPointer(ab)};
  EXPECT_EQ(vm_test::text(aotCallPropStrToStr(f.script, f.mn("toUpperCase"), ab, word({kStr}), text)), "AB");

  // The vtable the lookup uses for each number form is Number's.
  for (const Atom a : {atom::fromInteger(-7), f.core->doubleToAtom(2.5), f.core->uintToAtom(0xFFFFFFFFu)})
    EXPECT_EQ(f.toplevel->toVTable(a), f.toplevel->coreClass(Toplevel::CoreClass::Number)->ivtable());
  EXPECT_EQ(f.toplevel->toVTable(ab->toAtom()), f.toplevel->coreClass(Toplevel::CoreClass::String)->ivtable());
}

}  // namespace
