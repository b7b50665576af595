// render/bitmap/sbitmap_core_cache_item.cpp: purging and re-decoding the
// pixels of character bitmaps.
#include "render/bitmap/sbitmap_core_cache_item.h"

#include <algorithm>

std::uint64_t SBitmapCoreCacheItem::size() const {
  return std::uint64_t(std::max(m_bitmap->m_height, 0)) * std::uint64_t(std::max(m_bitmap->m_rowBytes, 0));
}

bool SBitmapCoreCacheItem::canPurge() const {
  if (m_bitmap->m_pinned) return false;
  return m_bitmap->m_external || m_bitmap->m_bits != nullptr;
}

void SBitmapCoreCacheItem::purge() { m_bitmap->freeBits(false); }

void SBitmapCoreCacheItem::restore() {
  if (m_decoder == nullptr || m_restoring) return;
  m_restoring = true;
  // A heap abort may unwind through the decoder: the guard is lowered then too.
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{m_restoring};
  m_bitmap->decode(*m_decoder, m_character, m_movie, m_flag);
}
