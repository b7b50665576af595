/*
 * Checks the bitmap cache's recency list and its totals, using fake items whose size and
 * purgeability each test chooses. Adding or touching an item puts it at the head, and a purge
 * walks from the tail towards the head until enough bytes are freed. Entry 0 of totalSize sums
 * over the kinds, while the other entries are per kind. Each test declares the cache and the log
 * before its items, so the items are destroyed first and can still unlink themselves.
 */
#include "render/bitmap/bitmap_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An item of a given size that records purges; a purge leaves the list, and
// may take a second item with it.
class FakeItem : public BitmapCacheItem {
 public:
  // Construction does not list the item; a test calls addToCache itself, and the order of those
  // calls sets the recency order.
  FakeItem(BitmapCache* cache, std::int32_t kind, std::uint64_t bytes, bool purgeable, std::string name,
           std::vector<std::string>* log)
      : BitmapCacheItem(cache, kind), bytes(bytes), purgeable(purgeable), name(std::move(name)), log(log) {}
  // Unlinks here rather than leaving it to the base class, because size() still resolves to this
  // class and bytes is still alive. An item already removed is ignored.
  ~FakeItem() override { removeFromCache(); }

  std::uint64_t size() const override { return bytes; }
  bool canPurge() const override { return purgeable; }
  // Only unlinks and logs; the object itself lives on in the test, so its fields can still be read
  // after a purge.
  void purge() override {
    log->push_back(name);
    removeFromCache();
    if (alsoRemoves != nullptr) alsoRemoves->removeFromCache();
  }

  std::uint64_t bytes;
  bool purgeable;
  std::string name;
  std::vector<std::string>* log;
  // Not owned; null means that a purge removes this item alone.
  BitmapCacheItem* alsoRemoves = nullptr;
};

// Names from most to least recent. The cast holds only because these tests list nothing but
// FakeItem objects.
std::vector<std::string> listOrder(const BitmapCache& cache) {
  std::vector<std::string> names;
  for (const BitmapCacheItem* i = cache.bmHead; i != nullptr; i = i->m_next) {
    names.push_back(static_cast<const FakeItem*>(i)->name);
  }
  return names;
}

TEST(BitmapCacheTest, AddingTheOnlyItemAgainKeepsItOnce) {
  BitmapCache cache;
  std::vector<std::string> log;
  FakeItem a(&cache, kCacheKindCharacterBitmap, 100, true, "a", &log);
  a.addToCache();
  cache.frameCount = 7;
  // The item is head and tail at once here, so linking it again without unlinking could make it
  // its own neighbour. The size must stay 100, not become 200, while the stamp takes the current
  // frame, 7.
  a.addToCache();
  EXPECT_EQ(cache.bmHead, &a);
  EXPECT_EQ(cache.bmTail, &a);
  EXPECT_EQ(a.m_next, nullptr);
  EXPECT_EQ(a.m_prev, nullptr);
  EXPECT_EQ(a.m_stamp, 7u);
  EXPECT_EQ(cache.totalSize[0], 100u);
  EXPECT_EQ(cache.totalSize[kCacheKindCharacterBitmap], 100u);
  EXPECT_EQ(cache.totalCount[kCacheKindCharacterBitmap], 1u);
  EXPECT_TRUE(cache.verify());
}

// With a size of 0 the byte totals cannot show whether the item is listed, so the count has to go
// from 1 to 0. A second subtraction would take it below zero.
TEST(BitmapCacheTest, RemovingCountsEvenEmptyItemsAndIgnoresUnlisted) {
  BitmapCache cache;
  std::vector<std::string> log;
  FakeItem empty(&cache, kCacheKindMipLevel, 0, true, "empty", &log);
  FakeItem other(&cache, kCacheKindSurface, 64, true, "other", &log);
  empty.addToCache();
  other.addToCache();
  EXPECT_EQ(cache.totalCount[kCacheKindMipLevel], 1u);
  empty.removeFromCache();
  EXPECT_EQ(cache.totalCount[kCacheKindMipLevel], 0u);
  empty.removeFromCache();  // not listed: nothing subtracted
  cache.removeItem(nullptr);
  EXPECT_EQ(cache.totalCount[kCacheKindMipLevel], 0u);
  EXPECT_EQ(cache.totalSize[0], 64u);
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(cache.verify());
}

TEST(BitmapCacheTest, TouchMovesToTheHeadAndStamps) {
  BitmapCache cache;
  std::vector<std::string> log;
  FakeItem a(&cache, 1, 1, true, "a", &log), b(&cache, 1, 1, true, "b", &log), c(&cache, 1, 1, true, "c", &log);
  a.addToCache();
  b.addToCache();
  c.addToCache();
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"c", "b", "a"}));
  cache.nextFrame();
  // Moves the tail item, so c, b, a becomes a, c, b; the stamp is 1 after one nextFrame.
  a.touch();
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(a.m_stamp, 1u);
  cache.nextFrame();
  a.touch();  // already the head: only the stamp changes
  EXPECT_EQ(a.m_stamp, 2u);
  cache.touchItem(nullptr);
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(cache.verify());
}

TEST(BitmapCacheTest, PurgeWalksFromTheLeastRecentSkippingLockedItems) {
  BitmapCache cache;
  std::vector<std::string> log;
  FakeItem a(&cache, 1, 100, true, "a", &log);   // least recent
  FakeItem b(&cache, 2, 50, false, "b", &log);   // cannot purge
  FakeItem c(&cache, 5, 30, true, "c", &log);
  FakeItem d(&cache, 1, 500, true, "d", &log);   // most recent
  for (FakeItem* i : {&a, &b, &c, &d}) i->addToCache();
  EXPECT_EQ(cache.totalSize[0], 680u);

  // Freeing a gives 100, still short of 120; c brings it to 130 and the walk stops before d. Items
  // go whole, so the result can exceed the request. What stays is 500 + 50 = 550.
  EXPECT_EQ(cache.purge(120), 130u);  // a, then b skipped, then c
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"d", "b"}));
  EXPECT_EQ(cache.totalSize[0], 550u);
  EXPECT_EQ(cache.totalSize[1], 500u);
  EXPECT_EQ(cache.totalCount[1], 1u);
  EXPECT_EQ(cache.totalCount[5], 0u);
  EXPECT_EQ(cache.nextCollectPtr, nullptr);
  EXPECT_TRUE(cache.verify());

  // A request for nothing frees nothing, although d could be purged.
  EXPECT_EQ(cache.purge(0), 0u);
  EXPECT_EQ(cache.purge(1u << 20), 500u);  // everything purgeable, then the walk ends
  EXPECT_EQ(listOrder(cache), (std::vector<std::string>{"b"}));
  BitmapCache none;
  EXPECT_EQ(none.purge(10), 0u);
  EXPECT_EQ(none.freeMemory(10), 0u);
}

TEST(BitmapCacheTest, PurgeContinuesPastAnItemThatAnotherPurgeRemoved) {
  BitmapCache cache;
  std::vector<std::string> log;
  FakeItem head(&cache, 1, 10, true, "head", &log);
  FakeItem middle(&cache, 1, 10, true, "middle", &log);
  FakeItem tail(&cache, 1, 10, true, "tail", &log);
  head.addToCache();
  middle.addToCache();
  tail.addToCache();  // order: tail, middle, head from the head end
  // Purging "head" (the least recent) also unlinks "middle", the next in the walk.
  head.alsoRemoves = &middle;
  // The walk would go head, middle, tail, but purging head unlinks middle too. The result is 20,
  // not 30: middle's 10 bytes leave the totals, yet its own purge never ran, so they are not
  // counted as freed and its name is not logged.
  EXPECT_EQ(cache.purge(100), 20u);
  EXPECT_EQ(log, (std::vector<std::string>{"head", "tail"}));
  EXPECT_EQ(cache.bmHead, nullptr);
  EXPECT_EQ(cache.totalSize[0], 0u);
  EXPECT_TRUE(cache.verify());
}

}  // namespace
