// vm/core/method_env.h: zemplar::MethodEnv, the binding of a method to the
// place it runs: its method description, the scope chain it runs in (which
// gives its vtable, toplevel and ABC environment), its implementation entry
// (copied from the method once the method has been prepared for calls) and
// the activation word, which holds the activation vtable and/or the table of
// the method closures made from this environment. Two subclasses add one
// field each: ScriptEnv (a script's initialiser: the script's global object)
// and FunctionEnv (a nested function: its function object).
//
// The environment also creates the objects whose shape depends on the
// running method: activations, `arguments` arrays, object literals, catch
// scopes, nested functions and classes (method_env_creation.cpp).
//
// Environments made without a scope (the system's, tests') name their ABC
// environment directly and have no toplevel.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"
#include "vm/core/script_object.h"

namespace zemplar {

class AbcEnv;
class ArrayObject;
class ClassClosure;
class DudCore;
class FunctionObject;
class MethodInfo;
class Multiname;
class ScopeChain;
class ScopeTypeChain;
class ScriptObject;
class Toplevel;
class Traits;
class VTable;
class WeakKeyHashtable;

class MethodEnv : public Vxgc::GCObject {
 public:
  // Bit 2 of the activation word marks a script environment; every rewrite
  // of the word keeps it.
  static constexpr std::uintptr_t kScriptEnvBit = 4;

  // Make with new (gc). abcEnv may be null for methods the system creates.
  MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv);
  // The environment of a method in a scope chain. The method's declaring
  // traits must be the traits of the chain's vtable; otherwise a line goes
  // to the console and VerifyError 1107 is raised.
  MethodEnv(MethodInfo* method, ScopeChain* scope);

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] MethodInfo* method() const { return m_method; }
  [[nodiscard]] AbcEnv* abcEnv() const { return m_abcEnv; }
  [[nodiscard]] ScopeChain* scope() const { return m_scope; }
  // The vtable of the scope chain; null without one.
  [[nodiscard]] VTable* vtable() const;
  // The toplevel of the scope chain's vtable; null without one.
  [[nodiscard]] Toplevel* toplevel() const;
  [[nodiscard]] bool isScriptEnv() const { return (m_activation & kScriptEnvBit) != 0; }
  [[nodiscard]] bool isFunctionEnv() const { return m_functionEnv; }

  // The typed entry (argument area of declared machine forms). Starts as the
  // method's first-call entry; the first call installs the method's own.
  [[nodiscard]] NativeThunk implementation() const { return m_implementation; }
  void setImplementation(NativeThunk entry) { m_implementation = entry; }

  // ---- invocation ----
  // Calls with an argument area (slot 0 the receiver); the result packed as an
  // ArgSlot in the machine form of the declared return type.
  std::uint64_t invoke(std::int32_t argc, ArgSlot* args) { return m_implementation(this, argc, args); }
  // Calls through the method's atom invoker (argv[0] the receiver): the
  // argument checks and conversions, the call and the boxing of the result.
  Atom invokeAtoms(std::int32_t argc, Atom* argv);
  // The receiver and argc arguments (argv may be null when argc is 0).
  Atom invokeWithReceiver(Atom receiver, std::int32_t argc, const Atom* argv);
  // The receiver and the elements of an array as the arguments.
  Atom invokeWithArray(Atom receiver, ArrayObject* array);
  // ArgumentError 1063 naming the method, the required count and argc.
  [[noreturn]] void argcError(std::int32_t argc);
  // The scope check of the invokers: the method's declaring scope type chain
  // is this environment's (VerifyError 1107 otherwise).
  void checkScope();

  // ---- activations, method closures and arguments ----
  // Null for a method without activation; made and kept on first use.
  [[nodiscard]] VTable* getActivationVTable();
  [[nodiscard]] WeakKeyHashtable* getMethodClosureTable();
  // A new activation object, its initialiser run.
  [[nodiscard]] ScriptObject* newActivation();
  // The `arguments` array of atoms[1..argc] with its non-enumerable callee.
  [[nodiscard]] ArrayObject* createArguments(Atom* atoms, std::int32_t argc);
  // The scope values as an Array, innermost first; null for an empty chain.
  [[nodiscard]] ArrayObject* scopeObjects();

  // ---- creation ----
  // A plain Object from count name/value pairs lying below and at `top`.
  [[nodiscard]] ScriptObject* newObject(const Atom* top, std::int32_t count);
  // The scope object of a catch block of the traits.
  [[nodiscard]] ScriptObject* newCatch(Traits* traits);
  // A function object of a nested function, its chain this environment's
  // outer chain extended by the scope values.
  [[nodiscard]] FunctionObject* newFunction(MethodInfo* function, ScopeChain* outer, const Atom* scopeValues);
  // A class object with its vtables, scopes and prototype; its class
  // initialiser has run (except Object's, which runs with Class).
  [[nodiscard]] ClassClosure* newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer,
                                       const Atom* scopeValues);

  // ---- definitions ----
  // The global object of the script that defines the name, its initialiser
  // run on first use; ReferenceError 1065 when no script defines it.
  [[nodiscard]] ScriptObject* findDefinition(const Multiname& name);

 protected:
  void markScriptEnv() { m_activation |= kScriptEnvBit; }
  void markFunctionEnv() { m_functionEnv = true; }

 private:
  // Stores a new activation word (the script bit kept) with the barrier.
  void setActivationWord(std::uintptr_t word);

  DudCore* m_core;
  MethodInfo* m_method;
  AbcEnv* m_abcEnv;
  ScopeChain* m_scope = nullptr;
  NativeThunk m_implementation;
  std::uintptr_t m_activation = 0;
  bool m_functionEnv = false;
};

class ScriptEnv : public MethodEnv {
 public:
  // Make with new (gc); marked as a script environment, no global yet.
  ScriptEnv(MethodInfo* method, ScopeChain* scope);
  [[nodiscard]] ScriptObject* global() const { return m_global; }
  void setGlobal(ScriptObject* global) { m_global = global; }
  // Resolves the script vtable and creates the global object (once).
  ScriptObject* initGlobal();
  // The global object, the script's initialiser run first when it has not
  // run yet (a toplevel's main script has its global object before it runs).
  ScriptObject* globalInitialized();
  [[nodiscard]] bool hasRun() const { return m_started; }

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_global;
  bool m_started = false;  // the initialiser has been started
};

class FunctionEnv : public MethodEnv {
 public:
  // Make with new (gc); no closure yet.
  FunctionEnv(MethodInfo* method, ScopeChain* scope) : MethodEnv(method, scope) { markFunctionEnv(); }
  [[nodiscard]] FunctionObject* closure() const;
  void setClosure(FunctionObject* closure);

 private:
  Vxgc::WriteBarrierRC<ScriptObject> m_closure;
};

// The scope chain of a script: no outer scope, the public namespace of the
// calling code as default XML namespace.
[[nodiscard]] ScopeChain* createScriptScope(ScopeTypeChain* types, VTable* vtable, AbcEnv* abcEnv);

}  // namespace zemplar
