// player/core/sampler_label.h: SamplerLabelScope, the call-stack record that
// names a native entry into ActionScript 3 ("[execute-queued]",
// "[renderEvent]", ...) for the core's sampler. Without a sampler it is
// inert and costs no string.
#pragma once

#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"

namespace zemplar {

class SamplerLabelScope {
 public:
  SamplerLabelScope(DudCore* core, const char* label)
      : m_node(core, core->sampler() != nullptr ? core->internConstantString(label) : nullptr) {}

 private:
  CallStackNode m_node;
};

}  // namespace zemplar
