// player/display/bitmap_data_ref.cpp: the record of shown script bitmaps and
// the drawing of their display objects.
#include "player/display/bitmap_data_ref.h"

#include <cmath>
#include <cstdlib>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/edge_builder.h"
#include "player/display/fill_matrices.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/bitmap/bitmap_copy.h"
#include "render/bitmap/bitmap_draw.h"
#include "render/gpu/canvas.h"
#include "render/raster/r_color.h"
#include "render/raster/raster_edges.h"
#include "render/raster/rasterizer.h"

// Ties display objects to the surfaces whose pixels they show, and draws those objects. The
// records register themselves with a surface, and a pixel change comes back through
// surfacePixelsChanged as a content invalidation of the display object. Drawing has two paths that
// both place the bitmap with snappedBitmapMatrix: blitBitmapObject copies pixels when the
// transform is 1:1, and buildBitmapImageDrawing makes a bitmap fill and quad edges for the
// rasteriser. Both take the pixels from shownBitmapOf, so a surface without pixels draws nothing.
BitmapDataRef::~BitmapDataRef() { release(); }

// The object is stored before the early return, so a repeated call redirects invalidation to the
// new object without taking a second reference.
void BitmapDataRef::attach(SObject* object) {
  m_object = object;
  if (m_surface == nullptr || m_attached) return;
  m_surface->addRef(this);
  m_attached = true;
}

// Gives back only a reference that attach took. Clearing the fields makes the destructor's later
// call do nothing, and an attach after this stores the object but registers nowhere.
void BitmapDataRef::release() {
  if (m_surface != nullptr && m_attached) m_surface->release(this);
  m_attached = false;
  m_surface = nullptr;
  m_object = nullptr;
}

void BitmapDataRef::surfacePixelsChanged(const SRECT&) {
  if (m_object != nullptr) m_object->invalidate(SObject::kContentChanged);
}

SurfaceDrawingBitmap::SurfaceDrawingBitmap(BitmapDataSurface* surface, SObject& owner)
    : m_surface(surface), m_owner(&owner) {
  // The surface is used without a null test here and in the destructor, so callers must pass a
  // real one.
  m_surface->addRef(this);
}

SurfaceDrawingBitmap::~SurfaceDrawingBitmap() { m_surface->release(this); }

// The copy registers with the same surface on its own, so each drawing holds a separate reference
// and invalidates its own owner.
DrawingBitmapRef* SurfaceDrawingBitmap::copyFor(SObject& owner) { return new SurfaceDrawingBitmap(m_surface, owner); }

SBitmapCore* SurfaceDrawingBitmap::bitmap() { return shownBitmapOf(m_surface); }

void SurfaceDrawingBitmap::surfacePixelsChanged(const SRECT&) { m_owner->invalidate(SObject::kContentChanged); }

BitmapDataRef* bitmapDataRefOf(const SObject& object) {
  const SCharacter* character = object.m_character;
  // typeData.object is read only once both the object and its character say bitmap image; the cast
  // then gives null for a record of another class.
  if (object.m_characterType != kCharBitmapImage || character == nullptr || character->type != kCharBitmapImage)
    return nullptr;
  return dynamic_cast<BitmapDataRef*>(character->typeData.object);
}

SBitmapCore* shownBitmapOf(BitmapDataSurface* surface) {
  if (surface == nullptr || !surface->isValid()) return nullptr;
  // A linked symbol wins over the surface's own canvas; blitBitmapObject makes the same choice
  // when it builds its view.
  if (SBitmapCore* symbol = surface->symbolBitmap()) return symbol;
  return surface->canvas() != nullptr ? surface : nullptr;
}

bool isPixelExactBitmapTransform(const MATRIX& matrix, std::int32_t antialias) {
  if (!matrixIsAxisAlignedPositive(matrix)) return false;
  constexpr double kTolerance = 0.000152587890625;  // 10 / 65536
  // A pixel is 20 twips and spans antialias units, so at antialias 4 the exact scale is 4 / 20 =
  // 0.2.
  const double exact = double(antialias) / 20.0;
  return std::fabs(matrixGetA(matrix) - exact) <= kTolerance && std::fabs(matrixGetD(matrix) - exact) <= kTolerance;
}

std::int32_t snapBitmapTranslation(std::int32_t t, std::int32_t antialias) {
  // Needs a power-of-two antialias for the mask to work. At 4, 5 becomes 7 and then 4, 6 becomes
  // 8, and -3 becomes -1 and then -4. The unsigned sum wraps instead of overflowing.
  return std::int32_t((std::uint32_t(t) + std::uint32_t(antialias / 2)) & ~std::uint32_t(antialias - 1));
}

MATRIX snappedBitmapMatrix(const MATRIX& matrix, std::int32_t pixelSnapping, std::int32_t antialias) {
  MATRIX out = matrix;
  if (antialias <= 1) return out;
  const bool snap = pixelSnapping == BitmapDataRef::kSnapAlways ||
                    (pixelSnapping == BitmapDataRef::kSnapAuto && isPixelExactBitmapTransform(matrix, antialias));
  if (!snap) return out;
  out.tx = snapBitmapTranslation(matrix.tx, antialias);
  out.ty = snapBitmapTranslation(matrix.ty, antialias);
  return out;
}

bool blitBitmapObject(SObject& object, RRasterizer& raster, const RenderTransform& t, RColor* clip) {
  BitmapDataRef* ref = bitmapDataRefOf(object);
  if (ref == nullptr || ref->surface() == nullptr) return true;
  BitmapDataSurface* surface = ref->surface();
  SBitmapCore* pixels = shownBitmapOf(surface);
  if (pixels == nullptr) return true;
  Canvas* target = raster.m_canvas;
  if (target == nullptr) return false;
  const std::int32_t aa = raster.m_antialias;
  // Snapping comes before the tests below, so a translation off the pixel grid can still qualify
  // for the copy; left unsnapped, it fails the remainder test of the non-GPU path.
  const MATRIX matrix = snappedBitmapMatrix(t.matrix, ref->pixelSnapping, aa);
  const SObjectExtra& extra = object.extra();
  const bool plain = t.colorTransform.flags == 0 && !t.hasLayers() && clip == nullptr && extra.clipDepth == 0 &&
                     (object.m_flags & SObject::kIsMask) == 0 && extra.blendMode <= SObjectExtra::kBlendNormal;
  if (!plain || !isPixelExactBitmapTransform(matrix, aa)) return false;
  // A GPU target draws the surface's texture copy, after what is attached.
  if (IGPUCompositing* gpu = target->getGPUCompositing()) {
    Canvas* copy = surface->getGpuCopy();
    if (copy == nullptr) return false;
    raster.flushBlendSurface();
    const SRECT whole = {0, copy->width, 0, copy->height};
    const SRECT destination = {matrix.tx / aa, matrix.tx / aa + copy->width, matrix.ty / aa,
                               matrix.ty / aa + copy->height};
    return gpu->blitSurface(whole, destination, copy, nullptr);
  }
  // Small formats, and translations between device pixels, are drawn the
  // general way.
  if (raster.m_format < 4 || matrix.tx % aa != 0 || matrix.ty % aa != 0) return false;
  BitmapBitsView view = surface->symbolBitmap() != nullptr ? BitmapBitsView(pixels) : BitmapBitsView(surface->canvas());
  if (!view.isValid() || view.m_format < 4) return false;

  // The rasteriser's clip is in supersampled units; dividing by the antialias factor gives the
  // device pixels that the copy works in.
  const SRECT clipPixels = {raster.m_clip.xmin / aa, raster.m_clip.xmax / aa, raster.m_clip.ymin / aa,
                            raster.m_clip.ymax / aa};
  const SPOINT at = {matrix.tx / aa, matrix.ty / aa};
  SRECT destination = {at.x, at.x + view.m_width, at.y, at.y + view.m_height};
  // Entirely outside the clip counts as done, and returning here leaves the attached edges
  // unpainted for later.
  if (!rectTestOverlap(destination, clipPixels)) return true;
  // What lies under the bitmap is painted first: the copy goes over it.
  if (target->lock(&raster.m_lockRect)) {
    raster.m_baseAddr = target->getBaseAddress();
    raster.m_rowBytes = target->getRowBytes();
    raster.paintAll();
    target->unlock(true);
  }
  raster.beginEdges();
  raster.m_targetValid = 1;
  rectIntersect(destination, clipPixels, destination);
  // The clipped destination is moved back into bitmap coordinates. A bitmap 100 wide at x = -30
  // with a clip of 0 to 50 gives destination 0 to 50 and source 30 to 80.
  const SRECT source = {destination.xmin - at.x, destination.xmax - at.x, destination.ymin - at.y,
                        destination.ymax - at.y};
  // An opaque bitmap replaces what is under it; a transparent one is
  // composited over it.
  const bool opaque = view.m_format != kCanvasArgb32Premultiplied;
  (void)copyPixels(view, target, source, {destination.xmin, destination.ymin}, nullptr, nullptr, opaque, nullptr);
  return true;
}

void buildBitmapImageDrawing(SObject& object, const RenderTransform& t) {
  BitmapDataRef* ref = bitmapDataRefOf(object);
  SBitmapCore* bitmap = ref != nullptr ? shownBitmapOf(ref->surface()) : nullptr;
  if (bitmap == nullptr || bitmap->m_width <= 0 || bitmap->m_height <= 0) return;
  RRasterizer* raster = object.getRasterizer();
  const DisplayList* displayList = object.getDisplayList();
  // Snapping has to use the grid the edges are rasterised on, so the rasteriser's factor comes
  // first, then the display list's, and 1 leaves the matrix unsnapped.
  const std::int32_t aa = raster != nullptr ? raster->m_antialias : displayList != nullptr ? displayList->antialias() : 1;
  const MATRIX matrix = snappedBitmapMatrix(t.matrix, ref->pixelSnapping, aa);

  auto* colour = new RColor(raster);
  colour->m_depth = 1;
  MATRIX bitmapMatrix;
  // 20 in 16.16 fixed point: one bitmap pixel covers 20 twips of the object's space, matching the
  // area below.
  matrixSetScale(20 << 16, 20 << 16, bitmapMatrix);
  colour->setBitmapFill(t.colorTransform, bitmap, bitmapMatrix, true, ref->smoothing != 0);
  // The fill gets the same snapped matrix as the corners, which keeps the pixels aligned with the
  // quad's edges.
  if (colour->m_type == kColorBitmap) setupBitmapMatrix(*colour, matrix, nullptr, aa, object.player().usesSwf8Rules());
  colour->m_next = object.m_colors;
  object.m_colors = colour;

  // In twips, x bounds first: a 100 by 50 bitmap gives 0 to 2000 and 0 to 1000.
  const SRECT area = {0, bitmap->m_width * 20, 0, bitmap->m_height * 20};
  SPOINT corners[4];
  for (std::int32_t i = 0; i < 4; ++i) {
    SPOINT p;
    rectGetPoint(area, i, p);
    matrixTransformPoint(matrix, p, corners[i]);
  }
  REdge quad[4];
  const std::int32_t count = buildQuadEdges(corners, colour, quad);
  // Each edge is put at the head of the list, so walking backwards leaves quad[0] first. Only the
  // count returned by buildQuadEdges is used, not all four slots.
  for (std::int32_t i = count - 1; i >= 0; --i) {
    REdge* edge = allocEdge();
    *edge = quad[i];
    // Must follow the copy, which overwrites next along with the other fields.
    edge->next = object.m_edges;
    object.m_edges = edge;
  }
}
