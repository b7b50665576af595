// render/geom/quad_curve.cpp: integer operations on quadratic segments.
#include "render/geom/quad_curve.h"

#include <algorithm>

namespace {

// Bounds the recursion of both clip and curveCrossings. Depths 0 to 11 may split; a piece arriving
// deeper is handled as it stands, so rounding that stops pieces from shrinking can't recurse
// without end.
constexpr std::int32_t kCurveMaxSplitDepth = 11;  // 12 levels in all

// The arithmetic shift rounds towards minus infinity, not towards zero: 0 and 3 give 1, 0 and -3
// give -2.
std::int32_t curveHalf(std::int32_t a, std::int32_t b) { return wrapAdd(a, b) >> 1; }

// The extreme coordinate along one axis: a at t = 0, b at t = 1, k control.
std::int32_t curveAxisExtreme(std::int32_t a, std::int32_t b, std::int32_t k) {
  // The derivative is zero at t = e / d, and the coordinate at t is a + t^2 d - 2te. With a = b =
  // 0 and k = 100, d is -200 and e is -100, so t is one half and the result is -50 + 100 = 50.
  const std::int32_t d = wrapSub(wrapAdd(a, b), wrapMul(2, k));
  const std::int32_t e = wrapSub(a, k);
  const bool sameSign = (d > 0 && e >= 0) || (d < 0 && e <= 0);
  // Widened to 64 bits because the lowest 32-bit value has no positive counterpart.
  const auto magnitude = [](std::int32_t v) { return v < 0 ? -std::int64_t(v) : std::int64_t(v); };
  // Equal signs and |e| <= |d| mean that t lies in 0..1. Otherwise the axis has no turn inside the
  // segment and a is returned, which adds nothing to bounds that already hold the anchors.
  if (!sameSign || magnitude(d) < magnitude(e)) return a;
  const std::int32_t t = a == k ? 0 : fixedDiv(e, d);
  return wrapSub(wrapAdd(a, fixedMul(fixedMul(t, t), d)), wrapMul(2, fixedMul(t, e)));
}

// The parameter (16.16, strictly inside 0..1) where the coordinate along one
// axis (a at t = 0, k control, b at t = 1) turns back, or 0 when it does not
// turn inside the segment.
std::int32_t curveTurnParameter(std::int32_t a, std::int32_t k, std::int32_t b) {
  // Differences of 32-bit coordinates need 33 bits or more, and the numerator is then shifted up
  // by 16, hence the 64-bit arithmetic. For a = 0, k = 100, b = 50 this is -100 / -150, giving t =
  // 43690, about two thirds.
  const std::int64_t numerator = std::int64_t(a) - k;
  const std::int64_t denominator = std::int64_t(a) - 2 * std::int64_t(k) + b;
  if (denominator == 0) return 0;
  const std::int64_t t = numerator * 65536 / denominator;
  return t > 0 && t < 65536 ? std::int32_t(t) : 0;
}

// Evaluates the curve through curveSplitAt, so a point tested here is exactly the joint that a
// split at the same t produces.
SPOINT curvePointAt(const QuadCurve& c, std::int32_t t) {
  QuadCurve first, second;
  curveSplitAt(c, t, first, second);
  return {first.ax2, first.ay2};
}

// Recursive clipper behind curveClipToRect. clip drops, emits or subdivides a piece; splitAt cuts
// at one side of rect and hands both parts back to clip, first part first, so pieces come out in
// the edge's order. It keeps a reference to rect, which must outlive it.
struct CurveClip {
  const SRECT& rect;
  CurveSink emit;
  void* data;

  void piece(QuadCurve c) {
    // Clamping may have moved a line's anchors, so its control point is put back at their
    // midpoint.
    if (c.isLine) c.cx = curveHalf(c.ax1, c.ax2), c.cy = curveHalf(c.ay1, c.ay2);
    emit(c, data);
  }
  void line(std::int32_t x, std::int32_t y1, std::int32_t y2) {
    // A piece without height bounds no rows of a fill, so nothing is emitted for it.
    if (y1 == y2) return;
    QuadCurve c;
    curveSetLine(c, {x, y1}, {x, y2});
    emit(c, data);
  }

  // Splits c where its coordinate along one axis (y when vertical) reaches
  // v, the anchors on either side of it, and clips both parts.
  void splitAt(const QuadCurve& c, bool vertical, std::int32_t v, std::int32_t depth) {
    // Requires anchors strictly on opposite sides of v, which keeps span below from being zero.
    if (c.isLine) {
      // Exactly where the line meets v, the other coordinate rounded.
      const std::int64_t u1 = vertical ? c.ay1 : c.ax1, u2 = vertical ? c.ay2 : c.ax2;
      const std::int64_t w1 = vertical ? c.ax1 : c.ay1, w2 = vertical ? c.ax2 : c.ay2;
      // 128 bits: both factors may span the whole 32-bit range.
      __int128 span = u2 - u1, offset = __int128(v - u1) * (w2 - w1);
      // A positive span lets the sign of offset alone choose the rounding direction.
      if (span < 0) span = -span, offset = -offset;
      // Rounds to nearest, halves away from zero. From (0, 0) to (10, 3) with v = 1 on y, offset
      // is 10 and span 3, so w = (10 + 1) / 3 = 3.
      const std::int64_t w =
          w1 + std::int64_t(offset >= 0 ? (offset + span / 2) / span : -((span / 2 - offset) / span));
      const SPOINT meet = vertical ? SPOINT{std::int32_t(w), v} : SPOINT{v, std::int32_t(w)};
      QuadCurve first, second;
      // Both parts share the same meeting point, so the outline stays closed.
      curveSetLine(first, {c.ax1, c.ay1}, meet);
      curveSetLine(second, meet, {c.ax2, c.ay2});
      clip(first, depth + 1);
      clip(second, depth + 1);
      return;
    }
    const auto along = [vertical](const SPOINT& p) { return vertical ? p.y : p.x; };
    const bool rising = (vertical ? c.ay2 : c.ax2) > v;
    // c is monotone along the axis here: bisect for the crossing.
    std::int32_t low = 0, high = 65536;
    // high stays on the end anchor's side of v or on it, low on the start's side. Sixteen halvings
    // bring them to adjacent 16.16 parameters.
    while (high - low > 1) {
      const std::int32_t mid = (low + high) / 2;
      if ((along(curvePointAt(c, mid)) > v) == rising) high = mid;
      else low = mid;
    }
    QuadCurve first, second;
    // The joint can miss v by rounding, so its coordinate is then set to v in both parts. Left off
    // v, a part could straddle the same side again and be split once more.
    curveSplitAt(c, high, first, second);
    (vertical ? first.ay2 : first.ax2) = v;
    (vertical ? second.ay1 : second.ax1) = v;
    clip(first, depth + 1);
    clip(second, depth + 1);
  }

  void clip(const QuadCurve& c, std::int32_t depth) {
    SRECT b;
    curveBounds(c, b);
    // Only pieces above or below may vanish. One to the left or right still affects the coverage
    // of its rows and has to go on.
    if (b.ymax <= rect.ymin || b.ymin >= rect.ymax) return;
    if (b.xmin >= rect.xmin && b.xmax <= rect.xmax && b.ymin >= rect.ymin && b.ymax <= rect.ymax) {
      emit(c, data);
      return;
    }
    // At the depth limit a piece skips all splitting and is settled by the clamps below.
    if (depth < kCurveMaxSplitDepth) {
      // Monotone pieces first, so that each crosses a side at most once.
      if (!c.isLine) {
        // One turn is removed per call: x first, then y when the halves come back through clip.
        std::int32_t t = curveTurnParameter(c.ax1, c.cx, c.ax2);
        if (t == 0) t = curveTurnParameter(c.ay1, c.cy, c.ay2);
        if (t != 0) {
          QuadCurve first, second;
          curveSplitAt(c, t, first, second);
          clip(first, depth + 1);
          clip(second, depth + 1);
          return;
        }
      }
      // Strict comparisons: an anchor lying on v doesn't straddle, so the parts made by splitAt
      // are finished with that side.
      const auto straddles = [](std::int32_t a1, std::int32_t a2, std::int32_t v) {
        return (a1 < v && a2 > v) || (a1 > v && a2 < v);
      };
      // Rows are cut before columns, so parts above and below are discarded without being split at
      // the left and right sides.
      if (straddles(c.ay1, c.ay2, rect.ymin)) return splitAt(c, true, rect.ymin, depth);
      if (straddles(c.ay1, c.ay2, rect.ymax)) return splitAt(c, true, rect.ymax, depth);
      if (straddles(c.ax1, c.ax2, rect.xmin)) return splitAt(c, false, rect.xmin, depth);
      if (straddles(c.ax1, c.ax2, rect.xmax)) return splitAt(c, false, rect.xmax, depth);
    }
    // One side of each boundary: by its anchors, as the control point of a
    // monotone piece lies between them.
    if (std::max(c.ay1, c.ay2) <= rect.ymin || std::min(c.ay1, c.ay2) >= rect.ymax) return;
    const std::int32_t y1 = std::clamp(c.ay1, rect.ymin, rect.ymax);
    const std::int32_t y2 = std::clamp(c.ay2, rect.ymin, rect.ymax);
    // With rect spanning 0..100 on both axes, an edge from (-50, 10) to (-20, 40) becomes the
    // vertical line x = 0 from y = 10 to 40.
    if (std::max(c.ax1, c.ax2) <= rect.xmin) return line(rect.xmin, y1, y2);
    if (std::min(c.ax1, c.ax2) >= rect.xmax) return line(rect.xmax, y1, y2);
    // Inside, but for what rounding of the splits left over.
    QuadCurve inside = c;
    inside.ax1 = std::clamp(c.ax1, rect.xmin, rect.xmax);
    inside.ax2 = std::clamp(c.ax2, rect.xmin, rect.xmax);
    // With the control point and both anchors inside rect, the whole curve is inside too.
    inside.cx = std::clamp(c.cx, rect.xmin, rect.xmax);
    inside.ay1 = y1;
    inside.ay2 = y2;
    inside.cy = std::clamp(c.cy, rect.ymin, rect.ymax);
    piece(inside);
  }
};

}  // namespace

void curveClipToRect(const QuadCurve& c, const SRECT& rect, CurveSink emit, void* data) {
  if (rectIsEmpty(rect)) return;
  CurveClip clip{rect, emit, data};
  clip.clip(c, 0);
}

void curveSet(QuadCurve& c, const SPOINT& a1, const SPOINT& control, const SPOINT& a2) {
  c = {a1.x, a1.y, control.x, control.y, a2.x, a2.y, 0};
}

void curveSetFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& control, const SPOINTF& a2) {
  c = {roundToInt32(a1.x),      roundToInt32(a1.y), roundToInt32(control.x), roundToInt32(control.y),
       roundToInt32(a2.x),      roundToInt32(a2.y), 0};
}

void curveSetLine(QuadCurve& c, const SPOINT& a1, const SPOINT& a2) {
  // The midpoint control lets the splitting code treat a line like any other segment.
  c = {a1.x, a1.y, curveHalf(a1.x, a2.x), curveHalf(a1.y, a2.y), a2.x, a2.y, 1};
}

void curveSetLineFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& a2) {
  // The midpoint is taken before rounding, so it can differ from that of curveSetLine: 0.4 and 1.4
  // round to 0 and 1, yet their midpoint 0.9 gives 1, not 0.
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
  // A quadratic never leaves the triangle of its three points, so this box can be too large but
  // not too small.
  if (!c.isLine) rectUnionPoint({c.cx, c.cy}, r);
}

void curveTightBounds(const QuadCurve& c, SRECT& r) {
  rectFromTwoPoints({c.ax1, c.ay1}, {c.ax2, c.ay2}, r);
  if (c.isLine) return;
  // The two extremes may occur at different t, so this point need not lie on the curve; each
  // coordinate widens its own axis.
  rectUnionPoint({curveAxisExtreme(c.ax1, c.ax2, c.cx), curveAxisExtreme(c.ay1, c.ay2, c.cy)}, r);
}

void curveSplitHalf(const QuadCurve& c, QuadCurve& first, QuadCurve& second) {
  // Copied first so that first or second may be the same object as c.
  const QuadCurve in = c;
  const SPOINT m1{curveHalf(in.ax1, in.cx), curveHalf(in.ay1, in.cy)};
  const SPOINT m2{curveHalf(in.cx, in.ax2), curveHalf(in.cy, in.ay2)};
  const SPOINT mid{curveHalf(m1.x, m2.x), curveHalf(m1.y, m2.y)};
  first = {in.ax1, in.ay1, m1.x, m1.y, mid.x, mid.y, in.isLine};
  second = {mid.x, mid.y, m2.x, m2.y, in.ax2, in.ay2, in.isLine};
}

void curveSplitAt(const QuadCurve& c, std::int32_t t, QuadCurve& first, QuadCurve& second) {
  const QuadCurve in = c;
  // t = 0 gives from and t = 65536 gives to.
  const auto lerp = [t](std::int32_t from, std::int32_t to) { return wrapAdd(from, fixedMul(t, wrapSub(to, from))); };
  const SPOINT l{lerp(in.ax1, in.cx), lerp(in.ay1, in.cy)};
  const SPOINT f{lerp(in.cx, in.ax2), lerp(in.cy, in.ay2)};
  const SPOINT mid{lerp(l.x, f.x), lerp(l.y, f.y)};
  first = {in.ax1, in.ay1, l.x, l.y, mid.x, mid.y, in.isLine};
  second = {mid.x, mid.y, f.x, f.y, in.ax2, in.ay2, in.isLine};
}

void curveReverse(QuadCurve& c) {
  // The control point belongs to both directions alike and stays in place.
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
  // Anchors (0, 0) and (10, 0) with control (5, 20) have a bend of about 20 and a chord of about
  // 10, below 40, so the curve is sharp. Bends up to 6 units never count.
  return bend > 6 && pointApproxDistance({c.ax1, c.ay1}, {c.ax2, c.ay2}) < wrapMul(2, bend);
}

std::uint16_t curveCrossings(const QuadCurve& c, const SPOINT& p, std::int32_t depth) {
  SRECT b;
  curveBounds(c, b);
  // A box wholly left of p can't meet the ray, and neither can one outside its row.
  if (b.xmax < p.x || p.y < b.ymin || p.y >= b.ymax) return 0;
  // Splitting is needed only while p is inside the box. With the box to the right of p, the
  // anchors settle the parity: a curve that crosses the row and returns counts 0 instead of 2.
  if (rectPointIn(b, p) && depth <= kCurveMaxSplitDepth && rectDiagonal(b) > 4) {
    QuadCurve first;
    QuadCurve second;
    curveSplitHalf(c, first, second);
    return static_cast<std::uint16_t>(curveCrossings(first, p, depth + 1) + curveCrossings(second, p, depth + 1));
  }
  if (c.ay1 == c.ay2) return 0;
  // Where edges over rows 0..10 and 10..20 meet and p.y is 10, only the second counts, so a shared
  // anchor isn't counted twice.
  return std::min(c.ay1, c.ay2) <= p.y && p.y < std::max(c.ay1, c.ay2) ? 1 : 0;
}

void curveFitToAnchors(QuadCurve& out, const QuadCurve& ref, const SPOINT& p1, const SPOINT& p2) {
  // 1.0 in 16.16, kept when the reference chord has no length and no ratio can be formed.
  std::int32_t k = 0x10000;
  const std::int32_t refChord = pointDistance({ref.ax1, ref.ay1}, {ref.ax2, ref.ay2});
  if (refChord > 0) {
    k = pointDistance(p1, p2);
    if (k != 0) k = fixedDiv(k, refChord);
  }
  const SPOINT o1{wrapSub(ref.cx, ref.ax1), wrapSub(ref.cy, ref.ay1)};
  const SPOINT o2{wrapSub(ref.cx, ref.ax2), wrapSub(ref.cy, ref.ay2)};
  SPOINT control;
  // The control point is placed from the anchor it is nearer to. The offset is scaled but not
  // rotated: with ref (0, 0), (10, 5), (100, 0) and a new chord from (0, 0) to (200, 0), k is 2.0
  // and the control becomes (20, 10).
  if (pointApproxLength(o2) < pointApproxLength(o1)) {
    control = {wrapAdd(p1.x, fixedMul(k, o1.x)), wrapAdd(p1.y, fixedMul(k, o1.y))};
  } else {
    control = {wrapAdd(p2.x, fixedMul(k, o2.x)), wrapAdd(p2.y, fixedMul(k, o2.y))};
  }
  const SPOINT a1 = p1;
  const SPOINT a2 = p2;
  // Written last, after every read of ref, so out and ref may be the same curve.
  curveSet(out, a1, control, a2);
}

bool pathCommandHasData(std::int32_t cmd, const std::uint8_t* data, const std::uint8_t* end) {
  static constexpr std::int32_t kPointsOfCommand[] = {0, 1, 1, 2, 2, 2};
  // The unsigned cast also rejects negative commands, which turn into huge values, before cmd
  // indexes the table.
  if (static_cast<std::uint32_t>(cmd) > kPathWideLineTo) return false;
  return end - data >= 8 * kPointsOfCommand[cmd];
}

bool pathStartsWithTwoDrawingCommands(const std::int32_t* cmds, const std::int32_t* end) {
  // Must come first, as both commands are read below.
  if (end - cmds < 2) return false;
  const auto draws = [](std::int32_t cmd) {
    return cmd == kPathLineTo || cmd == kPathCurveTo || cmd == kPathWideLineTo;
  };
  return draws(cmds[0]) && draws(cmds[1]);
}
