// Tests of Timer over the player's interval manager on a virtual clock:
// repeat counts and completion, delays of 0 and fractions, stalls, timers
// started inside a pass, unloading the starting movie, delays out of range,
// the refused registration and a stopped timer that is collected before its
// interval is purged; and the package functions setTimeout, setInterval,
// clearTimeout and clearInterval.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/events/timer.h"
#include "platform/host/clock.h"
#include "player/core/interval_manager.h"
#include "player/core/player_global_functions.h"
#include "tests/api/events/events_test_support.h"
#include "vm/core/array_object.h"

namespace events_test {
namespace {

// newTimer looks the Timer class up by this id.
constexpr std::uint32_t kTimerClass = 354;

// A function that records each call: its receiver and its arguments as
// text. (A Function may add no native field: calls go to a table by address.)
struct RecordedCall {
  Atom receiver;
  std::vector<std::string> args;
};
// Keyed by the function's address and shared by the whole file. A later function could get the
// address of a collected one, so the tests that use the table clear it at their end.
inline std::unordered_map<const void*, std::vector<RecordedCall>> g_recorded;

class RecordingFunction : public FunctionObject {
 public:
  explicit RecordingFunction(VTable* vtable) : FunctionObject(vtable, nullptr) {}
  // argv holds the receiver at index 0 and then argc arguments, so the loop runs up to and
  // including argc. A call with 5 and "b" has argc 2 and records "5" and "b".
  Atom call(std::int32_t argc, Atom* argv) override {
    RecordedCall c{argv[0], {}};
    for (std::int32_t i = 1; i <= argc; ++i) c.args.push_back(vm_test::text(core()->atomToString(argv[i])));
    g_recorded[this].push_back(c);
    return atom::kUndefined;
  }
};

// The tests drive timers through their script properties and methods and let time pass with
// pass(), which moves the clock and then runs the interval manager once. Ticks and completions are
// read from the journal by listener number, while calls made by setTimeout and setInterval go to
// g_recorded. A new interval with a delay above 0 is skipped by the first pass after its start, so
// many tests call pass() once before they expect a tick.
class TimerTest : public ::testing::Test {
 protected:
  TimerTest() { static_cast<void>(f.player()); }

  // A repeatCount of 0 sets no limit, so such a timer runs until it is stopped.
  TimerObject* newTimer(double delay, std::int32_t repeatCount = 0) {
    ScriptObject* made = f.top->constructWithFormat<"ni">(f.top->playerClass(kTimerClass), delay, repeatCount);
    return f.p.kept->keep(static_cast<TimerObject*>(made));
  }
  void call(ScriptObject* o, const char* method) {
    static_cast<void>(f.top->callMethodWithFormat<"">(o->toAtom(), f.str(method)));
  }
  Atom get(ScriptObject* o, const char* name) { return f.top->getPublicProperty(o->toAtom(), f.str(name)); }
  void set(ScriptObject* o, const char* name, Atom value) { f.top->setPublicProperty(o->toAtom(), f.str(name), value); }
  bool running(TimerObject* t) { return get(t, "running") == atom::kTrue; }
  std::int32_t currentCount(TimerObject* t) { return f.p.core->toInt32(get(t, "currentCount")); }
  // One frame step's interval pass after the clock moved on.
  void pass(std::uint64_t advanceMs = 0) {
    clock.advanceMilliseconds(advanceMs);
    f.player().intervals().fireIntervals();
  }
  // Listener 1 on "timer", 2 on "timerComplete".
  void listen(TimerObject* t) {
    f.add(t, "timer", f.listener(1));
    f.add(t, "timerComplete", f.listener(2));
  }
  int count(int id) {
    int n = 0;
    for (const Call& c : f.journal) n += c.listener == id ? 1 : 0;
    return n;
  }
  // A package function of sprax.utils, as script finds it.
  Atom utilsFunction(const char* name) {
    return PlayerGlobalFunctions::getDefinitionByName(f.top->global(), f.str(name));
  }
  // Puts null in front as the receiver, so the argument count is one less than the size. Two
  // arguments make three atoms and a count of 2.
  Atom callFunction(Atom fn, std::vector<Atom> args) {
    args.insert(args.begin(), atom::kNullObject);
    return atom::pointer<ScriptObject>(fn)->call(std::int32_t(args.size() - 1), args.data());
  }

  VirtualClock clock{1000000000};
  ScopedHostClock useClock{clock};
  EventsFixture f;
};

TEST_F(TimerTest, ARepeatCountOfThreeGivesThreeTicksThenOneCompletion) {
  TimerObject* timer = newTimer(10, 3);
  listen(timer);
  EXPECT_FALSE(running(timer));
  call(timer, "start");
  EXPECT_TRUE(running(timer));
  ZemplarInterval* first = timer->interval();
  call(timer, "start");
  EXPECT_EQ(timer->interval(), first) << "start on a running timer registers nothing";
  // Passes 2, 3 and 4 bring the three ticks. The other six after them show that neither a tick nor
  // a completion follows.
  for (int i = 0; i < 10; ++i) pass(10);
  EXPECT_EQ(count(1), 3);
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(f.order().back(), 2) << "completion after the last tick";
  EXPECT_FALSE(running(timer));
  EXPECT_EQ(currentCount(timer), 3);
  pass(10);
  EXPECT_EQ(currentCount(timer), 3);
  // Completion leaves the count at 3; reset is what takes it back to 0.
  call(timer, "reset");
  EXPECT_EQ(currentCount(timer), 0);
}

TEST_F(TimerTest, PacingFollowsTheClockAndTheManagersPasses) {
  // A delay of 0 fires in every pass, even the one right after the start,
  // never twice in one.
  TimerObject* zero = newTimer(0);
  listen(zero);
  call(zero, "start");
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(count(1), 3);
  // Both timers of this test report as listener 1, so the first is stopped and the journal cleared
  // before the second starts.
  call(zero, "stop");
  f.journal.clear();

  // A fraction of a millisecond is dropped; the first pass after the start
  // skips a new interval; a stall gives one firing, not a burst.
  TimerObject* fraction = newTimer(10.7);
  listen(fraction);
  call(fraction, "start");
  EXPECT_EQ(fraction->interval()->m_delay, 10);
  // 20 ms is already past the delay of 10, so only the skip of a new interval can explain the
  // missing tick.
  pass(20);
  EXPECT_EQ(count(1), 0) << "registered since the last pass";
  pass(9);
  EXPECT_EQ(count(1), 1);
  // 5000 ms would hold 500 delays, yet the count rises by one.
  pass(5000);
  EXPECT_EQ(count(1), 2);
  pass();
  // The next tick is due 10 ms after the late one, so 9 ms are not enough and the 1 ms pass below
  // completes the delay.
  pass(9);
  EXPECT_EQ(count(1), 2) << "missed firings are dropped";
  pass(1);
  EXPECT_EQ(count(1), 3);
}

TEST_F(TimerTest, ATimerStartedInsideAPassFiresInTheNext) {
  TimerObject* inner = newTimer(1);
  f.add(inner, "timer", f.listener(7));
  TimerObject* outer = newTimer(0, 1);
  // The start happens while the manager is walking its intervals. The new one must not fire in
  // that same walk, although 5 ms is more than its delay of 1.
  f.add(outer, "timer", f.listener(1, [&](EventObject*) { call(inner, "start"); }));
  call(outer, "start");
  pass(5);
  EXPECT_EQ(f.order(), std::vector<int>({1}));
  EXPECT_TRUE(running(inner));
  pass(5);
  EXPECT_EQ(f.order(), std::vector<int>({1, 7}));
}

TEST_F(TimerTest, StopAndRestartInsideAListenerAndAChangedDelayKeepTheCount) {
  TimerObject* timer = newTimer(10);
  // Stopping and starting within the tick gives the timer a new interval while the old one is
  // still being fired. The count must carry on across that change.
  f.add(timer, "timer", f.listener(1, [&](EventObject*) {
    call(timer, "stop");
    call(timer, "start");
  }));
  call(timer, "start");
  pass();
  pass(10);
  EXPECT_EQ(currentCount(timer), 1);
  ZemplarInterval* restarted = timer->interval();
  // The restart happened in the pass before, so 5 ms is half the new delay. The next pass makes it
  // 10 and ticks, without the skip that a start between passes would get.
  pass(5);
  EXPECT_EQ(currentCount(timer), 1) << "the new run counts its delay from the restart";
  pass(5);
  EXPECT_EQ(currentCount(timer), 2);
  EXPECT_NE(timer->interval(), restarted) << "every run has its own interval";
  set(timer, "delay", f.p.core->doubleToAtom(30));
  EXPECT_TRUE(running(timer));
  EXPECT_EQ(currentCount(timer), 2);
  set(timer, "repeatCount", f.p.core->intToAtom(1));
  // The count is 2 and the new limit 1, so the limit is already behind the timer.
  EXPECT_FALSE(running(timer)) << "a count already reached stops the timer, without completion";
  EXPECT_EQ(currentCount(timer), 2);
}

TEST_F(TimerTest, UnloadingTheStartingMovieStopsTheTimerWithoutCompletion) {
  TimerObject* timer = newTimer(10, 5);
  listen(timer);
  call(timer, "start");
  pass();
  pass(10);
  EXPECT_EQ(count(1), 1);
  f.player().cleanUpUnloadedMovie(f.p.movie.get());
  EXPECT_FALSE(running(timer));
  // Four of the five ticks were still to come. Five passes would be enough for them and for the
  // completion, so an interval left running would show.
  for (int i = 0; i < 5; ++i) pass(10);
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(count(2), 0);
}

TEST_F(TimerTest, DelaysOutOfRangeRaise2066) {
  // A negative delay, infinity and NaN fail alike, and in the constructor, so no timer comes out.
  for (double delay : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    const vm_test::ThrownError e = f.thrownBy([&] { static_cast<void>(newTimer(delay)); });
    EXPECT_TRUE(e.thrown) << delay;
    EXPECT_EQ(e.id, 2066) << delay;
    EXPECT_EQ(e.className, "RangeError");
  }
  TimerObject* timer = newTimer(0);
  const vm_test::ThrownError e = f.thrownBy([&] { set(timer, "delay", f.p.core->doubleToAtom(-5)); });
  EXPECT_EQ(e.id, 2066);
  // The failed assignment must leave the old value and not store -5 first.
  EXPECT_EQ(f.p.core->toNumber(get(timer, "delay")), 0) << "the delay stays";
}

TEST_F(TimerTest, ARefusedRegistrationLeavesTheTimerIdle) {
  std::vector<TimerObject*> timers;
  for (int i = 0; i < IntervalMgr::kMaxLiveIntervals; ++i) {
    // The long delay keeps these timers from ticking during the short passes below.
    timers.push_back(newTimer(1000));
    call(timers.back(), "start");
    ASSERT_TRUE(running(timers.back()));
  }
  TimerObject* refused = newTimer(1);
  listen(refused);
  call(refused, "start");
  EXPECT_FALSE(running(refused)) << "the 33rd interval is refused";
  // A refusal raises no script error; a timer that is not running and has no interval is the only
  // sign.
  EXPECT_EQ(refused->interval(), nullptr);
  call(timers.front(), "stop");
  pass();
  call(refused, "start");
  EXPECT_TRUE(running(refused)) << "a later start registers once there is room";
  // The first of these passes skips the new interval and the second ticks.
  pass(1);
  pass(1);
  EXPECT_EQ(count(1), 1);
}

// A stopped timer's interval leaves the count of live intervals at once,
// not with the purge at the end of the frame.
TEST_F(TimerTest, RestartsWithinAFrameDoNotUseUpTheIntervals) {
  TimerObject* restarted = newTimer(1000);
  // No pass runs between the 96 restarts, so nothing is purged. If stopped intervals still counted
  // against the limit, a start would be refused at the 33rd.
  for (int i = 0; i < 3 * IntervalMgr::kMaxLiveIntervals; ++i) {
    call(restarted, "start");
    ASSERT_TRUE(running(restarted)) << i;
    call(restarted, "stop");
  }
  call(restarted, "start");
  EXPECT_TRUE(running(restarted));
  std::vector<TimerObject*> others;
  // Starts at 1 because restarted already holds one of the 32 places.
  for (int i = 1; i < IntervalMgr::kMaxLiveIntervals; ++i) {
    others.push_back(newTimer(1000));
    call(others.back(), "start");
    EXPECT_TRUE(running(others.back())) << i;
  }
  TimerObject* refused = newTimer(1000);
  call(refused, "start");
  EXPECT_FALSE(running(refused)) << "32 live intervals remain the limit";
  // The count is read after a pass, when the stopped intervals have left the table too.
  pass();
  EXPECT_EQ(f.player().intervals().liveCount(), IntervalMgr::kMaxLiveIntervals);
}

// Stopped intervals do not pile up in the table until the pass's purge: a
// loop of restarts, outside a pass or in a timer's listener during one,
// leaves a bounded table and the timers working.
TEST_F(TimerTest, RestartLoopsLeaveABoundedTable) {
  const auto restartLoop = [this](TimerObject* timer) {
    for (int i = 0; i < 20000; ++i) {
      call(timer, "start");
      call(timer, "stop");
    }
    // liveCount also includes stopped intervals that no pass has purged yet, which is why up to 96
    // are allowed here and not 0. Without an earlier cleanup the loop would leave 20000.
    EXPECT_LE(f.player().intervals().liveCount(), 3 * IntervalMgr::kMaxLiveIntervals);
  };
  TimerObject* looped = newTimer(1000);
  restartLoop(looped);
  TimerObject* ticking = newTimer(10);
  TimerObject* inListener = newTimer(1000);
  int ticks = 0;
  f.add(ticking, "timer", f.listener(1, [&](EventObject*) {
    // The loop runs in the first tick only, while the manager is walking its table. A cleanup at
    // that moment must not disturb the interval that is being fired.
    if (ticks++ == 0) restartLoop(inListener);
  }));
  call(ticking, "start");
  // The first pass skips the new interval, which leaves three passes that can tick; the check asks
  // for at least two, so one after the loop.
  for (int i = 0; i < 4; ++i) pass(10);
  EXPECT_GE(ticks, 2) << "the ticking timer survived the loop in its listener";
  call(looped, "start");
  EXPECT_TRUE(running(looped));
}

TEST_F(TimerTest, AStoppedTimerCollectedBeforeThePurgeIsNeverRead) {
  ZemplarInterval* interval = nullptr;
  {
    // Built without newTimer, which would keep the timer and prevent its collection.
    ScriptObject* made = f.top->constructWithFormat<"ni">(f.top->playerClass(kTimerClass), 5.0, 0);
    auto* timer = static_cast<TimerObject*>(made);
    call(timer, "start");
    // The interval is held by the manager until the purge, so this pointer stays valid after the
    // block while the timer may already be gone.
    interval = timer->interval();
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->timer(), timer);
    call(timer, "stop");
    EXPECT_EQ(interval->timer(), nullptr) << "the done interval forgets its timer";
    EXPECT_TRUE(interval->isDone());
  }
  f.p.gc->collect(false);
  f.p.gc->collect(false);
  pass(10);  // purges the interval: under ASan a read of the timer would show
  EXPECT_EQ(f.player().intervals().liveCount(), 0);
}

TEST_F(TimerTest, AThrowingCompletionListenerIsReportedAndTheTimerStaysUsable) {
  TimerObject* timer = newTimer(0, 1);
  f.add(timer, "timerComplete", f.listener(2, [&](EventObject*) {
    f.p.core->throwPlayerError(f.top->errorClass(), 1001, f.str("boom"));
  }));
  call(timer, "start");
  pass();
  EXPECT_EQ(count(2), 1);
  EXPECT_FALSE(running(timer));
  // The count has reached its limit of 1, so the timer is reset before it is started again.
  call(timer, "reset");
  call(timer, "start");
  pass();
  EXPECT_EQ(count(2), 2);
}

// Once the time limit has ended the scripts, neither a Timer's listeners
// nor the closures of setTimeout and setInterval run again.
TEST_F(TimerTest, NoTimerRunsScriptOnceTheScriptsAreEnded) {
  TimerObject* timer = newTimer(0);
  listen(timer);
  call(timer, "start");
  VTable* vtable = f.top->functionClass()->ivtable();
  auto* fn = new (allocClassObject(vtable, sizeof(RecordingFunction))) RecordingFunction(vtable);
  fn->setDelegate(f.top->functionClass()->prototypeObject());
  f.p.kept->keep(fn);
  // The interval has a delay of 0 and the timeout one of 5 ms, so the pass of 1 ms below runs fn
  // once, through the interval.
  static_cast<void>(callFunction(utilsFunction("sprax.utils.setInterval"), {fn->toAtom(), f.p.core->doubleToAtom(0)}));
  static_cast<void>(callFunction(utilsFunction("sprax.utils.setTimeout"), {fn->toAtom(), f.p.core->doubleToAtom(5)}));
  pass(1);
  ASSERT_EQ(count(1), 1);
  ASSERT_EQ(g_recorded[fn].size(), 1u);
  {
    const PlayerDudCore::ScriptEntryScope entry(f.p.core);
    DudCore::setCurrentCore(f.top);
    // Both interrupts throw, and thrownBy takes what they throw so that the test goes on. The
    // assertion after the block makes sure that the scripts have really ended.
    static_cast<void>(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    static_cast<void>(f.thrownBy([&] { f.p.core->interrupt(nullptr, PlayerDudCore::kInterruptTimeout); }));
    DudCore::setCurrentCore(nullptr);
  }
  ASSERT_TRUE(f.p.core->scriptsTerminated());
  // In these three passes the timer and the interval are due again and the timeout passes its 5
  // ms, so the unchanged counts cover all three kinds.
  for (int i = 0; i < 3; ++i) pass(5);
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(g_recorded[fn].size(), 1u);
  g_recorded.clear();
}

TEST_F(TimerTest, TimerFunctionsHandOutIdsThatAreNeverReused) {
  const Atom setTimeout = utilsFunction("sprax.utils.setTimeout");
  const Atom setInterval = utilsFunction("sprax.utils.setInterval");
  const Atom clearTimeout = utilsFunction("sprax.utils.clearTimeout");
  const Atom clearInterval = utilsFunction("sprax.utils.clearInterval");
  const auto recorder = [&] {
    VTable* vtable = f.top->functionClass()->ivtable();
    auto* fn = new (allocClassObject(vtable, sizeof(RecordingFunction))) RecordingFunction(vtable);
    fn->setDelegate(f.top->functionClass()->prototypeObject());
    return f.p.kept->keep(fn);
  };
  FunctionObject* once = recorder();
  FunctionObject* repeated = recorder();
  // This hides the fixture's count: here calls are counted by function and not by listener number.
  const auto count = [&](FunctionObject* fn) { return int(g_recorded[fn].size()); };
  const Atom first = callFunction(setTimeout, {once->toAtom(), f.p.core->doubleToAtom(0), f.str("a")->toAtom()});
  EXPECT_EQ(f.p.core->toInt32(first), 1);
  const Atom second = callFunction(setInterval, {repeated->toAtom(), f.p.core->doubleToAtom(0),
                                                  f.p.core->intToAtom(5), f.str("b")->toAtom()});
  EXPECT_EQ(f.p.core->toInt32(second), 2);
  // Cleared before any pass has run, so the call with "a" must never happen.
  static_cast<void>(callFunction(clearTimeout, {first}));
  const Atom third = callFunction(setTimeout, {once->toAtom(), f.p.core->doubleToAtom(0)});
  EXPECT_EQ(f.p.core->toInt32(third), 3) << "a cleared id is not handed out again";
  for (int i = 0; i < 3; ++i) pass(1);
  EXPECT_EQ(count(once), 1) << "the timeout of id 3 runs once; id 1 was cleared";
  ASSERT_EQ(count(repeated), 3);
  // The values after the delay reach the function as its arguments, the same in each call, and the
  // receiver is null.
  for (const RecordedCall& c : g_recorded[repeated]) {
    EXPECT_EQ(c.receiver, atom::kNullObject);
    EXPECT_EQ(c.args, std::vector<std::string>({"5", "b"}));
  }
  static_cast<void>(callFunction(clearInterval, {second}));
  static_cast<void>(callFunction(clearInterval, {third}));  // done already: nothing
  // Clearing a finished id or 0, which was not handed out, raises no error and must not touch
  // other entries.
  static_cast<void>(callFunction(clearInterval, {f.p.core->intToAtom(0)}));
  pass(1);
  EXPECT_EQ(count(repeated), 3);
  g_recorded.clear();
}

}  // namespace
}  // namespace events_test
