// net/rtmfp/app/native_multicast.h: a group's datagrams over native IP
// multicast. The address option of a specifier names the multicast group
// (and, for a source-specific group, its source). Every datagram is the
// AES-128-CBC ciphertext (zero IV, the group's key) of a run of options,
// zero-padded to whole blocks, followed by the first 8 bytes of the
// HMAC-SHA-256 of the ciphertext keyed with the group's identity text. The
// options carry stream fragments and member announcements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/rtmfp/util/aes_context.h"
#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sha256.h"
#include "net/rtmfp/util/sockaddr.h"

namespace RTMFP {

class NativeMulticastAddress {
 public:
  static constexpr std::uint16_t kLowestPort = 1024;
  // 6 or 10 bytes (IPv4 group and port, then a source), 18 or 34 (IPv6).
  bool parse(const std::uint8_t* value, std::uint32_t length);
  [[nodiscard]] const RTMFPUtil::Sockaddr& group() const { return group_; }
  [[nodiscard]] bool hasSource() const { return hasSource_; }
  [[nodiscard]] const RTMFPUtil::Sockaddr& source() const { return source_; }

 private:
  RTMFPUtil::Sockaddr group_;
  RTMFPUtil::Sockaddr source_;
  bool hasSource_ = false;
};

class MulticastDatagramCodec {
 public:
  static constexpr std::uint32_t kMacSize = 8;
  static constexpr std::uint32_t kMaxDatagram = 8192;
  // Option types of the plaintext.
  static constexpr std::uint32_t kStreamName = 1;
  static constexpr std::uint32_t kFragment = 13;
  static constexpr std::uint32_t kAnnounce = 26;
  static constexpr std::uint32_t kIntroduce = 27;
  static constexpr std::uint32_t kOpenStream = 33;
  static constexpr std::uint32_t kAnnounceRequest = 42;

  // The key is the first 16 bytes of the group digest; the MAC key the
  // identity text.
  bool setKeys(const std::uint8_t digest[32], const std::string& identityText);
  // Whether a received datagram's length can be one of ours.
  static bool acceptableLength(std::uint32_t length) {
    return length >= kMacSize && length <= kMaxDatagram && length % 16 == kMacSize;
  }
  // `plaintext` must be whole blocks; `out` gets length + 8 bytes.
  bool seal(const std::uint8_t* plaintext, std::uint32_t length, std::uint8_t* out);
  // The plaintext length written to `out` (at least length - 8 bytes), or
  // -1 for a datagram of a wrong length or with a wrong MAC.
  std::int32_t open(const std::uint8_t* datagram, std::uint32_t length, std::uint8_t* out);

  // An announcement of `peerId` (32 bytes), with a request to announce
  // back when `request`, padded to whole blocks.
  static bool buildAnnouncement(const std::uint8_t* peerId, bool request, RTMFPUtil::Data* out);

 private:
  RTMFPUtil::AESContext encrypt_;
  RTMFPUtil::AESContext decrypt_;
  RTMFPUtil::HMACSHA256Context mac_;
  bool keyed_ = false;
};

// What one plaintext holds. A length past the end or an unreadable type
// ends the walk; what came before it counts.
struct MulticastPlaintext {
  using Bytes = std::vector<std::uint8_t>;
  bool haveStreamName = false;
  Bytes streamName;
  std::vector<Bytes> fragments;
  std::vector<Bytes> announcedPeers;
  std::vector<Bytes> introducedPeers;
  std::vector<Bytes> openStreams;
  bool announceRequested = false;
  void read(const std::uint8_t* bytes, std::uint32_t length);
};

}  // namespace RTMFP
