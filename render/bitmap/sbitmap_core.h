// render/bitmap/sbitmap_core.h: SBitmapCore, the pixel buffer behind every
// bitmap the player draws, with its stored pixel formats and row layout. It
// owns its pixels (or borrows a canvas's), counts locks, and cooperates with
// the player's BitmapCache so that rebuildable pixels may be purged under
// memory pressure and brought back on the next lock. Mip levels (building
// and choosing them) and pixel reads belong to the fills that use them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/bitmap/bitmap_cache.h"

class Canvas;
class SBitmapCore;
class SCharacter;
class ScriptPlayer;

// Stored pixel formats (m_format).
enum SBitmapFormat : std::int32_t {
  kBitmapPalette1 = 0,  // 8 pixels a byte, first in the high bit
  kBitmapPalette2 = 1,
  kBitmapPalette4 = 2,
  kBitmapPalette8 = 3,
  kBitmapRgb555 = 4,    // red 10-14, green 5-9, blue 0-4; opaque
  kBitmapArgb32 = 5,    // 0xAARRGGBB premultiplied
  kBitmapVideo = 6,     // no bits: a video decoder supplies the pixels
};

// A palette: a count and 256 entries 0xAARRGGBB, premultiplied like format 5.
struct SColorTable {
  std::int32_t count;
  std::uint32_t colors[256];
};

[[nodiscard]] std::int32_t bitsPerPixel(std::int32_t format);
// Row bytes of a width in a format (rounded to whole 32-bit words for the
// packed formats); 0 for an unknown format. 64 bits: 4 x width may exceed 32.
[[nodiscard]] std::int64_t rowBytesFor(std::int32_t format, std::int64_t width);
// For palette formats 0..3, the shift of pixel x inside its byte is
// subPixelShiftTable[format][x & (pixels per byte - 1)].
inline constexpr std::uint8_t subPixelShiftTable[4][8] = {
    {7, 6, 5, 4, 3, 2, 1, 0}, {6, 4, 2, 0}, {4, 0}, {0}};

// The video decoder behind a format-6 bitmap, reference counted at the
// decoder; the sound and video layer implements it.
class BitmapVideoSource {
 public:
  virtual void addRef() = 0;
  // Drops one reference; the decoder deletes itself at zero.
  virtual void release() = 0;
  // The pixel (x, y) of the current frame as premultiplied 0xAARRGGBB into
  // out; opaque black at and beyond the frame's width and height. False
  // (out untouched) while the decoder has no picture.
  virtual bool getPixel32(std::int32_t x, std::int32_t y, std::uint32_t* out) = 0;
  // `count` pixels of frame row y >> 16 from column x >> 16 (16.16 units);
  // the same rules.
  virtual bool getRow32(std::int32_t x, std::int32_t y, std::int32_t count, std::uint32_t* out) = 0;

 protected:
  virtual ~BitmapVideoSource() = default;
};

// Decodes a movie's bitmap character into a bitmap (the SWF reader, which
// sits above the rasteriser, implements it).
class BitmapCharacterDecoder {
 public:
  virtual void decodeCharacter(SBitmapCore& bitmap, SCharacter* character, ScriptPlayer* movie,
                               std::int32_t flag) = 0;

 protected:
  ~BitmapCharacterDecoder() = default;
};

// One movie's data buffer as the bitmaps made from it share it. The movie
// keeps this record; `useCount` is made (at 0) by the first bitmap and the
// last holder frees it together with the buffer through `freeData`.
struct MovieDataShare {
  std::int32_t* useCount = nullptr;
  void* data = nullptr;
  void (*freeData)(void* data) = nullptr;
};

// The handle bitmap fills hold on a bitmap: the bitmap's own share plus one
// per fill. `bitmap` is cleared when the bitmap goes first.
struct SBitmapFillHandle {
  SBitmapCore* bitmap;
  std::int32_t count;
};

// Drops one share of a fill handle; see SBitmapCore::takeFillHandle. When the
// last share goes the record is freed; a bitmap still attached is then
// deleted only when the release comes from a fill and nothing else uses the
// bitmap (no surface user, no lock).
void releaseFillHandle(SBitmapFillHandle* handle, bool fromBitmap);

class SBitmapCore {
 public:
  SBitmapCore();
  // A bitmap of a movie character: takes a share of the movie's data (the
  // first share is doubled so that the movie keeps one) and remembers the
  // character's tag data to decode it again.
  SBitmapCore(MovieDataShare& movie, const std::uint8_t* charData, std::int32_t charDataLen);
  virtual ~SBitmapCore();
  SBitmapCore(const SBitmapCore&) = delete;
  SBitmapCore& operator=(const SBitmapCore&) = delete;

  // Zeroes every field; the fill handle only with clearHandle. Frees nothing.
  void reset(bool clearHandle);
  // Makes (uncleared) pixels for the format and size; palette formats need a
  // table. False, with no bits, for a negative size or a buffer of 0 or more
  // than 2^31 - 1 bytes, and (m_softAlloc only) when memory runs out; without
  // m_softAlloc a failed allocation aborts the player operation.
  [[nodiscard]] bool allocBits(std::int32_t format, std::int32_t width, std::int32_t height,
                               const SColorTable* colorTable, bool align16, bool noMipmaps);
  // Nested locks; the first (or one after a purge) restores the pixels.
  // Nothing for canvas views and video bitmaps.
  void lockBits();
  void unlockBits();
  // Brings purged pixels back through the cache item, purging other items
  // once when memory is short.
  void restoreBits();
  // Makes this a permanently locked view of a canvas's pixels (or, without a
  // canvas, an empty opaque 32-bit view).
  void initFromCanvas(Canvas* canvas, std::int32_t width, std::int32_t height);
  void freeBits(bool freeLevels);
  void deleteMipLevels();
  // Decodes a movie character into this bitmap; lock and use counts survive.
  void decode(BitmapCharacterDecoder& decoder, SCharacter* character, ScriptPlayer* movie, std::int32_t flag);
  void setVideoSource(BitmapVideoSource* source);
  void addUse() { ++m_useCount; }
  void removeUse() { --m_useCount; }
  // The fill handle, made on first use with the bitmap's own share; the
  // caller's share is added. Released with releaseFillHandle(h, false).
  [[nodiscard]] SBitmapFillHandle* takeFillHandle();
  // Something besides fills holds the bitmap: a surface user or a lock.
  [[nodiscard]] bool isInUse() const { return m_useCount > 0 || m_lockCount > 0; }
  // Big-endian pixel data to native order in place: format 4 swaps each
  // 16-bit pixel, format 5 each 32-bit word (bytes / 4 words either way).
  static void swapPixelBytes(void* buffer, std::size_t bytes, std::int32_t format);
  // Releases one share of a movie's data; the last frees count and buffer.
  static void releaseMovieData(std::int32_t*& useCount, void* data, void (*freeData)(void*));

  std::uint8_t* m_bits = nullptr;               // owned pixels; null when none, purged, or a canvas's
  std::uint8_t* m_baseAddr = nullptr;           // first row while locked
  SColorTable* m_colorTable = nullptr;          // owned, formats 0..3 only
  std::int32_t m_format = 0;
  std::int32_t m_width = 0, m_height = 0;     // pixels
  std::int32_t m_rowBytes = 0;
  std::int32_t m_lockCount = 0;
  std::int32_t m_useCount = 0;            // bitmap-data surfaces sharing these bits
  BitmapCacheItem* m_cacheItem = nullptr;       // owned: purges and rebuilds the bits
  SBitmapCore* m_parent = nullptr;              // mip level: the next larger level
  std::int32_t* m_dataUseCount = nullptr;       // share count of the movie data
  void* m_movieData = nullptr;
  void (*m_freeMovieData)(void*) = nullptr;
  const std::uint8_t* m_charData = nullptr;     // the character's tag data, to decode again
  std::int32_t m_charDataLen = 0;
  bool m_transparent = false;                 // pixels may have alpha below 255
  bool m_external = false;                    // pixels belong to a canvas
  bool m_noMipmaps = false;
  bool m_pinned = false;                      // the character item never purges these bits
  bool m_softAlloc = false;                   // allocation may fail instead of aborting
  SBitmapCore* m_child = nullptr;               // next smaller mip level (owned)
  SBitmapFillHandle* m_fillHandle = nullptr;
  BitmapVideoSource* m_videoSource = nullptr;   // format 6: one reference held

 private:
  // Frees owned pixels and the colour table (leaving the cache first).
  void releaseOwnedPixels();
};
