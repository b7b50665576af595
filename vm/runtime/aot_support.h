// vm/runtime/aot_support.h: what the support routines of compiled code share
// (internal to vm/runtime): an instruction's multiname from the calling
// method's own pool (decoded once per pool entry, then copied),
// and the unboxing of results to the typed forms compiled code asked for.
// Compiled code asks for a typed form only where the value is known to have
// that type; a value of another kind gives the form's null (pointer forms)
// or its conversion (number forms) rather than a wild pointer.
#pragma once

#include <cassert>
#include <cstdint>

#include "vm/core/atom.h"
#include "vm/core/dud_core.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"

namespace zemplar::aot_support {

[[nodiscard]] inline Multiname decodeMultiname(MethodEnv* env, std::uint32_t index) {
  PoolObject* pool = env->method()->pool();
  assert(index != 0 && index < pool->cpool_mn_offsets.length() && "a multiname of the caller's pool");
  return pool->parsedMultiname(index);
}

// The run-time name replaces the name of a decoded multiname.
inline void setRuntimeName(Multiname& name, String* interned) {
  name.setName(interned);
  name.setFlags(name.flags() & ~std::uint32_t(Multiname::kRuntimeName));
}

[[nodiscard]] inline ScriptObject* objectResult(Atom a) {
  assert((atom::isNullOrUndefined(a) || atom::is(a, AtomKind::Object)) && "an object result");
  return atom::isNonNull(a, AtomKind::Object) ? atom::pointer<ScriptObject>(a) : nullptr;
}
[[nodiscard]] inline String* stringResult(Atom a) {
  assert((atom::isNullOrUndefined(a) || atom::is(a, AtomKind::String)) && "a String result");
  return atom::isNonNull(a, AtomKind::String) ? atom::pointer<String>(a) : nullptr;
}
[[nodiscard]] inline Namespace* namespaceResult(Atom a) {
  assert((atom::isNullOrUndefined(a) || atom::is(a, AtomKind::Namespace)) && "a Namespace result");
  return atom::isNonNull(a, AtomKind::Namespace) ? atom::pointer<Namespace>(a) : nullptr;
}
[[nodiscard]] inline std::int32_t boolResult(Atom a) { return a == atom::kTrue ? 1 : 0; }
[[nodiscard]] inline std::int32_t intResult(DudCore* core, Atom a) {
  return atom::is(a, AtomKind::Integer) ? atom::toInteger(a) : core->toInt32(a);
}
[[nodiscard]] inline std::uint32_t uintResult(DudCore* core, Atom a) { return std::uint32_t(intResult(core, a)); }
[[nodiscard]] inline double numResult(DudCore* core, Atom a) {
  return atom::is(a, AtomKind::Integer) ? double(atom::toInteger(a)) : core->toNumber(a);
}

}  // namespace zemplar::aot_support
