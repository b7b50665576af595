// api/display/geom/vector_3d_compiled.cpp: the compiled half of
// sprax.geom.Vector3D: the axis constants, the vector arithmetic (Number
// arithmetic, sums left to right: (x x' + y y') + z z') and toString. w is
// carried along but takes part only where a method says so. distance and
// angleBetween reach subtract and length by property calls.
#include <cmath>

#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::String;
using zemplar::Vector3DClass;
using zemplar::Vector3DObject;
namespace geom = zemplar::geom;

namespace {

double lengthOf(MethodEnv* env, zemplar::ScriptObject* v) {
  if (v == nullptr) zemplar::aotThrowNullReference(env);
  return geom::readNumber(env, v, "length");
}

}  // namespace

// The three unit axes, w 0, made through the class being initialised.
void sprax_geom_Vector3D::cinit(MethodEnv* env, Vector3DClass* self) {
  const zemplar::CompiledFrame frame(env);
  zemplar::PlayerToplevel* toplevel = geom::toplevelOf(env);
  const auto axis = [&](double x, double y, double z) {
    return toplevel->constructWithFormat<"nnnn">(static_cast<zemplar::ScriptObject*>(self), x, y, z, 0.0);
  };
  zemplar::aotStoreSlotObj(env, &self->m_slots.X_AXIS, self, axis(1, 0, 0));
  zemplar::aotStoreSlotObj(env, &self->m_slots.Y_AXIS, self, axis(0, 1, 0));
  zemplar::aotStoreSlotObj(env, &self->m_slots.Z_AXIS, self, axis(0, 0, 1));
}

// No clamping: a rounding above 1 gives NaN, and so does a zero length.
double sprax_geom_Vector3D::s_angleBetween(MethodEnv* env, Vector3DClass*, Vector3DObject* a, Vector3DObject* b) {
  const zemplar::CompiledFrame frame(env);
  const auto& p = geom::slotsOf(env, a);
  const auto& q = geom::slotsOf(env, b);
  const double d = (p.x * q.x + p.y * q.y) + p.z * q.z;
  return std::acos(d / (lengthOf(env, a) * lengthOf(env, b)));
}

double sprax_geom_Vector3D::s_distance(MethodEnv* env, Vector3DClass*, Vector3DObject* pt1, Vector3DObject* pt2) {
  const zemplar::CompiledFrame frame(env);
  if (pt1 == nullptr) zemplar::aotThrowNullReference(env);
  return lengthOf(env, geom::asObject(geom::callWithValue(env, pt1, "subtract", pt2)));
}

Vector3DObject* sprax_geom_Vector3D::clone(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return zemplar::newVector3D(geom::toplevelOf(env), s.x, s.y, s.z, s.w);
}

double sprax_geom_Vector3D::dotProduct(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  return (s.x * v.x + s.y * v.y) + s.z * v.z;
}

// w of the product is 1.
Vector3DObject* sprax_geom_Vector3D::crossProduct(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  return zemplar::newVector3D(geom::toplevelOf(env), s.y * v.z - s.z * v.y, s.z * v.x - s.x * v.z, s.x * v.y - s.y * v.x,
                              1);
}

// 0 for a sum not above 0; NaN stays NaN.
double sprax_geom_Vector3D::get_length(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const double sum = (s.x * s.x + s.y * s.y) + s.z * s.z;
  return sum <= 0 ? 0 : std::sqrt(sum);
}

double sprax_geom_Vector3D::get_lengthSquared(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return (s.x * s.x + s.y * s.y) + s.z * s.z;
}

// Returns the length before normalising; a zero vector stays zero.
double sprax_geom_Vector3D::normalize(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const double length = geom::readNumber(env, self, "length");
  const double k = length == 0 ? 0 : 1 / length;
  s.x = s.x * k;
  s.y = s.y * k;
  s.z = s.z * k;
  return length;
}

void sprax_geom_Vector3D::scaleBy(MethodEnv* env, Vector3DObject* self, double scale) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = s.x * scale;
  s.y = s.y * scale;
  s.z = s.z * scale;
}

void sprax_geom_Vector3D::incrementBy(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  s.x = s.x + v.x;
  s.y = s.y + v.y;
  s.z = s.z + v.z;
}

void sprax_geom_Vector3D::decrementBy(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  s.x = s.x - v.x;
  s.y = s.y - v.y;
  s.z = s.z - v.z;
}

Vector3DObject* sprax_geom_Vector3D::add(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  return zemplar::newVector3D(geom::toplevelOf(env), s.x + v.x, s.y + v.y, s.z + v.z, 0);
}

Vector3DObject* sprax_geom_Vector3D::subtract(MethodEnv* env, Vector3DObject* self, Vector3DObject* a) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, a);
  return zemplar::newVector3D(geom::toplevelOf(env), s.x - v.x, s.y - v.y, s.z - v.z, 0);
}

void sprax_geom_Vector3D::negate(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = -s.x;
  s.y = -s.y;
  s.z = -s.z;
}

bool sprax_geom_Vector3D::equals(MethodEnv* env, Vector3DObject* self, Vector3DObject* toCompare, bool allFour) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, toCompare);
  return s.x == v.x && s.y == v.y && s.z == v.z && (!allFour || s.w == v.w);
}

// Each component within tolerance (strictly); w only when allFour and the
// first three passed. A NaN component or tolerance fails.
bool sprax_geom_Vector3D::nearEquals(MethodEnv* env, Vector3DObject* self, Vector3DObject* toCompare,
                                     double tolerance, bool allFour) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& v = geom::slotsOf(env, toCompare);
  const auto near = [tolerance](double a, double b) {
    double d = a - b;
    if (d < 0) d = 0 - d;
    return d < tolerance;
  };
  if (!near(s.x, v.x) || !near(s.y, v.y) || !near(s.z, v.z)) return false;
  return !allFour || near(s.w, v.w);
}

// Divides x, y and z by w (w = 0 gives infinities or NaN); w stays.
void sprax_geom_Vector3D::project(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const double k = 1 / s.w;
  s.x = s.x * k;
  s.y = s.y * k;
  s.z = s.z * k;
}

String* sprax_geom_Vector3D::toString(MethodEnv* env, Vector3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return geom::joinText(env, {{"Vector3D(", s.x}, {", ", s.y}, {", ", s.z}}, ")");
}

}  // namespace aot::player
