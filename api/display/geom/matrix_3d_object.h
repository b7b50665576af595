// api/display/geom/matrix_3d_object.h: zemplar::Matrix3DObject, the native
// half of sprax.geom.Matrix3D, and its class object. The 16 elements are
// floats, row by row, points as row vectors on the left (Matrix4x4's
// convention); every Number argument is rounded to float first and every
// element is widened to double when handed back. A matrix is free or
// attached: an attached one (m_owner, set by the Transform and
// DisplayObject natives) writes each change through to its display-list
// node's 3D transform, which keeps the translation in twips where the matrix
// keeps pixels. At most one node drives a matrix; the callers enforce that.
// A node the display list destroys frees the matrix (the link is weak).
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/display/geom/node_ref.h"
#include "player/core/player_class_closure.h"
#include "render/geom/matrix4x4.h"

class SObject;

namespace zemplar {

class DoubleVectorObject;
class ObjectVectorObject;
class String;
class Vector3DObject;

class Matrix3DObject : public PlayerScriptObject {
 public:
  static constexpr std::uint32_t kPlayerClassId = 167;
  // Twips per pixel of the translation, between the matrix and its node.
  static constexpr float kTwipsPerPixel = 20.0f;
  static constexpr float kPixelsPerTwip = 0.05f;

  // Free and the identity.
  Matrix3DObject(VTable* ivtable, ScriptObject* prototype);
  ~Matrix3DObject() override;

  // ---- natives of sprax.geom.Matrix3D ----
  // A non-null vector of exactly 16 sets the elements; anything else leaves
  // the identity.
  void ctor(DoubleVectorObject* v);
  DoubleVectorObject* get_rawData();
  // Null or a length other than 16 is ignored. An attached matrix refuses a
  // singular value (ArgumentError 2188, the old elements kept).
  void set_rawData(DoubleVectorObject* v);
  void append(Matrix3DObject* lhs);
  void prepend(Matrix3DObject* rhs);
  // False, and unchanged, for a singular matrix.
  bool invert();
  void identity();
  // Translation, rotation (in the style: "eulerAngles", "axisAngle",
  // "quaternion"; Error 2187 for any other) and scale as three Vector3Ds.
  ObjectVectorObject* decompose(String* orientationStyle);
  // False, unchanged, with fewer than three components or a null one;
  // ArgumentError 2004 for a quaternion not of unit length.
  bool recompose(ObjectVectorObject* components, String* orientationStyle);
  Vector3DObject* get_position();
  // Null is ignored.
  void set_position(Vector3DObject* pos);
  void appendTranslation(double x, double y, double z);
  void prependTranslation(double x, double y, double z);
  // degrees about the axis as given (not normalised), about the pivot when
  // one is given.
  void appendRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint);
  void prependRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint);
  // ArgumentError 2183 when a factor is 0 (NaN passes).
  void appendScale(double xScale, double yScale, double zScale);
  void prependScale(double xScale, double yScale, double zScale);
  Vector3DObject* transformVector(Vector3DObject* v);
  Vector3DObject* deltaTransformVector(Vector3DObject* v);
  // Triples of vin to triples of vout (w dropped, no division), vout
  // lengthened when short (RangeError 1126 when it is fixed).
  void transformVectors(DoubleVectorObject* vin, DoubleVectorObject* vout);
  double get_determinant();
  void transpose();
  // Nothing changes when the target is the position or up lies along the
  // direction.
  void pointAt(Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up);
  void interpolateTo(Matrix3DObject* toMat, double percent);

  // ---- for the display natives ----
  // Binds the matrix to a node (null: frees it, keeping the node's last
  // values). Copies nothing else: callers read or write next.
  void attach(SObject* node);
  // The node's 3D transform into the elements; a node whose surface lost
  // its 3D record frees the matrix.
  void readFromDisplay();
  // The elements into the node's 3D transform, the node invalidated; a node
  // whose surface lost its 3D record frees the matrix.
  void writeToDisplay();
  [[nodiscard]] SObject* owner() const { return m_owner.get(); }

  [[nodiscard]] const Matrix4x4& elements() const { return m_elements; }
  void setElements(const Matrix4x4& m) { m_elements = m; }

 private:
  // 1 eulerAngles, 2 axisAngle, 3 quaternion (compared exactly); Error 2187
  // for any other name, TypeError 2007 for null.
  std::int32_t parseOrientationStyle(String* style);
  void rotate(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint, bool appendIt);
  void scaleBy(double xScale, double yScale, double zScale, bool appendIt);
  [[noreturn]] void throwArgumentError(std::int32_t id);
  void checkNull(const void* value, const char* name);

  NodeRef m_owner;
  Matrix4x4 m_elements;
};

class Matrix3DClass final : public PlayerClassClosure {
 public:
  explicit Matrix3DClass(VTable* cvtable) : PlayerClassClosure(cvtable) { createDefaultPrototype(); }
  ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

  // A new free copy of thisMat blended toward toMat (percent clamped to
  // 0..1, NaN passes): translation linearly, rotation by slerp, scale and
  // shear dropped.
  Matrix3DObject* interpolate(Matrix3DObject* thisMat, Matrix3DObject* toMat, double percent);

  // A new Matrix3D (constructed through the player class table) holding m.
  static Matrix3DObject* newMatrix3D(PlayerToplevel* toplevel, const Matrix4x4& m);
};

// The float rounding every Number argument of the 3D natives goes through.
[[nodiscard]] inline float toFloat(double v) { return static_cast<float>(v); }
// percent below 0 becomes 0, above 1 becomes 1; NaN stays.
[[nodiscard]] inline double clampPercent(double percent) {
  if (percent < 0) return 0;
  if (percent > 1) return 1;
  return percent;
}
// The 3D step of Matrix3D.pointAt and Utils3D.pointTowards: the rotation of
// m replaced by the basis whose row 2 points from the target toward m's
// position, keeping translation, scale and shear. False, m unchanged, when
// the target is the position or up lies along the direction.
[[nodiscard]] bool pointMatrixAt(Matrix4x4& m, const Vector4& target, const Vector4& up);
// Two arrays of n float quadruples outside the collector for the batch
// transforms, freed on every way out (a RangeError or an abort passing
// through included).
class ScratchQuads {
 public:
  explicit ScratchQuads(std::size_t n);
  ~ScratchQuads();
  ScratchQuads(const ScratchQuads&) = delete;
  ScratchQuads& operator=(const ScratchQuads&) = delete;
  [[nodiscard]] Vector4* in() const { return m_in; }
  [[nodiscard]] Vector4* out() const { return m_out; }

 private:
  Vector4* m_in;
  Vector4* m_out;
};
// A Vector3D's x, y, z as floats with the given w (its own w ignored).
[[nodiscard]] Vector4 vectorOf(const Vector3DObject* v, float w);

}  // namespace zemplar
