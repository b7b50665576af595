// vm/core/code_context.h: zemplar::CodeContext, what a host records of the
// code that loaded a block (its movie, its security identity, its domain).
// The core only carries it: an ABC environment keeps the context of its
// code, native code pushes one on the frame chain while it runs script on
// another's behalf, and DudCore::codeContext finds the running code's. Hosts
// derive their own context from it.
#pragma once

#include "gc/gc_object.h"

namespace zemplar {

class CodeContext : public Vxgc::GCObject {
 public:
  CodeContext() = default;
  CodeContext(const CodeContext&) = delete;
  CodeContext& operator=(const CodeContext&) = delete;
  // Never run by the collector (contexts are not finalised); present so that
  // a host's context can be recognised through its virtual table.
  virtual ~CodeContext() = default;
};

}  // namespace zemplar
