// player/core/action_context_base.h: ActionContextBase, the link of the chain
// of running action blocks that the player core keeps (the head is the
// player's current context; each context links to the one that was current
// when it was made). The SWF player's ActionContext, which knows the block's
// target, lists and scope, derives from it. A collected object.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"

class ActionContextBase : public Vxgc::GCFinalizedObject {
 public:
  [[nodiscard]] ActionContextBase* previous() const { return m_previous.get(); }
  // The SWF version of the code the block runs; 0 when unknown.
  [[nodiscard]] virtual std::int32_t swfVersion() const { return 0; }

 protected:
  explicit ActionContextBase(ActionContextBase* previous) : m_previous(previous) {}

 private:
  Vxgc::WriteBarrier<ActionContextBase> m_previous;
};
