// render/bitmap/bitmap_cache.h: the player's BitmapCache, a list of every
// rebuildable pixel buffer (BitmapCacheItem) in least-recently-used order,
// with byte and item totals per kind. When pixels cannot be restored for lack
// of memory, purge frees items from the least recently used end. The cache
// does not own its items (their bitmaps or surfaces do); items leave the list
// in their own destructors. Main thread only.
#pragma once

#include <cstdint>

class BitmapCache;

// Kinds of items; counter items get theirs from their creators.
enum BitmapCacheKind : std::int32_t {
  kCacheKindCharacterBitmap = 1,
  kCacheKindMipLevel = 2,
  kCacheKindNewBitmapData = 3,
  kCacheKindDetachedBitmapData = 4,
  kCacheKindSurface = 5,
  kCacheKindResampledCopy = 6,
  kCacheKindClonedBitmapData = 7,
  kCacheKindSharedSymbolGpuCopy = 8,
  kCacheKindSurfaceAlternate = 12,
  kCacheKindTextBitmap = 13,
  kCacheKindCount = 15,  // totals are indexed 0..14
};

class BitmapCacheItem {
 public:
  BitmapCacheItem(BitmapCache* cache, std::int32_t kind) : m_cache(cache), m_kind(kind) {}
  // The base destructor does not leave the list: each item class does.
  virtual ~BitmapCacheItem() = default;
  BitmapCacheItem(const BitmapCacheItem&) = delete;
  BitmapCacheItem& operator=(const BitmapCacheItem&) = delete;

  [[nodiscard]] std::int32_t kind() const { return m_kind; }
  // Bytes the item's pixels occupy.
  [[nodiscard]] virtual std::uint64_t size() const { return 0; }
  // Whether purge may run now.
  [[nodiscard]] virtual bool canPurge() const { return false; }
  // Frees the pixels (normally leaving the list).
  virtual void purge() {}
  // Rebuilds the pixels.
  virtual void restore() {}
  virtual void addToCache();
  virtual void removeFromCache();
  void touch();

  [[nodiscard]] bool isInList() const;

  std::uint32_t m_stamp = 0;           // the cache's frameCount at the last insertion or touch
  BitmapCacheItem* m_prev = nullptr;   // towards bmHead (more recent)
  BitmapCacheItem* m_next = nullptr;   // towards bmTail (less recent)
  BitmapCache* m_cache;
  std::int32_t m_kind;                 // 1..14
};

class BitmapCache {
 public:
  static constexpr std::uint32_t kInitialGleanCount = 300;

  BitmapCache() = default;
  BitmapCache(const BitmapCache&) = delete;
  BitmapCache& operator=(const BitmapCache&) = delete;

  // Inserts at the most recent end (an item already listed moves there) and
  // counts its size and kind.
  void addItem(BitmapCacheItem* item);
  // Unlinks and uncounts; null and unlisted items are ignored.
  void removeItem(BitmapCacheItem* item);
  // Moves to the most recent end and restamps; null is ignored.
  void touchItem(BitmapCacheItem* item);
  // Frees purgeable items from the least recently used end until at least
  // `bytes` are freed; returns the bytes freed (0 for 0 or an empty list).
  std::uint64_t purge(std::uint64_t bytes);
  void nextFrame() { ++frameCount; }
  // The entry for resets and memory pressure: frees nothing.
  std::uint64_t freeMemory(std::uint64_t bytes) { return 0; }

  // Debug check of links and totals.
  [[nodiscard]] bool verify() const;

  std::uint32_t frameCount = 0;
  std::uint32_t gleanCount = kInitialGleanCount;  // ten times the root movie's frame rate once known
  std::uint64_t totalSize[kCacheKindCount] = {};   // index 0: all items; k: items of kind k
  std::uint32_t totalCount[kCacheKindCount] = {};  // per kind (index 0 unused)
  BitmapCacheItem* bmHead = nullptr;               // most recently used
  BitmapCacheItem* bmTail = nullptr;               // least recently used
  BitmapCacheItem* nextCollectPtr = nullptr;       // next item of a running purge
  // Bytes of surface canvases the running update pass let surfaces make
  // that are not made yet (they are made when the caches are drawn), and
  // that pass's number: the surfaces' cache budget counts them with those
  // made (player/display/surface_cache_budget.h).
  std::uint64_t pendingSurfaceBytes = 0;
  std::uint32_t surfacePass = 0;
};
