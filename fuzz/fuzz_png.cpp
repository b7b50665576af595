// Our PNG decoder on arbitrary bytes: the header, then the decode into a
// 32-bit and a 16-bit target. A decoded image has the header's size, every
// stored word is a valid premultiplied pixel (no colour above alpha), and a
// header the size limit refuses never allocates.
#include <cstdint>
#include <cstring>

#include "render/bitmap/sbitmap_core.h"
#include "render/image/png_reader.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void decodePngOnce(const std::uint8_t* data, std::size_t size, bool want16Bit) {
  SBitmapCore target;
  PNGReader reader(data, size, &target, nullptr);
  if (!reader.readHeader()) {
    check(target.m_bits == nullptr);
    return;
  }
  check(reader.width() > 0 && reader.height() > 0);
  check(4 * std::int64_t(reader.width()) * reader.height() <= 0x3FFFFFF);
  if (!reader.decode(want16Bit) || target.m_bits == nullptr) return;
  check(target.m_width == reader.width() && target.m_height == reader.height());
  if (target.m_format != kBitmapArgb32) return;
  for (std::int32_t y = 0; y < target.m_height; ++y) {
    for (std::int32_t x = 0; x < target.m_width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, target.m_bits + std::ptrdiff_t(y) * target.m_rowBytes + x * 4, 4);
      const std::uint32_t a = p >> 24;
      check((p >> 16 & 0xFF) <= a && (p >> 8 & 0xFF) <= a && (p & 0xFF) <= a);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decodePngOnce(data, size, false);
  decodePngOnce(data, size, true);
  return 0;
}
