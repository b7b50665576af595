// render/surface/perspective_quad.h: PerspectiveQuad, the textured quad
// through which the cache of a 3D display object is composited: the
// projected outline becomes line edges of the target rasteriser, bound to a
// perspective bitmap fill that reads the cache canvas through the inverse of
// the projection (so the texture stays right however far the plane is
// turned). The fill, its edges and the bitmap over the canvas live until
// the next draw or release. Player thread.
#pragma once

#include <cstdint>
#include <memory>

#include "player/core/geometry.h"
#include "render/raster/raster_edges.h"

class Canvas;
class RColor;
class RRasterizer;
class SBitmapCore;
struct ClipLayerList;
struct Vector4;

// The U, V and W coefficients of a perspective bitmap fill (see the fill
// record): for the device pixel (x, y) the fill samples the texel
// (U / W, V / W) in 16.16, U = uX x + uY y + uC and likewise V and W.
// texelToDevice maps a point of the texture (pixels, (0, 0) its top-left
// corner) to device units: [u v 1] x texelToDevice = w [X Y 1]; antialias
// is the number of device units a pixel. Pixel and texel centres lie half a
// unit inside their squares. False when the mapping cannot be inverted.
bool perspectiveFillCoefficients(const double texelToDevice[3][3], std::int32_t antialias, float out[9]);

class PerspectiveQuad {
 public:
  // A quad clipped against the four +-16382 lines keeps at most this many
  // points of a five-point outline.
  static constexpr std::int32_t kMaxPoints = 9;

  PerspectiveQuad();
  ~PerspectiveQuad();
  PerspectiveQuad(const PerspectiveQuad&) = delete;
  PerspectiveQuad& operator=(const PerspectiveQuad&) = delete;

  // Attaches the outline (count points of x, y in device units) filled with
  // the width x height pixels of cache through texelToDevice, coloured by cx,
  // inside the clip fill (null: none) and the layers. False when there is
  // nothing to draw (no pixels, an outline of less than three points, or a
  // mapping that cannot be inverted).
  bool draw(RRasterizer& parent, Canvas* cache, std::int32_t width, std::int32_t height,
            const double texelToDevice[3][3], const float* outlineXY, std::int32_t count, const ColorTransform& cx,
            RColor* clip, const ClipLayerList* layers);
  // Frees the fill (before the canvas it reads goes).
  void release();

 private:
  RColor* m_fill = nullptr;
  REdge m_edges[kMaxPoints]{};
  std::unique_ptr<SBitmapCore> m_bitmap;
};
