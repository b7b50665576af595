// vm/core/exception.h: zemplar::Exception, the collected record of one thrown
// ActionScript value, and zemplar::ThrownException, the C++ exception that
// carries it from the throw to the catch site that handles it. Every
// ActionScript throw is a C++ throw of ThrownException (never another type),
// so catch sites catch exactly that type; heap aborts use their own type.
// VM errors raised before error objects exist travel as VMErrorException
// (vm_error.h) instead; once the toplevel can build error objects, they
// become records of this kind too.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "vm/core/atom.h"

namespace zemplar {

class DudCore;
class StackTrace;

class Exception : public Vxgc::GCFinalizedObject {
 public:
  static constexpr std::uint32_t kNotCatchable = 1;      // no handler of compiled code accepts it
  static constexpr std::uint32_t kDebuggerNotified = 2;  // a debugger has been told already

  // Make with new (gc). The atom is stored with the counted atom store.
  Exception(DudCore* core, Atom atom, StackTrace* trace);
  ~Exception() override;

  [[nodiscard]] Atom atom() const { return m_atom; }
  [[nodiscard]] StackTrace* stackTrace() const { return m_stackTrace; }
  [[nodiscard]] std::uint32_t flags() const { return m_flags; }
  void setFlags(std::uint32_t flags) { m_flags = flags; }

 private:
  Atom m_atom = 0;
  StackTrace* m_stackTrace = nullptr;
  std::uint32_t m_flags = 0;
};

// The C++ exception of every ActionScript throw. The record stays reachable
// through the core (its current exception) while the exception is in flight;
// a catch site that keeps it longer holds it in a local (the stack is scanned).
class ThrownException {
 public:
  explicit ThrownException(Exception* e) : m_exception(e) {}
  [[nodiscard]] Exception* exception() const { return m_exception; }

 private:
  Exception* m_exception;
};

}  // namespace zemplar
