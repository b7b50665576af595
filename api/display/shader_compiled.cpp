// api/display/shader_compiled.cpp: the compiled halves of Shader, ShaderData
// and ShaderJob: constructors that route byte code into the natives (known
// here by name only: ByteArray lies above the display API) and store a
// job's settings.
#include "api/display/shader_objects.h"
#include "api/events/event_object.h"
#include "player/core/player_toplevel.h"
#include "player/player_compiled.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/method_env.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::ScriptObject;

namespace {

void constructBase(MethodEnv* env, ScriptObject* self) {
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  Atom superArgs[1] = {self->toAtom()};
  zemplar::aotConstructSuper(env, superArgs, 1);
}

Atom byteArrayAtom(zemplar::ByteArrayObject* code) {
  return code != nullptr ? zemplar::asScriptObject(code)->toAtom() : zemplar::atom::kNullObject;
}

}  // namespace

// A null byte code is skipped; any other goes through the byteCode setter.
void sprax_display_Shader::iinit(MethodEnv* env, zemplar::ShaderObject* self, zemplar::ByteArrayObject* code) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  if (code != nullptr) zemplar::compiled::setPublic(env, self->toAtom(), "byteCode", byteArrayAtom(code));
}

// data = new ShaderData(code): TypeError 2007 for null.
void sprax_display_Shader::set_byteCode(MethodEnv* env, zemplar::ShaderObject* self, zemplar::ByteArrayObject* code) {
  const zemplar::CompiledFrame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  auto* toplevel = static_cast<zemplar::PlayerToplevel*>(env->toplevel());
  ScriptObject* data = toplevel->constructWithFormat<"a">(
      toplevel->playerClass(zemplar::ShaderDataObject::kPlayerClassId), byteArrayAtom(code));
  self->set_data(static_cast<zemplar::ShaderDataObject*>(data));
}

void sprax_display_ShaderData::iinit(MethodEnv* env, zemplar::ShaderDataObject* self, zemplar::ByteArrayObject* byteCode) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  self->_setByteCode(byteCode);
}

// The shader only when given, the target only when it converts to true;
// the sizes always.
void sprax_display_ShaderJob::iinit(MethodEnv* env, zemplar::ShaderJobObject* self, zemplar::ShaderObject* shader,
                                    Atom target, std::int32_t width, std::int32_t height) {
  const zemplar::CompiledFrame frame(env);
  constructBase(env, self);
  if (shader != nullptr) zemplar::compiled::setPublic(env, self->toAtom(), "shader", shader->toAtom());
  if (env->core()->toBoolean(target)) zemplar::compiled::setPublic(env, self->toAtom(), "target", target);
  zemplar::compiled::setPublic(env, self->toAtom(), "width", env->core()->intToAtom(width));
  zemplar::compiled::setPublic(env, self->toAtom(), "height", env->core()->intToAtom(height));
}

}  // namespace aot::player
