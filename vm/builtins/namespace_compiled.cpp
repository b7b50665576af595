// vm/builtins/namespace_compiled.cpp: the compiled half of Namespace: the
// class initialiser with the prototype's valueOf and toString (the empty
// string for the prototype itself, the URI of a namespace) and the AS3
// methods, which give the URI.
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/builtins/compiled_support.h"
#include "vm/core/dud_core.h"
#include "vm/core/namespace.h"
#include "vm/core/namespace_class.h"
#include "vm/core/toplevel.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::compiled::Frame;
using Core = zemplar::Toplevel::CoreClass;

// `this` as a namespace (TypeError 1034 for values of other types, 1009 for
// the nulls).
zemplar::Namespace* asNamespace(MethodEnv* env, Atom self) {
  zemplar::DudCore* core = env->core();
  const Atom ns = env->toplevel()->coerce(self, core->builtinTraits(zemplar::BuiltinType::Namespace));
  if (zemplar::atom::isNullOrUndefined(ns)) zemplar::aotThrowNullReference(env);
  return zemplar::atom::pointer<zemplar::Namespace>(ns);
}

}  // namespace

void Namespace::cinit(zemplar::MethodEnv* env, zemplar::NamespaceClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  const zemplar::compiled::PrototypeFunction functions[] = {
      {"valueOf", method::Namespace_fn_valueOf},
      {"toString", method::Namespace_fn_toString},
  };
  zemplar::compiled::fillPrototype(env, self->prototypeObject(), functions);
}

zemplar::String* Namespace::AS3_valueOf(zemplar::MethodEnv* env, zemplar::Namespace* self) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->getURI();
}

zemplar::String* Namespace::AS3_toString(zemplar::MethodEnv* env, zemplar::Namespace* self) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return self->getURI();
}

zemplar::String* Namespace::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Namespace)) return env->core()->emptyString();
  return asNamespace(env, self)->getURI();
}

zemplar::String* Namespace::fn_valueOf(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  if (zemplar::compiled::isPrototypeOf(env, self, Core::Namespace)) return env->core()->emptyString();
  return AS3_toString(env, asNamespace(env, self));
}

}  // namespace aot::builtin
