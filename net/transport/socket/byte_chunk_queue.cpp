// net/transport/socket/byte_chunk_queue.cpp: the chunked byte queue.
#include "net/transport/socket/byte_chunk_queue.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "gc/system_alloc.h"

// Keeps a byte stream in a linked list of heap chunks, addressed by two offsets. A write grows the
// list when needed, walks to the write offset and copies across chunk borders; a read or skip
// advances the read offset and moves used-up chunks to the tail, where later writes fill them
// again. Chunk data starts right behind the header in the same allocation, so growing never moves
// stored bytes. Draining through skip resets the queue, while draining through read keeps its
// chunks.
std::uint8_t* ByteChunkQueue::Chunk::data() { return reinterpret_cast<std::uint8_t*>(this) + kChunkHeaderSize; }

// With a 16-byte header, an empty queue asked for 100 bytes aims at 8192; header and rounding make
// that one 65536-byte allocation and a capacity of 65520. Asked for 100 more at that capacity,
// doubling to 131040 beats the base of 65620, which again takes exactly one unit.
bool ByteChunkQueue::grow(std::uint32_t n) {
  const std::uint64_t base = std::max<std::uint64_t>(std::uint64_t(n) + m_capacity, kMinimumCapacity);
  std::uint64_t doubling = std::uint64_t(m_capacity) * 2;
  if (m_growthLimit != -1) doubling = std::min<std::uint64_t>(doubling, std::uint64_t(m_growthLimit));
  const std::uint64_t target = std::max(base, doubling);
  // The allocation rounds up past the target: keep the whole under 32 bits.
  if (target + kAllocationUnit + kChunkHeaderSize > 0xFFFFFFFFu) return false;
  while (m_capacity < target) {
    const std::uint64_t wanted = target - m_capacity + kChunkHeaderSize;
    const std::uint64_t size = (wanted + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
    auto* chunk = static_cast<Chunk*>(Vxgc::systemAlloc(std::size_t(size), 0));
    chunk->next = nullptr;
    chunk->capacity = std::uint32_t(size - kChunkHeaderSize);
    if (m_last != nullptr) m_last->next = chunk;
    else m_first = chunk;
    m_last = chunk;
    m_capacity += chunk->capacity;
  }
  return true;
}

bool ByteChunkQueue::write(const void* source, std::uint32_t length) {
  // Keeps the 32-bit sum in the growth check below from wrapping to a small number and skipping
  // the growth.
  if (length > 0xFFFFFFFFu - m_writeOffset) return false;
  // The min keeps the subtraction from wrapping when the limit was set below what is already
  // stored: limit 100 with 150 stored leaves room for 0.
  if (m_storeLimit != 0 && length > m_storeLimit - std::min(available(), m_storeLimit)) return false;
  // Greater or equal: a write that would end exactly at the capacity grows
  // first, so the write offset always lies inside a chunk.
  if (length + m_writeOffset >= m_capacity && !grow(length)) return false;
  Chunk* chunk = m_first;
  std::uint32_t offset = m_writeOffset;
  while (offset >= chunk->capacity) {
    offset -= chunk->capacity;
    chunk = chunk->next;
  }
  const auto* from = static_cast<const std::uint8_t*>(source);
  std::uint32_t left = length;
  while (left > 0) {
    const std::uint32_t n = std::min(left, chunk->capacity - offset);
    std::memcpy(chunk->data() + offset, from, n);
    from += n;
    left -= n;
    offset = 0;
    chunk = chunk->next;
  }
  m_writeOffset += length;
  assert(verify() && "chunk queue after write");
  return true;
}

// Both offsets drop by the chunk's capacity because they now count from the next chunk: with 65520
// bytes used up, a write offset of 70000 becomes 4480. The read offset must have reached the
// chunk's end, or the subtraction wraps.
void ByteChunkQueue::recycleFirst() {
  Chunk* used = m_first;
  m_readOffset -= used->capacity;
  m_writeOffset -= used->capacity;
  if (used == m_last) return;  // a ring of one: it is its own successor
  m_first = used->next;
  used->next = nullptr;
  m_last->next = used;
  m_last = used;
}

bool ByteChunkQueue::read(void* destination, std::uint32_t length, bool peek) {
  if (length > available()) return false;
  if (destination == nullptr || length == 0) return true;
  auto* out = static_cast<std::uint8_t*>(destination);
  if (peek) {
    // Peeking walks with a local chunk and offset, since recycling would change the queue.
    const Chunk* chunk = m_first;
    std::uint32_t offset = m_readOffset;
    while (length > 0) {
      if (offset >= chunk->capacity) {
        offset -= chunk->capacity;
        chunk = chunk->next;
        continue;
      }
      const std::uint32_t n = std::min(length, chunk->capacity - offset);
      std::memcpy(out, const_cast<Chunk*>(chunk)->data() + offset, n);
      out += n;
      length -= n;
      offset += n;
    }
    return true;
  }
  while (length > 0) {
    // A read that ended exactly at the chunk's end left it first; it moves
    // only now that the read goes on.
    if (m_readOffset >= m_first->capacity) recycleFirst();
    const std::uint32_t n = std::min(length, m_first->capacity - m_readOffset);
    std::memcpy(out, m_first->data() + m_readOffset, n);
    out += n;
    length -= n;
    m_readOffset += n;
  }
  assert(verify() && "chunk queue after read");
  return true;
}

bool ByteChunkQueue::skip(std::uint32_t length) {
  if (length > available()) return false;
  // This also catches a skip of 0 on an empty queue, which may have no first chunk for the loop
  // below to look at.
  if (length == available()) {
    reset();
    return true;
  }
  m_readOffset += length;
  while (m_readOffset >= m_first->capacity) recycleFirst();
  assert(verify() && "chunk queue after skip");
  return true;
}

std::span<const std::uint8_t> ByteChunkQueue::firstSpan() {
  if (available() == 0) return {};
  if (m_readOffset >= m_first->capacity) recycleFirst();
  const std::uint32_t n = std::min(available(), m_first->capacity - m_readOffset);
  return {m_first->data() + m_readOffset, n};
}

void ByteChunkQueue::reset() {
  m_readOffset = m_writeOffset = 0;
  // A single chunk already exceeds the minimum, so a queue with chunks loses them here, and spans
  // taken from firstSpan dangle.
  if (m_capacity > kMinimumCapacity) freeChunks();
}

void ByteChunkQueue::freeChunks() {
  for (Chunk* chunk = m_first; chunk != nullptr;) {
    Chunk* following = chunk->next;
    Vxgc::systemFree(chunk);
    chunk = following;
  }
  m_first = m_last = nullptr;
  m_capacity = 0;
}

std::size_t ByteChunkQueue::chunkCount() const {
  std::size_t n = 0;
  for (const Chunk* chunk = m_first; chunk != nullptr; chunk = chunk->next) ++n;
  return n;
}

bool ByteChunkQueue::verify() const {
  std::uint64_t total = 0;
  const Chunk* last = nullptr;
  for (const Chunk* chunk = m_first; chunk != nullptr; chunk = chunk->next) {
    total += chunk->capacity;
    last = chunk;
  }
  if (total != m_capacity || last != m_last) return false;
  if (m_readOffset > m_writeOffset) return false;
  if (m_first == nullptr) return m_readOffset == 0 && m_writeOffset == 0;
  return m_readOffset <= m_first->capacity && m_writeOffset <= m_capacity;
}
