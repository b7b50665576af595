// api/display/geom/transform_object.h: zemplar::TransformObject, the native
// half of sprax.geom.Transform, and its class object. A Transform keeps no
// values of its own: every getter builds a new value from its display
// object's node and every setter converts the script value into the node
// (pixels to twips, factors to 8.8 fixed point). The one exception is the
// Matrix3D of matrix3D, which stays bound to the node once read or set.
// Built with the display classes (it reads their nodes), though its
// declaration lives with the geometry classes.
#pragma once

#include <cstdint>

#include "gc/write_barrier.h"
#include "player/core/player_class_closure.h"

class SObject;

namespace zemplar {

class ColorTransformObject;
class DisplayObject;
class Matrix3DObject;
class MatrixObject;
class PerspectiveProjectionObject;
class RectangleObject;

class TransformObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 128;

  TransformObject(VTable* ivtable, ScriptObject* prototype) : PlayerScriptObject(ivtable, prototype) {}
  ~TransformObject() override;

  [[nodiscard]] DisplayObject* displayObject() const { return m_displayObject; }

  // ---- natives of sprax.geom.Transform ----
  // TypeError 2007 ("displayObject") for null.
  void ctor(DisplayObject* displayObject);
  // Null for an object with a 3D matrix.
  MatrixObject* get_matrix();
  // tx and ty become twips truncated (NaN: 0); a 3D matrix is dropped. Null
  // (from version 10 code; earlier code gets TypeError 2007) makes the
  // object 3D.
  void set_matrix(MatrixObject* value);
  ColorTransformObject* get_colorTransform();
  // TypeError 2007 for null; multipliers become 8.8 fixed point and offsets
  // integers, both truncated, in 16 bits without clamping.
  void set_colorTransform(ColorTransformObject* value);
  MatrixObject* get_concatenatedMatrix();
  ColorTransformObject* get_concatenatedColorTransform();
  RectangleObject* get_pixelBounds();
  // The bound Matrix3D (made and bound on first read of a 3D object), or
  // null for a 2D object.
  Matrix3DObject* get_matrix3D();
  // ArgumentError 2189 for a matrix bound to another object, 2188 for a
  // singular one; null drops the 3D matrix.
  void set_matrix3D(Matrix3DObject* value);
  PerspectiveProjectionObject* get_perspectiveProjection();
  void set_perspectiveProjection(PerspectiveProjectionObject* value);
  // TypeError 2007 ("relativeTo"); null for a 2D object.
  Matrix3DObject* getRelativeMatrix3D(DisplayObject* relativeTo);

 private:
  [[nodiscard]] SObject* node() const;
  // The node loses its 3D matrix and any Matrix3D bound to it; its 2D
  // matrix takes the 3D matrix's 2D part.
  void drop3D(SObject* node);
  void bind(SObject* node, Matrix3DObject* matrix);

  Vxgc::WriteBarrierRC<DisplayObject> m_displayObject;
};

class TransformClass final : public PlayerClassClosure {
 public:
  explicit TransformClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
};

}  // namespace zemplar
