// tools/swfwriter/swf_file.cpp: tag headers, the file header and compression.
#include "tools/swfwriter/swf_file.h"

#include <zlib.h>

#include <cassert>
#include <stdexcept>

namespace swfw {

// Builds a SWF file in two stages. TagStream turns tags into one flat run of bytes and counts
// frames on the way. writeSwf puts the movie header in front of that run, compresses the result if
// asked, and prepends the 8-byte file header. The frame count comes from the stream unless the
// movie header carries its own.
TagStream& TagStream::add(const Tag& tag) { return add(tag.code, tag.body, tag.longHeader); }

TagStream& TagStream::add(std::uint16_t code, std::span<const std::uint8_t> body, bool longHeader) {
  assert(code < 1024 && "tag codes have 10 bits");
  assert(body.size() <= 0x7FFFFFFF && "tag body too long");
  SwfBytes header;
  if (body.size() < 0x3F && !longHeader) {
    // The code takes the upper 10 bits and the length the lower 6: code 9 with a 5-byte body gives
    // 0x0245. Length 0x3F is kept as the mark of the long form.
    header.u16(static_cast<std::uint16_t>(code << 6 | body.size()));
  } else {
    header.u16(static_cast<std::uint16_t>(code << 6 | 0x3F));
    header.u32(static_cast<std::uint32_t>(body.size()));
  }
  bytes_.insert(bytes_.end(), header.bytes().begin(), header.bytes().end());
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  if (code == 1) ++frames_;
  return *this;
}

TagStream& TagStream::raw(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<std::uint8_t> writeSwf(const MovieHeader& header, const TagStream& tags, Compression compression) {
  SwfBytes rest;
  writeRect(rest, header.frame);
  rest.u16(header.frameRate);
  rest.u16(header.frameCount.value_or(tags.frameCount()));
  rest.raw(tags.bytes());
  std::vector<std::uint8_t> body = rest.take();

  // The 8 covers the three signature bytes, the version and the length field itself.
  std::uint64_t total = 8 + body.size();
  assert(total <= 0xFFFFFFFF && "file longer than its length field");
  SwfBytes file;
  file.u8(compression == Compression::kZlib ? 'C' : 'F');
  file.u8('W');
  file.u8('S');
  file.u8(header.version);
  file.u32(static_cast<std::uint32_t>(total));
  if (compression == Compression::kNone) {
    file.raw(body);
    return file.take();
  }
  // compressBound gives the worst case for the buffer; compress2 then overwrites packedSize with
  // the real size, to which the buffer is cut.
  uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, body.data(), static_cast<uLong>(body.size()), Z_BEST_COMPRESSION) !=
      Z_OK)
    throw std::runtime_error("zlib failed to compress a SWF body");
  packed.resize(packedSize);
  file.raw(packed);
  return file.take();
}

}  // namespace swfw
