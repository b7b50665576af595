// net/rtmfp/core/handshake_work_items.cpp
#include "net/rtmfp/core/handshake_work_items.h"

#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"

namespace RTMFP {

// Holds the inputs and results of a handshake step while it waits in the host's work queue.
// Constructors copy byte strings and the sender's address and retain the session they are given,
// so a step can run after the packet buffer is gone. Destructors release what is still held and
// give certificates and session keys back through the crypto adapter while the matching owns flag
// is set. A step that hands one on must clear its flag, or it is given back twice.
RHelloWorkItem::RHelloWorkItem(Session* session, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                               const std::uint8_t* cookie, std::uint32_t cookieLength,
                               RTMFPUtil::Object* certificate, ICryptoAdapter* crypto)
    : session(session),
      interfaceHandle(interfaceHandle),
      cookie(cookie, cookieLength),
      crypto(crypto),
      certificate(certificate) {
  session->retain();
  this->sender.copyFrom(sender);
}

RHelloWorkItem::~RHelloWorkItem() {
  // The adapter is a plain pointer that the item does not retain, so it must outlive the item.
  if (ownsCertificate && certificate != nullptr) crypto->releaseCertificate(certificate);
  session->release();
}

IIKeyingWorkItem::IIKeyingWorkItem(std::uint32_t initiatorSessionId, RTMFPUtil::Object* certificate,
                                   const std::uint8_t* keyingComponent, std::uint32_t keyingComponentLength,
                                   const std::uint8_t* body, std::uint32_t bodyLength,
                                   const std::uint8_t* signature, std::uint32_t signatureLength,
                                   const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                                   ICryptoAdapter* crypto)
    : initiatorSessionId(initiatorSessionId),
      certificate(certificate),
      initiatorKeyingComponent(keyingComponent, keyingComponentLength),
      body(body, bodyLength),
      signature(signature, signatureLength),
      interfaceHandle(interfaceHandle),
      crypto(crypto) {
  this->sender.copyFrom(sender);
}

IIKeyingWorkItem::~IIKeyingWorkItem() {
  if (ownsCertificate && certificate != nullptr) crypto->releaseCertificate(certificate);
  // The flag is true from the start, so a key stored by a later step is owned at once.
  if (ownsSessionKey && sessionKey != nullptr) crypto->releaseSessionKey(sessionKey);
  if (rikeyingBody != nullptr) rikeyingBody->release();
  if (session != nullptr) session->release();
}

// Retains the new session before releasing the old one, so setting the same session again cannot
// destroy it: its count goes 1, 2, 1. Null just drops the current session.
void IIKeyingWorkItem::setSession(Session* responder) {
  if (responder != nullptr) responder->retain();
  if (session != nullptr) session->release();
  session = responder;
}

RIKeyingWorkItem::RIKeyingWorkItem(Session* session, const std::uint8_t* signedPart, std::uint32_t signedLength,
                                   const std::uint8_t* component, std::uint32_t componentLength,
                                   const std::uint8_t* signature, std::uint32_t signatureLength)
    : session(session),
      signedPart(signedPart, signedLength),
      responderKeyingComponent(component, componentLength),
      signature(signature, signatureLength) {
  session->retain();
}

RIKeyingWorkItem::~RIKeyingWorkItem() { session->release(); }

RHelloCookieChangeWorkItem::RHelloCookieChangeWorkItem(Session* session, const std::uint8_t* cookie,
                                                       std::uint32_t cookieLength)
    : session(session), cookie(cookie, cookieLength), rebuiltBody(new RTMFPUtil::Data()) {
  session->retain();
}

RHelloCookieChangeWorkItem::~RHelloCookieChangeWorkItem() {
  // Released without a null check: a step that swaps the pointer must leave an object with a
  // reference for this item.
  rebuiltBody->release();
  session->release();
}

}  // namespace RTMFP
