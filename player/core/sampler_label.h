// player/core/sampler_label.h: SamplerLabelScope, the call-stack record that
// names a piece of player work or a native entry into ActionScript 3
// ("[execute-queued]", "[render]", ...) for the core's sampler. The name is
// the sampler's getFakeName: without a core, without a sampler, or for a
// label the core has never interned, the record is inert and costs no
// string.
#pragma once

#include "vm/core/call_stack.h"
#include "vm/core/dud_core.h"
#include "vm/core/sampler.h"

namespace zemplar {

class SamplerLabelScope {
 public:
  SamplerLabelScope(DudCore* core, const char* label)
      : m_node(core, core != nullptr ? samplerFakeName(core->sampler(), label) : nullptr) {}

 private:
  CallStackNode m_node;
};

}  // namespace zemplar
