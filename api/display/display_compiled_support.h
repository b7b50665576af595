// api/display/display_compiled_support.h: what the compiled halves of the
// display classes share: the null-receiver test every compiled member makes
// first, the call of the base class's constructor without arguments, and
// the members of inert classes that answer a fixed value or ignore a
// request.
#pragma once

#include "vm/core/method_env.h"
#include "vm/core/script_object.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/compiled_frames.h"

namespace zemplar::display_compiled {

// TypeError 1009 for a null receiver.
inline void checkReceiver(MethodEnv* env, const void* self) {
  if (self == nullptr) aotThrowNullReference(env);
}

// The base class's constructor with no arguments.
inline void constructBase(MethodEnv* env, ScriptObject* self) {
  checkReceiver(env, self);
  Atom superArgs[1] = {self->toAtom()};
  aotConstructSuper(env, superArgs, 1);
}

// A member answering a fixed value, after the receiver test.
template <typename T>
T fixedAnswer(MethodEnv* env, const void* self, T value) {
  const CompiledFrame frame(env);
  checkReceiver(env, self);
  return value;
}

// The native instance of a script object whose class belongs to a higher
// area and is known here by name only (the desktop API's menus). Those
// instances begin with their ScriptObject, as asScriptObject relies on for
// the other direction, and their classes assert it.
template <typename T>
T* instanceKnownByName(ScriptObject* object) {
  return reinterpret_cast<T*>(object);
}

// A member ignoring its request, after the receiver test.
inline void ignoreRequest(MethodEnv* env, const void* self) {
  const CompiledFrame frame(env);
  checkReceiver(env, self);
}

}  // namespace zemplar::display_compiled
