// player/display/stroke_builder.h: StrokeBuilder, which turns a stroke (a
// width, a fill and a run of line and curve segments in sub-pixels) into the
// outline edges of the area it covers, filled under the non-zero rule: a
// band of offset curves on both sides, joints between segments, caps at
// open ends, or a closed ring. Strokes of at most 3 sub-pixels take a cheap
// band along the major axis; straight and pixel-hinted strokes are snapped
// to the sub-pixel grid. The outline of the side called left runs forwards,
// the right one backwards, so every joint and cap closes it. A plain record
// on the caller's stack; the edges go to its EdgeBuilder base.
#pragma once

#include <cstdint>

#include "player/display/edge_builder.h"

class StrokeBuilder : public EdgeBuilder {
 public:
  static constexpr std::int32_t kMaxSplitDepth = 4;
  static constexpr std::int32_t kNoPoint = -0x7FFFFFFF - 1;  // lastPoint when there is none

  // lineFlags: the drawing-command layout (pixel hinting, joint, caps, no
  // close); miterLimit 8.8; aaFactor: sub-pixels per pixel (1, 2 or 4);
  // directLines: the rasteriser draws plain solid lines itself.
  void init(std::int32_t version, const DisplayList* displayList, REdge** out, std::uint16_t lineFlags,
            std::uint16_t miterLimit, std::int32_t aaFactor);
  void begin(std::int32_t width, RColor* colour);
  void addSegment(const QuadCurve& segment);
  void end();
  void addLine(const SPOINT& from, const SPOINT& to);

  [[nodiscard]] std::int32_t width() const { return m_width; }

  std::uint16_t m_lineFlags = 0;
  std::uint16_t m_miterLimit = 0;
  std::int32_t m_aaFactor = 1;
  std::int32_t m_width = 0;
  bool m_thick = false;
  bool m_started = false;
  bool m_directLines = false;
  std::int32_t m_splitDepth = 0;
  SPOINT m_firstLeft{}, m_firstRight{}, m_firstPoint{};
  SPOINT m_lastLeft{}, m_lastRight{}, m_lastPoint{kNoPoint, kNoPoint};
  QuadCurve m_joinLeft{}, m_joinRight{};
  QuadCurve m_startLeft{}, m_startRight{};

 private:
  [[nodiscard]] bool directMode() const;
  [[nodiscard]] bool hinted() const { return (m_lineFlags & 0x1) != 0; }
  // Caps, joints and snapping apply (not the thin band).
  [[nodiscard]] bool outlined() const { return m_thick || (hinted() && m_aaFactor != 1); }
  void addCurveEdge(const QuadCurve& c);
  void snap(QuadCurve& s) const;
  [[nodiscard]] std::int32_t snapCentre(std::int32_t c) const;
  [[nodiscard]] std::int32_t snapCorner(std::int32_t c) const;
  void thinCurve(const QuadCurve& c, std::int32_t depth);
  void thinBand(const QuadCurve& c);
  void thickSegment(const QuadCurve& c, std::int32_t depth);
  void joint(const SPOINT& centre, const QuadCurve& previousLeft, const QuadCurve& previousRight,
             const QuadCurve& left, const QuadCurve& right);
  void roundArc(const SPOINT& from, const SPOINT& to, const SPOINT& centre);
  void miterJoint(const QuadCurve& before, const QuadCurve& after, const SPOINT& centre, bool reversed);
  void squareCap(const SPOINT& a, const SPOINT& b);
  void cap(std::uint32_t style, const SPOINT& a, const SPOINT& b, const SPOINT& centre);
  void dot();
};
