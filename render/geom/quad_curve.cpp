// render/geom/quad_curve.cpp: integer operations on quadratic segments.
#include "render/geom/quad_curve.h"

#include <algorithm>

namespace {

constexpr std::int32_t kCurveMaxSplitDepth = 11;  // 12 levels in all

std::int32_t curveHalf(std::int32_t a, std::int32_t b) { return wrapAdd(a, b) >> 1; }

// The extreme coordinate along one axis: a at t = 0, b at t = 1, k control.
std::int32_t curveAxisExtreme(std::int32_t a, std::int32_t b, std::int32_t k) {
  const std::int32_t d = wrapSub(wrapAdd(a, b), wrapMul(2, k));
  const std::int32_t e = wrapSub(a, k);
  const bool sameSign = (d > 0 && e >= 0) || (d < 0 && e <= 0);
  const auto magnitude = [](std::int32_t v) { return v < 0 ? -std::int64_t(v) : std::int64_t(v); };
  if (!sameSign || magnitude(d) < magnitude(e)) return a;
  const std::int32_t t = a == k ? 0 : fixedDiv(e, d);
  return wrapSub(wrapAdd(a, fixedMul(fixedMul(t, t), d)), wrapMul(2, fixedMul(t, e)));
}

}  // namespace

void curveSet(QuadCurve& c, const SPOINT& a1, const SPOINT& control, const SPOINT& a2) {
  c = {a1.x, a1.y, control.x, control.y, a2.x, a2.y, 0};
}

void curveSetFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& control, const SPOINTF& a2) {
  c = {roundToInt32(a1.x),      roundToInt32(a1.y), roundToInt32(control.x), roundToInt32(control.y),
       roundToInt32(a2.x),      roundToInt32(a2.y), 0};
}

void curveSetLine(QuadCurve& c, const SPOINT& a1, const SPOINT& a2) {
  c = {a1.x, a1.y, curveHalf(a1.x, a2.x), curveHalf(a1.y, a2.y), a2.x, a2.y, 1};
}

void curveSetLineFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& a2) {
  c = {roundToInt32(a1.x),
       roundToInt32(a1.y),
       roundToInt32((a1.x + a2.x) * 0.5f),
       roundToInt32((a1.y + a2.y) * 0.5f),
       roundToInt32(a2.x),
       roundToInt32(a2.y),
       1};
}

void curveBounds(const QuadCurve& c, SRECT& r) {
  rectFromTwoPoints({c.ax1, c.ay1}, {c.ax2, c.ay2}, r);
  if (!c.isLine) rectUnionPoint({c.cx, c.cy}, r);
}

void curveTightBounds(const QuadCurve& c, SRECT& r) {
  rectFromTwoPoints({c.ax1, c.ay1}, {c.ax2, c.ay2}, r);
  if (c.isLine) return;
  rectUnionPoint({curveAxisExtreme(c.ax1, c.ax2, c.cx), curveAxisExtreme(c.ay1, c.ay2, c.cy)}, r);
}

void curveSplitHalf(const QuadCurve& c, QuadCurve& first, QuadCurve& second) {
  const QuadCurve in = c;
  const SPOINT m1{curveHalf(in.ax1, in.cx), curveHalf(in.ay1, in.cy)};
  const SPOINT m2{curveHalf(in.cx, in.ax2), curveHalf(in.cy, in.ay2)};
  const SPOINT mid{curveHalf(m1.x, m2.x), curveHalf(m1.y, m2.y)};
  first = {in.ax1, in.ay1, m1.x, m1.y, mid.x, mid.y, in.isLine};
  second = {mid.x, mid.y, m2.x, m2.y, in.ax2, in.ay2, in.isLine};
}

void curveSplitAt(const QuadCurve& c, std::int32_t t, QuadCurve& first, QuadCurve& second) {
  const QuadCurve in = c;
  const auto lerp = [t](std::int32_t from, std::int32_t to) { return wrapAdd(from, fixedMul(t, wrapSub(to, from))); };
  const SPOINT l{lerp(in.ax1, in.cx), lerp(in.ay1, in.cy)};
  const SPOINT f{lerp(in.cx, in.ax2), lerp(in.cy, in.ay2)};
  const SPOINT mid{lerp(l.x, f.x), lerp(l.y, f.y)};
  first = {in.ax1, in.ay1, l.x, l.y, mid.x, mid.y, in.isLine};
  second = {mid.x, mid.y, f.x, f.y, in.ax2, in.ay2, in.isLine};
}

void curveReverse(QuadCurve& c) {
  std::swap(c.ax1, c.ax2);
  std::swap(c.ay1, c.ay2);
}

void curveReverseCopy(const QuadCurve& c, QuadCurve& out) {
  out = {c.ax2, c.ay2, c.cx, c.cy, c.ax1, c.ay1, c.isLine};
}

std::int32_t curveFlatness(const QuadCurve& c) {
  if (c.isLine) return 0;
  return pointApproxDistance({c.cx, c.cy}, {curveHalf(c.ax1, c.ax2), curveHalf(c.ay1, c.ay2)});
}

bool curveIsSharp(const QuadCurve& c) {
  if (c.isLine) return false;
  const std::int32_t bend = curveFlatness(c);
  return bend > 6 && pointApproxDistance({c.ax1, c.ay1}, {c.ax2, c.ay2}) < wrapMul(2, bend);
}

std::uint16_t curveCrossings(const QuadCurve& c, const SPOINT& p, std::int32_t depth) {
  SRECT b;
  curveBounds(c, b);
  if (b.xmax < p.x || p.y < b.ymin || p.y >= b.ymax) return 0;
  if (rectPointIn(b, p) && depth <= kCurveMaxSplitDepth && rectDiagonal(b) > 4) {
    QuadCurve first;
    QuadCurve second;
    curveSplitHalf(c, first, second);
    return static_cast<std::uint16_t>(curveCrossings(first, p, depth + 1) + curveCrossings(second, p, depth + 1));
  }
  if (c.ay1 == c.ay2) return 0;
  return std::min(c.ay1, c.ay2) <= p.y && p.y < std::max(c.ay1, c.ay2) ? 1 : 0;
}

void curveFitToAnchors(QuadCurve& out, const QuadCurve& ref, const SPOINT& p1, const SPOINT& p2) {
  std::int32_t k = 0x10000;
  const std::int32_t refChord = pointDistance({ref.ax1, ref.ay1}, {ref.ax2, ref.ay2});
  if (refChord > 0) {
    k = pointDistance(p1, p2);
    if (k != 0) k = fixedDiv(k, refChord);
  }
  const SPOINT o1{wrapSub(ref.cx, ref.ax1), wrapSub(ref.cy, ref.ay1)};
  const SPOINT o2{wrapSub(ref.cx, ref.ax2), wrapSub(ref.cy, ref.ay2)};
  SPOINT control;
  if (pointApproxLength(o2) < pointApproxLength(o1)) {
    control = {wrapAdd(p1.x, fixedMul(k, o1.x)), wrapAdd(p1.y, fixedMul(k, o1.y))};
  } else {
    control = {wrapAdd(p2.x, fixedMul(k, o2.x)), wrapAdd(p2.y, fixedMul(k, o2.y))};
  }
  const SPOINT a1 = p1;
  const SPOINT a2 = p2;
  curveSet(out, a1, control, a2);
}

bool pathCommandHasData(std::int32_t cmd, const std::uint8_t* data, const std::uint8_t* end) {
  static constexpr std::int32_t kPointsOfCommand[] = {0, 1, 1, 2, 2, 2};
  if (static_cast<std::uint32_t>(cmd) > kPathWideLineTo) return false;
  return end - data >= 8 * kPointsOfCommand[cmd];
}

bool pathStartsWithTwoDrawingCommands(const std::int32_t* cmds, const std::int32_t* end) {
  if (end - cmds < 2) return false;
  const auto draws = [](std::int32_t cmd) {
    return cmd == kPathLineTo || cmd == kPathCurveTo || cmd == kPathWideLineTo;
  };
  return draws(cmds[0]) && draws(cmds[1]);
}
