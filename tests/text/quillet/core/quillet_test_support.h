// tests/text/quillet/core/quillet_test_support.h: hand-made path data for the
// core's tests (the path builders come with the renderer) and an owner for
// prepared outlines.
#pragma once
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/quillet/core/fixed_point.h"
#include "text/quillet/core/normalising_transform.h"
#include "text/quillet/sadf_path_data.h"

namespace quillet_test {

struct ReleaseOutline {
  void operator()(quillet::PreparedOutline* outline) const { quillet::releasePreparedOutline(nullptr, outline); }
};
using OutlinePtr = std::unique_ptr<quillet::PreparedOutline, ReleaseOutline>;

// Path data over an element vector the test owns; data() refreshes the
// element pointer and count.
struct TestPath {
  std::vector<quillet::SADFPathElement> elements;
  quillet::SADFPathData record{};

  TestPath(float xMin, float yMin, float xMax, float yMax, float emSize = 1024.0f) {
    record.xMin = xMin;
    record.yMin = yMin;
    record.xMax = xMax;
    record.yMax = yMax;
    record.emSize = emSize;
  }
  void moveTo(float x, float y) { elements.push_back({0, x, y, 0.0f, 0.0f}); }
  void lineTo(float x, float y) { elements.push_back({1, x, y, 0.0f, 0.0f}); }
  void curveTo(float cx, float cy, float x, float y) { elements.push_back({2, x, y, cx, cy}); }
  quillet::SADFPathData* data() {
    record.elements = elements.empty() ? nullptr : elements.data();
    record.elementCount = std::int32_t(elements.size());
    return &record;
  }
};

// 16.16 raw value as a float (exact below 256.0).
inline float fx(std::int32_t raw) { return quillet::toFloat(raw); }
inline std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace quillet_test

#include <algorithm>

#include "text/quillet/core/device_outline.h"
#include "text/quillet/core/distance_grid.h"
#include "text/quillet/core/glyph_cache.h"
#include "text/quillet/core/glyph_placement.h"

namespace quillet_test {

inline constexpr std::int32_t kOne = 0x10000;  // 1.0 in 16.16

// A distance grid over values the test owns, every sample -128.0.
struct TestGrid {
  std::vector<std::int32_t> values;
  quillet::DistanceGrid grid{};

  TestGrid(std::int32_t columns, std::int32_t rows, std::int32_t cellWidth = 0x10000,
           std::int32_t cellHeight = 0x10000, std::int32_t inverseWidth = 0x10000,
           std::int32_t inverseHeight = 0x10000)
      : values(std::size_t(columns) * std::size_t(rows), quillet::kFarDistance) {
    grid = {columns, rows, cellWidth, cellHeight, inverseWidth, inverseHeight, values.data()};
  }
  std::int32_t at(std::int32_t column, std::int32_t row) const {
    return values[std::size_t(row) * std::size_t(grid.columns) + std::size_t(column)];
  }
};

// A device outline over elements the test owns; coordinates in pixels.
struct TestDeviceOutline {
  std::vector<quillet::DeviceElement> elements;
  quillet::DeviceOutline outline{};

  explicit TestDeviceOutline(std::int32_t kind = 0, std::int32_t strokeWidth = 0) {
    outline.kind = kind;
    outline.strokeWidth = strokeWidth;
  }
  static std::int32_t px(double v) { return std::int32_t(v * 65536.0); }  // truncated
  void moveTo(double x, double y) { elements.push_back({0, px(x), px(y), 0, 0}); }
  void lineTo(double x, double y) { elements.push_back({1, px(x), px(y), 0, 0}); }
  void curveTo(double cx, double cy, double x, double y) { elements.push_back({2, px(x), px(y), px(cx), px(cy)}); }
  // A closed axis-aligned rectangle, anticlockwise (y up) unless clockwise.
  void rectangle(double x0, double y0, double x1, double y1, bool clockwise = false) {
    moveTo(x0, y0);
    if (clockwise) {
      lineTo(x0, y1);
      lineTo(x1, y1);
      lineTo(x1, y0);
    } else {
      lineTo(x1, y0);
      lineTo(x1, y1);
      lineTo(x0, y1);
    }
    lineTo(x0, y0);
  }
  quillet::DeviceOutline& get() {
    outline.elements = elements.data();
    outline.count = std::int32_t(elements.size());
    return outline;
  }
};

inline std::int32_t px(double v) { return TestDeviceOutline::px(v); }

// Render parameters of a plain scale into the bitmap: a = d = scale.
inline quillet::RenderParams scaleParams(float scale, float outside = -0.5f, float inside = 0.5f) {
  quillet::RenderParams params{};
  params.a = params.d = scale;
  params.thirdRow[2] = 1.0f;
  params.outsideCutoff = outside;
  params.insideCutoff = inside;
  params.coverageExponent = 1.0f;
  return params;
}

struct FreeBitmap {
  void operator()(quillet::GlyphBitmap* bitmap) const { quillet::freeGlyphBitmap(nullptr, bitmap); }
};
using BitmapPtr = std::unique_ptr<quillet::GlyphBitmap, FreeBitmap>;

inline BitmapPtr makeBitmap(std::int32_t kind, std::uint32_t width, std::uint32_t height) {
  return BitmapPtr(quillet::createGlyphBitmap(nullptr, kind, width, height, 0));
}

// The square with path corners (0, 0) and (1024, 1024), anticlockwise unless
// clockwise.
inline TestPath squarePath(bool clockwise = false) {
  TestPath path(0, 0, 1024, 1024);
  path.moveTo(0, 0);
  if (clockwise) {
    path.lineTo(0, 1024);
    path.lineTo(1024, 1024);
    path.lineTo(1024, 0);
  } else {
    path.lineTo(1024, 0);
    path.lineTo(1024, 1024);
    path.lineTo(0, 1024);
  }
  path.lineTo(0, 0);
  return path;
}

}  // namespace quillet_test
