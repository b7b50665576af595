// render/geom/matrix4x4.h: single-precision 4x4 matrices, vectors and
// quaternions for the 3D display features. Points are row vectors multiplied
// on the left, (x, y, z, 1) x M, so the translation is row 3 and A x B
// applies A first. Angles are radians (doubles where an operation takes one);
// trigonometry runs in double and is stored as float.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/core/geometry.h"

// Also a quaternion (x, y, z vector part, w scalar) or an axis with an angle.
struct Vector4 {
  float x, y, z, w;

  static void copy(Vector4& dst, const Vector4& src) { dst = src; }
  // Scales all four by 1 / |(x, y, z)|; nothing when that length is 0.
  void normalize();
};

struct IntPoint3 {
  std::int32_t x, y, z;
};

struct Matrix4x4 {
  float m[4][4];

  enum Axis : std::int32_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2 };

  static void copy(Matrix4x4& dst, const Matrix4x4& src) { dst = src; }

  // From a 2D matrix in either form; a matrix of an unknown form leaves this
  // one unchanged.
  void setFromMatrix(const MATRIX& matrix, float zScale = 1.0f);
  void setDiagonal(float v);
  // Operations with `set` replace the matrix; without it they append (this =
  // this x the new matrix).
  void setOrAppend(const float values[16], bool set);
  void translation(float x, float y, float z, bool set);
  void scale(float sx, float sy, float sz, bool set);
  void fromQuaternion(const Vector4& q, bool set);
  // A rotation of -angle about the axis as given (not normalised).
  void axisAngle(double angle, const Vector4& axis, bool set);
  // Rotation about X, Y or Z; any other axis leaves the matrix unchanged.
  void axisRotation(std::int32_t axis, double angle, bool set);
  void prependAxisRotation(std::int32_t axis, double angle);
  // Row i = s_i x (v.x, v.y, v.z, 0) for i < 3, row 3 (0, 0, 0, 1).
  void setScaledRows(const Vector4& v, const Vector4& s);
  // Returns the focal length, width x cot(fieldOfView / 2).
  float perspective(float width, float height, double fieldOfView, bool set);

  void multiply(const Matrix4x4& other);  // this = this x other; other may be this
  void prepend(const Matrix4x4& other);   // this = other x this
  void transpose();
  [[nodiscard]] float determinant() const;
  // Gauss-Jordan with partial pivoting; false (and unchanged) when singular.
  [[nodiscard]] bool invert();

  void transformPoint(const Vector4& p, Vector4& out) const;  // (p.x, p.y, p.z, 1) x m
  // transformPoint, then x and y divided by w when w is not 0.
  void projectPoint(const Vector4& p, Vector4& out) const;
  // count points of three floats each, read every `stride` bytes.
  void transformPoints(const void* points, std::size_t stride, std::size_t count, Vector4* out) const;
  // Each (x, y, z, w) x m; in place (out == in) each result's w becomes 0.
  void transformVectors(const Vector4* in, Vector4* out, std::size_t count) const;

  void toEuler(Vector4& angles) const;
  // Translation, an orthonormal rotation and the scales; false when the upper
  // 3x3 is singular. A mirrored matrix gets a negative scale.z.
  [[nodiscard]] bool decompose(Vector4& translation, Matrix4x4& rotation, Vector4& scale) const;
  [[nodiscard]] bool decomposeEuler(Vector4& translation, Vector4& angles, Vector4& scale) const;
  [[nodiscard]] bool decomposeShear(Vector4& translation, Matrix4x4& shearZ, Matrix4x4& shearY,
                                    Matrix4x4& rotation, Vector4& scale) const;
  // Whether prepending the scale keeps the matrix decomposable.
  [[nodiscard]] bool canScale(float sx, float sy, float sz) const;
  // Rows 0..2 times sx, sy, sz; with check, refused (false) when canScale is.
  bool prependScale(float sx, float sy, float sz, bool check);
  // This becomes the interpolation towards `to`: translation lerped, rotation
  // slerped; scale and shear are dropped.
  void interpolate(const Matrix4x4& to, float t);
  // Turns the matrix to face `target` with `up`, keeping translation, shear
  // and scale; mode 1..6 rebuilds the rotation from two, or one, Euler axes.
  [[nodiscard]] bool pointAt(const Vector4& target, const Vector4& up, std::int32_t mode);
};

struct Quaternion {
  static void toAxisAngle(const Vector4& q, Vector4& axis, double& angle);
  static void fromMatrix(Vector4& q, const Matrix4x4& m, bool normalize);
  static void slerp(Vector4& out, const Vector4& q1, const Vector4& q2, float t);
};

// (p, 1) x m x viewport (identity when null), divided by w when it is not 0,
// rounded to integers.
void projectPointToInt(const Matrix4x4& m, const Vector4& p, IntPoint3& out, const Matrix4x4* viewport);
void projectPoint2DToInt(const Matrix4x4& m, float x, float y, SPOINT& out, const Matrix4x4* viewport);
