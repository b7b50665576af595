/*
 * Drives timers and their list with a clock that moves only when a test moves it, so firings
 * happen at exact, repeatable offsets. A test schedules a timer, advances the clock and calls
 * fireDueTimers; the timer's callback, usually record, notes the offset in a Recorder, which the
 * test compares with the expected times. Timers are reference counted: the test gives back its
 * creating reference by hand, while the list keeps one of its own as long as the timer is
 * scheduled. A Recorder on the stack must outlive the list when its timer was told to hold it.
 */
#include "net/rtmfp/util/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/rtmfp/rtmfp_test_support.h"

namespace {

using RTMFPUtil::CallbackTimer;
using RTMFPUtil::Object;
using RTMFPUtil::SimpleTimerList;
using RTMFPUtil::Timer;
using RTMFPUtil::timeIsBefore;
using rtmfp_test::CountingAllocator;

// A list on a fake clock that starts just before the 32-bit wrap, so that
// every test also crosses it; times in the tests are offsets from kBase.
constexpr std::uint32_t kBase = 0xFFFFF000u;

class FakeClockList : public SimpleTimerList {
 public:
  std::uint32_t getCurrentTime() override { return now; }
  void timersChanged() override { ++changes; }
  // Offsets count from kBase, not from the present time: advanceTo(100) sets the clock to
  // 0xFFFFF064 wherever it stood before.
  void advanceTo(std::uint32_t offset) { now = kBase + offset; }
  std::uint32_t now = kBase;
  int changes = 0;
};

// Records the offsets at which it fired; an optional step runs inside.
struct Recorder : Object {
  std::vector<std::uint32_t> fired;
  void (*step)(Timer* timer, Recorder* self) = nullptr;
};

// The cast relies on the tests pairing this callback with a Recorder as context. The step runs
// after the offset is noted, so a step that cancels its timer still leaves that firing on record.
void record(Timer* timer, std::uint32_t now, Object* context) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->fired.push_back(now - kBase);
  if (recorder->step != nullptr) recorder->step(timer, recorder);
}

TEST(RtmfpTimerTest, TimeIsBeforeWraps) {
  // 0xFFFFFFF0 lies 32 ticks before 0x10 when counting on through zero, although it is the larger
  // number; a plain less-than would give the opposite answer.
  EXPECT_TRUE(timeIsBefore(0xFFFFFFF0u, 0x10));
  EXPECT_FALSE(timeIsBefore(0x10, 0xFFFFFFF0u));
  EXPECT_FALSE(timeIsBefore(7, 7));
}

TEST(RtmfpTimerTest, PeriodicTimerSkipsMissedPeriods) {
  FakeClockList list;
  Recorder recorder;
  auto* timer = new CallbackTimer(&record, &recorder, false);
  ASSERT_TRUE(list.scheduleRepeating(timer, 1000, 100));
  // The deadlines 1000, 1100, 1200 and 1300 have all passed, yet the action runs once and is told
  // the present time, 1350. The next deadline stays on the original grid, 1400, and does not
  // become 1350 + 100.
  list.advanceTo(1350);
  EXPECT_EQ(list.fireDueTimers(), 1);
  EXPECT_EQ(timer->fireTime(), kBase + 1400);
  list.advanceTo(1400);
  EXPECT_EQ(list.fireDueTimers(), 1);
  EXPECT_EQ(recorder.fired, (std::vector<std::uint32_t>{1350, 1400}));
  EXPECT_EQ(timer->fireTime(), kBase + 1500);
  timer->release();  // the list holds it while scheduled
  EXPECT_EQ(list.timerCount(), 1);
}

TEST(RtmfpTimerTest, OneShotFiresOnceAndCanBeScheduledAgain) {
  FakeClockList list;
  Recorder recorder;
  auto* timer = new CallbackTimer(&record, &recorder, false);
  list.schedule(timer, 10);
  // From here the list's reference alone keeps the timer alive. It goes when the one-shot fires,
  // so the pointer is not used after the first pass.
  timer->release();
  list.advanceTo(10);
  EXPECT_EQ(list.fireDueTimers(), 1);
  EXPECT_EQ(list.timerCount(), 0);
  list.advanceTo(20);
  EXPECT_EQ(list.fireDueTimers(), 0);
  EXPECT_EQ(recorder.fired, (std::vector<std::uint32_t>{10}));
}

TEST(RtmfpTimerTest, ActionsCancelOrRescheduleThemselves) {
  struct Case {
    const char* name;
    void (*step)(Timer*, Recorder*);
    std::vector<std::uint32_t> fired;  // up to offset 2000
  };
  // An action that cancels gets no second firing. scheduleIn(500) counts from the time of the
  // firing and overrides the period of 300, giving 100, 600, 1100, 1600 and then 2100, past the
  // end of the loop. Left alone, the timer keeps to 100 + 300k.
  const Case cases[] = {
      {"cancel", [](Timer* t, Recorder*) { t->cancel(); }, {100}},
      {"schedule_in_500", [](Timer* t, Recorder*) { t->scheduleIn(500); }, {100, 600, 1100, 1600}},
      {"left_alone", nullptr, {100, 400, 700, 1000, 1300, 1600, 1900}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Recorder recorder;  // outlives the list, whose timer holds it
    FakeClockList list;
    recorder.step = row.step;
    auto* timer = new CallbackTimer(&record, &recorder, true);
    ASSERT_TRUE(list.scheduleRepeating(timer, 100, 300));
    timer->release();
    // The expected times are multiples of 50, so the clock lands exactly on each deadline and the
    // noted offsets equal the deadlines.
    for (std::uint32_t t = 0; t <= 2000; t += 50) {
      list.advanceTo(t);
      list.fireDueTimers();
    }
    EXPECT_EQ(recorder.fired, row.fired);
  }
}

// Cancelling is final: each later attempt to set or schedule the timer is refused. The test keeps
// its own reference to the end, because the list no longer holds the timer after the cancel.
TEST(RtmfpTimerTest, CancelledTimerStaysCancelled) {
  FakeClockList list;
  Recorder recorder;
  auto* timer = new CallbackTimer(&record, &recorder, false);
  list.scheduleRepeating(timer, 10, 10);
  timer->cancel();
  EXPECT_EQ(list.timerCount(), 0);
  EXPECT_FALSE(timer->setFireTime(kBase + 5));
  EXPECT_FALSE(timer->setRecurInterval(5));
  EXPECT_FALSE(list.schedule(timer, 5));
  EXPECT_FALSE(timer->fireIfDue(kBase + 100));
  EXPECT_TRUE(recorder.fired.empty());
  timer->release();
}

TEST(RtmfpTimerTest, TimeUntilNextFireAndNextFireTime) {
  FakeClockList list;
  std::uint32_t next = 0;
  // With nothing scheduled, the answer is the caller's limit. Otherwise it is the smaller of the
  // limit and the remaining time, and 0 rather than a negative number once the deadline has
  // passed.
  EXPECT_EQ(list.timeUntilNextFire(1000), 1000);
  EXPECT_FALSE(list.nextFireTime(&next));
  auto* timer = new Timer();
  list.schedule(timer, 30);
  timer->release();
  EXPECT_EQ(list.timeUntilNextFire(1000), 30);
  EXPECT_EQ(list.timeUntilNextFire(20), 20);
  EXPECT_TRUE(list.nextFireTime(&next));
  EXPECT_EQ(next, kBase + 30);
  list.advanceTo(45);
  EXPECT_EQ(list.timeUntilNextFire(1000), 0);
}

TEST(RtmfpTimerTest, SchedulingRules) {
  FakeClockList list;
  FakeClockList other;
  auto* timer = new Timer();
  EXPECT_FALSE(list.schedule(nullptr, 5));
  EXPECT_FALSE(list.scheduleRepeating(timer, 5, -1));
  EXPECT_FALSE(timer->scheduleIn(5));  // on no list yet
  ASSERT_TRUE(list.schedule(timer, 5));
  // A timer belongs to one list at a time. The refused call must also leave the fire time alone:
  // it stays at offset 5 and does not become 1.
  EXPECT_FALSE(other.schedule(timer, 1));
  EXPECT_EQ(other.timerCount(), 0);
  EXPECT_EQ(timer->fireTime(), kBase + 5);
  // Rescheduling on its own list moves it without a second entry.
  EXPECT_TRUE(timer->scheduleIn(70));
  EXPECT_EQ(list.timerCount(), 1);
  EXPECT_EQ(timer->fireTime(), kBase + 70);
  EXPECT_GT(list.changes, 0);
  timer->release();
}

TEST(RtmfpTimerTest, RefusedInsertionFailsTheSchedule) {
  CountingAllocator allocator;
  FakeClockList list;
  auto* timer = new Timer();
  // The timer exists before allocations are refused, so only the list's insertion can fail. The
  // timer must then belong to no list, or the retry below would not start afresh.
  allocator.setRefuseAll(true);
  EXPECT_FALSE(list.schedule(timer, 5));
  EXPECT_EQ(timer->timerList(), nullptr);
  allocator.setRefuseAll(false);
  EXPECT_TRUE(list.schedule(timer, 5));
  timer->release();
}

TEST(RtmfpTimerTest, EqualTimesAllFireInOnePass) {
  FakeClockList list;
  Recorder recorder;
  // Five timers share one fire time and must remain five entries; a collection keeping one entry
  // per time would fire once.
  for (int i = 0; i < 5; ++i) {
    auto* timer = new CallbackTimer(&record, &recorder, false);
    list.schedule(timer, 40);
    timer->release();
  }
  list.advanceTo(40);
  EXPECT_EQ(list.fireDueTimers(), 5);
  EXPECT_EQ(recorder.fired.size(), 5u);
}

TEST(RtmfpTimerTest, TimerOutlivingItsListForgetsIt) {
  // However the timer last left the list's collection, it must not reach
  // the freed list afterwards (ASan reports any access).
  struct Case {
    const char* name;
    void (*leave)(FakeClockList& list, Timer* timer);
  };
  const Case cases[] = {
      {"still_scheduled", [](FakeClockList&, Timer*) {}},
      {"fired_one_shot",
       [](FakeClockList& list, Timer*) {
         list.advanceTo(5);
         EXPECT_EQ(list.fireDueTimers(), 1);
       }},
      {"cancelled", [](FakeClockList&, Timer* timer) { timer->cancel(); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto* timer = new Timer();
    {
      FakeClockList list;
      ASSERT_TRUE(list.schedule(timer, 5));
      row.leave(list, timer);
    }
    EXPECT_EQ(timer->timerList(), nullptr);
    EXPECT_FALSE(timer->scheduleIn(5));
    // The result is ignored because a cancelled timer refuses the change while the others need
    // not. What counts is that neither this call nor the cancel follows a pointer to the list.
    timer->setFireTime(kBase + 9);
    timer->cancel();
    timer->release();
  }
}

TEST(RtmfpTimerTest, ActionThatDestroysTheListEndsThePass) {
  auto* list = new FakeClockList();
  auto destroyList = [](Timer*, std::uint32_t, Object* context) { context->release(); };
  // The list is the callback's context and is only borrowed. If the timers held it, the release in
  // the action would not bring its count to zero and the list would survive.
  auto* first = new CallbackTimer(destroyList, list, false);
  auto* periodic = new CallbackTimer(destroyList, list, false);
  ASSERT_TRUE(list->schedule(first, 5));
  ASSERT_TRUE(list->scheduleRepeating(periodic, 6, 10));
  list->advanceTo(10);
  // The first action frees the list: the pass stops there and the periodic
  // timer, released by the list, never fires (it would release again).
  EXPECT_EQ(list->fireDueTimers(), 1);
  EXPECT_EQ(first->timerList(), nullptr);
  EXPECT_EQ(periodic->timerList(), nullptr);
  // The one reference left is the test's, so the dying list gave back its own.
  EXPECT_EQ(periodic->retainCount(), 1);
  first->release();
  periodic->release();
}

TEST(RtmfpTimerTest, CallbackTimerHoldsItsContextWhenAsked) {
  auto* context = new Recorder();
  auto* holding = new CallbackTimer(&record, context, true);
  EXPECT_EQ(context->retainCount(), 2);
  holding->release();
  EXPECT_EQ(context->retainCount(), 1);
  auto* borrowing = new CallbackTimer(&record, context, false);
  EXPECT_EQ(context->retainCount(), 1);
  borrowing->release();
  context->release();
}

}  // namespace
