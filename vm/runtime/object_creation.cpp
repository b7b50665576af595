// vm/runtime/object_creation.cpp: the routines compiled code and the
// generated code of a block call to create class objects, classes, nested
// functions and activations, and to run a base constructor.
#include <vector>

#include "gc/gc.h"
#include "vm/builtins/string.h"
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
#include "vm/core/toplevel.h"
#include "vm/core/traits.h"
#include "vm/core/vtable.h"
#include "vm/runtime/AotRuntime.h"
#include "vm/runtime/invocation.h"

namespace zemplar {

namespace {

// The scope types of a creation site, read from their cells (null cells
// stand for the any type).
std::vector<Traits*> scopeTypesOf(Traits** const* cells, std::int32_t depth) {
  std::vector<Traits*> types(std::size_t(depth > 0 ? depth : 0));
  for (std::int32_t i = 0; i < depth; ++i) types[std::size_t(i)] = cells[i] != nullptr ? *cells[i] : nullptr;
  return types;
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
    const std::vector<Traits*> types = scopeTypesOf(scopeTypeCells, scopeDepth);
    ScopeTypeChain* declaring = env->method()->declaringScope();
    ScopeTypeChain* classChain = ScopeTypeChain::makeFromTypes(gc, ctraits, declaring, types.data(),
                                                               std::uint32_t(scopeDepth), std::uint32_t(withCount),
                                                               nullptr, ctraits);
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
    const std::vector<Traits*> types = scopeTypesOf(scopeTypeCells, scopeDepth);
    Traits* functionTraits = core->builtinTraits(BuiltinType::Function);
    ScopeTypeChain* chain = ScopeTypeChain::makeFromTypes(gc, functionTraits, env->method()->declaringScope(),
                                                          types.data(), std::uint32_t(scopeDepth),
                                                          std::uint32_t(withCount), nullptr, nullptr);
    function->bindNestedFunctionScope(top, chain);
    if (Traits* activation = function->activationTraits()) {
      const CompiledAbcInfo* info = pool->compiledInfo();
      if (info != nullptr && methodIndex < info->compiledMethodCount) info->activationTraits[methodIndex] = activation;
      if (activation->init() == nullptr && info != nullptr && info->activationInitializers != nullptr &&
          methodIndex < info->activationInitializerCount &&
          info->activationInitializers[methodIndex].function != nullptr) {
        MethodInfo::NativeInfo native;
        native.handler = info->activationInitializers[methodIndex].function;
        native.thunk = &invokeCompiledMethod;
        native.callEntry = info->activationInitializers[methodIndex].call;
        activation->setInit(new (gc) MethodInfo(activation, &native));
      }
      function->resolveActivation(top);
    }
  }
  *cell = core->builtinTraits(BuiltinType::Function);
  return env->newFunction(function, env->scope(), scopeValues);
}

ScriptObject* aotNewActivation(MethodEnv* env) { return env->newActivation(); }

void aotConstructSuper(MethodEnv* env, Atom* args, std::int32_t count) {
  VTable* vtable = env->vtable();
  VTable* base = vtable != nullptr ? vtable->base() : nullptr;
  MethodEnv* init = base != nullptr ? base->init() : nullptr;
  if (init == nullptr) return;
  static_cast<void>(init->invokeAtoms(count - 1, args));
}

}  // namespace zemplar
