// player/swf/action_list.cpp: queueing, joining, moving and neutralising
// actions.
#include "player/swf/action_list.h"

#include "gc/gc.h"
#include "player/swf/script_player.h"

ActionList::~ActionList() {
  if (!Vxgc::GC::getGC(this)->isSweeping()) releaseEntries();
}

bool ActionList::queueAction(Vxgc::GC* gc, ActionQueueRules& rules, const std::uint8_t* code, std::uintptr_t position,
                             ScriptThread* target, std::int32_t kind, const ScriptSecurityContext* context,
                             Vxgc::GCObject* extra, std::int32_t length) {
  // Every refusal comes before the allocation, so a rejected action leaves the list untouched.
  if (m_closed) return false;
  // Timelines of SWF 5 and older take frame actions only.
  if (target != nullptr && target->m_player != nullptr && target->m_player->swfVersion() <= 5 &&
      kind != ActionEntry::kFrameActions)
    return false;
  if (context == nullptr) {
    if (target == nullptr) return false;
    context = rules.contextOfTarget(*target);
    if (context == nullptr) return false;
  }
  // The context is settled before its flag is read, so the entry's flag and context match.
  context = rules.contextForEntry(context);

  auto* entry = new (gc) ActionEntry();
  entry->originPosition = position;
  entry->position = position;
  entry->contextFlag = rules.contextFlag(context);
  entry->code = code;
  entry->offset = 0;
  entry->target = target;
  entry->kind = kind;
  entry->context = context;
  entry->extra = extra;
  entry->length = length;
  link(entry);
  return true;
}

// Overwrites the entry's next, so an entry must be out of its old list, and its successor saved,
// before it is linked. An empty list is recognised by its null tail.
void ActionList::link(ActionEntry* entry) {
  entry->next = nullptr;
  if (m_tail.get() == nullptr) {
    m_head = entry;
  } else {
    m_tail->next = entry;
  }
  m_tail = entry;
}

// Appending [X, Y] to [A, B] gives [X, Y, A, B]. The tail changes only if this list was empty. The
// other list must be a different one.
void ActionList::append(ActionList& other) {
  if (other.m_head.get() == nullptr) return;
  other.m_tail->next = m_head.get();
  if (m_tail.get() == nullptr) m_tail = other.m_tail.get();
  m_head = other.m_head.get();
  other.clear();
}

void ActionList::clear() {
  m_head = nullptr;
  m_tail = nullptr;
}

// With keepFirst, the first entry serves as previous from the start and is never tested: [T1, U,
// T2] keeps T1 and U and moves T2. The destination must be another list.
void ActionList::moveTargetEntries(ScriptThread* target, ActionList& destination, bool keepFirst) {
  ActionEntry* previous = nullptr;
  ActionEntry* entry = m_head.get();
  if (keepFirst && entry != nullptr) {
    previous = entry;
    entry = entry->next.get();
  }
  while (entry != nullptr) {
    ActionEntry* following = entry->next.get();
    if (entry->target != target) {
      previous = entry;
      entry = following;
      continue;
    }
    if (previous == nullptr) {
      m_head = following;
    } else {
      previous->next = following;
    }
    // Removing the last entry moves the tail back, to null once the list is empty.
    if (m_tail.get() == entry) m_tail = previous;
    destination.link(entry);
    entry = following;
  }
}

void ActionList::removeTarget(ScriptThread* target, bool keepOwnHandlers, ActionQueueRules& rules) {
  for (ActionEntry* entry = m_head.get(); entry != nullptr; entry = entry->next.get()) {
    // Neutralised entries have a null target, so a null argument must match nothing.
    if (entry->target != target || target == nullptr) continue;
    // Asked before the fields are reset, since the answer depends on the entry's position and
    // kind.
    if (keepOwnHandlers && rules.ownsHandler(*target, entry->position, entry->kind)) continue;
    entry->code = nullptr;
    entry->target = nullptr;
    entry->kind = ActionEntry::kFrameActions;
  }
}

ActionEntry* ActionList::takeHead() {
  ActionEntry* entry = m_head.get();
  if (entry == nullptr) return nullptr;
  m_head = entry->next.get();
  // Head and tail become null together, because link tests only the tail.
  if (m_head.get() == nullptr) m_tail = nullptr;
  entry->next = nullptr;
  return entry;
}

void ActionList::releaseEntries() {
  // Each entry is unlinked before it is freed, so the list never points at freed memory.
  while (ActionEntry* entry = takeHead()) {
    entry->code = nullptr;
    entry->target = nullptr;
    entry->kind = ActionEntry::kFrameActions;
    Vxgc::GC::free(entry);
  }
}
