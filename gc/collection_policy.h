// gc/collection_policy.h: a collector's pacing. Times the collector's phases,
// measures the marking rate and sets the allocation budgets: the minor budget
// (bytes between two marking increments) and the major budget (bytes before
// the running collection must finish), adapting the load factor to the share
// of time the collector takes. The clock is injected so tests control time.
// Owns no memory; the collector (Vxgc::GC) embeds one and reports its phases.
#pragma once
#include <cstdint>

namespace Vxgc {

class GC;
class GCHeap;

enum class PolicyEvent : std::uint32_t {
  kBeginMarkStart = 1,
  kEndMarkStart = 2,
  kBeginIncrement = 3,
  kEndIncrement = 4,
  kBeginFinalScan = 5,
  kEndFinalScan = 6,
  kBeginSweep = 7,
  kEndSweep = 8,
  kBeginReap = 9,
  kEndReap = 10,
};

struct PolicyClock {
  std::uint64_t (*now)(void* context);
  void* context;
  std::uint64_t ticksPerSecond;
};

// The porting layer's performance counter.
PolicyClock systemPolicyClock();

// Fields are public: the collector and its allocators read and charge them
// directly on every allocation.
class CollectionPolicy {
 public:
  static constexpr int kPhaseKinds = 5;  // start, increment, final scan, sweep, reap
  static constexpr std::int32_t kGreedyBudget = -1073741823;

  CollectionPolicy(GC* gc, GCHeap* heap, const PolicyClock& clock = systemPolicyClock());

  void recordEvent(PolicyEvent event);
  // The end-of-collection step (event 8).
  void adjustLoadFactor();
  [[nodiscard]] std::uint32_t getPagesInUse() const { return pagesInUse; }
  // Blocks the zero-count table may grow by after a reap.
  [[nodiscard]] std::uint32_t zeroCountGrowthBlocks() const { return 1; }
  void setCollectThreshold(std::uint32_t pages) { collectThreshold = pages; }
  // Milliseconds the next marking increment may run.
  [[nodiscard]] std::uint32_t incrementMillis(bool shortIncrements) const;
  // Greedy mode: every allocation runs collection work.
  void setGreedy(bool on);
  void notePagesObtained(std::uint32_t pages);
  void notePagesReturned(std::uint32_t pages);

  std::uint64_t phaseTime[kPhaseKinds] = {};
  std::uint64_t collectionWorkTime = 0;
  std::uint64_t lastCollectionDuration = 0;
  std::uint64_t reapTimeSinceCollection = 0;
  std::uint64_t maxPause[kPhaseKinds] = {};
  std::uint64_t maxPauseThisCollection[kPhaseKinds] = {};
  std::uint64_t phaseCount[kPhaseKinds] = {};
  GC* gc;
  GCHeap* heap;
  std::uint64_t lastIncrementEnd = 0;
  std::uint64_t collectionStart = 0;
  std::uint64_t lastCollectionEnd = 0;
  std::uint32_t pagesInUse = 0;
  std::uint32_t maxPagesInUse = 0;
  std::uint64_t markedObjectsTotal = 0;
  std::uint32_t markedObjects = 0;
  std::uint64_t markedBytesTotal = 0;
  std::uint32_t markedBytes = 0;
  std::uint64_t phaseStart = 0;
  std::uint32_t currentPhase = 0;  // the running phase's begin event, or 0
  std::uint32_t collectThreshold = 256;  // pages
  bool fullCollectionRequested = false;
  bool collectionEnded = false;
  bool greedy = false;
  double incrementTime = 0.005;      // seconds per marking increment
  double markRate = 104857600.0;     // bytes marked per second
  double configuredLoadFactor;
  double loadFactor;
  double allocFraction;
  double collectorTimeShare;
  double loadFactorCap;
  double collectionBudgetLeft;
  std::int32_t incrementBudget;
  std::int32_t incrementBudgetLeft;
  std::uint64_t markStretchStart = 0;
  std::uint64_t markTime = 0;

 private:
  void beginPhase(PolicyEvent event, std::uint64_t now);
  void endPhase(int kind, PolicyEvent event, std::uint64_t now);
  void computeIncrementBudget();
  void noteReapBegins();

  PolicyClock clock;
};

}  // namespace Vxgc
