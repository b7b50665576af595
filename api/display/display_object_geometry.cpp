// api/display/display_object_geometry.cpp: hit tests, bounds and point
// conversions of a display object. Script values are pixels; the player
// works in twips (x 20, truncated toward zero unless noted), and results are
// new Point, Rectangle and Vector3D objects in pixels.
#include <cmath>

#include "api/display/display_object.h"
#include "api/display/geom/geometry_objects.h"
#include "gc/arm_numeric.h"
#include "player/core/core_player.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/player_display_properties.h"
#include "player/display/render_transform.h"
#include "player/display/s_object.h"
#include "render/geom/matrix4x4.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "render/surface/viewport_3d.h"

namespace zemplar {

namespace {

// Answers where a display object lies: whether a point or another object meets it, what box it
// fills in a chosen coordinate space, and how points map between its own space and the stage.
// Script points are scaled to twips, carried through the player's node transforms and divided by
// 20 again for the result. Flat nodes are measured with 2D matrices; a node with a Surface3D is
// measured in device space and brought back through the inverse device matrix, unless the box is
// wanted in its own space. The constants select the kind of bounds and the direction of a point
// conversion.
constexpr std::int32_t kGeometryBoundsWithStrokes = 0;  // getBounds
constexpr std::int32_t kGeometryBoundsEdges = 1;        // getRect
constexpr std::int32_t kLocalToGlobal = 0;
constexpr std::int32_t kGlobalToLocal = 1;

RectangleObject* newRectangleOf(PlayerToplevel* toplevel, double x, double y, double width, double height) {
  return static_cast<RectangleObject*>(toplevel->constructWithFormat<"nnnn">(
      toplevel->playerClass(RectangleClass::kPlayerClassId), x, y, width, height));
}

// Device units of the node's stage to stage twips.
void deviceRectToStage(const DisplayList& displayList, const SRECT& device, SRECT& out) {
  // Emptied first, so an empty input or a device matrix without an inverse leaves an empty result.
  rectSetEmpty(out);
  if (rectIsEmpty(device)) return;
  // Undoes the antialias enlargement: at factor 4, f is 0.25 and scales 400 down to 100. A factor
  // of zero or less counts as 1, which avoids dividing by zero.
  const float f = 1.0f / float(displayList.antialias() > 0 ? displayList.antialias() : 1);
  MATRIX scale, deviceMatrix, inverse, toStage;
  matrixSetFloatScale(f, f, scale);
  displayList.getDeviceMatrix(deviceMatrix);
  if (!matrixInvert(deviceMatrix, inverse, true)) return;
  matrixConcat(scale, inverse, toStage);
  matrixTransformRect(toStage, device, out);
}

}  // namespace

// Has three modes: box against box when usePoint is false, point against box, and, with shapeFlag,
// point against the drawn content through the same search that collects objects under a point.
bool DisplayObject::_hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other) {
  SObject* node = m_node;
  if (node == nullptr) return false;
  CorePlayer& player = node->player();
  if (!usePoint) {
    playerToplevel()->checkNull(other, "hitTestObject");
    // An object without a node has no bounds to meet.
    SObject* otherNode = other->node();
    if (otherNode == nullptr) return false;
    SRECT own, theirs;
    playerGetGlobalBounds(player, node, own, false);
    playerGetGlobalBounds(player, otherNode, theirs, false);
    // Compares global bounding boxes, so two objects can meet here although their drawn shapes do
    // not touch.
    return !rectIsEmpty(own) && rectTestOverlap(theirs, own);
  }
  const SPOINT p{pixelsToTwips(x), pixelsToTwips(y)};
  if (!shapeFlag) {
    // The point lies in the main movie's root space, which is stage space.
    SRECT bounds;
    playerGetGlobalBounds(player, node, bounds, false);
    return !rectIsEmpty(bounds) && rectPointIn(bounds, p);
  }
  // The shape search needs a stage and a parent; a node at the top of its tree reports no hit.
  if (playerCore()->getStage() == nullptr || node->parent() == nullptr) return false;
  SPOINT device = p;
  if (DisplayList* displayList = node->getDisplayList()) {
    playerLocalToGlobal(player, displayList->root(), device, true);
    const std::int32_t a = displayList->antialias();
    device = {wrapMul(device.x, a), wrapMul(device.y, a)};
  }
  RenderTransform parent;
  SObject::concatAncestorTransform(*node, parent.matrix);
  // Only the existence of a hit matters, so no collector is passed. The answer is stored because
  // the layer records must be freed before returning.
  const bool hit = node->findObjectsAt(parent, device, false, nullptr) != nullptr;
  parent.freeLayerRecords();
  return hit;
}

// Needs a non-null node, which boundsToRectangle ensures. A false result means the bounds are
// empty.
bool DisplayObject::computeBounds(SObject* target, SRECT& out, std::int32_t kind) {
  rectSetEmpty(out);
  SObject* node = m_node;
  CorePlayer& player = node->player();
  const bool excludeStrokes = kind == kGeometryBoundsEdges;
  if (Surface3D* state = node->surface3D()) {
    if (target == node) {
      // In the object's own space its 3D matrix must not count, so it is replaced for the
      // measurement and put back straight after. An early return in between would leave the object
      // with the wrong transform.
      const Matrix4x4 saved = state->m_matrix;
      state->m_matrix.setDiagonal(1.0f);
      node->getSubtreeBounds3D(nullptr, out, excludeStrokes, false);
      state->m_matrix = saved;
      return !rectIsEmpty(out);
    }
    SRECT device;
    rectSetEmpty(device);
    node->getSubtreeBounds3D(nullptr, device, excludeStrokes, true);
    // Without a display list the rectangle stays empty and the method returns false below.
    if (DisplayList* displayList = node->getDisplayList()) deviceRectToStage(*displayList, device, out);
  } else if (target == node) {
    MATRIX identity;
    matrixSetIdentity(identity, player.usesSwf8Rules());
    node->getSubtreeBounds(identity, out, true, excludeStrokes, false);
    return !rectIsEmpty(out);
  } else {
    playerGetGlobalBounds(player, node, out, false);
  }
  // Must precede the corner loop, which would otherwise treat the corners of an empty rectangle as
  // real points.
  if (rectIsEmpty(out)) return false;
  SRECT inTarget;
  rectSetEmpty(inTarget);
  // All four corners are needed because the target may be rotated. For a 100 by 100 box turned by
  // 45 degrees, two opposite corners could span a width of 0, while all four give about 141 by
  // 141.
  for (std::int32_t corner = 0; corner < 4; ++corner) {
    SPOINT p;
    rectGetPoint(out, corner, p);
    playerGlobalToLocal(player, target, p, false);
    rectUnionPoint(p, inTarget);
  }
  out = inTarget;
  return !rectIsEmpty(out);
}

RectangleObject* DisplayObject::boundsToRectangle(DisplayObject* target, std::int32_t kind) {
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  // A null target means the object's own coordinate space.
  SObject* targetNode = target != nullptr ? target->node() : node;
  SRECT r;
  PlayerToplevel* toplevel = playerToplevel();
  // Empty bounds give a rectangle of zeros; null is returned only when the object has no node.
  if (!computeBounds(targetNode, r, kind)) return newRectangleOf(toplevel, 0, 0, 0, 0);
  // Each edge is divided before the subtraction, which therefore runs in doubles and cannot
  // overflow an integer. Edges of 30 and 130 twips give x 1.5 and width 6.5 - 1.5 = 5.
  return newRectangleOf(toplevel, r.xmin / 20.0, r.ymin / 20.0, r.xmax / 20.0 - r.xmin / 20.0,
                        r.ymax / 20.0 - r.ymin / 20.0);
}

RectangleObject* DisplayObject::getBounds(DisplayObject* targetCoordinateSpace) {
  return boundsToRectangle(targetCoordinateSpace, kGeometryBoundsWithStrokes);
}

RectangleObject* DisplayObject::getRect(DisplayObject* targetCoordinateSpace) {
  return boundsToRectangle(targetCoordinateSpace, kGeometryBoundsEdges);
}

PointObject* DisplayObject::convertPoint(PointObject* point, std::int32_t direction) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(point, "point");
  const auto& v = point->m_slots;
  SPOINT p{pixelsToTwips(v.x), pixelsToTwips(v.y)};
  // Without a node no transform runs, and the result is the input cut to whole twips: 1.99 pixels
  // becomes 39 twips and returns as 1.95.
  if (SObject* node = m_node) {
    if (direction == kLocalToGlobal) {
      playerLocalToGlobal(node->player(), node, p, false);
    } else {
      playerGlobalToLocal(node->player(), node, p, false);
    }
  }
  return newPoint(toplevel, p.x / 20.0, p.y / 20.0);
}

PointObject* DisplayObject::localToGlobal(PointObject* point) { return convertPoint(point, kLocalToGlobal); }

PointObject* DisplayObject::globalToLocal(PointObject* point) { return convertPoint(point, kGlobalToLocal); }

Vector3DObject* DisplayObject::globalToLocal3D(PointObject* point) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(point, "point");
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  // An object without a 3D matrix is refused with an ArgumentError.
  if (!node->hasMatrix3D()) throwError(toplevel->argumentErrorClass(), 2004);
  SPOINT p{pixelsToTwips(point->m_slots.x), pixelsToTwips(point->m_slots.y)};
  playerGlobalToLocal(node->player(), node, p, false);
  // The conversion yields a position on the object's own plane, hence z is 0.
  return newVector3D(toplevel, p.x / 20.0, p.y / 20.0, 0, 1);
}

PointObject* DisplayObject::local3DToGlobal(Vector3DObject* point3d) {
  PlayerToplevel* toplevel = playerToplevel();
  toplevel->checkNull(point3d, "position");
  const auto& v = point3d->m_slots;
  const Vector4 local{float(v.x * 20.0), float(v.y * 20.0), float(v.z * 20.0), 1.0f};
  SObject* node = m_node;
  if (node == nullptr) return nullptr;
  Viewport3D* viewport = node->findViewport3D();
  static_cast<void>(ensureTransform3D(false));
  // Both stay 0 when no viewport is found, so the result is then the point (0, 0).
  double x = 0, y = 0;
  if (viewport != nullptr) {
    Matrix4x4 full;
    if (!node->getConcatenatedMatrix3D(full, nullptr, viewport)) return nullptr;
    // The projection is applied after the node's combined 3D matrix, so that projectPoint goes
    // from local twips to device units in one step.
    full.multiply(viewport->m_projection);
    Vector4 device;
    full.projectPoint(local, device);
    // Device units to pixels of the stage.
    const DisplayList* displayList = node->getDisplayList();
    const double a = displayList != nullptr && displayList->antialias() > 0 ? displayList->antialias() : 1;
    // Rounds to the nearest whole pixel with ties to even: a device x of 410 at factor 4 is 102.5
    // and becomes 102.
    SPOINT pixels{vmpi::armToInt32(std::nearbyint(device.x / a)), vmpi::armToInt32(std::nearbyint(device.y / a))};
    if (displayList != nullptr) {
      MATRIX deviceMatrix, inverse;
      displayList->getDeviceMatrix(deviceMatrix);
      SPOINT twips = pixels;
      if (matrixInvert(deviceMatrix, inverse, true)) matrixTransformPoint(inverse, pixels, twips);
      x = twips.x / 20.0;
      y = twips.y / 20.0;
    } else {
      // With no display list there is no device matrix to undo, so the rounded pixels are used
      // directly.
      x = pixels.x;
      y = pixels.y;
    }
  }
  return newPoint(toplevel, x, y);
}

}  // namespace zemplar
