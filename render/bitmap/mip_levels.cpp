// render/bitmap/mip_levels.cpp: building, refreshing and decoding mip levels
// (see the header).
#include "render/bitmap/mip_levels.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "player/core/bitmap_size_limit.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/image/decoder_buffer.h"
#include "render/image/image_signatures.h"
#include "render/image/jpeg_decoder.h"

// Before a row size is known, four bytes per pixel are assumed: a 32 x 24 level then counts as
// 3072 bytes. The product is formed in 64 bits.
std::uint64_t MipMapCacheItem::size() const {
  const std::uint64_t rowBytes = m_level->m_rowBytes > 0 ? std::uint64_t(m_level->m_rowBytes)
                                                          : std::uint64_t(m_level->m_width) * 4;
  return std::uint64_t(m_level->m_height) * rowBytes;
}

bool MipMapCacheItem::canPurge() const { return m_level->m_external || m_level->m_bits != nullptr; }

void MipMapCacheItem::purge() { m_level->freeBits(false); }

void MipMapCacheItem::restore() {
  // The rebuild can lead back into this method; the flag makes such a nested call return at once
  // instead of building again.
  if (m_restoring) return;
  m_restoring = true;
  buildMipLevel(m_level, nullptr);
  m_restoring = false;
}

// Creates the next smaller level on first request and returns the same one afterwards. The new
// level has no pixels yet; buildMipLevel supplies them, climbing through m_parent to find a
// source.
SBitmapCore* getMipLevel(SBitmapCore* bitmap, BitmapCache* cache) {
  if (bitmap->m_noMipmaps) return nullptr;
  if (bitmap->m_child != nullptr) return bitmap->m_child;
  const std::int32_t width = bitmap->m_width;
  const std::int32_t height = bitmap->m_height;
  // Both sides must be even, so that each level pixel covers a full 2 x 2 block. A 64 x 48 bitmap
  // has levels down to 4 x 3, where the odd height ends the chain.
  if (width <= 1 || height <= 1 || (width & 1) != 0 || (height & 1) != 0) return nullptr;
  auto* level = new SBitmapCore();
  level->m_format = kBitmapArgb32;
  level->m_width = width / 2;
  level->m_height = height / 2;
  level->m_rowBytes = level->m_width * 4;
  level->m_parent = bitmap;
  level->m_transparent = bitmap->m_transparent;
  level->m_cacheItem = new MipMapCacheItem(cache, level);
  bitmap->m_child = level;
  return level;
}

namespace {

struct MipChannels {
  std::uint32_t a, r, g, b;
};

MipChannels mipChannelsOf(const std::uint8_t* row, std::int32_t x, std::int32_t format, const SColorTable* table) {
  std::uint32_t word = 0;
  switch (format) {
    case kBitmapArgb32:
      // memcpy reads the pixel without asking for an aligned row.
      std::memcpy(&word, row + std::ptrdiff_t(x) * 4, 4);
      break;
    case kBitmapRgb555: {
      std::uint16_t p;
      std::memcpy(&p, row + std::ptrdiff_t(x) * 2, 2);
      word = 0xFF000000u | expand5To8(p >> 10 & 0x1F) << 16 | expand5To8(p >> 5 & 0x1F) << 8 | expand5To8(p & 0x1F);
      break;
    }
    default:  // palette of 8 bits
      // Without a colour table the pixel counts as transparent black.
      word = table != nullptr ? table->colors[row[x]] : 0;
      break;
  }
  return {word >> 24, word >> 16 & 0xFF, word >> 8 & 0xFF, word & 0xFF};
}

bool mipLevelHasPixels(const SBitmapCore* b) { return b->m_bits != nullptr || b->m_external; }

// Runs fn with the level's lock and use counts kept across it: allocating
// or decoding the level's pixels must not disturb a lock that is waiting
// for them.
template <typename Fn>
bool withMipCountsKept(SBitmapCore* level, Fn fn) {
  const std::int32_t lockCount = level->m_lockCount;
  const std::int32_t useCount = level->m_useCount;
  const bool ok = fn();
  level->m_lockCount = lockCount;
  level->m_useCount = useCount;
  // The allocation may have moved the pixels, so a lock that is still held must be given their new
  // address.
  if (level->m_lockCount > 0) level->m_baseAddr = level->m_bits;
  return ok;
}

}  // namespace

// The rectangle is in destination pixels; destination (x, y) averages source columns 2x and 2x + 1
// of rows 2y and 2y + 1. Source and destination may be the same buffer, as in the repeated passes:
// the four pixels are read before the write, and writes never get ahead of the reads. Other
// formats leave the destination untouched.
void downsampleRows(const std::uint8_t* source, std::ptrdiff_t sourceRowBytes, std::int32_t sourceFormat,
                    std::uint8_t* destination, std::ptrdiff_t destinationRowBytes, const SRECT& rect,
                    const SColorTable* colorTable) {
  if (sourceFormat != kBitmapArgb32 && sourceFormat != kBitmapRgb555 && sourceFormat != kBitmapPalette8) return;
  const std::ptrdiff_t destinationStep = destinationRowBytes & ~std::ptrdiff_t(3);
  for (std::int32_t y = rect.ymin; y < rect.ymax; ++y) {
    const std::uint8_t* top = source + 2 * std::ptrdiff_t(y) * sourceRowBytes;
    const std::uint8_t* bottom = top + sourceRowBytes;
    std::uint8_t* out = destination + std::ptrdiff_t(y) * destinationStep;
    for (std::int32_t x = rect.xmin; x < rect.xmax; ++x) {
      const MipChannels p[4] = {mipChannelsOf(top, 2 * x, sourceFormat, colorTable),
                                mipChannelsOf(top, 2 * x + 1, sourceFormat, colorTable),
                                mipChannelsOf(bottom, 2 * x, sourceFormat, colorTable),
                                mipChannelsOf(bottom, 2 * x + 1, sourceFormat, colorTable)};
      // Channels are averaged separately and rounded down: 255, 255, 255 and 254 give 254.
      const std::uint32_t a = (p[0].a + p[1].a + p[2].a + p[3].a) / 4;
      const std::uint32_t r = (p[0].r + p[1].r + p[2].r + p[3].r) / 4;
      const std::uint32_t g = (p[0].g + p[1].g + p[2].g + p[3].g) / 4;
      const std::uint32_t b = (p[0].b + p[1].b + p[2].b + p[3].b) / 4;
      const std::uint32_t word = a << 24 | r << 16 | g << 8 | b;
      std::memcpy(out + std::ptrdiff_t(x) * 4, &word, 4);
    }
  }
}

// Fills the level, or just the given part of it, from the nearest larger level with pixels. If
// there is none, it tries to decode the level from the character data, and averages down from the
// full bitmap when that fails.
void buildMipLevel(SBitmapCore* level, const SRECT* rect) {
  SRECT region = {0, level->m_width, 0, level->m_height};
  if (rect != nullptr) {
    // The rectangle's upper bounds are taken as inclusive, hence the + 1. This makes up for the
    // rounding down in updateMipLevels: columns 5 to 9 halve to 2 to 4, and level columns 2, 3 and
    // 4 are rebuilt.
    region = {std::max(rect->xmin, 0), std::min(rect->xmax + 1, level->m_width), std::max(rect->ymin, 0),
              std::min(rect->ymax + 1, level->m_height)};
  }
  if (region.xmin >= region.xmax || region.ymin >= region.ymax) {
    level->m_cacheItem->addToCache();
    return;
  }
  // The nearest larger level with pixels; count halvings separate it from
  // this level, and 2 x scale is the linear factor between them.
  SBitmapCore* source = level->m_parent;
  // A parent with pixels leaves count 1 and scale 1. If the pixels are three levels up, count is 3
  // and scale 4, a linear factor of 8.
  std::int32_t count = 1;
  std::int32_t scale = 1;
  while (!mipLevelHasPixels(source) && source->m_parent != nullptr) {
    source = source->m_parent;
    ++count;
    scale *= 2;
  }
  if (source->m_parent == nullptr && !mipLevelHasPixels(source)) {
    // A scale of 1, 2 or 4 asks for factor 2, 4 or 8, the ones decodeMipLevelFromCharacter
    // accepts. A decoded level is complete, whatever part was asked for.
    if (scale <= 4) {
      if (withMipCountsKept(level, [&] { return decodeMipLevelFromCharacter(level, source, 2 * scale); })) {
        level->m_cacheItem->addToCache();
        return;
      }
    } else {
      // Far below the full size: decode the level at 1/8 first (the finest
      // scale the character decoders have) and average from there.
      SBitmapCore* eighth = source->m_child->m_child->m_child;
      // The three child links exist because the climb has just come up through them. The nested
      // call reaches the full bitmap with scale 4, so it takes the branch above and does not
      // recurse further.
      buildMipLevel(eighth, nullptr);
      if (mipLevelHasPixels(eighth)) {
        source = eighth;
        // For a level at 1/32, count 5 and scale 16 become 2 and 2: two halvings from 1/8.
        count -= 3;
        scale /= 8;
      }
    }
  }

  const bool softAlloc = source->m_softAlloc;
  // The source borrows the level's flag just while it is being locked, and gets its own back right
  // after.
  source->m_softAlloc = level->m_softAlloc;
  source->lockBits();
  source->m_softAlloc = softAlloc;
  // From here on, each way out must go through this, or the source stays locked.
  const auto unlockSource = [source] { source->unlockBits(); };
  if (source->m_baseAddr == nullptr && !source->m_external) return unlockSource();
  if (level->m_bits == nullptr) {
    const bool allocated = withMipCountsKept(level, [&] {
      return level->allocBits(kBitmapArgb32, level->m_width, level->m_height, nullptr, true, level->m_noMipmaps);
    });
    if (!allocated) return unlockSource();
    // Set only with a new allocation; a partial refresh of existing pixels keeps the level's own
    // flag.
    level->m_transparent = source->m_transparent;
  }
  DecoderBuffer scratch;
  // Scratch holds the largest intermediate image, the one after the first halving: scale rows of
  // scale x width pixels. With a single halving nothing is written to it, so it is not allocated.
  const std::ptrdiff_t scratchRowBytes = std::ptrdiff_t(scale) * level->m_width * 4;
  if (count > 1 && !scratch.allocate(std::size_t(scratchRowBytes) * scale, false)) return unlockSource();

  for (std::int32_t y = region.ymin; y < region.ymax; ++y) {
    if (!source->m_external && source->m_baseAddr == nullptr) {
      source->restoreBits();
      if (source->m_baseAddr == nullptr) break;
    }
    // Source rows 2 x scale x y onwards; each pass halves the rectangle.
    const std::uint8_t* from = source->m_baseAddr + std::ptrdiff_t(2) * scale * y * source->m_rowBytes;
    std::ptrdiff_t fromRowBytes = source->m_rowBytes;
    std::int32_t fromFormat = source->m_format;
    // With scale 4 and count 3, eight source rows become 4 and then 2 rows in scratch, and the
    // final call below makes the one level row from those 2.
    SRECT pass = {region.xmin * scale, region.xmax * scale, 0, scale};
    for (std::int32_t i = 1; i < count; ++i) {
      downsampleRows(from, fromRowBytes, fromFormat, scratch.data(), scratchRowBytes, pass, source->m_colorTable);
      from = scratch.data();
      fromRowBytes = scratchRowBytes;
      fromFormat = kBitmapArgb32;
      pass = {pass.xmin / 2, pass.xmax / 2, 0, pass.ymax / 2};
    }
    std::uint8_t* row = level->m_bits + std::ptrdiff_t(y) * level->m_rowBytes;
    downsampleRows(from, fromRowBytes, fromFormat, row, level->m_rowBytes, {region.xmin, region.xmax, 0, 1},
                   source->m_colorTable);
  }
  unlockSource();
  level->m_cacheItem->addToCache();
}

// Goes from the larger levels to the smaller, so that each one averages from a parent that is
// already up to date. The rectangle is halved at levels without pixels too, since a smaller one
// further down may have some.
void updateMipLevels(SBitmapCore* bitmap, const SRECT& rect) {
  SRECT r = rect;
  for (SBitmapCore* level = bitmap->m_child; level != nullptr; level = level->m_child) {
    r = {r.xmin / 2, r.xmax / 2, r.ymin / 2, r.ymax / 2};
    if (level->m_bits != nullptr) buildMipLevel(level, &r);
  }
}

// ---- decoding a level from the character data ----

namespace {

// SWF tags whose bitmaps a level can be decoded from.
enum MipCharacterTag : std::int32_t {
  kMipTagLossless = 20,
  kMipTagJpeg2 = 21,
  kMipTagJpeg3 = 35,
  kMipTagLossless2 = 36,
  kMipTagJpeg4 = 90,
};

std::uint32_t mipReadLE(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  // Starts at the last byte, the most significant one: 0x34, 0x12 gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A tag's code and body as the SWF tag header gives them: a 16-bit word of
// code and short length, a 32-bit length after it when the short one is
// 0x3F. False when the header or the body runs past the data.
struct MipTag {
  std::int32_t code = 0;
  const std::uint8_t* body = nullptr;
  std::size_t length = 0;
};

bool readMipTag(const std::uint8_t* data, std::int32_t dataLength, MipTag& tag) {
  if (data == nullptr || dataLength < 2) return false;
  const std::size_t available = std::size_t(dataLength);
  // The code is in the upper 10 bits: the bytes 3F 05 give 0x053F, which is code 20 with a 32-bit
  // length to follow.
  const std::uint32_t word = mipReadLE(data, 2);
  std::size_t header = 2;
  std::size_t length = word & 0x3F;
  if (length == 0x3F) {
    if (available < 6) return false;
    length = mipReadLE(data + 2, 4);
    header = 6;
  }
  // Subtracting the header from what is available cannot wrap, as the header is known to fit;
  // adding it to an untrusted length might.
  if (length > available - header) return false;
  tag = {std::int32_t(word >> 6), data + header, length};
  return true;
}

// zlib data read a block of bytes at a time.
class MipInflater {
 public:
  MipInflater(const std::uint8_t* data, std::size_t length) {
    // zlib's pointer is not const, but inflate only reads the input. The data is not copied and
    // must outlive this object.
    m_stream.next_in = const_cast<Bytef*>(data);
    m_stream.avail_in = uInt(std::min<std::size_t>(length, UINT32_MAX));
    m_ready = inflateInit(&m_stream) == Z_OK;
  }
  ~MipInflater() {
    if (m_ready) inflateEnd(&m_stream);
  }
  // The stream owns zlib's internal state, which a copy would release a second time.
  MipInflater(const MipInflater&) = delete;
  MipInflater& operator=(const MipInflater&) = delete;

  // Exactly `count` bytes, or false on an error or an early end.
  [[nodiscard]] bool read(std::uint8_t* out, std::size_t count) {
    if (!m_ready) return false;
    m_stream.next_out = out;
    m_stream.avail_out = uInt(count);
    // The stream keeps its position between calls, so successive reads return successive bytes.
    // Reaching the end of the stream is a failure only if the buffer is not yet full.
    while (m_stream.avail_out > 0) {
      const int result = inflate(&m_stream, Z_NO_FLUSH);
      if (result == Z_STREAM_END) break;
      if (result != Z_OK) return false;
    }
    return m_stream.avail_out == 0;
  }

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

// factor rows of a source block reduced to one level row by log2(factor)
// passes of 2 x 2 averaging, the first into scratch (for factors 4 and 8).
void reduceMipBlock(const std::uint8_t* block, std::ptrdiff_t blockRowBytes, std::int32_t format,
                    const SColorTable* table, std::int32_t factor, std::int32_t levelWidth, std::uint8_t* scratch,
                    std::uint8_t* levelRow) {
  const std::uint8_t* from = block;
  std::ptrdiff_t fromRowBytes = blockRowBytes;
  std::int32_t fromFormat = format;
  std::int32_t half = factor / 2;
  // With factor 8, half is 4 and then 2: eight rows become 4 and then 2 in scratch, and the last
  // call makes one. With factor 2 the loop is skipped and scratch is not used.
  while (half > 1) {
    const std::ptrdiff_t scratchRowBytes = std::ptrdiff_t(levelWidth) * half * 4;
    downsampleRows(from, fromRowBytes, fromFormat, scratch, scratchRowBytes, {0, levelWidth * half, 0, half}, table);
    from = scratch;
    fromRowBytes = scratchRowBytes;
    fromFormat = kBitmapArgb32;
    half /= 2;
  }
  downsampleRows(from, fromRowBytes, fromFormat, levelRow, std::ptrdiff_t(levelWidth) * 4, {0, levelWidth, 0, 1},
                 table);
}

bool allocMipLevelPixels(SBitmapCore* level, std::int32_t width, std::int32_t height) {
  if (!isBitmapSizeWithinLargestLimit(width, height)) return false;
  const bool softAlloc = level->m_softAlloc;
  level->m_softAlloc = true;  // a level that cannot be made is averaged instead
  const bool ok = level->allocBits(kBitmapArgb32, width, height, nullptr, true, level->m_noMipmaps);
  level->m_softAlloc = softAlloc;
  return ok;
}

// Decodes a zlib-packed bitmap factor rows at a time, so the full-size image is never held in
// memory. The caller has made sure that the body has the two bytes skipped here.
bool decodeLosslessMipLevel(SBitmapCore* level, const MipTag& tag, std::int32_t factor) {
  const std::uint8_t* p = tag.body + 2;  // the character id
  std::size_t left = tag.length - 2;
  if (left < 5) return false;
  const std::int32_t format = p[0];
  const std::int32_t width = std::int32_t(mipReadLE(p + 1, 2));
  const std::int32_t height = std::int32_t(mipReadLE(p + 3, 2));
  p += 5, left -= 5;
  if (format < kBitmapPalette8 || format > kBitmapArgb32) return false;
  // Data that does not describe the bitmap the level belongs to is left to
  // the averaging.
  if (width / factor != level->m_width || height / factor != level->m_height) return false;
  const bool withAlpha = tag.code == kMipTagLossless2;
  std::int32_t colorCount = 0;
  if (format == kBitmapPalette8) {
    if (left < 1) return false;
    // The byte holds the number of colours less one, so there are 1 to 256 and the entry buffer
    // below always suffices.
    colorCount = p[0] + 1;
    ++p, --left;
  }
  // Palette and pixels are in one stream, so the palette must be read first for the rows to start
  // at the right byte.
  MipInflater inflater(p, left);
  SColorTable table{};
  if (format == kBitmapPalette8) {
    const int entryBytes = withAlpha ? 4 : 3;
    std::uint8_t entries[256 * 4];
    if (!inflater.read(entries, std::size_t(colorCount) * entryBytes)) return false;
    table.count = colorCount;
    for (std::int32_t i = 0; i < colorCount; ++i) {
      const std::uint8_t* e = entries + i * entryBytes;
      const std::uint32_t alpha = withAlpha ? e[3] : 0xFF;
      table.colors[i] = alpha << 24 | std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
    }
  }
  const std::int32_t levelWidth = width / factor;
  const std::int32_t levelHeight = height / factor;
  if (!allocMipLevelPixels(level, levelWidth, levelHeight)) return false;
  level->m_transparent = withAlpha;
  const std::ptrdiff_t rowBytes = std::ptrdiff_t(rowBytesFor(format, width));
  DecoderBuffer block;
  DecoderBuffer scratch;
  if (!block.allocate(std::size_t(rowBytes) * factor, false)) return false;
  if (factor > 2 && !scratch.allocate(std::size_t(levelWidth) * (factor / 2) * 4 * (factor / 2), false)) return false;
  for (std::int32_t y = 0; y < levelHeight; ++y) {
    // A stream that ends early leaves the level half filled; decodeMipLevelFromCharacter then
    // frees it.
    if (!inflater.read(block.data(), block.size())) return false;
    SBitmapCore::swapPixelBytes(block.data(), block.size(), format);
    if (format == kBitmapArgb32 && !withAlpha) {
      // The first byte of a pixel without alpha is reserved: opaque.
      for (std::size_t i = 0; i < block.size(); i += 4) block.data()[i + 3] = 0xFF;
    }
    reduceMipBlock(block.data(), rowBytes, format, &table, factor, levelWidth, scratch.data(),
                   level->m_bits + std::ptrdiff_t(y) * level->m_rowBytes);
  }
  return true;
}

// Lowers the colour of each level pixel to the mean alpha of its block of
// the full-size alpha plane.
bool applyMipAlphaPlane(SBitmapCore* level, const std::uint8_t* alpha, std::size_t alphaLength, std::int32_t factor) {
  // The plane has one byte per full-size pixel, with no padding between rows. This width is the
  // image's own, because decodeJpegMipLevel has compared the two beforehand.
  const std::int32_t fullWidth = level->m_width * factor;
  MipInflater inflater(alpha, alphaLength);
  DecoderBuffer block;
  if (!block.allocate(std::size_t(fullWidth) * factor, false)) return false;
  for (std::int32_t y = 0; y < level->m_height; ++y) {
    if (!inflater.read(block.data(), block.size())) return false;
    auto* row = reinterpret_cast<std::uint32_t*>(level->m_bits + std::ptrdiff_t(y) * level->m_rowBytes);
    for (std::int32_t x = 0; x < level->m_width; ++x) {
      std::uint32_t sum = 0;
      for (std::int32_t dy = 0; dy < factor; ++dy)
        for (std::int32_t dx = 0; dx < factor; ++dx) sum += block.data()[std::size_t(dy) * fullWidth + x * factor + dx];
      const std::uint32_t a = sum / std::uint32_t(factor * factor);
      const std::uint32_t p = row[x];
      // No channel of a premultiplied pixel may exceed its alpha. Alphas 255, 255, 0 and 0 average
      // to 127, so a red of 200 drops to 127 while a blue of 90 stays.
      const std::uint32_t r = std::min(p >> 16 & 0xFF, a), g = std::min(p >> 8 & 0xFF, a), b = std::min(p & 0xFF, a);
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  level->m_transparent = true;
  return true;
}

// For the first JPEG tag the whole rest of the body is the image. The other two store the image's
// length ahead of it, the last one also a deblocking value, and may have a packed alpha plane
// after the image.
bool decodeJpegMipLevel(SBitmapCore* level, const MipTag& tag, std::int32_t factor) {
  const std::uint8_t* p = tag.body + 2;
  std::size_t left = tag.length - 2;
  std::size_t jpegLength = left;
  std::int32_t deblocking = 0;
  if (tag.code != kMipTagJpeg2) {
    if (left < 4) return false;
    jpegLength = mipReadLE(p, 4);
    p += 4, left -= 4;
    if (tag.code == kMipTagJpeg4) {
      if (left < 2) return false;
      deblocking = std::int32_t(mipReadLE(p, 2));
      p += 2, left -= 2;
    }
    // Keeps the image inside the body, and the subtraction that gives the alpha length from
    // wrapping.
    if (jpegLength > left) return false;
  }
  if (hasPngSignature(p, jpegLength) || hasGifSignature(p, jpegLength)) return false;
  // The level is made at its own size first, so that the decoder writes
  // inside it whatever size the data claims; data of another size than the
  // bitmap's is left to the averaging.
  if (!allocMipLevelPixels(level, level->m_width, level->m_height)) return false;
  JPEGMemorySource source(p, jpegLength);
  JPEGDecoder decoder;
  decoder.setSource(&source);
  if (!decoder.decode(*level, nullptr, deblocking, false, factor)) return false;
  const jpeg_decompress_struct& image = decoder.library();
  // The library reports the full size of the image, so the level's size is multiplied up for the
  // comparison.
  if (image.image_width != JDIMENSION(level->m_width * factor) || image.image_height != JDIMENSION(level->m_height * factor))
    return false;
  const std::size_t alphaLength = left - jpegLength;
  if (tag.code == kMipTagJpeg2 || alphaLength == 0) return true;
  return applyMipAlphaPlane(level, p + jpegLength, alphaLength, factor);
}

}  // namespace

// On failure the level has no pixels, and buildMipLevel goes on to average it. The level's lock
// and use counts are the caller's concern, which is why buildMipLevel wraps this call in
// withMipCountsKept.
bool decodeMipLevelFromCharacter(SBitmapCore* level, const SBitmapCore* bitmap, std::int32_t factor) {
  if (factor != 2 && factor != 4 && factor != 8) return false;
  MipTag tag;
  // Both decoders subtract the two id bytes from the length without checking, so shorter bodies
  // are refused here.
  if (!readMipTag(bitmap->m_charData, bitmap->m_charDataLen, tag) || tag.length < 2) return false;
  bool ok = false;
  switch (tag.code) {
    case kMipTagLossless:
    case kMipTagLossless2:
      ok = decodeLosslessMipLevel(level, tag, factor);
      break;
    case kMipTagJpeg2:
    case kMipTagJpeg3:
    case kMipTagJpeg4:
      ok = decodeJpegMipLevel(level, tag, factor);
      break;
    default:
      return false;
  }
  // A decoder may fail after allocating. Left in place, the partial pixels would make
  // mipLevelHasPixels take the level for a finished one.
  if (!ok) level->freeBits(false);
  return ok;
}
