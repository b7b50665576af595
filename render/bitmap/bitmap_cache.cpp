// render/bitmap/bitmap_cache.cpp: the least-recently-used list of
// rebuildable pixels and its purge walk.
#include "render/bitmap/bitmap_cache.h"

#include <cassert>

// Keeps items in a doubly linked list from bmHead, the most recent, to bmTail, with running totals
// beside it. Adding and removing charge whatever size() and kind() answer at that moment, so both
// must stay the same while an item is listed, or the totals drift. Purge walks from the tail and
// shares nextCollectPtr with removeItem, which lets items vanish during the walk.
void BitmapCacheItem::addToCache() { m_cache->addItem(this); }
void BitmapCacheItem::removeFromCache() { m_cache->removeItem(this); }
void BitmapCacheItem::touch() { m_cache->touchItem(this); }

bool BitmapCacheItem::isInList() const {
  // A sole item has two null links, so only bmHead tells it from an unlisted one.
  return m_prev != nullptr || m_next != nullptr || (m_cache != nullptr && m_cache->bmHead == this);
}

namespace {

std::uint32_t bitmapCacheKindIndex(const BitmapCacheItem* item) {
  const std::int32_t kind = item->kind();
  assert(kind > 0 && kind < kCacheKindCount && "bitmap cache kind out of range");
  return static_cast<std::uint32_t>(kind);
}

}  // namespace

void BitmapCache::addItem(BitmapCacheItem* item) {
  // Unlinking first takes the old size and count out, so an item added twice is counted once.
  if (item->isInList()) item->removeFromCache();
  item->m_prev = nullptr;
  item->m_next = bmHead;
  if (bmHead != nullptr) {
    bmHead->m_prev = item;
  } else {
    bmTail = item;
  }
  bmHead = item;
  item->m_stamp = frameCount;
  const std::uint64_t size = item->size();
  const std::uint32_t kind = bitmapCacheKindIndex(item);
  totalSize[0] += size;
  totalSize[kind] += size;
  totalCount[kind] += 1;
}

void BitmapCache::removeItem(BitmapCacheItem* item) {
  if (item == nullptr) return;
  // Must come before the links are cleared below, as the running purge goes on from this item's
  // m_prev.
  if (nextCollectPtr == item) nextCollectPtr = item->m_prev;
  if (!item->isInList()) return;
  if (item->m_prev != nullptr) {
    item->m_prev->m_next = item->m_next;
  } else {
    bmHead = item->m_next;
  }
  if (item->m_next != nullptr) {
    item->m_next->m_prev = item->m_prev;
  } else {
    bmTail = item->m_prev;
  }
  item->m_prev = item->m_next = nullptr;
  const std::uint64_t size = item->size();
  const std::uint32_t kind = bitmapCacheKindIndex(item);
  totalSize[0] -= size;
  totalSize[kind] -= size;
  totalCount[kind] -= 1;
}

void BitmapCache::touchItem(BitmapCacheItem* item) {
  if (item == nullptr) return;
  // A null m_prev means the item is already at the head or not listed; then only the stamp
  // changes.
  if (item->m_prev != nullptr) {
    item->m_prev->m_next = item->m_next;
    if (item->m_next != nullptr) {
      item->m_next->m_prev = item->m_prev;
    } else {
      bmTail = item->m_prev;
    }
    item->m_prev = nullptr;
    item->m_next = bmHead;
    bmHead->m_prev = item;
    bmHead = item;
  }
  item->m_stamp = frameCount;
}

std::uint64_t BitmapCache::purge(std::uint64_t bytes) {
  if (bmTail == nullptr || bytes == 0) return 0;
  std::uint64_t freed = 0;
  BitmapCacheItem* item = bmTail;
  while (item != nullptr) {
    // Purging may unlink other items: the walk follows nextCollectPtr, which
    // removeItem moves on when it unlinks the item it points at.
    nextCollectPtr = item->m_prev;
    if (item->canPurge()) {
      // The size is read before purge frees the pixels. With 30, 50 and 40 purgeable bytes from
      // the tail and 70 asked for, the walk frees 30 and 50 and returns 80.
      freed += item->size();
      item->purge();
    }
    item = nextCollectPtr;
    if (freed >= bytes) break;
  }
  nextCollectPtr = nullptr;
  return freed;
}

bool BitmapCache::verify() const {
  std::uint64_t sizes[kCacheKindCount] = {};
  std::uint32_t counts[kCacheKindCount] = {};
  const BitmapCacheItem* prev = nullptr;
  for (const BitmapCacheItem* item = bmHead; item != nullptr; item = item->m_next) {
    // Checking each back link against the item just visited proves both directions of the list in
    // one pass.
    if (item->m_prev != prev || item->m_cache != this) return false;
    const std::int32_t kind = item->kind();
    if (kind <= 0 || kind >= kCacheKindCount) return false;
    sizes[0] += item->size();
    sizes[kind] += item->size();
    counts[kind] += 1;
    prev = item;
  }
  if (prev != bmTail) return false;
  for (int k = 0; k < kCacheKindCount; ++k) {
    if (sizes[k] != totalSize[k] || (k > 0 && counts[k] != totalCount[k])) return false;
  }
  return true;
}
