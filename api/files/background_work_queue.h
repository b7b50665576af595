// api/files/background_work_queue.h: BackgroundWorkQueue, the first-in,
// first-out queue of the background work items waiting for a manager's
// worker, linked through each item's m_next. The queue owns its items until
// they are taken out; clearing it destroys those still queued. It has no
// lock of its own: its owner holds its state monitor around every call.
#pragma once

class BackgroundWork;

class BackgroundWorkQueue {
 public:
  BackgroundWorkQueue() = default;
  ~BackgroundWorkQueue() { clear(); }
  BackgroundWorkQueue(const BackgroundWorkQueue&) = delete;
  BackgroundWorkQueue& operator=(const BackgroundWorkQueue&) = delete;

  // Links the item (its link cleared) after the last; true when the queue
  // was empty, which is when the worker needs waking.
  bool append(BackgroundWork* item);
  // The first item, taken off the queue with its link cleared; null when
  // the queue is empty.
  BackgroundWork* popFront();
  // The whole chain, linked through m_next, leaving the queue empty; null
  // when it was empty.
  BackgroundWork* takeAll();
  // Empties the queue, then destroys the former items first to last.
  void clear();
  [[nodiscard]] bool empty() const { return m_first == nullptr; }

 private:
  BackgroundWork* m_first = nullptr;
  BackgroundWork* m_last = nullptr;
};
