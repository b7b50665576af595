// net/transport/socket/byte_chunk_queue.h: ByteChunkQueue, a first-in
// first-out byte queue made of large chunks reused in a ring, so a stream
// appends and consumes bytes without moving stored data. Sockets keep their
// send queue in one; the script socket keeps its received bytes in another.
//
// Invariant: the stored bytes lie between m_readOffset and m_writeOffset,
// both counted from the start of the first chunk's data; the read position
// lies inside the first chunk or exactly at its end, and m_writeOffset is
// at most m_capacity. Chunks are unmanaged memory owned by
// the queue. No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteChunkQueue {
 public:
  // A chunk allocation is a whole multiple of this; its header comes first.
  static constexpr std::uint32_t kAllocationUnit = 65536;
  // The least a growth step adds, and the capacity above which a complete
  // drain frees every chunk.
  static constexpr std::uint32_t kMinimumCapacity = 8192;

  struct Chunk {
    Chunk* next;
    std::uint32_t capacity;  // data bytes after the header
    [[nodiscard]] std::uint8_t* data();
  };
  static constexpr std::uint32_t kChunkHeaderSize = std::uint32_t((sizeof(Chunk) + 15) / 16 * 16);
  // The data bytes of a one-unit chunk.
  static constexpr std::uint32_t kUnitCapacity = kAllocationUnit - kChunkHeaderSize;

  ByteChunkQueue() = default;
  ~ByteChunkQueue() { freeChunks(); }
  ByteChunkQueue(const ByteChunkQueue&) = delete;
  ByteChunkQueue& operator=(const ByteChunkQueue&) = delete;

  [[nodiscard]] std::uint32_t available() const { return m_writeOffset - m_readOffset; }
  // Appends length bytes (0 bytes to a queue without chunks still makes its
  // first chunk). False, nothing stored, when the queue cannot grow to hold
  // them (past 2 GiB of capacity its doubling would pass 32 bits) or would
  // hold more than the store limit; an allocation failure aborts through the
  // heap's out-of-memory protocol.
  bool write(const void* source, std::uint32_t length);
  // Copies length bytes from the read position; without peek they are
  // consumed. False, nothing copied, when fewer are stored. A null
  // destination or a length of 0 does nothing.
  bool read(void* destination, std::uint32_t length, bool peek);
  // Consumes length bytes without copying; false, nothing consumed, when
  // fewer are stored. Skipping everything stored resets the queue.
  bool skip(std::uint32_t length);
  // The stored bytes that follow the read position in one chunk (empty when
  // nothing is stored): a sender hands them to the kernel without a copy.
  [[nodiscard]] std::span<const std::uint8_t> firstSpan();
  // Both offsets 0; above kMinimumCapacity, every chunk is freed.
  void reset();
  // Bounds the doubling step of growth; 0 removes the bound.
  void setGrowthLimit(std::int32_t bytes) { m_growthLimit = bytes == 0 ? -1 : bytes; }
  // The most bytes the queue stores before write refuses; 0 (the default)
  // leaves only the capacity's own limit. Lets a test meet the refusal
  // without gigabytes of data.
  void setStoreLimit(std::uint32_t bytes) { m_storeLimit = bytes; }

  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::size_t chunkCount() const;
  // Checks the invariant above; for asserts and tests.
  [[nodiscard]] bool verify() const;

 private:
  // Adds chunks for n more bytes; false when the capacity would pass 32 bits.
  bool grow(std::uint32_t n);
  // The used-up first chunk moves behind the last for reuse.
  void recycleFirst();
  void freeChunks();

  Chunk* m_first = nullptr;
  Chunk* m_last = nullptr;
  std::uint32_t m_capacity = 0;
  std::int32_t m_growthLimit = -1;  // -1: none
  std::uint32_t m_storeLimit = 0;   // 0: none
  std::uint32_t m_readOffset = 0;
  std::uint32_t m_writeOffset = 0;
};
