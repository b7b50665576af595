// net/rtmfp/crypto/basic_crypto_identity.h: the name of an endpoint in the
// basic crypto profile: a peer id, a host name and ancillary data, each
// optional (ancillary data present but empty is meaningful). Identities are
// filled from certificates or endpoint discriminators, or by hand, and
// encode as discriminators: options 15, 0 and 10, in that order.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"

namespace RTMFP {

class BasicCryptoCert;
class IFarCertificateSource;

class BasicCryptoIdentity : public RTMFPUtil::Object {
 public:
  BasicCryptoIdentity() = default;
  ~BasicCryptoIdentity() override { clear(); }

  void clear();
  // Null clears the peer id; otherwise copies it. False only when the copy
  // cannot be made.
  bool setPeerId(const std::uint8_t* bytes, std::uint32_t length);
  // Pairs of hex digits in either case, any number of them; null clears.
  // An odd count or a non-digit fails and leaves no peer id.
  bool setPeerIdText(const char* text);
  bool setAncillaryData(const std::uint8_t* bytes, std::uint32_t length);
  bool setHostName(const char* text);

  // Lowercase hex, NUL-terminated, made on first use; null without a peer id.
  const char* getPeerIdText();
  [[nodiscard]] const char* getHostName() const;
  const std::uint8_t* getPeerId(std::uint32_t* length) const;
  const std::uint8_t* getAncillaryData(std::uint32_t* length) const;

  // Appends the discriminator; on failure the buffer keeps its length.
  bool encode(RTMFPUtil::Data* output) const;
  // Peer id of the certificate, an empty ancillary data when it accepts
  // such, and its host name.
  bool setFromCertificate(const BasicCryptoCert* certificate);
  // The identity of the far end of a flow: as setFromCertificate of a copy
  // of its session's far certificate. False for a null flow, a flow without
  // such a certificate, or one the basic profile did not make.
  bool setFromFlow(const IFarCertificateSource* flow);
  // Options 0, 10 and 15 in any order, a later one replacing an earlier
  // one; other types and markers are skipped; a malformed list fails.
  bool setFromDiscriminator(const std::uint8_t* bytes, std::uint32_t length);

 private:
  RTMFPUtil::Data* peerId_ = nullptr;
  RTMFPUtil::Data* peerIdText_ = nullptr;
  RTMFPUtil::Data* hostName_ = nullptr;
  RTMFPUtil::Data* ancillaryData_ = nullptr;
};

}  // namespace RTMFP
