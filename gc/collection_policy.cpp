// gc/collection_policy.cpp: every conversion of a budget to an integer is the
// device's (saturating, NaN to 0), since budgets are computed in doubles from
// measured rates.
#include "gc/collection_policy.h"

#include <algorithm>
#include <cassert>

#include "gc/arm_numeric.h"
#include "gc/collector_hooks.h"
#include "gc/gc_heap.h"
#include "gc/vmpi_clock.h"

namespace Vxgc {

namespace {

constexpr double kFirstBudgetBytes = 1048576.0;
// Floor for the learned rate. Marked bytes join the running total here only when the next
// collection begins, so while that total is still 0 the quotient is 0, and the floor keeps the
// increment budget from collapsing with it.
constexpr double kMinimumMarkRate = 10485760.0;  // 10 MB/s

std::uint64_t performanceCounter(void*) { return vmpiGetPerformanceCounter(); }

}  // namespace

PolicyClock systemPolicyClock() {
  return PolicyClock{performanceCounter, nullptr, vmpiGetPerformanceFrequency()};
}

// Reads the heap's configuration, so the heap must be initialised first. With a load factor of 2,
// allocFraction is 0.5 and the first 1048576 bytes split into 524288 for the increment and 524288
// for the rest of the collection.
CollectionPolicy::CollectionPolicy(GC* owner, GCHeap* pageHeap, const PolicyClock& policyClock)
    : gc(owner), heap(pageHeap), clock(policyClock) {
  const GCHeapConfig& config = heap->getConfig();
  configuredLoadFactor = loadFactor = config.loadFactor;
  allocFraction = 1.0 - 1.0 / loadFactor;
  collectorTimeShare = config.collectorTimeShare;
  loadFactorCap = config.loadFactorCap;
  incrementBudget = incrementBudgetLeft = vmpi::armToInt32(allocFraction * kFirstBudgetBytes);
  collectionBudgetLeft = kFirstBudgetBytes - incrementBudget;
}

// The large negative balance makes the increment budget count as overspent from the start. Turning
// greedy mode off leaves that balance in place until a budget is next computed.
void CollectionPolicy::setGreedy(bool on) {
  greedy = on;
  if (greedy) incrementBudgetLeft = kGreedyBudget;
}

void CollectionPolicy::notePagesObtained(std::uint32_t pages) {
  pagesInUse += pages;
  maxPagesInUse = std::max(maxPagesInUse, pagesInUse);
}

void CollectionPolicy::notePagesReturned(std::uint32_t pages) {
  assert(pagesInUse >= pages);
  pagesInUse -= pages;
}

void CollectionPolicy::beginPhase(PolicyEvent event, std::uint64_t now) {
  phaseStart = now;
  currentPhase = std::uint32_t(event);
}

// Relies on the phaseStart left by the matching beginPhase; there is only one, so phases must not
// nest. The kind indexes the per-phase arrays, 0 for mark start up to 4 for reap.
void CollectionPolicy::endPhase(int kind, PolicyEvent event, std::uint64_t now) {
  currentPhase = 0;
  const std::uint64_t elapsed = now - phaseStart;
  phaseCount[kind] += 1;
  phaseTime[kind] += elapsed;
  maxPause[kind] = std::max(maxPause[kind], elapsed);
  maxPauseThisCollection[kind] = std::max(maxPauseThisCollection[kind], elapsed);
  const bool endsMarking = event == PolicyEvent::kEndMarkStart || event == PolicyEvent::kEndIncrement ||
                           event == PolicyEvent::kEndFinalScan;
  if (endsMarking) {
    markTime += now - markStretchStart;
    // No time measured yet means no rate to learn: keep the previous one
    // rather than divide by zero.
    if (markTime != 0) {
      markRate = double(markedBytesTotal) / (double(markTime) / double(clock.ticksPerSecond));
      if (markRate < kMinimumMarkRate) markRate = kMinimumMarkRate;
    }
  }
  // Reaps are left out, so adjustLoadFactor weighs only marking and sweeping.
  if (endsMarking || event == PolicyEvent::kEndSweep) collectionWorkTime += elapsed;
}

// Only the first call after a finished sweep resets the reap figures; later reaps add to the same
// totals until another collection ends.
void CollectionPolicy::noteReapBegins() {
  if (!collectionEnded) return;
  collectionEnded = false;
  reapTimeSinceCollection = 0;
  maxPauseThisCollection[4] = 0;
}

void CollectionPolicy::computeIncrementBudget() {
  const double l = loadFactor;
  // An overspent increment is charged to the collection budget: 1000 bytes over takes 1000 from
  // collectionBudgetLeft.
  if (incrementBudgetLeft < 0) {
    collectionBudgetLeft -= -double(incrementBudgetLeft);
    incrementBudgetLeft = 0;
  }
  // Bytes markable in one increment, scaled down by the load factor. With 0.005 s, 104857600
  // bytes/s, l = 2 and allocFraction 0.5, it is 524288 / 4 = 131072.
  incrementBudget = incrementBudgetLeft =
      vmpi::armToInt32(incrementTime * markRate / (l / ((1.0 - allocFraction) * (l - 1.0))));
  collectionBudgetLeft -= incrementBudget;
  if (greedy) incrementBudgetLeft = kGreedyBudget;
}

void CollectionPolicy::recordEvent(PolicyEvent event) {
  const std::uint64_t now = clock.now(clock.context);
  switch (event) {
    case PolicyEvent::kBeginMarkStart:
      collectionStart = now;
      collectionWorkTime = 0;
      // Stops before index 4, the reap pause, which noteReapBegins resets under its own condition.
      for (int kind = 0; kind < 4; ++kind) maxPauseThisCollection[kind] = 0;
      markedObjectsTotal += markedObjects;
      markedBytesTotal += markedBytes;
      markedObjects = markedBytes = 0;
      markStretchStart = now;
      // Then as the beginning of a reap, at the same instant.
      noteReapBegins();
      beginPhase(event, now);
      break;
    case PolicyEvent::kEndMarkStart:
      endPhase(0, event, now);
      break;
    case PolicyEvent::kBeginIncrement:
    case PolicyEvent::kBeginFinalScan:
      markStretchStart = now;
      beginPhase(event, now);
      break;
    case PolicyEvent::kEndIncrement:
      endPhase(1, event, now);
      lastIncrementEnd = now;
      // Must follow endPhase, which refreshes the markRate this uses.
      computeIncrementBudget();
      break;
    case PolicyEvent::kEndFinalScan:
      endPhase(2, event, now);
      break;
    case PolicyEvent::kBeginSweep:
      beginPhase(event, now);
      break;
    case PolicyEvent::kEndSweep:
      endPhase(3, event, now);
      lastCollectionEnd = now;
      lastCollectionDuration = now - collectionStart;
      collectionEnded = true;
      // Comes last because it reads the duration and work time just settled above.
      adjustLoadFactor();
      break;
    case PolicyEvent::kBeginReap:
      noteReapBegins();
      beginPhase(event, now);
      break;
    case PolicyEvent::kEndReap: {
      const std::uint64_t started = phaseStart;
      endPhase(4, event, now);
      reapTimeSinceCollection += now - started;
      break;
    }
  }
}

void CollectionPolicy::adjustLoadFactor() {
  const std::uint64_t duration = lastCollectionDuration;
  const std::uint64_t work = collectionWorkTime;
  // With a share of 0.25 and a duration of 1000 ticks, 200 ticks of work moves the factor halfway
  // back to the configured one, while 300 raises it, from 2 to 3.
  if (!(collectorTimeShare * double(duration) < double(work))) {
    loadFactor = (loadFactor + configuredLoadFactor) * 0.5;
  } else {
    // Work within a collection never exceeds its wall time; a zero duration
    // (a clock too coarse to see it) counts as a quotient of 0.
    const std::uint64_t quotient = duration != 0 ? work / duration : 0;
    double step = (loadFactor - 1.0) * double(quotient + 1);
    if (step > 1.0) step = 1.0;
    loadFactor += step;
    if (loadFactorCap != 0 && loadFactor > loadFactorCap * configuredLoadFactor)
      loadFactor = loadFactorCap * configuredLoadFactor;
  }
  const double live = double(collectorAllocatedBytes(gc));
  double m = (loadFactor - 1.0) * live;
  // Keeps small heaps from collecting too often: at 256 pages and 300000 live bytes, m is at least
  // 748576. Once live size passes the threshold this goes negative.
  const double floor = double(collectThreshold) * 4096.0 - live;
  if (m < floor) m = floor;
  incrementBudget = incrementBudgetLeft = vmpi::armToInt32(m * allocFraction);
  collectionBudgetLeft = m - incrementBudget;
  if (greedy) incrementBudgetLeft = kGreedyBudget;
}

std::uint32_t CollectionPolicy::incrementMillis(bool shortIncrements) const {
  if (shortIncrements) return 1;
  // A zero budget (a load factor of 1) would divide by zero: the increment
  // then runs its plain length.
  if (incrementBudget == 0) return vmpi::armToUint32(incrementTime * 1000.0);
  // Scales the time by the budget used: at 5 ms, 750 of 1000 bytes spent gives 3.75, truncated to
  // 3, and spending 2000 gives 10.
  return vmpi::armToUint32(incrementTime * 1000.0 * (double(incrementBudget) - double(incrementBudgetLeft)) /
                           double(incrementBudget));
}

}  // namespace Vxgc
