// tests/vm/runtime/typed_invocation_test.cpp: typed invocation of a method
// environment: the raw results of generic callees kept or boxed by their
// declared types, the argument counts of both paths, defaults, rest arrays
// and result conversions of compiled callees, and argument lists too long
// for the machine stack.
#include "vm/runtime/typed_invocation.h"

#include <gtest/gtest.h>

#include "tests/vm/runtime/calls_test_support.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/method_env.h"
#include "vm/core/scope_chain.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/runtime/invocation.h"
#include "vm/runtime/method_calls.h"

namespace {

using namespace calls_test;

TEST(TypedInvocationTest, GenericResultsAreUsedRawOrBoxedByTheDeclaredType) {
  CallsFixture f;
  ScriptObject* gen = f.make(f.genClass);
  const ArgSlot self[1] = {objWord(gen)};
  const AotArgDescriptor d = word({kObj});

  EXPECT_EQ(aotInvokeEnvToInt(f.genEnv("u"), d, self), -1) << "a uint read as int keeps its 32 bits";
  EXPECT_EQ(aotInvokeEnvToUint(f.genEnv("u"), d, self), 0xFFFFFFFFu);
  const Atom u = aotInvokeEnvToAtom(f.genEnv("u"), d, self);
  EXPECT_TRUE(atom::is(u, AtomKind::Double));
  EXPECT_EQ(f.core->toNumber(u), 4294967295.0);
  EXPECT_DOUBLE_EQ(aotInvokeEnvToNum(f.genEnv("u"), d, self), 4294967295.0);

  EXPECT_EQ(aotInvokeEnvToAtom(f.genEnv("flag"), d, self), atom::kTrue);
  EXPECT_EQ(aotInvokeEnvToBool(f.genEnv("flag"), d, self), 1);

  const Atom big = aotInvokeEnvToAtom(f.genEnv("big"), d, self);
  EXPECT_TRUE(atom::is(big, AtomKind::Double)) << "2^28 is past the integer atoms";
  EXPECT_EQ(f.core->toNumber(big), 268435456.0);
  EXPECT_EQ(aotInvokeEnvToInt(f.genEnv("big"), d, self), 1 << 28);

  EXPECT_EQ(aotInvokeEnvToAtom(f.genEnv("nothing"), d, self), atom::kUndefined);
  EXPECT_EQ(aotInvokeEnvToObj(f.genEnv("nothing"), d, self), nullptr);
  aotInvokeEnvVoid(f.genEnv("nothing"), d, self);
  EXPECT_EQ(g_seen.argc, 0);

  // Arguments reach the area in their declared forms: a uint 3 and a
  // Number 4.0 where int is declared.
  const ArgSlot pair[3] = {objWord(gen), slotFromUint32(3), slotFromDouble(4.0)};
  EXPECT_EQ(aotInvokeEnvToInt(f.genEnv("pair"), word({kObj, kUint, kNum}), pair), 7);
}

TEST(TypedInvocationTest, ArgumentCountsAreCheckedOnBothPaths) {
  CallsFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  ScriptObject* gen = f.make(f.genClass);
  ScriptObject* base = f.make(f.baseClass);
  const ArgSlot words[5] = {0, slotFromInt32(1), slotFromInt32(2), slotFromInt32(3), slotFromInt32(4)};
  struct Case {
    const char* name;
    MethodEnv* callee;
    ScriptObject* receiver;
    std::size_t argc;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"generic_too_few", f.genEnv("pair"), gen, 1, "Error #1063: Argument count mismatch on Gen/pair. Expected 2, got 1."},
      {"generic_too_many", f.genEnv("pair"), gen, 3,
       "Error #1063: Argument count mismatch on Gen/pair. Expected 2, got 3."},
      {"generic_rest_takes_more", f.genEnv("many"), gen, 4, ""},
      {"compiled_too_few", f.methodEnv(f.baseClass, "join"), base, 0,
       "Error #1063: Argument count mismatch on Base/join. Expected 1, got 0."},
      {"compiled_too_many", f.methodEnv(f.baseClass, "twice"), base, 2,
       "Error #1063: Argument count mismatch on Base/twice. Expected 1, got 2."},
      {"compiled_rest_takes_more", f.methodEnv(f.baseClass, "join"), base, 4, ""},
  };
  for (const Case& c : cases) {
    ArgSlot list[5];
    std::copy(words, words + 5, list);
    list[0] = objWord(c.receiver);
    const std::vector<AotArgType> codes(c.argc, kInt);
    AotArgDescriptor d = AotArgDescriptor(kObj) << 28;
    for (std::size_t i = 0; i < codes.size(); ++i) d |= AotArgDescriptor(kInt) << (24 - 4 * i);
    const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { static_cast<void>(aotInvokeEnvToAtom(c.callee, d, list)); });
    if (c.message[0] == '\0') {
      EXPECT_FALSE(e.thrown) << c.name;
      continue;
    }
    EXPECT_EQ(e.className, "ArgumentError") << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
  }
  f.core->setDebugger(nullptr);
}

TEST(TypedInvocationTest, CompiledCalleesGetDefaultsRestArraysAndConvertedResults) {
  CallsFixture f;
  ScriptObject* base = f.make(f.baseClass);
  MethodEnv* join = f.methodEnv(f.baseClass, "join");

  const ArgSlot one[2] = {objWord(base), slotFromInt32(5)};
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStr(join, word({kObj, kInt}), one)), "5d0") << "the default, an empty rest";
  EXPECT_EQ(g_seen.receiver, base);
  ASSERT_NE(slotToPointer<ArrayObject>(g_seen.list[2]), nullptr) << "the rest array is never absent";

  // A Number where int is declared, an atom where String is, two extras.
  const ArgSlot four[5] = {objWord(base), slotFromDouble(7.0), ArgSlot(vm_test::str(f.core, "x")), ArgSlot(atom::kTrue),
                           slotFromBool(false)};
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStr(join, word({kObj, kNum, kAny, kAny, kBool}), four)), "7x2");
  auto* rest = slotToPointer<ArrayObject>(g_seen.list[2]);
  EXPECT_EQ(rest->getUintProperty(0), atom::kTrue);
  EXPECT_EQ(rest->getUintProperty(1), atom::kFalse);

  // The result converted from the declared Number to what the caller asks.
  MethodEnv* half = f.methodEnv(f.baseClass, "half");
  const ArgSlot three[2] = {objWord(base), slotFromInt32(3)};
  EXPECT_DOUBLE_EQ(aotInvokeEnvToNum(half, word({kObj, kInt}), three), 1.5);
  EXPECT_EQ(aotInvokeEnvToInt(half, word({kObj, kInt}), three), 1);
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStr(half, word({kObj, kInt}), three)), "1.5");
  EXPECT_EQ(f.core->toNumber(aotInvokeEnvToAtom(half, word({kObj, kInt}), three)), 1.5);
  // A declared int asked for as uint needs no conversion.
  MethodEnv* twice = f.methodEnv(f.baseClass, "twice");
  const ArgSlot minus[2] = {objWord(base), slotFromInt32(-2)};
  EXPECT_EQ(aotInvokeEnvToUint(twice, word({kObj, kInt}), minus), 0xFFFFFFFCu);
  EXPECT_EQ(callCompiledTypedNumber(word({kObj, kInt}), twice, minus), -4.0);
}

// A descriptor that describes a compiled callee's argument list exactly is
// recorded on its environment; later calls with it hand over their words as
// they are, with the same receiver check and result conversions.
TEST(TypedInvocationTest, ExactDescriptorsTakeTheShortWayWithTheSameChecks) {
  CallsFixture f;
  ScriptObject* base = f.make(f.baseClass);
  ScriptObject* sub = f.make(f.subClass);
  ScriptObject* gen = f.make(f.genClass);
  MethodEnv* twice = f.methodEnv(f.baseClass, "twice");
  const AotArgDescriptor exact = word({kObj, kInt});
  const ArgSlot onBase[2] = {objWord(base), slotFromInt32(4)};
  EXPECT_EQ(aotInvokeEnvToInt(twice, exact, onBase), 8);
  EXPECT_EQ(twice->directCallDescriptor(), exact);
  EXPECT_EQ(twice->directCallReceiverType(), f.baseClass->ivtable()->traits());

  struct Case {
    const char* name;
    ArgSlot receiver;
    std::int32_t thrown;  // 0: none; the result is 8
  };
  const Case cases[] = {
      {"same_class", objWord(base), 0},
      {"subclass", objWord(sub), 0},
      {"null_receiver_takes_the_general_way", 0, 0},
      {"other_class", objWord(gen), 1034},
      {"atom_word", ArgSlot(gen->toAtom()), 1034},
  };
  for (const Case& c : cases) {
    const ArgSlot words[2] = {c.receiver, slotFromInt32(4)};
    if (c.thrown != 0) {
      EXPECT_EQ(vm_test::thrownBy(f.core, [&] { static_cast<void>(aotInvokeEnvToInt(twice, exact, words)); }).id,
                c.thrown)
          << c.name;
      continue;
    }
    EXPECT_EQ(aotInvokeEnvToInt(twice, exact, words), 8) << c.name;
    EXPECT_EQ(aotCallMethodToInt(f.script, f.baseTwiceIndex, exact, words), 8) << c.name;
  }
  // Results still converted to the form asked for.
  const ArgSlot minus[2] = {objWord(base), slotFromInt32(-2)};
  EXPECT_EQ(aotInvokeEnvToUint(twice, exact, minus), 0xFFFFFFFCu);
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStr(twice, exact, onBase)), "8");
  EXPECT_EQ(aotInvokeEnvToAtom(twice, exact, onBase), atom::fromInteger(8));

  // Words that need converting, and callees with a rest array, never qualify.
  const ArgSlot asNumber[2] = {objWord(base), slotFromDouble(4.0)};
  EXPECT_EQ(aotInvokeEnvToInt(twice, word({kObj, kNum}), asNumber), 8);
  EXPECT_EQ(twice->directCallDescriptor(), exact);
  MethodEnv* join = f.methodEnv(f.baseClass, "join");
  const ArgSlot joinWords[3] = {objWord(base), slotFromInt32(5), ArgSlot(vm_test::str(f.core, "x"))};
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStr(join, word({kObj, kInt, kAny}), joinWords)), "5x0");
  EXPECT_EQ(join->directCallDescriptor(), 0u);
}

// The short way remembers that an environment runs in its method's declared
// scope only until some declared scope changes: a changed one is seen on
// the next call, by index or through the environment.
TEST(TypedInvocationTest, TheShortWayChecksTheScopeAgainAfterADeclaredScopeChanges) {
  CallsFixture f;
  ScriptObject* base = f.make(f.baseClass);
  MethodEnv* twice = f.methodEnv(f.baseClass, "twice");
  ASSERT_NE(twice->scope(), nullptr);
  const AotArgDescriptor exact = word({kObj, kInt});
  const ArgSlot words[2] = {objWord(base), slotFromInt32(4)};
  EXPECT_EQ(aotInvokeEnvToInt(twice, exact, words), 8);
  EXPECT_EQ(aotCallMethodToInt(f.script, f.baseTwiceIndex, exact, words), 8);
  ASSERT_EQ(twice->directCallDescriptor(), exact);

  Traits* declarer = twice->method()->declaringTraits();
  ScopeTypeChain* kept = declarer->declaringScope();
  ASSERT_NE(kept, nullptr);
  declarer->setDeclaringScope(ScopeTypeChain::make(f.core->getGC(), declarer, nullptr, nullptr, nullptr));
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] {
              static_cast<void>(aotCallMethodToInt(f.script, f.baseTwiceIndex, exact, words));
            }).id,
            1107);
  EXPECT_EQ(vm_test::thrownBy(f.core, [&] { static_cast<void>(aotInvokeEnvToInt(twice, exact, words)); }).id, 1107);
  declarer->setDeclaringScope(kept);
  EXPECT_EQ(aotCallMethodToInt(f.script, f.baseTwiceIndex, exact, words), 8);
  EXPECT_EQ(aotInvokeEnvToUint(twice, exact, words), 8u);
}

TEST(TypedInvocationTest, LongArgumentListsComeFromScratchMemoryGivenBackOnEveryWayOut) {
  CallsFixture f;
  ScriptObject* gen = f.make(f.genClass);
  ScriptObject* base = f.make(f.baseClass);
  std::vector<ArgSlot> words(1300, slotFromInt32(1));
  char* const before = scratchTop(f.script);

  struct Case {
    const char* name;
    std::size_t values;  // receiver included
    bool scratch;
  };
  const Case cases[] = {{"stack_up_to_1000_values", 1000, false}, {"scratch_beyond", 1001, true}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> d = wide(kObj, kInt, c.values - 1);
    words[0] = objWord(gen);
    g_seen.scratchTopInCall = nullptr;
    EXPECT_EQ(aotInvokeEnvToAtomWide(f.genEnv("many"), d.data(), words.data()),
              atom::fromInteger(std::int32_t(c.values - 1)))
        << c.name;
    EXPECT_EQ(g_seen.scratchTopInCall != before, c.scratch) << c.name;
    EXPECT_EQ(scratchTop(f.script), before) << c.name;
  }

  // The atom invoker's argument area follows the same bound (join is
  // compiled: its own list is short, its rest array made before the call).
  std::vector<Atom> atoms(1001, atom::fromInteger(1));
  atoms[0] = base->toAtom();
  for (const Case& c : cases) {
    g_seen.scratchTopInCall = nullptr;
    static_cast<void>(f.methodEnv(f.baseClass, "join")->invokeAtoms(std::int32_t(c.values - 1), atoms.data()));
    EXPECT_EQ(g_seen.scratchTopInCall != before, c.scratch) << "atoms: " << c.name;
    EXPECT_EQ(scratchTop(f.script), before) << c.name;
  }

  // The callee throws: the area is given back all the same.
  g_seen.throwInCall = true;
  const std::vector<std::uint8_t> d = wide(kObj, kInt, 1200);
  const vm_test::ThrownError e = vm_test::thrownBy(
      f.core, [&] { static_cast<void>(aotInvokeEnvToAtomWide(f.genEnv("many"), d.data(), words.data())); });
  EXPECT_EQ(e.id, 1009);
  EXPECT_NE(g_seen.scratchTopInCall, before);
  EXPECT_EQ(scratchTop(f.script), before);
  g_seen.throwInCall = false;

  // A compiled callee's list of 1201 values.
  words[0] = objWord(base);
  EXPECT_EQ(vm_test::text(aotInvokeEnvToStrWide(f.methodEnv(f.baseClass, "join"), d.data(), words.data())), "111198");
  EXPECT_NE(g_seen.scratchTopInCall, before);
  EXPECT_EQ(scratchTop(f.script), before);
}

// Each Vector.<T> is a type of its own: a vector of another element type,
// a subclass's included, is refused where a Vector.<T> is declared, by
// argument coercion, by `as`/slot coercion and by `is`. Vector.<*> takes
// every vector of objects (they derive from it), never a Vector.<int>.
TEST(TypedInvocationTest, EachVectorInstantiationAcceptsOnlyItsOwnVectors) {
  CallsFixture f;
  f.core->setDebugger(vm_test::debuggerStandIn(f.core));
  auto* vectors = static_cast<VectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::Vector));
  auto* ints = static_cast<IntVectorClass*>(f.toplevel->coreClass(Toplevel::CoreClass::VectorInt));
  enum { kBase, kSub, kObject, kInt, kAny, kCount };
  const char* const names[kCount] = {"Vector.<Base>", "Vector.<Sub>", "Vector.<Object>", "Vector.<int>",
                                     "Vector.<*>"};
  Atom values[kCount] = {f.kept.keep(vectors->newVector(f.baseClass, 0))->toAtom(),
                         f.kept.keep(vectors->newVector(f.subClass, 0))->toAtom(),
                         f.kept.keep(vectors->newVector(f.toplevel->objectClass(), 0))->toAtom(),
                         f.kept.keep(ints->newVector(0))->toAtom(),
                         f.kept.keep(vectors->newVector(nullptr, 0))->toAtom()};
  // The declared types as the block's type names resolve them (Vector.<*>
  // is the core's own).
  MethodEnv* env = f.genEnv("vectors");
  const MethodSignature* s = env->method()->getMethodSignature(f.toplevel);
  const Traits* declared[kCount] = {s->paramTraits(1), s->paramTraits(2), s->paramTraits(3), s->paramTraits(4),
                                    f.core->builtinTraits(BuiltinType::VectorObject)};
  for (int d = 0; d < kCount; ++d) {
    if (d != kAny) EXPECT_EQ(declared[d], atom::pointer<ScriptObject>(values[d])->traits()) << names[d];
    for (int v = 0; v < kCount; ++v) {
      const bool accepted = v == d || (d == kAny && v != kInt);
      const std::string what = std::string(names[v]) + " as " + names[d];
      EXPECT_EQ(f.core->istype(values[v], declared[d]), accepted) << what;
      const vm_test::ThrownError asArgument = vm_test::thrownBy(f.core, [&] {
        EXPECT_EQ(atomToSlot(env, values[v], declared[d]), slotFromPointer(atom::pointer<ScriptObject>(values[v])));
      });
      const vm_test::ThrownError asSlot = vm_test::thrownBy(f.core, [&] {
        EXPECT_EQ(f.toplevel->coerce(values[v], declared[d]), values[v]);
      });
      EXPECT_EQ(asArgument.id, accepted ? 0 : 1034) << what;
      EXPECT_EQ(asSlot.id, accepted ? 0 : 1034) << what;
    }
    for (Atom nullForm : {atom::kNullObject, atom::kUndefined}) {
      EXPECT_EQ(atomToSlot(env, nullForm, declared[d]), 0u) << names[d];
      EXPECT_EQ(f.toplevel->coerce(nullForm, declared[d]), atom::kNullObject) << names[d];
    }
  }

  // A typed call from compiled code: vectors described as vectors of
  // objects still meet the callee's element types.
  ScriptObject* gen = f.make(f.genClass);
  constexpr AotArgType kVectorObject = AotArgType::VectorObject;
  const AotArgDescriptor d = word({kObj, kVectorObject, kVectorObject, kVectorObject, AotArgType::VectorInt});
  ArgSlot words[5] = {objWord(gen), 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) words[i + 1] = slotFromPointer(atom::pointer<ScriptObject>(values[i]));
  EXPECT_EQ(aotInvokeEnvToInt(env, d, words), 4);
  words[1] = slotFromPointer(atom::pointer<ScriptObject>(values[kSub]));
  const vm_test::ThrownError e = vm_test::thrownBy(f.core, [&] { static_cast<void>(aotInvokeEnvToInt(env, d, words)); });
  EXPECT_EQ(e.message, "Error #1034: Type Coercion failed: cannot convert __AS3__.vec::Vector.<Sub>@1 to "
                       "__AS3__.vec.Vector.<Base>.");
  f.core->setDebugger(nullptr);
}

}  // namespace
