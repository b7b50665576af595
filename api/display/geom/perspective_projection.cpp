// api/display/geom/perspective_projection.cpp: the natives of
// PerspectiveProjection and Utils3D.
#include "api/display/geom/perspective_projection.h"

#include <cmath>

#include "api/display/geom/geometry_objects.h"
#include "api/display/geom/matrix_3d_object.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/display_list.h"
#include "player/display/s_object.h"
#include "player/swf/script_player.h"
#include "render/surface/sub_disp.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/multiname.h"
#include "vm/core/traits.h"

namespace zemplar {

namespace {

constexpr double kPi = 3.141592653589793;
// The view of a projection without a node: 500 x 500 pixels at scale 4.
constexpr std::int32_t kFreeViewTwips = 10000;
constexpr std::int32_t kFreeViewScale = 4;

// Every field that updateProjection computes, from src into dst.
void copyViewportState(Viewport3D& dst, const Viewport3D& src) {
  dst.m_projection = src.m_projection;
  dst.m_scale = src.m_scale;
  dst.m_halfWidth = src.m_halfWidth;
  dst.m_halfHeight = src.m_halfHeight;
  dst.m_centerX = src.m_centerX;
  dst.m_centerY = src.m_centerY;
  dst.m_deviceCenterX = src.m_deviceCenterX;
  dst.m_deviceCenterY = src.m_deviceCenterY;
  dst.m_fieldOfView = src.m_fieldOfView;
  dst.m_focalLength = src.m_focalLength;
  dst.m_perspective = src.m_perspective;
  dst.m_minZ = src.m_minZ;
  dst.m_maxZ = src.m_maxZ;
  dst.m_valid = src.m_valid;
}

}  // namespace

PerspectiveProjectionObject::PerspectiveProjectionObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype) {}

PerspectiveProjectionObject::~PerspectiveProjectionObject() { m_owner.set(nullptr); }

void PerspectiveProjectionObject::ctor() {
  MATRIX identity;
  matrixSetIdentity(identity, true);
  m_viewport.updateProjection(kFreeViewTwips, kFreeViewTwips, kFreeViewScale, identity);
}

Viewport3D* PerspectiveProjectionObject::getViewport(bool invalidate) {
  if (SObject* node = owner()) {
    if (Viewport3D* own = node->perspectiveProjection()) {
      if (invalidate) node->invalidate(SObject::kContentChanged);
      return own;
    }
  }
  return &m_viewport;
}

void PerspectiveProjectionObject::updateViewport(Viewport3D* viewport) {
  if (viewport == nullptr) return;
  SRECT view = {0, kFreeViewTwips, 0, kFreeViewTwips};
  std::int32_t scale = kFreeViewScale;
  MATRIX viewMatrix;
  matrixSetIdentity(viewMatrix, true);
  SObject* node = owner();
  if (node != nullptr) {
    // The frame of the movie the owner's stage shows, the scale of the
    // surface the owner draws into, and the owner's stage matrix.
    if (const DisplayList* displayList = node->getDisplayList()) {
      if (const ScriptPlayer* movie = displayList->rootMovie()) view = movie->m_frameRect;
    }
    if (const SubDisp* surface = node->findSurface()) scale = surface->antialias();
    node->getViewMatrix(viewMatrix);
  }
  viewport->m_valid = false;
  viewport->updateProjection(view.xmax - view.xmin, view.ymax - view.ymin, scale, viewMatrix);
  if (node != nullptr && viewport != &m_viewport) copyViewportState(m_viewport, *viewport);
}

void PerspectiveProjectionObject::attach(SObject* node) {
  m_owner.set(node);
  if (node != nullptr) updateViewport(node->perspectiveProjection());
}

double PerspectiveProjectionObject::get_fieldOfView() { return getViewport(false)->m_fieldOfView * 180 / kPi; }

void PerspectiveProjectionObject::set_fieldOfView(double degrees) {
  if (!(degrees > 0 && degrees < 180)) {
    playerCore()->throwPlayerError(toplevel()->argumentErrorClass(), 2182);
  }
  Viewport3D* viewport = getViewport(true);
  viewport->m_fieldOfView = degrees * kPi / 180;
  updateViewport(viewport);
}

double PerspectiveProjectionObject::get_focalLength() {
  const Viewport3D* viewport = getViewport(false);
  return viewport->m_focalLength / viewport->m_scale;
}

// focalLength = (view width / 2) / tan(fieldOfView / 2): the field of view
// is derived and set, so a length too small for a field below 180 degrees
// is refused as that field of view.
void PerspectiveProjectionObject::set_focalLength(double value) {
  Viewport3D* viewport = getViewport(true);
  if (!(value > 0) || std::isinf(value)) {
    PlayerDudCore* core = playerCore();
    core->throwPlayerError(toplevel()->argumentErrorClass(), 2186, core->doubleToString(value));
  }
  const double w = float(viewport->m_halfWidth) / viewport->m_scale;
  const double f = toFloat(value);
  const double r = std::sqrt(w * w + f * f);
  const double angle = std::atan2(1.0, 0.0) - std::atan2(f / r, w / r);
  set_fieldOfView(2 * angle * 180 / kPi);
}

PointObject* PerspectiveProjectionObject::get_projectionCenter() {
  const Viewport3D* viewport = getViewport(false);
  return newPoint(playerToplevel(), viewport->m_centerX, viewport->m_centerY);
}

void PerspectiveProjectionObject::set_projectionCenter(PointObject* p) {
  Viewport3D* viewport = getViewport(true);
  playerToplevel()->checkNull(p, "point");
  viewport->m_centerX = toFloat(p->m_slots.x);
  viewport->m_centerY = toFloat(p->m_slots.y);
  updateViewport(viewport);
}

// The viewport's perspective over its half sizes (m_perspective, without
// the centre and the view), brought from device units to pixels:
// (e hw / c, 0, 0, 0, 0, e (hw / hh) hh / c, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0).
Matrix3DObject* PerspectiveProjectionObject::toMatrix3D() {
  const Viewport3D* viewport = getViewport(false);
  Matrix4x4 m = viewport->m_perspective;
  m.scale(1.0f / viewport->m_scale, 1.0f / viewport->m_scale, 1.0f, false);
  return Matrix3DClass::newMatrix3D(playerToplevel(), m);
}

ScriptObject* PerspectiveProjectionClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(PerspectiveProjectionObject)))
      PerspectiveProjectionObject(ivtable, prototype);
}

Atom Utils3DClass::construct(std::int32_t, Atom*) {
  PlayerDudCore* core = playerCore();
  Traits* named = traits()->itraits() != nullptr ? traits()->itraits() : traits();
  const Multiname name(named->ns(), named->name());
  core->throwPlayerError(toplevel()->argumentErrorClass(), 2012, core->multinameToString(&name));
}

// W = 0 gives infinities or NaN, without an error.
Vector3DObject* Utils3DClass::projectVector(Matrix3DObject* m, Vector3DObject* v) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(m, "matrix");
  top->checkNull(v, "vector");
  Vector4 r;
  m->elements().transformPoint(vectorOf(v, 1.0f), r);
  const float i = 1.0f / r.w;
  return newVector3D(top, i * r.x, i * r.y, i * r.z, r.w);
}

// Projects only when every output is long enough: uvts at least as long as
// verts (so a length that is no multiple of 3 needs the longer uvts).
void Utils3DClass::projectVectors(Matrix3DObject* m, DoubleVectorObject* verts, DoubleVectorObject* projectedVerts,
                                  DoubleVectorObject* uvts) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(m, "matrix");
  top->checkNull(verts, "vertices");
  top->checkNull(projectedVerts, "projectedVertices");
  top->checkNull(uvts, "uvts");
  const std::uint32_t n = verts->length() / 3;
  if (projectedVerts->length() < 2 * n) projectedVerts->set_length(2 * n);
  if (uvts->length() < 3 * n) uvts->set_length(3 * n);
  if (n == 0 || projectedVerts->length() / 2 < n || uvts->length() < verts->length()) return;
  const ScratchQuads scratch(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    scratch.in()[i] = {toFloat(verts->elementAt(3 * i)), toFloat(verts->elementAt(3 * i + 1)),
                       toFloat(verts->elementAt(3 * i + 2)), 1.0f};
  }
  m->elements().transformVectors(scratch.in(), scratch.out(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vector4& r = scratch.out()[i];
    projectedVerts->setElementAt(2 * i, r.x / r.w);
    projectedVerts->setElementAt(2 * i + 1, r.y / r.w);
    uvts->setElementAt(3 * i + 2, 1.0 / double(r.w));
  }
}

// When either turn fails (pos at mat's position, or up along a direction)
// the result is the plain copy and percent plays no part; mat never changes.
Matrix3DObject* Utils3DClass::pointTowards(double percent, Matrix3DObject* mat, Vector3DObject* pos,
                                           Vector3DObject* at, Vector3DObject* up) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(mat, "fromMat");
  top->checkNull(pos, "target");
  Matrix3DObject* result = Matrix3DClass::newMatrix3D(top, mat->elements());
  const float t = toFloat(clampPercent(percent));
  const Vector4 target = vectorOf(pos, 1.0f);
  const Vector4 facing = at != nullptr ? vectorOf(at, 0.0f) : Vector4{0, 1, 0, 0};
  const Vector4 upward = up != nullptr ? vectorOf(up, 0.0f) : Vector4{0, 0, 1, 0};
  const float* row3 = mat->elements().m[3];
  Matrix4x4 turned;
  turned.translation(0, 0, 0, true);
  for (int j = 0; j < 4; ++j) turned.m[3][j] = row3[j];
  if (!pointMatrixAt(turned, target, {0, -1, 0, 0})) return result;
  Matrix4x4 own;
  own.setDiagonal(1.0f);
  if (!pointMatrixAt(own, facing, upward)) return result;
  own.transpose();
  turned.prepend(own);
  for (int j = 0; j < 4; ++j) turned.m[3][j] = row3[j];
  Matrix4x4 blended = result->elements();
  blended.interpolate(turned, t);
  result->setElements(blended);
  return result;
}

}  // namespace zemplar
