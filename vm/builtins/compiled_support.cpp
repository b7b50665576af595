// vm/builtins/compiled_support.cpp: the helpers of the hand-written compiled
// halves of the builtin classes.
#include "vm/builtins/compiled_support.h"

#include <cstring>
#include <vector>

#include "builtin/builtin_ids.h"
#include "vm/core/dud_core.h"
#include "vm/core/error_path.h"
#include "vm/core/multiname.h"
#include "vm/core/object_class.h"
#include "vm/core/scope_chain.h"
#include "vm/core/string.h"
#include "vm/core/toplevel.h"

namespace zemplar::compiled {

namespace {

// Shared tail of callPublic and callAS3, which differ only in the namespace of the name. The call
// needs the receiver in slot 0 and the arguments after it, so argv is copied one place up: argc 2
// gives {receiver, argv[0], argv[1]}.
Atom callNamed(MethodEnv* env, Atom receiver, const Multiname& name, std::int32_t argc, const Atom* argv) {
  Toplevel* top = env->toplevel();
  // Has to come before toVTable below, since null and undefined have no type to look the method up
  // on.
  if (atom::isNullOrUndefined(receiver)) env->nullCheckFailed(receiver);
  // One slot more than argc, so a call without arguments still has room for the receiver and
  // data() points to a real element.
  std::vector<Atom> args(std::size_t(argc) + 1);
  args[0] = receiver;
  for (std::int32_t i = 0; i < argc; ++i) args[std::size_t(i) + 1] = argv[i];
  return top->callProperty(receiver, &name, argc, args.data(), top->toVTable(receiver));
}

Multiname publicMultiname(MethodEnv* env, const char* name) {
  DudCore* core = env->core();
  // With versioned public namespaces in the core, the lookup decides which one applies; otherwise
  // there is a single public namespace to use.
  Namespace* ns = core->versionedPublicNamespaces() != nullptr ? core->findPublicNamespace() : core->publicNamespace();
  return Multiname(ns, text(env, name));
}

}  // namespace

String* text(MethodEnv* env, const char* s) { return env->core()->internConstantString(s); }

Atom callPublic(MethodEnv* env, Atom receiver, const char* name, std::int32_t argc, const Atom* argv) {
  return callNamed(env, receiver, publicMultiname(env, name), argc, argv);
}

Atom callAS3(MethodEnv* env, Atom receiver, const char* name, std::int32_t argc, const Atom* argv) {
  // The namespace comes from the pool behind env rather than from the core, which is why env has
  // to belong to a builtin method.
  const Multiname as3(aotPoolNamespace(env, aot::builtin::ns::AS3), text(env, name));
  return callNamed(env, receiver, as3, argc, argv);
}

Atom getPublic(MethodEnv* env, Atom receiver, const char* name) {
  return env->toplevel()->getPublicProperty(receiver, text(env, name));
}

void setPublic(MethodEnv* env, Atom receiver, const char* name, Atom value) {
  env->toplevel()->setPublicProperty(receiver, text(env, name), value);
}

ScriptObject* newClosure(MethodEnv* env, std::uint32_t methodIndex) {
  // A fresh null cell for each call, so nothing stored through it is carried over to the next
  // closure.
  Traits* cell = nullptr;
  return aotNewFunction(env, &cell, nullptr, 0, 0, nullptr, methodIndex);
}

ScriptObject* newClosureIn(MethodEnv* env, ScriptObject* activation, std::uint32_t methodIndex) {
  Traits* activationType = activation->traits();
  // Types and values are parallel arrays: entry 0 of both describes the activation, and the count
  // 1 passed below covers the two of them.
  Traits** const scopeTypes[1] = {&activationType};
  const Atom scopeValues[1] = {activation->toAtom()};
  Traits* cell = nullptr;
  return aotNewFunction(env, &cell, scopeTypes, 1, 0, scopeValues, methodIndex);
}

void dontEnumPrototype(MethodEnv* env, Atom prototype) {
  auto* objects = static_cast<ObjectClass*>(env->toplevel()->objectClass());
  DudCore* core = env->core();
  Atom object = prototype;
  std::int32_t index = 0;
  // hasNext2 takes both variables by reference and may move object on to another object of the
  // chain, so the walk uses a copy and prototype keeps naming the target.
  while (env->hasNext2(object, index)) {
    String* name = core->atomToString(env->nextName(object, index));
    // Set on prototype even when the name was found on a later object of the chain.
    objects->_setPropertyIsEnumerable(prototype, name, false);
  }
}

void fillPrototype(MethodEnv* env, ScriptObject* prototype, std::span<const PrototypeFunction> functions) {
  ScriptObject* made = nullptr;
  std::uint32_t madeFor = 0;
  for (const PrototypeFunction& f : functions) {
    // The null test covers the first row, whose method index may itself be 0, the initial madeFor.
    // Rows with methods 5, 5, 7, 5 create three closures: the first two share one, and the last
    // gets a new one because only the preceding row is remembered.
    if (made == nullptr || madeFor != f.method) made = newClosure(env, f.method);
    madeFor = f.method;
    // A dynamic property of the prototype object itself: Function.prototype
    // is a function, whose type binds call and apply as methods.
    prototype->setAtomProperty(text(env, f.name)->toAtom(), made->toAtom());
  }
  // Runs after the loop because it reaches only names that already exist on the prototype.
  dontEnumPrototype(env, prototype->toAtom());
}

ScriptObject* prototypeOf(Toplevel* top, Toplevel::CoreClass coreClass) {
  ClassClosure* c = top->coreClass(coreClass);
  return c != nullptr ? c->prototypeObject() : nullptr;
}

bool isPrototypeOf(MethodEnv* env, Atom value, Toplevel::CoreClass coreClass) {
  ScriptObject* prototype = prototypeOf(env->toplevel(), coreClass);
  // Without the null test a class that has no prototype yet would be dereferenced. Comparing atoms
  // compares identity, so another object with equal contents does not match.
  return prototype != nullptr && value == prototype->toAtom();
}

void incompatibleReceiver(MethodEnv* env, const char* method) {
  DudCore* core = env->core();
  raiseError(core, env->toplevel(), ErrorKind::TypeError, 1004, core->newStringLatin1(method));
}

}  // namespace zemplar::compiled
