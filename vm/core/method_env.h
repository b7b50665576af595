// vm/core/method_env.h: zemplar::MethodEnv, the binding of a method to the
// place it runs: its method description, the scope chain it runs in (which
// gives its vtable, toplevel and ABC environment) and the implementation
// entry copied from the method once the method has been prepared for calls.
// Environments made without a scope (the system's, tests') name their ABC
// environment directly and have no toplevel. Activations, arguments and
// function objects come with the method-environment operations.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class AbcEnv;
class DudCore;
class MethodInfo;
class ScopeChain;
class Toplevel;
class VTable;

class MethodEnv : public Vxgc::GCObject {
 public:
  // Make with new (gc). abcEnv may be null for methods the system creates.
  MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv);
  // The environment of a method in a scope chain (linked vtables make these).
  MethodEnv(MethodInfo* method, ScopeChain* scope);

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] MethodInfo* method() const { return m_method; }
  [[nodiscard]] AbcEnv* abcEnv() const { return m_abcEnv; }
  [[nodiscard]] ScopeChain* scope() const { return m_scope; }
  // The vtable of the scope chain; null without one.
  [[nodiscard]] VTable* vtable() const;
  // The toplevel of the scope chain's vtable; null without one.
  [[nodiscard]] Toplevel* toplevel() const;

  // The typed entry (argument area of declared machine forms). Starts as the
  // method's first-call entry; the first call installs the method's own.
  [[nodiscard]] NativeThunk implementation() const { return m_implementation; }
  void setImplementation(NativeThunk entry) { m_implementation = entry; }

  // Calls with an argument area (slot 0 the receiver); the result packed as an
  // ArgSlot in the machine form of the declared return type.
  std::uint64_t invoke(std::int32_t argc, ArgSlot* args) { return m_implementation(this, argc, args); }

 private:
  DudCore* m_core;
  MethodInfo* m_method;
  AbcEnv* m_abcEnv;
  ScopeChain* m_scope = nullptr;
  NativeThunk m_implementation;
};

}  // namespace zemplar
