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
class ScriptEnv;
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
  // ---- typed calls of compiled code ----
  // A typed call with the descriptor directCallDescriptor() whose receiver
  // word is an object of directCallReceiverType() (or of a subtype) hands
  // its words to the compiled entry as they are: that descriptor was found
  // once to describe the callee's argument list exactly (see the compiled
  // call in vm/runtime); directCallReturnType() is the callee's declared
  // return type, kept with it so that such a call needs no signature. 0 and
  // null until a call qualifies.
  [[nodiscard]] AotArgDescriptor directCallDescriptor() const { return m_directCallDescriptor; }
  [[nodiscard]] const Traits* directCallReceiverType() const { return m_directCallReceiverType; }
  [[nodiscard]] const Traits* directCallReturnType() const { return m_directCallReturnType; }
  // The method's compiled entry and function, kept with the descriptor so
  // that such a call reads them without going through the method.
  [[nodiscard]] CompiledCallEntry directCallEntry() const { return m_directCallEntry; }
  [[nodiscard]] CodeAddress directCallFunction() const { return m_directCallFunction; }
  // When directCallReturnType() is int or uint (the raw result is already
  // in either integer form): the receiver type's supertype selector, else 0.
  [[nodiscard]] std::uint8_t directIntegerCallSelector() const { return m_directIntegerCallSelector; }
  void setDirectCall(AotArgDescriptor descriptor, const Traits* receiverType, const Traits* returnType);
  // The declared-scope epoch (declared_scope_epoch.h) at which this
  // environment's scope chain was last found to be its method's declared
  // one; 0 when never.
  [[nodiscard]] std::uint64_t scopeCheckedEpoch() const { return m_scopeCheckedEpoch; }
  void setScopeCheckedEpoch(std::uint64_t epoch) { m_scopeCheckedEpoch = epoch; }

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
  // Stores the callee of an arguments array, not enumerable: this method
  // bound to the receiver when it is a method of a traits, else a nested
  // function's function object, else null.
  void setArgumentsCallee(ArrayObject* arguments, Atom receiver);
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
  // The global object of the script that defines the name (the domain's
  // scripts, then the block's private ones), its initialiser run on first
  // use; ReferenceError 1065 when no script defines it, 1008 when scripts
  // define it in several namespaces of the name's set.
  [[nodiscard]] ScriptObject* findDefinition(const Multiname& name);

  // ---- late-bound operations of compiled code (method_env_late.cpp) ----
  // The object on the scope stack that holds the name: the frame's scopes
  // from the top down to withBase (null: none) searched dynamically, the
  // rest of them by their types' bindings, the outer chain from the inside
  // out (`with` entries dynamically), then the global definitions. Not
  // found: ReferenceError 1065 when strict, else the global object
  // (undefined for attribute names).
  [[nodiscard]] Atom findProperty(ScopeChain* outer, const Atom* scopes, std::int32_t scopeCount,
                                  const Multiname* name, bool strict, const Atom* withBase);
  // scope itself when it, or an object on its prototype chain, binds the
  // name or has it as a dynamic property; else the null object atom.
  [[nodiscard]] Atom findWithScope(Atom scope, const Multiname* name);
  // The global object of the script that defines the name (its initialiser
  // run first), else global when it or its prototype chain has the name as
  // a dynamic property, else the null object atom.
  [[nodiscard]] Atom findGlobalProperty(Atom global, const Multiname* name);
  // Properties of the base class of the class whose method runs, on the
  // receiver: ReferenceError 1069 (get) / 1056 (set) / 1070 (call) for an
  // unbound name, 1077 reading a setter alone, 1074 writing a constant or a
  // getter alone, 1037 writing a method; TypeError 1006 calling a value that
  // is no object. callSuper's receiver is atoms[0].
  [[nodiscard]] Atom getSuper(Atom receiver, const Multiname* name);
  void setSuper(Atom receiver, const Multiname* name, Atom value);
  Atom callSuper(const Multiname* name, std::int32_t argc, Atom* atoms);
  // The delete operator: the true or false atom. Bound names are not
  // deleted (XML objects answer public names themselves); ReferenceError
  // 1120 for a receiver that is no object, TypeError 1009/1010 for nulls.
  [[nodiscard]] Atom deleteProperty(Atom object, const Multiname* name);
  // The store of an initialiser into its own object: as Toplevel::setProperty,
  // but a constant may be written by the initialiser of the type that
  // declares it (ReferenceError 1074 from anywhere else).
  void initProperty(Atom object, const Multiname* name, Atom value, VTable* vtable);
  // The descendants operator; TypeError 1016 for a value that is no object.
  [[nodiscard]] Atom getDescendants(Atom object, const Multiname* name);
  // Properties by integer index: objects by their index operations
  // (negative indices by their decimal names); other values through the
  // prototype of their class (reads) or ReferenceError 1056 (writes).
  [[nodiscard]] Atom getIndexedProperty(Atom object, std::int32_t index);
  void setIndexedProperty(Atom object, std::int32_t index, Atom value);
  // Properties by a run-time name atom: integral numbers as indices, QName
  // objects as their multiname, objects as keys of dictionaries, anything
  // else by its interned String. `name` is the instruction's multiname, a
  // scratch copy these overwrite.
  [[nodiscard]] Atom getPropertyByIndexAtom(Atom object, Multiname* name, VTable* vtable, Atom index);
  void setPropertyByIndexAtom(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index);
  // One step of for-in: advances (object, index) to the next enumerable
  // property along the prototype chain; false at the end (object becomes
  // the null object atom), for a negative index (nothing changed) and for
  // null or undefined (index 0).
  bool hasNext2(Atom& object, std::int32_t& index);
  // The name (null string atom for an index below 1) and value (undefined)
  // at an enumeration index; TypeError 1009/1010 for nulls.
  [[nodiscard]] Atom nextName(Atom object, std::int32_t index);
  [[nodiscard]] Atom nextValue(Atom object, std::int32_t index);
  // TypeError 1010 for undefined, else 1009.
  [[noreturn]] void nullCheckFailed(Atom value);

 protected:
  // The environment of the script that defines the name, or null; 1008 for
  // an ambiguous name.
  [[nodiscard]] ScriptEnv* findScriptEnv(const Multiname& name);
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
  AotArgDescriptor m_directCallDescriptor = 0;
  std::uint8_t m_directIntegerCallSelector = 0;
  std::uint64_t m_scopeCheckedEpoch = 0;
  CompiledCallEntry m_directCallEntry = nullptr;
  CodeAddress m_directCallFunction = nullptr;
  Vxgc::WriteBarrier<const Traits> m_directCallReceiverType;
  Vxgc::WriteBarrier<const Traits> m_directCallReturnType;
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
  // Runs the script's initialiser with the global object as its receiver,
  // once (marked as started first); its result, undefined when it has run.
  Atom run();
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
