// render/geom/quad_curve.h: the quadratic Bezier segments that outline shapes
// (QuadCurve) and the integer operations that build, split, bound, measure
// and hit-test them before they become rasteriser edges, with two checks of
// drawing-path command streams. All arithmetic is 32-bit integer with the
// 16.16 helpers of the geometry records.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"

// B(t) = (1 - t)^2 A1 + 2t(1 - t) C + t^2 A2. A straight segment (isLine) has
// its control point at the midpoint of the anchors.
struct QuadCurve {
  std::int32_t ax1, ay1;  // start anchor
  std::int32_t cx, cy;    // control point
  std::int32_t ax2, ay2;  // end anchor
  std::uint8_t isLine;
};

// Drawing-path command codes and the number of points each consumes.
enum PathCommand : std::int32_t {
  kPathNoOp = 0,
  kPathMoveTo = 1,
  kPathLineTo = 2,
  kPathCurveTo = 3,
  kPathWideMoveTo = 4,
  kPathWideLineTo = 5,
};

void curveSet(QuadCurve& c, const SPOINT& a1, const SPOINT& control, const SPOINT& a2);
// Each coordinate rounded to nearest even.
void curveSetFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& control, const SPOINTF& a2);
void curveSetLine(QuadCurve& c, const SPOINT& a1, const SPOINT& a2);
void curveSetLineFromFloats(QuadCurve& c, const SPOINTF& a1, const SPOINTF& a2);
// The anchors' bounds widened by the control point (lines: anchors only).
void curveBounds(const QuadCurve& c, SRECT& r);
// The exact bounds of the curve.
void curveTightBounds(const QuadCurve& c, SRECT& r);
// De Casteljau at t = 1/2 with arithmetic halving.
void curveSplitHalf(const QuadCurve& c, QuadCurve& first, QuadCurve& second);
// De Casteljau at a 16.16 parameter.
void curveSplitAt(const QuadCurve& c, std::int32_t t, QuadCurve& first, QuadCurve& second);
void curveReverse(QuadCurve& c);
void curveReverseCopy(const QuadCurve& c, QuadCurve& out);
// Distance estimate from the control point to the chord midpoint; 0 for lines.
[[nodiscard]] std::int32_t curveFlatness(const QuadCurve& c);
// A curve bent so far that its anchors lie closer than twice its flatness.
[[nodiscard]] bool curveIsSharp(const QuadCurve& c);
// Crossings of the ray from p towards +x, rows half-open (the lower anchor y
// counts, the upper does not); subdivides up to 12 levels from depth.
[[nodiscard]] std::uint16_t curveCrossings(const QuadCurve& c, const SPOINT& p, std::int32_t depth);
// Clips one edge of a filled outline to rect (same units; empty: nothing is
// kept). The parts above and below rect are dropped; the parts left or right
// of it become vertical lines on its left or right side, so that a fill
// bounded by closed outlines covers exactly its old coverage inside rect
// and nothing outside. An edge inside rect comes out unchanged; the pieces
// keep the edge's direction. Not for strokes: the moved parts would be
// stroked. emit gets each piece with data.
using CurveSink = void (*)(const QuadCurve& piece, void* data);
void curveClipToRect(const QuadCurve& c, const SRECT& rect, CurveSink emit, void* data);
// A curve from p1 to p2 bent like ref, scaled by the ratio of the chords.
void curveFitToAnchors(QuadCurve& out, const QuadCurve& ref, const SPOINT& p1, const SPOINT& p2);

// True when cmd is a known command (0..5) and the bytes from data to end hold
// its points (two floats each).
[[nodiscard]] bool pathCommandHasData(std::int32_t cmd, const std::uint8_t* data, const std::uint8_t* end);
// True when at least two commands remain and both draw (line, curve or wide line).
[[nodiscard]] bool pathStartsWithTwoDrawingCommands(const std::int32_t* cmds, const std::int32_t* end);
