// render/raster/fill_spans.h: the pixels of gradient, perspective-bitmap and
// shader fills, span by span on the rasteriser's current row, with their
// m_blendSpan wrappers and one-pixel colours; and the geometry that sets up
// perspective and triangle mappings (projective coefficients, bounds,
// clipping of polygons against a plane).
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/raster/r_color.h"

// Gradients: out[0..x1-x0) from the ramp; nothing without a ramp.
void gradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void linearGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void radialGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void focalGradientSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void gradientPixel(RColor& fill, std::int32_t x);
// What the gradient's m_blendSpan over a clear buffer and the 32-bit span
// writer make of x0..x1 - 1 (alpha 255 when `opaque`), written straight to
// out. False, with nothing written, without a ramp or for a blend mode
// above normal.
bool gradientSpanTo32(RColor& fill, std::int32_t x0, std::int32_t x1, std::uint32_t* out, bool opaque);
void gradientBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

void perspectiveSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void perspectivePixel(RColor& fill, std::int32_t x);
void perspectiveBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

// No shader program can be compiled here: shader fills produce transparent
// pixels.
void shaderSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* out);
void shaderPixel(RColor& fill, std::int32_t x);
void shaderBlendSpan(RColor& fill, std::int32_t x0, std::int32_t x1, RGBI* dst);

struct Vector3F {
  float x, y, z;
};

// The device-to-projection-plane part of a 3D viewport: device x scales by
// scaleX and gains offsetX (y likewise); zMin and zMax widen as points are
// projected; `grid` is the sample grid bounds are aligned to (a power of 2).
struct PerspectiveViewport {
  float scaleX, scaleY, offsetX, offsetY;
  float zMin, zMax;
  std::int32_t grid;
};

// U, V, W as linear functions of device x and y (see the fill record).
struct PerspectiveMapping {
  float uX, uY, uC, vX, vY, vC, wX, wY, wC;
  std::int32_t maxU, maxV;
};
void setUpPerspectiveMapping(PerspectiveMapping& mapping, const Vector3F& p0, const Vector3F& e1, const Vector3F& e2,
                             float focal, std::int32_t width, std::int32_t height, const PerspectiveViewport& viewport);

struct TriangleMapping {
  float u[3], v[3], t[3];  // d/dx, d/dy, value at the origin
  std::int32_t maxU, maxV;
};
// screen: three (x, y) pairs; uvt: three (u, v, t) triples. False (mapping
// untouched) for a degenerate triangle.
bool setUpTriangleMapping(const float* screen, const float* uvt, std::int32_t width, std::int32_t height,
                          TriangleMapping& mapping, bool wrap);

// The grid-aligned bounds of count points (x, y, z); the viewport's z range
// widens. Returns the outcode against clip (bit 0 left, 1 right, 2 top, 3
// bottom).
std::int32_t projectedBounds(const Vector3F* points, std::int32_t count, SRECT& out, PerspectiveViewport& viewport,
                             const SRECT& clip);

// Sutherland-Hodgman against coordinate[axis] >= value; vertices are four
// floats; out has room for 2 x count vertices. Returns the vertices made.
std::int32_t clipPolygonToPlane(float value, std::int32_t axis, const float* in, std::int32_t count, float* out);
// Adds (dx, dy) to x and y of every vertex (four floats each).
void offsetPolygon(float* polygon, std::int32_t count, float dx, float dy);
