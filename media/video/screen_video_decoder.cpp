// media/video/screen_video_decoder.cpp: screen video, versions 1 and 2.
#include "media/video/screen_video_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"
#include "media/message/vl_message.h"
#include "player/display/s_object.h"

namespace {

// Decodes screen pictures that are split into a grid of separately compressed blocks.
// decodeMessage and decodeFrame both lead to decodeScreen, which reads the sizes, has
// configureGrid build or keep the grid, runs decodeBlocks over the records and copies the result
// to the object's bitmap. Blocks keep their pixels between pictures, so an empty record means no
// change. Version 2 blocks also keep a base image, and sometimes its colour codes, on which later
// blocks build; pictures therefore have to be decoded in order. The scratch buffer is shared by
// the palette and all blocks.
constexpr std::uint32_t kDefaultPalette[128] = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF, 0x330000, 0x660000, 0x990000, 0xCC0000, 0xFF0000,
    0x003300, 0x006600, 0x009900, 0x00CC00, 0x00FF00, 0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF, 0x333300,
    0x666600, 0x999900, 0xCCCC00, 0xFFFF00, 0x003333, 0x006666, 0x009999, 0x00CCCC, 0x00FFFF, 0x330033, 0x660066,
    0x990099, 0xCC00CC, 0xFF00FF, 0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC, 0xFF33FF, 0xFF66FF, 0xFF99FF, 0xFFCCFF,
    0x33FFFF, 0x66FFFF, 0x99FFFF, 0xCCFFFF, 0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCFF, 0xCC33CC, 0xCC66CC, 0xCC99CC,
    0xCCFFCC, 0x33CCCC, 0x66CCCC, 0x99CCCC, 0xFFCCCC, 0x999933, 0x999966, 0x9999CC, 0x9999FF, 0x993399, 0x996699,
    0x99CC99, 0x99FF99, 0x339999, 0x669999, 0xCC9999, 0xFF9999, 0x666633, 0x666699, 0x6666CC, 0x6666FF, 0x663366,
    0x669966, 0x66CC66, 0x66FF66, 0x336666, 0x996666, 0xCC6666, 0xFF6666, 0x333366, 0x333399, 0x3333CC, 0x3333FF,
    0x336633, 0x339933, 0x33CC33, 0x33FF33, 0x663333, 0x993333, 0xCC3333, 0xFF3333, 0x003366, 0x336600, 0x660033,
    0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966, 0x663399, 0x996633, 0x6699CC, 0x99CC66,
    0xCC6699, 0x66CC99, 0x9966CC, 0xCC9966, 0x99CCFF, 0xCCFF99, 0xFF99CC, 0x99FFCC, 0xCC99FF, 0xFFCC99, 0x111111,
    0x222222, 0x444444, 0x555555, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE,
};

// Format byte bits of version 2 blocks.
constexpr std::uint8_t kPresetWindow = 0x01;
// Sends a block through decodePresetBlock, so it needs a base image, but leaves the inflate window
// empty. If kPresetWindow is set as well, that bit decides.
constexpr std::uint8_t kPresetNoWindow = 0x02;
// The block carries a range of lines: a start and a height byte follow the format byte.
constexpr std::uint8_t kBand = 0x04;
// Bits 3 and 4 of the format byte: 0 means three bytes per pixel, 2 means colour codes for
// expandHybrid, so 0x10 gives 2. expandHybrid yields nothing for other values.
std::int32_t colorDepth(std::uint8_t flags) { return (flags >> 3) & 3; }

// The decompression limit of one block (and, at least 1024, the scratch size).
std::int32_t blockLimit(std::int32_t blockWidth, std::int32_t blockHeight, std::int32_t atLeast) {
  // 3.12 bytes per pixel plus 64, rounded down to a multiple of 16. A 16x16 block gives 798 + 64 =
  // 862, then 848, which is still above the 768 bytes its pixels need.
  const std::int64_t bytes = ((std::int64_t(blockWidth) * blockHeight * 312) / 100 + 64) & ~std::int64_t(15);
  return std::int32_t(std::max<std::int64_t>(bytes, atLeast));
}

// Big-endian: the bytes 01 40 give 320.
std::int32_t readU16(const std::uint8_t* p) { return p[0] << 8 | p[1]; }

// Grows a buffer to at least `size` bytes (contents not kept). False when no
// memory.
bool growBuffer(std::uint8_t*& buffer, std::int32_t& capacity, std::int32_t size) {
  // A buffer that is large enough stays as it is, contents included; this is how a block's pixels
  // last from one picture to the next.
  if (buffer != nullptr && capacity >= size) return true;
  // Frees before allocating, since the old contents are not needed. On failure the pointer is null
  // and the capacity 0, so a later call tries again.
  Vxgc::systemFreeIfSet(buffer);
  buffer = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(std::max(size, 1)), Vxgc::kCanFail));
  capacity = buffer != nullptr ? size : 0;
  return buffer != nullptr;
}

// Replaces the stored bytes with a copy. A size of 0 empties the store but keeps its memory for
// reuse; a failed allocation also leaves the length at 0.
bool storeBuffer(std::uint8_t*& buffer, std::int32_t& length, std::int32_t& capacity, const std::uint8_t* bytes,
                 std::int32_t size) {
  if (size > 0 && !growBuffer(buffer, capacity, size)) {
    length = 0;
    return false;
  }
  if (size > 0) std::memmove(buffer, bytes, std::size_t(size));
  length = size;
  return true;
}

// A block owns its three buffers. Null is accepted because freeGrid may meet a grid that was only
// partly filled.
void freeBlock(ScreenVideoBlock* block) {
  if (block == nullptr) return;
  Vxgc::systemFreeIfSet(block->pixels);
  Vxgc::systemFreeIfSet(block->baseImage);
  Vxgc::systemFreeIfSet(block->baseColorData);
  Vxgc::systemFree(block);
}

// Feeds inflate `length` bytes of a previous image as stored blocks (at most
// 65535 bytes each), so they fill its window; the output goes to `sink` and
// is discarded. False on an inflate error.
bool primeWindow(z_stream& z, const std::uint8_t* source, std::int32_t length, std::uint8_t* sink,
                 std::int32_t sinkSize) {
  std::int32_t done = 0;
  while (done < length) {
    const std::int32_t chunk = std::min(length - done, 65535);
    // The header of a deflate stored block that is not the last: a zero byte, then the length and
    // its complement, low byte first. A chunk of 1000 bytes (0x03E8) gives 00 E8 03 17 FC.
    std::uint8_t header[5] = {0x00, std::uint8_t(chunk & 0xFF), std::uint8_t(chunk >> 8), std::uint8_t(~chunk & 0xFF),
                              std::uint8_t((~chunk >> 8) & 0xFF)};
    z.next_in = header;
    z.avail_in = 5;
    z.next_out = sink;
    z.avail_out = uInt(sinkSize);
    if (inflate(&z, Z_NO_FLUSH) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(source + done);
    z.avail_in = uInt(chunk);
    while (z.avail_in > 0) {
      // The sink is rewound for each call, which is harmless because inflate keeps its own copy of
      // the window. The source must not overlap the sink.
      z.next_out = sink;
      z.avail_out = uInt(sinkSize);
      const int status = inflate(&z, Z_SYNC_FLUSH);
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
      // Z_BUF_ERROR with a full sink just means another round is needed; with room left, inflate
      // is stuck.
      if (status == Z_BUF_ERROR && z.avail_out != 0) return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace

// ---- BlockedCodec ----------------------------------------------------------

BlockedCodec::~BlockedCodec() {
  // The colour tables and the scratch buffer are allocated by ZLibVideoDecompressor but owned and
  // freed here.
  freeGrid();
  Vxgc::systemFreeIfSet(m_scratch);
  Vxgc::systemFreeIfSet(m_colorTable15);
  Vxgc::systemFreeIfSet(m_palette);
}

// Refuses all data and leaves the output untouched; ZLibVideoDecompressor has a version that
// inflates.
bool BlockedCodec::decompressBlock(std::uint8_t*, std::int32_t*, const std::uint8_t*, std::int32_t) { return false; }

// Leaves the object without a grid: loops over columns and rows do nothing, and the null m_blocks
// makes the next configureGrid rebuild even for an unchanged size.
void BlockedCodec::freeGrid() {
  if (m_blocks != nullptr) {
    for (std::int32_t i = 0; i < m_columns * m_rows; ++i) freeBlock(m_blocks[i]);
    Vxgc::systemFree(m_blocks);
  }
  m_blocks = nullptr;
  m_columns = m_rows = 0;
}

bool BlockedCodec::configureGrid(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t blockWidth,
                                 std::int32_t blockHeight) {
  // The same geometry keeps the grid, and with it the pixels and base images that later pictures
  // rely on. Any change of image or block size discards them all.
  if (m_blocks != nullptr && imageWidth == m_imageWidth && imageHeight == m_imageHeight && blockWidth == m_blockWidth &&
      blockHeight == m_blockHeight) {
    return true;
  }
  freeGrid();
  // The scratch size follows the block size, so the old buffer goes now; ensureVersion2Tables
  // allocates the new one when a version 2 picture needs it.
  Vxgc::systemFreeIfSet(m_scratch);
  m_scratch = nullptr;
  m_scratchSize = blockLimit(blockWidth, blockHeight, 1024);
  m_imageWidth = imageWidth, m_imageHeight = imageHeight;
  m_blockWidth = blockWidth, m_blockHeight = blockHeight;
  // Rounds up so that a partial block gets a cell: 100 pixels in blocks of 32 give 4 columns, the
  // last one 4 pixels wide.
  const std::int32_t columns = (imageWidth + blockWidth - 1) / blockWidth;
  const std::int32_t rows = (imageHeight + blockHeight - 1) / blockHeight;
  m_blocks = static_cast<ScreenVideoBlock**>(
      Vxgc::systemAlloc(sizeof(ScreenVideoBlock*) * std::size_t(columns * rows), Vxgc::kZero | Vxgc::kCanFail));
  if (m_blocks == nullptr) return false;
  // Set before the blocks are allocated, so that freeGrid can release a half-built grid; the
  // zeroed array makes the unfilled entries null.
  m_columns = columns, m_rows = rows;
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t column = 0; column < columns; ++column) {
      auto* b =
          static_cast<ScreenVideoBlock*>(Vxgc::systemAlloc(sizeof(ScreenVideoBlock), Vxgc::kZero | Vxgc::kCanFail));
      if (b == nullptr) {
        freeGrid();
        return false;
      }
      const bool lastColumn = column == columns - 1, lastRow = row == rows - 1;
      // A remainder of zero means that the last block is a full one, not an empty one.
      b->width = lastColumn && imageWidth % blockWidth != 0 ? imageWidth % blockWidth : blockWidth;
      b->height = lastRow && imageHeight % blockHeight != 0 ? imageHeight % blockHeight : blockHeight;
      m_blocks[column + row * columns] = b;
    }
  }
  return true;
}

// ---- ZLibVideoDecompressor -------------------------------------------------

std::int32_t ZLibVideoDecompressor::codecId(std::int32_t index) const {
  return index == 0 ? kCodecScreen : index == 1 ? kCodecScreen2 : -1;
}

// Limits the length to the smaller of the message's length and capacity. With skip set the blocks
// are still decoded, since later pictures build on them, but the bitmap is not written.
std::int32_t ZLibVideoDecompressor::decodeMessage(SObject* object, VLMessage* message, bool, bool skip) {
  if (message == nullptr) return 0;
  const std::uint32_t length = std::min(message->length(), message->capacity());
  return decodeScreen(object, message->data(), std::int32_t(length), skip);
}

std::int32_t ZLibVideoDecompressor::decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) {
  return decodeScreen(object, data, length, false);
}

// The high four bits of the first byte hold the frame type, and 1 is a key frame: 0x13 qualifies,
// 0x23 does not.
bool ZLibVideoDecompressor::isKeyFrame(SObject*, const std::uint8_t* data, std::int32_t length) {
  return data != nullptr && length >= 5 && (data[0] >> 4) == 1;
}

// *length is the capacity on entry and the number of bytes produced on return. An empty source
// succeeds without changing it, so a caller that may pass one has to treat the size as 0 itself.
// Output that does not fit counts as a failure.
bool ZLibVideoDecompressor::decompressBlock(std::uint8_t* destination, std::int32_t* length, const std::uint8_t* source,
                                            std::int32_t sourceLength) {
  if (sourceLength == 0) return true;
  uLongf size = uLongf(*length);
  const int status = uncompress(destination, &size, source, uLong(sourceLength));
  *length = std::int32_t(size);
  return status == Z_OK;
}

// Creates on first use what version 2 needs and keeps it afterwards. The palette gets its default
// colours just once, so one sent with a picture stays in force for later pictures until another
// replaces it.
bool ZLibVideoDecompressor::ensureVersion2Tables() {
  if (m_scratch == nullptr) {
    m_scratch = static_cast<std::uint8_t*>(Vxgc::systemAlloc(std::size_t(m_scratchSize), Vxgc::kCanFail));
    if (m_scratch == nullptr) return false;
  }
  if (m_colorTable15 == nullptr) {
    m_colorTable15 = static_cast<std::uint32_t*>(Vxgc::systemAlloc(32768 * 4, Vxgc::kCanFail));
    if (m_colorTable15 == nullptr) return false;
    for (std::uint32_t i = 0; i < 32768; ++i) {
      // Spreads 5-5-5 colour over 24 bits and leaves the low three bits of each component zero:
      // 0x7FFF becomes 0xF8F8F8.
      m_colorTable15[i] = ((i >> 10) & 31) << 19 | ((i >> 5) & 31) << 11 | (i & 31) << 3;
    }
  }
  if (m_palette == nullptr) {
    m_palette = static_cast<std::uint32_t*>(Vxgc::systemAlloc(sizeof(kDefaultPalette), Vxgc::kCanFail));
    if (m_palette == nullptr) return false;
    std::memcpy(m_palette, kDefaultPalette, sizeof(kDefaultPalette));
  }
  return true;
}

// Returns the number of bytes used, or -1 when there is no room for the length field.
std::int32_t ZLibVideoDecompressor::readPalette(const std::uint8_t* data, std::int32_t at, std::int32_t end) {
  if (end - at < 2) return -1;
  const std::int32_t length = readU16(data + at);
  // Steps over the length field alone and keeps the current palette.
  if (length == 0 || length > end - at - 2) return 2;
  uLongf size = uLongf(m_scratchSize);
  // The palette changes only if exactly 128 colours of three bytes come out. Otherwise the old one
  // stays, and the bytes are still counted as used.
  if (uncompress(m_scratch, &size, data + at + 2, uLong(length)) == Z_OK && size == 384) {
    for (std::int32_t i = 0; i < 128; ++i) {
      const std::uint8_t* c = m_scratch + 3 * i;
      m_palette[i] = std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
    }
  }
  return length + 2;
}

std::int32_t ZLibVideoDecompressor::expandHybrid(const std::uint8_t* source, std::int32_t count,
                                                 std::uint8_t* destination, std::int32_t capacity,
                                                 std::uint8_t formatFlags) const {
  // A colour code of two bytes becomes three, the smallest growth possible, so 512 source bytes
  // need at least 768 bytes of room. One-byte codes grow more, and the loop condition stops those
  // at the capacity.
  if (colorDepth(formatFlags) != 2 || std::int64_t(capacity) < 3 * std::int64_t(count) / 2) return 0;
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < count && written + 3 <= capacity;) {
    std::uint32_t color;
    // The top bit tells the codes apart: below 128 is a palette index, otherwise 15 bits of colour
    // are spread over two bytes. 83 E0 gives index 0x03E0, pure green, 0x00F800.
    if (source[i] < 128) {
      color = m_palette[source[i]];
      i += 1;
    } else {
      // A two-byte code cut off by the end of the data is dropped.
      if (i + 1 >= count) break;
      color = m_colorTable15[(source[i] & 0x7F) << 8 | source[i + 1]];
      i += 2;
    }
    // Blue first, the order in which copyGrid reads pixels.
    destination[written] = std::uint8_t(color);
    destination[written + 1] = std::uint8_t(color >> 8);
    destination[written + 2] = std::uint8_t(color >> 16);
    written += 3;
  }
  return written;
}

// Handles blocks that stand alone and makes their pixels the base image for later preset blocks.
// Preset blocks never replace that base, so each of them refers to the last stand-alone block and
// not to the one before it.
bool ZLibVideoDecompressor::decodeVersion2Block(ScreenVideoBlock& block, const std::uint8_t* data, std::int32_t length,
                                                std::int32_t limit) {
  if ((block.formatFlags & (kPresetWindow | kPresetNoWindow | kBand)) != 0) {
    return decodePresetBlock(block, data, length, limit);
  }
  std::int32_t size = limit;
  if (colorDepth(block.formatFlags) == 0) {
    if (!decompressBlock(block.pixels, &size, data, length)) return false;
  } else {
    std::int32_t colorSize = m_scratchSize;
    if (!decompressBlock(m_scratch, &colorSize, data, length)) return false;
    // decompressBlock leaves the size at the full capacity for an empty source, so it is cleared
    // here; otherwise old scratch bytes would be taken for colour codes.
    if (length == 0) colorSize = 0;
    // Keeps the colour codes as well as the pixels, because a later hybrid block is compressed
    // against the codes.
    if (!storeBuffer(block.baseColorData, block.baseColorDataLength, block.baseColorDataCapacity, m_scratch,
                     colorSize)) {
      return false;
    }
    size = expandHybrid(m_scratch, colorSize, block.pixels, limit, block.formatFlags);
  }
  if (length == 0) size = 0;
  // With nothing decoded, the earlier pixels and base image stay in place.
  if (size == 0) return true;
  if (!storeBuffer(block.baseImage, block.baseImageLength, block.baseImageCapacity, block.pixels, size)) return false;
  block.pixelLength = size;
  block.decoded = 1;
  return true;
}

bool ZLibVideoDecompressor::decodePresetBlock(ScreenVideoBlock& block, const std::uint8_t* data, std::int32_t length,
                                              std::int32_t limit) {
  // Without a base image there is nothing to prime the window with or to take the lines around the
  // band from.
  if (block.baseImage == nullptr || block.baseImageLength == 0) return false;
  const bool window = (block.formatFlags & kPresetWindow) != 0;
  const std::int32_t depth = colorDepth(block.formatFlags);
  z_stream z{};
  const bool streamed = length > 0;
  // A primed stream is raw deflate (-15), because the stored blocks go in before the block's own
  // data and carry no zlib header. Without priming, a zlib header is expected.
  if (streamed && inflateInit2(&z, window ? -15 : 15) != Z_OK) return false;
  // Ends the stream on every path out.
  struct StreamEnd {
    z_stream* z;
    bool active;
    int end() {
      // Cleared first, so that the destructor does not end the stream a second time.
      active = false;
      return inflateEnd(z);
    }
    ~StreamEnd() {
      if (active) inflateEnd(z);
    }
  } streamEnd{&z, streamed};

  if (window && streamed) {
    // The window must hold the kind of bytes the block was compressed from: colour codes for a
    // hybrid block if any are stored, otherwise pixels.
    const bool useColor = depth != 0 && block.baseColorData != nullptr && block.baseColorDataLength > 0;
    const std::uint8_t* source = useColor ? block.baseColorData : block.baseImage;
    const std::int32_t sourceLength = useColor ? block.baseColorDataLength : block.baseImageLength;
    if (sourceLength == 0) return false;
    if (!primeWindow(z, source, sourceLength, block.pixels, limit)) {
      // Priming used the pixel buffer as its sink, so the old picture is gone; a length of 0 makes
      // copyGrid show the block black.
      block.pixelLength = 0;
      return false;
    }
  }
  // Lines outside the band come from the base image.
  const std::int32_t rowBytes = 3 * block.width;
  std::int32_t offset = 0;
  std::int32_t imageLength = 0;
  if ((block.formatFlags & kBand) != 0) {
    const std::int32_t start = block.bandStart, height = block.bandHeight;
    const std::int32_t base = block.baseImageLength;
    // A height of 0 starts from the whole base image, and data that follows is written from the
    // first line.
    if (height == 0) {
      std::memcpy(block.pixels, block.baseImage, std::size_t(std::min(base, limit)));
      imageLength = std::min(base, limit);
    } else {
      // A band must lie inside the block and its base image.
      const std::int64_t bandEnd = std::int64_t(start + height) * rowBytes;
      if (start + height > block.height || bandEnd > base || bandEnd > limit) return false;
      std::memcpy(block.pixels, block.baseImage, std::size_t(start) * std::size_t(rowBytes));
      std::memcpy(block.pixels + bandEnd, block.baseImage + bandEnd, std::size_t(base - bandEnd));
      offset = start * rowBytes;
      imageLength = base;
    }
  }
  std::int32_t produced = 0;
  if (streamed) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(length);
    if (depth == 0) {
      const std::int32_t space = limit - offset;
      z.next_out = block.pixels + offset;
      z.avail_out = uInt(space);
      // One call with all the input; the stream need not have an end marker, so Z_OK is accepted
      // as well.
      const int status = inflate(&z, Z_SYNC_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        // A stream error does not fail the block: the space from the offset on is cleared, which
        // shows as black, and counted as produced.
        std::memset(block.pixels + offset, 0, std::size_t(space));
        produced = space;
      } else {
        produced = space - std::int32_t(z.avail_out);
      }
    } else {
      z.next_out = m_scratch;
      z.avail_out = uInt(m_scratchSize);
      const int status = inflate(&z, Z_FINISH);
      const std::int32_t colorSize = m_scratchSize - std::int32_t(z.avail_out);
      // Z_FINISH reports Z_BUF_ERROR when the data stops without an end marker, although the codes
      // inflated so far are usable.
      if (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) {
        produced = expandHybrid(m_scratch, colorSize, block.pixels + offset, limit - offset, block.formatFlags);
      }
    }
    if (streamEnd.end() != Z_OK) return false;
  }
  // Nothing decoded (no compressed bytes): the block keeps its pixels.
  const std::int32_t total = std::max(imageLength, offset + produced);
  if (total == 0) return true;
  block.pixelLength = total;
  block.decoded = 1;
  return true;
}

// Reads one record per block, row by row: a two-byte length and that many bytes. Returns the bytes
// read, or -1 as soon as a record is cut off or fails; blocks decoded before that keep their new
// pixels.
std::int32_t ZLibVideoDecompressor::decodeBlocks(const std::uint8_t* data, std::int32_t at, std::int32_t end,
                                                 bool version2) {
  const std::int32_t limit = blockLimit(m_blockWidth, m_blockHeight, 256);
  const std::int32_t start = at;
  for (std::int32_t row = 0; row < m_rows; ++row) {
    for (std::int32_t column = 0; column < m_columns; ++column) {
      if (end - at < 2) return -1;
      const std::int32_t n = readU16(data + at);
      at += 2;
      if (n > end - at) return -1;
      const std::uint8_t* record = data + at;
      at += n;
      // An empty record leaves the block as it was. Past this point the record has at least its
      // first byte.
      if (n == 0) continue;
      ScreenVideoBlock& block = *this->block(column, row);
      if (!version2) {
        // The limit is that of a full block, even for the smaller ones at the edges.
        if (!growBuffer(block.pixels, block.pixelCapacity, limit)) return -1;
        std::int32_t size = limit;
        if (!decompressBlock(block.pixels, &size, record, n)) return -1;
        if (size != 0) block.pixelLength = size;
        continue;
      }
      if (block.decoded) continue;
      if (!growBuffer(block.pixels, block.pixelCapacity, limit)) return -1;
      block.formatFlags = record[0];
      std::int32_t header = 1;
      if (block.formatFlags & kBand) {
        if (n < 3) return -1;
        block.bandStart = record[1];
        block.bandHeight = record[2];
        header = 3;
      }
      // The length may be 0 here, when the record is just its header; both decoding paths allow
      // for that.
      if (!decodeVersion2Block(block, record + header, n - header, limit)) return -1;
    }
  }
  return at - start;
}

// Returns 1 for a decoded picture and 0 otherwise. On failure the bitmap is not touched, but the
// blocks may already hold part of the new picture.
std::int32_t ZLibVideoDecompressor::decodeScreen(SObject* object, const std::uint8_t* data, std::int32_t length,
                                                 bool skip) {
  if (data == nullptr || length <= 6 || data[0] <= 15) return 0;
  // Each size field holds 12 bits of image size under 4 bits of block size: 11 40 means 320 pixels
  // in blocks of (1 + 1) * 16 = 32.
  const std::int32_t imageWidth = readU16(data + 1) & 0xFFF, imageHeight = readU16(data + 3) & 0xFFF;
  if (imageWidth == 0 || imageHeight == 0) return 0;
  const std::int32_t blockWidth = ((data[1] >> 4) + 1) * 16, blockHeight = ((data[3] >> 4) + 1) * 16;
  if (!configureGrid(imageWidth, imageHeight, blockWidth, blockHeight)) return 0;
  // The low four bits of the first byte name the codec. Version 1 records start at byte 5, where
  // version 2 has a flag byte.
  if ((data[0] & 0x0F) != kCodecScreen2) {
    if (decodeBlocks(data, 5, length, false) < 0) return 0;
  } else {
    if (!ensureVersion2Tables()) return 0;
    // decodeBlocks skips blocks marked as decoded, so the marks of the last picture must be
    // cleared.
    for (std::int32_t i = 0; i < m_columns * m_rows; ++i) m_blocks[i]->decoded = 0;
    const std::uint8_t flags = data[5];
    std::int32_t at = 6;
    if (flags & 0x01) {
      const std::int32_t consumed = readPalette(data, at, length);
      if (consumed < 0) return 0;
      at += consumed;
    }
    const std::int32_t consumed = decodeBlocks(data, at, length, true);
    if (consumed <= 0) return 0;
    at += consumed;
    // A second set of records for the whole grid may follow. The marks are cleared again so that
    // it can overwrite blocks the first set has just decoded.
    if ((flags & 0x02) && at < length) {
      for (std::int32_t i = 0; i < m_columns * m_rows; ++i) m_blocks[i]->decoded = 0;
      if (decodeBlocks(data, at, length, true) < 0) return 0;
    }
  }
  if (object != nullptr) {
    prepareBitmap(object, imageWidth, imageHeight, false, false);
    SBitmapCore* bitmap = copyTarget(object);
    if (!skip && bitmap != nullptr) {
      bitmap->lockBits();
      // copyGrid writes the full image size without checking bounds, so a bitmap of another size
      // must not reach it.
      if (bitmap->m_baseAddr != nullptr && bitmap->m_width == imageWidth && bitmap->m_height == imageHeight) {
        copyGrid(reinterpret_cast<std::uint32_t*>(bitmap->m_baseAddr), bitmap->m_rowBytes / 4);
      }
      bitmap->unlockBits();
    }
  }
  ++m_framesDecoded;
  return 1;
}

void ZLibVideoDecompressor::copyGrid(std::uint32_t* out, std::int32_t rowWords) const {
  for (std::int32_t row = 0; row < m_rows; ++row) {
    // Image lines from the bottom: block row `row` starts at row * block height.
    for (std::int32_t column = 0; column < m_columns; ++column) {
      const ScreenVideoBlock& b = *block(column, row);
      for (std::int32_t j = 0; j < b.height; ++j) {
        const std::int32_t line = m_imageHeight - 1 - (row * m_blockHeight + j);
        std::uint32_t* target = out + std::ptrdiff_t(line) * rowWords + column * m_blockWidth;
        for (std::int32_t k = 0; k < b.width; ++k) {
          // Pixels are packed at the block's own width without row padding, so a narrow edge block
          // has shorter rows.
          const std::int64_t at = (std::int64_t(j) * b.width + k) * 3;
          // A block shorter than its area shows black for the rest.
          if (b.pixels == nullptr || at + 3 > b.pixelLength) {
            target[k] = 0xFF000000u;
            continue;
          }
          const std::uint8_t* p = b.pixels + at;
          // Joins blue, green and red bytes into one word with opaque alpha.
          target[k] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
      }
    }
  }
}
