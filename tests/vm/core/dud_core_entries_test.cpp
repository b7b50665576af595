// tests/vm/core/dud_core_entries_test.cpp: the core instance's entry points
// for its host: stack checks of native code without a method frame and the
// delivery of a pending interrupt (through the regular-expression engine's
// check too), code contexts of frames and objects, running a block's main
// script, early verification, handler-table search, RegExp creation, the
// list of live pools and the debugger, profiler and sampler slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "tests/vm/core/object_model_test_support.h"
#include "tests/vm/core/toplevel_test_support.h"
#include "vm/core/abc_env.h"
#include "vm/core/domain_env.h"
#include "vm/core/function_class.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_frame.h"
#include "vm/core/method_info.h"
#include "vm/core/scope_chain.h"
#include "vm/core/verifier.h"
#include "vm/regexp/regex_memory.h"
#include "vm/regexp/regexp_object.h"

namespace {

using namespace zemplar;
using vm_test::ThrownError;
using vm_test::thrownBy;

// A check fails when the stack position is below the limit. With the largest address as the limit
// the next check fails without any deep recursion, and with 0 it passes.
constexpr std::uintptr_t kEveryPositionIsBelow = std::numeric_limits<std::uintptr_t>::max();

// Registers the toplevel as the thread's native-code toplevel for a scope.
class NativeToplevelScope {
 public:
  // The registration is static and outlives the object, so the destructor has to clear it.
  // Otherwise a later check could find a toplevel whose fixture is gone.
  explicit NativeToplevelScope(Toplevel* toplevel) { DudCore::setCurrentCore(toplevel); }
  ~NativeToplevelScope() { DudCore::setCurrentCore(nullptr); }
};

TEST(DudCoreEntriesTest, StackCheckFailsOnlyForARegisteredToplevelBelowItsLimit) {
  vm_test::ToplevelFixture f;
  f.core->setStackBoundary(kEveryPositionIsBelow);
  // The limit already fails every position, so the missing error shows that the check does nothing
  // while no toplevel is registered.
  EXPECT_FALSE(thrownBy(f.core, [] { DudCore::stackCheck(); }).thrown) << "no toplevel registered";
  {
    NativeToplevelScope native(f.toplevel);
    const ThrownError e = thrownBy(f.core, [] { DudCore::stackCheck(); });
    EXPECT_EQ(e.id, 1023);
    EXPECT_EQ(e.className, "Error");
    // Only the limit changes here and the toplevel stays registered. No address is below 0, so the
    // same call now returns.
    f.core->setStackBoundary(0);
    EXPECT_FALSE(thrownBy(f.core, [] { DudCore::stackCheck(); }).thrown) << "the stack is above the limit";
  }
}

TEST(DudCoreEntriesTest, APendingInterruptReachesTheEngineCheckOnceAsItsOwnError) {
  vm_test::ToplevelFixture f;
  installRegexCoreStackCheck();
  RegexCoreScope scope(f.toplevel);
  f.core->setStackBoundary(0);
  struct Case {
    std::int32_t kind;
    std::int32_t id;
  };
  for (const Case& c : {Case{1, 1502}, Case{2, 1503}}) {
    // Kind 1 arrives as error 1502 and kind 2 as 1503. Setting a kind raises the effective limit
    // to the largest value, so an ordinary limit comparison is enough to notice it.
    f.core->setPendingInterrupt(c.kind);
    EXPECT_EQ(f.core->stackLimit(), kEveryPositionIsBelow) << "the next check fails";
    // A limit set while an interrupt waits is stored without taking effect, because lowering the
    // limit now would hide the interrupt from the next check. The 0x10 comes into force once the
    // error has been delivered.
    f.core->setStackBoundary(0x10);
    EXPECT_EQ(f.core->stackLimit(), kEveryPositionIsBelow) << "while the interrupt is pending";
    const ThrownError e = thrownBy(f.core, [] { static_cast<void>(regexStackCheck()); });
    EXPECT_EQ(e.id, c.id) << "not a stack overflow";
    EXPECT_EQ(f.core->pendingInterrupt(), 0);
    EXPECT_EQ(f.core->stackLimit(), 0x10u) << "the configured limit again";
    bool passed = false;
    EXPECT_FALSE(thrownBy(f.core, [&] { passed = regexStackCheck(); }).thrown) << "delivered once";
    EXPECT_TRUE(passed);
    f.core->setStackBoundary(0);
  }
}

// A block with one script whose initialiser is the test's compiled function.
struct ScriptRun {
  // The initialiser is a plain function pointer and can't capture anything, so it shares static
  // members with the tests. They keep their values from one test to the next, so a test sets
  // thrown before it runs the script.
  static inline ScriptObject* receiver = nullptr;
  static inline Atom thrown = 0;  // non-zero: the initialiser throws it
  static Atom init(MethodEnv* env, ScriptObject* global) {
    receiver = global;
    if (thrown != 0) throwAtom(env->core(), thrown);
    return atom::fromInteger(42);
  }
  // Adapts the generic call form to the signature of init: slot 0 of the list holds the receiver.
  // The cast must name exactly the type of the function bound in SetUp, since calling through
  // another type is undefined.
  static std::uint64_t call(CodeAddress fn, MethodEnv* env, const ArgSlot* list) {
    auto target = reinterpret_cast<Atom (*)(MethodEnv*, ScriptObject*)>(fn);
    return target(env, slotToPointer<ScriptObject>(list[0]));
  }
};

class DudCoreScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 is the script's initialiser, so this binding makes ScriptRun::init run as the main
    // script. The binding is made before the block is loaded.
    m_builder.bind(0, {reinterpret_cast<CodeAddress>(&ScriptRun::init), &ScriptRun::call});
    method = m_builder.method("f");
    m_builder.addScriptTrait(m_builder.methodTrait("f", abc::TraitKind::Method, method));
    klass = m_builder.addClass("A", "Object", {m_builder.methodTrait("m", abc::TraitKind::Method, m_builder.method("m"))});
    pool = f.kept.keepPlain(m_builder.load(f));
    domainEnv = f.kept.keepPlain(new (f.gc) DomainEnv(f.core, pool->domain(), f.toplevel->abcEnv()->domainEnv()));
  }
  ScriptEnv* prepare(CodeContext* context) {
    Toplevel* top = f.toplevel;
    return f.kept.keepPlain(f.core->prepareAbcScripts(pool, domainEnv, top, context));
  }

  // Members are destroyed in reverse order, so the fixture, declared first, outlives the builder
  // and is still there when the builder goes.
  vm_test::ToplevelFixture f;
  vm_test::BlockBuilder m_builder;
  std::uint32_t method = 0;
  std::uint32_t klass = 0;
  PoolObject* pool = nullptr;
  DomainEnv* domainEnv = nullptr;
};

// Stand-ins for the host's code contexts: the core only compares them.
CodeContext* contextNamed(int which) {
  // Eight-byte alignment leaves the low address bits zero, so a frame word can carry
  // kCodeContextBit beside the pointer.
  alignas(8) static char contexts[2][8];
  return reinterpret_cast<CodeContext*>(contexts[which]);
}

// Links a frame in as the innermost one. The word is either a MethodEnv address or a code context
// tagged with kCodeContextBit. The frame belongs to the caller and must be unlinked before it goes
// out of scope.
void pushMethodFrame(DudCore* core, MethodFrame& frame, std::uintptr_t word) {
  frame.previous = core->frames().methodFrames;
  frame.word = word;
  core->frames().methodFrames = &frame;
}

TEST_F(DudCoreScriptTest, CodeContextsOfFramesAndObjects) {
  DudCore* core = f.core;
  ScriptEnv* main = prepare(contextNamed(0));
  EXPECT_EQ(core->codeContext(), nullptr) << "no frames";

  // The old head of the list is remembered so that all four local frames can be dropped in one
  // step further down.
  MethodFrame* const outside = core->frames().methodFrames;
  MethodFrame script, builtin, host, empty;
  // The cast to MethodEnv comes first because a base class address may differ from that of the
  // derived object, and the reader of the word expects a MethodEnv.
  pushMethodFrame(core, script, reinterpret_cast<std::uintptr_t>(static_cast<MethodEnv*>(main)));
  EXPECT_EQ(core->codeContext(), contextNamed(0));
  auto* builtinEnv = new (f.gc) MethodEnv(core, f.builtinPool()->methods.get(0), nullptr);
  pushMethodFrame(core, builtin, reinterpret_cast<std::uintptr_t>(builtinEnv));
  EXPECT_EQ(core->codeContext(), contextNamed(0)) << "builtin code is passed over";
  pushMethodFrame(core, host, reinterpret_cast<std::uintptr_t>(contextNamed(1)) | MethodFrame::kCodeContextBit);
  EXPECT_EQ(core->codeContext(), contextNamed(1));
  // This word holds the tag with a null context. The search goes on to the host frame below it and
  // finds context 1 there, so an empty frame doesn't end the search.
  pushMethodFrame(core, empty, MethodFrame::kCodeContextBit);
  EXPECT_EQ(core->codeContext(), contextNamed(1)) << "a frame without a context is passed over";
  // With the hand-made frames unlinked, the contexts found below can only come from the objects
  // themselves. It also keeps the list from pointing at locals after the test returns.
  core->frames().methodFrames = outside;

  ScriptObject* global = main->initGlobal();
  EXPECT_EQ(core->codeContextOf(global), contextNamed(0));
  EXPECT_EQ(core->codeContextOf(nullptr), nullptr);
  EXPECT_FALSE(core->isCallableObject(global));
  EXPECT_EQ(DudCore::functionCodeContext(global), nullptr) << "not a function";

  // The environment is made over the main script's scope, and functionCodeContext then reports
  // that script's context 0, although codeContextOf gives null for the same function object.
  auto* fEnv = new (f.gc) MethodEnv(pool->methods.get(method), main->scope());
  ScriptObject* function = f.kept.keep(f.toplevel->methodClosureClass()->create(fEnv, global->toAtom()));
  EXPECT_TRUE(core->isCallableObject(function));
  EXPECT_EQ(core->codeContextOf(function), nullptr) << "functions have none of their own";
  EXPECT_EQ(DudCore::functionCodeContext(function), contextNamed(0));
  EXPECT_FALSE(core->isCallableObject(nullptr));
}

TEST_F(DudCoreScriptTest, RunAbcBlockRunsTheMainScriptAndPassesItsExceptionOn) {
  Toplevel* top = f.toplevel;
  ScriptRun::thrown = 0;
  // top is a local copy, so the comparison after the call can tell whether the call put another
  // toplevel in its place.
  const Atom result = f.core->runAbcBlock(pool, domainEnv, top, nullptr);
  EXPECT_EQ(result, atom::fromInteger(42));
  EXPECT_EQ(top, f.toplevel) << "the caller's toplevel";
  ASSERT_NE(ScriptRun::receiver, nullptr);
  EXPECT_NE(ScriptRun::receiver, f.global()) << "a global object of its own";
  EXPECT_EQ(f.core->frames().innermostTryFrame, nullptr);

  // The initialiser now throws the integer atom 7 instead of returning 42. A plain integer makes
  // it easy to see that the very same value comes out, not an error wrapped around it.
  ScriptRun::thrown = atom::fromInteger(7);
  const ThrownError e = thrownBy(f.core, [&] { static_cast<void>(f.core->runAbcBlock(pool, domainEnv, top, nullptr)); });
  // Reset straight after the call, since the static value would otherwise make the next script run
  // throw as well.
  ScriptRun::thrown = 0;
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(e.value, atom::fromInteger(7));
  EXPECT_EQ(f.core->frames().innermostTryFrame, nullptr) << "the region is closed";
  EXPECT_EQ(f.core->frames().methodFrames, nullptr);
}

TEST_F(DudCoreScriptTest, EarlyVerificationVerifiesWhatItCanAndKeepsTheRest) {
  DudCore* core = f.core;
  // The byte is set only while the scripts are prepared, so that verification happens inside
  // prepare. With it cleared again, the queue calls below are the test's own.
  core->setConfigurationByte(DudCore::kVerifyEveryMethodByte, 1);
  static_cast<void>(prepare(nullptr));
  core->setConfigurationByte(DudCore::kVerifyEveryMethodByte, 0);
  EXPECT_TRUE(pool->methods.get(0)->hasFlag(MethodInfo::kVerified)) << "the script's initialiser";
  EXPECT_TRUE(pool->methods.get(method)->hasFlag(MethodInfo::kVerified)) << "a method of the script";
  EXPECT_EQ(core->pendingVerifyTraitsCount(), 0u);
  EXPECT_EQ(core->pendingVerifyMethodCount(), 0u);

  // The class has not been made: its initialiser is verified, its method
  // waits for a declaring scope.
  Traits* a = vm_test::instanceTraits(pool, klass);
  core->queueTraitsForVerify(a);
  core->queueTraitsForVerify(a);
  EXPECT_EQ(core->pendingVerifyTraitsCount(), 1u) << "queued once";
  // Emptying the traits queue verifies the class's initialiser but moves its method to the method
  // queue, so one count drops to 0 while the other rises to 1.
  core->verifyQueued(f.toplevel, nullptr);
  EXPECT_TRUE(a->init()->hasFlag(MethodInfo::kVerified));
  EXPECT_EQ(core->pendingVerifyTraitsCount(), 0u);
  ASSERT_EQ(core->pendingVerifyMethodCount(), 1u);
  // Takes the last entry of the bindings, because A declares a single method and any inherited
  // ones come before it.
  MethodInfo* m = a->getTraitsBindings()->method(a->getTraitsBindings()->methodCount() - 1);
  EXPECT_TRUE(m->hasFlag(MethodInfo::kVerifyQueued));
  EXPECT_FALSE(m->hasFlag(MethodInfo::kVerified));
  core->queueMethodForVerify(m);
  EXPECT_EQ(core->pendingVerifyMethodCount(), 1u) << "already queued";
}

TEST(DudCoreEntriesTest, FindCatchHandlerTakesTheFirstCoveringRecordWhoseTypeAccepts) {
  vm_test::ToplevelFixture f;
  DudCore* core = f.core;
  // The test borrows a builtin method to carry the table. The table is removed again at the end so
  // that the method is left without handlers.
  MethodInfo* method = f.builtinPool()->methods.get(0);
  Traits* errorType = core->builtinTraits(BuiltinType::Error);
  Traits* stringType = core->builtinTraits(BuiltinType::String);
  // A table as the verifier reads it from a body.
  const ExceptionHandler records[3] = {
      {stringType, nullptr, 100, 0, 10},
      {errorType, nullptr, 200, 5, 20},
      {nullptr, nullptr, 300, 0, 30},  // catches everything
  };
  // HandlerTable has room for one record of its own, so three records need space for two more. The
  // memory is scanned by the collector because the records hold Traits pointers.
  auto* table = static_cast<HandlerTable*>(
      f.gc->alloc(sizeof(HandlerTable) + 2 * sizeof(ExceptionHandler), Vxgc::kAllocZeroed | Vxgc::kAllocScanned));
  table->count = 3;
  std::copy(std::begin(records), std::end(records), table->handlers);
  method->setExceptions(table);

  Atom args[1] = {atom::kNullObject};
  auto* errorValue = new (f.gc) Exception(core, f.toplevel->errorClass()->construct(0, args), nullptr);
  auto* text = new (f.gc) Exception(core, vm_test::str(core, "t"), nullptr);
  struct Case {
    const char* name;
    Exception* exception;
    std::int32_t position;
    std::int32_t target;  // 0: none
  };
  // Records are tried in table order and each range excludes its end. An error at 5 lies in 0 to
  // 10, but that record wants a String, so the second one answers with 200. At 20 the range 5 to
  // 20 has just ended and the catch-all gives 300. At 30 that one has ended too.
  const Case cases[] = {
      {"string_in_the_first_range", text, 3, 100},
      {"error_skips_the_string_record", errorValue, 5, 200},
      {"range_end_is_exclusive", errorValue, 20, 300},
      {"past_every_range", text, 30, 0},
      {"before_the_error_range", errorValue, 4, 300},
  };
  for (const Case& c : cases) {
    const ExceptionHandler* h = core->findCatchHandler(method, c.position, c.exception);
    // A target of 0 stands for no handler, which works because none of the three records uses 0 as
    // its target.
    EXPECT_EQ(h != nullptr ? h->target : 0, c.target) << c.name;
  }
  // The same exception at the same position found target 100 above, so the flag alone makes the
  // difference.
  text->setFlags(Exception::kNotCatchable);
  EXPECT_EQ(core->findCatchHandler(method, 3, text), nullptr) << "not catchable";
  EXPECT_EQ(core->findCatchHandler(f.builtinPool()->methods.get(1), 3, errorValue), nullptr) << "no table";

  vm_test::ConsoleCapture console;
  // The capture stream is a local, so it is detached from the core before the test ends. The error
  // at 5 takes the second record, which is why the line names Error as the caught type.
  core->setConsoleStream(&console);
  core->setVerboseFlags(DudCore::kVerboseTraits);
  static_cast<void>(core->findCatchHandler(method, 5, errorValue));
  core->setVerboseFlags(0);
  core->setConsoleStream(nullptr);
  EXPECT_EQ(console.text, "enter " + vm_test::text(core->methodNameToString(method)) + " catch Error\n");
  method->setExceptions(nullptr);
}

TEST(DudCoreEntriesTest, CreateRegExpConstructsThroughTheClass) {
  vm_test::ToplevelFixture f;
  ClassClosure* regexps = f.toplevel->regexpClass();
  auto* r = static_cast<RegExpObject*>(
      f.core->createRegExp(regexps, f.core->newStringLatin1("a+b"), f.core->newStringLatin1("gi")));
  EXPECT_EQ(vm_test::text(r->get_source()), "a+b");
  EXPECT_TRUE(r->get_global());
  EXPECT_TRUE(r->get_ignoreCase());
  // Sharing the class's instance vtable shows that the object was really made as an instance of
  // the class passed in.
  EXPECT_EQ(r->vtable(), regexps->ivtable());
  // A null pattern gives an empty source and null options leave the global flag off.
  auto* plain = static_cast<RegExpObject*>(f.core->createRegExp(regexps, nullptr, nullptr));
  EXPECT_EQ(vm_test::text(plain->get_source()), "");
  EXPECT_FALSE(plain->get_global());
}

// A block loaded and left unreachable, one of its strings kept by the test.
[[gnu::noinline]] String* loadBlockKeepingAString(vm_test::BuiltinCoreFixture& f, vm_test::BlockBuilder& b,
                                                  vm_test::KeptObjects& kept) {
  // The pool pointer stays in this function's own frame. If the function were inlined, a copy
  // might linger in the test's frame and count as a reference.
  PoolObject* pool = b.load(f);
  return kept.keep(pool->getString(pool->stringCount - 1));
}

TEST(DudCoreEntriesTest, APoolLeavesTheLivePoolsWhenTheCollectorFindsItDead) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  const std::uint32_t before = f.core->livePoolCount();
  EXPECT_EQ(before, 1u) << "the builtin block";
  vm_test::BlockBuilder live;
  live.method("a");
  static_cast<void>(kept.keepPlain(live.load(f)));
  vm_test::BlockBuilder dead;
  dead.method("survivingName");
  String* name = loadBlockKeepingAString(f, dead, kept);
  // Copied out before the collection, so the later comparison doesn't depend on memory that the
  // dead pool may have owned. The pool count goes from 1 to 3 and then to 2.
  const std::string text = vm_test::text(name);
  EXPECT_EQ(f.core->livePoolCount(), before + 2);

  vm_test::collectWithoutStack(f.gc);
  EXPECT_EQ(f.core->livePoolCount(), before + 1);
  EXPECT_EQ(vm_test::text(name), text) << "a string of the dead pool lives on";
}

namespace {

// Compares addresses, with the start included and the end excluded. The string must be 8-bit for
// latin1Units to apply, so the loop below tests is8Bit first.
bool unitsWithin(const String* s, const PoolObject* pool) {
  const std::uint8_t* units = s->latin1Units();
  const std::uint8_t* begin = pool->code()->data();
  return units >= begin && units < begin + pool->code()->length();
}

}  // namespace

// The builtin block's bytes are program data, so its new ASCII strings are
// made over them; a content block's bytes belong to its loader and may go
// before the pool, so its strings are copies that outlive them.
TEST(DudCoreEntriesTest, BuiltinStringsBorrowTheBlockAndContentStringsAreCopies) {
  vm_test::BuiltinCoreFixture f;
  vm_test::KeptObjects kept(f.gc);
  PoolObject* builtin = f.builtinPool();
  std::uint32_t borrowed = 0;
  for (std::uint32_t i = 1; i < builtin->stringCount; ++i) {
    String* s = builtin->getString(i);
    // Not every string borrows: one-character strings, wide strings and those whose units lie
    // elsewhere are passed over, so the checks below cover only the borrowed ones.
    if (s->length() < 2 || !s->is8Bit() || !unitsWithin(s, builtin)) continue;
    ++borrowed;
    EXPECT_TRUE(s->isStatic());
    EXPECT_TRUE(std::all_of(s->latin1Units(), s->latin1Units() + s->length(), [](std::uint8_t b) { return b < 0x80; }));
  }
  // Without this count the test would pass even if the loop skipped every string.
  EXPECT_GT(borrowed, builtin->stringCount / 2);

  // Declared outside the block so that it outlives the builder, whose destruction takes the
  // block's bytes with it.
  String* name = nullptr;
  {
    vm_test::BlockBuilder content;
    content.method("nameOfContentOnly");
    PoolObject* pool = content.load(f);
    name = kept.keep(pool->getString(pool->stringCount - 1));
    EXPECT_FALSE(unitsWithin(name, pool));
  }
  EXPECT_EQ(vm_test::text(name), "nameOfContentOnly") << "read after the block's bytes are gone";
}

// A host's core: its own debugger, profiler and sampler.
class HostCore : public DudCore {
 public:
  using DudCore::DudCore;
  Debugger* createDebugger() override { return withDebugger ? vm_test::debuggerStandIn(this) : nullptr; }
  // The address of a member serves as the profiler. The test only compares it and never uses it as
  // an object.
  Profiler* createProfiler() override { return reinterpret_cast<Profiler*>(&profilerToken); }
  // Counts the calls and leaves the making to the base class, so the test can tell a sampler that
  // was never asked for from one that was refused.
  Sampler* createSampler() override {
    ++samplersMade;
    return DudCore::createSampler();
  }
  bool withDebugger = true;
  int samplersMade = 0;
  alignas(8) char profilerToken = 0;
};

TEST(DudCoreEntriesTest, TheBuiltinLoadInstallsTheHostsDebuggerProfilerAndSampler) {
  for (bool withDebugger : {true, false}) {
    vxgc_test::ScopedHeap heap;
    Vxgc::EnterFrame frame;
    auto* gc = new Vxgc::GC(heap.operator->(), Vxgc::CollectorMode::kIncremental);
    {
      Vxgc::GCAutoEnter enter(gc);
      auto* core = new HostCore(gc);
      // Must be set before initBuiltinPool, because the hooks run during that load and
      // createDebugger reads this flag.
      core->withDebugger = withDebugger;
      configureBuiltinAPIs(core);
      initBuiltinPool(core);
      EXPECT_EQ(core->debugger() != nullptr, withDebugger);
      EXPECT_EQ(core->profiler(), reinterpret_cast<Profiler*>(&core->profilerToken));
      EXPECT_EQ(core->samplersMade, withDebugger ? 1 : 0) << "a sampler only under a debugger";
      EXPECT_EQ(core->sampler() != nullptr, withDebugger);
      core->setDebugger(nullptr);
      core->setProfiler(nullptr);
      delete core;
    }
    delete gc;
  }
}

}  // namespace
