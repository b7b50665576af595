// The JPEG decoder on arbitrary bytes, and the same bytes as a JPEG
// character with an alpha plane. The first byte picks the scale (1, 2, 4,
// 8), 16-bit output and a deblocking strength; the second where the JPEG
// data ends and the zlib alpha plane begins. Library errors must come back
// as negative codes, a failed decode leaves no pixels, a successful one
// the library's scaled size within the limit, and a level decoded with the
// alpha plane stays premultiplied.
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/bitmap/mip_levels.h"
#include "render/bitmap/sbitmap_core.h"
#include "render/image/jpeg_decoder.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void putLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int32_t scale = 1 << (data[0] & 3);
  const bool to16Bit = (data[0] & 4) != 0;
  const std::int32_t deblocking = (data[0] & 8) != 0 ? std::int32_t(data[0] >> 4) * 64 : 0;
  const std::uint8_t* jpeg = data + 2;
  const std::size_t length = size - 2;
  const std::size_t jpegLength = data[1] == 0 ? length : std::min(length, length * data[1] / 255);
  {
    SBitmapCore target;
    JPEGMemorySource source(jpeg, jpegLength);
    JPEGDecoder decoder;
    decoder.setSource(&source);
    bool flag = false;
    if (decoder.decode(target, &flag, deblocking, to16Bit, scale)) {
      check(target.m_bits != nullptr && target.m_lockCount == 0);
      check(std::int64_t(target.m_width) * scale < 8192 + scale && std::int64_t(target.m_height) * scale < 8192 + scale);
    } else {
      check(decoder.lastError() < 0 && target.m_bits == nullptr);
    }
  }
  // The same bytes as a tag-35 character (id, JPEG length, JPEG, alpha).
  std::vector<std::uint8_t> tag;
  const std::size_t bodyLength = 2 + 4 + length;
  putLE(tag, 35u << 6 | 0x3F, 2);
  putLE(tag, std::uint32_t(bodyLength), 4);
  putLE(tag, 1, 2);
  putLE(tag, std::uint32_t(jpegLength), 4);
  tag.insert(tag.end(), jpeg, jpeg + length);
  SBitmapCore full;
  full.m_charData = tag.data();
  full.m_charDataLen = std::int32_t(tag.size());
  full.m_width = 16 * scale;
  full.m_height = 16 * scale;
  SBitmapCore level;
  const std::int32_t factor = scale == 1 ? 2 : scale;
  level.m_width = level.m_height = 16 * scale / factor;
  if (decodeMipLevelFromCharacter(&level, &full, factor)) {
    for (std::int32_t y = 0; y < level.m_height; ++y) {
      for (std::int32_t x = 0; x < level.m_width; ++x) {
        std::uint32_t p;
        std::memcpy(&p, level.m_bits + std::ptrdiff_t(y) * level.m_rowBytes + x * 4, 4);
        const std::uint32_t a = p >> 24;
        check((p >> 16 & 0xFF) <= a && (p >> 8 & 0xFF) <= a && (p & 0xFF) <= a);
      }
    }
  } else {
    check(level.m_bits == nullptr);
  }
  return 0;
}
