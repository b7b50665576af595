// net/rtmfp/crypto/far_certificate_source.h: what an identity needs of a
// flow to name the peer at its far end: a copy of the certificate that the
// peer presented when its session opened, and the crypto adapter that made
// the copy and takes it back. The core's flows implement it.
#pragma once

#include "net/rtmfp/util/object.h"

namespace RTMFP {

class ICryptoAdapter;

class IFarCertificateSource {
 public:
  virtual ~IFarCertificateSource() = default;
  // A copy (one reference for the caller, given back through
  // certificateAdapter()->releaseCertificate), or null without one.
  [[nodiscard]] virtual RTMFPUtil::Object* copyFarCertificate() const = 0;
  [[nodiscard]] virtual ICryptoAdapter* certificateAdapter() const = 0;
};

}  // namespace RTMFP
