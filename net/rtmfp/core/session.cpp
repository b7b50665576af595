// net/rtmfp/core/session.cpp: a session's lifecycle (close, linger,
// teardown, idle and keepalive timers), its chunk dispatcher, and its
// timing: packet headers, the round-trip estimate and the retransmission
// timer with back-off and give-up.
#include "net/rtmfp/core/session.h"

#include <cassert>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/no_session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

// The option of a data chunk that names one of this end's send flows.
constexpr std::uint64_t kOptionReturnAssociation = 0x0a;

Session* sessionOf(Object* context) { return static_cast<Session*>(context); }

}  // namespace

Session::Session(Instance* instance)
    : ISession(instance),
      retransmitLimit_(instance->defaultRetransmitLimit()),
      idleLimit_(instance->defaultIdleLimit()),
      nearCloseLinger_(instance->defaultCloseLinger()),
      keepalivePeriod_(instance->defaultKeepalivePeriod()),
      lastSendTime_(instance->getCurrentTime() - 1) {}

Session::~Session() {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  for (Object* held : {static_cast<Object*>(candidateAddresses_), static_cast<Object*>(farIdentity_),
                       static_cast<Object*>(ihelloTag_), static_cast<Object*>(nearKeyComponent_),
                       static_cast<Object*>(farKeyComponent_), static_cast<Object*>(keyingChunk_),
                       static_cast<Object*>(earlyPackets_)})
    Object::releaseIfNotNull(held);
  if (farCertificate_ != nullptr) crypto->releaseCertificate(farCertificate_);
  if (keyContext_ != nullptr) crypto->releaseSessionKey(keyContext_);
}

Timer* Session::schedule(std::int32_t delay, std::int32_t period, RTMFPUtil::CallbackTimer::Function function) {
  return instance->scheduleTimer(delay, period, function, this, true);
}

// The caller holds the session: the timer may hold its last reference.
void Session::cancelTimer(Timer*& timer) {
  Timer* ending = timer;
  timer = nullptr;
  if (ending != nullptr) ending->cancel();
}

// Lifecycle ----------------------------------------------------------------

void Session::close(int reason) {
  if (closing_ && reason != CLOSE_ABORT) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  closing_ = true;
  teardown(false);

  switch (reason) {
    case CLOSE_FAR:
      state_ = S_FARCLOSE_LINGER;
      break;
    case CLOSE_ACKED:
      state_ = S_CLOSED;
      break;
    case CLOSE_NORMAL:
      state_ = S_NEARCLOSE;
      break;
    default:
      if (state_ == S_IDLE || state_ == 0 || state_ == S_IHELLO_SENT || state_ == S_KEYING_SENT) {
        state_ = S_OPEN_FAILED;
      } else if (state_ == S_OPEN || state_ == S_NEARCLOSE) {
        sendChunk(kChunkCloseAck, nullptr, 0);
        state_ = S_CLOSED;
      } else {
        state_ = S_CLOSED;
      }
      break;
  }

  // Fragments, acknowledgements owed and flows leave with the session; the
  // flows themselves are told by the flow layer.
  inFlight_.removeAll();

  if (state_ == S_NEARCLOSE) {
    schedule(0, kRepeatPeriod, &Session::onNearCloseTimer);
    schedule(std::int32_t(nearCloseLinger_), 0, &Session::onCloseLingerTimer);
  } else if (state_ == S_FARCLOSE_LINGER) {
    schedule(std::int32_t(kFarCloseLinger), 0, &Session::onCloseLingerTimer);
  } else {
    teardown(true);
  }
}

void Session::teardown(bool final) {
  if (finished_) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  cancelTimer(keepaliveTimer_);
  cancelTimer(idleTimer_);
  if (ihelloTag_ != nullptr) {
    instance->removeSessionForTag(this, ihelloTag_);
    ihelloTag_->release();
    ihelloTag_ = nullptr;
  }
  if (addressRegistered_) instance->removeSessionForAddress(this, &farAddress_);
  if (farIdentity_ != nullptr) {
    instance->removeSessionForPeer(this, farIdentity_);
    instance->removeSessionForDiscriminator(this, farIdentity_);
    farIdentity_->release();
    farIdentity_ = nullptr;
  }
  if (final) {
    finished_ = true;
    const std::uint32_t id = nearSessionId_;
    nearSessionId_ = 0;
    instance->removeSession(id);
  }
}

void Session::startOpenTimers() {
  cancelTimer(idleTimer_);
  cancelTimer(keepaliveTimer_);
  idleTimer_ = schedule(std::int32_t(idleLimit_), kRepeatPeriod, &Session::onIdleTimer);
  keepaliveTimer_ = schedule(std::int32_t(keepalivePeriod_), kRepeatPeriod, &Session::onKeepaliveTimer);
  // Send flows waiting for a session to this peer are offered it by the
  // flow layer.
}

void Session::acquireUse() {
  ++flowRefs_;
  cancelTimer(idleTimer_);
}

void Session::releaseUse() {
  if (--flowRefs_ != 0) return;
  if (state_ == S_IHELLO_SENT) {
    close(CLOSE_ABORT);
  } else if (state_ == S_OPEN) {
    cancelTimer(idleTimer_);
    idleTimer_ = schedule(std::int32_t(idleLimit_), kRepeatPeriod, &Session::onIdleTimer);
  }
}

void Session::sendChunk(int type, const std::uint8_t* body, std::uint32_t length) {
  instance->startupHandler()->queueChunk(type, body, length, this, farSessionId_, interfaceId_, &farAddress_, false);
}

bool Session::matchesEndpointDiscriminator(const RTMFPUtil::Data* discriminator) const {
  if (farCertificate_ == nullptr || discriminator == nullptr) return false;
  return instance->getCryptoAdapter()->discriminatorMatchesCertificate(discriminator->bytes(),
                                                                       discriminator->length(), farCertificate_);
}

bool Session::isOpeningAddress(const RTMFPUtil::Sockaddr* address) const {
  if (address == nullptr) return false;
  if (state_ == S_KEYING_SENT) return farAddress_.isEqual(address);
  return candidateAddresses_ != nullptr && candidateAddresses_->contains(address);
}

void Session::setKeepalivePeriod(std::uint32_t ms) {
  keepalivePeriod_ = ms;
  if (keepaliveTimer_ != nullptr) keepaliveTimer_->setFireTime(instance->getCurrentTime());
}

void Session::onOpenTimeout(Timer*, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  self->openTimer_ = nullptr;
  const State state = self->state_;
  if (state == S_IDLE || state == 0 || state == S_IHELLO_SENT || state == S_KEYING_SENT) self->close(CLOSE_ABORT);
}

void Session::onNearCloseTimer(Timer* timer, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  if (self->state_ == S_NEARCLOSE)
    self->sendChunk(kChunkCloseRequest, nullptr, 0);
  else
    timer->cancel();
}

void Session::onCloseLingerTimer(Timer*, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  self->state_ = S_CLOSED;
  self->teardown(true);
}

void Session::onIdleTimer(Timer* timer, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  if (self->state_ == S_OPEN && self->flowRefs_ <= 0) {
    self->close(CLOSE_NORMAL);
    return;
  }
  if (self->idleTimer_ == timer) self->idleTimer_ = nullptr;
  timer->cancel();
}

void Session::onKeepaliveTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = sessionOf(context);
  if (self->state_ != S_OPEN) {
    if (self->keepaliveTimer_ == timer) self->keepaliveTimer_ = nullptr;
    timer->cancel();
    return;
  }
  const std::uint32_t due =
      (self->retransmitTimer_ != nullptr ? now : self->lastSendTime_) + self->keepalivePeriod_;
  if (RTMFPUtil::timeIsBefore(now, due)) {
    timer->setFireTime(due);
    return;
  }
  self->sendKeepalive();
}

// Chunks -------------------------------------------------------------------

void Session::onPacketChunks(const RTMFPUtil::Sockaddr* address, std::uint32_t, std::int32_t interfaceHandle) {
  const std::uint32_t now = instance->getCurrentTime();
  const std::uint32_t mode = instance->packetFlags() & Instance::kModeMask;
  const bool startupForm = mode == Instance::kModeStartup;
  const std::uint32_t expected = initiator_ ? 2 : 1;
  if (!startupForm && mode != expected) return;

  onTimestamps(now);
  previousDataAccepted_ = false;
  bool cleanEnd = false;
  int type = 0;
  std::uint32_t length = 0;
  for (;;) {
    const std::uint8_t* body = instance->readNextChunk(&type, &length);
    if (body == nullptr) {
      cleanEnd = type == 0 || type == 0xFF;
      break;
    }
    bool goOn = true;
    if (startupForm) {
      if (type == kChunkRIKeying)
        goOn = onRIKeying(body, length);
      else if (type == kChunkCookieChange)
        goOn = onCookieChange(body, length);
    } else {
      goOn = dispatchSessionChunk(type, body, length, address, interfaceHandle);
    }
    if (!goOn) break;
  }

  // A packet from elsewhere is processed all the same, but the session
  // only moves once a keyed ping proves the new address.
  const std::uint32_t second = instance->secondsCounter();
  if (cleanEnd && state_ == S_OPEN && addressRegistered_ && address != nullptr &&
      (!address->isEqual(&farAddress_) || interfaceHandle != interfaceId_) && second > lastAddressCheckSecond_) {
    ++addressCheckSeq_;
    sendAddressCheck(address, interfaceHandle);
    lastAddressCheckSecond_ = second;
  }
}

bool Session::dispatchSessionChunk(int type, const std::uint8_t* body, std::uint32_t length,
                                   const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle) {
  switch (type) {
    case kChunkPing:
      return onPing(body, length);
    case kChunkCloseRequest:
      return onCloseRequest(sender, interfaceHandle);
    case kChunkForwardedIHello:
      return onForwardedIHello(body, length);
    case kChunkData:
      return onDataChunk(body, length);
    case kChunkNextData:
      return onNextDataChunk(body, length);
    case kChunkBufferProbe:
      return onBufferProbe(body, length);
    case kChunkPingReply:
      return onPingReply(body, length, sender, interfaceHandle);
    case kChunkCloseAck:
      return onCloseAck(sender, interfaceHandle);
    case kChunkAck:
    case kChunkAckRanges:
      return onAck(body, length);
    case kChunkFlowException:
      return onFlowException(body, length);
    default:
      return true;
  }
}

bool Session::onPing(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  sendChunk(kChunkPingReply, body, length);
  return true;
}

bool Session::onPingReply(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                          std::int32_t interfaceHandle) {
  keepalivePending_ = false;
  waitingForProgress_ = false;
  if (state_ != S_OPEN) return false;
  if (length > 0 && body[0] == 0 && verifyAddressCheck(body, length, sender)) {
    setFarAddress(sender);
    setInterface(interfaceHandle);
    instance->postWorkItem(Instance::kWorkFarAddressChanged, this, true, 0);
  }
  return true;
}

bool Session::onCloseRequest(const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle) {
  if (!keyed_ || interfaceHandle != interfaceId_ || sender == nullptr || !sender->isEqual(&farAddress_))
    return false;
  close(CLOSE_FAR);
  sendChunk(kChunkCloseAck, nullptr, 0);
  return true;
}

bool Session::onCloseAck(const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle) {
  if (!keyed_ || interfaceHandle != interfaceId_ || sender == nullptr || !sender->isEqual(&farAddress_))
    return false;
  close(CLOSE_ACKED);
  if (state_ != S_CLOSED) {
    state_ = S_CLOSED;
    teardown(true);
  }
  return true;
}

bool Session::onForwardedIHello(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return true;
  const std::uint8_t* end = body + length;
  std::uint32_t discriminatorLength = 0;
  const std::uint32_t prefix = RTMFPUtil::vluDecodeField(body, &discriminatorLength, end);
  if (prefix == 0) return false;
  const std::uint8_t* discriminator = body + prefix;
  const std::uint8_t* at = discriminator + discriminatorLength;
  if (at >= end) return false;
  const bool v6 = (at[0] & 0x80) != 0;
  const std::size_t needed = v6 ? 18 : 6;
  if (std::size_t(end - at - 1) < needed) return false;
  RTMFPUtil::Sockaddr replyAddress;
  const std::uint32_t used = replyAddress.decode(at, end);
  if (used == 0) return false;
  at += used;
  return instance->onIHello(discriminator, discriminatorLength, at, std::uint32_t(end - at), &replyAddress, -1,
                            true);
}

bool Session::onDataChunk(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN || length == 0) return false;
  const std::uint8_t* end = body + length;
  const std::uint8_t* at = body + 1;
  std::uint64_t flowId = 0, sequence = 0, offset = 0;
  for (std::uint64_t* field : {&flowId, &sequence, &offset}) {
    const std::uint32_t used = RTMFPUtil::vluDecode(at, field, end);
    if (used == 0) return false;
    at += used;
  }
  if (offset > sequence) return false;
  if (!deliverUserData(body[0], at, end)) return false;
  previousDataAccepted_ = true;
  previousFlowId_ = flowId;
  previousSequence_ = sequence;
  previousForward_ = sequence - offset;
  return true;
}

bool Session::onNextDataChunk(const std::uint8_t* body, std::uint32_t length) {
  if (!previousDataAccepted_ || state_ != S_OPEN || length == 0) return false;
  if (!deliverUserData(body[0], body + 1, body + length)) return false;
  ++previousSequence_;
  return true;
}

// Reads the options of a data chunk; the fragment itself goes to the
// session's receive flows, which the flow layer brings.
bool Session::deliverUserData(std::uint8_t flags, const std::uint8_t* position, const std::uint8_t* end) {
  if ((flags & 0x80) == 0) return true;
  const std::uint8_t* at = position;
  for (;;) {
    std::uint32_t entryLength = 0;
    const std::uint32_t prefix = RTMFPUtil::vluDecodeField(at, &entryLength, end);
    if (prefix == 0) return false;
    const std::uint8_t* entry = at + prefix;
    const std::uint8_t* entryEnd = entry + entryLength;
    at = entryEnd;
    if (entryLength == 0) return true;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(entry, &type, entryEnd);
    if (typeLength == 0) return false;
    if (type == kOptionReturnAssociation) {
      std::uint32_t association = 0;
      if (RTMFPUtil::vluDecode32(entry + typeLength, &association, entryEnd) == 0) return false;
    }
  }
}

bool Session::onBufferProbe(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  std::uint64_t flowId = 0;
  return RTMFPUtil::vluDecode(body, &flowId, body + length) != 0;
}

bool Session::onAck(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  std::uint32_t flowId = 0;
  // Acknowledgements of a flow this session does not send are ignored.
  return RTMFPUtil::vluDecode32(body, &flowId, body + length) != 0;
}

bool Session::onFlowException(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  const std::uint8_t* end = body + length;
  std::uint32_t flowId = 0, code = 0;
  const std::uint32_t used = RTMFPUtil::vluDecode32(body, &flowId, end);
  return used != 0 && RTMFPUtil::vluDecode32(body + used, &code, end) != 0;
}

// Timing -------------------------------------------------------------------

bool Session::prepareHeader(bool sessionForm) {
  const std::uint32_t now = instance->getCurrentTime();
  const std::uint32_t timestamp = now / 4;
  if (timestamp != lastTimestampSent_) {
    instance->addPacketFlags(Instance::kFlagTimestamp);
    lastTimestampSent_ = timestamp;
  }
  const std::uint32_t elapsed = now - timestampReceivedAt_;
  if (elapsed < kEchoWindow) {
    const std::uint32_t echo = lastTimestampReceived_ + elapsed / 4;
    if (echo != lastEchoSent_) {
      instance->addPacketFlags(Instance::kFlagTimestampEcho);
      instance->setPacketTimestampEcho(echo);
      lastEchoSent_ = echo;
    }
  }
  instance->addPacketFlags(initiator_ ? 0x01 : 0x02);
  if (instance->timeCriticalReceivers() > 0) instance->addPacketFlags(Instance::kFlagTimeCriticalReverse);
  if (sessionForm) lastSendTime_ = now;
  return true;
}

void Session::onTimestamps(std::uint32_t now) {
  const std::uint32_t flags = instance->packetFlags();
  if ((flags & Instance::kFlagTimestamp) != 0 && instance->packetTimestamp() != lastTimestampReceived_) {
    timestampReceivedAt_ = now;
    lastTimestampReceived_ = instance->packetTimestamp();
  }
  if ((flags & Instance::kFlagTimestampEcho) == 0 || instance->packetTimestampEcho() == lastEchoReceived_) return;
  lastEchoReceived_ = instance->packetTimestampEcho();
  const std::uint32_t ticks = (now / 4 - lastEchoReceived_) & 0xFFFF;
  if (ticks > kMaxSampleTicks) return;
  const std::uint32_t sample = ticks * 4;
  if (!rttValid_) {
    smoothedRTT_ = sample != 0 ? sample : 1;
    rttVariation_ = sample / 2;
    rttValid_ = true;
  } else {
    const std::uint32_t difference = smoothedRTT_ > sample ? smoothedRTT_ - sample : sample - smoothedRTT_;
    rttVariation_ = (3 * rttVariation_ + difference) / 4;
    smoothedRTT_ = (7 * smoothedRTT_ + sample) / 8;
    if (smoothedRTT_ == 0) smoothedRTT_ = 1;
  }
  computedRTO_ = smoothedRTT_ + 4 * rttVariation_ + 1;
  rto_ = computedRTO_ > kMinimumRTO ? computedRTO_ : kMinimumRTO;
}

void Session::armRetransmitTimer() {
  const std::uint32_t now = instance->getCurrentTime();
  retransmitDeadline_ = now + rto_;
  if (retransmitTimer_ == nullptr) {
    retransmitTimer_ = schedule(std::int32_t(rto_), 0, &Session::onRetransmitTimer);
  } else if (RTMFPUtil::timeIsBefore(retransmitDeadline_, retransmitTimer_->fireTime())) {
    retransmitTimer_->setFireTime(retransmitDeadline_);
  }
  if (!waitingForProgress_) {
    progressWaitStart_ = now;
    waitingForProgress_ = true;
  }
}

void Session::onRetransmitTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = sessionOf(context);
  self->retransmitTimer_ = nullptr;
  if (self->state_ != S_OPEN) return;
  if (self->waitingForProgress_ &&
      !RTMFPUtil::timeIsBefore(now, self->progressWaitStart_ + self->retransmitLimit_)) {
    self->close(CLOSE_NORMAL);
    return;
  }
  if (RTMFPUtil::timeIsBefore(now, self->retransmitDeadline_)) {
    timer->setFireTime(self->retransmitDeadline_);
    self->retransmitTimer_ = timer;
    return;
  }
  self->onRetransmitTimeout();
  if (self->keepalivePending_ && self->state_ == S_OPEN) {
    self->sendChunk(kChunkPing, nullptr, 0);
    self->armRetransmitTimer();
  }
}

void Session::onRetransmitTimeout() {
  const std::int32_t outstanding = inFlight_.count();
  const std::uint32_t threeQuarters = std::uint32_t(std::uint64_t(cwnd_) * 3 / 4);
  if (threeQuarters > ssthresh_) ssthresh_ = threeQuarters;
  ackedBytes_ = 0;
  packetsSinceAck_ = 0;
  cwnd_ = outstanding > 0 ? kTimeoutCwndInFlight : kInitialCwnd;
  // Back-off by 1.414, capped at the larger of 10 s and the computed RTO.
  const std::uint64_t backedOff = std::uint64_t(rto_) * 1414 / 1000 + 1;
  const std::uint32_t cap = computedRTO_ > kBackoffCap ? computedRTO_ : kBackoffCap;
  rto_ = backedOff < cap ? std::uint32_t(backedOff) : cap;
  // Lost fragments go back to their send flows, which the flow layer
  // brings; the list is emptied here so they are not counted twice.
  inFlight_.removeAll();
}

void Session::sendKeepalive() {
  sendChunk(kChunkPing, nullptr, 0);
  keepalivePending_ = true;
  armRetransmitTimer();
}

int Session::sendQueued(std::int32_t interfaceHandle, std::int32_t, int) {
  // Only an open session on its own interface sends; data and
  // acknowledgements are written by the session's flows.
  if (interfaceHandle != interfaceId_ || state_ != S_OPEN) return 0;
  return 0;
}

bool Session::requestWrite(int priority) { return instance->requestInterfaceWrite(this, priority, interfaceId_); }

}  // namespace RTMFP
