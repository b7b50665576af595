// render/surface/viewport_3d.h: Viewport3D, the perspective projection that
// applies to a subtree of 3D display objects (field of view, focal length,
// projection centre and the projection matrices), and the projection of
// rectangles and points through it. Device units are rasteriser units
// (pixels times the antialias factor `m_scale`); the matrices are rebuilt
// lazily, only while `m_valid` is clear. The display objects that own a
// viewport and find theirs live in the display list.
#pragma once

#include <cstdint>

#include "player/core/geometry.h"
#include "render/geom/matrix4x4.h"

class Viewport3D {
 public:
  static constexpr double kDefaultFieldOfView = 55.0;  // degrees

  // fieldOfView in degrees; scale the antialias factor; rect the stage in
  // twips (its centre becomes the projection centre). Left invalid, so the
  // first use recomputes the matrices.
  Viewport3D(double fieldOfView, const MATRIX& viewMatrix, std::int32_t scale, const SRECT& rect);
  // The default viewport: 55 degrees, scale 4, a 10000 x 10000 twip stage.
  Viewport3D();
  // Every field of other; when other's matrices were stale they are remade
  // for its size with an identity view. Left invalid.
  Viewport3D(const Viewport3D& other);
  Viewport3D& operator=(const Viewport3D&) = delete;
  virtual ~Viewport3D() = default;

  // Recomputes both matrices unless they are valid.
  void updateProjection(std::int32_t widthTwips, std::int32_t heightTwips, std::int32_t scale,
                        const MATRIX& viewMatrix);
  // Each (x, y, z, w) in place by m_projection; x and y divided by the
  // resulting w when it is not 0 (z never).
  void projectPoints(Vector4* points, std::int32_t count) const;

  // Perspective, the half-size device mapping and the centre.
  Matrix4x4 m_projection;
  float m_scale = 4;
  std::int32_t m_halfWidth = 0, m_halfHeight = 0;
  float m_centerX = 0, m_centerY = 0;              // pixels
  float m_deviceCenterX = 0, m_deviceCenterY = 0;  // device units
  double m_fieldOfView = 0;                        // radians
  float m_focalLength = 0;                         // device units
  // Perspective and the half-size scale, without the centre.
  Matrix4x4 m_perspective;
  // The depth range met by projections that record it.
  float m_minZ = 0, m_maxZ = 0;
  bool m_valid = false;
};

// projectRect3D flags.
inline constexpr std::uint32_t kProjectRecordDepth = 0x1;  // widen the viewport's z range

// The most points projectPolygon3D leaves: a quadrilateral cut by one plane.
inline constexpr std::int32_t kProjectedPolygonMax = 5;

// The corners of rectangle in (twips of the object's plane, z 0) mapped by
// world and cut at a twentieth of the focal length like projectRect3D, then
// projected to device units (x, y divided; z as the viewport leaves it) and
// clamped to +-2^26. Returns the point count, 0 when nothing is left.
std::int32_t projectPolygon3D(const Matrix4x4& world, const Viewport3D& viewport, const SRECT& in,
                              Vector4 out[kProjectedPolygonMax]);

// out = the device bounds of rectangle in (twips of the object's plane, z 0)
// mapped by world, the object's concatenated 3D matrix (which places the
// eye at the origin: z is the distance along the view), and then by the
// viewport's projection. The part nearer than a twentieth of the focal
// length is cut off first, so points at or behind the eye never divide;
// out is empty when nothing is left or in is empty. Coordinates are clamped
// to +-2^26 device units.
void projectRect3D(const Matrix4x4& world, Viewport3D& viewport, const SRECT& in, SRECT& out, std::uint32_t flags);

// The projective mapping of the plane z = 0 under full (local plane to
// device, before the division by w): rows x, y and 1 and columns x, y and w
// of full, so that [u v 1] x h is w times the device point [X Y 1].
void planeHomography(const Matrix4x4& full, double h[3][3]);
// adj = the adjugate of h (its inverse times its determinant); returns the
// determinant.
double adjugate3x3(const double h[3][3], double adj[3][3]);

// The point of the plane z = 0 that the projective matrix full (local plane
// to device, before the division by w) maps to device (x, y): local (x, y)
// out. False when the plane is seen edge-on there or the point lies behind
// the eye.
[[nodiscard]] bool unprojectToPlane(const Matrix4x4& full, double x, double y, double& outX, double& outY);
