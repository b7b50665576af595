// net/rtmp/stream/stream_hold_queues.cpp: the hold queues of a stream.
#include "net/rtmp/stream/stream_hold_queues.h"

// Sorts held messages into separate queues and releases them one at a time as they fall due, under
// m_lock. A message given to append belongs to the queues until takeDue hands it to the caller,
// who must then destroy it. The methods below take the lock themselves; this one does not.
void StreamHoldQueues::clear() {
  for (MessageQueue& q : m_queues) q.clear();
}

void StreamHoldQueues::append(VLMessage* message) {
  const std::uint8_t t = message->type();
  CriticalSectionScope hold(m_lock);
  m_queues[t == 18 || t == 15 || t == 50 ? 2 : 1].append(message);
}

VLMessage* StreamHoldQueues::takeDue(int k, StreamTime t) {
  if (k < 0 || k > 3) return nullptr;
  CriticalSectionScope hold(m_lock);
  MessageQueue& q = m_queues[k];
  if (k != 1) return !q.empty() && q.head->timestamp() <= t ? q.pop() : nullptr;
  VLMessage* candidate = nullptr;
  while (!q.empty() && q.head->timestamp() <= t) {
    VLMessage* m = q.pop();
    // A due disposable frame gives way to the next due one. With disposable frames at 10 and 20
    // and a key frame at 30, t = 25 destroys 10 and returns 20.
    VLMessage::deleteMessage(candidate);
    candidate = nullptr;
    if (!isDisposableFrame(*m)) return m;
    candidate = m;
  }
  return candidate;
}

double StreamHoldQueues::kindLength(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].span(false);
}

double StreamHoldQueues::kindBytes(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].bytes();
}

std::uint32_t StreamHoldQueues::length() {
  CriticalSectionScope hold(m_lock);
  return queuesLength(m_queues, 4);
}

std::int32_t StreamHoldQueues::videoStepCount() {
  CriticalSectionScope hold(m_lock);
  std::int32_t steps = 0;
  for (const VLMessage* m = m_queues[1].head; m != nullptr && m->m_next != nullptr; m = m->m_next)
    if (m->timestamp() != m->m_next->timestamp()) ++steps;
  return steps;
}

StreamTime StreamHoldQueues::headTime(int k) {
  CriticalSectionScope hold(m_lock);
  return m_queues[k].empty() ? kNoTime : m_queues[k].head->timestamp();
}
