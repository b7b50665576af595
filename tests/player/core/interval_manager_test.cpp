// Tests of the interval manager: ids, the live-interval limit, due periods and
// passes, the fast path between frames, removal during a pass, the next fire
// time, and the older model's setInterval, setTimeout and clearInterval.
#include "player/core/interval_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "tests/player/core/fake_player.h"
#include "tests/player/core/script_core_test_support.h"

namespace {

using script_core_test::scriptCoreDispatch;
using script_core_test::scriptCoreNatives;
using script_core_test::TestSecurityContext;

// The fixture's clock starts here and not at 0. Recorded firing times are readings of the clock,
// so expected times are written as a start value plus an offset.
constexpr std::uint64_t kIntervalStartMs = 50000;

// An interval whose firing runs a function of the test.
class TestInterval : public IntervalMgr::Interval {
 public:
  TestInterval(CorePlayer* player, std::int32_t delay, std::function<void(TestInterval&)> onFire = nullptr,
               const void* owner = nullptr, bool* destroyed = nullptr)
      : Interval(delay, true, player, owner, nullptr), onFire(std::move(onFire)), destroyed(destroyed) {}
  // The flag lives in the test and outlasts the interval, so a test can learn that the object is
  // gone without touching freed memory.
  ~TestInterval() override {
    if (destroyed != nullptr) *destroyed = true;
  }
  // reschedule still uses this object after the callback. A callback that clears its own interval
  // therefore relies on the manager to keep the object alive until the pass is over.
  void fire() override {
    times.push_back(std::int32_t(getMillisecondClock()));
    if (onFire) onFire(*this);
    reschedule();
  }
  std::function<void(TestInterval&)> onFire;
  bool* destroyed;
  std::vector<std::int32_t> times;
};

// Holds the model in a base class so that it is built before ClockedPlayer, whose constructor
// receives its address, and destroyed after it. As a member of the fixture it would be built too
// late.
struct IntervalModel {
  Dud1Model model;
};

struct IntervalFixture : IntervalModel, player_test::ClockedPlayer {
  IntervalMgr* intervals;

  // The frame interval is set to 40 ms, and the expected times in the tests depend on it:
  // intervals shorter than a frame take the fast path, and a tenth of a frame, 4 ms, is the
  // shortest spacing there.
  IntervalFixture() : ClockedPlayer(kIntervalStartMs, &model), intervals(&player->intervals()) {
    movies.interval = 40;
  }
  // The list of native functions is shared between tests, and its lambdas capture locals of the
  // finished test by reference, so it must be emptied here.
  ~IntervalFixture() { scriptCoreNatives().clear(); }
  // The manager owns the interval from here on. The returned pointer is good only until the
  // interval is purged.
  TestInterval* add(std::int32_t delay, std::function<void(TestInterval&)> onFire = nullptr, std::int32_t* id = nullptr,
                    const void* owner = nullptr, bool* destroyed = nullptr) {
    auto* interval = new TestInterval(player, delay, std::move(onFire), owner, destroyed);
    std::int32_t out = 0;
    EXPECT_TRUE(intervals->addInterval(interval, out));
    if (id != nullptr) *id = out;
    return interval;
  }
  // An older-model function made from a lambda, kept alive by the test.
  ScriptObjectBase* function(std::function<void(NativeCallInfo&)> body) {
    // The function finds its lambda by position in the shared list, so the index is taken right
    // after the push. The added reference belongs to the test, which has to give it back with
    // decrementRef.
    scriptCoreNatives().push_back(std::move(body));
    ScriptObjectBase* f = player->newScriptObject(nullptr);
    f->setNativeFunction(&scriptCoreDispatch, std::int32_t(scriptCoreNatives().size() - 1));
    f->incrementRef();
    return f;
  }
  static ScriptAtom of(ScriptObjectBase* o) {
    // An object atom is the pointer with the tag in its low bits, which works because an aligned
    // pointer has zeros there.
    return ScriptAtom::fromWord(reinterpret_cast<std::uintptr_t>(o) | ScriptAtom::kTagObject);
  }
  ScriptAtom number(double x) {
    ScriptAtom a;
    a.setDouble(x, *player);
    return a;
  }
  // Calls the interval native (0 setInterval, 1 clearInterval, 2 setTimeout).
  ScriptAtom native(std::int32_t index, std::vector<ScriptAtom> args) {
    // args is the function's own copy, so the pointer in info stays valid for the whole call. The
    // last field is the index that selects the native.
    NativeCallInfo info{player, nullptr, std::int32_t(args.size()), args.data(), 0, ScriptAtom(), nullptr, index};
    IntervalMgr::classicIntervalNative(info);
    return info.result;
  }
};

TEST(IntervalMgrTest, IdsStartAtOneAndAreNeverReused) {
  IntervalFixture f;
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  f.add(100, nullptr, &a);
  f.add(100, nullptr, &b);
  f.add(100, nullptr, &c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);
  EXPECT_TRUE(f.intervals->clearInterval(b));
  EXPECT_FALSE(f.intervals->clearInterval(b)) << "already cleared";
  EXPECT_FALSE(f.intervals->clearInterval(99));
  // Clearing only marks the interval: it still exists until the next pass purges it, although a
  // second clear already reports false.
  EXPECT_TRUE(f.intervals->hasInterval(b)) << "removed by the next purge";
  f.intervals->fireIntervals();
  EXPECT_FALSE(f.intervals->hasInterval(b));
  f.add(100, nullptr, &d);
  EXPECT_EQ(d, 4);
}

TEST(IntervalMgrTest, TheThirtyThirdLiveIntervalIsRefusedAndTheCallerLearnsIt) {
  IntervalFixture f;
  for (int i = 0; i < IntervalMgr::kMaxLiveIntervals; ++i) f.add(100);
  bool destroyed = false;
  std::int32_t id = -1;
  EXPECT_FALSE(f.intervals->addInterval(new TestInterval(f.player, 100, nullptr, nullptr, &destroyed), id));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(destroyed) << "a refused interval is not left behind";
  EXPECT_EQ(f.intervals->liveCount(), 32);
  EXPECT_TRUE(f.intervals->clearInterval(5));
  f.intervals->fireIntervals();
  f.add(100, nullptr, &id);
  // The live intervals took ids 1 to 32, and the refused one used up none, so the next id is 33.
  EXPECT_EQ(id, 33);
}

TEST(IntervalMgrTest, NewIntervalsWaitForTheNextPassUnlessTheirDelayIsZero) {
  IntervalFixture f;
  TestInterval* zero = f.add(0);
  TestInterval* five = f.add(5);
  // After 10 ms both delays have run out, yet the 5 ms interval has to sit out the first pass
  // after it was added; only a delay of 0 fires in it.
  f.advance(10);
  f.intervals->fireIntervals();
  EXPECT_EQ(zero->times.size(), 1u);
  EXPECT_TRUE(five->times.empty());
  f.advance(10);
  f.intervals->fireIntervals();
  EXPECT_EQ(five->times.size(), 1u);
}

TEST(IntervalMgrTest, AnIntervalFarBehindFiresOnceAndRestartsFromNow) {
  IntervalFixture f;
  TestInterval* late = f.add(100);
  f.intervals->fireIntervals();  // the pass it was added in
  f.advance(1000);
  // Ten periods of 100 ms have gone by, but they are not made up for. The due time restarts from
  // the present instead of stepping on from the missed one, so the second pass at the same moment
  // fires nothing.
  f.intervals->fireIntervals();
  f.intervals->fireIntervals();
  EXPECT_EQ(late->times.size(), 1u);
  EXPECT_EQ(late->m_nextTime, std::uint32_t(f.now()));
}

TEST(IntervalMgrTest, OneMillisecondAtFortyMillisecondFramesFiresEveryFourBetweenFrames) {
  IntervalFixture f;
  TestInterval* fast = f.add(1);
  EXPECT_EQ(f.intervals->fastCount(), 1);
  const std::int32_t start = f.now();
  f.player->doPlay();  // the frame at 0
  std::int32_t framesBefore = f.player->m_frameCount;
  // The clock moves one millisecond per call and stops at 39, just short of the next frame, so
  // each firing in this loop comes from the fast path.
  for (int ms = 1; ms < 40; ++ms) {
    f.advance(1);
    f.player->doPlay();
  }
  EXPECT_EQ(f.player->m_frameCount, framesBefore) << "no frame ran meanwhile";
  std::vector<std::int32_t> expected;
  // The delay of 1 ms is stretched to a tenth of the 40 ms frame, which gives firings at 4, 8 and
  // so on up to 36.
  for (int ms = 4; ms < 40; ms += 4) expected.push_back(start + ms);
  EXPECT_EQ(fast->times, expected);
  f.advance(1);
  f.player->doPlay();  // the frame at 40 fires it in the frame pass
  EXPECT_EQ(f.player->m_frameCount, framesBefore + 1);
  EXPECT_EQ(fast->times.back(), start + 40);
}

TEST(IntervalMgrTest, FastPathIsSkippedWithoutShortIntervals) {
  IntervalFixture f;
  // A delay equal to the frame interval does not count as short. Although it is overdue after 100
  // ms, the fast path returns without even starting a pass, and no next fire time is reported.
  TestInterval* slow = f.add(40);
  EXPECT_EQ(f.intervals->fastCount(), 0);
  const std::int32_t passes = f.intervals->passCount();
  f.advance(100);
  f.intervals->fireFastIntervals();
  EXPECT_EQ(f.intervals->passCount(), passes);
  EXPECT_TRUE(slow->times.empty());
  EXPECT_EQ(f.intervals->nextFireTime(nullptr), IntervalMgr::kNoFireTime);
}

TEST(IntervalMgrTest, NextFireTimeOfShortIntervals) {
  IntervalFixture f;
  f.add(25);
  f.add(10);
  f.add(400);
  double shortest = 0;
  // The earliest of the short intervals decides, 10 ms before 25 ms; the 400 ms one is longer than
  // a frame and is left to the frame pass.
  EXPECT_DOUBLE_EQ(f.intervals->nextFireTime(&shortest), double(f.now() + 10));
  EXPECT_DOUBLE_EQ(shortest, 10.0);
  f.player->m_intervalTimerMode = true;  // never shorter than a tenth of a frame
  f.add(1);
  // The new interval asks for 1 ms but is raised to 40 / 10 = 4 ms.
  EXPECT_DOUBLE_EQ(f.intervals->nextFireTime(&shortest), double(f.now() + 4));
  EXPECT_DOUBLE_EQ(shortest, 4.0);
}

TEST(IntervalMgrTest, IntervalsRemovedWhileFiringAreNotFiredAgainNorFreedUnderThePass) {
  IntervalFixture f;
  int owner = 0;
  bool firstDestroyed = false, secondDestroyed = false;
  std::int32_t secondId = 0;
  // Starts as true so that the check below also fails if the callback never runs.
  bool destroyedDuringCallback = true;
  int firstFirings = 0;
  f.add(
      10,
      [&](TestInterval&) {
        ++firstFirings;
        // Clears the other, then ends every interval of its owner, itself too.
        EXPECT_TRUE(f.intervals->clearInterval(secondId));
        f.intervals->removeIntervalsOf(&owner);
        f.intervals->clearAll();
        destroyedDuringCallback = firstDestroyed || secondDestroyed;
      },
      nullptr, &owner, &firstDestroyed);
  int secondFirings = 0;
  f.add(10, [&](TestInterval&) { ++secondFirings; }, &secondId, nullptr, &secondDestroyed);
  // This pass only ends the waiting of the two new intervals. In the pass after the advance the
  // first one fires and clears the second before its turn; both objects are freed once that pass
  // is over.
  f.intervals->fireIntervals();
  f.advance(20);
  f.intervals->fireIntervals();
  EXPECT_EQ(firstFirings, 1);
  EXPECT_FALSE(destroyedDuringCallback);
  EXPECT_TRUE(firstDestroyed);
  EXPECT_TRUE(secondDestroyed);
  EXPECT_EQ(f.intervals->liveCount(), 0);
  EXPECT_EQ(secondFirings, 0) << "cleared before its turn in the pass";
}

TEST(IntervalMgrTest, RemovingAnOwnersIntervalsOutsideAPassPurgesAtOnce) {
  IntervalFixture f;
  int owner = 0, other = 0;
  bool gone = false;
  f.add(10, nullptr, nullptr, &owner, &gone);
  f.add(10, nullptr, nullptr, &other);
  // The owner is compared by address alone. With no pass running nothing can still be using the
  // objects, so the purge happens within this call, unlike after clearInterval, which leaves it to
  // the next pass.
  f.intervals->removeIntervalsOf(&owner);
  EXPECT_TRUE(gone);
  EXPECT_EQ(f.intervals->liveCount(), 1);
}

TEST(ClassicIntervalTest, SetIntervalCallsTheFunctionWithItsArguments) {
  IntervalFixture f;
  std::vector<std::int32_t> seen;
  ScriptObjectBase* callback = f.function([&](NativeCallInfo& info) {
    seen.push_back(info.argc > 0 ? info.argv[0].intValue() : -1);
  });
  ScriptAtom seven;
  seven.setInt(7, *f.player);
  // The arguments are the function, the delay in milliseconds and then the values handed to the
  // function at each firing.
  const ScriptAtom id = f.native(0, {f.of(callback), f.number(10), seven});
  ASSERT_EQ(id.kind(), ScriptAtom::kInt);
  EXPECT_EQ(id.intValue(), 1);
  const std::uint32_t depth = f.player->stack().count();
  // Lets the new interval sit out its first pass; the three firings come from the loop.
  f.intervals->fireIntervals();
  for (int i = 0; i < 3; ++i) {
    f.advance(10);
    f.intervals->fireIntervals();
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{7, 7, 7}));
  EXPECT_EQ(f.player->stack().count(), depth) << "the call's result is taken off the stack";
  static_cast<void>(f.native(1, {id}));
  f.advance(10);
  f.intervals->fireIntervals();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(f.intervals->liveCount(), 0);
  callback->decrementRef();
}

// The deferred end of a firing (queued while the actions manager holds the
// player) reaches the interval itself when the queue runs, unless the
// interval was removed first.
TEST(IntervalMgrTest, TheDeferredEndOfAFiringReachesTheInterval) {
  IntervalFixture f;
  struct CompletingInterval : TestInterval {
    using TestInterval::TestInterval;
    void complete() override { ++completed; }
    std::int32_t completed = 0;
  };
  // complete only counts, so the test can see which of the two intervals the queue reached.
  auto* kept = new CompletingInterval(f.player, 10);
  auto* removed = new CompletingInterval(f.player, 10);
  std::int32_t keptId = 0, removedId = 0;
  ASSERT_TRUE(f.intervals->addInterval(kept, keptId));
  ASSERT_TRUE(f.intervals->addInterval(removed, removedId));
  for (IntervalMgr::Interval* interval : {static_cast<IntervalMgr::Interval*>(kept), static_cast<IntervalMgr::Interval*>(removed)})
    f.player->addDoLater(new DoIntervalCompleteNode(f.player->m_gc, interval));
  // Cancelling marks the queued node and does not take it out, so doing it twice changes nothing
  // and the queue still holds two.
  f.player->cancelDoLaterFor(static_cast<IntervalMgr::Interval*>(removed));
  f.player->cancelDoLaterFor(static_cast<IntervalMgr::Interval*>(removed));
  ASSERT_EQ(f.player->m_doLaterQueue.size(), 2) << "a cancelled end stays queued until the run";
  EXPECT_EQ(f.player->runDoLaterQueue(), 1) << "the cancelled end is dropped unrun";
  EXPECT_EQ(kept->completed, 1);
  EXPECT_EQ(removed->completed, 0);
  EXPECT_EQ(f.player->m_doLaterQueue.size(), 0);
}

TEST(ClassicIntervalTest, SetTimeoutCallsAMethodByNameOnce) {
  IntervalFixture f;
  int calls = 0;
  ScriptObjectBase* method = f.function([&](NativeCallInfo&) { ++calls; });
  ScriptObjectBase* target = f.player->newScriptObject(nullptr);
  target->incrementRef();
  target->setMember(f.player->names().constant("tick"), f.of(method), 0);
  ScriptAtom name;
  name.setString(*f.player, "tick", 10);
  // In this form the object comes first, then the method's name, and the delay moves to third
  // place.
  const ScriptAtom id = f.native(2, {f.of(target), name, f.number(5)});
  EXPECT_EQ(id.intValue(), 1);
  f.intervals->fireIntervals();
  f.advance(5);
  f.intervals->fireIntervals();
  // Another 5 ms pass, enough for a repeating interval to fire again; the timeout was already
  // removed after its single call.
  f.advance(5);
  f.intervals->fireIntervals();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.intervals->liveCount(), 0);
  target->decrementRef();
  method->decrementRef();
}

TEST(ClassicIntervalTest, BadArgumentsAddNothing) {
  IntervalFixture f;
  ScriptObjectBase* callback = f.function([](NativeCallInfo&) {});
  ScriptObjectBase* plain = f.player->newScriptObject(nullptr);
  plain->incrementRef();
  EXPECT_TRUE(f.native(0, {f.of(callback)}).isUndefined());                 // no delay
  EXPECT_TRUE(f.native(0, {f.of(callback), ScriptAtom()}).isUndefined());   // undefined delay
  EXPECT_TRUE(f.native(0, {f.of(plain), f.number(10)}).isUndefined());      // an object needs a name
  // A number is neither a function nor an object with a method, so the valid delay does not help.
  EXPECT_TRUE(f.native(0, {f.number(3), f.number(10), f.number(1)}).isUndefined());
  EXPECT_EQ(f.intervals->liveCount(), 0);
  static_cast<void>(f.native(1, {}));  // clearing nothing
  plain->decrementRef();
  callback->decrementRef();
}

TEST(ClassicIntervalTest, TheThirtyThirdSetIntervalGetsNoId) {
  IntervalFixture f;
  ScriptObjectBase* callback = f.function([](NativeCallInfo&) {});
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(f.native(0, {f.of(callback), f.number(100)}).intValue(), i);
  EXPECT_TRUE(f.native(0, {f.of(callback), f.number(100)}).isUndefined());
  callback->decrementRef();
}

TEST(ClassicIntervalTest, ForeignContentCannotClearAnInterval) {
  IntervalFixture f;
  TestSecurityContext creator, stranger;
  // The stranger is denied access to the creator, and the creator's context is the one in force
  // when the interval is made.
  stranger.refused.insert(&creator);
  f.player->m_rootSwfVersion = 8;  // creators are recorded from SWF 8 on
  f.player->setCurrentSecurityContext(&creator);
  ScriptObjectBase* callback = f.function([](NativeCallInfo&) {});
  const ScriptAtom id = f.native(0, {f.of(callback), f.number(100)});
  f.player->setCurrentSecurityContext(&stranger);
  static_cast<void>(f.native(1, {id}));
  // The foreign clear fails silently. clearInterval returns true only for an interval that is
  // still live, so this result shows that it had no effect.
  EXPECT_TRUE(f.intervals->clearInterval(id.intValue())) << "still live after the foreign clear";
  // Both contexts are declared after the fixture and die before it, so the player must not keep
  // pointing at one of them.
  f.player->setCurrentSecurityContext(nullptr);
  callback->decrementRef();
}

TEST(ClassicIntervalTest, AnIntervalWhoseTargetWentStops) {
  IntervalFixture f;
  ScriptObjectBase* callback = f.function([](NativeCallInfo&) {});
  const ScriptAtom id = f.native(0, {f.of(callback), f.number(10)});
  // The interval reaches its target through this handle. When the handle is empty, the next due
  // pass removes the interval instead of calling anything.
  callback->getStrongHandle()->forget();  // as the object's destruction does
  f.advance(20);
  f.intervals->fireIntervals();
  EXPECT_FALSE(f.intervals->hasInterval(id.intValue()));
  callback->decrementRef();
}

TEST(ClassicIntervalTest, ACallbackHeldOnlyByItsIntervalSurvivesReapsAndKeepsFiring) {
  IntervalFixture f;
  int calls = 0;
  ScriptObjectBase* callback = f.function([&](NativeCallInfo&) { ++calls; });
  const ScriptAtom id = f.native(0, {f.of(callback), f.number(10)});
  // From here on the interval's own reference is the only thing that keeps the function alive. The
  // pointer is cleared because the test may no longer use it.
  callback->decrementRef();  // the test lets go: an anonymous function
  callback = nullptr;
  // Reaping and collecting before the first firing, and reaping again after each one, would free
  // the function if the collector did not count the interval's hold on it.
  f.player->m_gc->reap(false);
  f.player->m_gc->collect(false);
  f.intervals->fireIntervals();  // the pass that made it lets it wait
  for (int i = 0; i < 3; ++i) {
    f.advance(10);
    f.intervals->fireIntervals();
    f.player->m_gc->reap(false);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(f.intervals->hasInterval(id.intValue()));
}

}  // namespace
