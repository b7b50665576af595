// Tests of the player's older-model share: security contexts, pending work,
// deferred calls, function calls and member lookup.
#include "player/core/player_script_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/async_manager.h"
#include "player/core/strict_mode_manager.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using script_core_test::ScriptCoreFixture;
using script_core_test::TestSecurityContext;

TEST(ScriptContextsTest, CurrentContextReachesTheGlobalObjects) {
  ScriptCoreFixture f;
  ScriptObject* global = f.object();
  // The object is put into a global slot directly, because setting a current context also updates
  // the objects held in these slots.
  RCScriptAtom::writeBarrier(nullptr, nullptr, &f.core->m_globalAtoms[0], ScriptCoreFixture::of(global));
  TestSecurityContext a, b;
  f.core->setCurrentSecurityContext(&a);
  EXPECT_EQ(global->getSecurityContext(), &a);
  // Clearing the object's context makes a second update visible. If setting the same context again
  // wrote to the globals, the object would hold &a afterwards instead of null.
  global->setSecurityContext(nullptr);
  f.core->setCurrentSecurityContext(&a);  // already current: untouched
  EXPECT_EQ(global->getSecurityContext(), nullptr);
  f.core->setSecondSecurityContext(&b);
  EXPECT_EQ(global->getSecondSecurityContext(), &b);

  // New objects take both current contexts.
  ScriptObject* fresh = f.object();
  EXPECT_EQ(fresh->getSecurityContext(), &a);
  EXPECT_EQ(fresh->getSecondSecurityContext(), &b);
}

TEST(ScriptContextsTest, ObjectAccessByModeAndVersion) {
  ScriptCoreFixture f;
  TestSecurityContext mine, theirs;
  // The refusal is one-way, from mine to theirs, and it takes effect only when mine becomes the
  // current context. Before that, the same object is open to access.
  mine.refused.insert(&theirs);
  ScriptObject* foreign = f.object();
  foreign->setSecurityContext(&theirs);
  EXPECT_TRUE(f.core->mayAccessObject(foreign, 0));  // no current context
  f.core->setCurrentSecurityContext(&mine);
  EXPECT_FALSE(f.core->mayAccessObject(foreign, 0));
  EXPECT_FALSE(f.core->mayAccessObject(foreign, 1));
  // Mode 2 lets through the object that modes 0 and 1 refuse under the same pair of contexts. A
  // null object passes as well, since it has no context to compare.
  EXPECT_TRUE(f.core->mayAccessObject(foreign, 2));
  EXPECT_TRUE(f.core->mayAccessObject(nullptr, 0));
}

class RootedTestContext : public TestSecurityContext {
 public:
  ScriptThread* rootClip() const override { return root; }
  bool forbidsLevels() const override { return noLevels; }
  ScriptThread* root = nullptr;
  bool noLevels = false;
};

TEST(ScriptContextsTest, RootClipsAndTargetsOfAContext) {
  ScriptCoreFixture f;
  // These addresses point to no real clip. They serve as distinct values to compare, so nothing
  // called in this test may follow them.
  auto* movieRoot = reinterpret_cast<ScriptThread*>(std::uintptr_t(0x1000));
  auto* contentRoot = reinterpret_cast<ScriptThread*>(std::uintptr_t(0x2000));
  f.core->m_rootClip = movieRoot;
  RootedTestContext plain, rooted;
  rooted.root = contentRoot;
  rooted.noLevels = true;
  // The flag decides what happens when a context has no root clip of its own: false gives null,
  // while true falls back to the core's m_rootClip. A context with a root clip answers with that
  // one.
  EXPECT_EQ(f.core->getContextRootClip(false, &plain), nullptr);
  EXPECT_EQ(f.core->getContextRootClip(true, &plain), movieRoot);
  EXPECT_EQ(f.core->getContextRootClip(false, &rooted), contentRoot);
  EXPECT_FALSE(f.core->contextForbidsLevels(nullptr));
  EXPECT_TRUE(f.core->contextForbidsLevels(&rooted));
  // A null context does not mean that there are no limits. The second security context is asked in
  // its place, so the answer for null changes from false to true here.
  f.core->setSecondSecurityContext(&rooted);
  EXPECT_TRUE(f.core->contextForbidsLevels(nullptr));

  // Without a parent, the root gives way to the object's own clip (none here).
  ScriptThread* root = nullptr;
  // The target starts out non-null, so the null expected below shows that the call wrote to it.
  ScriptThread* target = movieRoot;
  f.core->getContextTargets(f.object(), &root, &target, &rooted, false);
  EXPECT_EQ(root, contentRoot);
  EXPECT_EQ(target, nullptr);
  // Asking twice must give the same object, so the data is made once and then kept with a pointer
  // back to its player.
  EXPECT_EQ(f.core->getExternalInterfaceData(), f.core->getExternalInterfaceData());
  EXPECT_EQ(f.core->getExternalInterfaceData()->m_player, f.core.get());
}

// Without a context given or a second one, the level and root-clip
// decisions follow the movie whose code runs, not the root movie.
TEST(ScriptContextsTest, LevelAndRootDecisionsFollowTheRunningMovie) {
  ScriptCoreFixture f;
  auto* rootMovieClip = reinterpret_cast<ScriptThread*>(std::uintptr_t(0x1000));
  auto* loadedClip = reinterpret_cast<ScriptThread*>(std::uintptr_t(0x2000));
  RootedTestContext rootMovie, loaded;
  rootMovie.root = rootMovieClip;
  loaded.root = loadedClip;
  loaded.noLevels = true;
  f.core->m_rootSecurityContext = &rootMovie;
  f.core->m_rootClip = rootMovieClip;
  // Only the address of this variable is used, to identify the movie that runs. Its value has no
  // meaning.
  const int loadedMovie = 0;
  {
    // The running movie's context is in force while this object lives, and its destructor puts the
    // earlier state back. The checks inside the braces therefore see the loaded movie, and those
    // after them see no movie at all.
    const StrictModeManager running(f.core.get(), &loadedMovie, 9, &loaded);
    EXPECT_TRUE(f.core->contextForbidsLevels(nullptr));
    EXPECT_EQ(f.core->getContextRootClip(false, nullptr), loadedClip);
  }
  EXPECT_FALSE(f.core->contextForbidsLevels(nullptr));  // no movie runs
  // The root movie's context does have a root clip, yet it is not consulted when no movie runs.
  // Only the call with the flag set reaches the root clip, through m_rootClip.
  EXPECT_EQ(f.core->getContextRootClip(false, nullptr), nullptr);
  EXPECT_EQ(f.core->getContextRootClip(true, nullptr), rootMovieClip);
  EXPECT_EQ(f.core->m_activeMovieContext, nullptr);
}

class ContextsTestSharedObject : public ScriptSharedObject {
 public:
  explicit ContextsTestSharedObject(std::uintptr_t hiddenOwner) : hiddenOwner(hiddenOwner) {}
  // The owner's address is stored in a disguised form, so this object does not itself look like a
  // reference that keeps the owner alive. Applying hide a second time gives the real address back.
  void* ownerObject() override { return reinterpret_cast<void*>(vxgc_test::hide(reinterpret_cast<void*>(hiddenOwner))); }
  void release() override { released = true; }
  std::uintptr_t hiddenOwner;
  bool released = false;
};

TEST(ScriptContextsTest, SharedObjectsFollowTheirOwners) {
  ScriptCoreFixture f;
  ScriptObject* kept = f.object();
  kept->incrementRef();
  ContextsTestSharedObject live(vxgc_test::hide(kept));
  // The global slot gives the live owner a reference that the collector can follow. The owner of
  // the dead object gets none, and that is the one difference the collection should act on.
  RCScriptAtom::writeBarrier(nullptr, nullptr, &f.core->m_globalAtoms[1], ScriptCoreFixture::of(kept));
  std::uintptr_t hidden;
  {
    ScriptObject* dropped = f.object();
    // The plain pointer exists only inside these braces, and just its hidden form leaves them. A
    // visible copy left on the stack could keep the object alive and make the test fail.
    hidden = vxgc_test::hide(dropped);
  }
  ContextsTestSharedObject dead(hidden);
  f.core->addSharedObject(&live);
  f.core->addSharedObject(&dead);
  // The collection settles which owners are gone. The shared object of the dropped owner is
  // released during it, and the one whose owner is still referenced stays untouched.
  f.fixture->gc->collect(false);
  EXPECT_TRUE(dead.released);
  EXPECT_FALSE(live.released);
  // Balances the reference taken by hand at the start of the test.
  kept->decrementRef();
}

TEST(PendingWorkTest, CallDepthLimit) {
  ScriptCoreFixture f;
  f.core->setCallDepth(255);
  EXPECT_EQ(f.core->m_callDepth, 255);
  EXPECT_FALSE(f.core->m_scriptsAborted);
  // A depth of 255 is accepted. Asking for 256 aborts the scripts and leaves the depth at 255, so
  // the refused value is never stored.
  f.core->setCallDepth(256);
  EXPECT_EQ(f.core->m_callDepth, 255);
  EXPECT_TRUE(f.core->m_scriptsAborted);
}

TEST(PendingWorkTest, HostCommandsGoToTheHostWhileNothingIsPending) {
  ScriptCoreFixture f;
  EXPECT_EQ(f.core->pollDoActions(), 0);
  EXPECT_TRUE(f.core->sendHostCommand("quit", "", false));
  // With nothing pending the command reaches the host during the call, and the pending flag stays
  // clear because there is nothing left to send.
  EXPECT_EQ(f.model.lastCommand, "quit");
  EXPECT_FALSE(f.core->m_hostCommandPending);
}

// A stream operation for the URL stream queue.
class PendingWorkStream : public ASyncStream {
 public:
  const void* owningMovie() override { return nullptr; }
  bool isStopped() override { return false; }
  void stop() override {}
  void cancel(bool) override {}
  void start() override { ++starts; }
  int starts = 0;
};
class PendingWorkOperation : public NetworkASync {
 public:
  PendingWorkOperation(ASyncManager& manager) : NetworkASync(manager, nullptr) { m_managed = false; }
  ASyncStream* getStream() override { return &stream; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  PendingWorkStream stream;
};

TEST(PendingWorkTest, URLStreamsStartAtTheEndOfTheFrame) {
  ScriptCoreFixture f;
  ASyncManager manager;
  f.core->m_asyncManager = &manager;
  PendingWorkOperation open(manager), closed(manager);
  closed.m_closed = true;
  URLStreamQueue& queue = f.core->m_urlStreamQueue;
  queue.append(open.m_id);
  queue.append(closed.m_id);
  // The queue holds ids, not pointers, so an entry may name an operation that does not exist. Such
  // an id is passed over, as is the closed operation, and both still leave the queue.
  queue.append(99999);
  f.core->flushURLStreamQueue(queue, false);
  EXPECT_EQ(open.stream.starts, 1);
  EXPECT_EQ(closed.stream.starts, 0);
  EXPECT_TRUE(queue.isEmpty());
  // The tail pointer has to be cleared along with the nodes. Otherwise the append below would link
  // its entry behind a node that is no longer in the queue.
  EXPECT_EQ(queue.m_lastNode, nullptr);

  queue.append(open.m_id);
  f.core->flushURLStreamQueue(queue, true);  // discarded: nothing starts
  EXPECT_EQ(open.stream.starts, 1);
  EXPECT_TRUE(queue.isEmpty());
}

TEST(DeferredCallTest, HeldCallsAreQueuedAndRunLater) {
  ScriptCoreFixture f;
  std::vector<std::int32_t> received;
  ScriptObject* target = f.object();
  ScriptObject* function = f.native([&](NativeCallInfo& info) {
    for (std::int32_t i = 0; i < info.argc; ++i) received.push_back(info.argv[i].intValue());
    info.result = ScriptAtom(true);
  });
  // A call is put off when the player has a settings manager and its actions manager is on hold,
  // so both are set before the call.
  f.core->m_hasSettingsManager = true;
  f.core->m_actionsManager->m_hold = true;

  ActionScriptStack& stack = f.core->stack();
  stack.push(f.integer(100));  // below the call
  for (std::int32_t v : {3, 2, 1}) stack.push(f.integer(v));  // first argument on top
  EXPECT_EQ(f.core->callFunction(target, nullptr, nullptr, 3, false, function, 0), 0);
  // The three arguments are gone from the stack and one undefined result has taken their place
  // above the caller's 100. The caller can go on as if the function had returned nothing.
  EXPECT_EQ(stack.count(), 2u);
  EXPECT_TRUE(stack.pop().isUndefined());
  ASSERT_EQ(f.core->m_doLaterQueue.size(), 1);
  auto* node = static_cast<DoCallFunctionNode*>(f.core->m_doLaterQueue.get(0));
  // The arguments were pushed as 3, 2, 1 and are kept in call order, so the first one is 1. The
  // deferred run can then pass them on without the original stack.
  EXPECT_EQ(node->m_args[0].intValue(), 1);
  EXPECT_EQ(node->m_args[2].intValue(), 3);
  EXPECT_EQ(f.core->runDoLaterQueue(), 0);  // still held
  EXPECT_TRUE(received.empty());

  f.core->m_actionsManager->m_hold = false;
  // The result is the number of calls that ran. It was 0 while the hold lasted, and the queue kept
  // its entry for this later run.
  EXPECT_EQ(f.core->runDoLaterQueue(), 1);
  EXPECT_EQ(received, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(f.core->m_doLaterQueue.size(), 0);
  EXPECT_EQ(stack.count(), 1u);  // the run leaves the stack as it found it
}

TEST(DeferredCallTest, ObjectsOnlyAHeldCallRefersToSurviveReaps) {
  ScriptCoreFixture f;
  int calls = 0;
  ScriptObject* target = f.object();
  ScriptObject* function = f.native([&](NativeCallInfo&) { ++calls; });
  f.core->m_hasSettingsManager = true;
  f.core->m_actionsManager->m_hold = true;
  EXPECT_EQ(f.core->callFunction(target, nullptr, nullptr, 0, false, function, 0), 0);
  static_cast<void>(f.core->stack().pop());
  // After this the queue's node holds the only references that matter to the receiver and the
  // function. The reap would free them if the node did not keep them alive.
  target = function = nullptr;
  f.fixture->gc->reap(false);
  f.core->m_actionsManager->m_hold = false;
  EXPECT_EQ(f.core->runDoLaterQueue(), 1);
  EXPECT_EQ(calls, 1) << "the receiver and the function were still there";
}

// A deferred call that asks for the queue to run again (as a bridge call's
// notification does) runs each node once and deletes each once.
TEST(DeferredCallTest, ARunAskedForByADeferredCallLeavesTheNodesToTheRunningOne) {
  ScriptCoreFixture f;
  int calls = 0;
  ScriptObject* function = f.native([&](NativeCallInfo& info) {
    ++calls;
    // The queue is already being run when the function asks for it, so the inner request must run
    // nothing and return 0. Otherwise the remaining nodes would be run and deleted by both loops.
    EXPECT_EQ(info.player->runDoLaterQueue(), 0);
    info.player->cancelDoLaterFor(&calls);  // walks entries of nodes already run
  });
  f.core->m_hasSettingsManager = true;
  f.core->m_actionsManager->m_hold = true;
  for (int i = 0; i < 3; ++i) f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0);
  ASSERT_EQ(f.core->m_doLaterQueue.size(), 3);
  // Each of the three deferred calls left an undefined result when it was queued. They are taken
  // off first, so the final count of 0 shows what the run itself leaves behind.
  f.core->stack().pop();
  f.core->stack().pop();
  f.core->stack().pop();
  f.core->m_actionsManager->m_hold = false;
  EXPECT_EQ(f.core->runDoLaterQueue(), 3);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(f.core->m_doLaterQueue.size(), 0);
  EXPECT_FALSE(f.core->m_scriptsAborted);
  EXPECT_EQ(f.core->stack().count(), 0u);
}

TEST(DeferredCallTest, TheListHoldsAtMost2048Calls) {
  ScriptCoreFixture f;
  ScriptObject* function = f.native([](NativeCallInfo&) {});
  f.core->m_hasSettingsManager = true;
  f.core->m_actionsManager->m_hold = true;
  for (int i = 0; i < 2048; ++i) f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0);
  f.core->stack().push(f.integer(5));
  f.core->stack().push(f.integer(6));
  // The list is full, so this call is dropped instead of queued, but its stack effect stays the
  // same. From 2048 earlier results and 2 arguments, the arguments go and one undefined comes
  // back, which makes 2049.
  EXPECT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 2, false, function, 0), 0);
  EXPECT_EQ(f.core->m_doLaterQueue.size(), 2048);
  EXPECT_EQ(f.core->stack().count(), 2049u);  // 2048 results, then the dropped call's
  EXPECT_TRUE(f.core->stack().pop().isUndefined());
}

TEST(ArgumentStackTest, GrowsByDoublingAndPopsUndefinedWhenEmpty) {
  ScriptCoreFixture f;
  ActionScriptStack& stack = f.core->stack();
  for (int i = 0; i < 128; ++i) stack.push(f.integer(i));
  EXPECT_EQ(stack.capacity(), 128u);
  // The stack holds exactly 128 values before this push, so the 129th forces it to grow. Reading
  // index 64 afterwards checks that the older values came along, and index 129 is the first one
  // past the end.
  stack.push(f.integer(128));
  EXPECT_EQ(stack.capacity(), 256u);
  EXPECT_EQ(stack.at(64).intValue(), 64);
  EXPECT_TRUE(stack.at(129).isUndefined());
  for (int i = 0; i < 129; ++i) stack.pop();
  EXPECT_TRUE(stack.pop().isUndefined());
  EXPECT_EQ(stack.count(), 0u);
}

TEST(FunctionCallTest, NativesReceiveStackedArgumentsAndUndefined) {
  ScriptCoreFixture f;
  std::vector<std::uint32_t> kinds;
  ScriptObject* function = f.native([&](NativeCallInfo& info) {
    for (std::int32_t i = 0; i < info.argc; ++i) kinds.push_back(info.argv[i].kind());
    info.result = f.integer(9);
  });
  f.core->stack().push(f.integer(1));
  // The call claims two arguments while the stack holds one. The native is told of a single
  // argument, so it cannot read below the bottom of the stack.
  EXPECT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 2, false, function, 0), 1);
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{ScriptAtom::kInt}));  // the count is cut to the stack
  EXPECT_EQ(f.core->stack().pop().intValue(), 9);

  // Found by name on the this object.
  ScriptObject* receiver = f.object();
  receiver->setMember(f.name("run"), ScriptCoreFixture::of(function), 0);
  f.core->stack().push(f.integer(1));
  ScriptAtom name = f.name("run");
  // No function is passed, so the name is looked up on the receiver and the member found there is
  // called.
  EXPECT_EQ(f.core->callFunction(receiver, nullptr, &name, 1, false, nullptr, 0), 1);
  EXPECT_EQ(f.core->stack().pop().intValue(), 9);

  // A name that is not a member leaves exactly one undefined.
  ScriptAtom missing = f.name("missing");
  f.core->stack().push(f.integer(4));
  EXPECT_EQ(f.core->callFunction(receiver, nullptr, &missing, 1, false, nullptr, 0), 0);
  EXPECT_EQ(f.core->stack().count(), 1u);
  EXPECT_TRUE(f.core->stack().pop().isUndefined());
}

TEST(FunctionCallTest, TheDepthLimitAbortsTheNestedCall) {
  ScriptCoreFixture f;
  int calls = 0;
  // The pointer is declared ahead of the native because the lambda captures it by reference to
  // call itself. It is assigned before the first call, so the lambda sees the finished function.
  ScriptObject* function = nullptr;
  function = f.native([&](NativeCallInfo& info) {
    ++calls;
    info.player->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0);
  });
  f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0);
  EXPECT_EQ(calls, 255);  // the 256th nested call aborts instead of calling
  EXPECT_TRUE(f.core->m_scriptsAborted);
  // The abort outlasts the calls that caused it. Even a call from the outermost level returns 0
  // without running the function, until the flag is cleared.
  EXPECT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0), 0);
  EXPECT_EQ(calls, 255);
}

TEST(FunctionCallTest, ConstructorsMarkTheirObjectsByVersion) {
  ScriptCoreFixture f;
  ScriptObject* proto = f.object();
  ScriptObject* constructor = f.native([](NativeCallInfo&) {});
  constructor->setMember(f.name("prototype"), ScriptCoreFixture::of(proto), 0);
  struct Case {
    std::uint8_t version;
    bool hasConstructor;
  };
  // Version 5 gives the new object a "constructor" member in addition to "__constructor__", while
  // version 7 gives it the second one only. The prototype is taken from the constructor in both
  // cases.
  for (const Case c : {Case{5, true}, Case{7, false}}) {
    f.core->m_rootSwfVersion = c.version;
    ASSERT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 0, true, constructor, 0), 1);
    ScriptObjectBase* made = f.core->stack().pop().object();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getPrototypeObject(), proto);
    ScriptSlot* internal = made->findSlot(f.name("__constructor__"), true);
    ASSERT_NE(internal, nullptr) << int(c.version);
    EXPECT_EQ(internal->m_attributes, 0x81u);
    EXPECT_EQ(made->findSlot(f.name("constructor"), true) != nullptr, c.hasConstructor) << int(c.version);
  }
}

// DefineFunction2 definition bytes: parameters, registers, flags, body.
std::vector<std::uint8_t> functionTestDefinition(std::uint16_t flags) {
  // Two-byte values are stored low byte first, so flags of 0x8 become the bytes 8, 0. The name "a"
  // ends with a zero byte, and the body length of 1 has to match the single byte that follows it.
  return {1, 0,       // one parameter
          3,          // three registers
          std::uint8_t(flags), std::uint8_t(flags >> 8),
          0, 'a', 0,  // parameter "a" in no register
          1, 0,       // one byte of body
          0};
}

TEST(FunctionCallTest, ArgumentsAreBuiltOnceOnFirstRead) {
  ScriptCoreFixture f;
  const std::vector<std::uint8_t> code = functionTestDefinition(0);
  ScriptObject* function = f.object();
  function->setFunctionDefinition({code.data(), std::uint32_t(code.size()), true, 7, nullptr}, ScriptAtom());
  std::vector<ScriptAtom> reads;
  bool hadProperty = false;
  // The callback runs when the function's context is queued and does what the body would do. No
  // interpreter takes part, so the body byte of the definition is never executed.
  f.model.onQueue = [&](ActionContext* context) {
    ScriptObjectBase* locals = context->m_locals.object();
    // The flag is set anew at each queued call and not just raised. That lets the last check of
    // this test, where the arguments are suppressed, see false after it has been true.
    hadProperty = locals->findSlot(f.name("arguments"), true) != nullptr;
    if (!hadProperty) return;
    ScriptAtom value;
    // Reading twice shows when the object is made: if each read built a new one, the two values
    // would not be equal.
    for (int i = 0; i < 2; ++i) {
      f.core->getMember(locals, f.name("arguments"), value, 0, nullptr);
      reads.push_back(value);
    }
    locals->setMember(f.name("arguments"), f.integer(5), 0);  // runs the setter
    f.core->getMember(locals, f.name("arguments"), value, 0, nullptr);
    reads.push_back(value);
    ScriptAtom a;
    // The parameter is read after "arguments" has been overwritten, and it must still hold the 42
    // that the caller pushed.
    f.core->getMember(locals, f.name("a"), a, 0, nullptr);
    reads.push_back(a);
  };
  f.core->stack().push(f.integer(42));
  EXPECT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 1, false, function, 0), 1);
  ASSERT_TRUE(hadProperty);
  ASSERT_EQ(reads.size(), 4u);
  ScriptObjectBase* arguments = reads[0].object();
  ASSERT_NE(arguments, nullptr);
  EXPECT_EQ(reads[1], reads[0]);
  EXPECT_EQ(reads[2].intValue(), 5);
  EXPECT_EQ(reads[3].intValue(), 42);
  ScriptSlot* callee = arguments->findSlot(f.name("callee"), true);
  ASSERT_NE(callee, nullptr);
  // The arguments object leads back to the function that was called, through its "callee" member.
  EXPECT_EQ(callee->m_value.get().object(), function);
  EXPECT_EQ(f.core->m_currentActionContext, nullptr);  // no interpreter: popped at once

  // Suppressed arguments make no property.
  const std::vector<std::uint8_t> suppressed = functionTestDefinition(0x8);
  function->setFunctionDefinition({suppressed.data(), std::uint32_t(suppressed.size()), true, 7, nullptr},
                                  ScriptAtom());
  f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0);
  EXPECT_FALSE(hadProperty);
}

TEST(FunctionCallTest, TruncatedDefinitionsMarkTheContentCorrupt) {
  ScriptCoreFixture f;
  // The bytes break off after the first half of the flags, so the reader runs out before it gets
  // to any parameter name. It must stop at the given size and not read on.
  const std::uint8_t code[] = {2, 0, 3, 0};  // two parameters promised, none there
  ScriptObject* function = f.object();
  function->setFunctionDefinition({code, sizeof code, true, 7, nullptr}, ScriptAtom());
  EXPECT_EQ(f.core->callFunction(nullptr, nullptr, nullptr, 0, false, function, 0), 0);
  EXPECT_TRUE(f.core->m_corruptContent);
}

// Every way through a call takes its arguments and leaves exactly one result
// in their place, whether or not anything ran.
TEST(FunctionCallTest, EveryPathLeavesOneResultInPlaceOfItsArguments) {
  const std::vector<std::uint8_t> code = functionTestDefinition(0);
  enum class Callee { kNative, kScript, kPlainObject };
  struct Case {
    const char* name;
    Callee callee;
    std::function<void(PlayerScriptCore&)> before;
    std::int32_t result;  // -1: undefined
  };
  // The last column is the result expected on top of the stack. Only the first row runs a function
  // that sets one. The two limit rows differ in the counter they fill: one sets the nesting to the
  // limit itself, the other sets the depth to one less, so that raising it for the call reaches
  // the limit.
  const Case cases[] = {
      {"native", Callee::kNative, [](PlayerScriptCore&) {}, 9},
      {"script_defined_without_interpreter", Callee::kScript, [](PlayerScriptCore&) {}, -1},
      {"not_a_function", Callee::kPlainObject, [](PlayerScriptCore&) {}, -1},
      {"scripts_aborted", Callee::kNative, [](PlayerScriptCore& p) { p.m_scriptsAborted = true; }, -1},
      {"nesting_at_the_limit", Callee::kNative, [](PlayerScriptCore& p) { p.m_actionNesting = p.m_callDepthLimit; },
       -1},
      {"depth_raised_to_the_limit", Callee::kNative,
       [](PlayerScriptCore& p) { p.m_callDepth = std::uint16_t(p.m_callDepthLimit - 1); }, -1},
      {"script_defined_aborted", Callee::kScript, [](PlayerScriptCore& p) { p.m_scriptsAborted = true; }, -1},
  };
  for (const Case& c : cases) {
    // A new core for each row is needed because an abort or a raised counter would carry over into
    // the next one.
    ScriptCoreFixture f;
    ScriptObject* function = nullptr;
    switch (c.callee) {
      case Callee::kNative: function = f.native([&](NativeCallInfo& info) { info.result = f.integer(9); }); break;
      case Callee::kScript:
        function = f.object();
        function->setFunctionDefinition({code.data(), std::uint32_t(code.size()), true, 7, nullptr}, ScriptAtom());
        break;
      case Callee::kPlainObject: function = f.object(); break;
    }
    c.before(*f.core);
    ActionScriptStack& stack = f.core->stack();
    stack.push(f.integer(100));  // the caller's own value below the call
    for (std::int32_t v : {2, 1}) stack.push(f.integer(v));
    // The return value differs between the paths and is ignored here. What they have in common is
    // the stack: two arguments off, one result on.
    static_cast<void>(f.core->callFunction(nullptr, nullptr, nullptr, 2, false, function, 0));
    // The count must be 2, the result and the caller's 100. An argument left behind would make it
    // larger, and a missing result would make it 1.
    ASSERT_EQ(stack.count(), 2u) << c.name;
    const ScriptAtom result = stack.pop();
    if (c.result < 0)
      EXPECT_TRUE(result.isUndefined()) << c.name;
    else
      EXPECT_EQ(result.intValue(), c.result) << c.name;
    EXPECT_EQ(stack.pop().intValue(), 100) << c.name;
  }
}

// Scripts aborted while a native call is prepared (here by the getter of the
// constructor's prototype) leave the call depth as it was: once the frame
// ends and scripts run again, no depth is left over from the aborted call.
TEST(FunctionCallTest, AnAbortedNativeCallLeavesTheCallDepth) {
  ScriptCoreFixture f;
  ScriptObject* aborting = f.native([](NativeCallInfo& info) { info.player->abortScripts(); });
  ScriptObject* constructor = f.native([](NativeCallInfo&) {});
  // Making an object with this constructor reads its prototype first, and that read runs the
  // getter. The abort thus comes after the call was accepted but before the constructor's own code
  // runs.
  constructor->setAccessor(f.name("prototype"), ScriptCoreFixture::of(aborting), ScriptAtom(), 0);
  ASSERT_EQ(f.core->m_callDepth, 0);
  static_cast<void>(f.core->callFunction(nullptr, nullptr, nullptr, 0, true, constructor, 0));
  EXPECT_TRUE(f.core->m_scriptsAborted);
  EXPECT_EQ(f.core->stack().count(), 1u);
  // The depth must not have been raised for a call that never ran. A leftover step here would add
  // up over many aborted calls and bring the limit closer each time.
  EXPECT_EQ(f.core->m_callDepth, 0);
}

// Getters, setters and "__resolve" that are script-defined or no function at
// all never take the caller's values off the stack.
TEST(FunctionCallTest, AccessorsAndResolveLeaveTheCallersValues) {
  ScriptCoreFixture f;
  const std::vector<std::uint8_t> code = functionTestDefinition(0);
  ScriptObject* scriptFunction = f.object();
  scriptFunction->setFunctionDefinition({code.data(), std::uint32_t(code.size()), true, 7, nullptr}, ScriptAtom());
  ScriptObject* notAFunction = f.object();
  ActionScriptStack& stack = f.core->stack();
  // The same object serves as getter, setter and "__resolve" in turn, once as a script-defined
  // function and once as an object that cannot be called.
  for (ScriptObject* accessor : {scriptFunction, notAFunction}) {
    ScriptObject* o = f.object();
    o->setAccessor(f.name("p"), ScriptCoreFixture::of(accessor), ScriptCoreFixture::of(accessor), 0);
    stack.push(f.integer(7));
    // The output starts as 1, so an undefined result shows that the lookup wrote to it. The
    // property still counts as found, although its getter gave no value.
    ScriptAtom out = f.integer(1);
    EXPECT_TRUE(f.core->getMember(o, f.name("p"), out, 0, nullptr));
    EXPECT_TRUE(out.isUndefined());
    EXPECT_TRUE(o->setMember(f.name("p"), f.integer(3), 0));
    ScriptObject* resolving = f.object();
    resolving->setMember(f.name("__resolve"), ScriptCoreFixture::of(accessor), 0);
    resolving->setResolveFunction(true);
    EXPECT_TRUE(f.core->getMember(resolving, f.name("missing"), out, PlayerScriptCore::kLookupResolve, nullptr));
    EXPECT_TRUE(out.isUndefined());
    // Three calls were attempted without arguments, a read, a write and a resolve, and each could
    // have taken one value too many. The 7 pushed before them must be the only value left.
    ASSERT_EQ(stack.count(), 1u);
    EXPECT_EQ(stack.pop().intValue(), 7);
  }
}

TEST(MemberLookupTest, VersionBitsHideMembers) {
  ScriptCoreFixture f;
  ScriptObject* o = f.object();
  o->setMember(f.name("modern"), f.integer(1), kSlotSwf6Up);
  // Storing a value clears 0x100: the bit is set on the slot afterwards.
  o->setMember(f.name("legacy"), f.integer(2), 0);
  o->findSlot(f.name("legacy"), true)->setFlags(kSlotSwf5Down);
  struct Case {
    std::uint8_t version;
    const char* name;
    bool found;
  };
  // Version 0 in this table means that the lookup is made outside any version scope. Those rows
  // give the same answers as version 6: "modern" is found and "legacy" is hidden.
  const Case cases[] = {{5, "modern", false}, {6, "modern", true},  {5, "legacy", true},
                        {6, "legacy", false}, {0, "legacy", false}, {0, "modern", true}};
  for (const Case& c : cases) {
    ScriptAtom out;
    bool found = false;
    if (c.version == 0)
      found = f.core->getMember(o, f.name(c.name), out, 0, nullptr);
    else
      f.inVersion(c.version, [&] { found = f.core->getMember(o, f.name(c.name), out, 0, nullptr); });
    EXPECT_EQ(found, c.found) << c.name << " in SWF " << int(c.version);
  }
}

TEST(MemberLookupTest, PrototypeWalkAndOwner) {
  ScriptCoreFixture f;
  ScriptObject* base = f.object();
  // The argument is the new object's prototype, so "shared" is not a member of derived itself and
  // must be found one step up.
  ScriptObject* derived = static_cast<ScriptObject*>(f.core->newScriptObject(base));
  base->setMember(f.name("shared"), f.integer(3), 0);
  ScriptAtom out;
  ScriptObjectBase* owner = nullptr;
  // With this flag the lookup also reports the object that holds the member. That is base and not
  // derived, where the search began.
  EXPECT_TRUE(f.core->getMember(derived, f.name("shared"), out, PlayerScriptCore::kLookupReportOwner, &owner));
  EXPECT_EQ(out.intValue(), 3);
  EXPECT_EQ(owner, base);
  EXPECT_TRUE(f.core->getMember(derived, f.name("__proto__"), out, 0, nullptr));
  EXPECT_EQ(out.object(), base);
  // "_global" in SWF 5 code is an ordinary member.
  derived->setMember(f.name("_global"), f.integer(8), 0);
  f.inVersion(5, [&] { EXPECT_TRUE(f.core->getMember(derived, f.name("_global"), out, 0, nullptr)); });
  EXPECT_EQ(out.intValue(), 8);
}

TEST(MemberLookupTest, GetterRecursionStopsAtItsLimit) {
  ScriptCoreFixture f;
  ScriptObject* o = f.object();
  int calls = 0;
  ScriptObject* getter = f.native([&](NativeCallInfo& info) {
    ++calls;
    ScriptAtom inner;
    info.player->getMember(info.thisObject, f.name("self"), inner, 0, nullptr);
    info.result = inner;
  });
  o->setAccessor(f.name("self"), ScriptCoreFixture::of(getter), ScriptAtom(), 0);
  ScriptAtom out;
  EXPECT_TRUE(f.core->getMember(o, f.name("self"), out, 0, nullptr));
  // Each call of the getter reads the same property again. The getter runs 65 times, and the read
  // made inside the last call gets the stored value instead of another call. That undefined is
  // then handed back through all the levels.
  EXPECT_EQ(calls, 65);
  EXPECT_TRUE(out.isUndefined());  // the stored value of an accessor property
  // Reaching this limit only ends the recursion. Scripts go on running, unlike when the general
  // call depth runs out.
  EXPECT_FALSE(f.core->m_scriptsAborted);
}

TEST(MemberLookupTest, ResolveIsCalledOnceForAMissingName) {
  ScriptCoreFixture f;
  ScriptObject* o = f.object();
  std::vector<std::string> asked;
  ScriptObject* resolve = f.native([&](NativeCallInfo& info) {
    asked.push_back(script_core_test::atomText(info.argv[0]));
    info.result = f.integer(11);
  });
  o->setMember(f.name("__resolve"), ScriptCoreFixture::of(resolve), 0);
  o->setResolveFunction(true);
  // The "__resolve" function sits on the prototype and not on the object that is asked, so the
  // lookup has to find it along the chain.
  ScriptObject* child = static_cast<ScriptObject*>(f.core->newScriptObject(o));
  ScriptAtom out;
  EXPECT_FALSE(f.core->getMember(child, f.name("nowhere"), out, 0, nullptr));  // flag bit 0 clear
  EXPECT_TRUE(f.core->getMember(child, f.name("nowhere"), out, PlayerScriptCore::kLookupResolve, nullptr));
  EXPECT_EQ(out.intValue(), 11);
  // The missing name is passed as the argument, and one entry shows that neither the lookup
  // without the flag nor the walk up the chain called the function again.
  EXPECT_EQ(asked, (std::vector<std::string>{"nowhere"}));
  EXPECT_EQ(f.core->stack().count(), 0u);
}

TEST(MemberLookupTest, AnEndlessPrototypeChainAbortsScripts) {
  ScriptCoreFixture f;
  ScriptObject* a = f.object();
  ScriptObject* b = static_cast<ScriptObject*>(f.core->newScriptObject(a));
  // Now a leads to b and b back to a. A walk that waits for a null prototype would never end, so
  // the lookup has to limit its steps, and it aborts the scripts when it gives up.
  a->setPrototype(ScriptCoreFixture::of(b));
  ScriptAtom out;
  EXPECT_FALSE(f.core->getMember(a, f.name("nothing"), out, 0, nullptr));
  EXPECT_TRUE(f.core->m_scriptsAborted);
}

TEST(MemberLookupTest, InaccessibleObjectsAnswerUndefined) {
  ScriptCoreFixture f;
  TestSecurityContext mine, theirs;
  mine.refused.insert(&theirs);
  ScriptObject* o = f.object();
  o->setMember(f.name("secret"), f.integer(1), 0);
  o->setSecurityContext(&theirs);
  f.core->setCurrentSecurityContext(&mine);
  // The preset 3 shows that a refused lookup overwrites the output. The caller gets undefined and
  // false, the same as for a member that does not exist.
  ScriptAtom out = f.integer(3);
  EXPECT_FALSE(f.core->getMember(o, f.name("secret"), out, 0, nullptr));
  EXPECT_TRUE(out.isUndefined());
}

}  // namespace

namespace {

// Scopes and paths of a model with two named clips: "outer" holds "inner".
class VariableTestModel : public script_core_test::TestModel {
 public:
  void buildScopeList(PlayerScriptCore&, ScriptThread*, std::vector<ScriptObjectBase*>& out) override {
    out = scopes;
  }
  ScriptObjectBase* resolvePathFrom(PlayerScriptCore&, ScriptObjectBase* start, const char* path,
                                    ScriptThread*) override {
    // Each path is recorded as it arrives, so the test can check what the core passes on after
    // splitting a name at its colon.
    paths.push_back(path);
    return std::string(path) == "outer/inner" ? inner : nullptr;
  }
  ScriptThread* resolveThreadPath(PlayerScriptCore&, ScriptThread*, const char* path) override {
    paths.push_back(path);
    return std::string(path) == "outer/inner" ? innerThread : nullptr;
  }
  std::vector<ScriptObjectBase*> scopes;
  ScriptObjectBase* inner = nullptr;
  ScriptThread* innerThread = nullptr;
  std::vector<std::string> paths;
};

TEST(VariableLookupTest, ScopesSlashPathsAndSeparators) {
  vxgc_test::CollectorFixture collector;
  // The core is given a pointer to this model, so the model is declared first and outlives it.
  VariableTestModel model;
  PlayerScriptCore core(collector.gc, &model);
  auto name = [&](const char* text) { return core.names().constant(text); };
  auto* local = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  auto* global = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  auto* inner = static_cast<ScriptObject*>(core.newScriptObject(nullptr));
  // The order is the search order. "score" is missing from the first scope, so the lookup must go
  // on to the second and report that object as the owner.
  model.scopes = {local, global};
  model.inner = inner;
  ScriptAtom one, two;
  one.setInt(1, core);
  two.setInt(2, core);
  global->setMember(name("score"), one, 0);
  inner->setMember(name("speed"), two, 0);

  ScriptAtom out;
  ScriptObjectBase* owner = nullptr;
  EXPECT_TRUE(core.getVariable(nullptr, name("score"), out, &owner, PlayerScriptCore::kLookupReportOwner));
  EXPECT_EQ(out.intValue(), 1);
  EXPECT_EQ(owner, global);
  EXPECT_FALSE(core.getVariable(nullptr, name("absent"), out, nullptr, 0));

  // A slash path names a clip; no clip there gives false.
  EXPECT_FALSE(core.getVariable(nullptr, name("outer/inner"), out, nullptr, 0));
  EXPECT_EQ(model.paths.back(), "outer/inner");
  // With a colon the name splits into the path and the variable.
  EXPECT_TRUE(core.getVariable(nullptr, name("outer/inner:speed"), out, nullptr, 0));
  EXPECT_EQ(out.intValue(), 2);
  EXPECT_EQ(model.paths.back(), "outer/inner");
  EXPECT_FALSE(core.getProperty(nullptr, 4, out));
}

TEST(ScriptContextsTest, AtomArraysBeyondTheLimitAreTooLarge) {
  ScriptCoreFixture f;
  // The new atoms can be read without being set first, and each starts as undefined.
  ScriptAtom* atoms = f.core->newAtomArray(3);
  EXPECT_TRUE(atoms[2].isUndefined());
  // The heap's abort unwinds to the frame the entry opened.
  EXPECT_FALSE(f.fixture->frame->run([&] { f.core->newAtomArray(1073741824u); }));
  EXPECT_EQ(Vxgc::GCHeap::getInstance()->getStatus(), Vxgc::MemoryStatus::kAbort);
}

}  // namespace

namespace {

using script_core_test::ScriptCoreFixture;

// A setter on the index an append writes that appends itself: the inner
// append takes the next index, both elements stay, and the length counts
// both.
TEST(OlderArrayTest, AnAppendWhoseSetterAppendsKeepsBothElements) {
  ScriptCoreFixture f;
  auto* array = static_cast<ScriptObject*>(f.core->newArrayObject());
  // The flag lets the setter append once. It is raised before the inner append, so a setter
  // reached again from there returns at once.
  bool appended = false;
  ScriptObject* setter = f.native([&](NativeCallInfo&) {
    if (appended) return;
    appended = true;
    array->appendElement(f.integer(2));
  });
  // The getter is left empty and the setter is given as a tagged object pointer, built from the
  // address and the object tag.
  array->setAccessor(f.name("0"), ScriptAtom(), ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(setter) |
                                                                     ScriptAtom::kTagObject),
                     0);
  // Defining the accessor made element 0 and raised the length: the length
  // goes back to 0 with the accessor slot kept.
  array->storeValue(array->findSlotByName("length"), f.integer(0));
  // The outer append writes index 0, which runs the setter, and the setter's own append must then
  // get index 1. For that the length has to be raised before the value is stored; raised
  // afterwards, both appends would pick index 0 and one element would be lost.
  array->appendElement(f.integer(1));
  ASSERT_TRUE(appended);
  EXPECT_EQ(array->m_length, 2);
  ASSERT_NE(array->findSlotByName("1"), nullptr) << "the setter's element";
  EXPECT_EQ(array->findSlotByName("1")->m_value.get().intValue(), 2);
  // The length is held both in a field and in a "length" slot that scripts can read, and the two
  // must agree after the nested append.
  EXPECT_EQ(array->findSlotByName("length")->m_value.get().intValue(), 2);
}

}  // namespace
