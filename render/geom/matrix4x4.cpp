// render/geom/matrix4x4.cpp: 4x4 matrix, vector and quaternion operations.
#include "render/geom/matrix4x4.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Builds, combines, inverts and takes apart 4x4 transforms, and converts rotations between
// matrices, quaternions and angles. Points are row vectors multiplied from the left, so
// translation sits in row 3, and appending a matrix makes it act after what is already there while
// prepending makes it act before. The builders fill sixteen values and pass them through
// setOrAppend, which replaces or appends. decompose is the base of the Euler, shear and scale
// checks, and pointAt takes a matrix apart with decomposeShear, swaps the rotation and multiplies
// the parts back in the same order.
Matrix4x4 m4Identity() {
  Matrix4x4 m;
  m.setDiagonal(1.0f);
  return m;
}

// out = a x b; out may be a or b.
void m4Multiply(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out) {
  // Collected in a local because callers pass the output as one of the factors; writing straight
  // into it would spoil elements later sums still read.
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  out = r;
}

// Replaces m with r, or appends r to it.
void m4SetOrAppend(Matrix4x4& m, const Matrix4x4& r, bool set) {
  if (set) {
    m = r;
  } else {
    // The new matrix goes on the right, so with row vectors it acts after m.
    m4Multiply(m, r, m);
  }
}

float m4Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float m4Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

Vector4 m4RowOf(const Matrix4x4& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2], m.m[i][3]}; }
void m4SetRow(Matrix4x4& m, int i, const Vector4& v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
  m.m[i][3] = v.w;
}

float m4Det3Rows(const Vector4& a, const Vector4& b, const Vector4& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

Vector4 m4Cross3(const Vector4& a, const Vector4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The scale snapped to 1 when within 0.001 of it.
float m4SnapScale(float s) { return std::fabs(s - 1.0f) <= 0.001f ? 1.0f : s; }

// Divides the row (all four) by the length of its first three elements and
// returns that length, snapped.
float m4NormalizeRow(Vector4& row) {
  const float length = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
  row.x /= length;
  row.y /= length;
  row.z /= length;
  row.w /= length;
  return m4SnapScale(length);
}

Vector4 m4SubtractScaled(const Vector4& v, const Vector4& axis, float k) {
  return {v.x - k * axis.x, v.y - k * axis.y, v.z - k * axis.z, v.w - k * axis.w};
}

}  // namespace

void Vector4::normalize() {
  // The length comes from x, y and z, but w is scaled along with them: (3, 4, 0, 5) has k = 0.2
  // and becomes (0.6, 0.8, 0, 1). A zero vector is left as it is.
  const float lengthSquared = x * x + y * y + z * z;
  if (lengthSquared == 0.0f) return;
  const float k = 1.0f / std::sqrt(lengthSquared);
  x *= k;
  y *= k;
  z *= k;
  w *= k;
}

void Matrix4x4::setFromMatrix(const MATRIX& matrix, float zScale) {
  float a, b, c, d;
  if (matrix.form == kMatrixFixed) {
    // The fixed form has 16 fraction bits, so 0x18000 becomes 1.5. tx and ty are converted below
    // without this factor, in both forms.
    a = static_cast<float>(matrix._fixed.a) * (1.0f / 65536.0f);
    b = static_cast<float>(matrix._fixed.b) * (1.0f / 65536.0f);
    c = static_cast<float>(matrix._fixed.c) * (1.0f / 65536.0f);
    d = static_cast<float>(matrix._fixed.d) * (1.0f / 65536.0f);
  } else if (matrix.form == kMatrixFloat) {
    a = matrix._fp.a;
    b = matrix._fp.b;
    c = matrix._fp.c;
    d = matrix._fp.d;
  } else {
    // An unknown form leaves the matrix as it was.
    return;
  }
  const float values[16] = {a, b, 0, 0, c, d, 0, 0, 0, 0, zScale, 0,
                            static_cast<float>(matrix.tx), static_cast<float>(matrix.ty), 0, 1};
  setOrAppend(values, true);
}

void Matrix4x4::setDiagonal(float v) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? v : 0.0f;
  }
}

// The values are read row by row, so elements 12 to 14 are the translation.
void Matrix4x4::setOrAppend(const float values[16], bool set) {
  Matrix4x4 r;
  std::memcpy(r.m, values, sizeof(r.m));
  m4SetOrAppend(*this, r, set);
}

void Matrix4x4::translation(float x, float y, float z, bool set) {
  const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  setOrAppend(values, set);
}

void Matrix4x4::scale(float sx, float sy, float sz, bool set) {
  const float values[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
  setOrAppend(values, set);
}

// Expects a unit quaternion; another length would bring scale into the rows. The signs are those
// for row vectors: a quarter turn about z, with z = w = 0.7071, gives row 0 as (0, 1, 0), the same
// as axisRotation.
void Matrix4x4::fromQuaternion(const Vector4& q, bool set) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float values[16] = {1 - 2 * (y * y + z * z), 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, 0,
                            2 * x * y - 2 * z * w, 1 - 2 * (x * x + z * z), 2 * y * z + 2 * x * w, 0,
                            2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * (x * x + y * y), 0,
                            0, 0, 0, 1};
  setOrAppend(values, set);
}

// Rotation by an angle about a unit axis. The negated angle together with the signs in the table
// gives the same direction as axisRotation: for axis (0, 0, 1) and a quarter turn, s is -1 and row
// 0 becomes (0, 1, 0).
void Matrix4x4::axisAngle(double angle, const Vector4& axis, bool set) {
  const float s = static_cast<float>(std::sin(-angle));
  const float c = static_cast<float>(std::cos(-angle));
  const float t = 1 - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  const float values[16] = {x * x * t + c,     x * y * t - s * z, x * z * t + s * y, 0,
                            x * y * t + s * z, y * y * t + c,     y * z * t - s * x, 0,
                            x * z * t - s * y, y * z * t + s * x, z * z * t + c,     0,
                            0,                 0,                 0,                 1};
  setOrAppend(values, set);
}

namespace {

// The rotation about one axis; false for an unknown axis.
bool m4AxisRotation(std::int32_t axis, double angle, Matrix4x4& r) {
  const float s = static_cast<float>(std::sin(angle));
  const float c = static_cast<float>(std::cos(angle));
  r.setDiagonal(1.0f);
  switch (axis) {
    case Matrix4x4::kAxisX:
      r.m[1][1] = c, r.m[1][2] = s, r.m[2][1] = -s, r.m[2][2] = c;
      return true;
    case Matrix4x4::kAxisY:
      r.m[0][0] = c, r.m[0][2] = -s, r.m[2][0] = s, r.m[2][2] = c;
      return true;
    case Matrix4x4::kAxisZ:
      r.m[0][0] = c, r.m[0][1] = s, r.m[1][0] = -s, r.m[1][1] = c;
      return true;
    default:
      return false;
  }
}

}  // namespace

void Matrix4x4::axisRotation(std::int32_t axis, double angle, bool set) {
  Matrix4x4 r;
  // An unknown axis leaves the matrix unchanged, even when `set` asks for a replacement.
  if (m4AxisRotation(axis, angle, r)) m4SetOrAppend(*this, r, set);
}

void Matrix4x4::prependAxisRotation(std::int32_t axis, double angle) {
  Matrix4x4 r;
  if (m4AxisRotation(axis, angle, r)) prepend(r);
}

// Row i becomes v times component i of s, an outer product of the two vectors. decomposeShear
// builds its shears from it by adding 1 along the diagonal afterwards.
void Matrix4x4::setScaledRows(const Vector4& v, const Vector4& s) {
  const float factors[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i) m4SetRow(*this, i, {factors[i] * v.x, factors[i] * v.y, factors[i] * v.z, 0.0f});
  m4SetRow(*this, 3, {0, 0, 0, 1});
}

float Matrix4x4::perspective(float width, float height, double fieldOfView, bool set) {
  // The cotangent of half the angle, so fieldOfView is in radians and must not be 0. At a right
  // angle e is 1, and a 400 x 300 view scales x by 1 and y by 1.333 and returns 400.
  const float e = static_cast<float>(std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2));
  // The 1 in row 2's last column copies z into w, so the later division by w shrinks distant
  // points. Row 3 is zero, so the input's own w adds nothing.
  const float values[16] = {e, 0, 0, 0, 0, e * (width / height), 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  setOrAppend(values, set);
  return width * e;
}

void Matrix4x4::multiply(const Matrix4x4& other) { m4Multiply(*this, other, *this); }

void Matrix4x4::prepend(const Matrix4x4& other) { m4Multiply(other, *this, *this); }

void Matrix4x4::transpose() {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) std::swap(m[i][j], m[j][i]);
  }
}

float Matrix4x4::determinant() const {
  // Along the last column; each minor along its own third column (the
  // matrix's column 2), zero elements skipped.
  float det = 0.0f;
  // A usual affine matrix has (0, 0, 0, 1) as its last column, so the zero test leaves a single
  // minor to compute, the one for row 3.
  for (int i = 0; i < 4; ++i) {
    if (m[i][3] == 0.0f) continue;
    int rows[3];
    for (int r = 0, n = 0; r < 4; ++r) {
      if (r != i) rows[n++] = r;
    }
    float minor = 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float e = m[rows[k]][2];
      if (e == 0.0f) continue;
      // The two rows other than row k of the minor, in ascending order: k = 0 takes 1 and 2, k = 1
      // takes 0 and 2, k = 2 takes 0 and 1. The signs below depend on that order.
      const int r0 = rows[k == 0 ? 1 : 0];
      const int r1 = rows[k == 2 ? 1 : 2];
      const float sub = m[r0][0] * m[r1][1] - m[r0][1] * m[r1][0];
      minor += ((k + 2) % 2 == 0 ? e : -e) * sub;
    }
    det += ((i + 3) % 2 == 0 ? m[i][3] : -m[i][3]) * minor;
  }
  return det;
}

// Gauss-Jordan elimination: the steps that turn the copy `a` into the identity turn `inv` from the
// identity into the inverse. The matrix itself is written at the very end, so a false return
// leaves it unchanged.
bool Matrix4x4::invert() {
  Matrix4x4 a = *this;
  Matrix4x4 inv = m4Identity();
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      // Taking the largest element left in the column keeps the divisions accurate and avoids a
      // zero on the diagonal when a lower row can serve. If even the largest is zero, the matrix
      // is singular.
      if (std::fabs(a.m[r][col]) > std::fabs(a.m[pivot][col])) pivot = r;
    }
    if (a.m[pivot][col] == 0.0f) return false;
    if (pivot != col) {
      std::swap(a.m[pivot], a.m[col]);
      std::swap(inv.m[pivot], inv.m[col]);
    }
    // Kept in a local because the loop overwrites the pivot element itself when j reaches col.
    const float p = a.m[col][col];
    for (int j = 0; j < 4; ++j) {
      a.m[col][j] /= p;
      inv.m[col][j] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      const float f = a.m[r][col];
      if (r == col || f == 0.0f) continue;
      for (int j = 0; j < 4; ++j) {
        a.m[r][j] -= f * a.m[col][j];
        if (inv.m[col][j] != 0.0f) inv.m[r][j] -= f * inv.m[col][j];
      }
    }
  }
  *this = inv;
  return true;
}

void Matrix4x4::transformPoint(const Vector4& p, Vector4& out) const {
  // Copied first, so p and out may be the same vector. The input's w is ignored and taken as 1:
  // row 3 is added whole.
  const Vector4 in = p;
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = in.x * m[0][j] + in.y * m[1][j] + in.z * m[2][j] + m[3][j];
  out = {r[0], r[1], r[2], r[3]};
}

void Matrix4x4::projectPoint(const Vector4& p, Vector4& out) const {
  transformPoint(p, out);
  // Divides x and y, leaving z and w as transformed, so the caller can still use the depth and the
  // divisor. With w 0 nothing is divided.
  if (out.w != 0.0f) {
    out.x /= out.w;
    out.y /= out.w;
  }
}

void Matrix4x4::transformPoints(const void* points, std::size_t stride, std::size_t count, Vector4* out) const {
  const auto* bytes = static_cast<const std::uint8_t*>(points);
  for (std::size_t i = 0; i < count; ++i) {
    float xyz[3];
    // The stride is in bytes and may exceed the 12 bytes read, as for vertices that carry other
    // data after the position. memcpy allows addresses that are not aligned for floats.
    std::memcpy(xyz, bytes + i * stride, sizeof(xyz));
    transformPoint({xyz[0], xyz[1], xyz[2], 1.0f}, out[i]);
  }
}

namespace {

// One batch of transformVectors: the matrix held in locals (the outputs may
// alias nothing the loop reads again), each vertex read whole before its
// result is stored, sums in the order of transformPoint.
template <bool kInPlace>
void m4TransformBatch(const Matrix4x4& matrix, const Vector4* in, Vector4* out, std::size_t count) {
  const Matrix4x4 k = matrix;
  for (std::size_t i = 0; i < count; ++i) {
    const Vector4 v = in[i];
    const float x = v.x * k.m[0][0] + v.y * k.m[1][0] + v.z * k.m[2][0] + v.w * k.m[3][0];
    const float y = v.x * k.m[0][1] + v.y * k.m[1][1] + v.z * k.m[2][1] + v.w * k.m[3][1];
    const float z = v.x * k.m[0][2] + v.y * k.m[1][2] + v.z * k.m[2][2] + v.w * k.m[3][2];
    const float w = kInPlace ? 0.0f : v.x * k.m[0][3] + v.y * k.m[1][3] + v.z * k.m[2][3] + v.w * k.m[3][3];
    out[i] = {x, y, z, w};
  }
}

}  // namespace

// Unlike transformPoint, the input's w takes part in the sums. Equal pointers select the in-place
// form, which stores 0 in w; separate buffers receive the w computed from the last column.
void Matrix4x4::transformVectors(const Vector4* in, Vector4* out, std::size_t count) const {
  if (in == out) {
    m4TransformBatch<true>(*this, in, out, count);
  } else {
    m4TransformBatch<false>(*this, in, out, count);
  }
}

void projectPointToInt(const Matrix4x4& m, const Vector4& p, IntPoint3& out, const Matrix4x4* viewport) {
  Matrix4x4 full = m;
  // The viewport is appended, so it acts after m but before the division by w. Working on a copy
  // leaves the caller's matrix alone.
  if (viewport != nullptr) full.multiply(*viewport);
  Vector4 v;
  full.transformPoint(p, v);
  if (v.w != 0.0f) {
    v.x /= v.w;
    v.y /= v.w;
    v.z /= v.w;
  }
  out = {roundToInt32(v.x), roundToInt32(v.y), roundToInt32(v.z)};
}

void projectPoint2DToInt(const Matrix4x4& m, float x, float y, SPOINT& out, const Matrix4x4* viewport) {
  IntPoint3 p;
  projectPointToInt(m, {x, y, 0.0f, 1.0f}, p, viewport);
  out = {p.x, p.y};
}

// A unit quaternion holds the cosine of half the angle in w and the axis times its sine in x, y
// and z; w = 0.7071 gives a quarter turn. Without rotation the sine is 0 and no axis can be
// recovered, so a zero axis is returned.
void Quaternion::toAxisAngle(const Vector4& q, Vector4& axis, double& angle) {
  angle = 2 * std::acos(static_cast<double>(q.w));
  const double s = std::sin(angle / 2);
  if (s != 0) {
    axis = {static_cast<float>(q.x / s), static_cast<float>(q.y / s), static_cast<float>(q.z / s), 1.0f};
  } else {
    axis = {0, 0, 0, 1};
  }
}

void Quaternion::fromMatrix(Vector4& q, const Matrix4x4& matrix, bool normalize) {
  const auto& m = matrix.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  float v[3];
  float w;
  // For a rotation matrix, trace + 1 is four times w squared, so a positive trace means w is large
  // enough to divide by. The identity has trace 3, giving s = 2, w = 1 and zeros for the rest.
  if (trace > 0) {
    float s = std::sqrt(trace + 1);
    w = s / 2;
    s = 0.5f / s;
    v[0] = (m[1][2] - m[2][1]) * s;
    v[1] = (m[2][0] - m[0][2]) * s;
    v[2] = (m[0][1] - m[1][0]) * s;
  } else {
    // Otherwise w may be near 0, so the component with the largest diagonal element is found first
    // and the others are divided by it. A half turn about z has the diagonal (-1, -1, 1): i is 2,
    // s is 2 and v[2] becomes 1.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1);
    v[i] = s / 2;
    if (s != 0) s = 0.5f / s;
    w = (m[j][k] - m[k][j]) * s;
    v[j] = (m[i][j] + m[j][i]) * s;
    v[k] = (m[i][k] + m[k][i]) * s;
  }
  q = {v[0], v[1], v[2], w};
  if (!normalize) return;
  const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // A zero quaternion cannot be normalized and one of length 1 needs no division.
  if (lengthSquared == 0.0f || lengthSquared == 1.0f) return;
  const float length = std::sqrt(lengthSquared);
  q = {q.x / length, q.y / length, q.z / length, q.w / length};
}

void Quaternion::slerp(Vector4& out, const Vector4& q1, const Vector4& q2In, float t) {
  Vector4 q2 = q2In;
  const Vector4 from = q1;
  float d = from.x * q2.x + from.y * q2.y + from.z * q2.z + from.w * q2.w;
  // q and -q are the same rotation; flipping one when the dot product is negative makes the blend
  // take the shorter way round.
  if (d < 0) {
    q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
    d = -d;
  }
  float a, b;
  // For nearly equal rotations sin(theta) approaches 0 and the division loses accuracy, so from a
  // dot product of 0.99 up the weights are plain linear ones. In both branches a weighs q2 and b
  // weighs q1: t = 0 gives q1 and t = 1 gives q2.
  if (1 - d > 0.01f) {
    const double theta = std::acos(static_cast<double>(d));
    const double sinTheta = std::sin(theta);
    a = static_cast<float>(std::sin(t * theta) / sinTheta);
    b = static_cast<float>(std::sin((1 - t) * theta) / sinTheta);
  } else {
    a = t;
    b = 1 - t;
  }
  out = {a * q2.x + b * from.x, a * q2.y + b * from.y, a * q2.z + b * from.z, a * q2.w + b * from.w};
}

void Matrix4x4::toEuler(Vector4& angles) const {
  // Reads the matrix as a rotation about x, then y, then z, where element [0][2] is minus the sine
  // of y: -0.5 there gives 30 degrees. Scale must be removed beforehand, as decomposeEuler does,
  // since asin needs a value within -1 to 1.
  const double y = -std::asin(static_cast<double>(m[0][2]));
  angles.y = static_cast<float>(y);
  // Near a quarter turn about y the four elements used here shrink to 0 together, and x and z can
  // no longer be told apart; the other branch fixes z at 0.
  if (std::fabs(std::cos(static_cast<double>(angles.y))) >= 1e-5) {
    angles.x = static_cast<float>(std::atan2(m[1][2], m[2][2]));
    angles.z = static_cast<float>(std::atan2(m[0][1], m[0][0]));
  } else {
    angles.x = static_cast<float>(std::atan2(m[1][0], m[1][1]));
    angles.z = 0.0f;
  }
}

// Gram-Schmidt over the first three rows: each later row loses its part along the rows already
// done, and the length left over is its scale. Rows that are linearly dependent return false
// before any output is written, which also keeps the normalizations from dividing by zero.
bool Matrix4x4::decompose(Vector4& translation, Matrix4x4& rotation, Vector4& scaleOut) const {
  if (m4Det3Rows(m4RowOf(*this, 0), m4RowOf(*this, 1), m4RowOf(*this, 2)) == 0.0f) return false;
  translation = {m[3][0], m[3][1], m[3][2], 0.0f};
  Vector4 r0 = m4RowOf(*this, 0);
  const float sx = m4NormalizeRow(r0);
  const Vector4 m1 = m4RowOf(*this, 1);
  Vector4 r1 = m4SubtractScaled(m1, r0, m4Dot4(&m1.x, &r0.x));
  const float sy = m4NormalizeRow(r1);
  const Vector4 m2 = m4RowOf(*this, 2);
  Vector4 r2 = m4SubtractScaled(m4SubtractScaled(m2, r0, m4Dot4(&m2.x, &r0.x)), r1, m4Dot4(&m2.x, &r1.x));
  float sz = m4NormalizeRow(r2);
  // A determinant of -1 means the axes are mirrored, which a rotation cannot express. Turning the
  // third axis and its scale around keeps their product: a diagonal of (2, 3, -4) gives axis (0,
  // 0, 1) with scale -4.
  if (std::fabs(m4Det3Rows(r0, r1, r2) + 1.0f) <= 1e-5f) {
    r2 = {-r2.x, -r2.y, -r2.z, 1.0f};
    sz = -sz;
  }
  m4SetRow(rotation, 0, r0);
  m4SetRow(rotation, 1, r1);
  m4SetRow(rotation, 2, r2);
  m4SetRow(rotation, 3, {0, 0, 0, 1});
  scaleOut = {sx, sy, sz, 0.0f};
  return true;
}

bool Matrix4x4::decomposeEuler(Vector4& translation, Vector4& angles, Vector4& scaleOut) const {
  Matrix4x4 rotation;
  if (!decompose(translation, rotation, scaleOut)) return false;
  rotation.toEuler(angles);
  angles.w = 0.0f;
  return true;
}

// Splits the upper 3x3 so that scale x rotation x shearY x shearZ gives it back, apart from the
// snapping of scales. pointAt multiplies in this order, so the two have to change together.
bool Matrix4x4::decomposeShear(Vector4& translation, Matrix4x4& shearZ, Matrix4x4& shearY, Matrix4x4& rotation,
                               Vector4& scaleOut) const {
  if (!decompose(translation, rotation, scaleOut)) return false;
  const Vector4 r0 = m4RowOf(rotation, 0);
  const Vector4 r1 = m4RowOf(rotation, 1);
  const Vector4 r2 = m4RowOf(rotation, 2);
  // How far row 1 leans along the first axis, per unit of its scale. Rows (1, 0, 0), (1, 1, 0),
  // (0, 0, 1) give h = 1, and shearY's row 1 becomes (1, 1, 0).
  const float h = m4Dot3(m[1], &r0.x) / scaleOut.y;
  shearY.setScaledRows(r0, {h * r1.x, h * r1.y, h * r1.z, 0.0f});
  for (int i = 0; i < 3; ++i) shearY.m[i][i] += 1.0f;

  const float X = m4Dot3(m[2], &r0.x);
  const float Y = m4Dot3(m[2], &r1.x);
  const float g = std::sqrt(X * X + Y * Y) / scaleOut.z;
  // Row 2 has no part along the other two axes, so there is no shear; going on would divide by k =
  // 0.
  if (g == 0.0f) {
    shearZ.setDiagonal(1.0f);
    return true;
  }
  // Equals the length of row 2's part in the plane of the first two axes, so v is a unit vector
  // there. g takes the sign of scaleOut.z, so k stays positive for a mirrored matrix too.
  const float k = scaleOut.z * g;
  const Vector4 v{(X * r0.x + Y * r1.x) / k, (X * r0.y + Y * r1.y) / k, (X * r0.z + Y * r1.z) / k, 0.0f};
  shearZ.setScaledRows(v, {g * r2.x, g * r2.y, g * r2.z, 0.0f});
  for (int i = 0; i < 3; ++i) shearZ.m[i][i] += 1.0f;
  return true;
}

bool Matrix4x4::canScale(float sx, float sy, float sz) const {
  constexpr float kTiny = 1e-5f;
  if (std::fabs(sx) < kTiny || std::fabs(sy) < kTiny || std::fabs(sz) < kTiny) return false;
  // Factors that all enlarge skip the decomposition; otherwise the scaled copy is taken apart to
  // see whether a resulting scale becomes too small. An existing scale of 0.001 times a factor of
  // 0.001 gives 0.000001, which is refused.
  if (std::fabs(sx) > 1 && std::fabs(sy) > 1 && std::fabs(sz) > 1) return true;
  Matrix4x4 scaled = *this;
  // The check must stay off here: prependScale with it on calls canScale again.
  scaled.prependScale(sx, sy, sz, false);
  Vector4 translation, result;
  Matrix4x4 rotation;
  if (!scaled.decompose(translation, rotation, result)) return false;
  return std::fabs(result.x) >= kTiny && std::fabs(result.y) >= kTiny && std::fabs(result.z) >= kTiny;
}

bool Matrix4x4::prependScale(float sx, float sy, float sz, bool check) {
  if (check && !canScale(sx, sy, sz)) return false;
  const float factors[3] = {sx, sy, sz};
  for (int i = 0; i < 3; ++i) {
    // Scaling the rows equals multiplying by a scale matrix from the left, so the scale acts
    // before the rest; row 3, the translation, keeps its values.
    for (int j = 0; j < 4; ++j) m[i][j] *= factors[i];
  }
  return true;
}

void Matrix4x4::interpolate(const Matrix4x4& to, float t) {
  float moved[4];
  // Blended before the rotation is rebuilt, because fromQuaternion below overwrites the whole
  // matrix, row 3 included.
  for (int j = 0; j < 4; ++j) moved[j] = t * to.m[3][j] + (1 - t) * m[3][j];
  Vector4 q1, q2, q;
  Quaternion::fromMatrix(q1, *this, true);
  Quaternion::fromMatrix(q2, to, true);
  Quaternion::slerp(q, q1, q2, t);
  // The result is a rotation and a translation; scale and shear of the two inputs are not carried
  // over.
  fromQuaternion(q, true);
  m4SetRow(*this, 3, {moved[0], moved[1], moved[2], 1.0f});
}

// Replaces the rotation so that its third axis points from the matrix's position to the target,
// keeping translation, shear and scale. The matrix is first written after the last failure test,
// so a false return leaves it unchanged.
bool Matrix4x4::pointAt(const Vector4& target, const Vector4& up, std::int32_t mode) {
  Vector4 translation, scaleOf;
  Matrix4x4 shearZ, shearY, rotation;
  if (!decomposeShear(translation, shearZ, shearY, rotation, scaleOf)) return false;
  if (target.x == translation.x && target.y == translation.y && target.z == translation.z) return false;
  Vector4 d{target.x - translation.x, target.y - translation.y, target.z - translation.z, target.w - translation.w};
  d.normalize();
  // With up (0, 1, 0) and direction (0, 0, 1) this gives (1, 0, 0). When up is nearly parallel to
  // the direction the product almost vanishes and the roll is undefined, hence the refusal.
  Vector4 right = m4Cross3(up, d);
  if (right.x * right.x + right.y * right.y + right.z * right.z < 1e-5f) return false;
  right.normalize();
  const Vector4 upward = m4Cross3(d, right);
  Matrix4x4 basis;
  m4SetRow(basis, 0, right);
  m4SetRow(basis, 1, upward);
  m4SetRow(basis, 2, {d.x, d.y, d.z, 0.0f});
  m4SetRow(basis, 3, {0, 0, 0, 1});
  if (mode >= 1 && mode <= 6) {
    // The same angles toEuler reads, with right, upward and d as rows 0, 1 and 2.
    const double yAngle = -std::asin(static_cast<double>(right.z));
    double xAngle, zAngle;
    if (std::fabs(std::cos(yAngle)) >= 1e-5) {
      xAngle = std::atan2(upward.z, d.z);
      zAngle = std::atan2(right.y, right.x);
    } else {
      xAngle = std::atan2(upward.x, upward.y);
      zAngle = 0;
    }
    // The axes a mode may turn about, in the order applied: mode 1 uses y then z, mode 4 just z,
    // and -1 marks an unused place. Modes outside 1 to 6 keep the full basis.
    static constexpr std::int32_t kModeAxes[7][2] = {
        {-1, -1}, {kAxisY, kAxisZ}, {kAxisX, kAxisZ}, {kAxisX, kAxisY}, {kAxisZ, -1}, {kAxisY, -1}, {kAxisX, -1}};
    // Indexed by the axis constants, so their values must stay matched to the order x, y, z.
    const double anglesOf[3] = {xAngle, yAngle, zAngle};
    basis.setDiagonal(1.0f);
    for (std::int32_t axis : kModeAxes[mode]) {
      if (axis >= 0) basis.axisRotation(axis, anglesOf[axis], false);
    }
  }
  // Rebuilt from the last factor to the first: each prepend puts its part before those already in
  // place, which ends as scale, rotation, shearY, shearZ, translation.
  setDiagonal(1.0f);
  m4SetRow(*this, 3, {translation.x, translation.y, translation.z, 1.0f});
  prepend(shearZ);
  prepend(shearY);
  prepend(basis);
  prependScale(scaleOf.x, scaleOf.y, scaleOf.z, false);
  return true;
}
