// api/display/geom/geometry_objects.cpp: the class objects of the geometry
// value classes and the ways natives make their values.
#include "api/display/geom/geometry_objects.h"

#include <cstddef>

#include "gc/gc.h"
#include "player/core/player_toplevel.h"

namespace zemplar {

// Natives of every layer read the slots where geometry_slots.h says they lie.
static_assert(offsetof(PointObject, m_slots) == kGeometrySlotsOffset);
static_assert(offsetof(RectangleObject, m_slots) == kGeometrySlotsOffset);
static_assert(offsetof(MatrixObject, m_slots) == kGeometrySlotsOffset);
static_assert(offsetof(ColorTransformObject, m_slots) == kGeometrySlotsOffset);
static_assert(offsetof(Vector3DObject, m_slots) == kGeometrySlotsOffset);
static_assert(sizeof(RectangleSlotValues) == sizeof(aot::player::sprax_geom_Rectangle_InstanceSlots));
static_assert(offsetof(aot::player::sprax_geom_Rectangle_InstanceSlots, height) ==
              offsetof(RectangleSlotValues, height));

Vector3DClass::~Vector3DClass() {
  Vxgc::GC::releaseRCField(&m_slots.Z_AXIS);
  Vxgc::GC::releaseRCField(&m_slots.Y_AXIS);
  Vxgc::GC::releaseRCField(&m_slots.X_AXIS);
}

PointObject* newPoint(PlayerToplevel* toplevel, double x, double y) {
  return static_cast<PointObject*>(
      toplevel->constructWithFormat<"nn">(toplevel->playerClass(PointClass::kPlayerClassId), x, y));
}

Vector3DObject* newVector3D(PlayerToplevel* toplevel, double x, double y, double z, double w) {
  return static_cast<Vector3DObject*>(
      toplevel->constructWithFormat<"nnnn">(toplevel->playerClass(Vector3DClass::kPlayerClassId), x, y, z, w));
}

}  // namespace zemplar
