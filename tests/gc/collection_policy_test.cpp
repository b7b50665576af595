// Collection policy: budgets and load factor for given live sizes, phase
// times and marking rates, on a clock the test moves.
#include "gc/collection_policy.h"

#include <gtest/gtest.h>

#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "tests/gc/heap_test_support.h"

namespace {

using Vxgc::CollectionPolicy;
using Vxgc::PolicyEvent;
using vxgc_test::ScopedHeap;

// Ticks are milliseconds.
struct FakeClock {
  std::uint64_t now = 1000;
  Vxgc::PolicyClock clock() {
    // The lambda captures nothing and gets the clock back through the self pointer, so the
    // FakeClock must stay alive and in place while a policy uses it.
    return Vxgc::PolicyClock{[](void* self) { return static_cast<FakeClock*>(self)->now; }, this, 1000};
  }
};

// The collector's live size, as its allocators would report it.
std::size_t liveBytes = 0;

// Gives each test a heap, a hand-moved clock and a usage hook that reports liveBytes. The hooks
// are global, so the previous set is kept and put back in TearDown. The heap member is built
// before SetUp and destroyed after TearDown, so it outlasts the installed hooks.
class CollectionPolicyTest : public testing::Test {
 protected:
  void SetUp() override {
    liveBytes = 0;
    Vxgc::CollectorHooks hooks;
    // The hook cannot capture the fixture, which is why the live size is a file-level variable. It
    // ignores the GC argument, as the policies here are built with a null collector.
    hooks.sumUsage = [](Vxgc::GC*, std::size_t* requested, std::size_t* allocated) {
      *requested = 0;
      *allocated = liveBytes;
    };
    previous = Vxgc::installCollectorHooks(hooks);
  }
  void TearDown() override { Vxgc::installCollectorHooks(previous); }

  // One collection whose phases take `work` ticks of `duration` wall ticks.
  static void collect(CollectionPolicy& policy, FakeClock& clock, std::uint64_t work, std::uint64_t duration) {
    // Only the mark-start phase takes time. The rest of the duration passes between phases, so it
    // counts toward the collection's length but not its work, and the sweep takes 0 ticks.
    policy.recordEvent(PolicyEvent::kBeginMarkStart);
    clock.now += work;
    policy.recordEvent(PolicyEvent::kEndMarkStart);
    // The work must not exceed the duration, or this unsigned subtraction wraps and throws the
    // clock far ahead.
    clock.now += duration - work;
    policy.recordEvent(PolicyEvent::kBeginSweep);
    policy.recordEvent(PolicyEvent::kEndSweep);
  }

  ScopedHeap heap;
  FakeClock clock;
  Vxgc::CollectorHooks previous;
};

TEST_F(CollectionPolicyTest, FirstBudgetSplitsOneMegabyteByTheLoadFactor) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  EXPECT_EQ(policy.loadFactor, 2.0);
  EXPECT_EQ(policy.allocFraction, 0.5);
  // The starting 1 MB is multiplied by the fraction 0.5, giving 524288 bytes to the first
  // increment. The other 524288 stay in the collection budget.
  EXPECT_EQ(policy.incrementBudget, 524288);
  EXPECT_EQ(policy.incrementBudgetLeft, 524288);
  EXPECT_EQ(policy.collectionBudgetLeft, 524288.0);
  EXPECT_EQ(policy.collectThreshold, 256u);
}

TEST_F(CollectionPolicyTest, LoadFactorAndBudgetsAfterACollection) {
  struct Case {
    const char* name;
    double loadFactorCap;
    std::uint64_t work, duration;  // ticks
    std::size_t live;
    double loadFactor;
    std::int32_t incrementBudget;
    double collectionBudget;
  };
  // In each row half of M goes to the first increment and half stays for the rest of the
  // collection. For "uncapped", M is (3 - 1) * 4 MB = 8 MB, so each half is 4 MB. For
  // "small_live", 1 MB less the 512 KB live leaves 512 KB, so each half is 262144.
  const Case cases[] = {
      // Cheap collection, nothing live: the threshold's 1 MB, halved.
      {"idle", 1.0, 10, 100, 0, 2.0, 524288, 524288},
      // Costly collection: the factor would rise by 1, but the cap holds it.
      {"capped", 1.0, 50, 100, 0, 2.0, 524288, 524288},
      // Without the cap it rises by 1, and M = (L - 1) * live doubles.
      {"uncapped", 0.0, 50, 100, 4 << 20, 3.0, 4 << 20, double(4 << 20)},
      // Live data above the threshold: M = (L - 1) * live.
      {"live", 1.0, 10, 100, 4 << 20, 2.0, 2 << 20, double(2 << 20)},
      // Live data below it: M tops up to the threshold.
      {"small_live", 1.0, 10, 100, 1 << 19, 2.0, 262144, 262144},
  };
  for (const Case& c : cases) {
    // The cap is part of the heap's configuration, so every case needs a new heap. The
    // configuration is copied out before the heap that owns it is destroyed, and the policy is
    // built only once the new heap exists.
    Vxgc::GCHeapConfig config = heap->getConfig();
    config.loadFactorCap = c.loadFactorCap;
    Vxgc::GCHeap::destroyInstance();
    Vxgc::GCHeap::init(config);
    CollectionPolicy policy(nullptr, Vxgc::GCHeap::getInstance(), clock.clock());
    // Must be set before the collection runs, because the new budgets are worked out from what the
    // usage hook reports.
    liveBytes = c.live;
    collect(policy, clock, c.work, c.duration);
    EXPECT_DOUBLE_EQ(policy.loadFactor, c.loadFactor) << c.name;
    EXPECT_EQ(policy.incrementBudget, c.incrementBudget) << c.name;
    EXPECT_EQ(policy.incrementBudgetLeft, c.incrementBudget) << c.name;
    EXPECT_DOUBLE_EQ(policy.collectionBudgetLeft, c.collectionBudget) << c.name;
    EXPECT_EQ(policy.lastCollectionDuration, c.duration) << c.name;
    EXPECT_EQ(policy.collectionWorkTime, c.work) << c.name;
  }
}

TEST_F(CollectionPolicyTest, LoadFactorReturnsHalfWayAfterACheapCollection) {
  Vxgc::GCHeapConfig config = heap->getConfig();
  // A cap of 0 means no cap, which lets the first collection push the factor above 2.
  config.loadFactorCap = 0;
  Vxgc::GCHeap::destroyInstance();
  Vxgc::GCHeap::init(config);
  CollectionPolicy policy(nullptr, Vxgc::GCHeap::getInstance(), clock.clock());
  collect(policy, clock, 50, 100);
  ASSERT_DOUBLE_EQ(policy.loadFactor, 3.0);
  // Work of 10 ticks in 100 is cheap, so the factor goes half of the way back to its base of 2:
  // (3.0 + 2.0) / 2 = 2.5.
  collect(policy, clock, 10, 100);
  EXPECT_DOUBLE_EQ(policy.loadFactor, 2.5);
}

TEST_F(CollectionPolicyTest, IncrementBudgetFollowsTheMarkingRate) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  // A first collection marks 8 MB in 100 ms; its total counts from the next.
  policy.recordEvent(PolicyEvent::kBeginMarkStart);
  // Stands in for the marker, which would add to this count as it scans. The bytes enter
  // markedBytesTotal only when the next collection begins marking, so the rate computed below
  // still sees a total of 0.
  policy.markedBytes = 8 << 20;
  clock.now += 100;
  policy.recordEvent(PolicyEvent::kEndMarkStart);
  EXPECT_EQ(policy.markRate, 10485760.0) << "no bytes counted yet: the floor";
  policy.recordEvent(PolicyEvent::kBeginSweep);
  policy.recordEvent(PolicyEvent::kEndSweep);
  policy.recordEvent(PolicyEvent::kBeginMarkStart);
  EXPECT_EQ(policy.markedBytesTotal, std::uint64_t(8 << 20));
  clock.now += 100;
  policy.recordEvent(PolicyEvent::kEndMarkStart);
  EXPECT_DOUBLE_EQ(policy.markRate, 41943040.0) << "8 MB over 200 ms of marking";

  // The mutator overshot its increment budget by 2000 bytes.
  const double collectionBudget = policy.collectionBudgetLeft;
  // A negative value is the overshoot. It has to be charged to the collection budget, or the
  // mutator would allocate those bytes for free.
  policy.incrementBudgetLeft = -2000;
  policy.recordEvent(PolicyEvent::kBeginIncrement);
  clock.now += 100;
  policy.recordEvent(PolicyEvent::kEndIncrement);
  // 8 MB over 300 ms; 5 ms of it, times (1 - 1/2) * (2 - 1) / 2.
  const std::int32_t expected = std::int32_t(0.005 * (8388608.0 / 0.3) / 4.0);
  // 8388608 / 0.3 is about 27962027 bytes per second. 5 ms of that is about 139810 bytes, and a
  // quarter of it, cut to an integer, is 34952.
  EXPECT_EQ(policy.incrementBudget, expected);
  EXPECT_EQ(policy.incrementBudgetLeft, expected);
  // The collection budget pays twice here: for the 2000 bytes overshot and for the whole of the
  // newly granted increment.
  EXPECT_DOUBLE_EQ(policy.collectionBudgetLeft, collectionBudget - 2000 - expected);
  EXPECT_EQ(policy.phaseCount[1], 1u);
  EXPECT_EQ(policy.maxPause[1], 100u);
}

TEST_F(CollectionPolicyTest, MarkingRateNeverDropsBelowTenMegabytesPerSecond) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  // 1000 bytes over 5 seconds would be 200 bytes per second, so the floor of 10 * 1048576 applies.
  policy.markedBytesTotal = 1000;
  policy.recordEvent(PolicyEvent::kBeginIncrement);
  clock.now += 5000;
  policy.recordEvent(PolicyEvent::kEndIncrement);
  EXPECT_EQ(policy.markRate, 10485760.0);
}

TEST_F(CollectionPolicyTest, GreedyModeMakesEveryAllocationRunCollectionWork) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  policy.setGreedy(true);
  EXPECT_EQ(policy.incrementBudgetLeft, CollectionPolicy::kGreedyBudget);
  // Ending an increment or a collection normally refills the budget. Greedy mode must survive
  // both, so the budget is checked after each.
  policy.recordEvent(PolicyEvent::kBeginIncrement);
  policy.recordEvent(PolicyEvent::kEndIncrement);
  EXPECT_EQ(policy.incrementBudgetLeft, CollectionPolicy::kGreedyBudget);
  collect(policy, clock, 1, 10);
  EXPECT_EQ(policy.incrementBudgetLeft, CollectionPolicy::kGreedyBudget);
}

TEST_F(CollectionPolicyTest, ReapsAreTimedButNotCountedAsCollectionWork) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  collect(policy, clock, 10, 100);
  const std::uint64_t work = policy.collectionWorkTime;
  EXPECT_TRUE(policy.collectionEnded);
  // Starting a reap clears collectionEnded, so that flag has to be read before this event.
  policy.recordEvent(PolicyEvent::kBeginReap);
  EXPECT_FALSE(policy.collectionEnded);
  EXPECT_EQ(policy.currentPhase, std::uint32_t(PolicyEvent::kBeginReap));
  clock.now += 7;
  policy.recordEvent(PolicyEvent::kEndReap);
  EXPECT_EQ(policy.currentPhase, 0u);
  EXPECT_EQ(policy.collectionWorkTime, work);
  // The 7 ticks go to the reap's own totals, while collectionWorkTime keeps the value saved before
  // it.
  EXPECT_EQ(policy.reapTimeSinceCollection, 7u);
  EXPECT_EQ(policy.phaseTime[4], 7u);
}

TEST_F(CollectionPolicyTest, IncrementLengthGrowsWithTheOvershoot) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  EXPECT_EQ(policy.incrementMillis(true), 1u);
  // The length is 5 ms scaled by the share of the budget used: nothing used gives 0, all used
  // gives 5, and an overshoot of one whole budget gives 10.
  policy.incrementBudgetLeft = policy.incrementBudget;
  EXPECT_EQ(policy.incrementMillis(false), 0u);
  policy.incrementBudgetLeft = 0;
  EXPECT_EQ(policy.incrementMillis(false), 5u);
  policy.incrementBudgetLeft = -policy.incrementBudget;
  EXPECT_EQ(policy.incrementMillis(false), 10u);
  // With a zero budget that share would be a division by zero, so the plain 5 ms is expected
  // instead.
  policy.incrementBudget = 0;  // a load factor of 1
  EXPECT_EQ(policy.incrementMillis(false), 5u);
}

TEST_F(CollectionPolicyTest, PagesInUseKeepTheirPeak) {
  CollectionPolicy policy(nullptr, heap.operator->(), clock.clock());
  policy.notePagesObtained(10);
  policy.notePagesReturned(4);
  policy.notePagesObtained(2);
  EXPECT_EQ(policy.getPagesInUse(), 8u);
  // The count runs 10, 6, 8, so the peak stays at 10 after pages are returned and obtained again.
  EXPECT_EQ(policy.maxPagesInUse, 10u);
  EXPECT_EQ(policy.zeroCountGrowthBlocks(), 1u);
}

}  // namespace
