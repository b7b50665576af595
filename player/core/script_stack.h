// player/core/script_stack.h: ActionScriptStack, the stack of values through
// which the older script model passes arguments and results, and the nodes
// of the player's deferred-work list (a call that could not run when it was
// made, an interval's completion). The stack's array is a collector root,
// re-registered at each growth; a node is itself a root, so the values it
// holds survive until it is run or dropped. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_roots.h"
#include "player/core/script_atom.h"
#include "player/core/script_object_base.h"

class ScriptObjectStrongHandle;

class ActionScriptStack {
 public:
  static constexpr std::uint32_t kInitialCapacity = 128;

  explicit ActionScriptStack(Vxgc::GC* gc);
  ~ActionScriptStack();
  ActionScriptStack(const ActionScriptStack&) = delete;
  ActionScriptStack& operator=(const ActionScriptStack&) = delete;

  // Copies the value (no reference added); doubles the capacity when full.
  void push(const ScriptAtom& value);
  // The top value, whose entry becomes undefined; undefined when empty.
  ScriptAtom pop();
  [[nodiscard]] std::uint32_t count() const { return m_iCount; }
  [[nodiscard]] std::uint32_t capacity() const { return m_iAllocSize; }
  // Entry i (0 the bottom), also past the count (undefined there).
  [[nodiscard]] const ScriptAtom& at(std::uint32_t i) const { return m_atoms[i]; }

 private:
  Vxgc::GCRoot root;
  std::uint32_t m_iCount = 0;
  std::uint32_t m_iAllocSize = 0;
  ScriptAtom* m_atoms = nullptr;  // behind a leading word holding the capacity
};

class DoLaterNode : public Vxgc::GCRoot {
 public:
  enum Kind : std::int32_t { kCallFunction = 0, kIntervalComplete = 1 };
  DoLaterNode(Vxgc::GC* gc, Kind kind) : Vxgc::GCRoot(gc), m_kind(kind) {}
  std::int32_t m_kind;
  std::uint8_t m_cancelled = 0;
};

// A call packed for later: its receiver, scope timeline, function (by name
// or given directly), arguments in call order (each holding a reference)
// and the call's flags. The node holds its objects counted: a call may be
// all that still refers to them.
class DoCallFunctionNode : public DoLaterNode {
 public:
  explicit DoCallFunctionNode(Vxgc::GC* gc) : DoLaterNode(gc, kCallFunction) {}
  ~DoCallFunctionNode() override;

  ScriptObjectHold m_thisHandle;
  ScriptObjectHold m_threadHandle;
  ScriptAtom m_function;
  std::int32_t m_argc = 0;
  std::uint8_t m_isConstruct = 0;
  ScriptAtom* m_args = nullptr;  // a collected array of m_argc values
  ScriptObjectHold m_functionObjectHandle;
  std::uint32_t m_lookupFlags = 0;
};

// The completion of an interval, run by the interval manager's owner.
class DoIntervalCompleteNode : public DoLaterNode {
 public:
  DoIntervalCompleteNode(Vxgc::GC* gc, void* interval) : DoLaterNode(gc, kIntervalComplete), m_interval(interval) {}
  void* m_interval;
};
