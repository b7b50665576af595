// A randomized mutator checked against a reachability model: traced and
// counted objects are allocated, linked and unlinked through barriered
// fields, roots come and go, weak references are taken, and reaps, marking
// increments and full collections run in between. After every step no
// reachable object may be destroyed; after a full collection every
// unreachable one must be.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gc/vxgc.h"
#include "tests/gc/gc_test_support.h"

namespace {

using namespace Vxgc;
using vxgc_test::CollectorFixture;

constexpr int kSlots = 3;
constexpr int kRoots = 16;
constexpr int kWeakRefs = 8;
// XORed with the object's id, so each object carries its own value: a Fields that was overwritten,
// or that holds another object's contents, no longer matches its id.
constexpr std::uint64_t kMagic = 0x6F626A6563742121ull;

struct Model;
struct TNode;
struct RNode;

// The fields both kinds share: plain slots hold traced objects, counted
// slots counted ones.
struct Fields {
  Fields(Model* model, int id) : model(model), id(id), magic(kMagic ^ std::uint64_t(id)) {}
  Model* model;
  int id;
  std::uint64_t magic;
  WriteBarrier<TNode> plain[kSlots];
  WriteBarrierRC<RNode> counted[kSlots];
};

// Fields is the second base, so a Fields pointer need not equal the start of the object. Code that
// has only a Fields* must cast down to the concrete kind before it hands the address to the
// collector.
struct TNode : GCFinalizedObject, Fields {
  TNode(Model* model, int id) : Fields(model, id) {}
  ~TNode() override;
};

struct RNode : RCObject, Fields {
  RNode(Model* model, int id) : Fields(model, id) {}
  ~RNode() override;
};

// The model's copy of one object's edges, kept as ids that index Model::objects, with -1 for a
// null slot. It lives outside the collected heap and is not registered as a root, so the fields
// pointer keeps nothing alive.
struct ModelObject {
  bool counted;
  bool destroyed = false;
  Fields* fields;  // valid while not destroyed
  // One -1 per slot: if kSlots grows, the initialisers must grow too, because a missing entry
  // becomes 0 and would name object 0.
  int plain[kSlots] = {-1, -1, -1};
  int countedSlots[kSlots] = {-1, -1, -1};
};

struct Model {
  std::vector<ModelObject> objects;
  int destroyedTwice = 0;
  void onDestroyed(int id, std::uint64_t magic) {
    ModelObject& object = objects[std::size_t(id)];
    // Counts a second destruction, and also a first one whose magic does not fit the id. The count
    // is asserted to be zero after each step.
    if (object.destroyed || magic != (kMagic ^ std::uint64_t(id))) ++destroyedTwice;
    object.destroyed = true;
  }
};

TNode::~TNode() {
  model->onDestroyed(id, magic);
  magic = 0;
}
RNode::~RNode() {
  model->onDestroyed(id, magic);
  magic = 0;
}

class RandomMutator {
 public:
  RandomMutator(GC* gc, Model& model, std::uint32_t seed)
      : model(model), gc(gc), random(seed), plainRootRange(gc, plainRoots, sizeof plainRoots), weakRange(gc, weak, sizeof weak) {
    // Counted roots live in a segment obtained from the collector rather than in a GCRoot range,
    // and the destructor has to give it back while the collector still exists.
    countedRoots = static_cast<RNode**>(gc->allocRCRootSegment(kRoots * sizeof(RNode*)));
    for (int i = 0; i < kRoots; ++i) plainRoots[i] = nullptr;
    for (int i = 0; i < kWeakRefs; ++i) weak[i] = nullptr;
  }
  ~RandomMutator() { gc->freeRCRootSegment(countedRoots); }

  // The thresholds are cumulative percentages: 30 allocate, 25 link, 15 unlink, 6 drop a root, 8
  // take a weak reference, 8 advance marking, 5 reap and 3 collect fully. A choice of 75 drops a
  // root, 76 takes a weak reference.
  void step() {
    const int choice = pick(100);
    if (choice < 30) allocate();
    else if (choice < 55) link();
    else if (choice < 70) unlink();
    else if (choice < 76) dropRoot();
    else if (choice < 84) takeWeakRef();
    else if (choice < 92) increment();
    else if (choice < 97) gc->reap(false);
    else fullCollection();
    checkReachableAlive();
  }

  // Two collections: the first may finish one whose marks predate the
  // latest unlinks; the second sees only what is reachable now.
  void fullCollection() {
    gc->collect(false);
    gc->collect(false);
    const std::vector<bool> reachable = reachableSet();
    // Equality checks both directions: a reachable object that was destroyed fails, and so does an
    // unreachable one that survived, including counted objects that refer to each other in a
    // cycle.
    for (std::size_t id = 0; id < model.objects.size(); ++id)
      ASSERT_EQ(model.objects[id].destroyed, !reachable[id]) << "object " << id << (reachable[id] ? " reachable" : " unreachable");
    checkWeakRefs(reachable);
  }

  Model& model;
  int steps = 0;

 private:
  // Yields 0 to n - 1; n must be positive, so callers rule out an empty list first.
  int pick(int n) { return int(random() % std::uint32_t(n)); }

  // Walks the model's ids only and reads no collected memory, so a collector error cannot distort
  // the expected answer. An id may be queued several times; the seen test on popping handles that
  // and ends cycles. Weak references are not followed.
  std::vector<bool> reachableSet() const {
    std::vector<bool> seen(model.objects.size(), false);
    std::vector<int> work;
    for (int i = 0; i < kRoots; ++i) {
      if (plainRootIds[i] >= 0) work.push_back(plainRootIds[i]);
      if (countedRootIds[i] >= 0) work.push_back(countedRootIds[i]);
    }
    while (!work.empty()) {
      const int id = work.back();
      work.pop_back();
      if (seen[std::size_t(id)]) continue;
      seen[std::size_t(id)] = true;
      const ModelObject& object = model.objects[std::size_t(id)];
      for (int s = 0; s < kSlots; ++s) {
        if (object.plain[s] >= 0) work.push_back(object.plain[s]);
        if (object.countedSlots[s] >= 0) work.push_back(object.countedSlots[s]);
      }
    }
    return seen;
  }

  // A reachable object of the kind asked (-1 for either), or -1.
  int pickReachable(int counted) {
    const std::vector<bool> reachable = reachableSet();
    std::vector<int> candidates;
    for (std::size_t id = 0; id < reachable.size(); ++id)
      if (reachable[id] && (counted < 0 || model.objects[id].counted == bool(counted))) candidates.push_back(int(id));
    return candidates.empty() ? -1 : candidates[std::size_t(pick(int(candidates.size())))];
  }

  Fields* fieldsOf(int id) { return model.objects[std::size_t(id)].fields; }

  void storeInto(int holder, int slot, int target) {
    ModelObject& object = model.objects[std::size_t(holder)];
    // The target's kind decides which slot array is written. With target -1 there is no kind, so a
    // coin toss picks the array to clear: storeInto(4, 2, -1) nulls either counted[2] or plain[2]
    // of object 4 and records -1 in the matching model slot.
    const bool counted = target >= 0 ? model.objects[std::size_t(target)].counted : pick(2) == 0;
    if (counted) {
      fieldsOf(holder)->counted[slot] = target >= 0 ? static_cast<RNode*>(fieldsOf(target)) : nullptr;
      object.countedSlots[slot] = target;
    } else {
      fieldsOf(holder)->plain[slot] = target >= 0 ? static_cast<TNode*>(fieldsOf(target)) : nullptr;
      object.plain[slot] = target;
    }
  }

  void allocate() {
    const int id = int(model.objects.size());
    const bool counted = pick(2) == 0;
    ModelObject object{counted, false, nullptr};
    if (counted) object.fields = new (gc) RNode(&model, id);
    else object.fields = new (gc) TNode(&model, id);
    // The id was taken from the size before this push, so it equals the entry's index. The entry
    // must exist before the object can be destroyed, as onDestroyed indexes by id.
    model.objects.push_back(object);
    // The new object is not yet linked in the model, so it cannot be chosen as its own holder.
    // With nothing reachable this gives -1 and the object goes into a root slot, replacing what
    // was there.
    const int holder = pickReachable(-1);
    if (holder >= 0 && pick(2) == 0) {
      storeInto(holder, pick(kSlots), id);
      return;
    }
    const int slot = pick(kRoots);
    if (counted) {
      countedRoots[slot] = static_cast<RNode*>(object.fields);
      countedRootIds[slot] = id;
    } else {
      plainRoots[slot] = static_cast<TNode*>(object.fields);
      plainRootIds[slot] = id;
    }
  }

  void link() {
    // Holder and target are drawn independently and may be the same object, so self-references and
    // longer cycles arise.
    const int holder = pickReachable(-1);
    const int target = pickReachable(-1);
    if (holder >= 0 && target >= 0) storeInto(holder, pick(kSlots), target);
  }

  void unlink() {
    const int holder = pickReachable(-1);
    if (holder >= 0) storeInto(holder, pick(kSlots), -1);
  }

  void dropRoot() {
    const int slot = pick(kRoots);
    if (pick(2) == 0) {
      plainRoots[slot] = nullptr;
      plainRootIds[slot] = -1;
    } else {
      countedRoots[slot] = nullptr;
      countedRootIds[slot] = -1;
    }
  }

  void takeWeakRef() {
    const int target = pickReachable(-1);
    if (target < 0) return;
    const int slot = pick(kWeakRefs);
    const ModelObject& object = model.objects[std::size_t(target)];
    // The cast goes through the concrete type to reach the object's start; converting the Fields
    // pointer straight to void* would give the address of the base part.
    void* start = object.counted ? static_cast<void*>(static_cast<RNode*>(object.fields))
                                 : static_cast<void*>(static_cast<TNode*>(object.fields));
    weak[slot] = gc->getWeakRef(start);
    weakIds[slot] = target;
    ASSERT_EQ(weak[slot]->get(), start);
    ASSERT_EQ(gc->getWeakRef(start), weak[slot]) << "one weak reference per object";
  }

  void increment() {
    // An open marking is finished one time in four and otherwise advanced by a step, so other
    // mutations fall between increments and their stores meet a partly marked graph.
    if (!gc->isMarking()) gc->startMarking();
    else if (pick(4) == 0) gc->completeMarking(false);
    else gc->mark();
  }

  void checkReachableAlive() {
    const std::vector<bool> reachable = reachableSet();
    for (std::size_t id = 0; id < reachable.size(); ++id) {
      // Unreachable objects are skipped because between full collections they may be either
      // destroyed or still waiting.
      if (!reachable[id]) continue;
      const ModelObject& object = model.objects[id];
      // Must come before the reads below, since fields is valid only while the object is not
      // destroyed.
      ASSERT_FALSE(object.destroyed) << "reachable object " << id << " was destroyed at step " << steps;
      ASSERT_EQ(object.fields->magic, kMagic ^ id);
      for (int s = 0; s < kSlots; ++s) {
        const Fields* plain = object.fields->plain[s].get();
        ASSERT_EQ(plain == nullptr ? -1 : plain->id, object.plain[s]);
        const Fields* counted = object.fields->counted[s].get();
        ASSERT_EQ(counted == nullptr ? -1 : counted->id, object.countedSlots[s]);
      }
    }
    ASSERT_EQ(model.destroyedTwice, 0);
    checkWeakRefs(reachable);
  }

  void checkWeakRefs(const std::vector<bool>& reachable) {
    for (int i = 0; i < kWeakRefs; ++i) {
      // weakIds starts out as 0, which names no object until one is allocated, so it is read only
      // once a reference has been stored. An unreachable object that is not yet destroyed passes
      // with its reference either set or null.
      if (weak[i] == nullptr) continue;
      const ModelObject& object = model.objects[std::size_t(weakIds[i])];
      if (reachable[std::size_t(weakIds[i])]) {
        ASSERT_FALSE(weak[i]->isNull()) << "weak reference " << i;
      }
      if (object.destroyed) {
        ASSERT_TRUE(weak[i]->isNull()) << "weak reference " << i << " to a dead object";
      }
    }
  }

  GC* gc;
  std::mt19937 random;
  TNode* plainRoots[kRoots];
  // Must change together with plainRoots, as the model sees roots only through these ids. A larger
  // kRoots needs more -1 entries here and in countedRootIds.
  int plainRootIds[kRoots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  RNode** countedRoots;
  int countedRootIds[kRoots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // Scanned through weakRange, which keeps the reference objects themselves alive but not their
  // targets.
  GCWeakRef* weak[kWeakRefs];
  int weakIds[kWeakRefs] = {};
  GCRoot plainRootRange;
  GCRoot weakRange;
};

TEST(GCRandomTest, MutatorAgreesWithTheReachabilityModel) {
  const int steps = vxgc_test::kReduced ? 2000 : 8000;
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    Model model;  // outlives the collector, whose destructor finalises the rest
    CollectorFixture f;
    {
      RandomMutator mutator(f.gc, model, seed);
      for (mutator.steps = 0; mutator.steps < steps; ++mutator.steps) {
        mutator.step();
        // A failed ASSERT inside a helper returns only from that helper, so the loop has to ask
        // for it and stop.
        if (testing::Test::HasFatalFailure()) return;
      }
      mutator.fullCollection();
      EXPECT_STREQ(f.gc->verify(), "") << "seed " << seed;
      // Guards against a run that hardly collected: at 3 percent, even 2000 steps should give
      // about 60 full collections of two passes each.
      EXPECT_GT(f.gc->getSweeps(), 10u);
    }
  }
}

}  // namespace
