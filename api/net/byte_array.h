// api/net/byte_array.h: zemplar::ByteArray, growable byte storage that may
// borrow someone else's bytes until its first change (copy on write) and that
// serves as a domain's global memory, telling each subscribed domain its
// block and length after reallocations and length changes; and
// zemplar::ByteArrayFile, that storage with a position as a data input and
// output. Invariant: length <= capacity unless the bytes are borrowed (then
// both equal the borrowed size); the position may pass the length. Lives by
// value inside a managed object (ByteArrayObject), whose memory the collector
// scans: the subscriber list it heads is managed memory.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/net/data_io.h"
#include "gc/write_barrier.h"
#include "vm/core/global_memory.h"

namespace zemplar {

class Toplevel;

class ByteArray : public GlobalMemoryProvider {
 public:
  // Domain memory needs at least this many bytes.
  static constexpr std::uint32_t kMinGlobalMemoryLength = 1024;
  // Growth never allocates less.
  static constexpr std::uint32_t kMinCapacity = 4096;

  // Where the owned blocks come from: the system allocator by default; a
  // test may hand in one that fails. allocate may return null. Growth takes
  // allocateZeroed when there is one: zeroed memory fresh from the system
  // is not cleared again, so capacity that is never written is never
  // touched.
  struct Allocator {
    void* (*allocate)(std::size_t size);
    void (*release)(void* block);
    void* (*allocateZeroed)(std::size_t size) = nullptr;
  };
  static const Allocator kSystemAllocator;

  explicit ByteArray(Toplevel* toplevel);
  // An owned copy of the other's bytes (capacity = length), no subscribers.
  ByteArray(Toplevel* toplevel, const ByteArray& other);
  // Forgets the subscribers, then frees owned bytes.
  ~ByteArray() override;
  ByteArray(const ByteArray&) = delete;
  ByteArray& operator=(const ByteArray&) = delete;

  // Clears (as clear, but without the subscriber check) and points at the
  // caller's bytes, which must outlive the borrowing; they are copied before
  // the first change and never freed here.
  void borrow(std::uint8_t* bytes, std::uint32_t size);
  // Takes over block (length bytes from kSystemAllocator, null when length
  // is 0) as its own bytes in place of the ones it held, so bytes filled
  // elsewhere need no copy. False, with nothing changed and the block still
  // the caller's, while used as domain memory or when the array allocates
  // otherwise.
  [[nodiscard]] bool adopt(std::uint8_t* block, std::uint32_t length);
  // Borrowed bytes become an owned copy of exactly length bytes; MemoryError
  // 1000 when the memory cannot be had.
  void makeWritable();
  // Capacity for at least minimum bytes: twice the old, or the minimum when
  // larger, never below kMinCapacity; new bytes are zero. MemoryError 1000
  // for a minimum beyond 32 bits or memory that cannot be had. True when it
  // reallocated; with keepOldBlock the old owned block is handed to the
  // caller (to free after copying out of it) instead of being freed.
  bool grow(std::uint64_t minimum, std::uint8_t** keepOldBlock = nullptr);
  // RangeError 1506 while used as domain memory and shorter than
  // kMinGlobalMemoryLength; else the length (bytes past the old length keep
  // what the block held) and subscribers are told.
  void setLength(std::uint32_t length);
  // RangeError 1506 while used as domain memory; frees owned bytes.
  void clear();
  // The address of the byte at index, lengthening to index + 1 first.
  std::uint8_t* writeAt(std::uint32_t index);
  // Appends count bytes (they may lie in this array's own block).
  void append(const std::uint8_t* bytes, std::uint32_t count);
  // The byte at index; 0 past the length.
  [[nodiscard]] std::uint8_t byteAt(std::uint32_t index) const { return index < m_length ? m_array[index] : 0; }

  [[nodiscard]] std::uint8_t* data() const { return m_array; }
  [[nodiscard]] std::uint32_t length() const { return m_length; }
  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] bool isBorrowed() const { return m_borrowed; }
  [[nodiscard]] bool hasSubscribers() const { return m_subscribers.get() != nullptr; }
  [[nodiscard]] Toplevel* arrayToplevel() const { return m_toplevel; }
  void setAllocator(const Allocator* allocator) { m_allocator = allocator; }

  // ---- domain memory ----
  // Refused (false, nothing changed) below kMinGlobalMemoryLength; else
  // registered once, weakly, and told the block and length at once.
  bool subscribe(GlobalMemorySubscriber* subscriber) override;
  // False when the subscriber was not registered.
  bool unsubscribe(GlobalMemorySubscriber* subscriber) override;
  // Tells every live subscriber the block and length; drops dead ones.
  void notifySubscribers();

 protected:
  // The length without any check or notice (the owner keeps the invariant).
  void storeLength(std::uint32_t length) { m_length = length; }
  // Restores a length and the bytes saved by an operation that failed
  // halfway; the block holds at least length bytes.
  void restore(const std::uint8_t* bytes, std::uint32_t length);
  // Frees a block grow handed out with keepOldBlock.
  void releaseOldBlock(std::uint8_t* block) { m_allocator->release(block); }

 private:
  struct SubscriberNode;
  void releaseBlock();

  Vxgc::WriteBarrier<SubscriberNode> m_subscribers;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_length = 0;
  std::uint8_t* m_array = nullptr;
  bool m_borrowed = false;
  Toplevel* m_toplevel;
  const Allocator* m_allocator = &kSystemAllocator;
};

class ByteArrayFile final : public ByteArray, public DataInput, public DataOutput {
 public:
  // Object encoding 3, big-endian, position 0.
  explicit ByteArrayFile(Toplevel* toplevel);
  ~ByteArrayFile() override = default;

  // Length - position, 0 when the position is past the length.
  std::uint32_t available() override;
  // EOFError 2030 when fewer than count bytes are available; copies
  // (overlap-safe) and advances.
  void read(void* buffer, std::uint32_t count) override;
  // At the position, lengthening when it reaches or passes the length
  // (MemoryError 1000 beyond 32 bits); the source may lie in this array's
  // own block. Subscribers are not told (the next notice carries it).
  void write(const void* buffer, std::uint32_t count) override;
  // Room for count bytes at the position, lengthened as write lengthens;
  // the position moves past them and the caller fills them before anything
  // else touches the array. The address may be unaligned.
  [[nodiscard]] std::uint8_t* claim(std::uint32_t count);
  Toplevel* toplevel() override { return arrayToplevel(); }

  // The fixed-width primitives with the common case inline: bytes that are
  // there to read, or room in the owned block to write (lengthening as
  // write does); anything else takes the general path (and its errors).
  std::uint16_t readU16() { return readFixed<std::uint16_t>(); }
  std::uint32_t readU32() { return readFixed<std::uint32_t>(); }
  double readDouble() { return std::bit_cast<double>(readFixed<std::uint64_t>()); }
  void writeU16(std::uint32_t value) { writeFixed(std::uint16_t(value)); }
  void writeU32(std::uint32_t value) { writeFixed(value); }
  void writeDouble(double value) { writeFixed(std::bit_cast<std::uint64_t>(value)); }

  // ByteArray::setLength, then the position is lowered to the length.
  void setLength(std::uint32_t length);
  [[nodiscard]] std::uint32_t position() const { return m_position; }
  void setPosition(std::uint32_t position) { m_position = position; }

  // zlib (stream format) or raw deflate at level 9, replacing the bytes;
  // the position ends at the new length. An empty array stays as it is.
  void compress(bool rawDeflate);
  // The inverse; the position ends at 0. False, with bytes, length and
  // position as they were, for data that does not inflate; every error
  // raised halfway (memory, the 32-bit length, domain memory) leaves them
  // as they were too.
  [[nodiscard]] bool uncompress(bool rawDeflate);

 private:
  template <typename T>
  T readFixed() {
    if (m_position >= length() || length() - m_position < sizeof(T)) return readSlow<T>();
    T value;
    std::memcpy(&value, data() + m_position, sizeof(T));
    m_position += sizeof(T);
    return isLittleEndian() ? value : byteSwapped(value);
  }
  template <typename T>
  void writeFixed(T value) {
    if (isBorrowed() || m_position >= capacity() || capacity() - m_position < sizeof(T)) {
      writeSlow(value);
      return;
    }
    const T stored = isLittleEndian() ? value : byteSwapped(value);
    std::memcpy(data() + m_position, &stored, sizeof(T));
    m_position += sizeof(T);
    if (m_position > length()) storeLength(m_position);
  }
  template <typename T>
  [[nodiscard]] static T byteSwapped(T value) {
    static_assert(std::endian::native == std::endian::little, "stream order is computed for a little-endian host");
    if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(value));
    if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(value));
    if constexpr (sizeof(T) == 8) return T(__builtin_bswap64(value));
  }
  template <typename T>
  T readSlow();
  template <typename T>
  void writeSlow(T value);

  std::uint32_t m_position = 0;
};

}  // namespace zemplar
