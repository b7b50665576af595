// api/display/geom/matrix_3d_compiled.cpp: the compiled halves of Matrix3D
// (constructor and clone) and PerspectiveProjection (constructor): each
// constructor runs Object's and then the native ctor.
#include "api/display/geom/geom_compiled_support.h"
#include "api/display/geom/matrix_3d_object.h"
#include "api/display/geom/perspective_projection.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"

namespace aot::player {

using zemplar::Matrix3DObject;
using zemplar::MethodEnv;
namespace geom = zemplar::geom;

void sprax_geom_Matrix3D::iinit(MethodEnv* env, Matrix3DObject* self, zemplar::DoubleVectorObject* v) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor(v);
}

// new Matrix3D(this.rawData): a free copy, even of an attached matrix.
Matrix3DObject* sprax_geom_Matrix3D::clone(MethodEnv* env, Matrix3DObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  const zemplar::Atom rawData = zemplar::compiled::getPublic(env, self->toAtom(), "rawData");
  return static_cast<Matrix3DObject*>(
      toplevel->constructWithFormat<"a">(toplevel->playerClass(Matrix3DObject::kPlayerClassId), rawData));
}

void sprax_geom_PerspectiveProjection::iinit(MethodEnv* env, zemplar::PerspectiveProjectionObject* self) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  zemplar::Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
  self->ctor();
}

}  // namespace aot::player
