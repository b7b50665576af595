// vm/builtins/regexp_compiled.cpp: the compiled half of RegExp: the class
// initialiser (length, the prototype functions toString, exec and test, all
// made not enumerable), the AS3 method test and the prototype functions,
// which take any receiver and coerce it to RegExp (TypeError 1034).
#include "builtin/builtin_compiled.h"
#include "builtin/builtin_ids.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/regexp/regexp_class.h"
#include "vm/regexp/regexp_object.h"
#include "vm/runtime/AotRuntime.h"

namespace aot::builtin {

namespace {

using zemplar::Atom;
using zemplar::MethodEnv;
using zemplar::RegExpObject;
using ZString = zemplar::String;

using Frame = zemplar::CompiledFrame;

// The receiver of a prototype function as a RegExp: TypeError 1034 for
// other values, 1009 for null and undefined.
RegExpObject* receiver(MethodEnv* env, Atom self) {
  zemplar::Toplevel* top = env->toplevel();
  const Atom coerced = top->coerce(self, top->regexpClass()->itraits());
  if (zemplar::atom::isNull(coerced)) zemplar::aotThrowNullReference(env);
  return zemplar::atom::pointer<RegExpObject>(coerced);
}

// Installs a function of the initialiser on the prototype.
void installFunction(MethodEnv* env, Atom prototype, const char* name, std::uint32_t method) {
  zemplar::Traits* cell = nullptr;
  zemplar::ScriptObject* function = zemplar::aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, method);
  env->toplevel()->setPublicProperty(prototype, env->core()->internConstantString(name), function->toAtom());
}

// Every dynamic property of the object becomes not enumerable.
void dontEnumProperties(zemplar::ScriptObject* object) {
  for (std::int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i))
    object->setAtomPropertyIsEnumerable(object->nextName(i), false);
}

}  // namespace

void RegExp::cinit(zemplar::MethodEnv* env, zemplar::RegExpClass* self) {
  Frame frame(env);
  cinit_defaults(env, self);
  self->m_slots.length = 1;
  zemplar::ScriptObject* prototype = self->prototypeObject();
  installFunction(env, prototype->toAtom(), "toString", method::RegExp_fn_toString);
  installFunction(env, prototype->toAtom(), "exec", method::RegExp_fn_exec);
  installFunction(env, prototype->toAtom(), "test", method::RegExp_fn_test);
  dontEnumProperties(prototype);
}

bool RegExp::AS3_test(zemplar::MethodEnv* env, zemplar::RegExpObject* self, zemplar::String* s) {
  Frame frame(env);
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  return !zemplar::atom::isNull(self->exec(s));
}

zemplar::String* RegExp::fn_toString(zemplar::MethodEnv* env, zemplar::Atom self) {
  Frame frame(env);
  zemplar::DudCore* core = env->core();
  RegExpObject* regexp = receiver(env, self);
  ZString* slash = core->internConstantString("/");
  ZString* text = core->concatStrings(core->concatStrings(slash, regexp->get_source()), slash);
  char flags[5];
  std::int32_t n = 0;
  if (regexp->get_global()) flags[n++] = 'g';
  if (regexp->get_ignoreCase()) flags[n++] = 'i';
  if (regexp->get_multiline()) flags[n++] = 'm';
  if (regexp->get_dotall()) flags[n++] = 's';
  if (regexp->get_extended()) flags[n++] = 'x';
  return n == 0 ? text : core->concatStrings(text, core->newStringLatin1(flags, n));
}

zemplar::Atom RegExp::fn_exec(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* s) {
  Frame frame(env);
  return receiver(env, self)->exec(s);
}

bool RegExp::fn_test(zemplar::MethodEnv* env, zemplar::Atom self, zemplar::String* s) {
  Frame frame(env);
  return !zemplar::atom::isNull(receiver(env, self)->exec(s));
}

}  // namespace aot::builtin
