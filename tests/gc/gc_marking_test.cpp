// Incremental marking: the marking barriers, overflow recovery, pieces of
// large objects, exact and conservative scanning.
#include <gtest/gtest.h>

#include "gc/gc_alloc.h"
#include "gc/gc_large_alloc.h"
#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::Node;
using vxgc_test::unhide;

void markUntilEmpty(GC* gc) {
  while (!gc->getMarkStack().isEmpty()) gc->mark();
}

// Made in frames of their own, so no copy of the pointer stays on the stack.
[[gnu::noinline]] void storeNewNode(Node* into, Journal* journal, int id, bool barrier) {
  Node* fresh = new (GC::getGC(into)) Node(journal, id);
  if (barrier) into->left = fresh;
  else *reinterpret_cast<Node**>(&into->right) = fresh;  // bypasses the barrier
}

TEST(GCMarkingTest, AStoreIntoAMarkedObjectKeepsTheStoredObjectAlive) {
  Journal journal;
  CollectorFixture f;
  Node* roots[2];
  GCRoot root(f.gc, roots, sizeof roots);
  roots[0] = new (f.gc) Node(&journal, 1);
  roots[1] = new (f.gc) Node(&journal, 2);
  f.gc->startMarking();
  markUntilEmpty(f.gc);
  ASSERT_TRUE(f.gc->isMarked(roots[0]));
  ASSERT_TRUE(f.gc->isMarked(roots[1]));
  storeNewNode(roots[0], &journal, 3, true);
  EXPECT_FALSE(f.gc->isMarked(roots[0])) << "re-greyed";
  EXPECT_EQ(f.gc->getBarrierStack().count(), 1u);
  storeNewNode(roots[1], &journal, 4, false);
  EXPECT_TRUE(f.gc->isMarked(roots[1]));
  f.gc->completeMarking(false);
  EXPECT_FALSE(journal.died(3)) << "the barrier kept it";
  EXPECT_EQ(roots[0]->left->id, 3);
  EXPECT_TRUE(journal.died(4)) << "without the barrier the store is missed";
  *reinterpret_cast<Node**>(&roots[1]->right) = nullptr;
  EXPECT_STREQ(f.gc->verify(), "");
}

// The barrier tells a large container from a small one by where its start
// lies in its page: a store into a marked large object re-greys that object
// (its header flags), not an item of a block.
TEST(GCMarkingTest, AStoreIntoAMarkedLargeObjectKeepsTheStoredObjectAlive) {
  Journal journal;
  CollectorFixture f;
  auto** array = static_cast<Node**>(f.gc->alloc(3 * kBlockSize, kAllocScanned | kAllocZeroed));
  Node** roots[1] = {array};
  GCRoot root(f.gc, roots, sizeof roots);
  f.gc->startMarking();
  markUntilEmpty(f.gc);
  LargeObjectHeader* header = GCLargeAlloc::headerOf(array);
  ASSERT_TRUE(f.gc->isMarked(array));
  Node* fresh = new (f.gc) Node(&journal, 1);
  // A slot on the last page: only the container form of the barrier serves it.
  Node** slot = array + (2 * kBlockSize) / sizeof(Node*);
  GC::writeBarrierContainer(f.gc, array, slot, fresh);
  fresh = nullptr;
  EXPECT_EQ(header->flags & (kLargeMarked | kLargeQueued), std::uint32_t(kLargeQueued)) << "re-greyed";
  EXPECT_EQ(f.gc->getBarrierStack().count(), 1u);
  f.gc->completeMarking(false);
  EXPECT_FALSE(journal.died(1)) << "the barrier kept it";
  EXPECT_EQ((*slot)->id, 1);
  *slot = nullptr;
  EXPECT_STREQ(f.gc->verify(), "");
}

TEST(GCMarkingTest, StoresIntoUnmarkedObjectsAndDuringTheSweepQueueNothing) {
  Journal journal;
  CollectorFixture f;
  Node* roots[2];
  GCRoot root(f.gc, roots, sizeof roots);
  roots[0] = new (f.gc) Node(&journal, 1);
  roots[1] = new (f.gc) Node(&journal, 2);
  f.gc->startMarking();
  ASSERT_FALSE(f.gc->isMarked(roots[0]));
  roots[0]->left = roots[1];
  EXPECT_TRUE(f.gc->getBarrierStack().isEmpty());
  struct StoreInSweep : GCCallback {
    StoreInSweep(GC* gc, Node* into) : GCCallback(gc), into(into) {}
    void presweep() override {
      into->right = into;
      stillMarked = getGC()->isMarked(into);
      queued = getGC()->getBarrierStack().count() + getGC()->getMarkStack().count();
    }
    Node* into;
    bool stillMarked = false;
    std::size_t queued = 1;
  } callback(f.gc, roots[0]);
  f.gc->completeMarking(false);
  EXPECT_TRUE(callback.stillMarked);
  EXPECT_EQ(callback.queued, 0u);
  EXPECT_TRUE(journal.destroyed.empty());
}

// An unreachable node made in a frame of its own: it dies in the next
// collection beside live nodes of its size class, so their block is left to
// the lazy sweep with their marks set.
[[gnu::noinline]] void makeGarbageNode(GC* gc, Journal* journal, int id) { static_cast<void>(new (gc) Node(journal, id)); }

TEST(GCMarkingTest, RescanIfMarkedQueuesAnObjectStillMarkedFromTheLastCollection) {
  Journal journal;
  CollectorFixture f;
  Node* roots[3] = {};
  GCRoot root(f.gc, roots, sizeof roots);
  makeGarbageNode(f.gc, &journal, 3);
  roots[0] = new (f.gc) Node(&journal, 1);
  roots[1] = new (f.gc) Node(&journal, 2);
  f.gc->collect(false);
  ASSERT_TRUE(journal.died(3));
  ASSERT_FALSE(f.gc->isMarking());
  ASSERT_TRUE(f.gc->isMarked(roots[0])) << "marks stay until the block's lazy sweep";

  GC::rescanIfMarked(f.gc, &roots[0]->id);  // any address inside the object
  GC::rescanIfMarked(f.gc, roots[1]);
  EXPECT_FALSE(f.gc->isMarked(roots[0])) << "queued although no collection runs";
  EXPECT_EQ(f.gc->getBarrierStack().count(), 2u);

  // The next allocation runs the block's lazy sweep, which keeps both
  // queued; freeing a queued object then waits for the marker: its memory is
  // not handed out again while the barrier stack still names it.
  roots[2] = new (f.gc) Node(&journal, 4);
  Node* dropped = roots[1];
  roots[1] = nullptr;
  delete dropped;
  roots[1] = new (f.gc) Node(&journal, 5);
  EXPECT_NE(roots[1], dropped);

  f.gc->collect(false);
  EXPECT_TRUE(f.gc->getBarrierStack().isEmpty());
  for (int id : {1, 4, 5}) EXPECT_FALSE(journal.died(id)) << id;
  EXPECT_STREQ(f.gc->verify(), "");
}

// A root holding a large array of fans, each holding nodes in other pages,
// each node with a child: scanning one fan pushes more items than a stack
// segment holds.
struct Fan : GCFinalizedObject {
  static constexpr int kFanOut = (kLargestSizeClass - 16) / sizeof(Node*);
  Node* children[kFanOut];
};

struct Graph {
  static constexpr int kFans = 12;
  static constexpr int kNodes = kFans * Fan::kFanOut;
  Graph(GC* gc, Journal* journal) : root(gc, &array, sizeof array) {
    array = static_cast<Fan**>(gc->alloc(kFans * sizeof(Fan*) + kBlockSize, kAllocScanned | kAllocZeroed));
    for (int i = 0; i < kFans; ++i) GC::writeBarrierContainer(gc, array, &array[i], new (gc) Fan);
    for (int i = 0; i < kNodes; ++i) {
      Node* node = new (gc) Node(journal, i);
      node->left = new (gc) Node(journal, kNodes + i);
      GC::writeBarrier(&array[i / Fan::kFanOut]->children[i % Fan::kFanOut], node);
    }
  }
  [[nodiscard]] Node* node(int i) const { return array[i / Fan::kFanOut]->children[i % Fan::kFanOut]; }
  void check(const Journal& journal) const {
    for (int i = 0; i < kNodes; ++i) {
      ASSERT_EQ(node(i)->id, i);
      ASSERT_EQ(node(i)->left->id, kNodes + i);
    }
    EXPECT_TRUE(journal.destroyed.empty());
  }
  Fan** array = nullptr;
  GCRoot root;
};

TEST(GCMarkingTest, FailedPushesFreeNothingReachable) {
  Journal journal;
  CollectorFixture f;
  Graph graph(f.gc, &journal);
  f.gc->getMarkStack().setSegmentLimitForTesting(1);
  f.gc->getBarrierStack().setSegmentLimitForTesting(1);
  const std::uint32_t overflowsBefore = f.gc->getMarkOverflowCount();
  f.gc->collect(false);
  EXPECT_GT(f.gc->getMarkOverflowCount(), overflowsBefore);
  graph.check(journal);
  // Incrementally too, with barrier hits that find both stacks full.
  const std::uint32_t overflowsAfterFirst = f.gc->getMarkOverflowCount();
  f.gc->startMarking();
  markUntilEmpty(f.gc);
  for (int i = 0; i < Graph::kNodes; ++i) graph.node(i)->right = graph.node((i + 1) % Graph::kNodes);
  EXPECT_GT(f.gc->getMarkOverflowCount(), overflowsAfterFirst) << "barrier hits found both stacks full";
  f.gc->completeMarking(false);
  graph.check(journal);
  EXPECT_STREQ(f.gc->verify(), "");
}

// Increments of no time stop after their first batch with items still in
// the prefetch window; those go back on the mark stack (or overflow, when
// the stack cannot grow) and nothing reachable is lost.
TEST(GCMarkingTest, IncrementsStoppedWithItemsInTheWindowLoseNothing) {
  for (std::size_t segmentLimit : {std::size_t(0), std::size_t(1)}) {
    Journal journal;
    CollectorFixture f;
    Graph graph(f.gc, &journal);
    f.gc->collect(false);
    f.gc->getMarkStack().setSegmentLimitForTesting(segmentLimit);
    f.gc->getPolicy().incrementTime = 0;
    f.gc->startMarking();
    int increments = 0;
    while (!f.gc->getMarkStack().isEmpty()) {
      f.gc->mark();
      ++increments;
    }
    EXPECT_GT(increments, 1) << segmentLimit;
    f.gc->completeMarking(false);
    graph.check(journal);
    EXPECT_STREQ(f.gc->verify(), "") << segmentLimit;
  }
}

struct Holder : Node {
  Holder(Journal* journal, int id, Node* first) : Node(journal, id), held(first) {}
  WriteBarrier<Node> held;  // set by the initialising store
};

[[gnu::noinline]] void publishNewHolder(Node* into, Journal* journal, std::size_t* queued) {
  GC* gc = GC::getGC(into);
  auto* holder = new (gc) Holder(journal, 6, new (gc) Node(journal, 5));
  *queued = gc->getBarrierStack().count();
  into->left = holder;
}

// The constructor's store into a new object skips the marking barrier: the
// object is white, so nothing is queued, and nothing is lost once the object
// is published through a barrier.
TEST(GCMarkingTest, TheInitialisingStoreQueuesNothingAndLosesNothing) {
  Journal journal;
  CollectorFixture f;
  Node* root = nullptr;
  GCRoot rootRecord(f.gc, &root, sizeof root);
  root = new (f.gc) Node(&journal, 1);
  f.gc->startMarking();
  markUntilEmpty(f.gc);
  ASSERT_TRUE(f.gc->isMarked(root));
  std::size_t queuedByTheConstructor = 1;
  publishNewHolder(root, &journal, &queuedByTheConstructor);
  EXPECT_EQ(queuedByTheConstructor, 0u);
  vxgc_test::clearStackBelow();
  f.gc->completeMarking(false);
  EXPECT_TRUE(journal.destroyed.empty());
  EXPECT_EQ(static_cast<Holder*>(root->left.get())->held->id, 5);
  EXPECT_STREQ(f.gc->verify(), "");
}

TEST(GCMarkingTest, LargeObjectsAreScannedInPieces) {
  Journal journal;
  CollectorFixture f;
  const std::uint32_t usable = 2 * kBlockSize - kLargeHeaderSize;
  auto** array = static_cast<Node**>(f.gc->alloc(usable, kAllocScanned | kAllocZeroed));
  ASSERT_EQ(GCLargeAlloc::headerOf(array)->usableSize, usable);
  const std::size_t slots = usable / sizeof(Node*);
  // A child in the last piece.
  GC::writeBarrierContainer(f.gc, array, &array[slots - 1], new (f.gc) Node(&journal, 1));
  LargeObjectHeader* header = GCLargeAlloc::headerOf(array);
  header->flags |= kLargeQueued;
  f.gc->startMarking();
  f.gc->queueWorkItem(array, usable | 1);
  // One piece per item: the first scan leaves the end marker and the rest.
  WorkStack& stack = f.gc->getMarkStack();
  while (!stack.isEmpty()) {
    const WorkItem item = stack.pop();
    if (item.ptr != array) continue;
    f.gc->scanWorkItem(item.ptr, item.size);
    break;
  }
  EXPECT_TRUE(header->flags & kLargeInPieces);
  EXPECT_TRUE(header->flags & kLargeMarked);
  int pieces = 1;
  std::uintptr_t lastSize = 0;
  while (!stack.isEmpty()) {
    const WorkItem item = stack.pop();
    if (item.ptr >= static_cast<void*>(array) && item.ptr < static_cast<void*>(array + slots) && (item.size & ~std::uintptr_t(3)) != ~std::uintptr_t(3)) {
      ++pieces;
      lastSize = item.size & ~std::uintptr_t(3);
    }
    f.gc->scanWorkItem(item.ptr, item.size);
  }
  const std::uint32_t expectedPieces = (usable + kLargestSizeClass - 1) / kLargestSizeClass;
  EXPECT_EQ(pieces, int(expectedPieces));
  EXPECT_EQ(lastSize, usable - (expectedPieces - 1) * kLargestSizeClass);
  EXPECT_FALSE(header->flags & kLargeInPieces) << "cleared by the end marker";
  f.gc->completeMarking(false);
  EXPECT_TRUE(journal.destroyed.empty());
}

TEST(GCMarkingTest, ExactAndConservativeScansFindDifferentPointers) {
  CollectorFixture f;
  char* small = static_cast<char*>(f.gc->alloc(64, 0));
  char* large = static_cast<char*>(f.gc->alloc(3 * kBlockSize, 0));
  struct Case {
    const char* name;
    const void* word;
    std::uintptr_t flags;  // 2: conservative
    const void* marked;    // null: nothing marked
  };
  const Case cases[] = {
      {"exact start", small, 0, small},
      {"exact start with tag bits", small + 5, 0, small},
      {"exact interior", small + 16, 0, nullptr},
      {"conservative interior", small + 16, 2, small},
      {"large start", large, 0, large},
      {"large interior, exact", large + 64, 0, nullptr},
      {"large header, conservative", pageOf(large) + 8, 2, nullptr},
      {"continuation page, conservative", large + 2 * kBlockSize, 2, large},
      {"continuation page, exact", large + 2 * kBlockSize, 0, nullptr},
  };
  for (const Case& c : cases) {
    f.gc->startMarking();
    const void* range[1] = {c.word};
    f.gc->scanWorkItem(range, sizeof range | c.flags);
    while (!f.gc->getMarkStack().isEmpty()) {
      const WorkItem item = f.gc->getMarkStack().pop();
      f.gc->scanWorkItem(item.ptr, item.size);
    }
    EXPECT_EQ(f.gc->isMarked(small), c.marked == small) << c.name;
    EXPECT_EQ(f.gc->isMarked(large), c.marked == large) << c.name;
    f.gc->abortCollection();
    f.enter.reset();
    f.enter = std::make_unique<GCAutoEnter>(f.gc);
  }
}

TEST(GCMarkingTest, AnIncrementWithLittleWorkStillCounts) {
  CollectorFixture f;
  f.gc->startMarking();
  markUntilEmpty(f.gc);
  const std::uint64_t increments = f.gc->getPolicy().phaseCount[1];
  f.gc->mark();
  EXPECT_EQ(f.gc->getPolicy().phaseCount[1], increments + 1);
}

[[gnu::noinline]] void collectScanningTheStack(GC* gc) { gc->collect(true); }

TEST(GCMarkingTest, TheFinalPhaseScansTheMachineStackConservatively) {
  Journal journal;
  CollectorFixture f;
  Node* volatile onStack = new (f.gc) Node(&journal, 1);
  char* volatile interior = reinterpret_cast<char*>(new (f.gc) Node(&journal, 2)) + 12;
  collectScanningTheStack(f.gc);
  EXPECT_TRUE(journal.destroyed.empty());
  EXPECT_EQ(onStack->id, 1);
  EXPECT_NE(interior, nullptr);
  EXPECT_GT(f.gc->getStackHigh(), 0u);
}

}  // namespace
