// player/swf/script_thread_lists.cpp: the timeline registries and their
// iterators.
#include "player/swf/script_thread_lists.h"

#include <cassert>

#include "gc/system_alloc.h"
#include "player/swf/script_thread.h"

// ---- NewScriptThreadList ----

NewScriptThreadList::~NewScriptThreadList() { assert(m_iters == nullptr && "no iterator outlives its list"); }

// Each timeline stores its own slot number, which lets remove() find it without a search. The
// count covers live timelines only, while the array's length includes emptied slots.
void NewScriptThreadList::add(ScriptThread* thread) {
  thread->m_threadListIndex = static_cast<std::int32_t>(m_threads.length());
  m_threads.add(thread);
  ++m_count;
}

void NewScriptThreadList::remove(ScriptThread* thread) {
  const std::int32_t index = thread->m_threadListIndex;
  // Slot 0 is also the number of a removed timeline, so the slot's content is compared too; a
  // second removal then does nothing instead of evicting the timeline in slot 0.
  if (index < 0 || std::uint32_t(index) >= m_threads.length() || m_threads.get(std::uint32_t(index)) != thread) return;
  // Emptying the slot rather than closing the gap keeps other timelines' numbers and running
  // iterators valid.
  m_threads.set(std::uint32_t(index), nullptr);
  thread->m_threadListIndex = 0;
  --m_count;
}

void NewScriptThreadList::clear() {
  m_threads.clear();
  m_count = 0;
}

// Packs the live timelines into the front slots, in order, renumbering them.
void NewScriptThreadList::compact() {
  const std::uint32_t length = m_threads.length();
  // Iterators hold slot numbers that packing would shift; the zero test also guards the division
  // below.
  if (m_iters != nullptr || length == 0) return;
  // Packs once about three tenths of the slots are empty: of 10 slots, 7 live gives 3 and packs, 8
  // live gives 2 and returns.
  if ((length - m_count) * 10 / length < 3) return;
  std::uint32_t packed = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    ScriptThread* thread = m_threads.get(i);
    if (thread == nullptr) continue;
    thread->m_threadListIndex = static_cast<std::int32_t>(packed);
    // The write position never passes the read position, so no unread slot is overwritten: A,
    // empty, B becomes A, B, B, and the tail is then cut to two.
    m_threads.set(packed++, thread);
  }
  while (m_threads.length() > packed) m_threads.removeLast();
}

// Walks from the last slot down, so timelines appended during the walk are not visited.
NewScriptThreadListIterator::NewScriptThreadListIterator(NewScriptThreadList& list)
    : m_list(list), m_index(static_cast<std::int32_t>(list.length()) - 1), m_next(list.m_iters) {
  list.m_iters = this;
}

// Iterators are unlinked wherever they are in the chain (in practice the head).
NewScriptThreadListIterator::~NewScriptThreadListIterator() {
  for (NewScriptThreadListIterator** link = &m_list.m_iters; *link != nullptr; link = &(*link)->m_next) {
    if (*link != this) continue;
    *link = m_next;
    break;
  }
  // Runs after the unlinking, since compact() refuses while an iterator is linked; the last one to
  // go does the packing.
  m_list.compact();
}

ScriptThread* NewScriptThreadListIterator::next() {
  while (m_index >= 0) {
    // The index moves on before the return, so the caller may remove the timeline it gets.
    ScriptThread* thread = m_list.slot(std::uint32_t(m_index--));
    if (thread != nullptr) return thread;
  }
  return nullptr;
}

// ---- ScriptThreadList ----

ScriptThreadList::~ScriptThreadList() {
  assert(m_iters == nullptr && "no iterator outlives its list");
  while (STElement* element = m_head) {
    m_head = element->next;
    Vxgc::systemFree(element);
  }
}

// The newest entry comes first. Duplicates are not checked for, and remove() drops just the first
// match.
void ScriptThreadList::push(ScriptThread* thread) {
  auto* element = static_cast<STElement*>(Vxgc::systemAlloc(sizeof(STElement), 0));
  element->thread = thread;
  element->next = m_head;
  m_head = element;
}

void ScriptThreadList::remove(ScriptThread* thread) {
  for (STElement** link = &m_head; *link != nullptr; link = &(*link)->next) {
    STElement* element = *link;
    if (element->thread != thread) continue;
    *link = element->next;
    // Iterators about to return this element step past it before it is freed: with A, B, C and B
    // due next, removing B makes C next.
    for (ScriptThreadListIterator* it = m_iters; it != nullptr; it = it->m_next)
      if (it->m_current == element) it->m_current = element->next;
    Vxgc::systemFree(element);
    return;
  }
}

bool ScriptThreadList::contains(const ScriptThread* thread) const {
  for (const STElement* element = m_head; element != nullptr; element = element->next)
    if (element->thread == thread) return true;
  return false;
}

ScriptThreadListIterator::ScriptThreadListIterator(ScriptThreadList& list)
    : m_list(list), m_current(list.m_head), m_next(list.m_iters) {
  list.m_iters = this;
}

ScriptThreadListIterator::~ScriptThreadListIterator() {
  for (ScriptThreadListIterator** link = &m_list.m_iters; *link != nullptr; link = &(*link)->m_next) {
    if (*link != this) continue;
    *link = m_next;
    break;
  }
}

ScriptThread* ScriptThreadListIterator::next() {
  if (m_current == nullptr) return nullptr;
  ScriptThread* thread = m_current->thread;
  // Advancing first lets the caller remove the returned timeline, which frees its element.
  m_current = m_current->next;
  return thread;
}
