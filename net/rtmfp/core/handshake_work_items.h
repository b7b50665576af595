// net/rtmfp/core/handshake_work_items.h: the work items that carry each step
// of the startup handshake across the host's work queue. Each holds what
// its steps need; a certificate or session key it still owns when it goes
// is given back through the crypto adapter. Work types:
//   1, 2   RHelloWorkItem: initiator keying, then entering S_KEYING_SENT
//   3..6   IIKeyingWorkItem: responder checks, acceptance, RIKeying
//   7, 8   RIKeyingWorkItem: verifying the RIKeying, opening
//   9, 10  RHelloCookieChangeWorkItem: rebuilding and resending the IIKeying
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/sockaddr.h"

namespace RTMFP {

class ICryptoAdapter;
class Session;

class RHelloWorkItem : public RTMFPUtil::Object {
 public:
  // Takes over `certificate`.
  RHelloWorkItem(Session* session, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                 const std::uint8_t* cookie, std::uint32_t cookieLength, RTMFPUtil::Object* certificate,
                 ICryptoAdapter* crypto);
  ~RHelloWorkItem() override;

  Session* const session;
  RTMFPUtil::Sockaddr sender;
  const std::int32_t interfaceHandle;
  RTMFPUtil::Data cookie;
  RTMFPUtil::Data keyingComponent;
  RTMFPUtil::Data iikeyingBody;
  ICryptoAdapter* const crypto;
  RTMFPUtil::Object* certificate;
  bool ownsCertificate = true;
};

class IIKeyingWorkItem : public RTMFPUtil::Object {
 public:
  // Takes over `certificate`; copies the byte strings.
  IIKeyingWorkItem(std::uint32_t initiatorSessionId, RTMFPUtil::Object* certificate,
                   const std::uint8_t* keyingComponent, std::uint32_t keyingComponentLength,
                   const std::uint8_t* body, std::uint32_t bodyLength, const std::uint8_t* signature,
                   std::uint32_t signatureLength, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                   ICryptoAdapter* crypto);
  ~IIKeyingWorkItem() override;

  void setSession(Session* responder);

  const std::uint32_t initiatorSessionId;
  RTMFPUtil::Object* certificate;
  RTMFPUtil::Data initiatorKeyingComponent;
  RTMFPUtil::Data body;
  RTMFPUtil::Data signature;
  RTMFPUtil::Sockaddr sender;
  const std::int32_t interfaceHandle;
  Session* session = nullptr;
  RTMFPUtil::Object* sessionKey = nullptr;
  RTMFPUtil::Data responderKeyingComponent;
  RTMFPUtil::Data* rikeyingBody = nullptr;
  ICryptoAdapter* const crypto;
  bool ownsCertificate = true;
  bool ownsSessionKey = true;
};

class RIKeyingWorkItem : public RTMFPUtil::Object {
 public:
  RIKeyingWorkItem(Session* session, const std::uint8_t* signedPart, std::uint32_t signedLength,
                   const std::uint8_t* component, std::uint32_t componentLength, const std::uint8_t* signature,
                   std::uint32_t signatureLength);
  ~RIKeyingWorkItem() override;

  Session* const session;
  RTMFPUtil::Data signedPart;
  RTMFPUtil::Data responderKeyingComponent;
  RTMFPUtil::Data signature;
};

class RHelloCookieChangeWorkItem : public RTMFPUtil::Object {
 public:
  RHelloCookieChangeWorkItem(Session* session, const std::uint8_t* cookie, std::uint32_t cookieLength);
  ~RHelloCookieChangeWorkItem() override;

  Session* const session;
  RTMFPUtil::Data cookie;
  RTMFPUtil::Data* rebuiltBody;
};

}  // namespace RTMFP
