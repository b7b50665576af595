// vm/core/toplevel.h: the part of zemplar::Toplevel that types, vtables and
// script objects use so far: the core it belongs to. Code that works "with a
// toplevel" (checks that raise errors, slot types that are resolved) takes
// one; its errors still leave through the core's error path (error_path.h).
// The global scope, the builtin class objects and the error classes come with
// the toplevel itself, which replaces this record.
#pragma once

#include "gc/gc_object.h"

namespace zemplar {

class DudCore;

class Toplevel : public Vxgc::GCObject {
 public:
  // Make with new (gc).
  explicit Toplevel(DudCore* core) : m_core(core) {}
  [[nodiscard]] DudCore* core() const { return m_core; }

 private:
  DudCore* m_core;
};

}  // namespace zemplar
