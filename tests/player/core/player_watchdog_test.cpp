// tests/player/core/player_watchdog_test.cpp: the script-timeout watchdog on
// the host's virtual clock (arming at script entry, the time-out, the
// termination after it, suspensions that move the deadline, the no-timeout
// switch), its thread, which fires on the virtual clock and stops within its
// bound, and the stack-overflow error.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <pthread.h>

#include "gc/stack_ranges.h"
#include "platform/host/clock.h"
#include "tests/player/core/player_vm_test_support.h"
#include "vm/core/exception.h"
#include "vm/core/exception_frame.h"

namespace {

using namespace zemplar;
using player_vm_test::PlayerCoreHeap;
using player_vm_test::PlayerCoreInstance;

// The flags of the exception record a stack check raises, and the error.
struct Delivered {
  std::uint32_t flags = 0;
  vm_test::ThrownError error;
};

class PlayerWatchdogTest : public ::testing::Test {
 protected:
  PlayerWatchdogTest() { DudCore::setCurrentCore(p.toplevel); }
  ~PlayerWatchdogTest() override { DudCore::setCurrentCore(nullptr); }

  // The running script's next stack check.
  Delivered stackCheck() {
    Delivered out;
    out.error = p.thrownBy([&] {
      ExceptionFrame frame;
      frame.beginTry(p.core);
      try {
        DudCore::stackCheck();
        frame.endTry();
      } catch (const ThrownException& e) {
        frame.beginCatch();
        out.flags = e.exception()->flags();
        throwException(p.core, e.exception());
      }
    });
    return out;
  }

  // Two time-outs of the running script: the second check ends it.
  Delivered stackCheckAfterTwoTimeOuts() {
    clock.advanceMilliseconds(15001);
    static_cast<void>(p.core->checkWatchdog());
    static_cast<void>(stackCheck());
    clock.advanceMilliseconds(15001);
    static_cast<void>(p.core->checkWatchdog());
    return stackCheck();
  }

  VirtualClock clock{1000000000};
  ScopedHostClock installed{clock};
  PlayerCoreHeap heap;
  PlayerCoreInstance p;
};

TEST_F(PlayerWatchdogTest, AScriptPastItsLimitTimesOutThenIsTerminated) {
  const PlayerDudCore::ScriptEntryScope entry(p.core);
  ASSERT_TRUE(p.core->isWatchdogArmed());
  EXPECT_EQ(p.core->watchdogDeadline(), getMillisecondClock() + 15000);
  clock.advanceMilliseconds(15000);
  EXPECT_FALSE(p.core->checkWatchdog()) << "at the deadline, not past it";
  clock.advanceMilliseconds(1);
  ASSERT_TRUE(p.core->checkWatchdog());
  EXPECT_EQ(p.core->pendingInterrupt(), PlayerDudCore::kInterruptTimeout);

  const Delivered timeout = stackCheck();
  EXPECT_EQ(timeout.error.className, "ScriptTimeoutError");
  EXPECT_EQ(timeout.error.id, 1502);
  EXPECT_EQ(timeout.error.message,
            "Error #1502: A script has executed for longer than the default timeout period of 15 seconds.");
  EXPECT_EQ(timeout.flags, 0u) << "the script may catch the time-out";
  EXPECT_EQ(p.core->pendingInterrupt(), 0) << "delivered once";
  EXPECT_FALSE(p.core->scriptsTerminated());

  // Re-armed for the termination: another limit, and the script is ended.
  EXPECT_EQ(p.core->watchdogDeadline(), getMillisecondClock() + 15000);
  clock.advanceMilliseconds(15001);
  ASSERT_TRUE(p.core->checkWatchdog());
  const Delivered termination = stackCheck();
  EXPECT_EQ(termination.error.className, "ScriptTimeoutError");
  EXPECT_EQ(termination.error.message, "Error #1503: A script failed to exit after 30 seconds and was terminated.");
  EXPECT_EQ(termination.flags, Exception::kNotCatchable);
  EXPECT_FALSE(p.core->isWatchdogArmed());
  // The scripts are ended for good, as a termination ends them: what
  // enters script refuses to run it from here (the limit is off).
  EXPECT_TRUE(p.core->scriptsTerminated());
}

// A time-out requested for a run that returns before its next stack check
// is withdrawn when the run ends: the next script's checks (a regular
// expression's, say) pass, before and after a first time-out was raised.
TEST_F(PlayerWatchdogTest, ATimeOutLeftByAnEndedRunReachesNoLaterScript) {
  {
    const PlayerDudCore::ScriptEntryScope entry(p.core);
    clock.advanceMilliseconds(15001);
    ASSERT_TRUE(p.core->checkWatchdog());
  }
  EXPECT_EQ(p.core->pendingInterrupt(), 0);
  {
    const PlayerDudCore::ScriptEntryScope later(p.core);
    EXPECT_FALSE(stackCheck().error.thrown);
    clock.advanceMilliseconds(15001);
    ASSERT_TRUE(p.core->checkWatchdog());
    EXPECT_EQ(stackCheck().error.id, 1502);
    // Re-armed for the termination, which the run escapes by returning.
    clock.advanceMilliseconds(15001);
    ASSERT_TRUE(p.core->checkWatchdog());
  }
  EXPECT_EQ(p.core->pendingInterrupt(), 0);
  EXPECT_FALSE(stackCheck().error.thrown);
  EXPECT_FALSE(p.core->scriptsTerminated());
}

// Once the scripts are ended, the end left for a running script that
// returns before its next stack check goes with the run: no later code of
// the player meets it.
TEST_F(PlayerWatchdogTest, AnEndOfScriptsLeftByAnEndedRunReachesNoLaterCode) {
  {
    const PlayerDudCore::ScriptEntryScope entry(p.core);
    EXPECT_EQ(stackCheckAfterTwoTimeOuts().flags, Exception::kNotCatchable);
    ASSERT_TRUE(p.core->scriptsTerminated());
    p.core->setPendingInterrupt(PlayerDudCore::kInterruptTerminate);
  }
  EXPECT_EQ(p.core->pendingInterrupt(), 0);
  EXPECT_FALSE(stackCheck().error.thrown);
}

TEST_F(PlayerWatchdogTest, SuspensionMovesTheDeadlineByItsLength) {
  p.core->armWatchdog();
  const std::int64_t deadline = p.core->watchdogDeadline();
  p.core->suspendWatchdog();
  clock.advanceMilliseconds(20000);
  EXPECT_FALSE(p.core->checkWatchdog()) << "the deadline does not run while suspended";
  p.core->suspendWatchdog();  // a second suspension keeps the first start
  p.core->resumeWatchdog();
  EXPECT_EQ(p.core->watchdogDeadline(), deadline + 20000);
  p.core->resumeWatchdog();  // not suspended: nothing
  EXPECT_EQ(p.core->watchdogDeadline(), deadline + 20000);

  // 5 s more: the deadline moves by 5 s.
  p.core->suspendWatchdog();
  clock.advanceMilliseconds(5000);
  p.core->resumeWatchdog();
  EXPECT_EQ(p.core->watchdogDeadline(), deadline + 25000);

  // Disarmed, a suspension moves nothing and nothing fires.
  p.core->disarmWatchdog();
  p.core->suspendWatchdog();
  clock.advanceMilliseconds(5000);
  p.core->resumeWatchdog();
  EXPECT_FALSE(p.core->isWatchdogArmed());
  clock.advanceMilliseconds(60000);
  EXPECT_FALSE(p.core->checkWatchdog());
}

TEST_F(PlayerWatchdogTest, EntriesArmOnceAndTheNoTimeoutSwitchHoldsItBack) {
  {
    const PlayerDudCore::ScriptEntryScope outer(p.core);
    clock.advanceMilliseconds(10000);
    {
      const PlayerDudCore::ScriptEntryScope inner(p.core);
      EXPECT_EQ(p.core->watchdogDeadline(), getMillisecondClock() + 5000) << "the outer entry's deadline";
    }
    EXPECT_TRUE(p.core->isWatchdogArmed());
  }
  EXPECT_FALSE(p.core->isWatchdogArmed());

  p.host.noTimeout = true;
  const PlayerDudCore::ScriptEntryScope entry(p.core);
  clock.advanceMilliseconds(100000);
  EXPECT_TRUE(p.core->isWatchdogPaused());
  EXPECT_FALSE(p.core->checkWatchdog());
}

TEST_F(PlayerWatchdogTest, TheThreadFiresOnTheVirtualClockAndStopsWithinItsBound) {
  ASSERT_TRUE(p.core->isWatchdogRunning());
  p.core->armWatchdog();
  clock.advanceMilliseconds(15001);
  // The thread polls once a second of real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (p.core->pendingInterrupt() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(p.core->pendingInterrupt(), PlayerDudCore::kInterruptTimeout);
  EXPECT_EQ(stackCheck().error.id, 1502);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(p.core->stopWatchdog());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(p.core->isWatchdogRunning());
}

// Recurses, 1 KB of stack a level, until the core's stack check would
// fail; answers the levels it took (never runs off the stack when the limit
// lies inside it).
[[gnu::noinline]] int levelsUntilTheLimit(DudCore* core, int level) {
  volatile char frame[1024];
  frame[level % 1024] = 1;
  if (core->stackExhaustedAt(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) return level;
  const int levels = levelsUntilTheLimit(core, level + 1);
  // The frame stays in use after the call: no tail call reuses it.
  asm volatile("" : : "r"(frame) : "memory");
  return levels;
}

// A thread whose stack is smaller than the reserve (a worker's) gets a limit
// inside its own stack, a guard above its end; the limit describes that
// stack only, so the main thread's checks pass meanwhile.
TEST_F(PlayerWatchdogTest, AThreadWithASmallStackGetsALimitInsideIt) {
  struct Run {
    PlayerDudCore* core;
    std::uintptr_t low = 0, limit = 0, floor = 0;
    int levels = 0;
  } run{p.core};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Smaller than the reserve, yet with room for the thread's static TLS
  // (the test binary's, over 100 KB in a sanitizer build) besides the guard
  // and the slack.
  pthread_attr_setstacksize(&attributes, 512 * 1024);
  pthread_t thread;
  const auto body = [](void* data) -> void* {
    auto* r = static_cast<Run*>(data);
    r->low = reinterpret_cast<std::uintptr_t>(Vxgc::currentStackLow());
    ExceptionFrame frame;
    frame.beginTry(r->core);  // the outermost try measures the stack
    r->limit = r->core->stackLimit();
    r->floor = r->core->stackFloor();
    r->levels = levelsUntilTheLimit(r->core, 0);
    frame.endTry();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  ASSERT_NE(run.low, 0u);
  EXPECT_EQ(run.floor, run.low);
  EXPECT_EQ(run.limit, run.low + PlayerDudCore::kStackGuard + PlayerDudCore::kStackSlack);
  EXPECT_GT(run.levels, 16) << "room for script above the limit";
  EXPECT_FALSE(p.core->stackExhaustedAt(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))))
      << "another thread's stack";
}

TEST_F(PlayerWatchdogTest, StackOverflowRaisesStackOverflowError) {
  const vm_test::ThrownError e = p.thrownBy([&] { p.core->stackOverflow(nullptr); });
  EXPECT_EQ(e.className, "StackOverflowError");
  EXPECT_EQ(e.message, "Error #1023: Stack overflow occurred.");
  // The limit is back after the error was built.
  const vm_test::ThrownError again = p.thrownBy([&] { p.core->stackOverflow(nullptr); });
  EXPECT_EQ(again.className, "StackOverflowError");
}

}  // namespace
