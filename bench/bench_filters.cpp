// The box blur of the filter engine against pixman's separable convolution:
// the same 512 x 512 premultiplied ARGB image blurred by 8 pixels both ways.
// Ours runs the two blurRows32 calls of a one-pass blur filter (rows into a
// transposed buffer, then its rows back); pixman runs one
// pixman_image_composite32 through PIXMAN_FILTER_SEPARABLE_CONVOLUTION with
// a box sampling kernel 8 pixels wide (impulse reconstruction), whose taps
// are ours: half weights on the outermost of 9. Report the ratio of the two
// times in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "render/filters/box_blur.h"

namespace {

constexpr std::int32_t kSide = 512;
constexpr double kBlur = 8.0;

std::vector<std::uint32_t> premultipliedImage() {
  std::mt19937 random(74);
  std::vector<std::uint32_t> words(std::size_t(kSide) * kSide);
  for (std::uint32_t& w : words) {
    const std::uint32_t r = random(), a = r >> 24;
    const auto scale = [a](std::uint32_t c) { return c * a / 255; };
    w = a << 24 | scale((r >> 16) & 0xFF) << 16 | scale((r >> 8) & 0xFF) << 8 | scale(r & 0xFF);
  }
  return words;
}

void BM_BoxBlurOurs(benchmark::State& state) {
  const std::vector<std::uint32_t> source = premultipliedImage();
  std::vector<std::uint32_t> buffer(source.size()), destination(source.size());
  const auto* in = reinterpret_cast<const std::uint8_t*>(source.data());
  auto* across = reinterpret_cast<std::uint8_t*>(buffer.data());
  auto* out = reinterpret_cast<std::uint8_t*>(destination.data());
  for (auto _ : state) {
    blurRows32(in, kSide * 4, across, kSide * 4, kSide, kSide, kBlur, 1);
    blurRows32(across, kSide * 4, out, kSide * 4, kSide, kSide, kBlur, 1);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

void BM_BoxBlurPixman(benchmark::State& state) {
  std::vector<std::uint32_t> source = premultipliedImage();
  std::vector<std::uint32_t> destination(source.size());
  pixman_image_t* sourceImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, source.data(), kSide * 4);
  pixman_image_t* destinationImage =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, destination.data(), kSide * 4);
  int count = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(kBlur), pixman_double_to_fixed(kBlur), PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_image_set_filter(sourceImage, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  pixman_image_set_repeat(sourceImage, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, sourceImage, nullptr, destinationImage, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  free(params);
  pixman_image_unref(sourceImage);
  pixman_image_unref(destinationImage);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_BoxBlurOurs)->Name("BM_BoxBlur/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxBlurPixman)->Name("BM_BoxBlur/pixman")->Unit(benchmark::kMicrosecond);

}  // namespace
