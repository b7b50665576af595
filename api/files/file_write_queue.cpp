// api/files/file_write_queue.cpp: the write-segment queue of asynchronous
// file streams.
#include "api/files/file_write_queue.h"

namespace zemplar {

FileWriteQueue::~FileWriteQueue() {
  while (Segment* segment = popSegment()) delete segment;
  delete m_spare;
}

// Only the link, position and flags are set here; a reused spare is already without bytes because
// recycleSegment reset it.
FileWriteQueue::Segment* FileWriteQueue::newSegment(std::uint64_t position) {
  Segment* segment = m_spare != nullptr ? m_spare : new Segment();
  m_spare = nullptr;
  segment->m_next = nullptr;
  segment->m_position = position;
  segment->m_flags = 0;
  return segment;
}

// The segment must arrive with a null m_next, as newSegment leaves it, since it becomes the end of
// the list.
void FileWriteQueue::link(Segment* segment) {
  if (m_tail == nullptr) {
    m_head = segment;
  } else {
    m_tail->m_next = segment;
  }
  m_tail = segment;
}

bool FileWriteQueue::appendData(const void* source, std::uint32_t count, std::uint64_t position, bool append) {
  if (count == 0) return true;
  Segment* target = m_tail;
  // A marked tail takes no more bytes, as they would move the point where the file is cut. With 50
  // bytes at 100, a write at 150 joins and one at 160 starts a new segment. The limit is tested
  // before adding, so a segment may grow past it.
  const bool joins = target != nullptr && target->m_flags == 0 &&
                     (append || position == target->m_position + target->m_data.available()) &&
                     target->m_data.available() <= kMergeLimit;
  if (joins && target->m_data.write(source, count)) {
    m_bytesTotal += count;
    m_bytesPending += count;
    return true;
  }
  // A tail that refuses the bytes leaves them to a segment of their own.
  target = newSegment(position);
  target->m_data.setStoreLimit(m_segmentLimit);
  if (!target->m_data.write(source, count)) {
    recycleSegment(target);
    return false;
  }
  link(target);
  m_bytesTotal += count;
  m_bytesPending += count;
  return true;
}

void FileWriteQueue::addTruncateMark(std::uint64_t position) {
  // With a tail of 50 bytes at 100, a mark at 150 flags that tail, while a mark at 120 links an
  // empty segment at 120 to carry it.
  if (m_tail == nullptr || m_tail->m_position + m_tail->m_data.available() != position) {
    link(newSegment(position));
  }
  m_tail->m_flags |= kTruncateMark;
}

FileWriteQueue::Segment* FileWriteQueue::popSegment() {
  Segment* segment = m_head;
  if (segment == nullptr) return nullptr;
  m_head = segment->m_next;
  // A tail left pointing at the segment handed out would let later writes join it or link behind
  // it.
  if (m_head == nullptr) m_tail = nullptr;
  segment->m_next = nullptr;
  return segment;
}

// Takes over a segment that is no longer in the list; the caller must not use it afterwards.
void FileWriteQueue::recycleSegment(Segment* segment) {
  if (m_spare == nullptr) {
    segment->m_data.reset();
    m_spare = segment;
  } else {
    delete segment;
  }
}

}  // namespace zemplar
