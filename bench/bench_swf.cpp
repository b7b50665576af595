// bench_swf: loading a compressed movie. BM_LoadCws/ours feeds a 2 MB CWS
// file (written by the SWF writer: shapes, sprites and blobs over 200 frames)
// to a movie in 64 KiB pieces, as the network would: header check, inflation
// into the movie buffer, first-tag examination, movie header and frame count.
// BM_LoadCws/zlib is the bare inflate of the same file in one call into a
// buffer allocated for it, the floor any loader pays.
//
// Decoding a bitmap character. BM_Lossless/ours decodes a 1024 x 1024
// DefineBitsLossless2 bitmap (opaque pixels of a noisy gradient, zlib at its
// best compression, as the SWF writer stores them) into its 32-bit bitmap.
// BM_Lossless/libpng (the peer; never linked into the product) decodes the
// same pixels from an RGBA PNG whose rows all use filter None, compressed at
// the same zlib level, through libpng's simplified API into RGBA.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "player/swf/bitmap_tags.h"
#include "player/swf/definition_tags.h"
#include "player/swf/movie_host.h"
#include "player/swf/script_player.h"
#include "tools/swfwriter/swf_file.h"
#include "tools/swfwriter/swf_tags.h"

namespace {

class BenchMovieHost : public MovieHost {
 public:
  void flagCorruptContent() override { corrupt = true; }
  bool isCorruptContent() const override { return corrupt; }
  bool corrupt = false;
};

const std::vector<std::uint8_t>& benchCws() {
  static const std::vector<std::uint8_t> file = [] {
    swfw::TagStream tags;
    tags.add(swfw::fileAttributes(swfw::kActionScript3));
    std::uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    std::uint16_t id = 1;
    while (tags.bytes().size() < (2u << 20)) {
      swfw::ShapeBuilder shape;
      shape.fill1(shape.addFill(swfw::FillStyle::solid({static_cast<std::uint8_t>(next()), 0, 0, 255})));
      for (int i = 0; i < 40; ++i)
        shape.lineBy(static_cast<std::int32_t>(next() % 2000) - 1000, static_cast<std::int32_t>(next() % 2000) - 1000);
      tags.add(swfw::defineShape(3, id++, {0, 2000, 0, 2000}, shape));
      std::vector<std::uint8_t> blob(4096);
      for (std::uint8_t& b : blob) b = static_cast<std::uint8_t>(next() % 16);
      tags.add(swfw::defineBinaryData(id++, blob));
      swfw::TagStream sprite;
      swfw::PlaceObject place;
      place.characterId = static_cast<std::uint16_t>(id - 2);
      place.matrix = swfw::Matrix{};
      sprite.add(swfw::placeObject2(place));
      sprite.add(swfw::showFrame()).add(swfw::endTag());
      tags.add(swfw::defineSprite(id++, sprite));
      if (id % 30 == 1) tags.add(swfw::showFrame());
    }
    tags.add(swfw::showFrame()).add(swfw::endTag());
    return swfw::writeSwf(swfw::MovieHeader{}, tags, swfw::Compression::kZlib);
  }();
  return file;
}

void BM_LoadCws_ours(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = benchCws();
  // One host across the loads, as a player reloads content.
  BenchMovieHost host;
  for (auto _ : state) {
    host.corrupt = false;
    ScriptPlayer movie(host);
    for (std::size_t at = 0; at < file.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, file.size() - at);
      movie.pushSwfData(file.data() + at, static_cast<std::int32_t>(n));
    }
    if (!movie.isComplete() || movie.m_status != 0) state.SkipWithError("movie did not load");
    benchmark::DoNotOptimize(movie.m_framesLoaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_LoadCws_zlib(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = benchCws();
  const std::uint32_t total = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[total]);
    uLongf size = total - 8;
    if (uncompress(out.get() + 8, &size, file.data() + 8, file.size() - 8) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

BENCHMARK(BM_LoadCws_ours)->Name("BM_LoadCws/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCws_zlib)->Name("BM_LoadCws/zlib")->Unit(benchmark::kMillisecond);

constexpr std::int32_t kLosslessSide = 1024;

std::uint8_t losslessSample(std::int32_t x, std::int32_t y, std::int32_t c) {
  return std::uint8_t((x * (c + 1) + y * (3 - c)) / 3 + ((x * 7919 + y * 104729 + c) % 13));
}

// The pixels as 0xAARRGGBB bytes in the order each format stores them.
std::vector<std::uint8_t> losslessPixels(bool argbOrder) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(kLosslessSide) * kLosslessSide * 4);
  for (std::int32_t y = 0; y < kLosslessSide; ++y) {
    for (std::int32_t x = 0; x < kLosslessSide; ++x) {
      if (argbOrder) out.push_back(255);
      for (std::int32_t c = 0; c < 3; ++c) out.push_back(losslessSample(x, y, c));
      if (!argbOrder) out.push_back(255);
    }
  }
  return out;
}

struct LosslessMovie {
  BenchMovieHost host;
  std::vector<std::uint8_t> file;
  ScriptPlayer movie{host};
  SCharacter* bitmap = nullptr;

  LosslessMovie() {
    swfw::TagStream tags;
    tags.add(swfw::defineBitsLossless(true, 1, 5, kLosslessSide, kLosslessSide, losslessPixels(true)));
    tags.add(swfw::showFrame()).add(swfw::endTag());
    file = swfw::writeSwf(swfw::MovieHeader{}, tags);
    movie.pushSwfData(file.data(), static_cast<std::int32_t>(file.size()));
    movie.m_pos = movie.m_timelineStart;
    const std::int32_t code = movie.getTag(movie.m_bytesLoaded);
    if (code > 0) handleDefinitionTag(movie, static_cast<std::uint16_t>(code));
    bitmap = movie.findCharacter(1);
  }
};

void pngChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  const auto length = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(length >> shift));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(crc >> shift));
}

const std::vector<std::uint8_t>& losslessPng() {
  static const std::vector<std::uint8_t> png = [] {
    const std::vector<std::uint8_t> rgba = losslessPixels(false);
    std::vector<std::uint8_t> rows;
    for (std::int32_t y = 0; y < kLosslessSide; ++y) {
      rows.push_back(0);  // filter None
      const auto* row = rgba.data() + std::size_t(y) * kLosslessSide * 4;
      rows.insert(rows.end(), row, row + kLosslessSide * 4);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION);
    packed.resize(packedSize);
    std::vector<std::uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {std::uint32_t(kLosslessSide), std::uint32_t(kLosslessSide)})
      for (int shift = 24; shift >= 0; shift -= 8) header.push_back(std::uint8_t(v >> shift));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", packed);
    pngChunk(out, "IEND", {});
    return out;
  }();
  return png;
}

void BM_Lossless_ours(benchmark::State& state) {
  LosslessMovie m;
  if (m.bitmap == nullptr) {
    state.SkipWithError("no bitmap character");
    return;
  }
  for (auto _ : state) {
    SBitmapCore bitmap;
    bitmap.m_charData = m.bitmap->data;
    bitmap.m_charDataLen = m.bitmap->dataLength;
    decodeBitmapCharacter(bitmap, m.bitmap, &m.movie, false);
    if (bitmap.m_bits == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bitmap.m_bits);
  }
  state.SetItemsProcessed(state.iterations() * kLosslessSide * kLosslessSide);
}

void BM_Lossless_libpng(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = losslessPng();
  std::vector<std::uint8_t> pixels;
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLosslessSide * kLosslessSide);
}

BENCHMARK(BM_Lossless_ours)->Name("BM_Lossless/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lossless_libpng)->Name("BM_Lossless/libpng")->Unit(benchmark::kMillisecond);

}  // namespace
