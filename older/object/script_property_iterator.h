// older/object/script_property_iterator.h: ScriptPropertyIterator, the cursor
// over an object's slots used by enumeration and serialisation. It runs over
// the whole slot array (not just the count), forward or backward, and yields
// used slots only. Valid while no slot is added to the object (adding may
// move slots or replace the array).
#pragma once

#include <cstdint>

#include "older/object/script_object.h"

class ScriptPropertyIterator {
 public:
  // A null object gives an iterator that is at its end at once.
  ScriptPropertyIterator(ScriptObject* object, bool backward) { init(object, backward); }

  void init(ScriptObject* object, bool backward) {
    m_step = backward ? -1 : 1;
    if (object == nullptr) {
      m_current = m_end = -1;
      m_slots = nullptr;
      return;
    }
    m_slots = object->slotArray();
    m_current = backward ? object->capacity() - 1 : 0;
    m_end = backward ? -1 : object->capacity();
  }
  // The next used slot, or null at the end.
  [[nodiscard]] ScriptSlot* next() {
    while (m_current != m_end) {
      ScriptSlot* slot = &m_slots[m_current];
      m_current += m_step;
      if (slot->isUsed()) return slot;
    }
    return nullptr;
  }

 private:
  std::int32_t m_current = -1;
  std::int32_t m_end = -1;
  std::int32_t m_step = 1;
  ScriptSlot* m_slots = nullptr;
};
