// vm/runtime/name_bindings.h: the bindings of the names compiled code could
// not bind, remembered per multiname entry of the calling method's pool
// (PoolObject::rememberedBinding): a property access by name looks the name
// up in the receiver's type once, and again only when the type (or the
// run-time name's String) differs from the last access through the same
// entry. A run-time name's interned twin is remembered with it.
#pragma once

#include <cstdint>

#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/script_object.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits_bindings.h"
#include "vm/core/vtable.h"
#include "vm/runtime/aot_support.h"

namespace zemplar::aot_support {

// Toplevel::getBinding of `name` (entry `index` of env's pool) in vtable's
// traits.
[[nodiscard]] inline Binding rememberedBindingOf(MethodEnv* env, std::uint32_t index, const Multiname& name,
                                                 VTable* vtable) {
  Traits* traits = vtable != nullptr ? vtable->traits() : nullptr;
  if (traits == nullptr) return binding::kNone;
  PoolObject* pool = env->method()->pool();
  Binding b = binding::kNone;
  String* interned = nullptr;
  if (pool->rememberedBinding(index, traits, nullptr, b, interned)) return b;
  b = env->toplevel()->getBinding(traits, &name);
  pool->rememberBinding(index, traits, nullptr, nullptr, b);
  return b;
}

// The same for entry `index` with its run-time name given as `name`: sets
// the interned name into `record` (entry `index` as decoded) and gives the
// binding in vtable's traits.
[[nodiscard]] inline Binding rememberedBindingOfRuntimeName(MethodEnv* env, std::uint32_t index, Multiname& record,
                                                            String* name, VTable* vtable) {
  Traits* traits = vtable != nullptr ? vtable->traits() : nullptr;
  PoolObject* pool = env->method()->pool();
  Binding b = binding::kNone;
  String* interned = nullptr;
  if (traits != nullptr && pool->rememberedBinding(index, traits, name, b, interned)) {
    setRuntimeName(record, interned);
    return b;
  }
  interned = env->core()->internString(name);
  setRuntimeName(record, interned);
  if (traits == nullptr) return binding::kNone;
  b = env->toplevel()->getBinding(traits, &record);
  pool->rememberBinding(index, traits, name, interned, b);
  return b;
}

// Toplevel::getPropertyWithBinding, with an unbound name of an object read
// as its dynamic property at once (what that routine would do, without its
// dispatch on the binding).
[[nodiscard]] inline Atom getPropertyByBinding(Toplevel* top, Atom receiver, const Multiname& name, VTable* vtable,
                                               Binding b) {
  if (b == binding::kNone && atom::isNonNull(receiver, AtomKind::Object))
    return atom::pointer<ScriptObject>(receiver)->getMultinameProperty(&name);
  return top->getPropertyWithBinding(receiver, &name, vtable, b);
}

}  // namespace zemplar::aot_support
