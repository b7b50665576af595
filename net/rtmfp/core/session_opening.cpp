// net/rtmfp/core/session_opening.cpp: what a session does during the startup
// handshake and when its far end moves. As initiator it sends IHellos to its
// candidate addresses on a growing schedule, takes the first acceptable
// RHello, builds and repeats its IIKeying (again after one cookie change),
// verifies the RIKeying and opens, then replays the packets it could not
// decode meanwhile. As responder it is made open from an accepted IIKeying
// and sends its RIKeying, again for every repeat of that IIKeying. Steps the
// crypto adapter may take long over run as work items; each re-checks the
// state, since the session may have moved on before it runs.
//
// IIKeying body: near session id (4, LSB first), cookie, own certificate,
// keying component (each VLU-prefixed), signature over all before it.
// Address check (a ping body only this end makes):
//   0  1  0x00          1  1  sequence number
//   2  4  seconds counter, LSB first
//   6  H  hash of bytes 0..5, the address's socket structure, cookie secret
#include <cstring>

#include <openssl/crypto.h>

#include "net/rtmfp/core/handshake_work_items.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/no_session.h"
#include "net/rtmfp/core/flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;
using RTMFPUtil::Timer;

// The IHello schedule of one candidate address; lives as long as its timer.
class SessionOpenAddressState : public Object {
 public:
  // Both objects are retained, so a candidate's timer keeps the session alive until its callback
  // sees that the state has moved on and cancels the timer.
  SessionOpenAddressState(Session* session, RTMFPUtil::Sockaddr* address) : session(session), address(address) {
    session->retain();
    address->retain();
  }
  ~SessionOpenAddressState() override {
    address->release();
    session->release();
  }
  Session* const session;
  RTMFPUtil::Sockaddr* const address;
  std::uint32_t count = 0;
};

// The IIKeying schedule of one body; ends once the body is replaced.
class SessionIKeyingState : public Object {
 public:
  // The retained body also keeps its address from being reused while the timer lives.
  // onIIKeyingTimer relies on that, since it compares body pointers, not contents.
  SessionIKeyingState(Session* session, Data* body) : session(session), body(body) {
    session->retain();
    body->retain();
  }
  ~SessionIKeyingState() override {
    body->release();
    session->release();
  }
  Session* const session;
  Data* const body;
  std::uint32_t count = 0;
};

namespace {

// Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void writeU32LE(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

// Each byte is widened to unsigned before its shift. Left as a promoted int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t readU32LE(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// The caller owns the returned reference; most callers pass it straight to replace().
Data* copyOf(const Data* data) { return new Data(data->bytes(), data->length()); }

// Takes over the caller's reference to `value` without retaining it, so an object that someone
// else also holds must be retained first, as restartIIKeying does. The old value is released
// before the store; null just clears the field.
void replace(Data*& field, Data* value) {
  if (field != nullptr) field->release();
  field = value;
}

// A zero length gives only the prefix, and `bytes` may then be null; three bytes become 03
// followed by the bytes.
bool appendField(Data* out, const std::uint8_t* bytes, std::uint32_t length) {
  return RTMFPUtil::appendVLU(length, out) && out->appendBytes(bytes, length);
}

// An identity from the crypto adapter as a buffer, or null.
Data* certificateIdentity(ICryptoAdapter* crypto, Object* certificate) {
  // The adapter allocates the bytes and this function frees them once Data has its own copy. The
  // caller owns the result.
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!crypto->encodeCertificateIdentity(certificate, &bytes, &length)) return nullptr;
  Data* identity = new Data(bytes, length);
  rtmfpFree(bytes);
  return identity;
}

// Appends a signature over the bytes of `signedPart` to `out`.
bool appendSignature(ICryptoAdapter* crypto, const Data* signedPart, Data* out) {
  // The signature gets no length prefix, so it has to be the last part of a body: the reader takes
  // everything after the final prefixed field as the signature, as onRIKeying does.
  std::uint8_t* signature = nullptr;
  std::uint32_t length = 0;
  if (!crypto->makeSignature(signedPart->bytes(), signedPart->length(), &signature, &length)) return false;
  const bool appended = out->appendBytes(signature, length);
  rtmfpFree(signature);
  return appended;
}

}  // namespace

// The handlers below end an item's life through this rather than by releasing it directly, so each
// path through them must either post the item onward or drop it, and not both.
void Session::dropItem(Object* item) { instance->postWorkItem(Instance::kWorkReleaseItem, item, false, 0); }

// Initiator ----------------------------------------------------------------

void Session::open(const Data* discriminator) {
  // Only an idle session can be opened; a second call changes nothing.
  if (state_ != S_IDLE) return;
  state_ = S_IHELLO_SENT;
  initiator_ = true;
  // The tag goes out in each IHello and stays registered with the instance until onOpened removes
  // it.
  ihelloTag_ = instance->makeTag(this);
  // The discriminator is optional. When given, it stands in farIdentity_ as the name of the wanted
  // peer until a certificate supplies the real identity.
  if (discriminator != nullptr) {
    replace(farIdentity_, copyOf(discriminator));
    instance->setSessionForDiscriminator(this, farIdentity_);
  }
  // Created here and not before, so addOpenAddress has to test the state before it touches the
  // set.
  candidateAddresses_ = new RTMFPUtil::Set(RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual,
                                           &Object::retainIfNotNull, &Object::releaseIfNotNull);
  openTimer_ = schedule(std::int32_t(kOpenLimit), 0, &Session::onOpenTimeout);
}

void Session::addOpenAddress(const RTMFPUtil::Sockaddr* address, std::int32_t startDelay) {
  // The order of the tests matters: the state test keeps the set from being used before open()
  // creates it. An address already in the set has its own schedule, so a duplicate would only
  // double the IHellos.
  if (state_ != S_IHELLO_SENT || address == nullptr || candidateAddresses_->contains(address)) return;
  // The set and the timer state share this private copy, because the caller's address may not
  // outlive the call.
  auto* candidate = new RTMFPUtil::Sockaddr();
  if (candidate->copyFrom(address) && candidateAddresses_->add(candidate)) {
    auto* state = new SessionOpenAddressState(this, candidate);
    instance->scheduleTimer(startDelay, kHelloGap, &Session::onOpenAddressTimer, state, true);
    state->release();
  }
  candidate->release();
}

void Session::onOpenAddressTimer(Timer* timer, std::uint32_t, Object* context) {
  auto* state = static_cast<SessionOpenAddressState*>(context);
  Session* self = state->session;
  // Any state other than S_IHELLO_SENT ends the schedule, so choosing one RHello stops the IHellos
  // to all candidates without a list of their timers.
  if (self->state_ != S_IHELLO_SENT) {
    timer->cancel();
    return;
  }
  Data body;
  const std::uint32_t identityLength = self->farIdentity_ != nullptr ? self->farIdentity_->length() : 0;
  // The far identity is length-prefixed and the tag is not: the tag runs to the end of the body.
  // With no identity the field is a lone zero length.
  appendField(&body, identityLength != 0 ? self->farIdentity_->bytes() : nullptr, identityLength);
  if (self->ihelloTag_ != nullptr) body.appendData(self->ihelloTag_);
  self->instance->startupHandler()->queueChunk(NoSession::kChunkIHello, body.bytes(), body.length(), nullptr, 0, -1,
                                               state->address, true);
  // The wait grows by one kHelloGap per IHello: 1, 2, then 3 gaps, so after the first send the
  // next ones follow at 1, 3 and 6 gaps.
  ++state->count;
  timer->scheduleIn(std::int32_t(state->count * std::uint32_t(kHelloGap)));
}

bool Session::onRedirect(const RTMFPUtil::Sockaddr* sender, const RTMFPUtil::List* addresses) {
  if (state_ != S_IHELLO_SENT) return false;
  // An empty list means that the sender's own address is the one to try. The candidate limit is
  // tested before each add here and in the loop, so a long list cannot start an unbounded number
  // of IHello schedules.
  if (addresses->count() == 0 && candidateAddresses_->count() <= kMaxRedirectCandidates) addOpenAddress(sender, 0);
  for (std::int32_t node = addresses->nextIndex(0); node > 0; node = addresses->nextIndex(node)) {
    if (candidateAddresses_->count() > kMaxRedirectCandidates) break;
    addOpenAddress(static_cast<RTMFPUtil::Sockaddr*>(addresses->objectAt(node)), 0);
  }
  return true;
}

// Checks the certificate against the wanted peer and posts the keying work. The state stays
// S_IHELLO_SENT, so several RHellos may be queued at once; buildIIKeying lets the first one that
// succeeds win. False means the RHello was not taken.
bool Session::onRHello(const std::uint8_t* cookie, std::uint32_t cookieLength, const std::uint8_t* certificateBytes,
                       std::uint32_t certificateLength, const RTMFPUtil::Sockaddr* sender,
                       std::int32_t interfaceHandle) {
  if (state_ != S_IHELLO_SENT) return false;
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  Object* certificate = crypto->decodeCertificate(certificateBytes, certificateLength);
  if (certificate == nullptr) return false;
  // A known far identity can match in two ways: it equals the identity derived from the
  // certificate, or the adapter finds that it is a discriminator which the certificate satisfies.
  if (farIdentity_ != nullptr) {
    Data* identity = certificateIdentity(crypto, certificate);
    const bool equal = identity != nullptr && identity->isEqual(farIdentity_);
    const bool matches = equal || (identity != nullptr && crypto->discriminatorMatchesCertificate(
                                                              farIdentity_->bytes(), farIdentity_->length(),
                                                              certificate));
    if (identity != nullptr) identity->release();
    if (!matches) {
      crypto->releaseCertificate(certificate);
      return false;
    }
    // Remembers that farIdentity_ is only a search term, so that onIIKeyingReady swaps it for the
    // identity from the certificate.
    if (!equal) discriminatorMatchedByCertificate_ = true;
  }
  // The item takes over the decoded certificate; on a mismatch above it had to be released by
  // hand.
  auto* item = new RHelloWorkItem(this, sender, interfaceHandle, cookie, cookieLength, certificate, crypto);
  instance->postWorkItem(Instance::kWorkBuildIIKeying, item, true, 0);
  item->release();
  return true;
}

// Used for the first IIKeying and again after a cookie change. `out` is emptied first, so its
// earlier content does not matter, but after a failure it may hold a partial body.
bool Session::buildIIKeyingBody(const Data* cookie, const Data* component, Data* out) const {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  std::uint8_t id[4];
  writeU32LE(id, nearSessionId_);
  std::uint8_t* certificate = nullptr;
  std::uint32_t certificateLength = 0;
  if (!crypto->copyOwnCertificate(&certificate, &certificateLength)) return false;
  const bool built = out->setLength(0) && out->appendBytes(id, 4) &&
                     appendField(out, cookie->bytes(), cookie->length()) &&
                     appendField(out, certificate, certificateLength) &&
                     appendField(out, component->bytes(), component->length());
  rtmfpFree(certificate);
  if (!built) return false;
  // The signature is appended to `out` itself, so the bytes to sign are first copied to a separate
  // buffer.
  Data signedPart(out->bytes(), out->length());
  return appendSignature(crypto, &signedPart, out);
}

void Session::buildIIKeying(RHelloWorkItem* item) {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  Object* key = nullptr;
  bool built = false;
  // Items from several RHellos can reach this point in turn. The null test on keyContext_ keeps a
  // later one from replacing the key that belongs to the component already chosen.
  if (state_ == S_IHELLO_SENT && keyContext_ == nullptr && crypto->acceptCertificate(item->certificate, false)) {
    std::uint8_t* component = nullptr;
    std::uint32_t componentLength = 0;
    if (crypto->makeInitiatorKeyingComponent(item->certificate, &key, &component, &componentLength)) {
      built = item->keyingComponent.setLength(0) && item->keyingComponent.appendBytes(component, componentLength) &&
              buildIIKeyingBody(&item->cookie, &item->keyingComponent, &item->iikeyingBody);
      rtmfpFree(component);
    }
  }
  // keyContext_ is still untouched here, so after a failure another RHello can be tried. A key
  // made before the failing step has no other owner and is released.
  if (!built) {
    if (key != nullptr) crypto->releaseSessionKey(key);
    dropItem(item);
    return;
  }
  // Set now rather than in onIIKeyingReady, so that a second item running between the two steps
  // already finds the key taken.
  keyContext_ = key;
  instance->postWorkItem(Instance::kWorkIIKeyingReady, item, false, 0);
}

void Session::onIIKeyingReady(RHelloWorkItem* item) {
  // The state may have changed since the item was posted; the item then still owns its
  // certificate.
  if (state_ != S_IHELLO_SENT) {
    dropItem(item);
    return;
  }
  // An extra reference for the rest of the method: the session is still used after releaseUse(),
  // which may abort it.
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // The address and interface that brought the RHello become the path for the IIKeying, unlike the
  // IHellos, which name no interface (-1).
  farAddress_.copyFrom(&item->sender);
  interfaceId_ = item->interfaceHandle;
  // Kept beyond this body: a cookie change rebuilds the IIKeying around the same component, and
  // checkRIKeying needs it as part of the signed bytes.
  replace(nearKeyComponent_, copyOf(&item->keyingComponent));
  replace(keyingChunk_, copyOf(&item->iikeyingBody));
  if (farCertificate_ != nullptr) instance->getCryptoAdapter()->releaseCertificate(farCertificate_);
  farCertificate_ = item->certificate;
  // The certificate now belongs to the session; clearing the flag keeps the item from releasing it
  // too.
  item->ownsCertificate = false;

  if (discriminatorMatchedByCertificate_ && farIdentity_ != nullptr) {
    // The table entry is removed while farIdentity_ still holds the key it was filed under;
    // clearing the field first would leave the entry behind.
    instance->removeSessionForDiscriminator(this, farIdentity_);
    replace(farIdentity_, nullptr);
  }
  Session* other = nullptr;
  // Reached when open() had no discriminator or when it was just cleared. Another session to the
  // same peer may exist already, open or still opening; this one registers under the identity only
  // if there is none. `other` stays null when the identity was known from the start.
  if (farIdentity_ == nullptr) {
    farIdentity_ = certificateIdentity(instance->getCryptoAdapter(), farCertificate_);
    if (farIdentity_ == nullptr) {
      dropItem(item);
      return;
    }
    other = dynamic_cast<Session*>(instance->sessionForPeer(farIdentity_));
    if (other == nullptr) other = dynamic_cast<Session*>(instance->sessionForDiscriminator(farIdentity_));
    if (other == nullptr) instance->setSessionForDiscriminator(this, farIdentity_);
  }

  // Send flows waiting for a session to this peer are offered this one;
  // without a user the release aborts it.
  acquireUse();
  instance->offerSessionToWaitingFlows(this, other, farIdentity_, &farAddress_);
  releaseUse();
  // If no waiting flow took the session, releaseUse() has aborted it and the state differs, so no
  // IIKeying is sent.
  if (state_ == S_IHELLO_SENT) {
    startIIKeyingSchedule();
    state_ = S_KEYING_SENT;
  }
  dropItem(item);
}

void Session::startIIKeyingSchedule() {
  // The schedule is tied to the body that keyingChunk_ holds now; a later body needs a schedule of
  // its own.
  auto* state = new SessionIKeyingState(this, keyingChunk_);
  instance->scheduleTimer(0, kHelloGap, &Session::onIIKeyingTimer, state, true);
  state->release();
}

void Session::onIIKeyingTimer(Timer* timer, std::uint32_t, Object* context) {
  auto* state = static_cast<SessionIKeyingState*>(context);
  Session* self = state->session;
  // A replaced or cleared keyingChunk_ ends this schedule even though the state is still
  // S_KEYING_SENT. Otherwise the old cookie would go on being sent beside the new one.
  if (self->state_ != S_KEYING_SENT || self->keyingChunk_ != state->body) {
    timer->cancel();
    return;
  }
  self->instance->startupHandler()->queueChunk(NoSession::kChunkIIKeying, state->body->bytes(),
                                               state->body->length(), nullptr, 0, self->interfaceId_,
                                               &self->farAddress_, true);
  ++state->count;
  timer->scheduleIn(std::int32_t(state->count * std::uint32_t(kHelloGap)));
}

// The body is the old cookie as a length-prefixed field, then the new cookie up to the end. With a
// 64-byte old cookie the prefix takes 1 byte, so the new one starts at offset 65.
bool Session::onCookieChange(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_KEYING_SENT || !cookieChangeAllowed_ || keyingChunk_ == nullptr) return false;
  std::uint32_t oldLength = 0;
  const std::uint32_t prefix = RTMFPUtil::vluDecodeField(body, &oldLength, body + length);
  if (prefix == 0) return false;
  const std::uint32_t skipped = prefix + oldLength;
  // Cleared at once, so one session rebuilds its IIKeying at most once.
  cookieChangeAllowed_ = false;
  // With the field null, the running schedule cancels itself at its next turn, and rebuildIIKeying
  // can tell that no body has taken its place.
  replace(keyingChunk_, nullptr);
  auto* item = new RHelloCookieChangeWorkItem(this, body + skipped, length - skipped);
  instance->postWorkItem(Instance::kWorkRebuildIIKeying, item, true, 0);
  item->release();
  return true;
}

void Session::rebuildIIKeying(RHelloCookieChangeWorkItem* item) {
  // The near component is reused, so keyContext_ still fits and only the cookie and signature
  // change. Nothing is rebuilt once an RIKeying has been verified, since the session is then about
  // to open.
  if (state_ == S_KEYING_SENT && !keyingVerified_ && keyingChunk_ == nullptr && nearKeyComponent_ != nullptr &&
      farKeyComponent_ == nullptr && buildIIKeyingBody(&item->cookie, nearKeyComponent_, item->rebuiltBody)) {
    instance->postWorkItem(Instance::kWorkRestartIIKeying, item, false, 0);
    return;
  }
  dropItem(item);
}

void Session::restartIIKeying(RHelloCookieChangeWorkItem* item) {
  if (state_ == S_KEYING_SENT) {
    // replace() takes over a reference, and the item keeps its own until it is dropped.
    item->rebuiltBody->retain();
    replace(keyingChunk_, item->rebuiltBody);
    // A new schedule starts its count at 0, so the rebuilt IIKeying goes out without delay.
    startIIKeyingSchedule();
  }
  dropItem(item);
}

bool Session::onRIKeying(const std::uint8_t* body, std::uint32_t length) {
  // The first 4 bytes are the far session id, so a shorter body is refused before anything is
  // read.
  if (state_ != S_KEYING_SENT || length < 4) return false;
  const std::uint8_t* end = body + length;
  std::uint32_t componentLength = 0;
  const std::uint32_t prefix = RTMFPUtil::vluDecodeField(body + 4, &componentLength, end);
  if (prefix == 0) return false;
  farSessionId_ = readU32LE(body);
  const std::uint8_t* component = body + 4 + prefix;
  const std::uint8_t* signature = component + componentLength;
  // The signed part runs from the session id to the end of the component, prefix included; what is
  // left of the body is the signature.
  auto* item = new RIKeyingWorkItem(this, body, std::uint32_t(signature - body), component, componentLength,
                                    signature, std::uint32_t(end - signature));
  instance->postWorkItem(Instance::kWorkCheckRIKeying, item, true, 0);
  item->release();
  // An answer shows that the cookie was accepted, so later cookie changes are ignored. The state
  // stays S_KEYING_SENT until onOpened, so repeated RIKeyings may be queued as well.
  cookieChangeAllowed_ = false;
  return true;
}

void Session::checkRIKeying(RIKeyingWorkItem* item) {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  // The signature must cover this session's own near component, which the RIKeying does not carry;
  // that ties the answer to this exchange. It is verified before completeInitiatorKeying, so the
  // key context is completed only with a component that was signed by the far certificate.
  if (!keyingVerified_ && nearKeyComponent_ != nullptr && farCertificate_ != nullptr && keyContext_ != nullptr &&
      item->signedPart.appendData(nearKeyComponent_) &&
      crypto->verifySignature(item->signedPart.bytes(), item->signedPart.length(), item->signature.bytes(),
                              item->signature.length(), farCertificate_) &&
      crypto->completeInitiatorKeying(farCertificate_, item->responderKeyingComponent.bytes(),
                                      item->responderKeyingComponent.length(), keyContext_)) {
    // Set before onOpened runs, so another RIKeying already queued cannot complete the same key
    // context a second time.
    keyingVerified_ = true;
    instance->postWorkItem(Instance::kWorkOpened, item, false, 0);
    return;
  }
  dropItem(item);
}

void Session::onOpened(RIKeyingWorkItem* item) {
  // The session may have left S_KEYING_SENT between the check and this step; it must not be opened
  // again then.
  if (state_ != S_KEYING_SENT) {
    dropItem(item);
    return;
  }
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  replace(farKeyComponent_, copyOf(&item->responderKeyingComponent));
  // The far session id is the one under the verified signature: a later
  // unverified RIKeying may have overwritten the field meanwhile.
  farSessionId_ = readU32LE(item->signedPart.bytes());
  keyed_ = true;
  state_ = S_OPEN;
  // From here on the session can be found by address and by peer identity. The tag and
  // discriminator entries, which served only to find it while opening, are removed.
  instance->setSessionForAddress(this, &farAddress_);
  addressRegistered_ = true;
  instance->addSessionForPeer(this, farIdentity_);
  if (ihelloTag_ != nullptr) {
    instance->removeSessionForTag(this, ihelloTag_);
    replace(ihelloTag_, nullptr);
  }
  instance->removeSessionForDiscriminator(this, farIdentity_);
  startOpenTimers();

  // Packets that came before the keys could decode them, oldest first.
  RTMFPUtil::List* early = earlyPackets_;
  // The field is cleared before the replay, so nothing reached from onPacket meets the list while
  // it is being emptied.
  earlyPackets_ = nullptr;
  if (early != nullptr) {
    while (early->count() > 0) {
      // The list's reference goes with removeFirst(), so the packet needs one of its own to
      // survive until onPacket returns.
      auto* packet = static_cast<Data*>(early->first()->retain());
      early->removeFirst();
      // Only the bytes were kept, so each packet is replayed as if it had come from the current
      // far address and interface.
      instance->onPacket(packet->bytes(), packet->length(), farAddress_.sockaddrPointer(),
                         farAddress_.getSockaddrLength(), interfaceId_);
      packet->release();
    }
    early->release();
  }
  dropItem(item);
}

void Session::onUndecryptablePacket(const RTMFPUtil::Sockaddr*, std::int32_t, const std::uint8_t* bytes,
                                    std::uint32_t length) {
  // Only the gap between sending the IIKeying and opening is covered: earlier no far end is
  // chosen, and later the keys exist.
  if (state_ != S_KEYING_SENT) return;
  if (earlyPackets_ == nullptr) earlyPackets_ = new RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  // The packet is copied because it has to outlast this call. Past kMaxEarlyPackets the oldest are
  // discarded, so the newest survive for the replay.
  auto* packet = new Data(bytes, length);
  earlyPackets_->append(packet);
  packet->release();
  while (earlyPackets_->count() > kMaxEarlyPackets) earlyPackets_->removeFirst();
}

// Responder ----------------------------------------------------------------

void Session::openAsResponder(IIKeyingWorkItem* item) {
  // The identity is made before any field changes, so a session that is not idle, or a certificate
  // without an identity, leaves this session as it was.
  Data* identity = state_ == S_IDLE ? certificateIdentity(instance->getCryptoAdapter(), item->certificate) : nullptr;
  if (identity == nullptr) {
    dropItem(item);
    return;
  }
  item->setSession(this);
  // The state is set before setFarAddress(), which files the session under its address only when
  // it is open.
  state_ = S_OPEN;
  initiator_ = false;
  farSessionId_ = item->initiatorSessionId;
  setFarAddress(&item->sender);
  setInterface(item->interfaceHandle);
  // farIdentity_ takes over the reference from certificateIdentity, so there is no release here.
  replace(farIdentity_, identity);
  instance->addSessionForPeer(this, farIdentity_);
  replace(nearKeyComponent_, copyOf(&item->responderKeyingComponent));
  replace(farKeyComponent_, copyOf(&item->initiatorKeyingComponent));
  farCertificate_ = item->certificate;
  // Certificate and session key both pass to the session. The item lives on for buildRIKeying, so
  // without clearing the flags it would release them under the open session.
  item->ownsCertificate = false;
  keyContext_ = item->sessionKey;
  item->ownsSessionKey = false;
  keyed_ = true;
  instance->postWorkItem(Instance::kWorkBuildRIKeying, item, false, 0);
  startOpenTimers();
}

bool Session::onDuplicateIIKeying(Object* certificate, std::uint32_t initiatorSessionId,
                                  const Data* keyingComponent) {
  // A repeat must match in session id, keying component and certificate. Anything else is not this
  // session's IIKeying, and false leaves it to the caller.
  if (state_ != S_OPEN || initiator_ || farSessionId_ != initiatorSessionId || farKeyComponent_ == nullptr ||
      !farKeyComponent_->isEqual(keyingComponent) ||
      !instance->getCryptoAdapter()->certificatesEqual(farCertificate_, certificate))
    return false;
  // Until sendRIKeying has stored the body there is nothing to repeat; the IIKeying still counts
  // as recognised, and the first RIKeying follows when it is built.
  if (keyingChunk_ != nullptr)
    instance->startupHandler()->queueChunk(NoSession::kChunkRIKeying, keyingChunk_->bytes(), keyingChunk_->length(),
                                           nullptr, farSessionId_, interfaceId_, &farAddress_, true);
  return true;
}

void Session::buildRIKeying(IIKeyingWorkItem* item) {
  std::uint8_t id[4];
  writeU32LE(id, nearSessionId_);
  Data body(id, 4);
  auto* rikeying = new Data();
  replace(item->rikeyingBody, rikeying);
  // The steps must keep this order. `rikeying` copies the id and the component field before the
  // initiator's component is added to `body`, so that component is signed but not sent: the
  // initiator appends its own copy in checkRIKeying. Swapping the two appends would put it on the
  // wire and break the layout that onRIKeying reads.
  const bool built =
      appendField(&body, item->responderKeyingComponent.bytes(), item->responderKeyingComponent.length()) &&
      rikeying->appendData(&body) && body.appendData(&item->initiatorKeyingComponent) &&
      appendSignature(instance->getCryptoAdapter(), &body, rikeying);
  if (!built) {
    dropItem(item);
    return;
  }
  instance->postWorkItem(Instance::kWorkSendRIKeying, item, false, 0);
}

void Session::sendRIKeying(IIKeyingWorkItem* item) {
  if (state_ == S_OPEN && item->rikeyingBody != nullptr) {
    // The session keeps the body as well, so that onDuplicateIIKeying can send the same bytes
    // again without signing anew.
    item->rikeyingBody->retain();
    replace(keyingChunk_, item->rikeyingBody);
    instance->startupHandler()->queueChunk(NoSession::kChunkRIKeying, keyingChunk_->bytes(), keyingChunk_->length(),
                                           nullptr, farSessionId_, interfaceId_, &farAddress_, true);
  }
  dropItem(item);
}

// Address changes ----------------------------------------------------------

bool Session::addressCheckHash(const std::uint8_t* head, const RTMFPUtil::Sockaddr* address,
                               std::uint8_t* hash) const {
  // With the address in the hash, an echo coming from a different address does not verify. The
  // secret means that no table of outstanding checks is needed: the body proves itself.
  Data input(head, 6);
  return input.appendBytes(address->sockaddrPointer(), address->getSockaddrLength()) &&
         input.appendBytes(instance->cookieSecret(), Instance::kCookieSecretLength) &&
         instance->getCryptoAdapter()->hash(input.bytes(), input.length(), hash);
}

void Session::sendAddressCheck(const RTMFPUtil::Sockaddr* address, std::int32_t interfaceHandle) {
  const std::uint32_t hashSize = instance->getCryptoAdapter()->getHashSize();
  Data body;
  // With a 32-byte hash the body is 38 bytes.
  if (!body.setLength(6 + hashSize)) return;
  std::uint8_t* bytes = body.bytes();
  bytes[0] = 0;
  bytes[1] = addressCheckSeq_;
  writeU32LE(bytes + 2, instance->secondsCounter());
  // The hash covers the 6 bytes written above, so they must be complete first. If it fails, no
  // ping is sent.
  if (!addressCheckHash(bytes, address, bytes + 6)) return;
  // The ping goes to the address under test, not to farAddress_, which stays as it is until
  // setFarAddress() is called.
  instance->startupHandler()->queueChunk(kChunkPing, bytes, body.length(), this, farSessionId_, interfaceHandle,
                                         address, false);
}

bool Session::verifyAddressCheck(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender) {
  const std::uint32_t hashSize = instance->getCryptoAdapter()->getHashSize();
  // The length is tested before body[1] is read, and the limit of 64 keeps the hash within
  // `expected`. Repeating the sequence number verified last is refused, so one echo does not count
  // twice in a row.
  if (sender == nullptr || hashSize > 64 || length != 6 + hashSize || body[1] == verifiedAddressCheckSeq_) return false;
  // Unsigned subtraction handles both directions: at counter 100 a stamp of 97 has age 3, while a
  // stamp of 101 wraps to 4294967295 and counts as far too old.
  if (instance->secondsCounter() - readU32LE(body + 2) > kAddressCheckMaxAge) return false;
  std::uint8_t expected[64];
  // The check is a hash keyed by the session's secrets: compared in constant time.
  if (!addressCheckHash(body, sender, expected) || CRYPTO_memcmp(expected, body + 6, hashSize) != 0) return false;
  // Stored only after the hash matched, so a body that fails leaves the sequence number usable for
  // the genuine echo.
  verifiedAddressCheckSeq_ = body[1];
  return true;
}

void Session::setFarAddress(const RTMFPUtil::Sockaddr* address) {
  // An unchanged address returns early and so keeps the round-trip measurement valid.
  if (address == nullptr || address->isEqual(&farAddress_)) return;
  // The old entry is removed before farAddress_ is overwritten, because that field is the key it
  // is filed under.
  if (addressRegistered_) instance->removeSessionForAddress(this, &farAddress_);
  farAddress_.copyFrom(address);
  addressRegistered_ = true;
  if (state_ == S_OPEN) instance->setSessionForAddress(this, &farAddress_);
  // The round-trip time was measured on the old path and says nothing about the new one.
  rttValid_ = false;
}

void Session::setInterface(std::int32_t interfaceHandle) {
  if (interfaceHandle == interfaceId_) return;
  interfaceId_ = interfaceHandle;
  rttValid_ = false;
  // Writes are requested anew for all eight priorities, highest number first, now that
  // interfaceId_ names the new interface.
  for (int priority = 7; priority >= 0; --priority) requestWrite(priority);
}

void Session::notifyFarAddressChanged() {
  if (state_ == S_OPEN) {
    // The flows are gathered in a list that retains them, so a callback may add or remove flows of
    // the session without disturbing this walk or freeing the flow being called.
    RTMFPUtil::List flows(&Object::retainIfNotNull, &Object::releaseIfNotNull);
    flows.appendList(&sendFlows_);
    recvFlows_.enumerateIndicesAndValues(
        [](std::uint64_t, Object* value, void* context) { return static_cast<RTMFPUtil::List*>(context)->append(value) > 0; },
        &flows);
    for (std::int32_t node = flows.nextIndex(0); node > 0; node = flows.nextIndex(node))
      static_cast<Flow*>(flows.objectAt(node))->onFarAddressChanged();
  }
  // The session itself serves as the work item here, so it is dropped like any other, whether or
  // not it was open.
  dropItem(this);
}

}  // namespace RTMFP
