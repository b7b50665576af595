// tests/vm/runtime/compiled_frames_test.cpp: the frame and exception protocol
// of compiled code. Hand-written compiled methods call one another; a value
// thrown two calls down is caught by the method with a try block, which finds
// the method-frame list, the scratch top and the handler chain as they were at
// its entry, while the method in between runs none of its remaining code.
#include "vm/runtime/compiled_frames.h"

#include <gtest/gtest.h>

#include "tests/vm/core/core_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/method_env.h"
#include "vm/core/vm_error.h"

namespace {

using namespace zemplar;

struct Observed {
  bool middleResumed = false;
  bool innerClauseRan = false;
  bool caught = false;
  Atom caughtValue = 0;
  MethodFrame* framesInCatch = nullptr;
  char* scratchInCatch = nullptr;
  CompiledHandler* chainInCatch = nullptr;
  CompiledHandler* chainInBody = nullptr;
  ExceptionFrame* tryFrameInCatch = nullptr;
};

struct Methods {
  vm_test::CoreFixture& f;
  Observed& seen;
  MethodEnv* outerEnv;
  MethodEnv* middleEnv;
  MethodEnv* innerEnv;

  // Innermost: has a try block whose clause accepts only strings, then throws
  // an integer from inside it, so its clause passes the value on.
  void inner() {
    MethodFrame frame;
    aotEnterFrame(innerEnv, &frame);
    CompiledTryScope handlers(innerEnv);
    try {
      Vxgc::ScratchMark mark;
      f.gc->allocaPush(3000, &mark);  // left to the catching site to release
      aotThrow(innerEnv, atom::fromInteger(42));
    } catch (const ThrownException&) {
      handlers.beginCatch();
      seen.innerClauseRan = true;
      if (!atom::is(aotCaughtExceptionAtom(innerEnv), AtomKind::String)) aotRethrow(innerEnv);
      handlers.reopen();
    }
    handlers.close();
    aotExitFrame(innerEnv, &frame);
  }

  // No try block: an exception leaves it without running any more of it.
  void middle() {
    MethodFrame frame;
    aotEnterFrame(middleEnv, &frame);
    Vxgc::ScratchMark mark;
    f.gc->allocaPush(5000, &mark);  // a chunk of its own
    inner();
    seen.middleResumed = true;
    Vxgc::GC::allocaRelease(mark);
    aotExitFrame(middleEnv, &frame);
  }

  void outer() {
    MethodFrame frame;
    aotEnterFrame(outerEnv, &frame);
    char* scratchAtEntry = f.gc->getScratchTop();
    CompiledTryScope handlers(outerEnv);
    seen.chainInBody = compiledHandlerChain();
    try {
      middle();
    } catch (const ThrownException&) {
      handlers.beginCatch();
      seen.caught = true;
      seen.caughtValue = aotCaughtExceptionAtom(outerEnv);
      seen.framesInCatch = f.core->frames().methodFrames;
      seen.scratchInCatch = f.gc->getScratchTop();
      seen.chainInCatch = compiledHandlerChain();
      seen.tryFrameInCatch = f.core->frames().innermostTryFrame;
      EXPECT_EQ(seen.framesInCatch, &frame);
      EXPECT_EQ(seen.scratchInCatch, scratchAtEntry);
      handlers.reopen();
    }
    handlers.close();
    aotExitFrame(outerEnv, &frame);
  }
};

TEST(CompiledFramesTest, TryBlockCatchesValueThrownTwoCallsDown) {
  vm_test::CoreFixture f;
  Observed seen;
  auto env = [&] { return new (f.gc) MethodEnv(f.core, nullptr, nullptr); };
  Methods m{f, seen, env(), env(), env()};
  ExceptionFrame* outerTry = f.core->frames().innermostTryFrame;

  m.outer();

  EXPECT_TRUE(seen.caught);
  EXPECT_EQ(seen.caughtValue, atom::fromInteger(42));
  EXPECT_TRUE(seen.innerClauseRan) << "the inner clause saw the value and passed it on";
  EXPECT_FALSE(seen.middleResumed) << "the method without try blocks ran none of its remaining code";
  EXPECT_EQ(seen.chainInCatch, seen.chainInBody) << "the catching method's handler is innermost again";
  EXPECT_NE(seen.chainInCatch, nullptr);
  EXPECT_EQ(seen.tryFrameInCatch, outerTry) << "the exception-frame chain is back at the caller's";
  // After the outer method returns, everything is as before the call.
  EXPECT_EQ(f.core->frames().methodFrames, nullptr);
  EXPECT_EQ(f.core->frames().innermostTryFrame, outerTry);
  EXPECT_EQ(compiledHandlerChain(), nullptr);
}

TEST(CompiledFramesTest, NativeFramesNestAndRestoreOnCatch) {
  vm_test::CoreFixture f;
  CoreFrames& frames = f.core->frames();
  MethodFrame outerMethod;
  frames.methodFrames = &outerMethod;
  ExceptionFrame outer;
  outer.beginTry(f.core);
  EXPECT_EQ(frames.innermostTryFrame, &outer);
  EXPECT_EQ(outer.catchKind(), ExceptionFrame::kCatchKindOpen);
  try {
    ExceptionFrame inner;
    inner.beginTry(f.core);
    MethodFrame deeper;
    frames.methodFrames = &deeper;
    throwAtom(f.core, atom::kTrue);
  } catch (const ThrownException& e) {
    EXPECT_EQ(frames.innermostTryFrame, &outer) << "the unwound inner frame unlinked itself";
    outer.beginCatch();
    EXPECT_EQ(frames.innermostTryFrame, nullptr);
    EXPECT_EQ(frames.methodFrames, &outerMethod);
    EXPECT_EQ(e.exception(), frames.exceptionBeingThrown);
    EXPECT_EQ(e.exception()->atom(), atom::kTrue);
  }
  EXPECT_FALSE(outer.isOpen());
  frames.methodFrames = nullptr;
}

TEST(CompiledFramesDeathTest, CompiledFrameWithoutHandlerAborts) {
  EXPECT_DEATH(
      {
        vm_test::CoreFixture f;
        ExceptionFrame frame;
        frame.beginCompiledTry(f.core);
        throwAtom(f.core, atom::kUndefined);
      },
      "");
}

TEST(CompiledFramesTest, NullChecksRaiseTypeErrors) {
  vm_test::CoreFixture f;
  auto* env = new (f.gc) MethodEnv(f.core, nullptr, nullptr);
  struct Case {
    Atom value;
    std::int32_t id;  // 0: returns
  };
  const Case cases[] = {{0, 1009}, {atom::kNullObject, 1009}, {atom::kNullNamespace, 1009},
                        {atom::kUndefined, 1010}, {atom::kFalse, 0}, {atom::fromInteger(0), 0}};
  for (const Case& c : cases) {
    try {
      aotCheckAtomNotNull(env, c.value);
      EXPECT_EQ(c.id, 0) << "atom " << c.value;
    } catch (const VMErrorException& e) {
      EXPECT_EQ(e.kind, ErrorKind::TypeError);
      EXPECT_EQ(e.id, c.id) << "atom " << c.value;
    }
  }
  try {
    aotThrowNullReference(env);
  } catch (const VMErrorException& e) {
    EXPECT_EQ(e.id, 1009);
  }
}

}  // namespace
