// player/display/stroke_builder.cpp: stroke outlines: thin bands, snapping,
// offset curves, round, miter and bevel joints, caps and dots.
#include "player/display/stroke_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "player/display/display_list.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"

namespace {

// Builds the outline of a stroke as edges for the base class. After init, a caller runs begin, any
// number of addSegment calls and end for one stroke. A segment becomes a plain line, a thin band
// offset along one axis, or a thick band with fitted sides; both kinds of band add their two sides
// at once and then link them to the previous piece. That link lives in the first, last, join and
// start members, which end reads to cap the band or close it into a ring. m_started says whether
// they hold a piece yet.
constexpr double kStrokePi = 3.14159265358979323846;

bool strokeSamePoint(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

SPOINT strokeStart(const QuadCurve& c) { return {c.ax1, c.ay1}; }
SPOINT strokeEnd(const QuadCurve& c) { return {c.ax2, c.ay2}; }

QuadCurve strokeLine(const SPOINT& a, const SPOINT& b) {
  QuadCurve c;
  curveSetLine(c, a, b);
  return c;
}

// c moved by (dx, dy), control point included.
QuadCurve strokeOffsetBy(const QuadCurve& c, std::int32_t dx, std::int32_t dy) {
  return {c.ax1 + dx, c.ay1 + dy, c.cx + dx, c.cy + dy, c.ax2 + dx, c.ay2 + dy, c.isLine};
}

// The x axis is the major one when the chord runs at least as far in x.
bool strokeMajorIsX(std::int32_t dx, std::int32_t dy) { return std::abs(std::int64_t(dx)) >= std::abs(std::int64_t(dy)); }

// The perpendicular of v scaled to length (v's left side: y grows down).
SPOINT strokeNormal(SPOINT v, double length) {
  // The result is v turned a quarter turn: (10, 0) with length 5 gives (0, -5), which lies above
  // the line. A zero vector has no direction, so it gives (0, 0) instead of dividing by zero.
  const double d = std::hypot(double(v.x), double(v.y));
  if (d == 0) return {0, 0};
  return {std::int32_t(std::lround(v.y * length / d)), std::int32_t(std::lround(-v.x * length / d))};
}

// Device coordinates far beyond any canvas are pulled in so that offsets,
// normals and joints stay within 32 bits; the edges are cut to the 16-bit
// range later anyway.
constexpr std::int32_t kStrokeCoordLimit = 1 << 28;
// With the largest 16-bit miter limit, a corner may lie about 128 * 2^20 = 2^27 from its centre.
// Added to a coordinate of 2^28, that still fits 32 bits.
constexpr std::int32_t kStrokeWidthLimit = 1 << 20;

std::int32_t strokeClampCoord(std::int32_t v) { return std::clamp(v, -kStrokeCoordLimit, kStrokeCoordLimit); }

QuadCurve strokeClampCurve(const QuadCurve& c) {
  return {strokeClampCoord(c.ax1), strokeClampCoord(c.ay1), strokeClampCoord(c.cx), strokeClampCoord(c.cy),
          strokeClampCoord(c.ax2), strokeClampCoord(c.ay2), c.isLine};
}

}  // namespace

void StrokeBuilder::init(std::int32_t version, const DisplayList* displayList, REdge** out, std::uint16_t lineFlags,
                         std::uint16_t miterLimit, std::int32_t aaFactor) {
  EdgeBuilder::init(version, displayList, out);
  // Bands, joints and caps overlap where pieces meet. Under the non-zero rule such an overlap
  // stays filled, where an even-odd rule would punch holes.
  m_style = kFillRuleNonZero;
  m_aaFactor = aaFactor < 1 ? 1 : aaFactor;
  m_directLines = displayList != nullptr && displayList->m_directLines != 0;
  m_lineFlags = lineFlags;
  m_miterLimit = miterLimit;
  m_width = 0;
  m_thick = m_started = false;
  m_lastPoint = {kNoPoint, kNoPoint};
}

bool StrokeBuilder::directMode() const {
  // Zero flags also mean round joints and caps and no hinting, so a stroke that asks for anything
  // else gets a real outline. The answer depends on m_fill, so it is valid only after begin has
  // stored the colour.
  return m_lineFlags == 0 && m_directLines && m_fill != nullptr && m_fill->m_type == kColorSolid;
}

void StrokeBuilder::begin(std::int32_t width, RColor* colour) {
  m_started = false;
  // A stroke is at least one pixel wide: at four sub-pixels per pixel the minimum is 4, so the
  // thin band can't occur there.
  m_width = std::clamp(width, m_aaFactor, kStrokeWidthLimit);
  m_fill = colour;
  m_thick = m_width > 3;
  m_lastPoint = {kNoPoint, kNoPoint};
  if (directMode()) {
    m_lineValue = std::uint16_t(m_width);
    return;
  }
  if (hinted()) {
    // Hinted widths are rounded down to whole pixels, so 11 sub-pixels become 8 at factor 4.
    // m_thick keeps the answer for the unrounded width, but outlined() is true for these strokes
    // either way.
    if (m_aaFactor == 4 && (m_width & 3) != 0) m_width = std::max(4, m_width & ~3);
    if (m_aaFactor == 2 && (m_width & 1) != 0) m_width = std::max(2, m_width & ~1);
  }
}

void StrokeBuilder::addLine(const SPOINT& from, const SPOINT& to) { addCurve(strokeLine(from, to)); }

void StrokeBuilder::addCurveEdge(const QuadCurve& c) { addCurve(c); }

void StrokeBuilder::addSegment(const QuadCurve& given) {
  // Clamping comes before every other test, so the comparisons of end points here and in end()
  // work on the same coordinates that are drawn.
  const QuadCurve segment = strokeClampCurve(given);
  if (directMode()) {
    addCurve(strokeLine(strokeStart(segment), strokeEnd(segment)));
    return;
  }
  // The control point must coincide too: a curve that returns to its start by way of another point
  // still covers an area and is drawn.
  if (strokeSamePoint(strokeStart(segment), strokeEnd(segment)) &&
      strokeSamePoint(strokeStart(segment), {segment.cx, segment.cy})) {
    // Nothing to draw, but a stroke of this one point ends as a dot.
    if (!m_started) m_lastPoint = strokeEnd(segment);
    return;
  }
  if (!outlined()) {
    if (segment.isLine) {
      thinBand(segment);
    } else {
      thinCurve(segment, 0);
    }
    m_lastPoint = strokeEnd(segment);
    return;
  }
  QuadCurve s = segment;
  // Curves without hinting keep their exact place. m_lastPoint is then taken from the snapped
  // segment, as m_firstPoint is, because end() compares the two to find out whether the stroke is
  // closed.
  if (s.isLine || hinted()) snap(s);
  thickSegment(s, 0);
  m_lastPoint = strokeEnd(s);
}

std::int32_t StrokeBuilder::snapCentre(std::int32_t c) const {
  // The mask rounds down for negative values as well. At factor 4, 5 gives 6 and -3 gives -2, the
  // middle of the pixel from -4 to 0; at factor 2, 4 gives 5.
  return m_aaFactor == 4 ? ((c & ~3) | 2) : (c | 1);
}

std::int32_t StrokeBuilder::snapCorner(std::int32_t c) const {
  return m_aaFactor == 4 ? ((c + 2) & ~3) : ((c + 1) & ~1);
}

void StrokeBuilder::snap(QuadCurve& s) const {
  if (m_aaFactor != 4 && m_aaFactor != 2) return;
  const std::int32_t unit = m_aaFactor;
  if (hinted()) {
    // An odd number of pixels must be centred within a pixel for both sides to fall on pixel
    // borders. At factor 4, width 12 is three pixels: a centre at 2 puts the sides at -4 and 8.
    // Width 8 is two pixels, so a centre at 4 gives 0 and 8.
    const bool centre = ((m_width / unit) & 1) != 0;
    for (std::int32_t* c : {&s.ax1, &s.ay1, &s.cx, &s.cy, &s.ax2, &s.ay2}) *c = centre ? snapCentre(*c) : snapCorner(*c);
  } else {
    // Only lines whose width straddles or meets pixel edges, and only when
    // they run along an axis for a few pixels.
    const bool toCentre = unit == 4 ? (m_width == 4 || m_width == 12) : (m_width == 2 || m_width == 6);
    const bool toCorner = unit == 4 ? m_width == 8 : m_width == 4;
    if (!toCentre && !toCorner) return;
    // Three pixels in sub-pixels; a line has to be longer than this to be moved.
    const std::int32_t longer = unit == 4 ? 12 : 6;
    const auto place = [&](std::int32_t c) { return toCentre ? snapCentre(c) : snapCorner(c); };
    if (s.ax1 == s.ax2 && std::abs(s.ay2 - s.ay1) > longer) {
      s.ax1 = s.ax2 = place(s.ax1);
    } else if (s.ay1 == s.ay2 && std::abs(s.ax2 - s.ax1) > longer) {
      s.ay1 = s.ay2 = place(s.ay1);
    }
  }
  // The branch for unhinted lines moves just the end points, so the line is built again to bring
  // its control point along.
  if (s.isLine) s = strokeLine(strokeStart(s), strokeEnd(s));
}

void StrokeBuilder::thinCurve(const QuadCurve& c, std::int32_t depth) {
  // The control point lies within the box of the two ends, so the curve doesn't turn back on
  // either axis.
  const bool monotone = std::min(c.ax1, c.ax2) <= c.cx && c.cx <= std::max(c.ax1, c.ax2) &&
                        std::min(c.ay1, c.ay2) <= c.cy && c.cy <= std::max(c.ay1, c.ay2);
  QuadCurve first, second;
  curveSplitHalf(c, first, second);
  // thinBand shifts a whole piece along one axis. Where the halves run along different axes, a
  // single shift would make part of the band too narrow, so the curve is split, into at most 16
  // pieces at depth 4.
  const bool axesDiffer = strokeMajorIsX(first.ax2 - first.ax1, first.ay2 - first.ay1) !=
                          strokeMajorIsX(second.ax2 - second.ax1, second.ay2 - second.ay1);
  if (depth < kMaxSplitDepth && ((curveFlatness(c) > 2 && !monotone) || axesDiffer)) {
    thinCurve(first, depth + 1);
    thinCurve(second, depth + 1);
    return;
  }
  thinBand(c);
}

void StrokeBuilder::thinBand(const QuadCurve& c) {
  const std::int32_t dx = c.ax2 - c.ax1, dy = c.ay2 - c.ay1;
  const bool majorX = strokeMajorIsX(dx, dy);
  const std::int32_t major = majorX ? dx : dy;
  // The sign follows the direction of travel. For width 3 going right, s is -1: the left side
  // moves up by 1 and the right side down by 2, 3 sub-pixels in all. Going left, both shifts are
  // mirrored.
  const std::int32_t s = major > 0 ? -1 : major < 0 ? 1 : 0;
  std::int32_t offsetLeft = 0, offsetRight = 1;  // width 1
  if (m_width == 2) {
    offsetLeft = s;
    offsetRight = -s;
  } else if (m_width >= 3) {
    offsetLeft = s;
    offsetRight = -2 * s;
  }
  const QuadCurve left = majorX ? strokeOffsetBy(c, 0, offsetLeft) : strokeOffsetBy(c, offsetLeft, 0);
  QuadCurve right = majorX ? strokeOffsetBy(c, 0, offsetRight) : strokeOffsetBy(c, offsetRight, 0);
  addCurveEdge(left);
  // From here on right runs backwards, so its end is at the start of the piece and its start at
  // the piece's end. The links below rely on that.
  curveReverse(right);
  addCurveEdge(right);
  if (m_started) {
    addLine(m_lastLeft, strokeStart(left));
    addLine(strokeEnd(right), m_lastRight);
  } else {
    m_firstLeft = strokeStart(left);
    m_firstRight = strokeEnd(right);
    m_firstPoint = strokeStart(c);
    m_started = true;
  }
  m_lastLeft = strokeEnd(left);
  m_lastRight = strokeStart(right);
}

void StrokeBuilder::thickSegment(const QuadCurve& c, std::int32_t depth) {
  if (!c.isLine && depth < kMaxSplitDepth && curveIsSharp(c)) {
    QuadCurve first, second;
    curveSplitHalf(c, first, second);
    // The halves are separate pieces, so the second is linked to the first through joint() like
    // two segments of the stroke.
    thickSegment(first, depth + 1);
    thickSegment(second, depth + 1);
    return;
  }
  const SPOINT start = strokeStart(c), end = strokeEnd(c);
  const SPOINT chord{end.x - start.x, end.y - start.y};
  // A control point that sits on an end gives no direction there, so the chord stands in as the
  // tangent.
  SPOINT tangentStart = chord, tangentEnd = chord;
  if (!c.isLine) {
    if (c.cx != start.x || c.cy != start.y) tangentStart = {c.cx - start.x, c.cy - start.y};
    if (c.cx != end.x || c.cy != end.y) tangentEnd = {end.x - c.cx, end.y - c.cy};
  }
  const double half = m_width / 2.0;
  const SPOINT nStart = strokeNormal(tangentStart, half);
  const SPOINT nEnd = c.isLine ? nStart : strokeNormal(tangentEnd, half);
  QuadCurve left, right;
  const SPOINT leftStart{start.x + nStart.x, start.y + nStart.y}, leftEnd{end.x + nEnd.x, end.y + nEnd.y};
  const SPOINT rightStart{start.x - nStart.x, start.y - nStart.y}, rightEnd{end.x - nEnd.x, end.y - nEnd.y};
  if (c.isLine) {
    left = strokeLine(leftStart, leftEnd);
    right = strokeLine(rightStart, rightEnd);
  } else {
    curveFitToAnchors(left, c, leftStart, leftEnd);
    curveFitToAnchors(right, c, rightStart, rightEnd);
  }
  addCurveEdge(left);
  QuadCurve backwards;
  // A reversed copy is added, while right itself keeps running forwards: it is stored in
  // m_joinRight, and joint() and miterJoint() expect both sides in the direction of the stroke.
  curveReverseCopy(right, backwards);
  addCurveEdge(backwards);
  if (m_started) {
    // This must come before m_joinLeft and m_joinRight are overwritten below, as they still
    // describe the previous piece.
    joint(start, m_joinLeft, m_joinRight, left, right);
  } else {
    m_firstLeft = leftStart;
    m_firstRight = rightStart;
    m_firstPoint = start;
    m_startLeft = left;
    m_startRight = right;
    m_started = true;
  }
  m_joinLeft = left;
  m_joinRight = right;
  m_lastLeft = leftEnd;
  m_lastRight = rightEnd;
}

void StrokeBuilder::joint(const SPOINT& centre, const QuadCurve& previousLeft, const QuadCurve& previousRight,
                          const QuadCurve& left, const QuadCurve& right) {
  // The left link leads from the old piece to the new one, the right link from the new piece back
  // to the old, matching the direction in which each side was added.
  const SPOINT leftFrom = strokeEnd(previousLeft), leftTo = strokeStart(left);
  const SPOINT rightFrom = strokeStart(right), rightTo = strokeEnd(previousRight);
  switch (m_lineFlags & 0x30) {
    case 0:
      roundArc(leftFrom, leftTo, centre);
      roundArc(rightFrom, rightTo, centre);
      break;
    case 0x20:
      miterJoint(previousLeft, left, centre, false);
      miterJoint(previousRight, right, centre, true);
      break;
    default:
      addLine(leftFrom, leftTo);
      addLine(rightFrom, rightTo);
      break;
  }
}

void StrokeBuilder::roundArc(const SPOINT& from, const SPOINT& to, const SPOINT& centre) {
  if (pointApproxDistance(from, to) <= 4) {
    addLine(from, to);
    return;
  }
  // Angles grow clockwise on screen because y grows down. At a right turn the left side sweeps 90
  // degrees and gets an arc; the right side would sweep 270, which marks it as the inner side, and
  // gets a straight line.
  const double a = std::atan2(double(from.y) - centre.y, double(from.x) - centre.x) * 180 / kStrokePi;
  double b = std::atan2(double(to.y) - centre.y, double(to.x) - centre.x) * 180 / kStrokePi;
  while (b < a) b += 360;
  const double sweep = b - a;
  if (sweep < 1 || sweep > 180) {
    addLine(from, to);
    return;
  }
  // Pieces span about 45 degrees at most: a sweep of 90 makes 2 and one of 180 makes 4. Each
  // control point is where the tangents at the piece's ends meet, hence the division by the cosine
  // of half a step. The last piece ends exactly on the given point, so rounding leaves no gap.
  const std::int32_t count = std::max(1, std::int32_t((sweep + 44) / 45));
  const double step = sweep / count;
  const double radius = m_width / 2.0;
  const double controlRadius = radius / std::cos(step / 2 * kStrokePi / 180);
  SPOINT p = from;
  for (std::int32_t i = 1; i <= count; ++i) {
    const double mid = (a + step * (i - 0.5)) * kStrokePi / 180;
    const double at = (a + step * i) * kStrokePi / 180;
    const SPOINT control{centre.x + std::int32_t(std::lround(controlRadius * std::cos(mid))),
                         centre.y + std::int32_t(std::lround(controlRadius * std::sin(mid)))};
    const SPOINT next = i == count ? to
                                   : SPOINT{centre.x + std::int32_t(std::lround(radius * std::cos(at))),
                                            centre.y + std::int32_t(std::lround(radius * std::sin(at)))};
    QuadCurve piece;
    curveSet(piece, p, control, next);
    addCurveEdge(piece);
    p = next;
  }
}

void StrokeBuilder::miterJoint(const QuadCurve& before, const QuadCurve& after, const SPOINT& centre, bool reversed) {
  const SPOINT from = strokeEnd(before), to = strokeStart(after);
  const auto emit = [&](const std::initializer_list<SPOINT> points) {
    std::vector<SPOINT> path(points);
    if (reversed) std::reverse(path.begin(), path.end());
    for (std::size_t i = 0; i + 1 < path.size(); ++i) addLine(path[i], path[i + 1]);
  };
  // The tangents: chords of the last sixteenth of the curve before and of
  // the first sixteenth of the curve after.
  QuadCurve head, tail, unused;
  curveSplitAt(before, 0xF000, unused, tail);
  curveSplitAt(after, 0x1000, head, unused);
  const double d1x = double(tail.ax2) - tail.ax1, d1y = double(tail.ay2) - tail.ay1;
  const double d2x = double(head.ax2) - head.ax1, d2y = double(head.ay2) - head.ay1;
  const double cross = d1x * d2y - d1y * d2x;
  if (std::abs(cross) < 1e-9 || strokeSamePoint(from, to)) {
    emit({from, to});
    return;
  }
  // from + u d1 = to - v d2.
  const double ex = double(to.x) - from.x, ey = double(to.y) - from.y;
  const double u = (ex * d2y - ey * d2x) / cross;
  const double v = (d1x * ey - d1y * ex) / cross;
  // The tangents meet ahead only on the outer side of the turn. For width 10, going right and then
  // down around (0, 0) with unit tangents, the left side runs from (0, -5) to (5, 0): u = v = 5
  // and the corner is (5, -5). The right side gets u = -5 and is joined directly.
  if (u <= 0 || v <= 0) {
    emit({from, to});
    return;
  }
  const double ix = from.x + u * d1x, iy = from.y + u * d1y;
  // The limit is 8.8 fixed point and applies to half the width, hence 512. A limit of 768 (3.0) at
  // width 20 allows 30 sub-pixels.
  const double limit = double(m_miterLimit) * m_width / 512;  // the largest distance from the centre
  if (std::hypot(ix - centre.x, iy - centre.y) <= limit) {
    emit({from, {std::int32_t(std::lround(ix)), std::int32_t(std::lround(iy))}, to});
    return;
  }
  // Cut the corner where each tangent reaches the limit.
  const auto reach = [&](const SPOINT& p, double dx, double dy) {
    const double px = double(p.x) - centre.x, py = double(p.y) - centre.y;
    // Solves for the point p + t d at distance limit from the centre. If the limit is smaller than
    // half the width, the tangent misses that circle; the clamps then keep t at 0 and the corner
    // becomes a bevel.
    const double a = dx * dx + dy * dy, b = 2 * (px * dx + py * dy), c = px * px + py * py - limit * limit;
    const double disc = std::max(0.0, b * b - 4 * a * c);
    const double t = std::max(0.0, (-b + std::sqrt(disc)) / (2 * a));
    return SPOINT{std::int32_t(std::lround(p.x + t * dx)), std::int32_t(std::lround(p.y + t * dy))};
  };
  emit({from, reach(from, d1x, d1y), reach(to, -d2x, -d2y), to});
}

void StrokeBuilder::squareCap(const SPOINT& a, const SPOINT& b) {
  // Half the vector from a to b turned a quarter turn, out of the stroke.
  const SPOINT t{(b.y - a.y) / 2, -((b.x - a.x) / 2)};
  const SPOINT a2{a.x + t.x, a.y + t.y}, b2{b.x + t.x, b.y + t.y};
  addLine(a, a2);
  addLine(a2, b2);
  addLine(b2, b);
}

void StrokeBuilder::cap(std::uint32_t style, const SPOINT& a, const SPOINT& b, const SPOINT& centre) {
  if (style == 1) {
    addLine(a, b);
  } else if (style == 2) {
    squareCap(a, b);
  } else {
    roundArc(a, b, centre);
  }
}

void StrokeBuilder::dot() {
  SPOINT p = m_lastPoint;
  const std::int32_t endCap = (m_lineFlags >> 8) & 3;
  if (outlined()) {
    QuadCurve at{p.x, p.y, p.x, p.y, p.x, p.y, 1};
    snap(at);
    p = strokeStart(at);
    const std::int32_t h = m_width / 2;
    if (endCap == 1) return;
    if (endCap == 0) {
      // Two half circles.
      const SPOINT top{p.x, p.y - h}, bottom{p.x, p.y + h};
      roundArc(top, bottom, p);
      roundArc(bottom, top, p);
      return;
    }
  } else if (endCap == 1) {
    return;
  }
  // The subtraction keeps odd widths whole: width 5 covers p - 2 to p + 3. The two upright sides
  // run in opposite directions and enclose the square; horizontal sides would cross no scanline.
  const std::int32_t x0 = p.x - m_width / 2, x1 = p.x + m_width - m_width / 2;
  const std::int32_t y0 = p.y - m_width / 2, y1 = p.y + m_width - m_width / 2;
  addLine({x0, y0}, {x0, y1});
  addLine({x1, y1}, {x1, y0});
}

void StrokeBuilder::end() {
  if (directMode()) return;
  if (!m_started) {
    if (m_lastPoint.x != kNoPoint) dot();
    m_lastPoint = {kNoPoint, kNoPoint};
    return;
  }
  const bool open = !strokeSamePoint(m_lastPoint, m_firstPoint) || (m_lineFlags & 0x400) != 0;
  if (open) {
    if (outlined()) {
      // Both caps continue the outline's direction: left to right at the end, right to left at the
      // start. That order makes the arc or square point outwards.
      cap((m_lineFlags >> 8) & 3, m_lastLeft, m_lastRight, m_lastPoint);
      cap((m_lineFlags >> 6) & 3, m_firstRight, m_firstLeft, m_firstPoint);
    } else {
      addLine(m_lastLeft, m_lastRight);
      addLine(m_firstRight, m_firstLeft);
    }
  } else if (outlined()) {
    // The ring closes like any inner joint, with the last piece as the previous one and the stored
    // first piece as the next.
    joint(m_firstPoint, m_joinLeft, m_joinRight, m_startLeft, m_startRight);
  } else {
    addLine(m_lastLeft, m_firstLeft);
    addLine(m_firstRight, m_lastRight);
  }
  m_started = false;
  m_lastPoint = {kNoPoint, kNoPoint};
}
