// api/display/geom/point_compiled.cpp: the compiled half of sprax.geom.Point.
// Number arithmetic in the order the class defines it; distance and
// normalize reach subtract and length by property calls.
#include <cmath>

#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::MethodEnv;
using zemplar::PointObject;
using zemplar::String;
namespace geom = zemplar::geom;

// The weight f belongs to pt1: 1 gives pt1 (up to rounding) and 0 gives pt2. From pt1 (10, 0) and
// pt2 (0, 0), f = 0.25 gives x = 0 + 0.25 * (10 - 0) = 2.5. f is not clamped, so a value outside 0
// to 1 lands on the line beyond the two points.
PointObject* sprax_geom_Point::s_interpolate(MethodEnv* env, zemplar::PointClass*, PointObject* pt1, PointObject* pt2,
                                             double f) {
  const zemplar::CompiledFrame frame(env);
  const auto& p1 = geom::slotsOf(env, pt1);
  const auto& p2 = geom::slotsOf(env, pt2);
  return zemplar::newPoint(geom::toplevelOf(env), p2.x + f * (p1.x - p2.x), p2.y + f * (p1.y - p2.y));
}

// Takes pt1 minus pt2 and reads the length of the difference, so subclass overrides of either
// member take part. Only pt1 is tested here, as the receiver of the call; pt2 is passed on to
// subtract as it is.
double sprax_geom_Point::s_distance(MethodEnv* env, zemplar::PointClass*, PointObject* pt1, PointObject* pt2) {
  const zemplar::CompiledFrame frame(env);
  if (pt1 == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::ScriptObject* difference = geom::asObject(geom::callWithValue(env, pt1, "subtract", pt2));
  // An overriding subtract may answer null, so the result is tested before its length is read.
  if (difference == nullptr) zemplar::aotThrowNullReference(env);
  return geom::readNumber(env, difference, "length");
}

// The angle is in radians, and a negative len gives the point on the opposite side of the origin.
PointObject* sprax_geom_Point::s_polar(MethodEnv* env, zemplar::PointClass*, double len, double angle) {
  const zemplar::CompiledFrame frame(env);
  return zemplar::newPoint(geom::toplevelOf(env), len * std::cos(angle), len * std::sin(angle));
}

// For (3, 4) this is sqrt(9 + 16) = 5. A NaN coordinate makes the result NaN.
double sprax_geom_Point::get_length(MethodEnv* env, PointObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return std::sqrt(s.x * s.x + s.y * s.y);
}

PointObject* sprax_geom_Point::clone(MethodEnv* env, PointObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return zemplar::newPoint(geom::toplevelOf(env), s.x, s.y);
}

void sprax_geom_Point::offset(MethodEnv* env, PointObject* self, double dx, double dy) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.x = s.x + dx;
  s.y = s.y + dy;
}

// Exact comparison without a tolerance; a point with a NaN coordinate is not even equal to itself.
bool sprax_geom_Point::equals(MethodEnv* env, PointObject* self, PointObject* toCompare) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, toCompare);
  return p.x == s.x && p.y == s.y;
}

PointObject* sprax_geom_Point::subtract(MethodEnv* env, PointObject* self, PointObject* v) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, v);
  return zemplar::newPoint(geom::toplevelOf(env), s.x - p.x, s.y - p.y);
}

PointObject* sprax_geom_Point::add(MethodEnv* env, PointObject* self, PointObject* v) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, v);
  return zemplar::newPoint(geom::toplevelOf(env), s.x + p.x, s.y + p.y);
}

// Scales to the length thickness; a point at the origin (or of NaN length)
// stays as it is.
void sprax_geom_Point::normalize(MethodEnv* env, PointObject* self, double thickness) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const double length = geom::readNumber(env, self, "length");
  // Written as a negation because NaN fails every comparison: length <= 0 would let it through and
  // overwrite both coordinates with NaN.
  if (!(length > 0)) return;
  // Point (3, 4) with thickness 10 gives k = 10 / 5 = 2 and becomes (6, 8). A negative thickness
  // turns the point to the opposite direction.
  const double k = thickness / length;
  s.x = s.x * k;
  s.y = s.y * k;
}

String* sprax_geom_Point::toString(MethodEnv* env, PointObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return geom::joinText(env, {{"(x=", s.x}, {", y=", s.y}}, ")");
}

}  // namespace aot::player
