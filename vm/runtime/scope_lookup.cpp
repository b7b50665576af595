// vm/runtime/scope_lookup.cpp: scope lookup, definitions, enumeration and
// `in` for compiled code: thin forms of the method environment's and the
// toplevel's operations.
#include "vm/runtime/scope_lookup.h"

#include "vm/core/toplevel.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/boxing.h"

namespace zemplar {

namespace {

using namespace aot_support;

Atom findProperty(MethodEnv* env, std::uint32_t m, const Atom* scopes, std::int32_t scopeCount, std::int32_t withCount,
                  bool strict) {
  const Multiname name = decodeMultiname(env, m);
  const Atom* withBase = withCount > 0 ? scopes + (scopeCount - withCount) : nullptr;
  return env->findProperty(env->scope(), scopes, scopeCount, &name, strict, withBase);
}

// The object form of a scope: an attribute name found nowhere gives
// undefined, which becomes null (as does a primitive pushed by `with`,
// which only the atom form can carry).
ScriptObject* scopeObject(Atom scope) {
  return atom::isNonNull(scope, AtomKind::Object) ? atom::pointer<ScriptObject>(scope) : nullptr;
}

}  // namespace

ScriptObject* aotFindProperty(MethodEnv* env, std::uint32_t m, const Atom* scopes, std::int32_t scopeCount,
                              std::int32_t withCount) {
  return scopeObject(findProperty(env, m, scopes, scopeCount, withCount, false));
}

ScriptObject* aotFindPropStrict(MethodEnv* env, std::uint32_t m, const Atom* scopes, std::int32_t scopeCount,
                                std::int32_t withCount) {
  return scopeObject(findProperty(env, m, scopes, scopeCount, withCount, true));
}

Atom aotFindPropStrictToAtom(MethodEnv* env, std::uint32_t m, const Atom* scopes, std::int32_t scopeCount,
                             std::int32_t withCount) {
  return findProperty(env, m, scopes, scopeCount, withCount, true);
}

ScriptObject* aotFindDef(MethodEnv* env, std::uint32_t m) {
  const Multiname name = decodeMultiname(env, m);
  return env->findDefinition(name);
}

std::int32_t aotHasNext2(MethodEnv* env, Atom object, std::int32_t index, std::int32_t* indexVariable,
                         Atom* objectVariable) {
  Atom o = object;
  std::int32_t i = index;
  const bool more = env->hasNext2(o, i);
  *objectVariable = o;
  *indexVariable = i;
  return more ? 1 : 0;
}

Atom aotNextName(MethodEnv* env, Atom object, std::int32_t index) { return env->nextName(object, index); }

Atom aotNextValue(MethodEnv* env, Atom object, std::int32_t index) { return env->nextValue(object, index); }

std::int32_t aotInStrAtom(MethodEnv* env, String* name, Atom object) {
  return boolResult(env->toplevel()->inOperator(aotBoxStr(env, name), object));
}

std::int32_t aotInUintAtom(MethodEnv* env, std::uint32_t name, Atom object) {
  return boolResult(env->toplevel()->inOperator(aotBoxUint(env, name), object));
}

}  // namespace zemplar
