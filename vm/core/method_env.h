// vm/core/method_env.h: zemplar::MethodEnv, the binding of a method to the
// place it runs: its method description, the ABC environment of its block and
// its core, and the implementation entry copied from the method once the
// method has been prepared for calls. Scope chains, activation vtables and
// the function object come with the method-environment issue; until then an
// environment has no toplevel, and errors go through the core's error path.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/NativeTables.h"
#include "vm/core/atom.h"

namespace zemplar {

class AbcEnv;
class DudCore;
class MethodInfo;
class Toplevel;

class MethodEnv : public Vxgc::GCObject {
 public:
  // Make with new (gc). abcEnv may be null for methods the system creates.
  MethodEnv(DudCore* core, MethodInfo* method, AbcEnv* abcEnv);

  [[nodiscard]] DudCore* core() const { return m_core; }
  [[nodiscard]] MethodInfo* method() const { return m_method; }
  [[nodiscard]] AbcEnv* abcEnv() const { return m_abcEnv; }
  // Null until environments get scope chains (the toplevel issue).
  [[nodiscard]] Toplevel* toplevel() const { return nullptr; }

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
  NativeThunk m_implementation;
};

}  // namespace zemplar
