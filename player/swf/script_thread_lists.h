// player/swf/script_thread_lists.h: the registries of timelines that the
// player walks every frame while script and the timelines themselves create
// and destroy timelines. NewScriptThreadList, the registry of every live
// timeline: a sparse array in which a removed timeline leaves a hole, so
// indexes stay stable under iteration; holes are compacted when the last
// iterator goes away and at least 30 % of the slots are empty. Iteration
// runs from the last slot down, so a timeline added meanwhile is not visited.
// ScriptThreadList: a linked list whose iterators step past an element that
// is removed under them. Iterators live on the stack and must be destroyed
// in reverse order of creation. Player thread only; no locks.
#pragma once

#include <cstdint>

#include "vm/core/list.h"

class ScriptThread;
class NewScriptThreadListIterator;
class ScriptThreadListIterator;

class NewScriptThreadList {
 public:
  static constexpr std::uint32_t kInitialSlots = 128;

  explicit NewScriptThreadList(std::uint32_t slots = kInitialSlots) : m_threads(nullptr, slots) {}
  ~NewScriptThreadList();
  NewScriptThreadList(const NewScriptThreadList&) = delete;
  NewScriptThreadList& operator=(const NewScriptThreadList&) = delete;

  // Appends the timeline; its slot index becomes the current length.
  void add(ScriptThread* thread);
  // Empties the timeline's slot (its stored index 0); nothing when the index
  // does not lead to it. The length stays.
  void remove(ScriptThread* thread);
  // Zeroes every slot; the timelines' stored indexes are left as they are.
  void clear();

  [[nodiscard]] std::uint32_t count() const { return m_count; }              // live timelines
  [[nodiscard]] std::uint32_t length() const { return m_threads.length(); }  // slots in use
  [[nodiscard]] std::uint32_t capacity() const { return m_threads.capacity(); }
  // Null for an empty slot or past the length.
  [[nodiscard]] ScriptThread* slot(std::uint32_t index) const {
    return index < m_threads.length() ? m_threads.get(index) : nullptr;
  }

 private:
  friend class NewScriptThreadListIterator;
  void compact();

  std::uint32_t m_count = 0;
  zemplar::List<ScriptThread*> m_threads;
  NewScriptThreadListIterator* m_iters = nullptr;
};

class NewScriptThreadListIterator {
 public:
  // Registers with the list and starts at its last slot.
  explicit NewScriptThreadListIterator(NewScriptThreadList& list);
  // Unregisters, then lets the list compact.
  ~NewScriptThreadListIterator();
  NewScriptThreadListIterator(const NewScriptThreadListIterator&) = delete;
  NewScriptThreadListIterator& operator=(const NewScriptThreadListIterator&) = delete;

  // The next timeline downwards, skipping empty slots; null below slot 0.
  ScriptThread* next();

 private:
  friend class NewScriptThreadList;
  NewScriptThreadList& m_list;
  std::int32_t m_index;
  NewScriptThreadListIterator* m_next;
};

class ScriptThreadList {
 public:
  struct STElement {
    ScriptThread* thread;
    STElement* next;
  };

  ScriptThreadList() = default;
  ~ScriptThreadList();
  ScriptThreadList(const ScriptThreadList&) = delete;
  ScriptThreadList& operator=(const ScriptThreadList&) = delete;

  // A new element at the head.
  void push(ScriptThread* thread);
  // Unlinks the first element of the timeline; iterators standing on it move
  // to its successor. Nothing when absent.
  void remove(ScriptThread* thread);
  [[nodiscard]] bool contains(const ScriptThread* thread) const;
  [[nodiscard]] bool isEmpty() const { return m_head == nullptr; }

 private:
  friend class ScriptThreadListIterator;
  STElement* m_head = nullptr;
  ScriptThreadListIterator* m_iters = nullptr;
};

class ScriptThreadListIterator {
 public:
  explicit ScriptThreadListIterator(ScriptThreadList& list);
  ~ScriptThreadListIterator();
  ScriptThreadListIterator(const ScriptThreadListIterator&) = delete;
  ScriptThreadListIterator& operator=(const ScriptThreadListIterator&) = delete;

  // The current element's timeline, moving on; null at the end.
  ScriptThread* next();

 private:
  friend class ScriptThreadList;
  ScriptThreadList& m_list;
  ScriptThreadList::STElement* m_current;
  ScriptThreadListIterator* m_next;
};
