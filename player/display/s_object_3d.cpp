// player/display/s_object_3d.cpp: display objects with a 3D transform: their
// 3D state, the perspective they are seen through (their own, an
// ancestor's, or the stage root's default), the matrix from their twips to
// the viewport's projection space, their projected bounds and the mapping
// of a hit-test point onto their plane. The projection space is device
// units centred on the projection centre with the eye at the origin; the
// viewport's projection takes it to device units.
#include <cmath>

#include "player/core/core_player.h"
#include "player/display/display_list.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "player/swf/s_character.h"
#include "player/swf/script_player.h"
#include "player/swf/script_thread.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/cached_surface.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"

namespace {

// Device units per twip in depth: the antialias factor of the object's
// bitmap surface, else of its stage, over 20.
float sobject3DDepthFactor(const SObject& o) {
  // An antialias factor of 4 gives 4 / 20 = 0.2, the same value as the fallback for an object with
  // neither a bitmap surface nor a display list.
  if (const SubDisp* surface = o.extra().bitmapSurface) return float(surface->antialias()) / 20.0f;
  if (const DisplayList* displayList = o.getDisplayList()) return float(displayList->antialias()) / 20.0f;
  return 0.2f;
}

// The frame of the movie whose timeline placed or runs the object (else its
// parent's), or 10000 x 10000 twips.
SRECT sobject3DMovieFrame(const SObject& o) {
  const ScriptThread* thread = o.m_thread;
  if (thread == nullptr && o.parent() != nullptr) thread = o.parent()->m_thread;
  // The object's own thread wins even if it has no player; in that case the parent's thread is not
  // tried and the fixed frame is returned.
  if (thread != nullptr && thread->m_player != nullptr) return thread->m_player->m_frameRect;
  return {0, 10000, 0, 10000};
}

// The stage root's default perspective, made on first use.
Viewport3D* sobject3DRootViewport(SObject& root) {
  SubDisp* surface = root.findSurface();
  const SRECT frame = sobject3DMovieFrame(root);
  MATRIX view;
  root.getViewMatrix(view);
  auto* viewport = new Viewport3D(Viewport3D::kDefaultFieldOfView, view, surface->antialias(), frame);
  viewport->updateProjection(frame.xmax - frame.xmin, frame.ymax - frame.ymin, surface->antialias(), view);
  // The root now owns the viewport, so the next findViewport3D returns it from m_viewport and does
  // not build another.
  root.setPerspectiveProjection(viewport);
  return viewport;
}

// Moves a chain ending in device units into the projection space of
// viewport (nothing without one).
void sobject3DToViewport(Matrix4x4& out, const Viewport3D* viewport) {
  if (viewport != nullptr) {
    // The projection centre at depth 0 ends up at (0, 0, focal length), straight ahead of the eye.
    // Chains built with different viewports therefore lie in different spaces and must not be
    // mixed.
    out.translation(-viewport->m_deviceCenterX, -viewport->m_deviceCenterY, viewport->m_focalLength, false);
  }
}

// The chain of the object a bitmap capture draws: its transform (the draw
// matrix, to the bitmap's device units) and no ancestors; the capture's
// perspective sees it without a view transform.
void sobject3DCaptureRootChain(const SObject& root, Matrix4x4& out, const Viewport3D* viewport) {
  const float depth = sobject3DDepthFactor(root);
  if (const Surface3D* state = root.surface3D()) {
    // Only depth is scaled here. The draw matrix has already taken x and y to device units, and
    // scaling them again would shrink the picture.
    Matrix4x4 depthScale;
    depthScale.setDiagonal(1.0f);
    depthScale.m[2][2] = depth;
    out = state->m_matrix;
    out.multiply(depthScale);
  } else {
    out.setDiagonal(1.0f);
    out.setFromMatrix(root.m_matrix, depth);
  }
  sobject3DToViewport(out, viewport);
}

// out = the object's twips to the projection space of viewport.
bool sobject3DChain(SObject& o, Matrix4x4& out, const Viewport3D* viewport) {
  // Recursion climbs from 3D object to 3D object and ends either at the capture root or at a level
  // with no 3D above it. A failure at any level is passed back as false.
  if (SObject* root = o.captureRoot()) {
    if (root == &o) {
      sobject3DCaptureRootChain(o, out, viewport);
      return true;
    }
    if (!o.hasMatrix3D()) {
      // Flat objects lie in the plane of the nearest 3D ancestor within the
      // drawn subtree, else in the drawn object's.
      MATRIX m = o.m_matrix;
      SObject* anchor = o.parent();
      // captureRoot has found root at or above this object, so the walk meets it before running
      // out of parents. The anchor's own matrix is left out of m because the anchor's chain
      // already contains it.
      for (; anchor != root && !anchor->hasMatrix3D(); anchor = anchor->parent()) {
        MATRIX own = anchor->m_matrix;
        matrixConcat(m, own, m);
      }
      Matrix4x4 chain;
      if (!sobject3DChain(*anchor, chain, viewport)) return false;
      out.setDiagonal(1.0f);
      // No depth factor is passed for the flat part; the level where the recursion ended has put
      // it into chain.
      out.setFromMatrix(m);
      out.multiply(chain);
      return true;
    }
  }
  if (o.hasMatrix3D()) {
    SObject* parent = o.parent();
    // An uncaptured 3D object without a parent never gets here through getConcatenatedMatrix3D,
    // which handles that case before calling this function.
    if (parent == nullptr) return false;
    Matrix4x4 parentChain;
    if (!sobject3DChain(*parent, parentChain, viewport)) return false;
    // The left operand acts first: a point goes through the object's own matrix, then through
    // everything above it. Swapping the two would turn the object about its ancestors' axes.
    out = o.surface3D()->m_matrix;
    out.multiply(parentChain);
    return true;
  }
  MATRIX m = o.m_matrix;
  if (SObject* ancestor3D = o.findAncestor3D()) {
    // Flat objects inside a 3D object lie in its plane.
    for (SObject* a = o.parent(); a != ancestor3D; a = a->parent()) {
      MATRIX own = a->m_matrix;
      matrixConcat(m, own, m);
    }
    Matrix4x4 chain;
    if (!sobject3DChain(*ancestor3D, chain, viewport)) return false;
    out.setDiagonal(1.0f);
    out.setFromMatrix(m);
    out.multiply(chain);
    return true;
  }
  MATRIX ancestors;
  SObject::concatAncestorTransform(o, ancestors);
  matrixConcat(m, ancestors, m);
  out.setDiagonal(1.0f);
  if (viewport == nullptr) {
    out.setFromMatrix(m, sobject3DDepthFactor(o));
    return true;
  }
  MATRIX view, inverse;
  o.getViewMatrix(view);
  // The view is taken out after the ancestors' transforms and before the shift to the eye, so the
  // order of these steps matters. A view that cannot be inverted fails the chain.
  if (!matrixInvert(view, inverse, true)) return false;
  matrixConcat(m, inverse, m);
  out.setFromMatrix(m, sobject3DDepthFactor(o));
  sobject3DToViewport(out, viewport);
  return true;
}

// The bounding rectangle of rect's corners under m, rounded to integers.
void sobject3DTransformRectFlat(const Matrix4x4& m, const SRECT& rect, SRECT& out) {
  // An empty rect gives an empty result instead of a box around its meaningless corners.
  rectSetEmpty(out);
  if (rectIsEmpty(rect)) return;
  const float xs[4] = {float(rect.xmin), float(rect.xmax), float(rect.xmax), float(rect.xmin)};
  const float ys[4] = {float(rect.ymin), float(rect.ymin), float(rect.ymax), float(rect.ymax)};
  for (int i = 0; i < 4; ++i) {
    Vector4 p;
    m.transformPoint({xs[i], ys[i], 0.0f, 1.0f}, p);
    // The clamp comes before the cast because converting an out-of-range floating value to int32
    // is undefined. A NaN also ends up in range, as 1e9, since fmin returns its other argument.
    const SPOINT q{std::int32_t(std::rint(std::fmax(-1e9, std::fmin(1e9, p.x)))),
                   std::int32_t(std::rint(std::fmax(-1e9, std::fmin(1e9, p.y))))};
    rectUnionPoint(q, out);
  }
}

// The limits of 2e9 lie just inside the int32 range of about 2.147e9, so huge values saturate.
// Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2.
std::int32_t sobject3DRoundToInt(double v) { return std::int32_t(std::rint(std::fmax(-2e9, std::fmin(2e9, v)))); }

// The object's full mapping from its plane to device units.
bool sobject3DPlaneToDevice(SObject& o, Matrix4x4& out) {
  // With no viewport at all the chain is used unprojected.
  Viewport3D* viewport = o.findViewport3D();
  if (!o.getConcatenatedMatrix3D(out, nullptr, viewport)) return false;
  if (viewport != nullptr) out.multiply(viewport->m_projection);
  return true;
}

}  // namespace

bool SObject::hasMatrix3D() const { return surface3D() != nullptr; }

// The 3D state hangs on the bitmap surface, so an object without such a surface counts as flat. A
// non-null result also implies that bitmapSurface is non-null, which getConcatenatedMatrix3D
// relies on.
Surface3D* SObject::surface3D() const {
  const SubDisp* surface = m_extra->bitmapSurface;
  return surface != nullptr ? surface->m_surface3D : nullptr;
}

// keep2D counts only when the state is first created; an existing 3D matrix is returned untouched.
// With it, the new matrix starts from the 2D one, so the object keeps its place and scale on
// becoming 3D.
Surface3D& SObject::ensureMatrix3D(bool keep2D) {
  coreplayer::Surface* surface = &ensureDrawSurface();
  if (surface->m_surface3D == nullptr) {
    // Drawn through its surface from now on.
    surface->m_state.mode |= coreplayer::Surface::kModeThreeD;
    surface->m_surface3D = new Surface3D(surface);
    if (keep2D) {
      surface->m_surface3D->m_matrix.setFromMatrix(m_matrix);
      surface->m_surface3D->m_decomposed = false;
    }
    surface->m_redraw = true;
    invalidate(kContentChanged);
  }
  return *surface->m_surface3D;
}

void SObject::write2DTransformInto3D(const MATRIX& m) {
  Surface3D* state = surface3D();
  if (state == nullptr) return;
  // The depth translation is read before the reset, since a 2D matrix cannot supply it. An object
  // at depth 300 stays at 300 while its tilt out of the plane is dropped.
  const float depth = state->m_matrix.m[3][2];
  state->m_matrix.setDiagonal(1.0f);
  state->m_matrix.setFromMatrix(m);
  state->m_matrix.m[3][2] = depth;
  // The matrix was written directly, so the state must not be taken as decomposed any more.
  state->m_decomposed = false;
  if (state->m_owner != nullptr) state->m_owner->m_redraw = true;
}

// Returns the capture root only for that object and its descendants, and null for everything
// outside the drawn subtree. An object on no display list uses the player's.
SObject* SObject::captureRoot() const {
  const DisplayList* displayList = getDisplayList();
  if (displayList == nullptr) displayList = static_cast<const DisplayList*>(m_player->m_displayList);
  if (displayList == nullptr || displayList->m_captureRoot == nullptr) return nullptr;
  for (const SObject* o = this; o != nullptr; o = o->m_parent) {
    if (o == displayList->m_captureRoot) return displayList->m_captureRoot;
  }
  return nullptr;
}

SObject* SObject::findAncestor3D() const {
  // The search starts at the parent, so an object's own 3D state does not count.
  for (SObject* a = m_parent; a != nullptr; a = a->m_parent) {
    if (a->hasMatrix3D()) return a;
  }
  return nullptr;
}

// The nearest perspective wins, starting with the object's own. Null is returned only when no
// object on the way up has one and the chain holds no root clip. The call can create the root's
// default, so it is not a pure query.
Viewport3D* SObject::findViewport3D() {
  for (SObject* o = this; o != nullptr; o = o->m_parent) {
    if (o->m_viewport != nullptr) return o->m_viewport;
    if (o->m_characterType == kCharRootClip) return sobject3DRootViewport(*o);
  }
  return nullptr;
}

void SObject::setPerspectiveProjection(Viewport3D* viewport) {
  // Setting the same pointer again must do nothing, or the delete below would free the viewport
  // just stored. Otherwise the object takes ownership, and pointers to the old viewport obtained
  // earlier become invalid. Passing null makes the object fall back to an ancestor's perspective.
  if (viewport == m_viewport) return;
  Viewport3D* previous = m_viewport;
  m_viewport = viewport;
  delete previous;
}

void SObject::createPerspectiveProjection() {
  // Without a player there is no frame to build from, and the current perspective stays in place.
  if (m_thread == nullptr || m_thread->m_player == nullptr) return;
  MATRIX view;
  getViewMatrix(view);
  const std::int32_t scale = m_surface != nullptr ? m_surface->antialias() : 4;
  setPerspectiveProjection(
      new Viewport3D(Viewport3D::kDefaultFieldOfView, view, scale, m_thread->m_player->m_frameRect));
}

void SObject::getViewMatrix(MATRIX& out) const {
  // The factor 20 undoes a twips-to-pixels scale: a device matrix scaling by 1/20 gives an overall
  // scale of 1. Without a display list the plain scale of 20 is the result.
  matrixSetFloatScale(20.0f, 20.0f, out);
  const DisplayList* displayList = getDisplayList();
  if (displayList == nullptr) displayList = static_cast<const DisplayList*>(m_player->m_displayList);
  if (displayList == nullptr) return;
  const std::int32_t a = displayList->antialias();
  MATRIX scale = out, device;
  displayList->getDeviceMatrix(device);
  matrixConcat(scale, device, out);
  // Only the offset is multiplied by the antialias factor, not the scale: an offset of 10 at
  // factor 4 becomes 40.
  out.tx = wrapMul(out.tx, a);
  out.ty = wrapMul(out.ty, a);
}

// The result is false when no matrix could be built, but also when point lies outside the object's
// known quad; in the second case out is still filled.
bool SObject::getConcatenatedMatrix3D(Matrix4x4& out, const SPOINT* point, const Viewport3D* viewport) {
  out.setDiagonal(1.0f);
  // A detached object has no ancestors to go through, so its own matrix is just scaled to device
  // units, by 0.2 at antialias 4. It is not shifted into the viewport's space. A parentless
  // capture root takes the normal chain instead.
  if (m_parent == nullptr && captureRoot() != this) {
    Surface3D* state = surface3D();
    if (state == nullptr) return false;
    const float f = float(m_extra->bitmapSurface->antialias()) / 20.0f;
    out = state->m_matrix;
    out.scale(f, f, f, false);
    return true;
  }
  if (!sobject3DChain(*this, out, viewport)) return false;
  Surface3D* state = surface3D();
  // Empty quad bounds mean there is nothing to test against, so the point is accepted.
  if (point != nullptr && state != nullptr && !rectIsEmpty(state->m_quadBounds)) {
    return rectPointIn(state->m_quadBounds, *point);
  }
  return true;
}

// Grows rect rather than replacing it, so the caller must initialise it. Both the flat bounds and
// the projected ones go in, followed by those of the children.
void SObject::computeBounds3D(const MATRIX& parentMatrix, SRECT& rect) {
  MATRIX m, own = m_matrix, outer = parentMatrix;
  matrixConcat(own, outer, m);
  SRECT bounds;
  // m_deviceBounds is put back after computeDeviceBounds, so that measuring leaves the object's
  // recorded bounds as they were.
  const SRECT saved = m_deviceBounds;
  computeDeviceBounds(m, bounds);
  m_deviceBounds = saved;
  rectUnion(rect, bounds, rect);
  Viewport3D* viewport = nullptr;
  // findViewport3D comes last in the condition so that flat or empty objects do not cause a
  // default perspective to be made.
  if (!rectIsEmpty(bounds) && hasMatrix3D() && (viewport = findViewport3D()) != nullptr) {
    Matrix4x4 world;
    DisplayList* displayList = getDisplayList();
    if (displayList != nullptr && getConcatenatedMatrix3D(world, nullptr, viewport)) {
      surface3D()->m_worldMatrix = world;
      SRECT local, projected;
      rectSetEmpty(local);
      getLocalBounds(true, local);
      projectRect3D(world, *viewport, local, projected, 0);
      if (!rectIsEmpty(projected)) {
        // Device units to pixels, then back through the stage to twips.
        const double s = viewport->m_scale > 0 ? viewport->m_scale : 1.0;
        // Rounding outwards keeps partly covered pixels: at scale 4, edges 5 and 9 become 1 and 3.
        const SRECT pixels{sobject3DRoundToInt(std::floor(projected.xmin / s)),
                           sobject3DRoundToInt(std::ceil(projected.xmax / s)),
                           sobject3DRoundToInt(std::floor(projected.ymin / s)),
                           sobject3DRoundToInt(std::ceil(projected.ymax / s))};
        MATRIX device, inverse;
        displayList->getDeviceMatrix(device);
        if (matrixInvert(device, inverse, true)) {
          SRECT twips;
          matrixTransformRect(inverse, pixels, twips);
          rectUnion(rect, twips, rect);
        }
      }
    }
  }
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    SRECT childRect;
    rectSetEmpty(childRect);
    child->computeBounds3D(m, childRect);
    rectUnion(rect, childRect, rect);
  }
}

// Adds to out without clearing it. The starting matrix depends on the arguments: with m, this
// object's matrix followed by m; without m but with project, the full chain; with neither, the
// object's matrix alone, which ends in the parent's space.
void SObject::getSubtreeBounds3D(const Matrix4x4* m, SRECT& out, bool excludeStrokes, bool project) {
  Surface3D* state = surface3D();
  if (state == nullptr) return;
  Viewport3D* viewport = findViewport3D();
  Matrix4x4 w = state->m_matrix;
  if (m != nullptr) {
    w.multiply(*m);
  } else if (project && !getConcatenatedMatrix3D(w, nullptr, viewport)) {
    return;
  }
  SRECT r;
  rectSetEmpty(r);
  if (m_characterType == kCharTextLine) {
    getTextLineBounds(r);
  } else {
    getLocalBounds(!excludeStrokes, r);
  }
  MATRIX unit;
  matrixSetFloatScale(1.0f, 1.0f, unit);
  for (SObject* child = m_firstChild; child != nullptr; child = child->m_nextSibling) {
    SRECT childRect;
    rectSetEmpty(childRect);
    // A 3D child has its own plane, so it is mapped separately and goes straight into out. Flat
    // children share this plane and are gathered in r in local twips, to be mapped once at the
    // end.
    if (child->hasMatrix3D()) {
      child->getSubtreeBounds3D(&w, childRect, excludeStrokes, project);
      rectUnion(out, childRect, out);
    } else {
      child->getSubtreeBounds(unit, childRect, false, excludeStrokes, true);
      rectUnion(r, childRect, r);
    }
  }
  // Bounds already added by 3D children stay in out even if this plane is empty.
  if (rectIsEmpty(r)) return;
  SRECT mapped;
  if (project && viewport != nullptr) {
    projectRect3D(w, *viewport, r, mapped, 0);
  } else {
    sobject3DTransformRectFlat(w, r, mapped);
  }
  rectUnion(out, mapped, out);
}

void SObject::getBoundsInWorld3D(SRECT& out, bool toStage, bool excludeStrokes) {
  rectSetEmpty(out);
  if (toStage) {
    getSubtreeBounds3D(nullptr, out, excludeStrokes, true);
    return;
  }
  if (m_parent != nullptr && !m_parent->hasMatrix3D()) {
    // Projected on the stage, then back into the parent's space.
    SRECT projected;
    rectSetEmpty(projected);
    getSubtreeBounds3D(nullptr, projected, excludeStrokes, true);
    MATRIX parentToStage, own = m_parent->m_matrix, ancestors, inverse;
    concatAncestorTransform(*m_parent, ancestors);
    matrixConcat(own, ancestors, parentToStage);
    // If the parent's transform cannot be inverted, out stays empty.
    if (matrixInvert(parentToStage, inverse, true)) matrixTransformRect(inverse, projected, out);
    return;
  }
  // Under a 3D parent, or with none, the object's own matrix already leads to the space asked for,
  // so no projection is applied.
  if (getDisplayList() != nullptr) getSubtreeBounds3D(nullptr, out, excludeStrokes, false);
}

void SObject::getChildBounds3D(const MATRIX& t, bool excludeStrokes, bool noProjection, SObject& child,
                               SRECT& out) {
  rectSetEmpty(out);
  SRECT projected;
  rectSetEmpty(projected);
  child.getSubtreeBounds3D(nullptr, projected, excludeStrokes, true);
  // The caller gets the projected rectangle as it is, and t is not used.
  if (noProjection) {
    out = projected;
    return;
  }
  MATRIX toStage, own = m_matrix, ancestors, inverse, back, outer = t;
  concatAncestorTransform(*this, ancestors);
  matrixConcat(own, ancestors, toStage);
  if (!matrixInvert(toStage, inverse, true)) return;
  // The projected rectangle first returns to this object's space, then goes through t; the reverse
  // order would apply t in the wrong space.
  matrixConcat(inverse, outer, back);
  matrixTransformRect(back, projected, out);
}

// rect is in q's own twips. The result is empty if q has no perspective or its chain fails.
void SObject::projectThroughAncestor3D(SObject& q, const SRECT& rect, SRECT& out) {
  rectSetEmpty(out);
  Viewport3D* viewport = q.findViewport3D();
  Matrix4x4 world;
  if (viewport == nullptr || !q.getConcatenatedMatrix3D(world, nullptr, viewport)) return;
  projectRect3D(world, *viewport, rect, out, 0);
}

void SObject::getStageBoundsUnder3D(SObject& q, SRECT& out) {
  rectSetEmpty(out);
  MATRIX m = m_matrix;
  // The walk stops short of q, because q's matrix is part of the chain that
  // projectThroughAncestor3D builds; including it here would apply it twice.
  for (SObject* a = m_parent; a != nullptr && a != &q; a = a->m_parent) {
    MATRIX own = a->m_matrix;
    matrixConcat(m, own, m);
  }
  SRECT local, inPlane;
  rectSetEmpty(local);
  getLocalBounds(true, local);
  if (rectIsEmpty(local)) return;
  matrixTransformRect(m, local, inPlane);
  projectThroughAncestor3D(q, inPlane, out);
}

// Turns p into a point in this object's own twips. On failure both p and t are left as they were,
// so the caller can still use them.
bool SObject::mapHitPointInto3D(RenderTransform& t, SPOINT& p) {
  Matrix4x4 full;
  if (!sobject3DPlaneToDevice(*this, full)) return false;
  double x = p.x, y = p.y;
  if (SObject* ancestor = findAncestor3D()) {
    // Inside a 3D object the search runs in that object's plane: back to
    // the device first.
    Matrix4x4 outer;
    if (!sobject3DPlaneToDevice(*ancestor, outer)) return false;
    Vector4 device;
    // p is in the ancestor's twips here, and projecting it gives the device position it came from.
    // Without a 3D ancestor p is used directly as a device position.
    outer.projectPoint({float(p.x), float(p.y), 0.0f, 1.0f}, device);
    x = device.x;
    y = device.y;
  }
  double u = 0, v = 0;
  // Reverses the full mapping by finding the point of the object's plane that appears at the
  // device position; when there is none to be had, the hit test fails.
  if (!unprojectToPlane(full, x, y, u, v)) return false;
  p = {sobject3DRoundToInt(u), sobject3DRoundToInt(v)};
  // The point is already local, so any transform left in t would be applied on top of the one just
  // undone.
  matrixSetIdentity(t.matrix, true);
  return true;
}
