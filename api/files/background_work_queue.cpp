// api/files/background_work_queue.cpp: the queue operations.
#include "api/files/background_work_queue.h"

#include "api/files/background_work_manager.h"

// The chain's ends change together: append tests m_first alone, and popFront clears m_last along
// with the final item, so m_last never points at an item already handed out. clear goes through
// takeAll, leaving the queue empty before the first destructor runs.
bool BackgroundWorkQueue::append(BackgroundWork* item) {
  item->m_next = nullptr;
  if (m_first == nullptr) {
    m_first = item;
    m_last = item;
    return true;
  }
  m_last->m_next = item;
  m_last = item;
  return false;
}

BackgroundWork* BackgroundWorkQueue::popFront() {
  BackgroundWork* item = m_first;
  if (item == nullptr) return nullptr;
  m_first = item->m_next;
  if (m_first == nullptr) m_last = nullptr;
  item->m_next = nullptr;
  return item;
}

BackgroundWork* BackgroundWorkQueue::takeAll() {
  BackgroundWork* chain = m_first;
  m_first = nullptr;
  m_last = nullptr;
  return chain;
}

void BackgroundWorkQueue::clear() {
  BackgroundWork* item = takeAll();
  while (item != nullptr) {
    // The link lives inside the item, so it is read before the delete.
    BackgroundWork* next = item->m_next;
    delete item;
    item = next;
  }
}
