// render/image/gif_reader.cpp: GIFReader (see the header).
#include "render/image/gif_reader.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "player/core/bitmap_size_limit.h"
#include "player/core/core_player.h"
#include "render/image/image_signatures.h"

// The LZW tables and the state of the sub-block bit reader; one per reader.
struct GIFReaderWork {
  static constexpr std::int32_t kMaxCodes = 4096;
  // An entry at clear + 2 or above stands for the string of its prefix code followed by its suffix
  // byte; lower codes need no entry.
  std::uint16_t prefix[kMaxCodes];
  std::uint8_t suffix[kMaxCodes];
  // The extra slot takes the literal that ends a walk which has already pushed kMaxCodes bytes.
  std::uint8_t stack[kMaxCodes + 1];
  // A sub-block's length is one byte, so 255 is the most it can hold.
  std::uint8_t block[255];
  std::int32_t blockLength;   // bytes of the current sub-block
  std::int32_t blockPos;      // next byte of it
  std::uint32_t bitBuffer;    // bits not yet used, least significant first
  std::int32_t bitCount;
  bool ended;                 // the empty sub-block was read
};

// Null data forces the length to 0, so read fails before touching the pointer. The work memory may
// fail to allocate; readImage checks for that.
GIFReader::GIFReader(const std::uint8_t* data, std::size_t length, SBitmapCore* target, const CorePlayer* player)
    : m_length(data == nullptr ? 0 : length),
      m_data(data),
      m_target(target),
      m_player(player),
      m_work(static_cast<GIFReaderWork*>(Vxgc::systemAlloc(sizeof(GIFReaderWork), Vxgc::kZero | Vxgc::kCanFail))) {}

GIFReader::~GIFReader() { Vxgc::systemFree(m_work); }

bool GIFReader::read(std::uint8_t* out, std::size_t count) {
  // Comparing with the bytes left avoids the overflow that m_pos + count could have. A failed read
  // leaves m_pos where it was.
  if (m_pos > m_length || m_length - m_pos < count) return false;
  std::memcpy(out, m_data + m_pos, count);
  m_pos += count;
  return true;
}

// The count must not exceed 256, the size of the local buffer; callers compute it as 2 << (0 to
// 7), which gives 2 to 256.
bool GIFReader::readColorTable(SColorTable& table, std::int32_t count) {
  std::uint8_t rgb[256 * 3];
  if (!read(rgb, std::size_t(count) * 3)) return false;
  table = {};
  table.count = count;
  for (std::int32_t i = 0; i < count; ++i)
    table.colors[i] = 0xFF000000u | std::uint32_t(rgb[i * 3]) << 16 | std::uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return true;
}

bool GIFReader::readHeader() {
  m_pos = 0;
  if (!hasGifSignature(m_data, m_length)) return false;
  m_pos = 6;
  std::uint8_t screen[7];
  if (!read(screen, 7)) return false;
  // Sizes are little-endian: bytes 0x40, 0x01 give 320.
  m_screenWidth = std::uint16_t(screen[0] | screen[1] << 8);
  m_screenHeight = std::uint16_t(screen[2] | screen[3] << 8);
  m_backgroundIndex = screen[5];
  m_globalColorCount = std::uint16_t(2 << (screen[4] & 7));
  if ((screen[4] & 0x80) == 0) return true;
  return readColorTable(m_globalColors, m_globalColorCount);
}

bool GIFReader::skipSubBlocks() {
  for (;;) {
    std::uint8_t length;
    if (!readByte(length)) return false;
    if (length == 0) return true;
    // readByte succeeded, so m_pos is at most m_length and the subtraction cannot wrap.
    if (m_length - m_pos < length) return false;
    m_pos += length;
  }
}

bool GIFReader::readExtension() {
  std::uint8_t label;
  if (!readByte(label)) return false;
  if (label == 0xF9) {
    std::uint8_t length;
    std::uint8_t control[4];
    if (!readByte(length) || length != 4 || !read(control, 4)) return false;
    // Kept in the reader until prepareTarget, because the extension comes before the image it
    // applies to.
    if ((control[0] & 1) != 0) m_transparentIndex = control[3];
  }
  return skipSubBlocks();
}

bool GIFReader::readImage() {
  if (m_work == nullptr) return false;
  for (;;) {
    std::uint8_t introducer;
    if (!readByte(introducer)) return false;
    if (introducer == 0x21) {
      if (!readExtension()) return false;
      continue;
    }
    if (introducer != 0x2C) return false;  // the trailer or garbage: no image
    std::uint8_t d[9];
    if (!read(d, 9)) return false;
    const ImageFrame frame = {d[0] | d[1] << 8, d[2] | d[3] << 8, d[4] | d[5] << 8, d[6] | d[7] << 8,
                              (d[8] & 0x40) != 0};
    if ((d[8] & 0x80) == 0) return decodeImageData(frame, m_globalColors);
    SColorTable local;
    if (!readColorTable(local, 2 << (d[8] & 7))) return false;
    return decodeImageData(frame, local);
  }
}

bool GIFReader::prepareTarget(SColorTable& table) {
  if (m_target->m_bits != nullptr) {
    // A target made by the caller keeps its own size; only indexed pixels
    // can receive indices.
    return m_target->m_format == kBitmapPalette8;
  }
  const bool allowed = m_player != nullptr ? m_player->isBitmapSizeAllowed(m_screenWidth, m_screenHeight)
                                           : isBitmapSizeWithinLargestLimit(m_screenWidth, m_screenHeight);
  if (!allowed) return false;
  // Entry value 0 has zero alpha. The table is decodeImageData's copy, so the global colours stay
  // as read.
  if (m_transparentIndex >= 0) table.colors[m_transparentIndex] = 0;
  // Soft allocation is switched on for this one call, and the target's own setting is put back
  // whether or not it succeeds.
  const bool softAlloc = m_target->m_softAlloc;
  m_target->m_softAlloc = true;
  const bool allocated = m_target->allocBits(kBitmapPalette8, m_screenWidth, m_screenHeight, &table, false,
                                             m_target->m_noMipmaps);
  m_target->m_softAlloc = softAlloc;
  if (!allocated) return false;
  m_target->m_transparent = m_transparentIndex >= 0;
  return true;
}

// Takes codes from the low end of bitBuffer and refills it a byte at a time. With 3-bit codes,
// bytes 0x8C, 0x2D give 4, then 1, then 6, the last joining two bits of the first byte with one of
// the second.
int GIFReader::readCode(std::int32_t size, std::int32_t& code) {
  GIFReaderWork& w = *m_work;
  while (w.bitCount < size) {
    if (w.blockPos >= w.blockLength) {
      std::uint8_t length;
      if (!readByte(length)) return -1;
      if (length == 0) {
        w.ended = true;
        return 0;
      }
      // The whole sub-block is copied, so m_pos always rests on the next length byte and
      // skipSubBlocks can take over at any time.
      if (!read(w.block, length)) return -1;
      w.blockLength = length;
      w.blockPos = 0;
    }
    // At most 11 bits are waiting here, since codes have at most 12, so the buffer never holds
    // more than 19 of its 32.
    w.bitBuffer |= std::uint32_t(w.block[w.blockPos++]) << w.bitCount;
    w.bitCount += 8;
  }
  code = std::int32_t(w.bitBuffer & ((1u << size) - 1));
  w.bitBuffer >>= size;
  w.bitCount -= size;
  return 1;
}

bool GIFReader::decodeImageData(const ImageFrame& frame, const SColorTable& colorTable) {
  SColorTable table = colorTable;
  const bool storing = m_target != nullptr;
  if (storing && !prepareTarget(table)) return false;
  // Pixels land inside both the logical screen and the target.
  const std::int32_t clipWidth = storing ? std::min<std::int32_t>(m_screenWidth, m_target->m_width) : 0;
  const std::int32_t clipHeight = storing ? std::min<std::int32_t>(m_screenHeight, m_target->m_height) : 0;
  if (storing) {
    m_target->lockBits();
    if (m_target->m_baseAddr == nullptr) {
      m_target->unlockBits();
      return false;
    }
    // The frame may cover only part of the screen, so the rest must already hold the background
    // index. Bytes of a larger target beyond the clip are left alone.
    for (std::int32_t y = 0; y < clipHeight; ++y)
      std::memset(m_target->m_baseAddr + std::ptrdiff_t(y) * m_target->m_rowBytes, m_backgroundIndex, std::size_t(clipWidth));
  }
  // Every return from here on goes through this, so that the lock taken above is released.
  const auto finish = [this, storing](bool ok) {
    if (storing) m_target->unlockBits();
    return ok;
  };

  GIFReaderWork& w = *m_work;
  w.blockLength = w.blockPos = 0;
  w.bitBuffer = 0;
  w.bitCount = 0;
  w.ended = false;
  std::uint8_t minimumSize;
  // Codes are at most 12 bits, so the literal width is at most 11.
  if (!readByte(minimumSize) || minimumSize > 11) return finish(false);
  const std::int32_t clear = 1 << minimumSize;
  const std::int32_t end = clear + 1;
  std::int32_t next = clear + 2;
  std::int32_t codeSize = minimumSize + 1;
  std::int32_t prev = clear;
  std::uint8_t first = 0;
  // Table counts are powers of two, so the mask keeps an index inside the table: with 16 colours,
  // 19 becomes 3. The max keeps a count of 0 from giving a mask of all ones.
  const std::uint32_t indexMask = std::uint32_t(std::max(table.count, 1) - 1);

  // Pixel placement: interlaced images fill rows 0, 8, ... then 4, 12, ...
  // then 2, 6, ... then 1, 3, ... Once the last row is done the frame is
  // full and the rest of its data is skipped, so `row` stays below
  // height + 8 and an empty frame (width or height 0) stores nothing.
  static constexpr std::int32_t kGifPassStart[4] = {0, 4, 2, 1};
  static constexpr std::int32_t kGifPassStep[4] = {8, 8, 4, 2};
  std::int32_t column = 0, row = 0, pass = 0;
  bool full = frame.width == 0 || frame.height == 0;
  const auto place = [&](std::uint8_t index) {
    if (full) return;
    // The offsets come from unsigned 16-bit fields and cannot be negative, so only the upper
    // bounds need testing.
    const std::int32_t x = frame.left + column, y = frame.top + row;
    if (storing && x < clipWidth && y < clipHeight)
      m_target->m_baseAddr[std::ptrdiff_t(y) * m_target->m_rowBytes + x] = std::uint8_t(index & indexMask);
    if (++column < frame.width) return;
    column = 0;
    if (!frame.interlaced) {
      full = ++row >= frame.height;
      return;
    }
    // A pass may have no row in a short image, hence the loop. At height 3 the order is row 0,
    // then 2 (pass 1 would start at 4), then 1.
    row += kGifPassStep[pass];
    while (row >= frame.height && pass < 3) row = kGifPassStart[++pass];
    full = row >= frame.height;
  };

  for (;;) {
    if (full) return finish(w.ended || skipSubBlocks());
    std::int32_t code;
    const int got = readCode(codeSize, code);
    if (got <= 0) return finish(got == 0);
    if (code == end) return finish(skipSubBlocks() || w.ended);
    if (code == clear) {
      codeSize = minimumSize + 1;
      next = clear + 2;
      // prev equal to clear means there is no previous string, so the next code adds no table
      // entry.
      prev = clear;
      continue;
    }
    std::int32_t value = code;
    std::int32_t depth = 0;
    // The code may name the entry about to be made: the previous string plus its own first byte.
    // With minimumSize 2, codes 4, 1, 6 clear, give 1, then meet 6 == next, which yields 1, 1 and
    // is then stored as entry 6.
    if (code >= next) {
      w.stack[depth++] = first;
      value = prev;
    }
    while (value >= clear + 2) {
      // A corrupt stream can leave an entry that is its own prefix; the depth bound ends such a
      // walk and fails the decode.
      if (depth >= GIFReaderWork::kMaxCodes || value >= GIFReaderWork::kMaxCodes) return finish(false);
      w.stack[depth++] = w.suffix[value];
      value = w.prefix[value];
    }
    if (value >= GIFReaderWork::kMaxCodes) return finish(false);
    first = std::uint8_t(value);
    // The walk runs from the last byte to the first, so the literal is pushed last and popped
    // first.
    w.stack[depth++] = first;
    // A full table takes no more codes (the stream must clear it); adding
    // one would write past the tables.
    if (prev != clear && next < GIFReaderWork::kMaxCodes) {
      w.prefix[next] = std::uint16_t(prev);
      w.suffix[next] = first;
      ++next;
      // Codes widen as soon as next no longer fits: with 3-bit codes, when next reaches 8. The
      // width stops at 12.
      if (next == 1 << codeSize && codeSize <= 11) ++codeSize;
    }
    while (depth > 0) place(w.stack[--depth]);
    prev = code;
  }
}
