// render/surface/surface_3d.h: Surface3D, the 3D state of a display object
// that script gave a 3D transform: its local 4 x 4 matrix (twips), the
// rotation and scale that matrix was decomposed into, the concatenated
// matrix stored by the last 3D bounds walk and the projected rectangles.
// Owned by the object's bitmap surface (the SubDisp that holds it); the
// perspective it is seen through is a Viewport3D found by the display list.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/geometry.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/perspective_quad.h"

class SubDisp;

class Surface3D {
 public:
  // Identity matrices, rotation 0, scale 1, decomposed, empty rectangles.
  explicit Surface3D(SubDisp* owner);
  Surface3D(const Surface3D&) = delete;
  Surface3D& operator=(const Surface3D&) = delete;
  virtual ~Surface3D();

  // Angles in radians (stored in degrees) and scales; marks the fields as
  // describing m_matrix.
  void setRotationScale(const double rotationRadians[3], const double scale[3]);

  // Compared with 1 by the composition helpers of cached surfaces.
  std::uint32_t m_state = 0;
  Matrix4x4 m_matrix;       // local to parent, twips
  Matrix4x4 m_worldMatrix;  // stored by the 3D bounds walk
  double m_rotationX = 0, m_rotationY = 0, m_rotationZ = 0;  // degrees
  double m_scaleX = 1, m_scaleY = 1, m_scaleZ = 1;
  bool m_decomposed = true;
  SubDisp* m_owner;
  // The projected quad's bounds (empty when nothing was left), and those
  // united with the projected children.
  SRECT m_projectedBounds;
  SRECT m_quadBounds;
  // Where the cache goes on the surface the object draws into, set by the
  // update: the projected outline (x, y pairs, device units) and the mapping
  // of cache pixels to device units ([u v 1] x m = w [X Y 1]).
  float m_outline[2 * 5] = {};
  std::int32_t m_outlineCount = 0;
  double m_texelToDevice[3][3] = {};
  // The textured quad that draws the cache (made on first use).
  std::unique_ptr<PerspectiveQuad> m_quad;
};
