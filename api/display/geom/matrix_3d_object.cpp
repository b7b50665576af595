// api/display/geom/matrix_3d_object.cpp: the natives of sprax.geom.Matrix3D
// over Matrix4x4, and the link of an attached matrix to its node's 3D
// transform.
#include "api/display/geom/matrix_3d_object.h"

#include <cmath>

#include "api/display/geom/geometry_objects.h"
#include "gc/system_alloc.h"
#include "player/core/player_constant_strings.h"
#include "player/core/player_dud_core.h"
#include "player/core/player_toplevel.h"
#include "player/display/s_object.h"
#include "render/surface/sub_disp.h"
#include "render/surface/surface_3d.h"
#include "vm/builtins/vector_class.h"
#include "vm/builtins/vector_object.h"
#include "vm/core/string.h"

namespace zemplar {

namespace {

constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// The names decompose and recompose accept, as the core's interned strings.
constexpr std::uint32_t kEulerAnglesName = 310;
constexpr std::uint32_t kAxisAngleName = 311;
constexpr std::uint32_t kQuaternionName = 312;
constexpr std::int32_t kEulerAngles = 1;
constexpr std::int32_t kAxisAngle = 2;
constexpr std::int32_t kQuaternion = 3;
constexpr std::uint32_t kRawDataLength = 16;

// Views the rows as one flat run of 16, index i being row i / 4, column i % 4: index 13 is
// m[3][1], the y translation. This is the order in which ctor, get_rawData and set_rawData
// exchange elements.
float* elementsOf(Matrix4x4& m) { return &m.m[0][0]; }
const float* elementsOf(const Matrix4x4& m) { return &m.m[0][0]; }

Matrix4x4 identityMatrix() {
  Matrix4x4 m;
  m.setDiagonal(1.0f);
  return m;
}

// The translation row of m times k, in single precision.
void scaleTranslation(Matrix4x4& m, float k) {
  // Stops before m[3][3], which is not a length. At k = 20 an x translation of 100 pixels becomes
  // 2000 twips, and 0.05 takes it back.
  for (int j = 0; j < 3; ++j) m.m[3][j] *= k;
}

// The rotation of decompose's result in the style: (x, y, z, w).
Vector4 rotationInStyle(const Matrix4x4& rotation, std::int32_t style) {
  if (style == kEulerAngles) {
    // The gimbal case (|cos y| below 1e-5) takes the angle about x from
    // row 1 and none about z, so the angles recompose to the matrix.
    Vector4 angles{0, 0, 0, 0};
    rotation.toEuler(angles);
    // decompose hands this w on to the caller, so it is set to 0 instead of relying on what
    // toEuler left there.
    angles.w = 0.0f;
    return angles;
  }
  // Both other styles start from the quaternion. The axis form packs its angle into w, which is
  // where recompose reads it.
  Vector4 q;
  Quaternion::fromMatrix(q, rotation, false);
  if (style == kQuaternion) return q;
  Vector4 axis;
  double angle = 0;
  Quaternion::toAxisAngle(q, axis, angle);
  return {axis.x, axis.y, axis.z, static_cast<float>(angle)};
}

}  // namespace

ScratchQuads::ScratchQuads(std::size_t n)
    : m_in(static_cast<Vector4*>(Vxgc::systemAlloc(n * sizeof(Vector4), 0))),
      m_out(static_cast<Vector4*>(Vxgc::systemAlloc(n * sizeof(Vector4), 0))) {}

ScratchQuads::~ScratchQuads() {
  Vxgc::systemFree(m_out);
  Vxgc::systemFree(m_in);
}

// Reads v without a null test, so callers must settle null first, by checkNull, an early return or
// a default.
Vector4 vectorOf(const Vector3DObject* v, float w) {
  return {toFloat(v->m_slots.x), toFloat(v->m_slots.y), toFloat(v->m_slots.z), w};
}

// The basis is the one whose row 2 is the unit vector from the target to
// the matrix's position, row 0 up x row 2 and row 1 row 2 x row 0; the
// shear, scale and translation of m are kept (scale x basis x shear x
// translation). Row 0 is tested after it is normalised, so only an exactly
// zero cross product (up along the direction, or no up) fails.
bool pointMatrixAt(Matrix4x4& m, const Vector4& target, const Vector4& up) {
  Vector4 translation, scale;
  Matrix4x4 shearZ, shearY, rotation;
  // m is not written until the basis is complete, so each false return leaves it as it was. The
  // old rotation is taken out here and then dropped.
  if (!m.decomposeShear(translation, shearZ, shearY, rotation, scale)) return false;
  // With the target exactly on the position there is no direction to normalise.
  if (target.x == translation.x && target.y == translation.y && target.z == translation.z) return false;
  Vector4 d{translation.x - target.x, translation.y - target.y, translation.z - target.z, 0.0f};
  d.normalize();
  // Worked case: position (0, 0, 0), target (0, 0, 5) and up (0, -1, 0) give d = (0, 0, -1), row 0
  // = (1, 0, 0) and row 1 = (0, -1, 0). Row 1 needs no normalising, because d and row 0 are
  // perpendicular unit vectors.
  Vector4 row0{up.y * d.z - up.z * d.y, up.z * d.x - up.x * d.z, up.x * d.y - up.y * d.x, 0.0f};
  row0.normalize();
  if (row0.x * row0.x + row0.y * row0.y + row0.z * row0.z < 1e-5f) return false;
  const Vector4 row1{d.y * row0.z - d.z * row0.y, d.z * row0.x - d.x * row0.z, d.x * row0.y - d.y * row0.x, 0.0f};
  const float basisValues[16] = {row0.x, row0.y, row0.z, 0, row1.x, row1.y, row1.z, 0,
                                 d.x,    d.y,    d.z,    0, 0,      0,      0,      1};
  Matrix4x4 basis;
  basis.setOrAppend(basisValues, true);
  // Built from the last factor back to the first: the translation replaces what m held, and each
  // prepend puts its factor in front of those already there. Reordering these calls would change
  // the product, for instance letting the scale act on the translation.
  m.translation(translation.x, translation.y, translation.z, true);
  m.prepend(shearZ);
  m.prepend(shearY);
  m.prepend(basis);
  m.prependScale(scale.x, scale.y, scale.z, false);
  return true;
}

Matrix3DObject::Matrix3DObject(VTable* ivtable, ScriptObject* prototype)
    : PlayerScriptObject(ivtable, prototype), m_elements(identityMatrix()) {}

Matrix3DObject::~Matrix3DObject() { m_owner.set(nullptr); }

void Matrix3DObject::throwArgumentError(std::int32_t id) {
  playerCore()->throwPlayerError(toplevel()->argumentErrorClass(), id);
}

void Matrix3DObject::checkNull(const void* value, const char* name) { playerToplevel()->checkNull(value, name); }

// Both sides of each comparison are interned strings, so equal names are the same object and a
// pointer comparison is enough. Without internString an equal name built at run time could be
// missed.
std::int32_t Matrix3DObject::parseOrientationStyle(String* style) {
  checkNull(style, "orientationStyle");
  PlayerDudCore* core = playerCore();
  String* interned = core->internString(style);
  if (interned == core->constantString(kEulerAnglesName)) return kEulerAngles;
  if (interned == core->constantString(kAxisAngleName)) return kAxisAngle;
  if (interned == core->constantString(kQuaternionName)) return kQuaternion;
  core->throwPlayerError(toplevel()->errorClass(), 2187, style);
}

// Does not write to the display. set_rawData reuses it to load the elements and does its own check
// and write afterwards.
void Matrix3DObject::ctor(DoubleVectorObject* v) {
  if (v == nullptr || v->length() != kRawDataLength) return;
  for (std::uint32_t i = 0; i < kRawDataLength; ++i) elementsOf(m_elements)[i] = toFloat(v->elementAt(i));
}

// Returns a new vector each time, so changing its elements does not touch the matrix until the
// vector is assigned back through set_rawData.
DoubleVectorObject* Matrix3DObject::get_rawData() {
  auto* vectors = static_cast<DoubleVectorClass*>(toplevel()->coreClass(Toplevel::CoreClass::VectorDouble));
  DoubleVectorObject* v = vectors->newVector(kRawDataLength);
  for (std::uint32_t i = 0; i < kRawDataLength; ++i) v->setElementAt(i, double(elementsOf(m_elements)[i]));
  return v;
}

void Matrix3DObject::set_rawData(DoubleVectorObject* v) {
  if (v == nullptr || v->length() != kRawDataLength) return;
  // The determinant is taken from m_elements itself, so the new values must be loaded before they
  // can be judged. This copy undoes the load; it has to be restored before the throw, which does
  // not return. A free matrix leaves before the test and may hold a singular value.
  const Matrix4x4 old = m_elements;
  ctor(v);
  if (owner() == nullptr) return;
  if (m_elements.determinant() == 0.0f) {
    m_elements = old;
    throwArgumentError(2188);
  }
  writeToDisplay();
}

// With points as row vectors, this is applied to a point first and lhs after it. prepend is the
// reverse: rhs acts first.
void Matrix3DObject::append(Matrix3DObject* lhs) {
  checkNull(lhs, "lhs");
  m_elements.multiply(lhs->m_elements);
  writeToDisplay();
}

void Matrix3DObject::prepend(Matrix3DObject* rhs) {
  checkNull(rhs, "rhs");
  m_elements.prepend(rhs->m_elements);
  writeToDisplay();
}

bool Matrix3DObject::invert() {
  if (!m_elements.invert()) return false;
  writeToDisplay();
  return true;
}

void Matrix3DObject::identity() {
  m_elements.setDiagonal(1.0f);
  writeToDisplay();
}

// The style is parsed before any other work, so a bad name throws even for a flat matrix. The
// result is ordered translation, rotation, scale, the order recompose reads.
ObjectVectorObject* Matrix3DObject::decompose(String* orientationStyle) {
  const std::int32_t style = parseOrientationStyle(orientationStyle);
  Vector4 translation, scale;
  Matrix4x4 rotation;
  Vector4 turn{0, 0, 0, 0};
  if (m_elements.decompose(translation, rotation, scale)) {
    turn = rotationInStyle(rotation, style);
  } else {
    // A flat matrix: its translation, with no rotation and no scale.
    translation = {m_elements.m[3][0], m_elements.m[3][1], m_elements.m[3][2], 0.0f};
    // The flat case gives the same zero rotation in all three styles. As a quaternion it has
    // squared length 0, which recompose refuses with error 2004.
    scale = {0, 0, 0, 0};
  }
  PlayerToplevel* top = playerToplevel();
  auto* vectors = static_cast<VectorClass*>(top->coreClass(Toplevel::CoreClass::Vector));
  ObjectVectorObject* result = vectors->newVector(top->playerClass(Vector3DClass::kPlayerClassId), 3);
  const Vector4 parts[3] = {translation, turn, scale};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Vector4& p = parts[i];
    // Only the rotation's w carries a value (the angle or the quaternion's w); translation and
    // scale report 0.
    const double w = i == 1 ? double(p.w) : 0.0;
    result->setUintProperty(i, newVector3D(top, p.x, p.y, p.z, w)->toAtom());
  }
  return result;
}

// Everything is checked and the rotation built in locals before m_elements is first written, so a
// false return or a throw leaves the matrix and its node alone. Components after the third are
// ignored.
bool Matrix3DObject::recompose(ObjectVectorObject* components, String* orientationStyle) {
  checkNull(components, "components");
  checkNull(orientationStyle, "orientationStyle");
  const std::int32_t style = parseOrientationStyle(orientationStyle);
  if (components->length() < 3) return false;
  Vector4 parts[3];
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Atom element = components->elementAt(i);
    if (!atom::isNonNull(element, AtomKind::Object)) return false;
    const auto* v = atom::pointer<Vector3DObject>(element);
    parts[i] = {toFloat(v->m_slots.x), toFloat(v->m_slots.y), toFloat(v->m_slots.z), toFloat(v->m_slots.w)};
  }
  const Vector4& t = parts[0];
  Vector4 q = parts[1];
  const Vector4& s = parts[2];
  Matrix4x4 rotation = identityMatrix();
  if (style == kAxisAngle) {
    q.normalize();
    rotation.axisAngle(q.w, q, true);
  } else if (style == kQuaternion) {
    const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    // n is the squared length: (0, 0, 0, 1) gives 1 and passes, (0, 0, 0, 0.999) gives 0.998001
    // and throws. The negated form also catches NaN, for which both comparisons are false.
    if (!(n >= 0.99999f && n <= 1.00001f)) throwArgumentError(2004);
    rotation.fromQuaternion(q, true);
  } else {
    // Each turn is prepended, so the last one written acts first: a point is turned about x, then
    // y, then z. Changing the order changes the orientation for the same angles.
    rotation.prependAxisRotation(Matrix4x4::kAxisZ, q.z);
    rotation.prependAxisRotation(Matrix4x4::kAxisY, q.y);
    rotation.prependAxisRotation(Matrix4x4::kAxisX, q.x);
  }
  // Scale first, then the rotation, then the translation.
  m_elements.scale(s.x, s.y, s.z, true);
  m_elements.multiply(rotation);
  m_elements.translation(t.x, t.y, t.z, false);
  writeToDisplay();
  return true;
}

Vector3DObject* Matrix3DObject::get_position() {
  const float* row = m_elements.m[3];
  return newVector3D(playerToplevel(), row[0], row[1], row[2], 0);
}

void Matrix3DObject::set_position(Vector3DObject* pos) {
  if (pos == nullptr) return;
  const Vector4 p = vectorOf(pos, 1.0f);
  m_elements.m[3][0] = p.x;
  m_elements.m[3][1] = p.y;
  m_elements.m[3][2] = p.z;
  writeToDisplay();
}

void Matrix3DObject::appendTranslation(double x, double y, double z) {
  // Adding to row 3 equals appending a translation matrix while the fourth column is (0, 0, 0, 1).
  // The move is not affected by the matrix's own rotation or scale: x position 10 plus 5 is 15.
  m_elements.m[3][0] += toFloat(x);
  m_elements.m[3][1] += toFloat(y);
  m_elements.m[3][2] += toFloat(z);
  writeToDisplay();
}

// The offset passes through the existing matrix first. With an x scale of 2 and no rotation, a
// prepended x of 5 moves the position by 10, where appendTranslation would move it by 5.
void Matrix3DObject::prependTranslation(double x, double y, double z) {
  Matrix4x4 t;
  t.translation(toFloat(x), toFloat(y), toFloat(z), true);
  m_elements.prepend(t);
  writeToDisplay();
}

// r is built apart from m_elements, then placed after it (append) or before it (prepend). With
// pivot (10, 0, 0) and 180 degrees about z, the point (12, 0, 0) goes to 2, then -2, then 8 in x.
void Matrix3DObject::rotate(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint, bool appendIt) {
  checkNull(axis, "axis");
  const double angle = degrees * kDegreesToRadians;
  const Vector4 direction = vectorOf(axis, 0.0f);
  Matrix4x4 r;
  if (pivotPoint == nullptr) {
    r.axisAngle(angle, direction, true);
  } else {
    // The pivot moved to the origin, turned, and moved back.
    const Vector4 p = vectorOf(pivotPoint, 1.0f);
    r.translation(-p.x, -p.y, -p.z, true);
    r.axisAngle(angle, direction, false);
    r.translation(p.x, p.y, p.z, false);
  }
  if (appendIt) {
    m_elements.multiply(r);
  } else {
    m_elements.prepend(r);
  }
  writeToDisplay();
}

void Matrix3DObject::appendRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint) {
  rotate(degrees, axis, pivotPoint, true);
}

void Matrix3DObject::prependRotation(double degrees, Vector3DObject* axis, Vector3DObject* pivotPoint) {
  rotate(degrees, axis, pivotPoint, false);
}

// The zero test comes before any change, so a throw leaves the matrix as it was. Appending scales
// the translation too: x position 10 with factor 2 becomes 20, while prepending leaves it at 10.
void Matrix3DObject::scaleBy(double xScale, double yScale, double zScale, bool appendIt) {
  // -0 counts as zero; NaN does not.
  if (xScale == 0 || yScale == 0 || zScale == 0) throwArgumentError(2183);
  Matrix4x4 s;
  s.scale(toFloat(xScale), toFloat(yScale), toFloat(zScale), true);
  if (appendIt) {
    m_elements.multiply(s);
  } else {
    m_elements.prepend(s);
  }
  writeToDisplay();
}

void Matrix3DObject::appendScale(double xScale, double yScale, double zScale) {
  scaleBy(xScale, yScale, zScale, true);
}

void Matrix3DObject::prependScale(double xScale, double yScale, double zScale) {
  scaleBy(xScale, yScale, zScale, false);
}

// The vector is taken as a point with w = 1, whatever its own w. The resulting w is returned as
// computed, with no division by it.
Vector3DObject* Matrix3DObject::transformVector(Vector3DObject* v) {
  checkNull(v, "vector");
  Vector4 r;
  m_elements.transformPoint(vectorOf(v, 1.0f), r);
  return newVector3D(playerToplevel(), r.x, r.y, r.z, r.w);
}

// Transforms as a point and then takes the translation row off again, instead of passing w = 0.
// With x scale 2 and x translation 100, x = 1 gives 102 - 100 = 2.
Vector3DObject* Matrix3DObject::deltaTransformVector(Vector3DObject* v) {
  checkNull(v, "vector");
  Vector4 r;
  m_elements.transformPoint(vectorOf(v, 1.0f), r);
  const float* t = m_elements.m[3];
  return newVector3D(playerToplevel(), r.x - t[0], r.y - t[1], r.z - t[2], r.w - t[3]);
}

void Matrix3DObject::transformVectors(DoubleVectorObject* vin, DoubleVectorObject* vout) {
  checkNull(vin, "vin");
  checkNull(vout, "vout");
  // Whole triples only: a length of 8 gives n = 2, and the last two numbers are ignored. vout is
  // never shortened, so elements past 3 * n keep their values.
  const std::uint32_t n = vin->length() / 3;
  if (vout->length() < 3 * n) vout->set_length(3 * n);
  if (n == 0) return;
  // All input is copied out before the first result is stored, so vin and vout may be the same
  // vector. An empty batch has already returned, so n is at least 1 here.
  const ScratchQuads scratch(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    scratch.in()[i] = {toFloat(vin->elementAt(3 * i)), toFloat(vin->elementAt(3 * i + 1)),
                       toFloat(vin->elementAt(3 * i + 2)), 1.0f};
  }
  m_elements.transformVectors(scratch.in(), scratch.out(), n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vector4& r = scratch.out()[i];
    vout->setElementAt(3 * i, r.x);
    vout->setElementAt(3 * i + 1, r.y);
    vout->setElementAt(3 * i + 2, r.z);
  }
}

double Matrix3DObject::get_determinant() { return m_elements.determinant(); }

void Matrix3DObject::transpose() {
  m_elements.transpose();
  writeToDisplay();
}

void Matrix3DObject::pointAt(Vector3DObject* pos, Vector3DObject* at, Vector3DObject* up) {
  checkNull(pos, "position");
  const Vector4 target = vectorOf(pos, 1.0f);
  const Vector4 facing = at != nullptr ? vectorOf(at, 0.0f) : Vector4{0, 1, 0, 0};
  const Vector4 upward = up != nullptr ? vectorOf(up, 0.0f) : Vector4{0, 0, 1, 0};
  // Works on a copy, so either early return leaves m_elements untouched and the node unwritten.
  // This first step uses a fixed up of (0, -1, 0), so a target straight along y from the position
  // changes nothing.
  Matrix4x4 turned = m_elements;
  if (!pointMatrixAt(turned, target, {0, -1, 0, 0})) return;
  // The object's own forward and up directions, turned onto the basis.
  Matrix4x4 own = identityMatrix();
  // The facing direction serves as a target seen from the origin, so a zero vector, or one
  // parallel to upward, fails. own starts as the identity and stays a pure rotation, which makes
  // its transpose its inverse. With the defaults its rows are (1, 0, 0), (0, 0, 1), (0, -1, 0);
  // transposed, it sends facing (0, 1, 0) to (0, 0, -1), and turned then sends that toward the
  // target.
  if (!pointMatrixAt(own, facing, upward)) return;
  own.transpose();
  turned.prepend(own);
  m_elements = turned;
  writeToDisplay();
}

void Matrix3DObject::interpolateTo(Matrix3DObject* toMat, double percent) {
  checkNull(toMat, "toMat");
  m_elements.interpolate(toMat->m_elements, toFloat(clampPercent(percent)));
  writeToDisplay();
}

void Matrix3DObject::attach(SObject* node) {
  // Attaching again to the same node, or freeing a matrix already free, does nothing. The read
  // below needs the link, so it must come before the link is cleared.
  if (node == owner()) return;
  // A matrix let go keeps the node's last values.
  if (node == nullptr) readFromDisplay();
  m_owner.set(node);
}

void Matrix3DObject::readFromDisplay() {
  SObject* node = owner();
  // A node without extra data or a surface keeps its link and the elements stay as they are; the
  // link is dropped only when a surface exists without its 3D record.
  if (node == nullptr || node->m_extra == nullptr) return;
  SubDisp* surface = node->extra().bitmapSurface;
  if (surface == nullptr) return;
  if (surface->m_surface3D == nullptr) {
    m_owner.set(nullptr);
    return;
  }
  m_elements = surface->m_surface3D->m_matrix;
  scaleTranslation(m_elements, kPixelsPerTwip);
}

// Natives that change the elements call this last, without asking whether the matrix is attached:
// a free one returns at the first test. Only the node's copy is scaled to twips, so m_elements
// stays in pixels.
void Matrix3DObject::writeToDisplay() {
  SObject* node = owner();
  if (node == nullptr || node->m_extra == nullptr) return;
  SubDisp* surface = node->extra().bitmapSurface;
  if (surface == nullptr) return;
  Surface3D* state = surface->m_surface3D;
  if (state == nullptr) {
    m_owner.set(nullptr);
    return;
  }
  state->m_matrix = m_elements;
  scaleTranslation(state->m_matrix, kTwipsPerPixel);
  node->invalidate(SObject::kContentChanged);
  // The surface redraws its 3D placement; the node's cached rotation and
  // scale no longer describe the matrix.
  surface->m_redraw = true;
  state->m_decomposed = false;
}

ScriptObject* Matrix3DClass::createInstance(VTable* ivtable, ScriptObject* prototype) {
  return new (allocScriptObject(ivtable, sizeof(Matrix3DObject))) Matrix3DObject(ivtable, prototype);
}

// Blends a copy, so neither argument changes, and no node is written even if one of them is
// attached.
Matrix3DObject* Matrix3DClass::interpolate(Matrix3DObject* thisMat, Matrix3DObject* toMat, double percent) {
  PlayerToplevel* top = playerToplevel();
  top->checkNull(thisMat, "fromMat");
  top->checkNull(toMat, "toMat");
  Matrix4x4 blended = thisMat->elements();
  blended.interpolate(toMat->elements(), toFloat(clampPercent(percent)));
  return newMatrix3D(top, blended);
}

Matrix3DObject* Matrix3DClass::newMatrix3D(PlayerToplevel* toplevel, const Matrix4x4& m) {
  auto* made = static_cast<Matrix3DObject*>(
      toplevel->constructWithFormat<"">(toplevel->playerClass(Matrix3DObject::kPlayerClassId)));
  // Replaces the elements of the new matrix directly. setElements does not write to a display
  // node, and none is needed here because the new matrix has no owner.
  made->setElements(m);
  return made;
}

}  // namespace zemplar
