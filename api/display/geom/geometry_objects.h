// api/display/geom/geometry_objects.h: the native objects of the small value
// classes of sprax.geom (Point, Rectangle, Matrix, ColorTransform, Vector3D)
// and their class objects. An instance is a plain script object whose Number
// slots lie as doubles, in declaration order, right behind the script object
// (m_slots), so natives anywhere read and write them directly; nothing else
// is native. The slots keep the zeros of the allocation until the compiled
// constructor stores them. The methods are compiled (the *_compiled.cpp
// files beside this one); Matrix3D and the projection classes have their own
// headers.
#pragma once

#include <algorithm>
#include <cstdint>

#include <cstdint>

#include "gc/arm_numeric.h"
#include "player/core/geometry.h"
#include "player/core/geometry_slots.h"
#include "player/core/player_class_closure.h"
#include "player/player_slots.h"

namespace zemplar {

class GeometryObject : public PlayerScriptObject {
 public:
  GeometryObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
};

class GeometryClass : public PlayerClassClosure {
 public:
  explicit GeometryClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
};

// The class object of one geometry instance type: instances of the class
// and of its compiled subclasses are made as Instance.
template <typename Instance>
class GeometryInstanceClass : public GeometryClass {
 public:
  explicit GeometryInstanceClass(VTable* cvtable) : GeometryClass(cvtable) {}
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override {
    return new (allocScriptObject(ivtable, sizeof(Instance))) Instance(ivtable, prototype);
  }
};

class PointObject : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_geom_Point_InstanceSlots m_slots;
};

class RectangleObject : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_geom_Rectangle_InstanceSlots m_slots;
};

class MatrixObject : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_geom_Matrix_InstanceSlots m_slots;
};

class ColorTransformObject : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_geom_ColorTransform_InstanceSlots m_slots;
};

class Vector3DObject : public GeometryObject {
 public:
  using GeometryObject::GeometryObject;
  aot::player::sprax_geom_Vector3D_InstanceSlots m_slots;
};

class PointClass final : public GeometryInstanceClass<PointObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 78;
  using GeometryInstanceClass::GeometryInstanceClass;
};

class RectangleClass final : public GeometryInstanceClass<RectangleObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 86;
  using GeometryInstanceClass::GeometryInstanceClass;
};

class MatrixClass final : public GeometryInstanceClass<MatrixObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 70;
  using GeometryInstanceClass::GeometryInstanceClass;
};

class ColorTransformClass final : public GeometryInstanceClass<ColorTransformObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 34;
  using GeometryInstanceClass::GeometryInstanceClass;
};

// Holds the axis constants X_AXIS, Y_AXIS and Z_AXIS, null until the class
// initialiser makes them.
class Vector3DClass final : public GeometryInstanceClass<Vector3DObject> {
 public:
  static constexpr std::uint32_t kPlayerClassId = 169;
  explicit Vector3DClass(VTable* cvtable) : GeometryInstanceClass(cvtable), m_slots{} {}
  // Releases the constants, the last first.
  ~Vector3DClass() override;

  aot::player::sprax_geom_Vector3D_ClassSlots m_slots;
};

// Pixels of a script value to twips: times 20, truncated toward zero as the
// device converts (saturating; NaN gives 0).
[[nodiscard]] inline std::int32_t pixelsToTwips(double pixels) { return vmpi::armToInt32(pixels * 20.0); }

// A script ColorTransform as the player's: each multiplier times 256 and
// each offset truncated toward zero into its 16-bit term, saturating at
// the term's range (a wrapped value would turn a large multiplier or
// offset negative).
[[nodiscard]] inline ColorTransform colorTransformOf(const ColorTransformObject* object) {
  const auto& v = object->m_slots;
  auto term = [](double value) {
    return std::int16_t(std::clamp(vmpi::armToInt32(value), std::int32_t(INT16_MIN), std::int32_t(INT16_MAX)));
  };
  auto multiplier = [&](double factor) { return term(factor * 256.0); };
  auto offset = [&](double value) { return term(value); };
  ColorTransform cx;
  cx.ra = multiplier(v.redMultiplier);
  cx.ga = multiplier(v.greenMultiplier);
  cx.ba = multiplier(v.blueMultiplier);
  cx.aa = multiplier(v.alphaMultiplier);
  cx.rb = offset(v.redOffset);
  cx.gb = offset(v.greenOffset);
  cx.bb = offset(v.blueOffset);
  cx.ab = offset(v.alphaOffset);
  cx.updateFlags();
  return cx;
}

// New values made through the player class table (their compiled
// constructors run, so subclasses see nothing unusual).
PointObject* newPoint(PlayerToplevel* toplevel, double x, double y);
Vector3DObject* newVector3D(PlayerToplevel* toplevel, double x, double y, double z, double w);

}  // namespace zemplar
