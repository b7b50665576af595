// tests/player/core/script_value_conversion_test.cpp: values crossing between
// ActionScript 3 and the older model: primitives both ways, deep copies that
// keep cycles and shared objects, graphs nested far deeper than the machine
// stack could recurse, opaque holders that come back as the same object,
// dates clipped to the valid range, and the slots a copy leaves out.
#include <cmath>

#include <gtest/gtest.h>

#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/core/script_value_conversion.h"
#include "tests/player/core/player_models_test_support.h"
#include "vm/builtins/date_object.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/heap_hashtable.h"
#include "vm/core/namespace.h"
#include "vm/core/string.h"

namespace script_value_conversion_test {

// The older model's ScriptObject is a global name: the ActionScript 3 names
// are taken one by one.
namespace atom = zemplar::atom;
using zemplar::ArrayObject;
using zemplar::Atom;
using zemplar::AtomKind;
using zemplar::DateObject;
using zemplar::PlayerToplevel;
using zemplar::atomToScriptAtom;
using zemplar::newVisitedTable;
using zemplar::scriptAtomToAtom;
using AS3Object = zemplar::ScriptObject;
using player_vm_test::PlayerCoreInstance;

// Has an empty body because the test only needs its address: setNativeFunction makes an object a
// native function, and the copy is then expected to drop that object without calling it.
void ignoreCall(NativeCallInfo&) {}

// Holds both models side by side so that a test can build a value in one, convert it and look at
// the result in the other. get and set work on the ActionScript 3 side through public properties,
// member and setMember on the older side through string atoms.
class ScriptValueConversionTest : public ::testing::Test {
 protected:

  Atom get(Atom object, const char* name) {
    return top->getPublicProperty(object, p.core->internStringLatin1(name));
  }
  void set(Atom object, const char* name, Atom value) {
    top->setPublicProperty(object, p.core->internStringLatin1(name), value);
  }
  // Keeps the object through p.kept, since a test holds it by raw pointer across later allocations
  // and conversions.
  AS3Object* newObject() { return p.kept->keep(top->constructWithFormat<"">(top->objectClass())); }
  // The result of getMember is discarded and out starts as undefined, so a check on a slot has to
  // look at the value returned here.
  ScriptAtom member(ScriptObjectBase* object, const char* name) {
    ScriptAtom key, out;
    player->newStringAtom(key, name);
    static_cast<void>(player->getMember(object, key, out, 0, nullptr));
    return out;
  }
  // Stores on the object itself with the attributes given, which is how a test makes a slot that
  // enumeration skips, for instance with kSlotDontEnum.
  void setMember(ScriptObjectBase* object, const char* name, const ScriptAtom& value, std::uint32_t attributes = 0) {
    ScriptAtom key;
    player->newStringAtom(key, name);
    object->setMember(key, value, attributes);
  }
  ScriptObjectBase* olderObject() {
    ScriptObjectBase* o = player->newScriptObject(nullptr);
    p.kept->keep(o);
    return o;
  }
  // Builds the object atom by joining the tag to the address with OR. This works only while the
  // tag's bits are zero in the address.
  static ScriptAtom of(ScriptObjectBase* o) {
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  // The visited table is what selects a deep copy: with a table the graph is copied, with nullptr
  // an object crosses inside an opaque holder. Each deep call makes its own table, so shared
  // objects stay shared within one call but not between two calls.
  ScriptAtom toOlder(Atom value, bool deep) {
    ScriptAtom out;
    atomToScriptAtom(out, top, value, deep ? newVisitedTable(top) : nullptr);
    return out;
  }

  // The order of these members matters. models takes the address of model, and p, top and player
  // are then read out of models, so each must be declared after the one it is initialized from.
  Dud1Model model;
  player_models_test::TwoModels models{&model};
  PlayerCoreInstance& p = models.p;
  PlayerToplevel* top = p.toplevel;
  player_models_test::ModelPlayer* player = models.player.get();
};

TEST_F(ScriptValueConversionTest, PrimitivesCrossBothWays) {
  EXPECT_EQ(toOlder(atom::kNullObject, true).word(), ScriptAtom::kNullWord);
  EXPECT_EQ(toOlder(atom::kNullString, false).word(), ScriptAtom::kNullWord);
  EXPECT_EQ(toOlder(atom::kNullNamespace, false).word(), ScriptAtom::kNullWord);
  // A zero word, which carries no type bits at all, also arrives as null rather than as undefined
  // or the integer 0.
  EXPECT_EQ(toOlder(0, false).word(), ScriptAtom::kNullWord);
  EXPECT_TRUE(toOlder(atom::kUndefined, false).isUndefined());
  // A real namespace has no counterpart in the older model and becomes undefined, while the null
  // namespace above becomes null.
  EXPECT_TRUE(toOlder(p.core->publicNamespace()->toAtom(), false).isUndefined());
  EXPECT_EQ(toOlder(atom::kTrue, false).word(), ScriptAtom::kTrueWord);
  EXPECT_EQ(toOlder(atom::kFalse, false).word(), ScriptAtom::kFalseWord);
  const ScriptAtom seven = toOlder(p.core->intToAtom(7), false);
  EXPECT_EQ(seven.kind(), ScriptAtom::kInt);
  EXPECT_EQ(seven.intValue(), 7);
  EXPECT_EQ(toOlder(p.core->doubleToAtom(0.5), false).doubleValue(), 0.5);
  const ScriptAtom text = toOlder(p.core->newStringLatin1("hi")->toAtom(), false);
  // The older string is turned back into an ActionScript 3 string from its representation, because
  // p.text reads only that kind.
  EXPECT_EQ(p.text(p.core->newStringFromRep(text.stringRep())), "hi");

  struct Case {
    ScriptAtom value;
    Atom expected;
  };
  ScriptAtom number;
  number.setDouble(2.5, *player);
  // Only values whose atoms can be compared word for word are in this table. The double 2.5 and
  // the string "hi" are checked by value after the loop, since equal contents there do not promise
  // equal atoms.
  const Case cases[] = {
      {seven, p.core->intToAtom(7)},
      {ScriptAtom::null(), atom::kNullObject},
      {ScriptAtom(), atom::kUndefined},
      {ScriptAtom(true), atom::kTrue},
      {ScriptAtom::fromWord(ScriptAtom::kFalseWord), atom::kFalse},
      {ScriptAtom::fromWord(0x1A), atom::kUndefined},  // a special value of no kind
  };
  for (const Case& c : cases) EXPECT_EQ(scriptAtomToAtom(top, &c.value), c.expected) << c.value.word();
  EXPECT_EQ(p.core->toNumber(scriptAtomToAtom(top, &number)), 2.5);
  EXPECT_EQ(p.text(p.core->atomToString(scriptAtomToAtom(top, &text))), "hi");
}

// The graph has three shapes that a naive copy gets wrong: o points at itself, o reaches shared by
// two names, and shared points back at o. A copy without a visited table would not end on the
// first or the last, and would split shared in two on the second.
TEST_F(ScriptValueConversionTest, DeepCopiesKeepCyclesAndSharedObjects) {
  AS3Object* o = newObject();
  AS3Object* shared = newObject();
  set(o->toAtom(), "self", o->toAtom());
  set(o->toAtom(), "a", shared->toAtom());
  set(o->toAtom(), "b", shared->toAtom());
  set(o->toAtom(), "n", p.core->intToAtom(3));
  set(shared->toAtom(), "back", o->toAtom());

  const ScriptAtom older = toOlder(o->toAtom(), true);
  ScriptObjectBase* copy = older.object();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_nativeKind, 0) << "a plain object";
  // These checks compare addresses, not contents: the copy's links must lead to the copies made in
  // the same call.
  EXPECT_EQ(member(copy, "self").object(), copy);
  ScriptObjectBase* sharedCopy = member(copy, "a").object();
  ASSERT_NE(sharedCopy, nullptr);
  EXPECT_EQ(member(copy, "b").object(), sharedCopy);
  EXPECT_EQ(member(sharedCopy, "back").object(), copy);
  EXPECT_EQ(member(copy, "n").intValue(), 3);

  // The way back is a second copy with its own identity, so back differs from o although it has
  // the same shape.
  const Atom back = scriptAtomToAtom(top, &older);
  ASSERT_TRUE(atom::isNonNull(back, AtomKind::Object));
  EXPECT_NE(back, o->toAtom()) << "a copy";
  EXPECT_EQ(get(back, "self"), back);
  EXPECT_EQ(get(back, "a"), get(back, "b"));
  EXPECT_EQ(get(get(back, "a"), "back"), back);
  EXPECT_EQ(p.core->toInt32(get(back, "n")), 3);
}

TEST_F(ScriptValueConversionTest, DeeplyNestedGraphsNeedNoMachineStack) {
  // Far deeper than recursion through the machine stack could go.
  constexpr int kDepth = 100000;
  // Only the head is kept explicitly. Every later object hangs from the one before it as soon as
  // its "next" property is set, so the chain keeps itself alive from there.
  AS3Object* head = newObject();
  AS3Object* tail = head;
  for (int i = 0; i < kDepth; ++i) {
    AS3Object* next = top->constructWithFormat<"">(top->objectClass());
    set(tail->toAtom(), "next", next->toAtom());
    tail = next;
  }
  set(tail->toAtom(), "next", head->toAtom());
  const ScriptAtom older = toOlder(head->toAtom(), true);
  const Atom back = scriptAtomToAtom(top, &older);
  Atom walk = back;
  // The chain has kDepth + 1 objects, the head included, and the last one links to the head. It
  // therefore takes 100001 steps to come round, which is why the loop runs to i <= kDepth.
  for (int i = 0; i <= kDepth; ++i) walk = get(walk, "next");
  EXPECT_EQ(walk, back) << "the cycle closes on the copy's head";
}

TEST_F(ScriptValueConversionTest, ShallowObjectsCrossAsHoldersOfThemselves) {
  ArrayObject* array = p.kept->keep(top->newArray(0));
  array->setUintProperty(0, p.core->intToAtom(1));
  // Without a visited table the Array is not copied. The holder reports no slots of its own even
  // though the Array has an element, and converting it back unwraps the very same Array.
  const ScriptAtom holder = toOlder(array->toAtom(), false);
  ScriptObjectBase* opaque = holder.object();
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->m_nativeKind, ScriptObjectBase::kKindHolder);
  EXPECT_EQ(opaque->ownSlotCount(), 0) << "opaque to the older model";
  EXPECT_EQ(scriptAtomToAtom(top, &holder), array->toAtom()) << "the same Array, not a copy";
  // Deep, the same Array arrives as a plain object of its elements.
  const ScriptAtom copied = toOlder(array->toAtom(), true);
  ASSERT_NE(copied.object(), nullptr);
  EXPECT_EQ(member(copied.object(), "0").intValue(), 1);
}

TEST_F(ScriptValueConversionTest, DatesAreClippedToTheValidRange) {
  struct Case {
    double time;
    double expected;  // NaN: an invalid date
  };
  // The limit of 8.64e15 milliseconds is itself valid, and one millisecond past it on either side
  // is not. That step is exact in a double, as the value is below 2^53. Fractions are cut toward
  // zero: 1234.9 gives 1234, and -0.5 would give -0, which must come out as plain 0.
  const Case cases[] = {
      {8.64e15, 8.64e15}, {8.64e15 + 1, NAN}, {-8.64e15 - 1, NAN}, {-0.5, 0.0},
      {1234.9, 1234.0},   {NAN, NAN},         {INFINITY, NAN},
  };
  for (const Case& c : cases) {
    ScriptObjectBase* date = olderObject();
    date->m_nativeKind = ScriptObjectBase::kKindDate;
    date->setDateValue(c.time);
    const ScriptAtom value = of(date);
    const Atom converted = scriptAtomToAtom(top, &value);
    // An invalid time still converts to a Date object, one whose time is NaN, and not to undefined
    // or null.
    ASSERT_TRUE(p.core->istype(converted, top->dateClass()->ivtable()->traits())) << c.time;
    const double time = atom::pointer<DateObject>(converted)->date().time();
    // NaN compares unequal to itself, so it needs its own check. In the other branch signbit is
    // needed because EXPECT_EQ treats -0 and 0 as equal.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(time)) << c.time;
    } else {
      EXPECT_EQ(time, c.expected) << c.time;
      EXPECT_FALSE(std::signbit(time)) << "never -0";
    }
  }
}

// Each slot of source holds one reason to be copied or left out: a plain value, a value marked
// kSlotDontEnum, a native function and a nested array. The slots left out read as undefined on the
// copy, and nothing else about the copy is disturbed.
TEST_F(ScriptValueConversionTest, CopiesLeaveOutHiddenSlotsNativeFunctionsAndClips) {
  ScriptObjectBase* source = olderObject();
  ScriptObjectBase* native = olderObject();
  native->setNativeFunction(&ignoreCall, 0);
  ScriptAtom one;
  one.setInt(1, *player);
  setMember(source, "kept", one);
  setMember(source, "hidden", one, kSlotDontEnum);
  setMember(source, "native", of(native));
  ScriptObjectBase* array = player->newArrayObject();
  array->appendElement(one);
  setMember(source, "list", of(array));
  const ScriptAtom value = of(source);
  const Atom copy = scriptAtomToAtom(top, &value);
  EXPECT_EQ(p.core->toInt32(get(copy, "kept")), 1);
  EXPECT_EQ(get(copy, "hidden"), atom::kUndefined);
  EXPECT_EQ(get(copy, "native"), atom::kUndefined);
  const Atom list = get(copy, "list");
  // In this direction an older array becomes a real Array with its length, unlike the deep copy of
  // an Array into the older model, which arrives as a plain object.
  ASSERT_TRUE(top->isArray(list));
  EXPECT_EQ(atom::pointer<ArrayObject>(list)->getLength(), 1u);
  EXPECT_EQ(p.core->toInt32(atom::pointer<ArrayObject>(list)->getUintProperty(0)), 1);
}

}  // namespace script_value_conversion_test
