// Tests of the older script model's values.
#include "player/core/script_atom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/host/host_settings.h"
#include "player/core/string_rep16.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_thread.h"
#include "tests/player/core/player_core_test_support.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using script_core_test::ScriptCoreFixture;
using script_core_test::TestSecurityContext;
using script_core_test::TrackedObject;

// Minimal host for constructing a ScriptThread in the clip test; reports of corrupt content are
// dropped and the content always counts as intact.
class ScriptAtomMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override {}
  bool isCorruptContent() const override { return false; }
};

// Checks which representation a number gets: each case is stored through setInt or setDouble, then
// its tag and the value read back are compared. Out-of-range integers must fall back to a double
// without losing their value.
TEST(ScriptAtomTest, IntegersKeep29BitsAndIntegralDoublesBecomeIntegers) {
  ScriptCoreFixture f;
  struct Case {
    const char* name;
    double value;
    // Selects setInt over setDouble; a value marked true must fit an int32, because it is cast to
    // one first.
    bool viaInt;
    std::uint32_t tag;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The integer sits above three tag bits, which leaves the range -2^28 to 2^28 - 1. 268435455 * 8
  // = 2147483640 still fits a signed 32-bit word, while 268435456 * 8 = 2^31 does not and becomes
  // a double.
  const Case cases[] = {
      {"max", 268435455, true, ScriptAtom::kTagInt},
      {"max_plus_one", 268435456, true, ScriptAtom::kTagDouble},
      {"min", -268435456, true, ScriptAtom::kTagInt},
      {"min_minus_one", -268435457, true, ScriptAtom::kTagDouble},
      {"three", 3.0, false, ScriptAtom::kTagInt},
      {"negative_zero", -0.0, false, ScriptAtom::kTagInt},
      {"half", 0.5, false, ScriptAtom::kTagDouble},
      {"nan", std::nan(""), false, ScriptAtom::kTagDouble},
      {"infinity", inf, false, ScriptAtom::kTagDouble},
      {"beyond_int32", 1e10, false, ScriptAtom::kTagDouble},
      {"double_max_int", 268435455.0, false, ScriptAtom::kTagInt},
  };
  for (const Case& c : cases) {
    ScriptAtom a;
    if (c.viaInt)
      a.setInt(std::int32_t(c.value), *f.core);
    else
      a.setDouble(c.value, *f.core);
    EXPECT_EQ(a.tag(), c.tag) << c.name;
    // NaN compares unequal to itself, so it needs its own check. Negative zero can use the plain
    // comparison, since -0.0 == 0.0.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(a.doubleValue())) << c.name;
    else
      EXPECT_EQ(a.doubleValue(), c.value) << c.name;
  }
  ScriptAtom three;
  three.setDouble(3.0, *f.core);
  // The whole word is checked here: 3 shifted past the three tag bits is 24, and the integer tag
  // is zero.
  EXPECT_EQ(three.word(), 24u);
  ScriptAtom negativeZero;
  negativeZero.setDouble(-0.0, *f.core);
  // The sign of negative zero is lost, as it becomes the plain integer 0.
  EXPECT_EQ(negativeZero.word(), 0u);
}

TEST(ScriptAtomTest, SpecialValuesAndKinds) {
  ScriptCoreFixture f;
  // Just the low byte counts: 256 is 0x100, whose low byte is 0, so it reads as false.
  EXPECT_EQ(ScriptAtom::fromBooleanByte(256).word(), ScriptAtom::kFalseWord);
  EXPECT_EQ(ScriptAtom::fromBooleanByte(1).word(), ScriptAtom::kTrueWord);
  EXPECT_EQ(ScriptAtom().kind(), ScriptAtom::kUndefined);
  EXPECT_EQ(ScriptAtom::null().kind(), ScriptAtom::kNull);
  EXPECT_EQ(ScriptAtom(true).kind(), ScriptAtom::kBoolean);

  // A box that holds true reads as a boolean.
  ScriptAtom bound(true);
  // Binding moves the value into a box, so tag() now reports the box while kind() and unwrapped()
  // look through it to the boolean.
  bound.setBinding(*f.core, f.name("field"));
  EXPECT_EQ(bound.tag(), ScriptAtom::kTagBinding);
  EXPECT_EQ(bound.kind(), ScriptAtom::kBoolean);
  EXPECT_TRUE(bound.unwrapped().booleanValue());
}

TEST(ScriptAtomTest, StringsFollowTheSwfVersion) {
  HostSettings settings = currentHostSettings();
  settings.systemCodePage = 1252;
  // Installed before the fixture, so the core is both created and destroyed while code page 1252
  // is in force.
  ScopedHostSettings codePage(settings);
  ScriptCoreFixture f;
  // Starts as null rather than undefined, so that a call which leaves the atom alone can be told
  // from one that resets it.
  ScriptAtom a = ScriptAtom::null();
  a.setString(*f.core, nullptr, 5);
  EXPECT_EQ(a.word(), ScriptAtom::kNullWord);  // left as it was
  // From version 6 a null pointer gives the shared empty string, where version 5 stores nothing.
  a.setString(*f.core, nullptr, 6);
  EXPECT_EQ(a.tag(), ScriptAtom::kTagString);
  EXPECT_EQ(a.stringRep(), f.core->names().emptyString());

  // In code page 1252 the byte E9 is U+00E9. The code-page copy gives that byte back, and the
  // UTF-8 copy spells it as C3 A9.
  a.setString(*f.core, "caf\xE9", 5);  // code-page text
  EXPECT_TRUE(a.stringRep()->isCodePage());
  EXPECT_EQ(a.stringRep()->getBuffer()[3], u'\u00E9');
  EXPECT_EQ(player_test::take(a.toNewCString()), "caf\xE9");
  EXPECT_EQ(player_test::take(a.toNewUTF8()), "caf\xC3\xA9");

  EXPECT_EQ(player_test::take(ScriptAtom().toNewCString()), "");
  // No number is formatted here: integer 0 gives empty text, not "0", just as undefined does.
  EXPECT_EQ(player_test::take(f.integer(0).toNewCString()), "");
  EXPECT_TRUE(f.name("x").isNonEmptyInternedString());
  EXPECT_FALSE(f.core->names().emptyAtom().isNonEmptyInternedString());
}

// Contrasts setObject, which stores without counting, with assignObject and assign, which hold a
// reference until the atom is overwritten or released. The second half covers the access check
// made by setObject.
TEST(ScriptAtomTest, ObjectsAndReferences) {
  ScriptCoreFixture f;
  ScriptAtom a;
  a.setObject(nullptr);
  EXPECT_TRUE(a.isUndefined());

  ScriptObject* o = f.object();
  EXPECT_EQ(o->getRefCount(), 0u);
  a.setObject(o);
  EXPECT_EQ(a.object(), o);
  EXPECT_EQ(o->getRefCount(), 0u);  // store forms add nothing

  ScriptAtom held;
  held.assignObject(o);
  EXPECT_EQ(o->getRefCount(), 1u);
  // Self-assignment must be neutral: the count stays at 1, neither leaked upwards nor dropped to
  // zero.
  held.assign(held);
  EXPECT_EQ(o->getRefCount(), 1u);
  ScriptAtom copy;
  copy.assign(held);
  EXPECT_EQ(o->getRefCount(), 2u);
  // Overwriting the copy gives back one reference and release() the other, taking the count from 2
  // to 0. The uncounted atom a still names the object throughout.
  copy.setNull();
  held.release();
  EXPECT_EQ(o->getRefCount(), 0u);
  EXPECT_TRUE(held.isUndefined());

  // An object of a foreign domain that the running code may not access.
  TestSecurityContext mine, theirs;
  // A refused object is stored as undefined rather than raising an error.
  mine.refused.insert(&theirs);
  o->setSecurityContext(&theirs);
  f.core->setCurrentSecurityContext(&mine);
  a.setObject(o);
  EXPECT_TRUE(a.isUndefined());
  // The refusal entry is still in place, so success here shows that a matching domain is accepted
  // before the refusal is consulted.
  theirs.domain = mine.domainRecord();  // the same domain needs no decision
  a.setObject(o);
  EXPECT_EQ(a.object(), o);
}

TEST(ScriptAtomTest, ClipReferencesResolveToTheTimelineObject) {
  ScriptCoreFixture f;
  ScriptAtomMovieHost host;
  ScriptThread thread(host);
  ScriptAtom clip;
  clip.setClip(&thread, *f.core);
  ASSERT_EQ(clip.tag(), ScriptAtom::kTagClip);
  ScriptObjectBase* object = clip.referencedObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(clip.getThread(), &thread);

  ScriptAtom viaObject;
  viaObject.setObject(object);  // a timeline's object becomes a clip reference
  // Equal words mean both routes lead to the same reference, so a clip compares alike however it
  // was stored.
  EXPECT_EQ(viaObject.word(), clip.word());

  // A removed clip pushes as null.
  f.model.forgetThread(*f.core, &thread);
  EXPECT_EQ(clip.getThread(), nullptr);
  // The atom itself was not rewritten when its thread was forgotten; the push finds no thread
  // behind it and substitutes null.
  f.core->pushScriptArgument(clip);
  EXPECT_EQ(f.core->stack().pop().kind(), ScriptAtom::kNull);
}

TEST(ScriptAtomTest, BindingWrapsAndUnwrapsTheValue) {
  ScriptCoreFixture f;
  ScriptAtom v = f.integer(7);
  // An interned string as the binding wraps the value; getBinding then returns that name through
  // its out parameter.
  v.setBinding(*f.core, f.name("first"));
  ScriptAtom binding;
  v.getBinding(binding);
  EXPECT_EQ(binding, f.name("first"));
  EXPECT_EQ(v.unwrapped(), f.integer(7));

  // The box must not be nested: unwrapping once after a rebind still gives 7.
  v.setBinding(*f.core, f.name("second"));  // rebinding keeps the value
  v.getBinding(binding);
  EXPECT_EQ(binding, f.name("second"));
  EXPECT_EQ(v.unwrapped(), f.integer(7));

  v.setBinding(*f.core, f.integer(1));  // any other binding unbinds
  EXPECT_EQ(v, f.integer(7));
  // An atom that was never bound must overwrite the out parameter, which still holds "second" from
  // above.
  f.integer(3).getBinding(binding);
  EXPECT_TRUE(binding.isUndefined());
}

TEST(ScriptAtomTest, FieldsCountTheirObjects) {
  ScriptCoreFixture f;
  ScriptObject* holder = f.object();
  ScriptObject* value = f.object();
  holder->setMember(f.name("v"), ScriptCoreFixture::of(value), 0);
  EXPECT_EQ(value->getRefCount(), 1u);
  // Overwriting a member releases the object it held, so the count returns from 1 to 0.
  holder->setMember(f.name("v"), f.integer(1), 0);
  EXPECT_EQ(value->getRefCount(), 0u);
}

// Fields of a large object past its first page: the collector and the
// container come from the owner, not from the field's page.
TEST(ScriptAtomTest, FieldsOnTheTailPagesOfALargeObjectCount) {
  struct WideRecord : Vxgc::GCFinalizedObject {
    RCScriptAtom fields[3000];
  };
  ScriptCoreFixture f;
  auto* record = new (f.fixture->gc) WideRecord();
  ScriptObject* value = f.object();
  // The collector must be able to map an interior pointer back to the start of the record, even
  // from its last field.
  ASSERT_EQ(f.fixture->gc->findObjectStart(&record->fields[2999]), record);
  ASSERT_NE(Vxgc::pageOf(&record->fields[2999]), Vxgc::pageOf(record)) << "the field lies on a tail page";
  // The record is passed explicitly as the owner of the field being written.
  record->fields[2999].set(record, ScriptCoreFixture::of(value));
  EXPECT_EQ(value->getRefCount(), 1u);
  record->fields[2999].set(record, f.integer(1));
  EXPECT_EQ(value->getRefCount(), 0u);
}

// An object held only by the argument stack survives a reap and is freed by
// a later one once popped.
TEST(ScriptAtomTest, StackOnlyObjectsSurviveAReap) {
  ScriptCoreFixture f;
  bool destroyed = false;
  std::uintptr_t hidden;
  {
    auto* o = new (f.fixture->gc) TrackedObject(f.core.get(), &destroyed);
    f.core->stack().push(ScriptCoreFixture::of(o));
    // Keeps the address in disguised form, and the inner scope ends the plain pointer's life, so
    // that the argument stack is what keeps the object alive.
    hidden = vxgc_test::hide(o);
  }
  f.fixture->gc->reap(false);
  EXPECT_FALSE(destroyed);
  // Applying hide a second time restores the address, which lets the count word be read without
  // keeping a plain pointer in a local.
  const std::uint32_t word = Vxgc::RCObject::countWordOf(reinterpret_cast<void*>(vxgc_test::hide(
      reinterpret_cast<void*>(hidden))));
  EXPECT_EQ(word & Vxgc::RCObject::kPinned, 0u);  // unpinned again after the reap
  // The stored count is biased by one, so 1 in these bits stands for zero references.
  EXPECT_EQ(word & Vxgc::RCObject::kCountMask, 1u);  // still counting nothing
  // Popping does not destroy the object by itself; the next reap finds it unreferenced and frees
  // it.
  f.core->stack().pop();
  f.fixture->gc->reap(false);
  EXPECT_TRUE(destroyed);
}

}  // namespace
