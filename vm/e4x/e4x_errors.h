// vm/e4x/e4x_errors.h: how E4X code raises VM errors. Code with a toplevel
// at hand (the XML classes) raises through it; the node tree, the builder
// and the serialiser raise here, as error objects of the toplevel of the
// running code (the innermost compiled method, else the thread's current
// toplevel), or as the core's VMErrorException when no toplevel runs.
#pragma once

#include <cstdint>

#include "vm/core/vm_error.h"

namespace zemplar {

class DudCore;
class String;
class Toplevel;

// The toplevel of the innermost running method, else DudCore::currentToplevel;
// null when neither exists.
[[nodiscard]] Toplevel* runningToplevel(DudCore* core);

[[noreturn]] void raiseE4XError(DudCore* core, ErrorKind kind, std::int32_t id, String* arg1 = nullptr,
                                String* arg2 = nullptr);

// Binds the thread's current toplevel for the length of a scope, so that
// E4X code called from native code without a method frame raises its
// errors as error objects of that toplevel.
class E4XToplevelScope {
 public:
  explicit E4XToplevelScope(Toplevel* toplevel);
  ~E4XToplevelScope();
  E4XToplevelScope(const E4XToplevelScope&) = delete;
  E4XToplevelScope& operator=(const E4XToplevelScope&) = delete;

 private:
  Toplevel* m_previous;
};

}  // namespace zemplar
