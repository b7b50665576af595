// tests/render/raster/raster_test_support.h: builders of edges and fills in
// supersampled units, and a canvas with a rasteriser bound to it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "player/core/gradient_ramp_cache.h"
#include "player/core/small_allocators.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/raster_player.h"
#include "render/raster/rasterizer.h"
#include "tests/render/raster/raster_test_player.h"
#include "tests/render/render_test_support.h"

namespace raster_test {

// Owns the edges and fills of one test scene; coordinates in sub-pixels.
class Scene {
 public:
  REdge* line(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::uint8_t rule = kFillRuleEvenOdd, RColor* fill2 = nullptr);
  REdge* curve(RColor* fill, std::int32_t x1, std::int32_t y1, std::int32_t cx, std::int32_t cy, std::int32_t x2,
               std::int32_t y2, std::uint8_t rule = kFillRuleEvenOdd);
  // Two vertical lines and nothing else (the top and bottom come from the
  // edges' ends): an axis-aligned rectangle.
  void rect(RColor* fill, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
            std::uint8_t rule = kFillRuleEvenOdd);
  // A closed polygon through the points.
  void polygon(RColor* fill, const std::vector<SPOINT>& points, std::uint8_t rule = kFillRuleEvenOdd);
  // A circle of quadratic curves (eight arcs).
  void circle(RColor* fill, std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint8_t rule = kFillRuleEvenOdd);
  RColor* solid(RRasterizer& raster, std::uint32_t argb, std::int32_t depth);
  RColor* fill(RRasterizer& raster, std::int32_t depth);
  // The edges made since the last call, in order of making, linked
  // through next (null when none).
  REdge* edges();

  std::deque<REdge> edgeStore;
  std::size_t handedOut = 0;
  std::vector<std::unique_ptr<RColor>> fills;
};

// A canvas cleared to transparent, a rasteriser bound to it and a scene.
class Paint {
 public:
  Paint(std::int32_t width, std::int32_t height, std::int32_t format = kCanvasArgb32Premultiplied,
        std::int32_t antialias = 4, std::int32_t version = 10);
  // Attaches the edges made since the last shape with these fills (linked
  // through m_next in this order), inside the clip fill and layers given.
  void shape(const std::vector<RColor*>& fills, RColor* clip = nullptr, const ClipLayerList* layers = nullptr);
  // Builds every fill's cache and paints the clip.
  void run();
  // The 32-bit word of pixel (x, y) (formats 7 and 8).
  [[nodiscard]] std::uint32_t pixel(std::int32_t x, std::int32_t y) const;

  FakeRasterPlayer player;
  render_test::MemoryCanvas canvas;
  RRasterizer raster{nullptr};
  Scene scene;
};

}  // namespace raster_test
