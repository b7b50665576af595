// api/files/file_write_queue.h: the queue that carries an asynchronous file
// stream's writes from the main thread to its worker: segments of bytes at
// file offsets, written in queue order. Consecutive small writes merge into
// the tail while it holds at most 8192 bytes; a truncate mark closes its
// segment (the file is cut where the segment's bytes end). One used segment
// is kept for reuse. Not locked: the stream's monitor guards it.
#pragma once

#include <cstdint>

#include "net/transport/socket/byte_chunk_queue.h"

namespace zemplar {

class FileWriteQueue {
 public:
  static constexpr std::uint32_t kMergeLimit = 8192;
  static constexpr std::uint32_t kTruncateMark = 1;

  struct Segment {
    Segment* m_next = nullptr;
    std::uint64_t m_position = 0;  // of the first byte; unused in append mode
    ByteChunkQueue m_data;         // consumed from the front as it is written
    std::uint32_t m_flags = 0;
  };

  FileWriteQueue() = default;
  ~FileWriteQueue();
  FileWriteQueue(const FileWriteQueue&) = delete;
  FileWriteQueue& operator=(const FileWriteQueue&) = delete;

  // Queues count bytes at position (or at the end in append mode). False,
  // nothing queued or counted, when a segment cannot take them.
  [[nodiscard]] bool appendData(const void* source, std::uint32_t count, std::uint64_t position, bool append);
  // The most bytes one segment holds (0: only its queue's own limit); lets a
  // test meet a refused append without gigabytes of data.
  void setSegmentLimit(std::uint32_t bytes) { m_segmentLimit = bytes; }
  void addTruncateMark(std::uint64_t position);
  // The first segment, removed; null when empty.
  [[nodiscard]] Segment* popSegment();
  // Keeps the segment as the spare (reset) or frees it.
  void recycleSegment(Segment* segment);
  void notePartWritten(std::uint64_t count) { m_bytesPending -= count; }
  [[nodiscard]] bool empty() const { return m_head == nullptr; }

  std::uint64_t m_bytesTotal = 0;    // every byte ever queued
  std::uint64_t m_bytesPending = 0;  // queued and not yet written

 private:
  Segment* newSegment(std::uint64_t position);
  void link(Segment* segment);

  Segment* m_head = nullptr;
  Segment* m_tail = nullptr;
  Segment* m_spare = nullptr;
  std::uint32_t m_segmentLimit = 0;
};

}  // namespace zemplar
