// bench_swf: loading a compressed movie. BM_LoadCws/ours feeds a 2 MB CWS
// file (written by the SWF writer: shapes, sprites and blobs over 200 frames)
// to a movie in 64 KiB pieces, as the network would: header check, inflation
// into the movie buffer, first-tag examination, movie header and frame count.
// BM_LoadCws/zlib is the bare inflate of the same file in one call into a
// buffer allocated for it, the floor any loader pays.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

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
  for (auto _ : state) {
    BenchMovieHost host;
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

}  // namespace
