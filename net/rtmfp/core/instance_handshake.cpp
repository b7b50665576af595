// net/rtmfp/core/instance_handshake.cpp: the instance's part of the startup
// handshake. As responder it answers IHellos with RHellos that carry a
// cookie binding the answer to the initiator's address and to time, so it
// keeps no state until an IIKeying echoes a valid cookie; then it checks the
// IIKeying (work type 3) and decides on repeats, replacements and
// simultaneous opens before making the responder session (work type 4). As
// initiator it routes RHellos and Redirects to the opening session whose
// tag they echo.
//
// Cookie: hash (epoch LSB first (4), address (4 or 16), port as 32 bits
// LSB first (4), cookie secret (64)), then the 32-byte cookie suffix. The
// epoch is the seconds counter / 75; a cookie of this epoch or the one
// before is valid, so a cookie lives 75 to 150 seconds.
#include <cstring>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/handshake_work_items.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;

namespace {

// Sizes the stack buffer in makeCookie, which refuses an adapter with a larger hash instead of
// writing past the end.
constexpr std::uint32_t kMaxHashSize = 64;

// Fixes the byte order whatever the host's own: 300 (0x12C) is appended as 2C 01 00 00.
void appendU32LE(Data* out, std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = std::uint8_t(value >> (8 * i));
  out->appendBytes(bytes, 4);
}

}  // namespace

// The result is hashSize + 32 bytes long, so a 32-byte hash gives a 64-byte cookie, and the caller
// must release it. Nothing is stored per cookie: onIIKeying checks one by computing it again from
// the sender's address.
Data* Instance::makeCookie(const RTMFPUtil::Sockaddr* address, std::uint32_t epochOffset) {
  const std::uint32_t hashSize = cryptoAdapter_->getHashSize();
  if (address == nullptr || address->getAddressLength() == 0 || hashSize == 0 || hashSize > kMaxHashSize)
    return nullptr;
  Data input;
  // At second 160 the epoch is 160 / 75 = 2, and offset 1 gives 1, the epoch of cookies made from
  // second 75 to 149. In epoch 0, offset 1 wraps around to 0xFFFFFFFF, which is harmless as it is
  // only hash input.
  appendU32LE(&input, secondsCounter_ / kCookieEpochSeconds - epochOffset);
  input.appendBytes(address->getAddressBytes(), address->getAddressLength());
  // With the port in the hash, a cookie does not carry over to another port of the same host.
  appendU32LE(&input, address->getPort());
  input.appendBytes(cookieSecret_, kCookieSecretLength);
  std::uint8_t hash[kMaxHashSize];
  if (!cryptoAdapter_->hash(input.bytes(), input.length(), hash)) return nullptr;
  auto* cookie = new Data(hash, hashSize);
  // The suffix follows the hash in the clear, which lets isOwnCookie recognise a cookie after its
  // epoch has passed.
  if (!cookie->appendBytes(cookieSuffix_, kCookieSuffixLength)) {
    cookie->release();
    return nullptr;
  }
  return cookie;
}

// Looks at length and suffix only, so true says nothing about the cookie's age or address. It
// decides whether a stale cookie earns a replacement, not whether a handshake may go on. The
// length test comes first and keeps the memcmp inside the buffer.
bool Instance::isOwnCookie(const std::uint8_t* cookie, std::uint32_t length) const {
  const std::uint32_t hashSize = cryptoAdapter_->getHashSize();
  return cookie != nullptr && length == hashSize + kCookieSuffixLength &&
         std::memcmp(cookie + hashSize, cookieSuffix_, kCookieSuffixLength) == 0;
}

bool Instance::onIHello(const std::uint8_t* discriminator, std::uint32_t discriminatorLength, const std::uint8_t* tag,
                        std::uint32_t tagLength, const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle,
                        bool forwarded) {
  checkThread();
  if (shuttingDown_) return false;
  // An IHello for some other endpoint is not an error: the API adapter hears of it unless it was
  // forwarded, and reading goes on with the next chunk.
  if (!cryptoAdapter_->isSelectedByDiscriminator(discriminator, discriminatorLength)) {
    if (!forwarded)
      apiAdapter_->onUnmatchedIHello(discriminator, discriminatorLength, tag, tagLength,
                                     sender != nullptr ? sender->sockaddrPointer() : nullptr, interfaceHandle);
    return true;
  }
  Data* cookie = makeCookie(sender, 0);
  if (cookie == nullptr) return false;
  std::uint8_t* certificate = nullptr;
  std::uint32_t certificateLength = 0;
  bool built = cryptoAdapter_->copyOwnCertificate(&certificate, &certificateLength);
  Data body;
  // The certificate carries no length because it runs to the end of the chunk. With a 16-byte tag
  // and a 64-byte cookie it starts after 1 + 16 + 1 + 64 = 82 bytes. If copying the certificate
  // failed, the chain stops before any append.
  built = built && RTMFPUtil::appendVLU(tagLength, &body) && body.appendBytes(tag, tagLength) &&
          RTMFPUtil::appendVLU(cookie->length(), &body) && body.appendData(cookie) &&
          body.appendBytes(certificate, certificateLength);
  rtmfpFree(certificate);
  cookie->release();
  if (!built) return false;
  // The far session id is 0, since an IHello does not tell the initiator's. For a forwarded IHello
  // the interface it came in on is that of the forwarder's packet, so -1 is passed instead.
  startupHandler_.queueChunk(NoSession::kChunkRHello, body.bytes(), body.length(), nullptr, 0,
                             forwarded ? -1 : interfaceHandle, sender, true);
  return true;
}

// The cheap checks come first: cookie, then certificate, then any session already at this address.
// Only an IIKeying that passes them becomes a work item, and signature and key agreement are left
// to checkIIKeying.
bool Instance::onIIKeying(const std::uint8_t* body, std::uint32_t bodyLength, std::uint32_t initiatorSessionId,
                          const std::uint8_t* cookie, std::uint32_t cookieLength, const std::uint8_t* certificateBytes,
                          std::uint32_t certificateLength, const std::uint8_t* component,
                          std::uint32_t componentLength, const std::uint8_t* signature,
                          std::uint32_t signatureLength, const RTMFPUtil::Sockaddr* sender,
                          std::int32_t interfaceHandle) {
  checkThread();
  if (shuttingDown_) return false;
  bool valid = false;
  // Tries the current epoch, then the one before. A cookie made at second 149 (epoch 1) is
  // accepted up to second 224 and refused from 225 on, when the epoch is 3.
  for (std::uint32_t offset = 0; offset <= 1 && !valid; ++offset) {
    Data* expected = makeCookie(sender, offset);
    // The cookie is a hash keyed by the cookie secret: compared in constant time.
    valid = expected != nullptr && expected->isEqualToSecretBytes(cookie, cookieLength);
    if (expected != nullptr) expected->release();
  }
  if (!valid) {
    // A cookie with our suffix that no longer matches, through age or a changed address, is
    // answered with the old cookie and a fresh one for this sender, addressed to the initiator's
    // session. Any other cookie gets no answer.
    Data* current = isOwnCookie(cookie, cookieLength) ? makeCookie(sender, 0) : nullptr;
    if (current != nullptr) {
      Data change;
      if (RTMFPUtil::appendVLU(cookieLength, &change) && change.appendBytes(cookie, cookieLength) &&
          change.appendData(current))
        startupHandler_.queueChunk(NoSession::kChunkCookieChange, change.bytes(), change.length(), nullptr,
                                   initiatorSessionId, interfaceHandle, sender, true);
      current->release();
    }
    return false;
  }

  Object* certificate = cryptoAdapter_->decodeCertificate(certificateBytes, certificateLength);
  if (certificate == nullptr) return false;
  // Zero means the certificate is our own, so the endpoint would be opening a session to itself.
  // From the decode on, each early exit has to release the certificate.
  if (cryptoAdapter_->compareWithOwnCertificate(certificate) == 0) {
    cryptoAdapter_->releaseCertificate(certificate);
    return false;
  }
  // Three outcomes: a repeat is left to the existing session and ends here with true; a different
  // certificate at the same address is refused; the same peer with new keying goes on, and
  // acceptIIKeying may then replace the session.
  if (auto* existing = dynamic_cast<Session*>(sessionForAddress(sender))) {
    Data keyingComponent(component, componentLength);
    const bool repeat = existing->onDuplicateIIKeying(certificate, initiatorSessionId, &keyingComponent);
    const bool samePeer = repeat || cryptoAdapter_->certificatesEqual(existing->farCertificate(), certificate);
    if (repeat || !samePeer) {
      cryptoAdapter_->releaseCertificate(certificate);
      return repeat;
    }
  }
  // The item takes over the certificate, so it is not released below.
  auto* item = new IIKeyingWorkItem(initiatorSessionId, certificate, component, componentLength, body, bodyLength,
                                    signature, signatureLength, sender, interfaceHandle, cryptoAdapter_);
  // With keep set, the instance retains the item until a kWorkReleaseItem names it, which is why
  // the local reference can go at once.
  postWorkItem(kWorkCheckIIKeying, item, true, reinterpret_cast<std::uintptr_t>(this));
  item->release();
  return true;
}

// Runs the costly steps in order, each only if the one before succeeded: certificate acceptance,
// signature, then key agreement. The item is already kept, so the follow-up is posted with keep
// false; on failure that follow-up is the release that lets it go.
void Instance::checkIIKeying(IIKeyingWorkItem* item) {
  // The signature is the tail of the body: with a 500-byte body and a 128-byte signature, the
  // first 372 bytes are signed. A signature longer than the body would wrap this value, but the
  // first test below fails before it is used.
  const std::uint32_t signedLength = item->body.length() - item->signature.length();
  std::uint8_t* component = nullptr;
  std::uint32_t componentLength = 0;
  Object* key = nullptr;
  const bool keyed =
      item->signature.length() <= item->body.length() && cryptoAdapter_->acceptCertificate(item->certificate, true) &&
      cryptoAdapter_->verifySignature(item->body.bytes(), signedLength, item->signature.bytes(),
                                      item->signature.length(), item->certificate) &&
      cryptoAdapter_->makeResponderKeyingComponent(item->certificate, item->initiatorKeyingComponent.bytes(),
                                                   item->initiatorKeyingComponent.length(), &key, &component,
                                                   &componentLength);
  if (keyed) {
    // The item now owns the session key; clearing the local pointer keeps the release below from
    // freeing it as well.
    item->sessionKey = key;
    key = nullptr;
  }
  const bool stored = keyed && item->responderKeyingComponent.appendBytes(component, componentLength);
  rtmfpFree(component);
  if (key != nullptr) cryptoAdapter_->releaseSessionKey(key);
  postWorkItem(stored ? kWorkAcceptIIKeying : kWorkReleaseItem, item, false, 0);
}

// Each exit that makes no session must post kWorkReleaseItem, or the item would stay in
// outstandingWorkItems_.
void Instance::acceptIIKeying(IIKeyingWorkItem* item) {
  // A shutting-down endpoint makes no new session.
  if (shuttingDown_) {
    postWorkItem(kWorkReleaseItem, item, false, 0);
    return;
  }
  // Repeats the test from onIIKeying because things may have changed while the item was queued:
  // two copies of one IIKeying can both pass there before the first has made its session.
  if (auto* existing = dynamic_cast<Session*>(sessionForAddress(&item->sender))) {
    if (existing->onDuplicateIIKeying(item->certificate, item->initiatorSessionId, &item->initiatorKeyingComponent) ||
        !cryptoAdapter_->certificatesEqual(existing->farCertificate(), item->certificate)) {
      postWorkItem(kWorkReleaseItem, item, false, 0);
      return;
    }
    // Same certificate but not a repeat: the peer has started afresh, so the old session makes way
    // for the new one.
    existing->close(Session::CLOSE_ABORT);
  }
  // Both ends opening to each other: the end whose certificate orders
  // higher answers, and gives up its own attempt.
  Session* glare = findOpeningSessionForAddress(&item->sender);
  Session* giveUp = nullptr;
  if (glare != nullptr) {
    // Both ends make this comparison with the roles swapped, so one answers and the other drops
    // the IIKeying and keeps its own attempt.
    if (cryptoAdapter_->compareWithOwnCertificate(item->certificate) <= 0) {
      postWorkItem(kWorkReleaseItem, item, false, 0);
      return;
    }
    // Only an attempt that has sent its keying to this very certificate is given up; one in
    // another state or toward another peer keeps running. The extra reference keeps it valid until
    // the close at the end.
    if (glare->state() == Session::S_KEYING_SENT &&
        cryptoAdapter_->certificatesEqual(glare->farCertificate(), item->certificate))
      giveUp = static_cast<Session*>(glare->retain());
  }
  Session* session = newSession();
  if (session == nullptr) {
    postWorkItem(kWorkReleaseItem, item, false, 0);
  } else {
    session->openAsResponder(item);
    // A session that could not take the keying over would stay idle in
    // the table for good.
    if (session->state() == Session::S_IDLE) session->close(Session::CLOSE_ABORT);
  }
  if (giveUp != nullptr) {
    giveUp->close(Session::CLOSE_ABORT);
    giveUp->release();
  }
}

// The tag is the only link back to the attempt that sent the IHello. A tag that names no Session,
// for instance because the attempt has ended, gives false, and the packet's remaining chunks are
// not read.
bool Instance::onRHello(const std::uint8_t* tag, std::uint32_t tagLength, const std::uint8_t* cookie,
                        std::uint32_t cookieLength, const std::uint8_t* certificate, std::uint32_t certificateLength,
                        const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle) {
  const Data echoed(tag, tagLength);
  auto* session = dynamic_cast<Session*>(sessionForTag(&echoed));
  return session != nullptr &&
         session->onRHello(cookie, cookieLength, certificate, certificateLength, sender, interfaceHandle);
}

// Found by tag just as in onRHello; the session itself judges the sender and the new addresses.
bool Instance::onRedirect(const std::uint8_t* tag, std::uint32_t tagLength, const RTMFPUtil::Sockaddr* sender,
                          const RTMFPUtil::List* addresses) {
  const Data echoed(tag, tagLength);
  auto* session = dynamic_cast<Session*>(sessionForTag(&echoed));
  return session != nullptr && session->onRedirect(sender, addresses);
}

}  // namespace RTMFP
