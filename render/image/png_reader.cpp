// render/image/png_reader.cpp: PNGReader (see the header).
#include "render/image/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/core/bitmap_size_limit.h"
#include "player/core/core_player.h"
#include "render/bitmap/pixel_conversions.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/image/decoder_buffer.h"
#include "render/image/image_signatures.h"

namespace {

// Turns a PNG held in memory into pixels of a bitmap in two calls: readHeader checks the signature
// and IHDR, then decode does the rest and relies on the sizes and format the first call stored.
// Both walk the chunks through readChunk, which moves the shared cursor m_pos, so readHeader
// rewinds it after looking ahead for tRNS. decode inflates all the image data into one buffer
// sized from passGeometry, then allocates the bitmap. unfilterAndWrite goes through that buffer
// pass by pass, and each row is unfiltered in place, converted to 32-bit pixels and written to its
// place in the target.
constexpr std::uint32_t pngChunkType(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}
// Names are packed with the first letter in the top byte, the order in which pngReadU32 reads a
// chunk's type, so a type is compared as one integer: "IHDR" is 0x49484452.
constexpr std::uint32_t kPngIHDR = pngChunkType("IHDR");
constexpr std::uint32_t kPngIDAT = pngChunkType("IDAT");
constexpr std::uint32_t kPngPLTE = pngChunkType("PLTE");
constexpr std::uint32_t kPngTRNS = pngChunkType("tRNS");
constexpr std::uint32_t kPngGAMA = pngChunkType("gAMA");
constexpr std::uint32_t kPngIEND = pngChunkType("IEND");

enum PngColorType : std::int32_t {
  kPngGrey = 0,
  kPngTruecolour = 2,
  kPngPalette = 3,
  kPngGreyAlpha = 4,
  kPngTruecolourAlpha = 6,
};

// Built from single bytes, so it works at any alignment and on any host byte order; chunk lengths
// and CRCs can start at odd offsets.
std::uint32_t pngReadU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Adam7 pass tables, index 0 for a non-interlaced image.
constexpr std::int32_t kPngXStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
// Pass 2 starts at column 4 with step 8, so it holds columns 4, 12, 20 and so on. Together passes
// 1 to 7 cover each pixel once.
constexpr std::int32_t kPngXStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr std::int32_t kPngYStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
constexpr std::int32_t kPngYStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};

// Later code leans on this check: only grey and palette images get below 8 bits, so convertRow's
// packed branch has one channel and a depth that divides 8.
bool pngDepthAllowed(std::int32_t colorType, std::int32_t depth) {
  switch (colorType) {
    case kPngGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPngPalette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kPngTruecolour:
    case kPngGreyAlpha:
    case kPngTruecolourAlpha:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// The default covers grey and palette, where a pixel is one sample or one index.
std::int32_t pngChannelCount(std::int32_t colorType) {
  switch (colorType) {
    case kPngGreyAlpha:
      return 2;
    case kPngTruecolour:
      return 3;
    case kPngTruecolourAlpha:
      return 4;
    default:
      return 1;
  }
}

// Picks the neighbour (left a, above b, upper left c) closest to a + b - c, with ties going to a,
// then b. For 10, 20 and 15 the estimate is 15, so c wins. The estimate can be negative or above
// 255, hence the signed 32-bit arithmetic.
std::uint8_t pngPaeth(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::int32_t p = a + b - c;
  const std::int32_t pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return std::uint8_t(a);
  return std::uint8_t(pb <= pc ? b : c);
}

// Reverses a row's filter in place; prior is the unfiltered row above (null
// for a pass's first row).
void pngUnfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes,
                    std::size_t pixelBytes) {
  switch (filter) {
    case 1:
      // The first pixel has no left neighbour and stays as stored. Going left to right matters,
      // since each byte adds one that is already unfiltered; sums wrap modulo 256.
      for (std::size_t i = pixelBytes; i < bytes; ++i) row[i] = std::uint8_t(row[i] + row[i - pixelBytes]);
      return;
    case 2:
      // Above a pass's first row everything counts as zero, so there is nothing to add.
      if (prior != nullptr)
        for (std::size_t i = 0; i < bytes; ++i) row[i] = std::uint8_t(row[i] + prior[i]);
      return;
    case 3:
      for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint32_t left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const std::uint32_t up = prior != nullptr ? prior[i] : 0;
        // The sum is halved in 32 bits to keep its carry: 255 and 254 give 509, then 254.
        row[i] = std::uint8_t(row[i] + ((left + up) >> 1));
      }
      return;
    case 4:
      for (std::size_t i = 0; i < bytes; ++i) {
        const std::int32_t left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const std::int32_t up = prior != nullptr ? prior[i] : 0;
        const std::int32_t upLeft = prior != nullptr && i >= pixelBytes ? prior[i - pixelBytes] : 0;
        row[i] = std::uint8_t(row[i] + pngPaeth(left, up, upLeft));
      }
      return;
    default:  // 0 and unknown filters change nothing
      return;
  }
}

// Scales by a / 256, so full alpha needs its own return: 255 * 255 >> 8 would darken white to 254.
// At alpha 128 a channel of 255 becomes 127. A scaled channel stays below the alpha.
std::uint32_t pngPremultiplied(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  const std::uint32_t r = (argb >> 16 & 0xFF) * a >> 8, g = (argb >> 8 & 0xFF) * a >> 8, b = (argb & 0xFF) * a >> 8;
  return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace

// decode sizes the inflate buffer from this and unfilterAndWrite walks the buffer with it, so both
// must agree on the bytes of a pass.
struct PNGReader::PassGeometry {
  std::int32_t xStep, xStart, yStep, yStart;
  std::int32_t columns, rows;
  std::size_t rowBytes;    // without the filter byte; 0 for an empty pass
  std::size_t pixelBytes;  // at least 1
};

// Null data counts as length 0, so readChunk fails its first bounds check and never reads through
// the pointer.
PNGReader::PNGReader(const std::uint8_t* data, std::size_t length, SBitmapCore* target, const CorePlayer* player)
    : m_target(target), m_player(player), m_length(data == nullptr ? 0 : length), m_data(data) {}

// On failure neither the chunk nor m_pos changes, so a further call stops at the same place.
bool PNGReader::readChunk(Chunk& chunk) {
  // 64-bit sums: a length near 2^32 cannot wrap past the bounds check.
  if (m_pos > m_length || m_length - m_pos < 8) return false;
  const std::uint8_t* header = m_data + m_pos;
  const std::uint64_t length = pngReadU32(header);
  // The 12 bytes are the length, the type and the CRC, four each, around the data; an empty chunk
  // takes exactly 12.
  if (length + 12 > m_length - m_pos) return false;
  const std::uint32_t type = pngReadU32(header + 4);
  const std::uint32_t stored = pngReadU32(header + 8 + length);
  // The CRC covers the type and the data but not the length field, hence the start at header + 4
  // and the 4 extra bytes.
  const std::uint32_t computed = std::uint32_t(crc32_z(crc32(0, nullptr, 0), header + 4, std::size_t(length) + 4));
  if (computed != stored || type == kPngIEND) return false;
  chunk = {type, header + 8, std::uint32_t(length)};
  m_pos += std::size_t(length) + 12;
  return true;
}

bool PNGReader::readHeader() {
  m_pos = 0;
  if (!hasPngSignature(m_data, m_length)) return false;
  m_pos = 8;
  Chunk ihdr;
  // IHDR must come first and be 13 bytes long; the fixed offsets read below depend on it.
  if (!readChunk(ihdr) || ihdr.type != kPngIHDR || ihdr.length != 13) return false;
  const std::uint32_t width = pngReadU32(ihdr.data);
  const std::uint32_t height = pngReadU32(ihdr.data + 4);
  // Sizes are kept as signed 32-bit values, where anything larger would turn negative.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
  const bool allowed = m_player != nullptr ? m_player->isBitmapSizeAllowed(std::int32_t(width), std::int32_t(height))
                                           : isBitmapSizeWithinLargestLimit(width, height);
  if (!allowed) return false;
  m_width = std::int32_t(width);
  m_height = std::int32_t(height);
  m_bitDepth = ihdr.data[8];
  m_colorType = ihdr.data[9];
  if (!pngDepthAllowed(m_colorType, m_bitDepth)) return false;
  if (ihdr.data[10] != 0 || ihdr.data[11] != 0 || ihdr.data[12] > 1) return false;
  m_interlace = ihdr.data[12];
  m_channels = pngChannelCount(m_colorType);
  m_hasAlpha = m_colorType == kPngGreyAlpha || m_colorType == kPngTruecolourAlpha;
  // The look-ahead is needed because decode chooses between 16 and 32 bits before it reaches tRNS.
  // It stops at the same chunk decode will stop at, and the cursor then returns to just after
  // IHDR.
  const std::size_t afterHeader = m_pos;
  for (Chunk chunk; readChunk(chunk);) {
    if (chunk.type == kPngTRNS) m_hasAlpha = true;
  }
  m_pos = afterHeader;
  return true;
}

PNGReader::PassGeometry PNGReader::passGeometry(std::int32_t pass) const {
  PassGeometry g{kPngXStep[pass], kPngXStart[pass], kPngYStep[pass], kPngYStart[pass], 0, 0, 0, 1};
  // Rounds up the count of columns from xStart on. In pass 2 a width of 10 gives 13 / 8 = 1,
  // column 4 alone, and a width of 3 gives 6 / 8 = 0, an empty pass.
  g.columns = (m_width + g.xStep - g.xStart - 1) / g.xStep;
  g.rows = (m_height + g.yStep - g.yStart - 1) / g.yStep;
  g.pixelBytes = std::size_t((m_bitDepth + 7) / 8) * m_channels;
  // A pass without columns or without rows stores nothing, not even filter bytes, so both counts
  // become 0 and callers test rows alone.
  if (g.columns <= 0 || g.rows <= 0) {
    g.columns = g.rows = 0;
    return g;
  }
  // Packed samples round up to whole bytes: 10 columns at depth 1 take 17 / 8 = 2. Rounding before
  // multiplying by the channels is exact, as images with several channels have depths of 8 or 16.
  g.rowBytes = (std::size_t(m_bitDepth) * std::size_t(g.columns) + 7) / 8 * m_channels;
  return g;
}

// Rewrites all 256 entries, so an index past the stored colours reads 0, transparent black. Stored
// colours become opaque, and readTransparency then lowers their alpha.
bool PNGReader::readPalette(const Chunk& chunk) {
  if (chunk.length % 3 != 0 || chunk.length > 768) return false;
  const std::uint32_t count = chunk.length / 3;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint8_t* rgb = chunk.data + i * 3;
    m_palette[i] = i < count ? 0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2] : 0;
  }
  m_hasPalette = true;
  return true;
}

// Spreads a sample over 0 to 255 so that the largest one becomes white: at depth 2 the value 2
// gives 0xAA, at depth 4 the value 7 gives 0x77.
std::uint32_t PNGReader::widenGrey(std::uint32_t sample) const {
  switch (m_bitDepth) {
    case 1:
      return sample != 0 ? 0xFF : 0;
    case 2:
      return (sample & 3) * 0x55;
    case 4:
      return (sample & 15) * 0x11;
    default:
      return sample & 0xFF;
  }
}

bool PNGReader::readTransparency(const Chunk& chunk) {
  m_hasAlpha = true;
  const std::uint8_t* d = chunk.data;
  switch (m_colorType) {
    case kPngPalette:
      if (chunk.length > 256) return false;
      // Replaces only the alpha byte; entries beyond the chunk's length keep theirs.
      for (std::uint32_t i = 0; i < chunk.length; ++i) m_palette[i] = (m_palette[i] & 0xFFFFFFu) | std::uint32_t(d[i]) << 24;
      return true;
    case kPngGrey: {
      if (chunk.length != 2) return false;
      // The key goes through the same widening as the pixels it is compared with: at depth 4 a key
      // of 5 becomes 0x55. At depth 16 the high byte is taken, as convertRow does.
      const std::uint32_t g = widenGrey(m_bitDepth == 16 ? d[0] : std::uint32_t(d[0]) << 8 | d[1]);
      // The top byte keeps a black key nonzero, since 0 means no key.
      m_colorKey = 0xFF000000u | g | g << 8 | g << 16;
      return true;
    }
    case kPngTruecolour: {
      if (chunk.length != 6) return false;
      const int at = m_bitDepth == 16 ? 0 : 1;  // high bytes at depth 16, else low
      m_colorKey = 0xFF000000u | std::uint32_t(d[at]) << 16 | std::uint32_t(d[2 + at]) << 8 | d[4 + at];
      return true;
    }
    default:
      return true;
  }
}

void PNGReader::convertRow(const std::uint8_t* row, std::int32_t columns, std::uint32_t* out) const {
  // The common 8-bit truecolour forms without a colour key, in loops of
  // their own.
  if (m_bitDepth == 8 && m_colorKey == 0 && m_colorType == kPngTruecolourAlpha) {
    for (std::int32_t x = 0; x < columns; ++x, row += 4)
      out[x] = pngPremultiplied(std::uint32_t(row[3]) << 24 | std::uint32_t(row[0]) << 16 | std::uint32_t(row[1]) << 8 | row[2]);
    return;
  }
  if (m_bitDepth == 8 && m_colorKey == 0 && m_colorType == kPngTruecolour) {
    for (std::int32_t x = 0; x < columns; ++x, row += 3)
      out[x] = 0xFF000000u | std::uint32_t(row[0]) << 16 | std::uint32_t(row[1]) << 8 | row[2];
    return;
  }
  const std::int32_t sampleBytes = m_bitDepth == 16 ? 2 : 1;  // 16-bit samples use their high byte
  const std::int32_t stride = sampleBytes * m_channels;
  for (std::int32_t x = 0; x < columns; ++x) {
    std::uint32_t argb;
    if (m_bitDepth < 8) {
      const std::int32_t perByte = 8 / m_bitDepth;
      // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 is in byte 1 with shift 8
      // - 2 * (1 + 1) = 4, so bits 5 and 4.
      const std::int32_t shift = 8 - m_bitDepth * (x % perByte + 1);
      const std::uint32_t v = std::uint32_t(row[x / perByte] >> shift) & ((1u << m_bitDepth) - 1);
      argb = m_colorType == kPngPalette ? m_palette[v] : 0xFF000000u | widenGrey(v) * 0x010101u;
    } else {
      const std::uint8_t* p = row + std::ptrdiff_t(x) * stride;
      // Only the pixel's own channels are read: the last pixel ends the buffer.
      const auto sample = [p, sampleBytes](int channel) { return std::uint32_t(p[channel * sampleBytes]); };
      const std::uint32_t s0 = p[0];
      switch (m_colorType) {
        case kPngGrey:
          argb = 0xFF000000u | s0 * 0x010101u;
          break;
        case kPngTruecolour:
          argb = 0xFF000000u | s0 << 16 | sample(1) << 8 | sample(2);
          break;
        case kPngPalette:
          argb = m_palette[s0];
          break;
        case kPngGreyAlpha:
          argb = sample(1) << 24 | s0 * 0x010101u;
          break;
        default:
          argb = sample(3) << 24 | s0 << 16 | sample(1) << 8 | sample(2);
          break;
      }
    }
    // The key is compared on straight colour, before premultiplying; a match becomes fully
    // transparent.
    out[x] = m_colorKey != 0 && (argb & 0xFFFFFF) == (m_colorKey & 0xFFFFFF) ? 0 : pngPremultiplied(argb);
  }
}

void PNGReader::writeRow(const std::uint32_t* pixels, const PassGeometry& g, std::int32_t y) {
  // Maps a pass row to an image row: row 1 of pass 3 is 1 * 8 + 4 = 12.
  const std::int32_t row = y * g.yStep + g.yStart;
  if (row >= m_target->m_height) return;
  std::uint8_t* base = m_target->m_baseAddr + std::ptrdiff_t(row) * m_target->m_rowBytes;
  // The same rounding up as in passGeometry, applied to the target's width, keeps the last column
  // written inside the target.
  const std::int32_t columns = std::min(g.columns, (m_target->m_width - g.xStart + g.xStep - 1) / g.xStep);
  if (m_target->m_format == kBitmapRgb555) {
    auto* out = reinterpret_cast<std::uint16_t*>(base);
    // Step 1 occurs only with start 0 (no interlacing, or pass 7), so the row is contiguous and
    // converts in one call. Other passes leave gaps, so each pixel goes separately with its own
    // column.
    if (g.xStep == 1) {
      convertRowTo555(row, 0, columns, pixels, out);
      return;
    }
    for (std::int32_t i = 0; i < columns; ++i) {
      const std::int32_t x = i * g.xStep + g.xStart;
      convertRowTo555(row, x, 1, pixels + i, out + x);
    }
    return;
  }
  auto* out = reinterpret_cast<std::uint32_t*>(base);
  for (std::int32_t i = 0; i < columns; ++i) out[i * g.xStep + g.xStart] = pixels[i];
}

void PNGReader::unfilterAndWrite(std::uint8_t* buffer) {
  // One row of scratch pixels serves all passes, since no pass is wider than the image.
  DecoderBuffer pixels;
  if (!pixels.allocate(std::size_t(m_width) * 4, false)) return;
  auto* row32 = reinterpret_cast<std::uint32_t*>(pixels.data());
  const std::int32_t firstPass = m_interlace != 0 ? 1 : 0;
  const std::int32_t lastPass = m_interlace != 0 ? 7 : 0;
  for (std::int32_t pass = firstPass; pass <= lastPass; ++pass) {
    const PassGeometry g = passGeometry(pass);
    if (g.rows == 0) continue;
    // Each pass is filtered as an image of its own, so its first row must not see the last row of
    // the pass before.
    const std::uint8_t* prior = nullptr;
    for (std::int32_t y = 0; y < g.rows; ++y) {
      std::uint8_t* row = buffer + 1;
      pngUnfilterRow(buffer[0], row, prior, g.rowBytes, g.pixelBytes);
      convertRow(row, g.columns, row32);
      writeRow(row32, g, y);
      // The row was unfiltered in place and stays in the buffer, where the next row's filter needs
      // it.
      prior = row;
      buffer += g.rowBytes + 1;
    }
  }
}

bool PNGReader::decode(bool want16Bit) {
  m_to16Bit = want16Bit && !m_hasAlpha;
  std::uint64_t total = 0;
  for (std::int32_t pass = m_interlace != 0 ? 1 : 0; pass <= (m_interlace != 0 ? 7 : 0); ++pass) {
    const PassGeometry g = passGeometry(pass);
    // Each row has one filter byte in front: 10 by 10 pixels of 8-bit truecolour take (30 + 1) *
    // 10 = 310 bytes.
    if (g.rows > 0) total += std::uint64_t(g.rowBytes + 1) * std::uint64_t(g.rows);
  }
  DecoderBuffer image;
  if (m_width <= 0 || !image.allocate(std::size_t(total), true)) return false;

  z_stream stream{};
  bool inflating = false;
  bool sawImageData = false;
  bool ok = true;
  for (Chunk chunk; ok && readChunk(chunk);) {
    if (chunk.type == kPngIDAT) {
      sawImageData = true;
      // All IDAT chunks form one zlib stream, so the stream and its output position are set up
      // once and carry on across chunks.
      if (!inflating) {
        stream.next_out = image.data();
        stream.avail_out = uInt(image.size());
        if (inflateInit(&stream) != Z_OK) return false;
        inflating = true;
      }
      // With no input inflate can make no progress and reports Z_BUF_ERROR, which would fail a
      // file over an empty chunk.
      if (chunk.length == 0) continue;
      stream.next_in = const_cast<Bytef*>(chunk.data);
      stream.avail_in = chunk.length;
      const int result = inflate(&stream, Z_SYNC_FLUSH);
      // Z_OK means the stream can take more input. Reaching Z_STREAM_END is not required, so data
      // that stops early still goes on to the pixels.
      ok = result == Z_OK || result == Z_STREAM_END;
    } else if (chunk.type == kPngPLTE) {
      ok = readPalette(chunk);
    } else if (chunk.type == kPngTRNS) {
      ok = readTransparency(chunk);
    } else if (chunk.type == kPngGAMA) {
      // Pixels are written without gamma correction; only the length counts.
      ok = chunk.length == 4;
    }
  }
  // Runs before the result is tested, so zlib's state is released after a failed chunk too.
  if (inflating) inflateEnd(&stream);
  if (!ok) return false;
  if (!sawImageData) return true;
  if (m_colorType == kPngPalette && !m_hasPalette) return false;
  if (m_target->m_bits != nullptr) return true;
  // The size was allowed by readHeader; running out of memory fails the
  // decode rather than the player operation.
  const bool softAlloc = m_target->m_softAlloc;
  m_target->m_softAlloc = true;
  const bool allocated = m_target->allocBits(m_to16Bit ? kBitmapRgb555 : kBitmapArgb32, m_width, m_height, nullptr,
                                             false, m_target->m_noMipmaps);
  // Restored before the result is checked, so a failed allocation leaves the target's setting as
  // it was.
  m_target->m_softAlloc = softAlloc;
  if (!allocated) return false;
  m_target->m_transparent = m_hasAlpha;
  registerBlitters();
  // writeRow addresses pixels through m_baseAddr, so the writing stays between lockBits and
  // unlockBits; the unlock also runs when the address is null.
  m_target->lockBits();
  if (m_target->m_baseAddr != nullptr) unfilterAndWrite(image.data());
  m_target->unlockBits();
  return true;
}
