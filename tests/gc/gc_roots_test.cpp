// Roots, callbacks, weak references and the pointer-keyed hash table.
#include "gc/gc_roots.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "gc/gc_hashtable.h"
#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;
using vxgc_test::hide;
using vxgc_test::Journal;
using vxgc_test::Node;
using vxgc_test::unhide;

TEST(GCRootTest, RootsKeepObjectsUntilDetached) {
  Journal journal;
  CollectorFixture f;
  Node* slots[2] = {new (f.gc) Node(&journal, 1), new (f.gc) Node(&journal, 2)};
  GCRoot empty(f.gc, slots, 0);  // registered, scans nothing
  auto* root = new GCRoot(f.gc, slots, sizeof slots);
  f.gc->collect(false);
  EXPECT_TRUE(journal.destroyed.empty());
  root->set(slots, sizeof(Node*));
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed, std::vector<int>{2});
  root->destroy();
  EXPECT_EQ(root->getGC(), nullptr);
  f.gc->collect(false);
  EXPECT_EQ(journal.destroyed, (std::vector<int>{2, 1}));
  delete root;
}

// A root over a growing table moves between marking steps: the table's old
// memory is gone by the next step, so the roots are scanned whole when the
// marking starts and no piece of a root's range waits on the mark stack.
TEST(GCRootTest, ALargeRootMovedDuringMarkingIsNotReadAtItsOldPlace) {
  Journal journal;
  CollectorFixture f;
  constexpr std::size_t kBytes = 4 << 20;  // far above the largest size class
  auto map = [] {
    void* m = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(m, MAP_FAILED);
    return static_cast<Node**>(m);
  };
  Node** table = map();
  table[kBytes / sizeof(Node*) - 1] = new (f.gc) Node(&journal, 1);
  GCRoot root(f.gc, table, kBytes);
  f.gc->startMarking();
  Node** moved = map();
  std::memcpy(moved, table, kBytes);
  root.set(moved, kBytes);
  ASSERT_EQ(munmap(table, kBytes), 0);
  f.gc->mark();
  f.gc->completeMarking(false);
  EXPECT_TRUE(journal.destroyed.empty()) << "the moved table still holds the node";
  root.destroy();
  ASSERT_EQ(munmap(moved, kBytes), 0);
}

// A root need not start on a word: the word that straddles the boundary
// between two scanned pieces of an unaligned root is read like the others.
TEST(GCRootTest, AnUnalignedRootKeepsTheWordAtEachPieceBoundary) {
  Journal journal;
  CollectorFixture f;
  constexpr std::size_t kBytes = 3 * std::size_t(kLargestSizeClass);
  std::vector<Node*> table(kBytes / sizeof(Node*));
  table[kLargestSizeClass / sizeof(Node*)] = new (f.gc) Node(&journal, 1);
  GCRoot root(f.gc, reinterpret_cast<char*>(table.data()) + 4, kBytes - 8);
  f.gc->collect(false);
  EXPECT_TRUE(journal.destroyed.empty()) << "the word at the first piece boundary holds the node";
  root.destroy();
}

TEST(GCRootTest, ARootMayOutliveItsCollector) {
  vxgc_test::ScopedHeap heap;
  GC* gc = new GC(heap.operator->(), CollectorMode::kIncremental);
  int word = 0;
  auto* root = new GCRoot(gc, &word, sizeof word);
  struct SelfRoot : GCRoot {
    explicit SelfRoot(GC* gc) : GCRoot(gc) {}
    void* fields[6] = {};
  };
  auto* self = new SelfRoot(gc);
  EXPECT_EQ(self->getObject(), self);
  EXPECT_GE(self->getSize(), sizeof(SelfRoot));
  delete gc;
  EXPECT_EQ(root->getGC(), nullptr);
  EXPECT_EQ(root->getObject(), nullptr);
  delete root;
  delete self;
}

TEST(GCCallbackTest, CallbacksAreCalledNewestFirst) {
  CollectorFixture f;
  std::vector<std::string> calls;
  struct Named : GCCallback {
    Named(GC* gc, std::string name, std::vector<std::string>* calls) : GCCallback(gc), name(std::move(name)), calls(calls) {}
    void presweep() override { calls->push_back(name + " presweep"); }
    void postsweep() override { calls->push_back(name + " postsweep"); }
    std::string name;
    std::vector<std::string>* calls;
  };
  Named older(f.gc, "older", &calls);
  auto* newer = new Named(f.gc, "newer", &calls);
  f.gc->collect(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"newer presweep", "older presweep", "newer postsweep", "older postsweep"}));
  delete newer;
  calls.clear();
  f.gc->collect(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"older presweep", "older postsweep"}));
}

TEST(GCWeakRefTest, OneWeakReferencePerObjectClearedWhenItDies) {
  Journal journal;
  CollectorFixture f;
  GCWeakRef* refs[3] = {};
  GCRoot root(f.gc, refs, sizeof refs);
  EXPECT_TRUE(f.gc->nullWeakRef()->isNull());
  const std::uintptr_t node = hide(new (f.gc) Node(&journal, 1));
  // A live neighbour keeps the block, so its dead item is reused later.
  Node* neighbour[1] = {new (f.gc) Node(&journal, 9)};
  GCRoot neighbourRoot(f.gc, neighbour, sizeof neighbour);
  refs[0] = f.gc->getWeakRef(unhide<Node>(node));
  EXPECT_EQ(f.gc->getWeakRef(unhide<Node>(node)), refs[0]);
  EXPECT_EQ(refs[0]->get<Node>(), unhide<Node>(node));
  // Large objects too.
  const std::uintptr_t large = hide(f.gc->alloc(3 * kBlockSize, kAllocScanned));
  refs[1] = f.gc->getWeakRef(unhide<void>(large));
  f.gc->collect(false);
  EXPECT_TRUE(refs[0]->isNull());
  EXPECT_TRUE(refs[1]->isNull());
  EXPECT_EQ(f.gc->getWeakRefTable().liveCount(), 0u);
  // A new object at the same address gets a new reference.
  Node* reuse = nullptr;
  for (int i = 0; i < 10000 && reuse != unhide<Node>(node); ++i) reuse = new (f.gc) Node(nullptr, 0);
  ASSERT_EQ(reuse, unhide<Node>(node));
  refs[2] = f.gc->getWeakRef(reuse);
  EXPECT_NE(refs[2], refs[0]);
  EXPECT_EQ(refs[2]->get(), reuse);
}

TEST(GCWeakRefTest, AWeakReferenceThatDiesFirstLeavesTheTable) {
  CollectorFixture f;
  Node* roots[1] = {new (f.gc) Node(nullptr, 0)};
  GCRoot root(f.gc, roots, sizeof roots);
  f.gc->getWeakRef(roots[0]);  // the reference itself is garbage
  EXPECT_EQ(f.gc->getWeakRefTable().liveCount(), 1u);
  f.gc->collect(false);
  EXPECT_EQ(f.gc->getWeakRefTable().liveCount(), 0u);
  GCWeakRef* again = f.gc->getWeakRef(roots[0]);
  EXPECT_EQ(again->get(), roots[0]);
}

// getWeakRef looks an object up only when its weak flag is set, so every
// path that ends a reference must clear the flag with the table entry: a new
// object at the same address then gets a reference of its own.
TEST(GCWeakRefTest, AnObjectFreedExplicitlyLosesItsReferenceAndItsFlag) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {{"small", 48}, {"large", 3 * kBlockSize}};
  for (const Case& c : cases) {
    CollectorFixture f(CollectorMode::kDisabled);
    // A live neighbour keeps a small object's block, so its place is reused.
    void* neighbour = f.gc->alloc(c.size, kAllocScanned);
    void* object = f.gc->alloc(c.size, kAllocScanned);
    GCWeakRef* first = f.gc->getWeakRef(object);
    GCRoot root(f.gc, &first, sizeof first);
    ASSERT_EQ(first->get(), object) << c.name;
    GC::free(object);
    EXPECT_TRUE(first->isNull()) << c.name;
    EXPECT_EQ(f.gc->getWeakRefTable().liveCount(), 0u) << c.name;
    void* again = f.gc->alloc(c.size, kAllocScanned);
    ASSERT_EQ(again, object) << c.name << ": the freed place is reused";
    GCWeakRef* second = f.gc->getWeakRef(again);
    EXPECT_NE(second, first) << c.name;
    EXPECT_EQ(second->get(), again) << c.name;
    EXPECT_EQ(f.gc->getWeakRef(again), second) << c.name;
    EXPECT_EQ(f.gc->getWeakRefTable().liveCount(), 1u) << c.name;
    GC::free(neighbour);
  }
}

TEST(GCHashtableTest, AgreesWithAMapAndResizesAsSpecified) {
  CollectorFixture f;  // storage comes from systemAlloc, which needs the heap
  GCHashtable table(32);
  std::map<std::uintptr_t, std::uintptr_t> model;
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    const std::uintptr_t key = (std::uintptr_t(random() % 3000) + 1) * 8;
    if (random() % 3 == 0) {
      const void* removed = table.remove(reinterpret_cast<void*>(key));
      const auto it = model.find(key);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(removed), it == model.end() ? 0 : it->second);
      if (it != model.end()) model.erase(it);
    } else {
      table.put(reinterpret_cast<void*>(key), reinterpret_cast<void*>(key + 1));
      model[key] = key + 1;
    }
    ASSERT_EQ(table.liveCount(), model.size());
    ASSERT_GE(table.getCapacity(), 16u);
  }
  for (const auto& [key, value] : model) ASSERT_EQ(table.get(reinterpret_cast<void*>(key)), reinterpret_cast<void*>(value));
  // Removing everything shrinks the table, but never below 16 words.
  for (const auto& [key, value] : model) table.remove(reinterpret_cast<void*>(key));
  EXPECT_EQ(table.liveCount(), 0u);
  EXPECT_EQ(table.getCapacity(), 16u);
  // Growth: a new key at count * 8 >= capacity * 3 rebuilds first.
  GCHashtable small(16);
  for (std::uintptr_t k = 1; k <= 6; ++k) small.put(reinterpret_cast<void*>(k * 8), nullptr);
  EXPECT_EQ(small.getCapacity(), 16u);
  small.put(reinterpret_cast<void*>(7 * 8), nullptr);
  EXPECT_EQ(small.getCapacity(), 32u);
  // A table with a floor grows past it and shrinks back to it, no further.
  GCHashtable floored(64, 64);
  for (std::uintptr_t k = 1; k <= 200; ++k) floored.put(reinterpret_cast<void*>(k * 8), nullptr);
  EXPECT_GE(floored.getCapacity(), 512u);
  for (std::uintptr_t k = 1; k <= 200; ++k) floored.remove(reinterpret_cast<void*>(k * 8));
  EXPECT_EQ(floored.getCapacity(), 64u);
  EXPECT_EQ(floored.liveCount(), 0u);
  // A held table keeps its array while it empties, and answers throughout.
  GCHashtable held(16);
  for (std::uintptr_t k = 1; k <= 200; ++k) held.put(reinterpret_cast<void*>(k * 8), reinterpret_cast<void*>(k));
  const std::uint32_t full = held.getCapacity();
  held.holdCapacity();
  for (std::uintptr_t k = 1; k <= 200; k += 2) held.remove(reinterpret_cast<void*>(k * 8));
  EXPECT_EQ(held.getCapacity(), full);
  for (std::uintptr_t k = 1; k <= 200; ++k)
    ASSERT_EQ(held.get(reinterpret_cast<void*>(k * 8)), k % 2 == 0 ? reinterpret_cast<void*>(k) : nullptr) << k;
  for (std::uintptr_t k = 2; k <= 200; k += 2) held.remove(reinterpret_cast<void*>(k * 8));
  EXPECT_EQ(held.getCapacity(), full);
  EXPECT_EQ(held.liveCount(), 0u);
  held.put(reinterpret_cast<void*>(8), reinterpret_cast<void*>(9));
  EXPECT_EQ(held.get(reinterpret_cast<void*>(8)), reinterpret_cast<void*>(9));
}

}  // namespace
