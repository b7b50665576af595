// net/rtmp/stream/stream_messages.cpp: the message tests and queues of a stream.
#include "net/rtmp/stream/stream_messages.h"

#include <cstring>

// Compares messages and keeps them in doubly linked queues that own them, measuring each queue by
// its timestamps. A message passes to a queue in append and back to the caller in pop or unlink.
// No locking is done here, so the owner of a queue must guard it.
bool sameMessage(const VLMessage& a, const VLMessage& b) {
  return a.timestamp() == b.timestamp() && a.length() == b.length() &&
         (a.length() == 0 || std::memcmp(a.data(), b.data(), a.length()) == 0);
}

void MessageQueue::append(VLMessage* m) {
  m->m_next = nullptr;
  m->m_prev = tail;
  if (tail != nullptr)
    tail->m_next = m;
  else
    head = m;
  tail = m;
  ++size;
}

VLMessage* MessageQueue::pop() {
  VLMessage* m = head;
  if (m != nullptr) unlink(m);
  return m;
}

void MessageQueue::unlink(VLMessage* m) {
  if (m->m_prev != nullptr)
    m->m_prev->m_next = m->m_next;
  else
    head = m->m_next;
  if (m->m_next != nullptr)
    m->m_next->m_prev = m->m_prev;
  else
    tail = m->m_prev;
  // Clearing both links lets the message join another list.
  m->m_next = m->m_prev = nullptr;
  --size;
}

void MessageQueue::clear() {
  while (VLMessage* m = pop()) VLMessage::deleteMessage(m);
}

std::uint32_t MessageQueue::span(bool skipSeekMarker) const {
  if (head == nullptr) return 0;
  const VLMessage* first = head;
  if (skipSeekMarker && isSeekMarkerFrame(*first)) first = first->m_next;
  // A seek marker alone in the queue still counts as 1, not as empty.
  if (first == nullptr) return 1;
  const std::uint32_t h = first->timestamp();
  const std::uint32_t t = tail->timestamp();
  if (t <= h) return 1;
  return t - h;
}

double MessageQueue::bytes() const {
  double sum = 0;
  for (const VLMessage* m = head; m != nullptr; m = m->m_next) sum += m->length();
  return sum;
}

// With one queue spanning 100 to 500 and another 300 to 900 the result is 800. A result of 0
// therefore means that no queue holds anything.
std::uint32_t queuesLength(const MessageQueue* queues, int n) {
  bool any = false;
  std::uint32_t oldest = 0, newest = 0;
  for (int k = 0; k < n; ++k) {
    if (queues[k].empty()) continue;
    const std::uint32_t h = queues[k].head->timestamp(), t = queues[k].tail->timestamp();
    if (!any || h < oldest) oldest = h;
    if (!any || t > newest) newest = t;
    any = true;
  }
  if (!any) return 0;
  if (newest <= oldest) return 1;
  return newest - oldest;
}
