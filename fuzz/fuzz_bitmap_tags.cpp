// The bitmap definitions of a movie: the input is a SWF file whose DefineBits
// family and JPEGTables tags are handled, after which every bitmap character
// has its header read, its pixels decoded, purged through the bitmap cache
// and decoded again, which must give the same pixels. The first input byte
// picks the SWF version the file claims (its value modulo 10: version 6 to
// 15), so that both size rules are reached, and from 10 up has each bitmap
// decoded as soon as its tag is handled too, so that images read before a
// later JPEGTables tag comes are reached. A crash, a read outside the data,
// a leak, a restore that differs, a bitmap of the video-frame kind, or
// memory beyond what the size rule allows is a finding.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/definition_movie.h"
#include "player/swf/bitmap_tags.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "render/bitmap/bitmap_cache.h"

namespace {

class BitmapFuzzHost : public CorruptFlagHost {
 public:
  BitmapCache* bitmapCache() override { return &cache; }

  BitmapCache cache;
};

// A checksum of the decoded rows, or 0 without pixels.
std::uint64_t pixelSum(SBitmapCore& bitmap) {
  bitmap.lockBits();
  std::uint64_t sum = 0;
  if (bitmap.m_baseAddr != nullptr) {
    const std::int64_t bytes = std::int64_t(bitmap.m_rowBytes) * bitmap.m_height;
    for (std::int64_t i = 0; i < bytes; ++i) sum = sum * 1099511628211ull + bitmap.m_baseAddr[i];
    sum |= 1;
  }
  bitmap.unlockBits();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  std::vector<std::uint8_t> file(data + 1, data + size);
  file[3] = std::uint8_t(6 + data[0] % 10);
  const bool decodeAtDefinition = data[0] >= 10;
  BitmapFuzzHost host;
  {
    ScriptPlayer movie(host);
    movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
    if (movie.m_status != 0 || !movie.m_headerParsed) return 0;
    movie.m_pos = movie.m_timelineStart;
    std::vector<std::uint16_t> bitmaps;
    for (int tags = 0; tags < 10000; ++tags) {
      const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
      if (code <= 0) break;
      SParser peek = movie;
      const std::uint16_t id = peek.getWord();
      if (handleDefinitionTag(movie, static_cast<std::uint16_t>(code))) {
        if (SCharacter* c = movie.findCharacter(id); c != nullptr && c->type == kCharBitmap) {
          bitmaps.push_back(id);
          if (decodeAtDefinition) {
            if (SBitmapCore* bitmap = bitmapOfCharacter(*c)) static_cast<void>(pixelSum(*bitmap));
          }
        }
      }
      movie.m_pos = movie.m_tagEnd;
    }
    for (std::uint16_t id : bitmaps) {
      SCharacter* c = movie.findCharacter(id);
      if (c == nullptr) continue;
      SBitmapCore* bitmap = bitmapOfCharacter(*c);
      if (bitmap == nullptr) continue;
      // Video frames are the pixel store's own kind: no tag may make one.
      if (bitmap->m_format == kBitmapVideo) __builtin_trap();
      const std::uint64_t first = pixelSum(*bitmap);
      host.cache.purge(~std::uint64_t(0));
      const std::uint64_t again = pixelSum(*bitmap);
      if (first != again) __builtin_trap();  // a restore must give the same pixels
      host.cache.purge(~std::uint64_t(0));
    }
  }
  if (!host.cache.verify() || host.cache.totalSize[0] != 0) __builtin_trap();
  return 0;
}
