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
#include "render/filters/surface_filter.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/perspective_quad.h"

class RColor;
class RRasterizer;
class SubDisp;
struct ClipLayerList;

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
  // The owner surface's filter bounds: its content bounds aligned out to
  // its anti-alias factor (an empty one becomes (0, 0, 0, 0)), grown by
  // each filter's reach in list order (in the surface's units) when the
  // content has width and height; rect grows by the same filters in units
  // of scale (rounded). Always true.
  virtual bool growByFilters(float scale, SRECT& rect, const FilterScale& filterScale);

  // 1 when the object has a 3D child and filters or a blend mode of 2 or
  // more: its cache holds its children's quads and is composited flat.
  std::uint32_t m_flattened = 0;
  Matrix4x4 m_matrix;       // local to parent, twips
  Matrix4x4 m_worldMatrix;  // stored by the 3D bounds walk
  double m_rotationX = 0, m_rotationY = 0, m_rotationZ = 0;  // degrees
  double m_scaleX = 1, m_scaleY = 1, m_scaleZ = 1;
  bool m_decomposed = true;
  // Not flattened, and its children are 3D: its cache holds its own drawing
  // only, and each child draws its own quad.
  bool m_hasOwnQuad = false;
  // Set by every update; cleared when the quad is drawn, or skipped off the
  // clip or with nothing projected.
  bool m_drawPending = false;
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

  // What the GPU draws the quad with, stored with the projection: the
  // plane's twips to eye space (device units, the eye at the origin), the
  // viewport's projection to device units, the quad in the plane's twips
  // (the drawn canvas's extent), the offset of the surface drawn into
  // (device units), the drawn canvas's size in pixels, the viewport's
  // device units a twip and its focal length.
  Matrix4x4 m_modelView;
  Matrix4x4 m_projection;
  SRECT m_quadRect{0, 0, 0, 0};
  float m_offsetX = 0, m_offsetY = 0;
  std::int32_t m_textureWidth = 0, m_textureHeight = 0;
  float m_projectionScale = 0, m_projectionDistance = 0;
};

// Draws the 3D object's quad into the rasteriser's target: the target's GPU
// draws it when it can and the drawn canvas of the object's surface is a
// GPU texture; otherwise the quad is attached as a perspective bitmap fill
// (cx, inside the clip fill and the layers), and on a GPU-composited target
// flushed at once. False when nothing was drawn.
bool drawPerspectiveQuad(Surface3D& state, RRasterizer& raster, const ColorTransform& cx, RColor* clip,
                         const ClipLayerList* layers);
