// render/filters/box_blur.cpp: the box-blur passes. The sum is a sliding
// window along the row: moving one output on, the two taps that enter and
// the two that leave update it, in three stretches (the first outputs read
// the row's first pixel beyond its start, the middle reads inside the row,
// the last outputs read its last pixel beyond its end). The 32-bit form sums
// two channels per word (red and blue, alpha and green, each in a 16-bit
// lane): every sum is at most 255 x m < 65536, and a word's lanes come out
// exact even when an intermediate step borrows between them, because every
// step is linear. A row of one value takes no sliding at all.
#include "render/filters/box_blur.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/arm_numeric.h"
#include "gc/system_alloc.h"

namespace {

constexpr float kExtentTable[] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};

// Premultiplied ARGB words: red and blue in one word, alpha and green in the
// other, each channel in the low byte of a 16-bit lane.
struct Pixel32 {
  using Pixel = std::uint32_t;
  struct Sum {
    std::uint32_t rb = 0, ag = 0;
    bool operator==(const Sum&) const = default;
  };
  static void add(Sum& s, std::uint32_t weight, Pixel p) {
    s.rb += weight * (p & 0x00FF00FFu);
    s.ag += weight * ((p >> 8) & 0x00FF00FFu);
  }
  static void slide(Sum& s, std::uint32_t inner, std::uint32_t outer, Pixel enterInner, Pixel enterOuter,
                    Pixel leaveInner, Pixel leaveOuter) {
    add(s, inner, enterInner);
    add(s, outer, enterOuter);
    add(s, 0u - inner, leaveInner);
    add(s, 0u - outer, leaveOuter);
  }
  static Pixel finish(const Sum& s, std::uint32_t k) {
    const std::uint32_t alphaSum = s.ag >> 16;
    if (alphaSum == 0) return 0;
    const std::uint32_t a = (alphaSum * k) >> 24, g = ((s.ag & 0xFFFFu) * k) >> 24;
    const std::uint32_t r = ((s.rb >> 16) * k) >> 24, b = ((s.rb & 0xFFFFu) * k) >> 24;
    return a << 24 | r << 16 | g << 8 | b;
  }
};

struct Pixel8 {
  using Pixel = std::uint8_t;
  using Sum = std::uint32_t;
  static void add(Sum& s, std::uint32_t weight, Pixel p) { s += weight * p; }
  static void slide(Sum& s, std::uint32_t inner, std::uint32_t outer, Pixel enterInner, Pixel enterOuter,
                    Pixel leaveInner, Pixel leaveOuter) {
    s += inner * enterInner + outer * enterOuter - inner * leaveInner - outer * leaveOuter;
  }
  static Pixel finish(const Sum& s, std::uint32_t k) { return Pixel((s * k) >> 24); }
};

template <typename Traits>
void storePixel(std::uint8_t* at, typename Traits::Pixel p) {
  std::memcpy(at, &p, sizeof p);
}

// One pass over one row: count inputs, outputs every `step` bytes from out.
template <typename Traits>
void blurOneRow(const typename Traits::Pixel* in, std::uint8_t* out, std::ptrdiff_t step, std::int32_t count,
                const BoxBlurKernel& kernel) {
  using Pixel = typename Traits::Pixel;
  using Sum = typename Traits::Sum;
  const std::int32_t h = kernel.h, last = count - 1;
  const std::uint32_t inner = std::uint32_t(kernel.e - kernel.l), outer = std::uint32_t(kernel.l);
  const auto clamped = [&](std::int32_t i) { return in[std::clamp(i, 0, last)]; };

  Sum sum{};
  for (std::int32_t t = -h; t <= h; ++t) Traits::add(sum, std::uint32_t(kernel.e), clamped(t));
  Traits::add(sum, outer, clamped(-h - 1));
  Traits::add(sum, outer, clamped(h + 1));

  Sum previous = sum;
  Pixel value = Traits::finish(sum, kernel.k);
  const auto emit = [&](std::int32_t j) {
    // Equal entering and leaving taps leave the sum, and so the output, as
    // they were.
    if (!(sum == previous)) {
      previous = sum;
      value = Traits::finish(sum, kernel.k);
    }
    storePixel<Traits>(out + j * step, value);
  };
  // Outputs whose window reaches past either end read the end pixels.
  const auto edgeStep = [&](std::int32_t j) {
    emit(j);
    Traits::slide(sum, inner, outer, clamped(j + h + 1), clamped(j + h + 2), clamped(j - h), clamped(j - h - 1));
  };
  const std::int32_t middleBegin = std::min(h + 1, count);
  const std::int32_t middleEnd = std::max(middleBegin, count - h - 2);  // j + h + 2 <= last
  std::int32_t j = 0;
  for (; j < middleBegin; ++j) edgeStep(j);
  for (; j < middleEnd; ++j) {
    emit(j);
    Traits::slide(sum, inner, outer, in[j + h + 1], in[j + h + 2], in[j - h], in[j - h - 1]);
  }
  for (; j < count; ++j) edgeStep(j);
}

template <typename Traits>
void blurRows(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
              std::ptrdiff_t destinationStep, std::int32_t count, std::int32_t rows, double blur,
              std::int32_t passes) {
  using Pixel = typename Traits::Pixel;
  constexpr std::ptrdiff_t kPixelSize = sizeof(Pixel);
  if (count <= 0 || rows <= 0) return;
  double b = std::min(blur, 254.0);
  b = std::min(b, count * 0.5);
  if (!(b > 1.0)) {
    for (std::int32_t r = 0; r < rows; ++r) {
      const auto* in = reinterpret_cast<const Pixel*>(source + r * sourceStride);
      std::uint8_t* out = destination + r * kPixelSize;
      for (std::int32_t j = 0; j < count; ++j) storePixel<Traits>(out + j * destinationStep, in[j]);
    }
    return;
  }
  if (passes < 1) return;
  const BoxBlurKernel kernel = boxBlurKernel(b, kPixelSize == 1);
  Pixel* buffers[2] = {nullptr, nullptr};
  if (passes > 1) {
    for (Pixel*& buffer : buffers)
      buffer = static_cast<Pixel*>(Vxgc::systemAlloc(std::size_t(count) * kPixelSize, 0));
  }
  for (std::int32_t r = 0; r < rows; ++r) {
    const Pixel* in = reinterpret_cast<const Pixel*>(source + r * sourceStride);
    if (std::all_of(in + 1, in + count, [&](Pixel p) { return p == in[0]; })) {
      // Every window of a row of one value sums to m times that value, so
      // each pass gives one value again: the passes run on it alone (the
      // rows of empty space around an image cost no more than a copy).
      Pixel value = in[0];
      for (std::int32_t p = 0; p < passes; ++p) {
        typename Traits::Sum sum{};
        Traits::add(sum, std::uint32_t(kernel.m), value);
        value = Traits::finish(sum, kernel.k);
      }
      std::uint8_t* out = destination + r * kPixelSize;
      for (std::int32_t j = 0; j < count; ++j) storePixel<Traits>(out + j * destinationStep, value);
      continue;
    }
    for (std::int32_t p = 0; p < passes; ++p) {
      if (p == passes - 1) {
        blurOneRow<Traits>(in, destination + r * kPixelSize, destinationStep, count, kernel);
      } else {
        Pixel* out = buffers[p & 1];
        blurOneRow<Traits>(in, reinterpret_cast<std::uint8_t*>(out), kPixelSize, count, kernel);
        in = out;
      }
    }
  }
  Vxgc::systemFree(buffers[0]);
  Vxgc::systemFree(buffers[1]);
}

}  // namespace

float blurExtentFactor(std::int32_t quality) {
  if (std::uint32_t(quality) <= 10) return kExtentTable[quality];
  return float(quality / 2);
}

BoxBlurKernel boxBlurKernel(double blur, bool eightBit) {
  assert(blur > 1.0 && blur <= 254.0 && "blur outside the pass's range");
  // The finest precision whose sums still fit 16 bits: e = 2^(7 - i) for the
  // first i with blur < 2^i (2^(8 - i) for bytes); 1 from 128 on.
  std::int32_t e = 1;
  for (std::int32_t i = 1; i <= 7; ++i) {
    if (blur < double(1 << i)) {
      e = 1 << ((eightBit ? 8 : 7) - i);
      break;
    }
  }
  const double radius = 0.5 * blur - 0.5;
  BoxBlurKernel k{};
  k.h = vmpi::armToInt32(radius);
  k.e = e;
  k.l = vmpi::armToInt32(radius * e - double(k.h) * e);
  k.m = 2 * (k.h * e + k.l) + e;
  k.k = std::uint32_t((1u << 24) / std::uint32_t(k.m) + 1);
  return k;
}

void blurRows32(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
                std::ptrdiff_t destinationStep, std::int32_t count, std::int32_t rows, double blur,
                std::int32_t passes) {
  blurRows<Pixel32>(source, sourceStride, destination, destinationStep, count, rows, blur, passes);
}

void blurRows8(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* destination,
               std::ptrdiff_t destinationStep, std::int32_t count, std::int32_t rows, double blur,
               std::int32_t passes) {
  blurRows<Pixel8>(source, sourceStride, destination, destinationStep, count, rows, blur, passes);
}
