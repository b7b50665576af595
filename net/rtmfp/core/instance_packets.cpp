// net/rtmfp/core/instance_packets.cpp: the packet framing of an endpoint.
// A datagram is a scrambled 4-byte session id and the encrypted packet;
// the plaintext is a flags byte, an optional timestamp and echo (16 bits
// each, big-endian) and chunks of type, 16-bit length and body. Both
// directions use the instance's one packet buffer, never at the same time:
// packets are built only in write opportunities, after the received packet
// has been dispatched.
//
// Plaintext layout (offsets from the flags byte):
//   0     1  flags: 0x80 time critical, 0x40 time critical reverse,
//                   0x08 timestamp, 0x04 echo, 0x03 mode
//   1     2  timestamp (clock / 4), when flag 0x08
//   +2    2  timestamp echo, when flag 0x04
//   rest     chunks, then the profile's padding
#include <cassert>
#include <cstring>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

namespace {

std::uint32_t readU16(const std::uint8_t* at) { return std::uint32_t(at[0]) << 8 | at[1]; }

void writeU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = std::uint8_t(value >> 8);
  at[1] = std::uint8_t(value);
}

// The packet's handler stays alive while it reads, whatever it closes.
class HeldSession {
 public:
  explicit HeldSession(ISession* session) : session_(session) { session_->retain(); }
  ~HeldSession() { session_->release(); }
  HeldSession(const HeldSession&) = delete;
  HeldSession& operator=(const HeldSession&) = delete;

 private:
  ISession* session_;
};

}  // namespace

std::uint32_t Instance::unscrambleSessionId(const std::uint8_t* bytes, std::uint32_t length) {
  std::uint8_t id[4] = {};
  const std::uint32_t words = length < 12 ? length : 12;
  for (std::uint32_t i = 0; i < words; ++i) id[i % 4] ^= bytes[i];
  return std::uint32_t(id[0]) | std::uint32_t(id[1]) << 8 | std::uint32_t(id[2]) << 16 | std::uint32_t(id[3]) << 24;
}

void Instance::onPacket(const std::uint8_t* bytes, std::uint32_t length, const void* address, std::uint32_t,
                        std::int32_t interfaceHandle) {
  checkThread();
  if (bytes == nullptr || length <= 3) return;
  assert(!packetOpen_ && "a datagram arrived while a packet was being built");
  const std::uint32_t sessionId = unscrambleSessionId(bytes, length);
  ISession* handler = sessionForId(sessionId);
  if (handler == nullptr) return;
  HeldSession hold(handler);

  std::uint32_t plainLength = kPacketBufferSize;
  RTMFPUtil::Object* key = handler->getSessionKey(sessionId, 1);
  RTMFPUtil::Sockaddr from;
  if (address != nullptr) from.setSockaddr(static_cast<const sockaddr*>(address));
  if (!cryptoAdapter_->decryptPacket(key, bytes + 4, length - 4, packetBuffer_, &plainLength)) {
    handler->onUndecryptablePacket(&from, interfaceHandle, bytes, length);
    return;
  }
  // A profile that claims more than the capacity it was given is not trusted.
  if (plainLength == 0 || plainLength > kPacketBufferSize) return;

  packetFlags_ = packetBuffer_[0];
  std::uint32_t position = 1;
  if ((packetFlags_ & kFlagTimestamp) != 0) {
    if (plainLength - position < 2) return;
    packetTimestamp_ = readU16(packetBuffer_ + position);
    position += 2;
  }
  if ((packetFlags_ & kFlagTimestampEcho) != 0) {
    if (plainLength - position < 2) return;
    packetTimestampEcho_ = readU16(packetBuffer_ + position);
    position += 2;
  }
  chunkArea_ = packetBuffer_ + position;
  chunkPosition_ = plainLength - position;
  chunkStart_ = 0;
  handler->onPacketChunks(&from, sessionId, interfaceHandle);
}

const std::uint8_t* Instance::readNextChunk(int* type, std::uint32_t* length) {
  assert(type != nullptr && length != nullptr && "chunk reader needs both outputs");
  if (chunkStart_ > chunkPosition_ || chunkPosition_ - chunkStart_ < 3) {
    *type = 0;
    return nullptr;
  }
  const std::uint8_t* header = chunkArea_ + chunkStart_;
  *type = header[0];
  *length = readU16(header + 1);
  const std::uint32_t bodyStart = chunkStart_ + 3;
  // Past the end: the read position stays beyond the area, so every later
  // call also ends.
  chunkStart_ = bodyStart + *length;
  if (*length > chunkPosition_ - bodyStart) return nullptr;
  return chunkArea_ + bodyStart;
}

void Instance::startPacket(std::uint32_t limit, bool startupMode) {
  checkThread();
  packetFlags_ = startupMode ? (kFlagTimestamp | kModeStartup) : kFlagTimestamp;
  chunkArea_ = packetBuffer_ + kHeaderReserve;
  chunkPosition_ = 0;
  chunkStart_ = 0;
  packetOpen_ = true;
  chunkLimit_ = startupMode ? kStartupChunkLimit : limit;
  // The buffer must keep room for the header reserve and the padding.
  if (chunkLimit_ > kMaxChunkLimit) chunkLimit_ = kMaxChunkLimit;
}

bool Instance::startChunk(int type) {
  if (!packetOpen_ || type < 0 || type > 255 || chunkLimit_ - chunkPosition_ < 3 || chunkPosition_ > chunkLimit_)
    return false;
  chunkStart_ = chunkPosition_;
  std::uint8_t* header = chunkArea_ + chunkPosition_;
  header[0] = std::uint8_t(type);
  header[1] = 0;
  header[2] = 0;
  chunkPosition_ += 3;
  return true;
}

bool Instance::appendBytes(const void* bytes, std::uint32_t length) {
  if ((length != 0 && bytes == nullptr) || !packetOpen_) return false;
  if (chunkPosition_ > chunkLimit_ || length > chunkLimit_ - chunkPosition_) return false;
  if (length != 0) std::memcpy(chunkArea_ + chunkPosition_, bytes, length);
  chunkPosition_ += length;
  return true;
}

bool Instance::appendChunkBytes(const void* bytes, std::uint32_t length) {
  if (!appendBytes(bytes, length)) return false;
  writeU16(chunkArea_ + chunkStart_ + 1, chunkBodyLength());
  return true;
}

bool Instance::appendChunkVLU(std::uint64_t value) {
  std::uint8_t encoded[10];
  const std::uint32_t length = RTMFPUtil::vluEncode(value, encoded);
  return length != 0 && appendChunkBytes(encoded, length);
}

void Instance::truncateChunkBody(std::uint32_t bodyLength) {
  if (!packetOpen_ || bodyLength > chunkBodyLength()) return;
  chunkPosition_ = chunkStart_ + 3 + bodyLength;
  writeU16(chunkArea_ + chunkStart_ + 1, bodyLength);
}

bool Instance::abandonChunk() {
  if (!packetOpen_) return false;
  chunkPosition_ = chunkStart_;
  return true;
}

bool Instance::finishPacket(RTMFPUtil::Object* key, std::uint32_t farSessionId) {
  checkThread();
  if (!packetOpen_) return false;
  std::uint8_t* start = chunkArea_;
  if ((packetFlags_ & kFlagTimestampEcho) != 0) {
    start -= 2;
    writeU16(start, packetTimestampEcho_);
  }
  if ((packetFlags_ & kFlagTimestamp) != 0) {
    start -= 2;
    writeU16(start, (getCurrentTime() / 4) & 0xFFFF);
  }
  *--start = std::uint8_t(packetFlags_);
  packetOpen_ = false;

  const std::uint32_t plainLength = std::uint32_t(chunkArea_ + chunkPosition_ - start);
  std::uint32_t cipherLength = kDatagramCapacity - 4;
  if (!cryptoAdapter_->encryptPacket(key, start, plainLength, datagram_ + 4, &cipherLength)) return false;
  if (cipherLength > kDatagramCapacity - 4) return false;
  datagramLength_ = cipherLength + 4;
  if (datagramLength_ <= 11) std::memset(datagram_ + datagramLength_, 0, 8);
  for (int i = 0; i < 4; ++i) {
    datagram_[i] = std::uint8_t(farSessionId >> (8 * i)) ^ datagram_[4 + i] ^ datagram_[8 + i];
  }
  return true;
}

}  // namespace RTMFP
