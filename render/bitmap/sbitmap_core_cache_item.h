// render/bitmap/sbitmap_core_cache_item.h: SBitmapCoreCacheItem, the bitmap
// cache entry of a bitmap decoded from a movie character. Its pixels can be
// purged and are decoded again from the character on the next lock. The
// decoding itself is the SWF reader's, reached through the decoder it hands
// over; the item is owned by its bitmap.
#pragma once

#include <cstdint>

#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/sbitmap_core.h"

class SBitmapCoreCacheItem : public BitmapCacheItem {
 public:
  SBitmapCoreCacheItem(BitmapCache* cache, SBitmapCore* bitmap, BitmapCharacterDecoder* decoder,
                       SCharacter* character, ScriptPlayer* movie, std::int32_t flag)
      : BitmapCacheItem(cache, kCacheKindCharacterBitmap),
        m_bitmap(bitmap),
        m_decoder(decoder),
        m_character(character),
        m_movie(movie),
        m_flag(flag) {}
  ~SBitmapCoreCacheItem() override { removeFromCache(); }

  // Rows times row bytes of the bitmap.
  [[nodiscard]] std::uint64_t size() const override;
  // Never for a pinned bitmap; otherwise when external or holding bits.
  [[nodiscard]] bool canPurge() const override;
  void purge() override;
  // Decodes the character again (lock and use counts survive). A restore
  // that the decoding itself reaches (a lock of the bitmap while it has no
  // pixels yet) returns at once.
  void restore() override;

  SBitmapCore* m_bitmap;
  BitmapCharacterDecoder* m_decoder;
  SCharacter* m_character;
  ScriptPlayer* m_movie;
  std::int32_t m_flag;
  bool m_restoring = false;
};
