// render/surface/viewport_3d.cpp: the perspective viewport's matrices and
// the projection of rectangles and points of 3D display objects.
#include "render/surface/viewport_3d.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds the matrices that take 3D points to device units, and sends flat rectangles through them.
// Both sizing constructors set the centre first and then call updateProjection, which reads it;
// the projection functions afterwards use the matrices and focal length as they stand, without
// looking at m_valid, so the caller must run updateProjection first. A rectangle goes through
// world, the near cut, projectPoints and the clamp, and projectRect3D reduces the polygon to
// bounds. unprojectToPlane goes the other way, from a device point back to the plane. Points are
// row vectors, multiplied on the left of a matrix.
constexpr double kViewportDegreesToRadians = 0.017453292519943295;
// Well inside the int32 range and exact as a float, so a clamped coordinate survives both
// conversions.
constexpr double kViewportCoordinateLimit = 67108864.0;  // 2^26 device units

// Keeps the part of the polygon with z >= nearZ (Sutherland-Hodgman); the
// crossing points get x, y and w interpolated. Returns the new count; out
// holds at least count + 1 points.
std::int32_t viewportClipNear(const Vector4* in, std::int32_t count, float nearZ, Vector4* out) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const Vector4& a = in[i];
    const Vector4& b = in[(i + 1) % count];
    const bool aIn = a.z >= nearZ, bIn = b.z >= nearZ;
    if (aIn) out[n++] = a;
    if (aIn == bIn) continue;
    // Exactly one end is inside here, so the z difference is not 0. With nearZ 10, a.z 5 and b.z
    // 25, t is 0.25.
    const float t = (nearZ - a.z) / (b.z - a.z);
    out[n++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, nearZ, a.w + (b.w - a.w) * t};
  }
  return n;
}

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// NaN passes through the clamp, so callers must have excluded it.
std::int32_t viewportClampToInt(double v) {
  return static_cast<std::int32_t>(std::clamp(v, -kViewportCoordinateLimit, kViewportCoordinateLimit));
}

}  // namespace

Viewport3D::Viewport3D(double fieldOfView, const MATRIX& viewMatrix, std::int32_t scale, const SRECT& rect)
    : m_scale(float(scale)), m_fieldOfView(fieldOfView * kViewportDegreesToRadians) {
  const std::int32_t w = rectIsEmpty(rect) ? 0 : rect.xmax - rect.xmin;
  const std::int32_t h = rectIsEmpty(rect) ? 0 : rect.ymax - rect.ymin;
  // Twips / 20 are pixels and half of that is the centre: 10000 twips give 250 pixels, or 1000
  // device units at scale 4.
  m_centerX = float(w) / 40.0f;
  m_centerY = float(h) / 40.0f;
  m_deviceCenterX = float(scale) * m_centerX;
  m_deviceCenterY = float(scale) * m_centerY;
  updateProjection(w, h, scale, viewMatrix);
  // Makes the next updateProjection call recompute with its own arguments instead of returning
  // early.
  m_valid = false;
}

Viewport3D::Viewport3D()
    : m_scale(4),
      m_halfWidth(1000),
      m_halfHeight(1000),
      m_centerX(250),
      m_centerY(250),
      m_deviceCenterX(1000),
      m_deviceCenterY(1000),
      m_fieldOfView(kDefaultFieldOfView * kViewportDegreesToRadians) {
  MATRIX identity;
  matrixSetIdentity(identity, true);
  updateProjection(10000, 10000, 4, identity);
  m_valid = false;
}

Viewport3D::Viewport3D(const Viewport3D& other)
    : m_projection(other.m_projection),
      m_scale(other.m_scale),
      m_halfWidth(other.m_halfWidth),
      m_halfHeight(other.m_halfHeight),
      m_centerX(other.m_centerX),
      m_centerY(other.m_centerY),
      m_deviceCenterX(other.m_deviceCenterX),
      m_deviceCenterY(other.m_deviceCenterY),
      m_fieldOfView(other.m_fieldOfView),
      m_focalLength(other.m_focalLength),
      m_perspective(other.m_perspective),
      m_minZ(other.m_minZ),
      m_maxZ(other.m_maxZ),
      m_valid(other.m_valid) {
  // If other was valid, m_valid was copied as true and the call below returns at once, keeping the
  // copied matrices. Otherwise the half sizes are turned back into twips: 1000 at scale 4 is 2000
  // / 4 * 20 = 10000. A scale that truncates to 0 cannot be divided by, so the copied matrices
  // stay.
  const auto scale = std::int32_t(m_scale);
  MATRIX identity;
  matrixSetIdentity(identity, true);
  if (scale != 0) {
    updateProjection(((2 * m_halfWidth) / scale) * 20, ((2 * m_halfHeight) / scale) * 20, scale, identity);
  }
  m_valid = false;
}

void Viewport3D::updateProjection(std::int32_t widthTwips, std::int32_t heightTwips, std::int32_t scale,
                                  const MATRIX& viewMatrix) {
  // While valid, new arguments are ignored; whoever changes the size, scale, centre or field of
  // view must clear m_valid first.
  if (m_valid) return;
  // A stage without extent would divide by zero below: one device unit.
  m_halfWidth = std::max<std::int32_t>(1, std::int32_t(std::int64_t(widthTwips) * scale / 40));
  // The product is taken in 64 bits, since twips times scale can exceed 32.
  m_halfHeight = std::max<std::int32_t>(1, std::int32_t(std::int64_t(heightTwips) * scale / 40));
  const auto hw = float(m_halfWidth), hh = float(m_halfHeight);
  m_focalLength = m_projection.perspective(hw, hh, m_fieldOfView, true);
  m_scale = float(scale);
  // Copied before the device mapping is multiplied in, so that m_perspective stays free of the
  // view matrix and the centre.
  m_perspective = m_projection;

  MATRIX halfSize, view = viewMatrix, device;
  matrixSetFloatScale(hw, hh, halfSize);
  MATRIX halfSizeCopy = halfSize;
  matrixConcat(halfSizeCopy, view, device);
  Matrix4x4 toDevice;
  toDevice.setDiagonal(1.0f);
  toDevice.setFromMatrix(device);
  // The centre is expressed in half sizes because it is applied ahead of the device scale: centre
  // 1000 over half width 1000 is 1, which the scale turns back into 1000. Adding rows 0 and 1 to
  // row 3 puts this translation before toDevice, so the view matrix moves the centre too.
  const float cx = m_deviceCenterX / hw, cy = m_deviceCenterY / hh;
  for (int j = 0; j < 4; ++j) toDevice.m[3][j] += cx * toDevice.m[0][j] + cy * toDevice.m[1][j];
  m_projection.multiply(toDevice);

  Matrix4x4 halfSize4;
  halfSize4.setDiagonal(1.0f);
  halfSize4.setFromMatrix(halfSize);
  m_perspective.multiply(halfSize4);
  m_valid = true;
}

void Viewport3D::projectPoints(Vector4* points, std::int32_t count) const {
  for (std::int32_t i = 0; i < count; ++i) {
    // A copy, because the result overwrites the same element.
    const Vector4 p = points[i];
    float r[4];
    for (int j = 0; j < 4; ++j) {
      r[j] = p.x * m_projection.m[0][j] + p.y * m_projection.m[1][j] + p.z * m_projection.m[2][j] +
             p.w * m_projection.m[3][j];
    }
    if (r[3] != 0.0f) {
      r[0] /= r[3];
      r[1] /= r[3];
    }
    points[i] = {r[0], r[1], r[2], r[3]};
  }
}

std::int32_t projectPolygon3D(const Matrix4x4& world, const Viewport3D& viewport, const SRECT& in,
                              Vector4 out[kProjectedPolygonMax]) {
  if (rectIsEmpty(in)) return 0;
  // The corners run around the rectangle, as the clipper treats neighbours in the array as edges.
  const float xs[4] = {float(in.xmin), float(in.xmax), float(in.xmax), float(in.xmin)};
  const float ys[4] = {float(in.ymin), float(in.ymin), float(in.ymax), float(in.ymax)};
  Vector4 corners[4];
  for (int i = 0; i < 4; ++i) world.transformPoint({xs[i], ys[i], 0.0f, 1.0f}, corners[i]);
  // Four corners cut by one plane leave at most five points.
  const std::int32_t n = viewportClipNear(corners, 4, viewport.m_focalLength / 20.0f, out);
  if (n == 0) return 0;
  viewport.projectPoints(out, n);
  for (std::int32_t i = 0; i < n; ++i) {
    // Clamping would let NaN through, so one such point drops the whole polygon; infinities are
    // clamped.
    if (std::isnan(out[i].x) || std::isnan(out[i].y)) return 0;
    out[i].x = float(std::clamp<double>(out[i].x, -kViewportCoordinateLimit, kViewportCoordinateLimit));
    out[i].y = float(std::clamp<double>(out[i].y, -kViewportCoordinateLimit, kViewportCoordinateLimit));
  }
  return n;
}

void projectRect3D(const Matrix4x4& world, Viewport3D& viewport, const SRECT& in, SRECT& out, std::uint32_t flags) {
  // Emptied first so that the early return leaves an empty result; in and out must therefore be
  // different objects.
  rectSetEmpty(out);
  Vector4 clipped[kProjectedPolygonMax];
  const std::int32_t n = projectPolygon3D(world, viewport, in, clipped);
  if (n == 0) return;
  double minX = clipped[0].x, maxX = minX, minY = clipped[0].y, maxY = minY;
  for (std::int32_t i = 0; i < n; ++i) {
    const Vector4& p = clipped[i];
    minX = std::min<double>(minX, p.x);
    maxX = std::max<double>(maxX, p.x);
    minY = std::min<double>(minY, p.y);
    maxY = std::max<double>(maxY, p.y);
    // The range only widens, using z not divided by w; it starts at 0 and is not reset here.
    if (flags & kProjectRecordDepth) {
      viewport.m_minZ = std::min(viewport.m_minZ, p.z);
      viewport.m_maxZ = std::max(viewport.m_maxZ, p.z);
    }
  }
  // Rounds outwards so the bounds cover the polygon: 10.2 to 20.7 becomes 10 to 21.
  out = {viewportClampToInt(std::floor(minX)), viewportClampToInt(std::ceil(maxX)),
         viewportClampToInt(std::floor(minY)), viewportClampToInt(std::ceil(maxY))};
}

void planeHomography(const Matrix4x4& full, double h[3][3]) {
  // Row 2 is multiplied by z, which is 0 on the plane, and column 2 yields only depth, so both
  // drop out.
  const int rows[3] = {0, 1, 3}, cols[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) h[i][j] = full.m[rows[i]][cols[j]];
  }
}

double adjugate3x3(const double h[3][3], double adj[3][3]) {
  adj[0][0] = h[1][1] * h[2][2] - h[1][2] * h[2][1];
  adj[0][1] = h[0][2] * h[2][1] - h[0][1] * h[2][2];
  adj[0][2] = h[0][1] * h[1][2] - h[0][2] * h[1][1];
  adj[1][0] = h[1][2] * h[2][0] - h[1][0] * h[2][2];
  adj[1][1] = h[0][0] * h[2][2] - h[0][2] * h[2][0];
  adj[1][2] = h[0][2] * h[1][0] - h[0][0] * h[1][2];
  adj[2][0] = h[1][0] * h[2][1] - h[1][1] * h[2][0];
  adj[2][1] = h[0][1] * h[2][0] - h[0][0] * h[2][1];
  adj[2][2] = h[0][0] * h[1][1] - h[0][1] * h[1][0];
  // Expands along the first row, reusing the cofactors in the adjugate's first column. For
  // diagonal 2, 3, 1 the adjugate is diagonal 3, 2, 6 and the determinant 6.
  return h[0][0] * adj[0][0] + h[0][1] * adj[1][0] + h[0][2] * adj[2][0];
}

bool unprojectToPlane(const Matrix4x4& full, double x, double y, double& outX, double& outY) {
  // A point (u, v) of the plane maps to [u v 1] x H divided by its w.
  // Solving [X Y 1] = [u v 1] x H / w asks for the inverse of H; its
  // adjugate is enough: the common factor 1 / det cancels in the division
  // by the third coordinate.
  double h[3][3], adj[3][3];
  planeHomography(full, h);
  const double det = adjugate3x3(h, adj);
  // Relative to the size of the rows: a plane seen edge-on leaves only
  // rounding noise.
  double size = 1.0;
  // The determinant never exceeds the product of the row lengths in magnitude, so the ratio tested
  // below does not depend on the matrix's scale.
  for (const auto& row : h) size *= std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
  if (!std::isfinite(det) || !(std::abs(det) > 1e-9 * size)) return false;
  const double p[3] = {x, y, 1.0};
  double q[3];
  // With h diagonal 2, 2, 1 and device point (10, 6), q is (20, 12, 4), giving the local point (5,
  // 3).
  for (int j = 0; j < 3; ++j) q[j] = p[0] * adj[0][j] + p[1] * adj[1][j] + p[2] * adj[2][j];
  if (q[2] == 0.0 || !std::isfinite(q[2])) return false;
  const double u = q[0] / q[2], v = q[1] / q[2];
  // The depth of the found point must lie in front of the eye.
  const double w = u * h[0][2] + v * h[1][2] + h[2][2];
  // Written as a negation so that a NaN w also fails; the outputs are assigned only on success.
  if (!(w > 0.0) || !std::isfinite(u) || !std::isfinite(v)) return false;
  outX = u;
  outY = v;
  return true;
}
