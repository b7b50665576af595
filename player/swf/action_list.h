// player/swf/action_list.h: action lists and action contexts. Code of the
// older script model is never run where it is met: the tag reader, button
// transitions, clip construction and calls from other code queue it on an
// ActionList with the timeline it runs for, and the player works the list
// off at its point in the frame (head first, skipping neutralised entries).
// A dying timeline's entries are neutralised in place, never unlinked, so a
// walk in progress continues past them. Lists and entries are collected
// objects. Player thread only.
#pragma once

#include <cstdint>

#include "gc/gc_object.h"
#include "gc/write_barrier.h"
#include "player/core/script_security_context.h"

class ScriptThread;

// What queueing and removal ask of the security layer and of the older
// script model's objects. The defaults describe a player whose timelines
// have no script objects: an entry needs an explicit context, which stays
// as given, and no clip owns handlers.
class ActionQueueRules {
 public:
  virtual ~ActionQueueRules() = default;
  // The security context of the target's script object; null when the
  // target has none.
  [[nodiscard]] virtual const ScriptSecurityContext* contextOfTarget(ScriptThread&) { return nullptr; }
  // The context an entry runs under: the player's own one replaces the given
  // one when both belong to the same security domain and the rules of the
  // sandbox say so; otherwise the given one.
  [[nodiscard]] virtual const ScriptSecurityContext* contextForEntry(const ScriptSecurityContext* given) {
    return given;
  }
  // The context's flag byte, copied into the entry.
  [[nodiscard]] virtual std::uint8_t contextFlag(const ScriptSecurityContext*) { return 0; }
  // The target's clip actions recognise the code position and kind as one of
  // their own handlers.
  [[nodiscard]] virtual bool ownsHandler(ScriptThread&, std::uintptr_t, std::int32_t) { return false; }
};

struct ActionEntry : Vxgc::GCObject {
  static constexpr std::int32_t kFrameActions = -1;  // frame actions and initialisation entries
  static constexpr std::int32_t kUnbounded = 0x7fffffff;

  // Neutralised by a dying target: nothing to run.
  [[nodiscard]] bool isNeutralised() const { return code == nullptr && target == nullptr; }

  std::uintptr_t originPosition;  // the caller's code position, kept
  std::uintptr_t position;        // the same, the working copy
  std::uint8_t contextFlag;       // copied from the security context
  const std::uint8_t* code;       // the first action byte; null when none
  std::int32_t offset;            // into the code
  ScriptThread* target;
  std::int32_t kind;
  const ScriptSecurityContext* context;
  Vxgc::WriteBarrier<Vxgc::GCObject> extra;  // the caller's object, or null
  Vxgc::WriteBarrier<ActionEntry> next;
  std::int32_t length;  // code bytes; kUnbounded when unbounded
};

class ActionList : public Vxgc::GCFinalizedObject {
 public:
  ActionList() = default;
  // Releases the entries (releaseEntries), except when the collector
  // finalises the list: its dead entries are then swept on their own.
  ~ActionList() override;

  // Appends an entry; false when the list refused it: a closed list, an
  // entry other than frame actions for a timeline of SWF 5 or older, or no
  // security context to run under.
  bool queueAction(Vxgc::GC* gc, ActionQueueRules& rules, const std::uint8_t* code, std::uintptr_t position,
                   ScriptThread* target, std::int32_t kind, const ScriptSecurityContext* context, Vxgc::GCObject* extra,
                   std::int32_t length);
  // Moves every entry of other in front of this list's entries; other is
  // empty afterwards.
  void append(ActionList& other);
  // Forgets head and tail (the entries are left to the collector).
  void clear();
  // Moves the entries of the target to the end of destination, in order;
  // with keepFirst the list's first entry stays.
  void moveTargetEntries(ScriptThread* target, ActionList& destination, bool keepFirst);
  // Neutralises the entries of the target (code, target null; kind -1); with
  // keepOwnHandlers an entry the target's clip actions own stays intact.
  void removeTarget(ScriptThread* target, bool keepOwnHandlers, ActionQueueRules& rules);
  // Unlinks the head entry; null when empty.
  ActionEntry* takeHead();
  // Neutralises, unlinks and frees every entry.
  void releaseEntries();

  [[nodiscard]] ActionEntry* head() const { return m_head.get(); }
  [[nodiscard]] ActionEntry* tail() const { return m_tail.get(); }
  [[nodiscard]] bool isEmpty() const { return m_head.get() == nullptr; }

  bool m_closed = false;  // a closed list accepts nothing

 private:
  void link(ActionEntry* entry);

  Vxgc::WriteBarrier<ActionEntry> m_head;
  Vxgc::WriteBarrier<ActionEntry> m_tail;
};
