// net/rtmfp/util/vlu.cpp
#include "net/rtmfp/util/vlu.h"

#include "net/rtmfp/util/data.h"

namespace RTMFPUtil {

namespace {

// Nine groups of 7 bits hold 63 bits, so a full 64-bit value needs a tenth.
constexpr std::uint32_t kMaxVluBytes = 10;

}  // namespace

std::uint32_t vluEncode(std::uint64_t value, std::uint8_t* buffer) {
  std::uint8_t groups[kMaxVluBytes];
  std::uint32_t n = 0;
  // Groups are stored from the end of the array backwards, which leaves them in sending order.
  // This first one is the last byte sent and keeps bit 7 clear: 300 becomes 0x82 0x2C.
  groups[kMaxVluBytes - 1 - n++] = std::uint8_t(value & 0x7F);
  while ((value >> 7) != 0 && n < kMaxVluBytes) {
    value >>= 7;
    groups[kMaxVluBytes - 1 - n++] = std::uint8_t((value & 0x7F) | 0x80);
  }
  if (buffer != nullptr) {
    for (std::uint32_t i = 0; i < n; ++i) buffer[i] = groups[kMaxVluBytes - n + i];
  }
  return n;
}

std::uint32_t vluDecode(const std::uint8_t* bytes, std::uint64_t* value, const std::uint8_t* end) {
  if (bytes == nullptr) return 0;
  std::uint64_t result = 0;
  bool overflow = false;
  std::uint32_t count = 0;
  for (;;) {
    if (end != nullptr && bytes + count >= end) return 0;
    const std::uint8_t byte = bytes[count++];
    // From 2^57 on, the shift by 7 pushes bits out of the 64. The loop still goes on to the last
    // byte, so the count covers the whole number.
    if (result >= (std::uint64_t(1) << 57)) overflow = true;
    result = (result << 7) + (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  if (value != nullptr) *value = overflow ? ~std::uint64_t(0) : result;
  return count;
}

std::uint32_t vluDecode32(const std::uint8_t* bytes, std::uint32_t* value, const std::uint8_t* end) {
  std::uint64_t wide = 0;
  const std::uint32_t count = vluDecode(bytes, &wide, end);
  // On failure the caller's value is left untouched.
  if (count != 0 && value != nullptr) *value = wide > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(wide);
  return count;
}

std::uint32_t vluDecodeField(const std::uint8_t* bytes, std::uint32_t* length, const std::uint8_t* end) {
  if (bytes == nullptr || end == nullptr || end < bytes) return 0;
  std::uint32_t fieldLength = 0;
  const std::uint32_t prefix = vluDecode32(bytes, &fieldLength, end);
  if (prefix == 0) return 0;
  // Compares with the bytes that remain instead of adding the length to a pointer, which could
  // overflow. With a one-byte prefix and 5 bytes in total, a length of 5 fails because 4 remain.
  if (std::size_t(end - (bytes + prefix)) < fieldLength) return 0;
  if (length != nullptr) *length = fieldLength;
  return prefix;
}

bool appendVLU(std::uint64_t value, Data* buffer) {
  if (buffer == nullptr) return false;
  std::uint8_t bytes[kMaxVluBytes];
  // Both arguments are evaluated before the call, so the array is filled by the time appendBytes
  // reads it.
  return buffer->appendBytes(bytes, vluEncode(value, bytes));
}

bool appendOption(std::uint64_t type, const void* value, std::uint32_t valueLength, Data* buffer) {
  if (buffer == nullptr) return false;
  const std::uint32_t before = buffer->length();
  std::uint8_t typeBytes[kMaxVluBytes];
  const std::uint32_t typeLength = vluEncode(type, typeBytes);
  // The length counts the type and the value but not itself: a one-byte type with 3 value bytes
  // gives 4. The sum is made in 64 bits so that a large valueLength cannot wrap it.
  if (appendVLU(std::uint64_t(typeLength) + valueLength, buffer) && buffer->appendBytes(typeBytes, typeLength) &&
      buffer->appendBytes(value, valueLength)) {
    return true;
  }
  buffer->setLength(before);
  return false;
}

}  // namespace RTMFPUtil
