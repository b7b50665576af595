// net/rtmfp/app/native_multicast.cpp: multicast address options, sealing
// and opening the group's IP multicast datagrams, and their plaintext.
#include "net/rtmfp/app/native_multicast.h"

#include <netinet/in.h>
#include <openssl/crypto.h>

#include <cstring>

#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

// Decodes multicast address options, seals and opens datagrams, and sorts the options of an opened
// plaintext into lists. setKeys must succeed before seal or open will work. Both share one MAC
// context, which each restarts before use. The padding that buildAnnouncement adds satisfies the
// whole-block rule of seal, and MulticastPlaintext::read skips zero padding as empty options.
bool NativeMulticastAddress::parse(const std::uint8_t* value, std::uint32_t length) {
  group_.clear();
  source_.clear();
  hasSource_ = false;
  std::uint32_t size = 0;
  int family = 0;
  // The length alone picks the family: 4 + 2 = 6 or 4 + 2 + 4 = 10 for IPv4, 16 + 2 = 18 or 16 + 2
  // + 16 = 34 for IPv6.
  switch (length) {
    case 6:
    case 10:
      size = 4;
      family = AF_INET;
      break;
    case 18:
    case 34:
      size = 16;
      family = AF_INET6;
      break;
    default:
      return false;
  }
  // The port follows the group address, high byte first: 04 00 is 1024, the lowest accepted.
  const std::uint16_t port = std::uint16_t(value[size] << 8 | value[size + 1]);
  if (port < kLowestPort) return false;
  sockaddr_storage storage{};
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, value, 4);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, value, 16);
  }
  if (!group_.setSockaddr(reinterpret_cast<const sockaddr*>(&storage))) return false;
  if (length == size + 2) return true;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    // The storage is reused for the source and keeps its family. The port is zeroed because the
    // option's one port belongs to the group.
    in->sin_port = 0;
    std::memcpy(&in->sin_addr, value + 6, 4);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_port = 0;
    std::memcpy(&in6->sin6_addr, value + 18, 16);
  }
  // A source that cannot be set fails the parse, so a source-specific option is not taken for a
  // plain group.
  hasSource_ = source_.setSockaddr(reinterpret_cast<const sockaddr*>(&storage));
  return hasSource_;
}

bool MulticastDatagramCodec::setKeys(const std::uint8_t digest[32], const std::string& identityText) {
  // A failure at any step leaves the codec unkeyed, even if earlier keys had worked.
  keyed_ = encrypt_.setKey(digest, RTMFPUtil::AESContext::kAES128, RTMFPUtil::AESContext::kEncrypt) &&
           decrypt_.setKey(digest, RTMFPUtil::AESContext::kAES128, RTMFPUtil::AESContext::kDecrypt) &&
           mac_.setKey(identityText.data(), std::uint32_t(identityText.size()));
  return keyed_;
}

bool MulticastDatagramCodec::seal(const std::uint8_t* plaintext, std::uint32_t length, std::uint8_t* out) {
  // The largest plaintext is 8176 bytes: 8184 would fit beside the MAC but is not a multiple of
  // 16.
  if (!keyed_ || length % 16 != 0 || length + kMacSize > kMaxDatagram) return false;
  // Each datagram starts from its own zeroed IV, so it can be opened without those before it.
  std::uint8_t iv[16] = {};
  std::uint8_t mac[32];
  // An empty plaintext skips the cipher, and the datagram is then the MAC alone.
  if ((length != 0 && !encrypt_.encryptCBC(iv, plaintext, length / 16, out)) || !mac_.restart() ||
      !mac_.input(out, length) ||
      !mac_.result(mac))
    return false;
  std::memcpy(out + length, mac, kMacSize);
  return true;
}

std::int32_t MulticastDatagramCodec::open(const std::uint8_t* datagram, std::uint32_t length, std::uint8_t* out) {
  if (!keyed_ || !acceptableLength(length)) return -1;
  // A 40-byte datagram passes the length check (40 % 16 = 8) and leaves 32 bytes, two blocks.
  const std::uint32_t n = length - kMacSize;
  std::uint8_t mac[32];
  // The MAC covers the ciphertext, so it is checked before decryption and a mismatch leaves out
  // unwritten.
  if (!mac_.restart() || !mac_.input(datagram, n) || !mac_.result(mac)) return -1;
  // Compared in constant time: the time taken tells a forger nothing.
  if (CRYPTO_memcmp(mac, datagram + n, kMacSize) != 0) return -1;
  std::uint8_t iv[16] = {};
  if (n != 0 && !decrypt_.decryptCBC(iv, datagram, n / 16, out)) return -1;
  // Zero is a valid result for a MAC-only datagram; callers must test for -1.
  return std::int32_t(n);
}

bool MulticastDatagramCodec::buildAnnouncement(const std::uint8_t* peerId, bool request, RTMFPUtil::Data* out) {
  if (!RTMFPUtil::appendOption(kAnnounce, peerId, 32, out)) return false;
  if (request && !RTMFPUtil::appendOption(kAnnounceRequest, nullptr, 0, out)) return false;
  // Rounds up to a multiple of 16: 34 bytes give 49 / 16 = 3 blocks, 48 bytes. Anything already in
  // out counts too.
  const std::uint32_t padded = (out->length() + 15) / 16 * 16;
  return out->setLength(padded);
}

void MulticastPlaintext::read(const std::uint8_t* bytes, std::uint32_t length) {
  const std::uint8_t* p = bytes;
  const std::uint8_t* end = bytes + length;
  while (p < end) {
    std::uint32_t optionLength = 0;
    const std::uint32_t used = RTMFPUtil::vluDecodeField(p, &optionLength, end);
    if (used == 0) return;
    p += used;
    if (optionLength == 0) continue;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(p, &type, p + optionLength);
    if (typeLength == 0) return;
    // Copies the value, so the lists do not depend on the datagram buffer.
    const Bytes value(p + typeLength, p + optionLength);
    // Moving on before the switch lets unknown types be skipped.
    p += optionLength;
    switch (type) {
      case MulticastDatagramCodec::kStreamName:
        haveStreamName = true;
        // The last stream name wins, while the other values accumulate in order.
        streamName = value;
        break;
      case MulticastDatagramCodec::kFragment:
        fragments.push_back(value);
        break;
      case MulticastDatagramCodec::kAnnounce:
        announcedPeers.push_back(value);
        break;
      case MulticastDatagramCodec::kIntroduce:
        introducedPeers.push_back(value);
        break;
      case MulticastDatagramCodec::kOpenStream:
        openStreams.push_back(value);
        break;
      case MulticastDatagramCodec::kAnnounceRequest:
        announceRequested = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace RTMFP
