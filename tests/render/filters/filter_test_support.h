// tests/render/filters/filter_test_support.h: canvases, a player and pixel
// helpers for the filter tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/bitmap/bitmap_data_surface.h"
#include "render/filters/surface_filter.h"
#include "tests/render/render_test_support.h"

namespace filter_test {

// A player whose SWF version and size rule the test sets.
class FilterPlayer : public render_test::FakePlayer {
 public:
  std::int32_t swfVersion() const override { return version; }
  bool isBitmapSizeAllowed(std::int32_t width, std::int32_t height) const override {
    ++sizeChecks;
    if (maxSide > 0 && (width > maxSide || height > maxSide)) return false;
    return RenderPlayer::isBitmapSizeAllowed(width, height);
  }
  std::int32_t version = 10;
  std::int32_t maxSide = 0;  // 0: the version's rule alone
  mutable std::int32_t sizeChecks = 0;
};

// Canvases of one view and player, zeroed.
struct Scene {
  Scene() { view.player = &player; }
  render_test::MemoryCanvas* canvas(std::int32_t width, std::int32_t height,
                                    std::int32_t format = kCanvasArgb32Premultiplied) {
    canvases.push_back(std::make_unique<render_test::MemoryCanvas>(width, height, format, &view));
    canvases.back()->clearRect(nullptr);
    return canvases.back().get();
  }
  FilterPlayer player;
  render_test::FakeView view;
  std::vector<std::unique_ptr<render_test::MemoryCanvas>> canvases;
};

inline std::uint32_t& pixel(Canvas& canvas, std::int32_t x, std::int32_t y) {
  return reinterpret_cast<std::uint32_t*>(canvas.pixels + std::ptrdiff_t(y) * canvas.rowBytes)[x];
}

inline void fill(Canvas& canvas, const SRECT& r, std::uint32_t word) {
  for (std::int32_t y = r.ymin; y < r.ymax; ++y)
    for (std::int32_t x = r.xmin; x < r.xmax; ++x) pixel(canvas, x, y) = word;
}

// Sum of the alpha bytes over the whole canvas.
inline std::int64_t alphaSum(Canvas& canvas) {
  std::int64_t sum = 0;
  for (std::int32_t y = 0; y < canvas.height; ++y)
    for (std::int32_t x = 0; x < canvas.width; ++x) sum += pixel(canvas, x, y) >> 24;
  return sum;
}

// The smallest rectangle of pixels with a non-zero alpha (all zero: {0,0,0,0}).
inline SRECT alphaBounds(Canvas& canvas) {
  SRECT r = {canvas.width, 0, canvas.height, 0};
  for (std::int32_t y = 0; y < canvas.height; ++y) {
    for (std::int32_t x = 0; x < canvas.width; ++x) {
      if ((pixel(canvas, x, y) >> 24) == 0) continue;
      r.xmin = std::min(r.xmin, x);
      r.xmax = std::max(r.xmax, x + 1);
      r.ymin = std::min(r.ymin, y);
      r.ymax = std::max(r.ymax, y + 1);
    }
  }
  if (r.xmax == 0) r = {0, 0, 0, 0};
  return r;
}

inline std::vector<std::int32_t> fields(const SRECT& r) { return {r.xmin, r.xmax, r.ymin, r.ymax}; }

}  // namespace filter_test
