// tests/text/quillet/core/truetype_paths.h: TrueType glyph outlines (as
// FreeType loads them) as glyph path elements, for the glyph renderer's
// benchmark and its whole-font tests.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <vector>

#include "text/quillet/sadf_path_data.h"

namespace quillet_test {

// TrueType outline points in font units to path elements in a 1024-unit em
// (y up, as both use): quadratic segments, with the on-curve point implied
// between two off-curve points, each contour closed on its start.
class TrueTypePathBuilder {
 public:
  explicit TrueTypePathBuilder(float scale) : m_scale(scale) {}

  void addOutline(const FT_Outline& outline) {
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
      const int end = outline.contours[c];
      addContour(outline, start, end);
      start = end + 1;
    }
  }

  std::vector<quillet::SADFPathElement> elements;

 private:
  struct Point {
    float x, y;
  };
  Point at(const FT_Outline& outline, int i) const {
    return {float(outline.points[i].x) * m_scale, float(outline.points[i].y) * m_scale};
  }
  static bool onCurve(const FT_Outline& outline, int i) { return FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON; }
  static Point mid(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

  void addContour(const FT_Outline& outline, int first, int last) {
    const int n = last - first + 1;
    if (n < 2) return;
    // Start on an on-curve point (or the midpoint of two off-curve ones).
    int startIndex = first;
    while (startIndex <= last && !onCurve(outline, startIndex)) ++startIndex;
    Point start;
    int from;
    if (startIndex > last) {
      start = mid(at(outline, first), at(outline, last));
      from = first;
    } else {
      start = at(outline, startIndex);
      from = startIndex + 1;
    }
    elements.push_back({0, start.x, start.y, 0, 0});
    bool pending = false;
    Point control{};
    for (int k = 0; k < n; ++k) {
      const int i = first + (from - first + k) % n;
      if (startIndex <= last && i == startIndex) break;
      const Point p = at(outline, i);
      if (onCurve(outline, i)) {
        if (pending) {
          elements.push_back({2, p.x, p.y, control.x, control.y});
        } else {
          elements.push_back({1, p.x, p.y, 0, 0});
        }
        pending = false;
      } else {
        if (pending) {
          const Point m = mid(control, p);
          elements.push_back({2, m.x, m.y, control.x, control.y});
        }
        control = p;
        pending = true;
      }
    }
    if (pending) {
      elements.push_back({2, start.x, start.y, control.x, control.y});
    } else {
      elements.push_back({1, start.x, start.y, 0, 0});
    }
  }

  float m_scale;
};

}  // namespace quillet_test
