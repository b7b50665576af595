// tests/gc/gc_test_support.h: a heap, a collector entered on the test's
// thread inside an enter frame, and small managed classes that record their
// destruction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "gc/vxgc.h"
#include "tests/gc/heap_test_support.h"

namespace vxgc_test {

// Full sizes in the default build; smaller ones under the sanitizers.
#if defined(VXGC_TEST_REDUCED)
constexpr bool kReduced = true;
#else
constexpr bool kReduced = false;
#endif

// A heap, a frame and a collector held by the test's thread.
class CollectorFixture {
 public:
  explicit CollectorFixture(Vxgc::CollectorMode mode = Vxgc::CollectorMode::kIncremental,
                            const Vxgc::GCHeapConfig& config = ScopedHeap::defaults())
      : heap(config), frame(std::make_unique<Vxgc::EnterFrame>()), gc(new Vxgc::GC(heap.operator->(), mode)),
        enter(std::make_unique<Vxgc::GCAutoEnter>(gc)) {}
  ~CollectorFixture() {
    enter.reset();
    delete gc;
    frame.reset();
  }
  CollectorFixture(const CollectorFixture&) = delete;
  CollectorFixture& operator=(const CollectorFixture&) = delete;

  ScopedHeap heap;
  std::unique_ptr<Vxgc::EnterFrame> frame;
  Vxgc::GC* gc;
  std::unique_ptr<Vxgc::GCAutoEnter> enter;
};

// Counts destructor runs by id; a second run of one id is recorded too.
struct Journal {
  std::vector<int> destroyed;
  std::multiset<int> counts;
  void record(int id) {
    destroyed.push_back(id);
    counts.insert(id);
  }
  [[nodiscard]] bool died(int id) const { return counts.count(id) != 0; }
};

// A traced object with two managed fields and a destructor.
struct Node : Vxgc::GCFinalizedObject {
  Node(Journal* journal, int id) : journal(journal), id(id) {}
  ~Node() override {
    if (journal != nullptr) journal->record(id);
  }
  Journal* journal;
  int id;
  Vxgc::WriteBarrier<Node> left;
  Vxgc::WriteBarrier<Node> right;
};

// A counted object with a counted field.
struct Counted : Vxgc::RCObject {
  Counted(Journal* journal, int id) : journal(journal), id(id) {}
  ~Counted() override {
    if (journal != nullptr) journal->record(id);
  }
  Journal* journal;
  int id;
  Vxgc::WriteBarrierRC<Counted> next;
};

// Hides a pointer from the conservative scan of the machine stack, so that
// tests decide exactly what is reachable.
inline std::uintptr_t hide(const void* p) { return reinterpret_cast<std::uintptr_t>(p) ^ 0x5A5A5A5A5A5A5A5Aull; }
template <typename T>
T* unhide(std::uintptr_t word) {
  return reinterpret_cast<T*>(word ^ 0x5A5A5A5A5A5A5A5Aull);
}

// Overwrites the stack below the caller's frame, so stale copies of pointers
// left by returned calls cannot be found by a conservative scan that follows.
[[gnu::noinline]] inline void clearStackBelow() {
  volatile char buffer[16384];
  for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = 0;
}

}  // namespace vxgc_test
