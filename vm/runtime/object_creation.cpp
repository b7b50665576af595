// vm/runtime/object_creation.cpp: the routines compiled code and the
// generated code of a block call to create class objects, classes, nested
// functions, activations, array and object literals and specialised vector
// types, and to run a base constructor.
#include "vm/runtime/object_creation.h"

#include <cassert>

#include "gc/gc.h"
#include "vm/builtins/array_class.h"
#include "vm/core/array_object.h"
#include "vm/core/class_closure.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/function_object.h"
#include "vm/core/method_env.h"
#include "vm/core/method_info.h"
#include "vm/core/multiname.h"
#include "vm/core/pool_object.h"
#include "vm/core/scope_chain.h"
#include "vm/core/script_object.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/aot_support.h"
#include "vm/runtime/invocation.h"
#include "vm/runtime/value_area.h"

namespace zemplar {

namespace {

using aot_support::kStackValues;
using aot_support::ScratchValues;

// Runs body with the scope types of a creation site, read from their cells
// (null cells stand for the any type), on the machine stack or, for deep
// scope stacks, in scratch memory.
template <typename Body>
[[gnu::noinline]] void withScopeTypes(DudCore* core, Traits** const* cells, std::int32_t depth, Body&& body) {
  const auto count = std::size_t(depth > 0 ? depth : 0);
  const std::size_t bytes = (count > 0 ? count : 1) * sizeof(Traits*);
  void* stack = count <= kStackValues ? alloca(bytes) : nullptr;
  ScratchValues memory(core->getGC(), bytes, stack);
  auto* types = static_cast<Traits**>(memory.data());
  for (std::size_t i = 0; i < count; ++i) types[i] = cells[i] != nullptr ? *cells[i] : nullptr;
  body(types);
}

// The table of vector type cells of the application's compiled code.
AotVectorTypeCell* g_vectorTypeCells = nullptr;
std::size_t g_vectorTypeCellCount = 0;

// After Vector.<T> (one type argument t) produced the class r through these
// routines: the entry of the table for T gets r's instance traits, once.
// A cell filled under another core (tests run several) counts as empty.
void fillVectorTypeCell(MethodEnv* env, ScriptObject* factory, Atom t, Atom r) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  ClassClosure* vector = top->coreClass(Toplevel::CoreClass::Vector);
  if (g_vectorTypeCells == nullptr || vector == nullptr) return;
  if (!core->istype(r, core->builtinTraits(BuiltinType::Class))) return;
  const Traits* factoryType = factory->traits();
  if (factoryType == nullptr || !factoryType->isSubtypeOf(vector->vtable()->traits())) return;
  const Traits* element = nullptr;
  if (!atom::isNull(t)) {
    if (!core->istype(t, core->builtinTraits(BuiltinType::Class))) return;
    element = atom::pointer<ClassClosure>(t)->itraits();
  }
  for (std::size_t i = 0; i < g_vectorTypeCellCount; ++i) {
    AotVectorTypeCell& entry = g_vectorTypeCells[i];
    const bool matches = element == nullptr ? entry.elementCell == nullptr
                                            : entry.elementCell != nullptr && *entry.elementCell == element;
    if (!matches) continue;
    if (entry.vectorCell == nullptr || entry.vectorCell->core() != core)
      entry.vectorCell = atom::pointer<ClassClosure>(r)->itraits();
    return;
  }
}

Atom applyType(MethodEnv* env, ScriptObject* factory, AotArgDescriptor d, const ArgSlot* words) {
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    const Atom r = env->toplevel()->opApplyType(aotBoxObj(env, factory), std::int32_t(n), atoms);
    if (n == 1) fillVectorTypeCell(env, factory, atoms[0], r);
    return r;
  });
}

template <typename Descriptor>
ScriptObject* newArray(MethodEnv* env, Descriptor d, const ArgSlot* words) {
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) -> ScriptObject* {
    Toplevel* top = env->toplevel();
    if (top->arrayClass() == nullptr) raiseError(env->core(), top, ErrorKind::VerifyError, 1107);
    return top->arrayClass()->newArrayFromAtoms(atoms, n);
  });
}

template <typename Descriptor>
Atom newObject(MethodEnv* env, Descriptor d, const ArgSlot* words) {
  return aot_support::withAtomVector(env, d, words, [&](Atom* atoms, std::uint32_t n) {
    assert(n % 2 == 0 && "name and value pairs");
    const auto pairs = std::int32_t(n / 2);
    // The object-literal operation reads the pairs downwards from the last
    // value, so the first pair of the literal is stored last and prevails.
    return env->newObject(pairs > 0 ? atoms + 2 * pairs - 1 : atoms, pairs)->toAtom();
  });
}

}  // namespace

void* aotAllocClassObject(VTable* classVTable, std::size_t fixedSize) {
  return allocClassObject(classVTable, fixedSize);
}

Traits* aotClassTraits(ClassClosure* classObject) { return classObject->vtable()->traits(); }

ClassClosure* aotNewClass(MethodEnv* env, Traits** classCell, Traits** instanceCell, Traits** const* scopeTypeCells,
                          std::int32_t scopeDepth, std::int32_t withCount, const Atom* scopeValues, ClassClosure* base,
                          std::uint32_t classIndex) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  PoolObject* pool = env->method()->pool();
  if (classIndex >= pool->classes.length()) raiseError(core, top, ErrorKind::VerifyError, 1107);
  Traits* ctraits = pool->classes.get(classIndex);
  Traits* itraits = ctraits->itraits();
  // The cells are process-wide data of the generated code while every core
  // has its own traits: the set-up runs once per traits, and the cells get
  // the traits of the core that creates the class.
  if (ctraits->declaringScope() == nullptr || itraits->declaringScope() == nullptr) {
    Vxgc::GC* gc = core->getGC();
    ScopeTypeChain* declaring = env->method()->declaringScope();
    ScopeTypeChain* classChain = nullptr;
    withScopeTypes(core, scopeTypeCells, scopeDepth, [&](Traits** types) {
      classChain = ScopeTypeChain::makeFromTypes(gc, ctraits, declaring, types, std::uint32_t(scopeDepth),
                                                 std::uint32_t(withCount), nullptr, ctraits);
    });
    ScopeTypeChain* instanceChain = ScopeTypeChain::make(gc, itraits, classChain, ctraits, itraits);
    ctraits->resolveSignatures(top);
    itraits->resolveSignatures(top);
    ctraits->setDeclaringScope(classChain);
    itraits->setDeclaringScope(instanceChain);
    ctraits->resolveActivations(top);
    itraits->resolveActivations(top);
    for (Traits* const* s = itraits->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
      if (!(*s)->isInterface()) continue;
      Multiname name((*s)->ns(), (*s)->name());
      static_cast<void>(env->findDefinition(name));
    }
  }
  *classCell = ctraits;
  *instanceCell = itraits;
  if (base != nullptr) static_cast<void>(top->coerce(base->toAtom(), core->builtinTraits(BuiltinType::Class)));
  return env->newClass(ctraits, base, env->scope(), scopeValues);
}

ScriptObject* aotNewFunction(MethodEnv* env, Traits** cell, Traits** const* scopeTypeCells, std::int32_t scopeDepth,
                             std::int32_t withCount, const Atom* scopeValues, std::uint32_t methodIndex) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  PoolObject* pool = env->method()->pool();
  if (methodIndex >= pool->methods.length()) raiseError(core, top, ErrorKind::VerifyError, 1107);
  MethodInfo* function = pool->methods.get(methodIndex);
  if (function->declaringScope() == nullptr) {
    Vxgc::GC* gc = core->getGC();
    Traits* functionTraits = core->builtinTraits(BuiltinType::Function);
    ScopeTypeChain* chain = nullptr;
    withScopeTypes(core, scopeTypeCells, scopeDepth, [&](Traits** types) {
      chain = ScopeTypeChain::makeFromTypes(gc, functionTraits, env->method()->declaringScope(), types,
                                            std::uint32_t(scopeDepth), std::uint32_t(withCount), nullptr, nullptr);
    });
    function->bindNestedFunctionScope(top, chain);
    if (Traits* activation = function->activationTraits()) {
      const CompiledAbcInfo* info = pool->compiledInfo();
      if (info != nullptr && methodIndex < info->compiledMethodCount) info->activationTraits[methodIndex] = activation;
      function->setUpActivation(top);
    }
  }
  *cell = core->builtinTraits(BuiltinType::Function);
  return env->newFunction(function, env->scope(), scopeValues);
}

ScriptObject* aotNewActivation(MethodEnv* env) { return env->newActivation(); }

ScriptObject* aotNewCatchScope(MethodEnv* env, std::uint32_t multiname, const void* description) {
  DudCore* core = env->core();
  Toplevel* top = env->toplevel();
  if (multiname == 0) return top->objectClass()->createPlainInstance();
  const Multiname name = aot_support::decodeMultiname(env, multiname);
  if (name.getName() == nullptr || name.getNamespace(0) == nullptr) raiseError(core, top, ErrorKind::VerifyError, 1107);
  // The traits read their slot type at their position: only a description
  // inside the block's bytes is one (position 0 stands for none).
  PoolObject* pool = env->method()->pool();
  const auto* at = static_cast<const std::uint8_t*>(description);
  const std::uint8_t* start = pool->codeStart();
  const std::uint32_t position = at > start && at < start + pool->codeLength() ? std::uint32_t(at - start) : 0;
  Traits* traits = Traits::createCatchTraits(core, top, pool, position, name.getName(), name.getNamespace(0));
  return env->newCatch(traits);
}

Atom aotNewCatchScopeToAtom(MethodEnv* env, std::uint32_t multiname, const void* description) {
  return aotNewCatchScope(env, multiname, description)->toAtom();
}

void aotSetArgumentsCallee(MethodEnv* env, ArrayObject* arguments, Atom receiver) {
  env->setArgumentsCallee(arguments, receiver);
}

ScriptObject* aotGetGlobalScope(MethodEnv* env) {
  const ScopeChain* scope = env->scope();
  if (scope != nullptr && scope->size() > 0) return atom::pointer<ScriptObject>(scope->getScope(0));
  return env->isScriptEnv() ? static_cast<ScriptEnv*>(env)->initGlobal() : nullptr;
}

void aotConstructSuper(MethodEnv* env, Atom* args, std::int32_t count) {
  VTable* vtable = env->vtable();
  VTable* base = vtable != nullptr ? vtable->base() : nullptr;
  MethodEnv* init = base != nullptr ? base->init() : nullptr;
  if (init == nullptr) return;
  static_cast<void>(init->invokeAtoms(count - 1, args));
}

// ---- literals and type application ----

ScriptObject* aotNewArray(MethodEnv* env, AotArgDescriptor d, const ArgSlot* words) { return newArray(env, d, words); }
ScriptObject* aotNewArrayWide(MethodEnv* env, const std::uint8_t* d, const ArgSlot* words) {
  return newArray(env, d, words);
}
Atom aotNewObject(MethodEnv* env, AotArgDescriptor d, const ArgSlot* words) { return newObject(env, d, words); }
Atom aotNewObjectWide(MethodEnv* env, const std::uint8_t* d, const ArgSlot* words) {
  return newObject(env, d, words);
}

Atom aotCallValueToAtom(MethodEnv* env, ScriptObject* factory, AotArgDescriptor d, const ArgSlot* words) {
  return applyType(env, factory, d, words);
}
ScriptObject* aotCallValueToObj(MethodEnv* env, ScriptObject* factory, AotArgDescriptor d, const ArgSlot* words) {
  return aotUnboxObj(env, applyType(env, factory, d, words));
}

void aotSetVectorTypeCells(AotVectorTypeCell* cells, std::size_t count) {
  g_vectorTypeCells = cells;
  g_vectorTypeCellCount = cells != nullptr ? count : 0;
}

}  // namespace zemplar
