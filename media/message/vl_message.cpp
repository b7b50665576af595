// media/message/vl_message.cpp: the RTMP message record.
#include "media/message/vl_message.h"

#include <algorithm>
#include <cstring>

#include "gc/system_alloc.h"

// The constructor sets every field, so the block need not come zero-filled.
void* VLMessage::operator new(std::size_t size) { return Vxgc::systemAlloc(size, 0); }

void VLMessage::operator delete(void* block) { Vxgc::systemFree(block); }

VLMessage* VLMessage::create(std::uint32_t capacity) { return new VLMessage(capacity); }

// An unlisted type byte ends in kData, so the result is one of the four kinds and can serve as a
// queue index for whatever type arrives.
VLMessageKind VLMessage::kind(const VLMessage& message) {
  switch (message.type()) {
    case 8:
    case 40:
      return VLMessageKind::kAudio;
    case 9:
    case 41:
      return VLMessageKind::kVideo;
    case 23:
      return VLMessageKind::kType23;
    default:
      return VLMessageKind::kData;
  }
}

void VLMessage::init(std::uint32_t capacity) {
  m_next = m_prev = nullptr;
  m_savedTimestamp = m_savedCompositionTime = -1;
  m_endMark = 0;
  std::memset(m_header, 0, sizeof m_header);
  m_capacity = capacity;
  m_data = allocPayload(capacity, false);
  m_charge = nullptr;
  m_chargedBytes = 0;
}

VLMessage::~VLMessage() {
  Vxgc::systemFree(m_data);
  // The amount is the one given to setCharge, not a fresh footprint(), so the budget gets back
  // what was recorded even if reserve has changed the buffer since.
  if (m_charge != nullptr) m_charge->releaseMessage(m_chargedBytes);
}

std::uint8_t* VLMessage::allocPayload(std::uint32_t capacity, bool mayFail) {
  auto* buffer = static_cast<std::uint8_t*>(
      Vxgc::systemAlloc(std::size_t(capacity) + kPayloadSlack, mayFail ? Vxgc::kCanFail : 0u));
  // Only the slack is cleared; the capacity bytes before it stay unset until a caller writes them.
  if (buffer != nullptr) std::memset(buffer + capacity, 0, kPayloadSlack);
  return buffer;
}

bool VLMessage::reserve(std::uint32_t newCapacity) {
  std::uint8_t* buffer = allocPayload(newCapacity, true);
  if (buffer == nullptr) return false;
  std::memcpy(buffer, m_data, std::min(m_capacity, newCapacity));
  Vxgc::systemFree(m_data);
  m_data = buffer;
  m_capacity = newCapacity;
  return true;
}

bool VLMessage::resize(std::uint32_t n) {
  // Growth is to exactly n with no headroom, so a series of appends reallocates and copies each
  // time unless reserve made room first.
  if (m_capacity < n && !reserve(n)) return false;
  setLength(n);
  return true;
}

bool VLMessage::append(const void* bytes, std::uint32_t n) {
  // Taken before resize overwrites the length field: with 5 valid bytes, appending 3 resizes to 8
  // and writes at offsets 5 to 7.
  const std::uint32_t at = length();
  if (!resize(at + n)) return false;
  // memcpy must not be given a null pointer even for zero bytes; the test lets append(nullptr, 0)
  // succeed.
  if (n > 0) std::memcpy(m_data + at, bytes, n);
  return true;
}

VLMessage* VLMessage::clone(VLMessage* target) const {
  if (target == nullptr) target = create(m_capacity);
  // When this returns null, the target still exists and is still the caller's to delete.
  if (target->m_capacity < m_capacity && !target->reserve(m_capacity)) return nullptr;
  std::memcpy(target->m_data, m_data, m_capacity);
  std::memcpy(target->m_header, m_header, kHeaderSize);
  return target;
}

namespace {

// Header fields are big-endian.
std::uint32_t readU24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

void writeU24(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 16);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v);
}

}  // namespace

std::uint32_t VLMessage::length() const { return readU24(m_header + kLengthOffset); }

void VLMessage::setLength(std::uint32_t n) { writeU24(m_header + kLengthOffset, n); }

std::uint32_t VLMessage::timestamp() const {
  return std::uint32_t(m_header[kTimestampHighOffset]) << 24 | readU24(m_header + kTimestampOffset);
}

// For example, 0x01020304 is stored as 02 03 04 at offsets 4 to 6 and 01 at offset 7.
void VLMessage::setTimestamp(std::uint32_t t) {
  writeU24(m_header + kTimestampOffset, t);
  m_header[kTimestampHighOffset] = std::uint8_t(t >> 24);
}

std::uint32_t VLMessage::streamId() const { return readU24(m_header + kStreamIdOffset); }

void VLMessage::setStreamId(std::uint32_t id) { writeU24(m_header + kStreamIdOffset, id); }

std::uint32_t VLMessage::leadingU32() const {
  // Needs no capacity check: the slack keeps four bytes readable even at capacity 0.
  return readU24(m_data) << 8 | m_data[3];
}
