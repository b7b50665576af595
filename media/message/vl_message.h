// media/message/vl_message.h: VLMessage, the one in-memory form of an RTMP
// message: an 11-byte header in FLV tag header order and one contiguous
// payload buffer that always has 4 zero bytes beyond its capacity. It lives
// in unmanaged memory (Vxgc::systemAlloc) and has exactly one holder at a
// time; the queues that hold it link it through m_next and m_prev. Nothing
// here locks: a message passes between threads only through locked queues.
#pragma once
#include <cstddef>
#include <cstdint>

// What a message's bytes are charged to while it lives: the budget of the
// party that sent it. The message's destruction gives them back, whichever
// queue or thread it ends in, so no path that keeps or drops a message can
// pass the charge. Implemented above this layer (the RTMP connection's
// budget of what one server makes the client hold).
class VLMessageCharge {
 public:
  // The message charged with bytes is destroyed.
  virtual void releaseMessage(std::uint64_t bytes) = 0;

 protected:
  ~VLMessageCharge() = default;
};

// Message kinds: the index of a stream's queue and send channel.
enum class VLMessageKind : std::int32_t { kAudio = 0, kVideo = 1, kData = 2, kType23 = 3 };

class VLMessage {
 public:
  // Header layout (FLV tag header order).
  static constexpr std::size_t kHeaderSize = 11;
  static constexpr std::size_t kTypeOffset = 0;      // 1 byte, the RTMP message type id
  static constexpr std::size_t kLengthOffset = 1;    // 3 bytes, big-endian payload length
  static constexpr std::size_t kTimestampOffset = 4; // 3 bytes, timestamp bits 23..0, big-endian
  static constexpr std::size_t kTimestampHighOffset = 7;  // 1 byte, timestamp bits 31..24
  static constexpr std::size_t kStreamIdOffset = 8;  // 3 bytes, big-endian message stream id
  // Zero bytes kept after the payload, so a 32-bit read of a shorter
  // payload reads zeros.
  static constexpr std::size_t kPayloadSlack = 4;

  // A new message of the given capacity, length 0. Never null: a failed
  // allocation aborts the operation through the heap.
  [[nodiscard]] static VLMessage* create(std::uint32_t capacity);
  // Deletes a message (null is fine).
  static void deleteMessage(VLMessage* message) { delete message; }
  // What a heap block of n bytes takes: the allocator's header, its
  // 16-byte granule and its smallest block (glibc's malloc on 64 bits).
  [[nodiscard]] static constexpr std::uint64_t heapBlockSize(std::uint64_t n) {
    const std::uint64_t block = (n + 8 + 15) & ~std::uint64_t{15};
    return block < 32 ? 32 : block;
  }
  [[nodiscard]] static VLMessageKind kind(const VLMessage& message);

  explicit VLMessage(std::uint32_t capacity) { init(capacity); }
  virtual ~VLMessage();
  VLMessage(const VLMessage&) = delete;
  VLMessage& operator=(const VLMessage&) = delete;
  // Messages come from systemAlloc and go back to systemFree.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  // Copies the header and m_capacity payload bytes into target (a new
  // message when null, grown when smaller) and returns it; the target's
  // links, saved values and end mark stay as they were.
  virtual VLMessage* clone(VLMessage* target) const;

  // Grows or shrinks the buffer to exactly newCapacity, keeping the first
  // min(old, new) bytes of the old buffer. False when no memory could be
  // had (the message is then unchanged).
  [[nodiscard]] bool reserve(std::uint32_t newCapacity);
  // Sets the valid length, growing the buffer to exactly n when it is
  // smaller; false (nothing changed) when that failed.
  [[nodiscard]] bool resize(std::uint32_t n);
  // Appends n bytes after the valid payload.
  [[nodiscard]] bool append(const void* bytes, std::uint32_t n);

  [[nodiscard]] std::uint8_t type() const { return m_header[kTypeOffset]; }
  void setType(std::uint8_t type) { m_header[kTypeOffset] = type; }
  [[nodiscard]] std::uint32_t length() const;
  // Stores the low 24 bits of n; the buffer is not touched.
  void setLength(std::uint32_t n);
  [[nodiscard]] std::uint32_t timestamp() const;
  void setTimestamp(std::uint32_t t);
  [[nodiscard]] std::uint32_t streamId() const;
  // Stores the low 24 bits of id.
  void setStreamId(std::uint32_t id);

  [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }
  [[nodiscard]] std::uint8_t* data() { return m_data; }
  [[nodiscard]] const std::uint8_t* data() const { return m_data; }
  [[nodiscard]] const std::uint8_t* header() const { return m_header; }
  // The first four payload bytes, big-endian (zeros past a short payload).
  [[nodiscard]] std::uint32_t leadingU32() const;

  // The heap bytes the message takes: its record and its payload buffer.
  [[nodiscard]] std::uint64_t footprint() const {
    return heapBlockSize(sizeof(VLMessage)) + heapBlockSize(std::uint64_t{m_capacity} + kPayloadSlack);
  }
  // Charges the message to charge for bytes until it is destroyed (then
  // charge->releaseMessage(bytes)); a message is charged once. A clone is
  // not charged.
  void setCharge(VLMessageCharge* charge, std::uint64_t bytes) {
    m_charge = charge;
    m_chargedBytes = bytes;
  }
  [[nodiscard]] bool charged() const { return m_charge != nullptr; }

  VLMessage* m_next = nullptr;
  VLMessage* m_prev = nullptr;
  // The message's own timestamp while a stream has rewritten the header's;
  // -1 when nothing is saved.
  std::int32_t m_savedTimestamp = -1;
  // The AVC composition time before a stream rewrote it; -1 when none.
  std::int32_t m_savedCompositionTime = -1;
  // Marks the empty audio message that ends an appended byte stream.
  std::uint8_t m_endMark = 0;

 private:
  void init(std::uint32_t capacity);
  // capacity + kPayloadSlack bytes, the slack zeroed; null only with
  // mayFail when no memory could be had.
  [[nodiscard]] static std::uint8_t* allocPayload(std::uint32_t capacity, bool mayFail);

  std::uint32_t m_capacity = 0;
  std::uint8_t m_header[kHeaderSize] = {};
  std::uint8_t* m_data = nullptr;
  VLMessageCharge* m_charge = nullptr;
  std::uint64_t m_chargedBytes = 0;
};
