// Row conversions between canvas pixel formats against pixman: the same 64
// rows of 1024 pixels and the same format pairs, ours through the converter
// table one row at a time, pixman through one pixman_image_composite32 call
// (SRC for conversions, OVER for premultiplied sources). Ours also dithers
// its 16-bit targets; pixman runs its plain fast paths. Report the ratio of
// the two times of each pair in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/bitmap/pixel_conversions.h"

namespace {

constexpr std::int32_t kRowWidth = 1024;
constexpr std::int32_t kRows = 64;

struct FormatPair {
  const char* name;
  std::int32_t dst, src;                       // canvas formats
  pixman_format_code_t pixmanDst, pixmanSrc;
  pixman_op_t op;
};

const FormatPair kPairs[] = {
    {"8_over_7", 7, 8, PIXMAN_x8r8g8b8, PIXMAN_a8r8g8b8, PIXMAN_OP_OVER},
    {"8_over_8", 8, 8, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8, PIXMAN_OP_OVER},
    {"8_over_5", 5, 8, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, PIXMAN_OP_OVER},
    {"8_over_6", 6, 8, PIXMAN_r8g8b8, PIXMAN_a8r8g8b8, PIXMAN_OP_OVER},
    {"7_to_5", 5, 7, PIXMAN_r5g6b5, PIXMAN_x8r8g8b8, PIXMAN_OP_SRC},
    {"7_to_4", 4, 7, PIXMAN_x1r5g5b5, PIXMAN_x8r8g8b8, PIXMAN_OP_SRC},
    {"5_to_7", 7, 5, PIXMAN_x8r8g8b8, PIXMAN_r5g6b5, PIXMAN_OP_SRC},
    {"4_to_5", 5, 4, PIXMAN_r5g6b5, PIXMAN_x1r5g5b5, PIXMAN_OP_SRC},
};

std::int32_t strideOf(std::int32_t format) { return (kRowWidth * canvasBytesPerPixel(format) + 3) & ~3; }

// Premultiplied 32-bit pixels: a third clear, a third solid, the rest partly
// covered; opaque and 16-bit sources are random.
std::vector<std::uint32_t> sourceWords(const FormatPair& pair) {
  std::mt19937 random(5);
  std::vector<std::uint32_t> words(std::size_t(strideOf(pair.src)) * kRows / 4);
  for (std::uint32_t& w : words) {
    w = random();
    if (pair.src == 8) {
      const std::uint32_t pick = w % 3;
      const std::uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (w >> 24);
      const auto scale = [a](std::uint32_t c) { return (c * a) / 255; };
      w = (a << 24) | (scale((w >> 16) & 0xFF) << 16) | (scale((w >> 8) & 0xFF) << 8) | scale(w & 0xFF);
    } else if (pair.src == 7) {
      w |= 0xFF000000u;
    } else if (pair.src == 4) {
      w &= 0x7FFF7FFFu;
    }
  }
  return words;
}

void BM_RowConvert(benchmark::State& state, const FormatPair& pair, bool ours) {
  std::vector<std::uint32_t> src = sourceWords(pair);
  std::vector<std::uint32_t> dst(std::size_t(strideOf(pair.dst)) * kRows / 4, 0xFF336699u);
  registerBlitters();
  const RowConverter convert = blitterFor(pair.dst, pair.src);
  pixman_image_t* srcImage =
      pixman_image_create_bits(pair.pixmanSrc, kRowWidth, kRows, src.data(), strideOf(pair.src));
  pixman_image_t* dstImage =
      pixman_image_create_bits(pair.pixmanDst, kRowWidth, kRows, dst.data(), strideOf(pair.dst));
  auto* srcBytes = reinterpret_cast<std::uint8_t*>(src.data());
  auto* dstBytes = reinterpret_cast<std::uint8_t*>(dst.data());
  for (auto _ : state) {
    if (ours) {
      for (std::int32_t y = 0; y < kRows; ++y) {
        convert({dstBytes + std::size_t(y) * strideOf(pair.dst), srcBytes + std::size_t(y) * strideOf(pair.src),
                 kRowWidth, y, 0});
      }
    } else {
      pixman_image_composite32(pair.op, srcImage, nullptr, dstImage, 0, 0, 0, 0, 0, 0, kRowWidth, kRows);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(srcImage);
  pixman_image_unref(dstImage);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kRowWidth * kRows);
}

const bool kRegistered = [] {
  for (const FormatPair& pair : kPairs) {
    for (const bool ours : {true, false}) {
      const std::string name = std::string("BM_RowConvert/") + (ours ? "ours/" : "pixman/") + pair.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_RowConvert, pair, ours);
    }
  }
  return true;
}();

}  // namespace
