// api/system/errors_compiled.cpp: the compiled halves of the sprax.errors
// classes: constructors that pass their message and id to the base, and class
// initialisers that name the class on its prototype. Instances keep the name
// Error's constructor gives them ("Error"): the class, not the name, tells
// which error a native raised.
#include "player/player_compiled.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_class.h"
#include "vm/core/method_env.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace aot::player {

namespace {

using zemplar::Atom;
using zemplar::ClassClosure;
using zemplar::MethodEnv;

// The base constructor with the same message and id.
void constructSpraxError(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message, std::int32_t id) {
  // A named local, so the frame covers the whole constructor, including the null reference error
  // and the base call.
  const zemplar::CompiledFrame frame(env);
  // Must come before the array below, which calls a method on self.
  if (self == nullptr) zemplar::aotThrowNullReference(env);
  // Slot 0 is the receiver, then come the base constructor's two arguments. A null message becomes
  // the null string atom, so the base still gets a value in that slot and no method is called on a
  // null pointer.
  Atom superArgs[3] = {self->toAtom(), message != nullptr ? message->toAtom() : zemplar::atom::kNullString,
                       env->core()->intToAtom(id)};
  // The count of 3 includes the receiver, unlike ScriptObject::call, whose count leaves it out.
  zemplar::aotConstructSuper(env, superArgs, 3);
}

// The class's own name on its prototype.
void nameSpraxErrorPrototype(MethodEnv* env, ClassClosure* self, const char* name) {
  const zemplar::CompiledFrame frame(env);
  zemplar::DudCore* core = env->core();
  // The property goes on the prototype, which the instances of the class share, so one write in
  // the class initialiser is enough. An instance with a name of its own hides it.
  env->toplevel()->setPublicProperty(self->prototypeObject()->toAtom(), core->internConstantString("name"),
                                     core->internConstantString(name)->toAtom());
}

}  // namespace

// Message and id go on unchanged and no defaults are filled in, so callers have to supply both.
// The other constructors below follow the same pattern; the class they belong to is what sets them
// apart.
void sprax_errors_IllegalOperationError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                               std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
// The text is written out by hand and nothing checks it against the class, so renaming a class
// means changing its string too.
void sprax_errors_IllegalOperationError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "IllegalOperationError"); }

void sprax_errors_IOError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                 std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
void sprax_errors_IOError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "IOError"); }

void sprax_errors_MemoryError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                     std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
void sprax_errors_MemoryError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "MemoryError"); }

void sprax_errors_EOFError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                  std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
void sprax_errors_EOFError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "EOFError"); }

void sprax_errors_StackOverflowError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                            std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
// Runs once the class closure has its prototype object, since the helper writes straight to it.
void sprax_errors_StackOverflowError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "StackOverflowError"); }

void sprax_errors_ScriptTimeoutError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                            std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
void sprax_errors_ScriptTimeoutError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "ScriptTimeoutError"); }

void sprax_errors_InvalidSWFError::iinit(MethodEnv* env, zemplar::ErrorObject* self, zemplar::String* message,
                                         std::int32_t id) {
  constructSpraxError(env, self, message, id);
}
// A further error class needs the same pair: an iinit that forwards to constructSpraxError and a
// cinit that passes its own name.
void sprax_errors_InvalidSWFError::cinit(MethodEnv* env, ClassClosure* self) { nameSpraxErrorPrototype(env, self, "InvalidSWFError"); }

}  // namespace aot::player
