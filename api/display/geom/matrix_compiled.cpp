// api/display/geom/matrix_compiled.cpp: the compiled half of
// sprax.geom.Matrix. Number arithmetic in the order the class defines it, so
// results match to the last bit; createBox, createGradientBox, rotate, scale
// and invert reach identity, rotate, scale, concat, createBox and
// deltaTransformPoint by property calls, so subclasses that override them
// are heard.
#include <cmath>

#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/geometry_objects.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::MatrixObject;
using zemplar::MethodEnv;
using zemplar::PointObject;
using zemplar::String;
namespace geom = zemplar::geom;

namespace {

// The width of the SWF format's gradient square in pixels (32768 twips / 20).
constexpr double kGradientSquarePixels = 1638.4;

MatrixObject* newMatrix(MethodEnv* env, double a, double b, double c, double d, double tx, double ty) {
  zemplar::PlayerToplevel* toplevel = geom::toplevelOf(env);
  return static_cast<MatrixObject*>(toplevel->constructWithFormat<"nnnnnn">(
      toplevel->playerClass(zemplar::MatrixClass::kPlayerClassId), a, b, c, d, tx, ty));
}

}  // namespace

MatrixObject* sprax_geom_Matrix::clone(MethodEnv* env, MatrixObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return newMatrix(env, s.a, s.b, s.c, s.d, s.tx, s.ty);
}

// this followed by m. The translation of m is added before the cross term,
// (tx ma + mtx) + ty mc, which can differ in the last bit from a product
// summed in another order. Without rotation or skew on either side b and c
// stay exactly 0.
void sprax_geom_Matrix::concat(MethodEnv* env, MatrixObject* self, MatrixObject* m) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  const auto& o = geom::slotsOf(env, m);
  const double a = s.a, b = s.b, c = s.c, d = s.d, tx = s.tx, ty = s.ty;
  const double ma = o.a, mb = o.b, mc = o.c, md = o.d, mtx = o.tx, mty = o.ty;
  double na = a * ma;
  double nd = d * md;
  double ntx = tx * ma + mtx;
  double nty = ty * md + mty;
  double nb = 0;
  double nc = 0;
  // NaN is "not equal to 0" here and takes the full formula.
  if (b != 0 || c != 0 || mb != 0 || mc != 0) {
    na = na + b * mc;
    nd = nd + c * mb;
    nb = 0 + (a * mb + b * md);
    nc = 0 + (c * ma + d * mc);
    ntx = ntx + ty * mc;
    nty = nty + tx * mb;
  }
  s.a = na;
  s.b = nb;
  s.c = nc;
  s.d = nd;
  s.tx = ntx;
  s.ty = nty;
}

// Without rotation or skew the inverse is taken factor by factor, with no
// singularity test (a zero scale becomes an infinity); a singular matrix
// otherwise becomes the identity.
void sprax_geom_Matrix::invert(MethodEnv* env, MatrixObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  if (s.b == 0 && s.c == 0) {
    s.a = 1 / s.a;
    s.d = 1 / s.d;
    s.c = 0;
    s.b = 0;
    s.tx = -s.a * s.tx;
    s.ty = -s.d * s.ty;
    return;
  }
  const double a = s.a, b = s.b, c = s.c, d = s.d;
  const double det = a * d - b * c;
  if (det == 0) {
    static_cast<void>(zemplar::compiled::callPublic(env, self->toAtom(), "identity", 0, nullptr));
    return;
  }
  const double k = 1 / det;
  s.a = d * k;
  s.b = -b * k;
  s.c = -c * k;
  s.d = a * k;
  PointObject* translation = zemplar::newPoint(geom::toplevelOf(env), s.tx, s.ty);
  zemplar::ScriptObject* q = geom::asObject(geom::callWithValue(env, self, "deltaTransformPoint", translation));
  if (q == nullptr) zemplar::aotThrowNullReference(env);
  s.tx = -geom::readNumber(env, q, "x");
  s.ty = -geom::readNumber(env, q, "y");
}

void sprax_geom_Matrix::identity(MethodEnv* env, MatrixObject* self) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.d = 1;
  s.a = 1;
  s.c = 0;
  s.b = 0;
  s.ty = 0;
  s.tx = 0;
}

void sprax_geom_Matrix::createBox(MethodEnv* env, MatrixObject* self, double scaleX, double scaleY, double rotation,
                                  double tx, double ty) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  static_cast<void>(zemplar::compiled::callPublic(env, self->toAtom(), "identity", 0, nullptr));
  static_cast<void>(geom::callWithNumbers(env, self, "rotate", rotation));
  static_cast<void>(geom::callWithNumbers(env, self, "scale", scaleX, scaleY));
  self->m_slots.tx = tx;
  self->m_slots.ty = ty;
}

void sprax_geom_Matrix::createGradientBox(MethodEnv* env, MatrixObject* self, double width, double height,
                                          double rotation, double tx, double ty) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  static_cast<void>(geom::callWithNumbers(env, self, "createBox", width / kGradientSquarePixels,
                                          height / kGradientSquarePixels, rotation, tx + width / 2,
                                          ty + height / 2));
}

void sprax_geom_Matrix::rotate(MethodEnv* env, MatrixObject* self, double angle) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  MatrixObject* r = newMatrix(env, std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0);
  static_cast<void>(geom::callWithValue(env, self, "concat", r));
}

void sprax_geom_Matrix::translate(MethodEnv* env, MatrixObject* self, double dx, double dy) {
  const zemplar::CompiledFrame frame(env);
  auto& s = geom::slotsOf(env, self);
  s.tx = s.tx + dx;
  s.ty = s.ty + dy;
}

void sprax_geom_Matrix::scale(MethodEnv* env, MatrixObject* self, double sx, double sy) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  static_cast<void>(geom::callWithValue(env, self, "concat", newMatrix(env, sx, 0, 0, sy, 0, 0)));
}

PointObject* sprax_geom_Matrix::deltaTransformPoint(MethodEnv* env, MatrixObject* self, PointObject* point) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, point);
  return zemplar::newPoint(geom::toplevelOf(env), s.a * p.x + s.c * p.y, s.d * p.y + s.b * p.x);
}

PointObject* sprax_geom_Matrix::transformPoint(MethodEnv* env, MatrixObject* self, PointObject* point) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  const auto& p = geom::slotsOf(env, point);
  return zemplar::newPoint(geom::toplevelOf(env), (s.a * p.x + s.c * p.y) + s.tx, (s.d * p.y + s.b * p.x) + s.ty);
}

String* sprax_geom_Matrix::toString(MethodEnv* env, MatrixObject* self) {
  const zemplar::CompiledFrame frame(env);
  const auto& s = geom::slotsOf(env, self);
  return geom::joinText(
      env, {{"(a=", s.a}, {", b=", s.b}, {", c=", s.c}, {", d=", s.d}, {", tx=", s.tx}, {", ty=", s.ty}}, ")");
}

}  // namespace aot::player
