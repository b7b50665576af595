/*
 * Checks the player's pointer list, weak list, listener entries and small allocators at their
 * edges: growth, indices just out of range, repeated entries and null contents. The tests that
 * involve collected objects create a CollectorFixture first and hand its collector to both the
 * lists and the objects put in them. What the collector can reach then depends on where a pointer
 * is stored, not on whether a local variable still names the object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/core/array_list.h"
#include "player/core/listener_entries.h"
#include "player/core/small_allocators.h"
#include "player/core/weak_ref_list.h"
#include "gc/system_alloc.h"
#include "tests/gc/gc_test_support.h"

namespace {

TEST(ArrayListTest, CapacityRuleAndBounds) {
  ArrayList list;
  EXPECT_EQ(list.capacity(), 24);
  int items[30];
  for (int i = 0; i < 24; ++i) EXPECT_EQ(list.add(&items[i]), i);
  EXPECT_EQ(list.capacity(), 24);
  list.add(&items[24]);
  EXPECT_EQ(list.capacity(), 48) << "24 * 7 / 4 = 42, rounded down to 40, plus 8";
  // An index equal to the size appends, so 25 is accepted here and the size becomes 26. The next
  // call asks for 27, one past the new end, and is refused.
  EXPECT_TRUE(list.insertAt(list.size(), &items[25]));
  EXPECT_FALSE(list.insertAt(list.size() + 1, &items[26]));
  EXPECT_FALSE(list.insertAt(-1, &items[26]));
  EXPECT_TRUE(list.insertAt(0, &items[27]));
  EXPECT_EQ(list.get(0), &items[27]);
  EXPECT_EQ(list.get(1), &items[0]);
  EXPECT_EQ(list.get(list.size()), nullptr);
  EXPECT_EQ(list.get(-1), nullptr);
}

TEST(ArrayListTest, SetIndexOfAndRemoveAt) {
  ArrayList list;
  int items[4];
  for (int& item : items) list.add(&item);
  // Replacing index 1 returns the old item and leaves items 0, 3, 2, 3. Item 3 is now held twice,
  // which is why the search has to settle on the lower index.
  EXPECT_EQ(list.set(1, &items[3]), &items[1]);
  EXPECT_EQ(list.get(1), &items[3]);
  EXPECT_EQ(list.indexOf(&items[3]), 1) << "the first index holding the item";
  EXPECT_EQ(list.indexOf(&items[1]), -1);
  for (std::int32_t bad : {-1, 4}) {
    EXPECT_EQ(list.set(bad, &items[0]), nullptr) << bad;
    EXPECT_EQ(list.removeAt(bad), nullptr) << bad;
  }
  EXPECT_EQ(list.size(), 4) << "out-of-range calls change nothing";
  // Removal closes the gap: 0, 3, 2, 3 becomes 3, 2, 3, so item 3 is at both ends.
  EXPECT_EQ(list.removeAt(0), &items[0]);
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list.get(0), &items[3]);
  EXPECT_EQ(list.get(2), &items[3]);
}

struct Plain : Vxgc::GCObject {
  int id = 0;
};

TEST(WeakRefListTest, EntriesClearAfterACollection) {
  vxgc_test::CollectorFixture fx;
  // The list lives where the collector scans (in the player it is a field of
  // a scanned record); so does the kept object. The other is reachable only
  // from the unscanned stack.
  struct Scanned {
    explicit Scanned(Vxgc::GC* gc) : list(gc) {}
    WeakRefList list;
    void* slots[1] = {nullptr};
  };
  auto scanned = std::make_unique<Scanned>(fx.gc);
  // The root spans the whole struct, so the slot beside the list keeps the first object alive
  // through the collection.
  Vxgc::GCRoot root(fx.gc, scanned.get(), sizeof(Scanned));
  WeakRefList& list = scanned->list;
  void** slots = scanned->slots;
  slots[0] = new (fx.gc) Plain;
  // The address is kept only as a disguised integer. Applying the same function again restores it,
  // which is how unhide works.
  const std::uintptr_t dropped = vxgc_test::hide(new (fx.gc) Plain);
  auto unhide = [](std::uintptr_t h) { return reinterpret_cast<void*>(vxgc_test::hide(reinterpret_cast<void*>(h))); };
  list.add(slots[0]);
  list.add(unhide(dropped));
  // Adding an object already present makes a second entry instead of being ignored.
  list.add(slots[0]);
  ASSERT_EQ(list.length(), 3u);
  fx.gc->collect(false);
  EXPECT_FALSE(list.get(0)->isNull());
  EXPECT_TRUE(list.get(1)->isNull()) << "the unreachable object is gone";
  // The first match goes, leaving the cleared entry and then the live one. A cleared entry keeps
  // its place and still counts in the length.
  list.remove(slots[0]);
  ASSERT_EQ(list.length(), 2u) << "one entry per removal";
  EXPECT_TRUE(list.get(0)->isNull());
  EXPECT_FALSE(list.get(1)->isNull());
}

// Below SWF 10 one removal drops the entry whatever its use count; from 10 on each removal takes
// off one use, and the entry goes with the last.
TEST(ListenerEntriesTest, RemovalBySwfVersion) {
  vxgc_test::CollectorFixture fx;
  auto* listener = new (fx.gc) Plain;
  auto* key = new (fx.gc) Plain;
  for (std::int32_t version : {9, 10}) {
    ListenerEntryList entries(fx.gc);
    auto* entry = new (fx.gc) ListenerEntry;
    initListenerEntry(entry, listener, key);
    entry->useCount = 2;  // registered twice
    entries.add(entry);
    EXPECT_EQ(findListener(entries, listener, key), 0);
    // The listener alone is not enough: the key must match too.
    EXPECT_EQ(findListener(entries, listener, listener), -1);
    EXPECT_EQ(removeListener(entries, listener, key, version), 0);
    EXPECT_EQ(entries.length(), version >= 10 ? 1u : 0u) << "SWF " << version;
    if (version >= 10) {
      EXPECT_EQ(removeListener(entries, listener, key, version), 0);
      EXPECT_EQ(entries.length(), 0u) << "the second removal of a twice-added listener leaves nothing";
    }
    EXPECT_EQ(removeListener(entries, listener, key, version), -1);
  }
}

TEST(SmallAllocatorsTest, RasterAllocatorsAndBufferLists) {
  RasterAllocators pairs;
  RasterAllocator* run = nullptr;
  RasterAllocator* edge = nullptr;
  pairs.get(1, &run, &edge);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->perBlock, kRunRecordsPerBlock);
  // A new allocator counts its block as full while the index of -1 says there is none yet.
  EXPECT_EQ(run->used, kRunRecordsPerBlock);
  EXPECT_EQ(run->blockIndex, -1);
  EXPECT_EQ(run->blockCapacity, 1024);
  EXPECT_EQ(edge->perBlock, kActiveEdgeRecordsPerBlock);
  run->blocks[0] = Vxgc::systemAlloc(16, 0);  // a block the rasteriser took
  RasterAllocator* again = nullptr;
  RasterAllocator* againEdge = nullptr;
  pairs.get(1, &again, &againEdge);
  EXPECT_EQ(again, run) << "made once per index";
  // The run output still points at the allocator of index 1, so this call must not overwrite it. A
  // caller that wants another index's allocators has to clear its outputs first.
  pairs.get(0, &run, &edge);
  EXPECT_EQ(run, again) << "an output already set is kept";

  BufferNode* list = nullptr;
  pushBuffer(&list, Vxgc::systemAlloc(8, 0));
  // New nodes go to the head, so the null buffer pushed last is the one seen first. A null buffer
  // still gets a node.
  pushBuffer(&list, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->buffer, nullptr);
  freeDeadScripts(&list);
  EXPECT_EQ(list, nullptr);
  BufferNode* nodes = nullptr;
  pushBuffer(&nodes, nullptr);
  freeNodeList(&nodes);
  EXPECT_EQ(nodes, nullptr);
}

}  // namespace
