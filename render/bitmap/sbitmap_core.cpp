// render/bitmap/sbitmap_core.cpp: allocation, locking, purging and sharing
// of stored bitmaps.
#include "render/bitmap/sbitmap_core.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"
#include "render/gpu/canvas.h"

// Allocates, locks, purges and releases the pixel memory of bitmaps, and counts the shares that
// fills and movies hold in them. A first lock goes through restoreBits, which has the cache item
// bring the pixels back when they are gone; allocBits makes the owned ones. Owned pixels leave the
// cache before their memory is freed, and m_external keeps a canvas's pixels from being freed
// here.
std::int32_t bitsPerPixel(std::int32_t format) {
  switch (format) {
    case kBitmapPalette1: return 1;
    case kBitmapPalette2: return 2;
    case kBitmapPalette4: return 4;
    case kBitmapPalette8: return 8;
    case kBitmapRgb555: return 16;
    case kBitmapArgb32:
    case kBitmapVideo: return 32;
    default: return 0;
  }
}

// The added constant rounds up to whole words: 9 one-bit pixels give 40 >> 3 = 5, masked to 4
// bytes, and 33 give 64 >> 3 = 8.
std::int64_t rowBytesFor(std::int32_t format, std::int64_t width) {
  switch (format) {
    case kBitmapPalette1: return ((width + 31) >> 3) & ~std::int64_t(3);
    case kBitmapPalette2: return ((width + 15) >> 2) & ~std::int64_t(3);
    case kBitmapPalette4: return ((width + 7) >> 1) & ~std::int64_t(3);
    case kBitmapPalette8: return (width + 3) & ~std::int64_t(3);
    case kBitmapRgb555: return (2 * width + 3) & ~std::int64_t(3);
    case kBitmapArgb32:
    case kBitmapVideo: return 4 * width;
    default: return 0;
  }
}

// The first takeFillHandle leaves a count of 2, so one fill letting go brings it to 1 and the
// record stays. When the bitmap goes first, its pointer is cleared for the fills still holding the
// record.
void releaseFillHandle(SBitmapFillHandle* handle, bool fromBitmap) {
  if (handle == nullptr) return;
  if (--handle->count > 0) {
    if (fromBitmap) handle->bitmap = nullptr;
    return;
  }
  SBitmapCore* bitmap = handle->bitmap;
  // Detached before the delete below, so the destructor finds no handle and does not release the
  // freed record again.
  if (bitmap != nullptr) bitmap->m_fillHandle = nullptr;
  Vxgc::systemFree(handle);
  // The last fill letting go deletes a bitmap that nothing owns any more; a
  // bitmap a surface shares or someone has locked stays with its holder.
  if (!fromBitmap && bitmap != nullptr && !bitmap->isInUse()) delete bitmap;
}

SBitmapCore::SBitmapCore() = default;

SBitmapCore::SBitmapCore(MovieDataShare& movie, const std::uint8_t* charData, std::int32_t charDataLen) {
  if (movie.useCount == nullptr) {
    movie.useCount = static_cast<std::int32_t*>(Vxgc::systemAlloc(sizeof(std::int32_t), Vxgc::kZero));
  }
  // The first bitmap takes the count from 0 to 2, the second to 3; when both have gone it is 1 and
  // the buffer stays until the movie lets go.
  if (++*movie.useCount == 1) ++*movie.useCount;  // the movie's own share
  m_dataUseCount = movie.useCount;
  m_movieData = movie.data;
  m_freeMovieData = movie.freeData;
  m_charData = charData;
  m_charDataLen = charDataLen;
}

SBitmapCore::~SBitmapCore() {
  releaseMovieData(m_dataUseCount, m_movieData, m_freeMovieData);
  releaseFillHandle(m_fillHandle, true);
  m_fillHandle = nullptr;
  // Uses m_cacheItem to take the pixels out of the cache, so the item is deleted after it.
  freeBits(true);
  delete m_cacheItem;
}

void SBitmapCore::releaseMovieData(std::int32_t*& useCount, void* data, void (*freeData)(void*)) {
  if (useCount == nullptr) return;
  if (--*useCount < 1) {
    Vxgc::systemFree(useCount);
    if (freeData != nullptr) freeData(data);
  }
  useCount = nullptr;
}

// Owned pointers are overwritten, so whatever they hold must be released first. m_softAlloc falls
// to false too and has to be set again before an allocation that may fail.
void SBitmapCore::reset(bool clearHandle) {
  SBitmapFillHandle* const handle = m_fillHandle;
  m_bits = m_baseAddr = nullptr;
  m_colorTable = nullptr;
  m_format = 0;
  m_width = m_height = m_rowBytes = 0;
  m_lockCount = m_useCount = 0;
  m_cacheItem = nullptr;
  m_parent = nullptr;
  m_dataUseCount = nullptr;
  m_movieData = nullptr;
  m_freeMovieData = nullptr;
  m_charData = nullptr;
  m_charDataLen = 0;
  m_transparent = m_external = m_noMipmaps = m_pinned = m_softAlloc = false;
  m_child = nullptr;
  m_videoSource = nullptr;
  m_fillHandle = clearHandle ? nullptr : handle;
}

void SBitmapCore::releaseOwnedPixels() {
  if (!m_external && m_bits != nullptr) {
    if (m_cacheItem != nullptr) m_cacheItem->removeFromCache();
    Vxgc::systemFree(m_bits);
  }
  m_bits = m_baseAddr = nullptr;
  Vxgc::systemFree(m_colorTable);
  m_colorTable = nullptr;
}

bool SBitmapCore::allocBits(std::int32_t format, std::int32_t width, std::int32_t height,
                            const SColorTable* colorTable, bool align16, bool noMipmaps) {
  // Pixels a previous allocation left would otherwise leak.
  releaseOwnedPixels();
  m_lockCount = 0;
  m_transparent = false;
  if (colorTable != nullptr) {
    const std::int32_t count = std::clamp(colorTable->count, 0, 256);
    for (std::int32_t i = 0; i < count; ++i) {
      if ((colorTable->colors[i] >> 24) != 0xFF) m_transparent = true;
    }
  }
  m_external = false;
  m_format = format;
  m_width = width;
  m_height = height;
  m_noMipmaps = noMipmaps;
  std::int64_t rowBytes = width < 0 ? 0 : rowBytesFor(format, width);
  if (align16) rowBytes = (rowBytes + 15) & ~std::int64_t(15);
  // Only the stored field is capped; the size check below uses the full value, so a 32-bit row of
  // 600000000 pixels (2400000000 bytes) is refused rather than allocated short.
  m_rowBytes = static_cast<std::int32_t>(std::min<std::int64_t>(rowBytes, INT32_MAX));
  if (format == kBitmapVideo) return true;
  if (format <= kBitmapPalette8) {
    if (colorTable == nullptr) return false;
    const std::int32_t count = std::clamp(colorTable->count, 0, 256);
    m_colorTable = static_cast<SColorTable*>(Vxgc::systemAlloc(sizeof(SColorTable), Vxgc::kZero));
    m_colorTable->count = count;
    std::memcpy(m_colorTable->colors, colorTable->colors, std::size_t(count) * 4);
  }
  // Negative sizes are refused before the product, which could otherwise
  // turn two negatives into a small positive buffer.
  if (height < 0 || width < 0) return false;
  const std::int64_t size = std::int64_t(height) * rowBytes;
  if (size < 1 || size > INT32_MAX) return false;
  m_bits = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(size), m_softAlloc ? std::uint32_t(Vxgc::kCanFail) : 0u));
  if (m_bits == nullptr) return false;
  // Writers fill the pixels of each row; the bytes after them start zero so
  // no earlier heap contents stay in the bitmap.
  const std::int64_t used = (std::int64_t(width) * bitsPerPixel(format) + 7) / 8;
  // Three 5-5-5 pixels use 6 of 8 row bytes, or of 16 with align16, leaving 2 or 10 to clear.
  if (rowBytes > used) {
    for (std::int32_t y = 0; y < height; ++y)
      std::memset(m_bits + std::ptrdiff_t(y) * rowBytes + used, 0, std::size_t(rowBytes - used));
  }
  return true;
}

void SBitmapCore::lockBits() {
  if (m_external || m_format == kBitmapVideo) return;
  // A purge clears m_baseAddr whatever the lock count, so a nested lock may have to restore as
  // well.
  if (++m_lockCount == 1 || m_baseAddr == nullptr) {
    restoreBits();
    m_baseAddr = m_bits;
  }
}

void SBitmapCore::unlockBits() {
  if (m_external || m_format == kBitmapVideo) return;
  assert(m_lockCount > 0 && "unlockBits without lockBits");
  if (--m_lockCount == 0) m_baseAddr = nullptr;
}

void SBitmapCore::restoreBits() {
  if (m_bits == nullptr && m_cacheItem != nullptr) {
    m_cacheItem->restore();
    if (m_bits == nullptr) {
      // There is one retry after asking the cache for room; if it fails too, m_bits stays null and
      // so does the m_baseAddr a locker reads.
      m_cacheItem->m_cache->purge(m_cacheItem->size());
      m_cacheItem->restore();
    }
  }
  if (!m_external && m_lockCount > 0) m_baseAddr = m_bits;
}

void SBitmapCore::initFromCanvas(Canvas* canvas, std::int32_t width, std::int32_t height) {
  // Must run while m_external still describes the old pixels and the cache item exists; later,
  // owned pixels would be taken for a canvas's and leak.
  releaseOwnedPixels();
  deleteMipLevels();
  m_noMipmaps = true;
  m_parent = nullptr;
  m_useCount = 0;
  delete m_cacheItem;
  m_cacheItem = nullptr;
  m_width = width;
  m_height = height;
  // lockBits and unlockBits skip external bitmaps and leave this count alone, so isInUse keeps the
  // last fill from deleting the view.
  m_lockCount = 1;
  m_external = true;
  if (canvas != nullptr) {
    m_transparent = canvas->pixelFormat == kCanvasArgb32Premultiplied;
    if (!canvas->getBitmapInfo(*this)) {
      m_baseAddr = nullptr;
      m_rowBytes = 0;
    }
  } else {
    m_format = kBitmapArgb32;
    m_transparent = false;
    m_baseAddr = nullptr;
    m_rowBytes = 0;
  }
}

// Width, height and the cache item survive, so a purge, which passes false, can be undone by
// decoding and keeps the smaller mip levels.
void SBitmapCore::freeBits(bool freeLevels) {
  setVideoSource(nullptr);
  Vxgc::systemFree(m_colorTable);
  m_colorTable = nullptr;
  if (!m_external && m_bits != nullptr) {
    if (m_cacheItem != nullptr) m_cacheItem->removeFromCache();
    m_baseAddr = nullptr;
    m_rowBytes = 0;
    Vxgc::systemFree(m_bits);
    m_bits = nullptr;
  }
  if (freeLevels) {
    delete m_child;
    m_child = nullptr;
  }
}

void SBitmapCore::deleteMipLevels() {
  if (m_child == nullptr) return;
  m_child->deleteMipLevels();
  delete m_child;
  m_child = nullptr;
}

void SBitmapCore::decode(BitmapCharacterDecoder& decoder, SCharacter* character, ScriptPlayer* movie,
                         std::int32_t flag) {
  // A first lock has already counted 1 when decoding starts, and allocBits sets 0; without these
  // copies the matching unlockBits would reach -1 and leave m_baseAddr set.
  const std::int32_t lockCount = m_lockCount;
  const std::int32_t useCount = m_useCount;
  decoder.decodeCharacter(*this, character, movie, flag);
  m_lockCount = lockCount;
  m_useCount = useCount;
}

void SBitmapCore::setVideoSource(BitmapVideoSource* source) {
  // The new reference first: replacing a decoder by itself must not delete it.
  if (source != nullptr) source->addRef();
  if (m_videoSource != nullptr) m_videoSource->release();
  m_videoSource = source;
}

SBitmapFillHandle* SBitmapCore::takeFillHandle() {
  if (m_fillHandle == nullptr) {
    m_fillHandle = static_cast<SBitmapFillHandle*>(Vxgc::systemAlloc(sizeof(SBitmapFillHandle), 0));
    m_fillHandle->bitmap = this;
    m_fillHandle->count = 1;
  }
  ++m_fillHandle->count;
  return m_fillHandle;
}

void SBitmapCore::swapPixelBytes(void* buffer, std::size_t bytes, std::int32_t format) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  // Bytes past the last whole word stay as they are: 10 bytes of 5-5-5 data swap four pixels, not
  // five.
  const std::size_t words = bytes / 4;
  if (format == kBitmapRgb555) {
    for (std::size_t i = 0; i < words * 2; ++i) std::swap(p[2 * i], p[2 * i + 1]);
  } else if (format == kBitmapArgb32) {
    for (std::size_t i = 0; i < words; ++i) {
      std::swap(p[4 * i], p[4 * i + 3]);
      std::swap(p[4 * i + 1], p[4 * i + 2]);
    }
  }
}
