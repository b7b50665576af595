// Mip levels of a purged bitmap built from arbitrary character data: the
// first two bytes give the full-size bitmap's width and height (2 to 512,
// even), the rest is taken as the tag record the levels decode from. Every
// level of the chain is built whole and then over a rectangle; a level that
// has pixels has its own size and rows, and a bitmap with pixels again
// refreshes its levels. Nothing may read or write outside the buffers.
#include <cstdint>
#include <cstring>

#include "render/bitmap/bitmap_cache.h"
#include "render/bitmap/mip_levels.h"
#include "render/bitmap/sbitmap_core.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  BitmapCache cache;
  SBitmapCore full;
  full.m_format = kBitmapArgb32;
  full.m_width = 2 * (1 + data[0]);
  full.m_height = 2 * (1 + data[1]);
  full.m_charData = data + 2;
  full.m_charDataLen = std::int32_t(size - 2);
  SBitmapCore* level = &full;
  for (int depth = 0; depth < 5; ++depth) {
    SBitmapCore* next = getMipLevel(level, &cache);
    if (next == nullptr) break;
    check(next->m_width * 2 == level->m_width && next->m_height * 2 == level->m_height);
    buildMipLevel(next, nullptr);
    if (next->m_bits != nullptr) {
      check(next->m_format == kBitmapArgb32 && next->m_rowBytes >= next->m_width * 4);
      const SRECT r = {next->m_width / 3, next->m_width, -1, next->m_height / 2};
      buildMipLevel(next, &r);
    }
    level = next;
  }
  check(cache.verify());
  // Full-size pixels again (zero): the levels with pixels refresh.
  if (full.allocBits(kBitmapArgb32, full.m_width, full.m_height, nullptr, false, false)) {
    std::memset(full.m_bits, 0, std::size_t(full.m_rowBytes) * full.m_height);
    updateMipLevels(&full, {0, full.m_width, 0, full.m_height});
  }
  check(cache.verify());
  return 0;
}
