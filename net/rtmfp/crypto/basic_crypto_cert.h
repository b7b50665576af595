// net/rtmfp/crypto/basic_crypto_cert.h: a parsed certificate of the basic
// crypto profile. It keeps the bytes as received and what the options before
// the first zero-length marker say: host name, acceptance of ancillary data,
// the Diffie-Hellman groups named and where static public keys lie. The peer
// id is the SHA-256 of the bytes before that marker.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"

namespace RTMFP {

class BasicCryptoCert : public RTMFPUtil::Object {
 public:
  enum Flag : std::uint8_t {
    kAcceptsAncillaryData = 0x01,  // option 10
    kHasStaticKeys = 0x02,         // option 29
    kGroup2 = 0x04,
    kGroup5 = 0x08,
    kGroup14 = 0x10,
  };

  BasicCryptoCert() { clear(); }
  ~BasicCryptoCert() override;

  void clear();
  // Copies and parses; false for null bytes, a truncated option or a bad
  // type or group id. Empty bytes parse and name no group.
  bool setBytes(const std::uint8_t* bytes, std::uint32_t length);
  bool copyFrom(const BasicCryptoCert* other);
  // Byte order, then the shorter first; -1 when b is null.
  static int compare(const BasicCryptoCert* a, const BasicCryptoCert* b);

  [[nodiscard]] bool hasStaticKeys() const { return (flags_ & kHasStaticKeys) != 0; }
  [[nodiscard]] bool acceptsAncillaryData() const { return (flags_ & kAcceptsAncillaryData) != 0; }
  // NUL-terminated, or null.
  [[nodiscard]] const char* getHostName() const;
  // Inside the certificate's bytes; null without a static key of that group.
  const std::uint8_t* getStaticKey(std::int32_t group, std::uint32_t* length) const;
  // A certificate with static keys allows exactly their groups; otherwise
  // the groups its options 21 name.
  [[nodiscard]] bool supportsGroup(std::int32_t group) const;
  // The preferred group when both allow it, else the first of 14, 5, 2 both
  // allow, else -1.
  static std::int32_t chooseGroup(const BasicCryptoCert* own, const BasicCryptoCert* far, std::int32_t preferred);
  bool computePeerId(std::uint8_t peerId[32]) const;

  [[nodiscard]] const RTMFPUtil::Data& bytes() const { return bytes_; }
  [[nodiscard]] std::uint32_t signedLength() const { return signedLength_; }
  [[nodiscard]] std::uint8_t flags() const { return flags_; }

 private:
  struct KeyPlace {
    std::uint32_t offset;
    std::uint32_t length;
  };

  RTMFPUtil::Data bytes_;
  std::uint32_t signedLength_ = 0;
  RTMFPUtil::Data* hostName_ = nullptr;
  KeyPlace staticKeys_[3] = {};  // groups 2, 5, 14
  std::uint8_t flags_ = 0;
};

}  // namespace RTMFP
