// player/core/geometry_slots.h: where the Number slots of the native geometry
// objects of sprax.geom (Point, Rectangle, Matrix, ColorTransform, Vector3D;
// api/display/geom) lie: as doubles, in declaration order, right behind the
// script object, so natives of any layer read and write them without a
// property lookup. The display API owns the objects and asserts this layout
// against its slot structures; this layer only reads through it.
#pragma once

#include <cstddef>

#include "player/core/player_class_closure.h"

namespace zemplar {

inline constexpr std::size_t kGeometrySlotsOffset = sizeof(PlayerScriptObject);
static_assert(kGeometrySlotsOffset % alignof(double) == 0, "the slots are doubles");

struct RectangleSlotValues {
  double x, y, width, height;
};

// The slots of an instance of Rectangle (or of a subclass); the caller has
// checked the type.
[[nodiscard]] inline const RectangleSlotValues& rectangleSlotsOf(const ScriptObject* rectangle) {
  return *reinterpret_cast<const RectangleSlotValues*>(reinterpret_cast<const char*>(rectangle) +
                                                        kGeometrySlotsOffset);
}

}  // namespace zemplar
