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
