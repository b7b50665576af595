// net/rtmfp/core/session.cpp: a session's lifecycle (close, linger,
// teardown, idle and keepalive timers), its flow tables, and its chunk
// dispatcher with the routing of user data, acknowledgements, buffer
// probes and flow exceptions to the flows.
#include "net/rtmfp/core/session.h"

#include <cassert>

#include "net/rtmfp/core/groups_controller.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/no_session.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

// Options of a data chunk: the user metadata of a new flow, and the send
// flow of this end that it answers. Below kFirstIgnoredOption the
// receiver must understand an option.
constexpr std::uint64_t kOptionMetadata = 0x00;
constexpr std::uint64_t kOptionReturnAssociation = 0x0a;
constexpr std::uint64_t kFirstIgnoredOption = 8192;

// Timer callbacks get their context as a plain Object. The cast is unchecked, so it holds for
// contexts set by schedule(), which passes the session itself.
Session* sessionOf(Object* context) { return static_cast<Session*>(context); }

}  // namespace

// The limits are copied from the instance's defaults here, so a later change of a default does not
// reach a session that already exists.
Session::Session(Instance* instance)
    : ISession(instance),
      retransmitLimit_(instance->defaultRetransmitLimit()),
      idleLimit_(instance->defaultIdleLimit()),
      nearCloseLinger_(instance->defaultCloseLinger()),
      keepalivePeriod_(instance->defaultKeepalivePeriod()),
      lastSendTime_(instance->getCurrentTime() - 1),
      inFlight_(&SendData::flightSize, &Object::retainIfNotNull, &Object::releaseIfNotNull) {}

// The certificate and the session key are given back through the instance's crypto adapter, so the
// instance and that adapter must outlive the session.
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
  // The field is cleared before the cancel, so code that runs during it finds no timer here. A
  // null timer is accepted, which lets callers cancel without checking first.
  Timer* ending = timer;
  timer = nullptr;
  if (ending != nullptr) ending->cancel();
}

// Lifecycle ----------------------------------------------------------------

void Session::close(int reason) {
  // A second close has no effect while the first is under way, except that CLOSE_ABORT cuts the
  // handshake or linger short. onCloseAck() has to allow for this early return.
  if (closing_ && reason != CLOSE_ABORT) return;
  // Removing the session from the instance's tables and ending its timers can drop the last
  // references, so this one keeps the object alive until the method returns.
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  closing_ = true;
  // Lookups by address, peer or tag stop finding the session now, but its id stays registered, so
  // the chunks of the close handshake can still reach it.
  teardown(false);

  switch (reason) {
    case CLOSE_FAR:
      // The session lingers so that it can acknowledge again if the far end repeats its close
      // request because the first answer was lost.
      state_ = S_FARCLOSE_LINGER;
      break;
    case CLOSE_ACKED:
      state_ = S_CLOSED;
      break;
    case CLOSE_NORMAL:
      state_ = S_NEARCLOSE;
      break;
    default:
      // State 0 is not an enumerator; it counts as not yet opened, like S_IDLE. A session aborted
      // before it opened ends as S_OPEN_FAILED, so it can be told from one that was open.
      if (state_ == S_IDLE || state_ == 0 || state_ == S_IHELLO_SENT || state_ == S_KEYING_SENT) {
        state_ = S_OPEN_FAILED;
      } else if (state_ == S_OPEN || state_ == S_NEARCLOSE) {
        // An abort does not wait for a handshake. This acknowledgement lets the far end drop its
        // side at once, and it has to go out before the final teardown clears the session id.
        sendChunk(kChunkCloseAck, nullptr, 0);
        state_ = S_CLOSED;
      } else {
        state_ = S_CLOSED;
      }
      break;
  }

  // Fragments, acknowledgements owed and flows leave with the session.
  clearInFlight();
  ackPendingFlows_.removeAll();
  // state_ already has its closing value here, so flows that look at the session while they are
  // told do not find it open.
  instance->reportSessionClosedToWaitingFlows(this);
  closeFlows();
  for (int priority = 0; priority < kPriorities; ++priority) priorityQueues_[priority].removeAll();

  if (state_ == S_NEARCLOSE) {
    // The first close request is due at once and repeats every 5000 ms, until an acknowledgement
    // changes the state or the linger timer gives up.
    schedule(0, kRepeatPeriod, &Session::onNearCloseTimer);
    schedule(std::int32_t(nearCloseLinger_), 0, &Session::onCloseLingerTimer);
  } else if (state_ == S_FARCLOSE_LINGER) {
    schedule(std::int32_t(kFarCloseLinger), 0, &Session::onCloseLingerTimer);
  } else {
    teardown(true);
  }
}

// Works in two stages. A call with false ends the idle and keepalive timers and the lookups; a
// call with true also removes the session from the table. Released pointers are nulled, so the
// second stage can follow the first, and finished_ turns later calls into no-ops.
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
    // The id is copied and zeroed before the removal, because removeSession() can drop the table's
    // reference and anything it calls should already see a finished session.
    const std::uint32_t id = nearSessionId_;
    nearSessionId_ = 0;
    instance->removeSession(id);
  }
}

// Both timers are cancelled first, so a repeated call does not leave two of a kind running. They
// must be armed before the session is offered: a waiting flow that takes it calls acquireUse(),
// which cancels the idle timer. If no flow takes it, the idle limit runs.
void Session::startOpenTimers() {
  cancelTimer(idleTimer_);
  cancelTimer(keepaliveTimer_);
  idleTimer_ = schedule(std::int32_t(idleLimit_), kRepeatPeriod, &Session::onIdleTimer);
  keepaliveTimer_ = schedule(std::int32_t(keepalivePeriod_), kRepeatPeriod, &Session::onKeepaliveTimer);
  instance->offerSessionToWaitingFlows(this, nullptr, farIdentity_, &farAddress_);
}

// Flows ---------------------------------------------------------------------

SendFlow* Session::sendFlowAt(std::uint64_t flowId) const {
  // Id 0 names no flow, and larger values must be refused before the narrowing cast: 4294967297
  // would otherwise become 1 and reach another flow.
  if (flowId == 0 || flowId > std::uint64_t(INT32_MAX)) return nullptr;
  return static_cast<SendFlow*>(sendFlows_.objectAt(std::int32_t(flowId)));
}

// The node index given by the list becomes the flow's id on the wire, so it must be positive. On
// false the flow has no id and is not in the table.
bool Session::addSendFlow(SendFlow* flow) {
  const std::int32_t node = sendFlows_.append(flow);
  if (node <= 0) return false;
  flow->setFlowId(std::uint32_t(node));
  return true;
}

void Session::removeSendFlow(SendFlow* flow, std::uint32_t flowId) {
  // The flow must still be the one stored under this id; a stale id that names another flow, or
  // none, removes nothing.
  if (sendFlowAt(flowId) == flow && flow != nullptr) sendFlows_.remove(std::int32_t(flowId));
}

RecvFlow* Session::recvFlowAt(std::uint64_t flowId) const {
  return static_cast<RecvFlow*>(recvFlows_.valueAtIndex(flowId));
}

void Session::removeRecvFlow(std::uint64_t flowId, RecvFlow* flow) {
  if (flow != nullptr && recvFlowAt(flowId) == flow) recvFlows_.removeValueAtIndex(flowId);
}

namespace {

// Gathers the flows in a list of their own, so that closeFlows() can empty the table before it
// calls any of them.
bool collectFlow(std::uint64_t, Object* value, void* context) {
  static_cast<RTMFPUtil::List*>(context)->append(value);
  return true;
}

}  // namespace

// Flows may call back into the session while they close, so neither table is walked while that
// happens. Receive flows are copied to a retaining list and the table is emptied, after which
// removeRecvFlow() finds nothing to do. Send flows are taken off the front one by one.
void Session::closeFlows() {
  RTMFPUtil::List recvFlows(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  recvFlows_.enumerateIndicesAndValues(&collectFlow, &recvFlows);
  recvFlows_.removeAll();
  for (std::int32_t node = recvFlows.nextIndex(0); node > 0; node = recvFlows.nextIndex(node))
    static_cast<RecvFlow*>(recvFlows.objectAt(node))->onSessionClosed();
  while (sendFlows_.count() > 0) {
    // removeFirst() drops the list's reference, so the flow needs one of its own to last through
    // fail().
    auto* flow = static_cast<SendFlow*>(sendFlows_.first()->retain());
    sendFlows_.removeFirst();
    flow->fail();
    flow->release();
  }
}

void Session::acquireUse() {
  ++flowRefs_;
  cancelTimer(idleTimer_);
}

void Session::releaseUse() {
  // Acts on the step to exactly zero: going from 2 to 1 changes nothing, from 1 to 0 ends or times
  // the session. In S_KEYING_SENT the opening goes on, and startOpenTimers() then arms the idle
  // limit.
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
  // Once keying is sent, one address has been chosen and the other candidates no longer count.
  if (state_ == S_KEYING_SENT) return farAddress_.isEqual(address);
  return candidateAddresses_ != nullptr && candidateAddresses_->contains(address);
}

void Session::setKeepalivePeriod(std::uint32_t ms) {
  keepalivePeriod_ = ms;
  // Firing now makes onKeepaliveTimer() work out the due time with the new period. With no
  // retransmission timer and the last send 10 s ago, a period of 5000 pings at once, while 20000
  // moves the timer 10 s ahead.
  if (keepaliveTimer_ != nullptr) keepaliveTimer_->setFireTime(instance->getCurrentTime());
}

void Session::onOpenTimeout(Timer*, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  self->openTimer_ = nullptr;
  const State state = self->state_;
  // A session that opened or closed in the meantime is left alone; the timeout ends one that is
  // still opening.
  if (state == S_IDLE || state == 0 || state == S_IHELLO_SENT || state == S_KEYING_SENT) self->close(CLOSE_ABORT);
}

// No field keeps this timer, so teardown() cannot cancel it. It ends itself at the first firing
// after the state has left S_NEARCLOSE.
void Session::onNearCloseTimer(Timer* timer, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  if (self->state_ == S_NEARCLOSE)
    self->sendChunk(kChunkCloseRequest, nullptr, 0);
  else
    timer->cancel();
}

// Ends both kinds of linger, whether or not the far end has answered. If the session was finished
// earlier, teardown() returns at once.
void Session::onCloseLingerTimer(Timer*, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  self->state_ = S_CLOSED;
  self->teardown(true);
}

void Session::onIdleTimer(Timer* timer, std::uint32_t, Object* context) {
  Session* self = sessionOf(context);
  if (self->state_ == S_OPEN && self->flowRefs_ <= 0) {
    // close() cancels this timer through idleTimer_, so nothing is left to do with it afterwards.
    self->close(CLOSE_NORMAL);
    return;
  }
  // The field may already hold a newer timer, which must not be forgotten in place of this one.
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
  // While the retransmission timer runs, sent data is already waiting for an answer, so the ping
  // is put off by a full period from now. Otherwise the period counts from the last send: sent at
  // 50000 with a period of 15000, a firing at 60000 moves the timer to 65000.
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
  // Each side accepts the mode of the opposite role: an initiator takes 2, a responder 1. A packet
  // in this end's own direction is dropped before it can change any state.
  const std::uint32_t expected = initiator_ ? 2 : 1;
  if (!startupForm && mode != expected) return;

  // Must be read before the chunks, since acknowledgements take fragments out of flight and
  // onAcksProcessed() needs the amount from before.
  const std::uint32_t flightBefore = bytesInFlight();
  onTimestamps(now);
  onTimeCritical(now);
  // State kept per packet starts anew, so a next-data chunk cannot continue a data chunk of an
  // earlier packet.
  previousDataAccepted_ = false;
  forwardedHelloInPacket_ = false;
  packetHadData_ = false;
  packetHadAcks_ = false;
  packetHighestAck_ = 0;
  bool cleanEnd = false;
  int type = 0;
  std::uint32_t length = 0;
  for (;;) {
    const std::uint8_t* body = instance->readNextChunk(&type, &length);
    if (body == nullptr) {
      // The end counts as clean if the reader left the type at 0 or 0xFF. A malformed chunk, or a
      // handler that returned false, leaves this false and so prevents the address check below.
      cleanEnd = type == 0 || type == 0xFF;
      break;
    }
    bool goOn = true;
    // In startup form two chunk types are handled and the others are skipped without ending the
    // packet.
    if (startupForm) {
      if (type == kChunkRIKeying)
        goOn = onRIKeying(body, length);
      else if (type == kChunkCookieChange)
        goOn = onCookieChange(body, length);
    } else {
      goOn = dispatchSessionChunk(type, body, length, address, interfaceHandle);
    }
    // Ends the reading but not the method: data and acknowledgements already taken from this
    // packet are still accounted for below.
    if (!goOn) break;
  }

  // A packet from elsewhere is processed all the same, but the session
  // only moves once a keyed ping proves the new address.
  const std::uint32_t second = instance->secondsCounter();
  // At most one check goes out per second of the instance's counter, however many packets arrive
  // from the other address.
  if (cleanEnd && state_ == S_OPEN && addressRegistered_ && address != nullptr &&
      (!address->isEqual(&farAddress_) || interfaceHandle != interfaceId_) && second > lastAddressCheckSecond_) {
    ++addressCheckSeq_;
    sendAddressCheck(address, interfaceHandle);
    lastAddressCheckSecond_ = second;
  }

  if (packetHadData_) {
    // Delayed acknowledgement: the first packet with data just sets ackPending_. If that is still
    // set when the next one comes and a flow is owed an answer, it is sent without further delay.
    if (!ackNow_ && ackPending_ && ackPendingFlows_.count() != 0) {
      ackNow_ = true;
      scheduleAck(nullptr);
    }
    ackPending_ = true;
  }
  if (packetHadAcks_) {
    packetsSinceAck_ = 0;
    keepalivePending_ = false;
    // waitingForProgress_ is cleared after this call, so the loss and window code still sees
    // whether the session was waiting.
    onAcksProcessed(packetHighestAck_, flightBefore);
    waitingForProgress_ = false;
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
      return onDataChunk(body, length, instance->getCurrentTime());
    case kChunkNextData:
      return onNextDataChunk(body, length, instance->getCurrentTime());
    case kChunkBufferProbe:
      return onBufferProbe(body, length);
    case kChunkPingReply:
      return onPingReply(body, length, sender, interfaceHandle);
    case kChunkCloseAck:
      return onCloseAck(sender, interfaceHandle);
    case kChunkAck:
    case kChunkAckRanges:
      return onAck(type, body, length);
    case kChunkFlowException:
      return onFlowException(body, length);
    default:
      // Unknown chunk types are skipped and the packet goes on; a false from a handler stops it.
      return true;
  }
}

bool Session::onPing(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  // The body goes back unchanged, as the sender of an address check has to recognise its own bytes
  // in the reply.
  sendChunk(kChunkPingReply, body, length);
  return true;
}

bool Session::onPingReply(const std::uint8_t* body, std::uint32_t length, const RTMFPUtil::Sockaddr* sender,
                          std::int32_t interfaceHandle) {
  // Any reply shows that the far end is alive, so both flags are cleared before its content or the
  // state is looked at.
  keepalivePending_ = false;
  waitingForProgress_ = false;
  if (state_ != S_OPEN) return false;
  // An empty reply answers a keepalive, whose ping has no body. A leading 0 marks an address
  // check, and the session moves to the sender's address once that verifies.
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
  // A repeated request finds closing_ set, so close() returns at once and the acknowledgement is
  // simply sent again. If this end was closing too, it stays in S_NEARCLOSE and still answers.
  close(CLOSE_FAR);
  sendChunk(kChunkCloseAck, nullptr, 0);
  return true;
}

bool Session::onCloseAck(const RTMFPUtil::Sockaddr* sender, std::int32_t interfaceHandle) {
  if (!keyed_ || interfaceHandle != interfaceId_ || sender == nullptr || !sender->isEqual(&farAddress_))
    return false;
  close(CLOSE_ACKED);
  // When this end began the close, closing_ was already set and close() did nothing, so the
  // session is finished here. Its linger timer later finds finished_ set.
  if (state_ != S_CLOSED) {
    state_ = S_CLOSED;
    teardown(true);
  }
  return true;
}

bool Session::onForwardedIHello(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return true;
  // Each answer goes to an address the far end chose: one per datagram and
  // a few per second of the session, the rest ignored.
  if (forwardedHelloInPacket_) return true;
  forwardedHelloInPacket_ = true;
  const std::uint32_t second = instance->secondsCounter();
  if (second != forwardedHelloSecond_) {
    forwardedHelloSecond_ = second;
    forwardedHellosThisSecond_ = 0;
  }
  // With a limit of 4, the fifth in the same second is ignored, but the rest of its packet is
  // still read.
  if (forwardedHellosThisSecond_ >= kForwardedHellosPerSecond) return true;
  ++forwardedHellosThisSecond_;
  const std::uint8_t* end = body + length;
  std::uint32_t discriminatorLength = 0;
  const std::uint32_t prefix = RTMFPUtil::vluDecodeField(body, &discriminatorLength, end);
  if (prefix == 0) return false;
  const std::uint8_t* discriminator = body + prefix;
  const std::uint8_t* at = discriminator + discriminatorLength;
  if (at >= end) return false;
  const bool v6 = (at[0] & 0x80) != 0;
  // The top bit of the first address byte marks IPv6: 16 address bytes and 2 of port make 18,
  // against 4 and 2 for IPv4. An IPv4 address therefore takes 7 bytes with its leading byte.
  const std::size_t needed = v6 ? 18 : 6;
  if (std::size_t(end - at - 1) < needed) return false;
  RTMFPUtil::Sockaddr replyAddress;
  const std::uint32_t used = replyAddress.decode(at, end);
  if (used == 0) return false;
  at += used;
  // The bytes left after the address are passed on as the remaining field, and the answer goes to
  // the decoded address, not to this session's.
  return instance->onIHello(discriminator, discriminatorLength, at, std::uint32_t(end - at), &replyAddress, -1,
                            true);
}

bool Session::onDataChunk(const std::uint8_t* body, std::uint32_t length, std::uint32_t now) {
  if (state_ != S_OPEN || length == 0) return false;
  const std::uint8_t* end = body + length;
  // The first byte holds the flags; flow id, sequence number and forward offset follow, each of
  // variable length.
  const std::uint8_t* at = body + 1;
  std::uint64_t flowId = 0, sequence = 0, offset = 0;
  for (std::uint64_t* field : {&flowId, &sequence, &offset}) {
    const std::uint32_t used = RTMFPUtil::vluDecode(at, field, end);
    if (used == 0) return false;
    at += used;
  }
  // The offset counts back from the sequence number, so a larger one would wrap below zero.
  // Sequence 10 with offset 3 gives the forward sequence number 7.
  if (offset > sequence) return false;
  if (!deliverUserData(body[0], at, end, now, flowId, sequence, sequence - offset)) return false;
  previousDataAccepted_ = true;
  previousFlowId_ = flowId;
  previousSequence_ = sequence;
  previousForward_ = sequence - offset;
  return true;
}

bool Session::onNextDataChunk(const std::uint8_t* body, std::uint32_t length, std::uint32_t now) {
  if (!previousDataAccepted_ || state_ != S_OPEN || length == 0) return false;
  // This chunk carries flags and data alone. After a data chunk with sequence 10 and forward 7, it
  // counts as sequence 11 of the same flow, again with forward 7, and the one after it as 12.
  if (!deliverUserData(body[0], body + 1, body + length, now, previousFlowId_, previousSequence_ + 1,
                       previousForward_))
    return false;
  ++previousSequence_;
  return true;
}

bool Session::deliverUserData(std::uint8_t flags, const std::uint8_t* position, const std::uint8_t* end,
                              std::uint32_t now, std::uint64_t flowId, std::uint64_t sequence, std::uint64_t forward) {
  const std::uint8_t* metadata = nullptr;
  std::uint32_t metadataLength = 0;
  bool hasAssociation = false;
  std::uint32_t association = 0;
  bool reject = false;
  const std::uint8_t* at = position;
  // The top flag bit says that an option list precedes the user data.
  if ((flags & 0x80) != 0) {
    for (;;) {
      std::uint32_t entryLength = 0;
      const std::uint32_t prefix = RTMFPUtil::vluDecodeField(at, &entryLength, end);
      if (prefix == 0) return false;
      const std::uint8_t* entry = at + prefix;
      const std::uint8_t* entryEnd = entry + entryLength;
      // Moved on before the end test, so that after the empty entry that closes the list it points
      // at the first byte of user data.
      at = entryEnd;
      if (entryLength == 0) break;
      std::uint64_t type = 0;
      const std::uint32_t typeLength = RTMFPUtil::vluDecode(entry, &type, entryEnd);
      if (typeLength == 0) return false;
      if (type == kOptionMetadata) {
        metadata = entry + typeLength;
        metadataLength = std::uint32_t(entryEnd - metadata);
      } else if (type == kOptionReturnAssociation) {
        if (RTMFPUtil::vluDecode32(entry + typeLength, &association, entryEnd) == 0) return false;
        hasAssociation = true;
      } else if (type < kFirstIgnoredOption) {
        // The verdict is kept until the list is read, and it matters for a new flow alone; a flow
        // that already exists takes its data regardless.
        reject = true;
      }
    }
  }
  packetHadData_ = true;

  RecvFlow* flow = recvFlowAt(flowId);
  if (flow == nullptr) {
    // A peer may not make the session keep flows without end.
    if (recvFlows_.count() >= kMaxRecvFlows) return true;
    IAPIAdapter* owner = nullptr;
    bool decoded = false;
    void* metadataObject = nullptr;
    bool metadataAccepted = false;
    IMetadataAdapter* codec = instance->getMetadataAdapter();
    if (!reject && metadata != nullptr) {
      // Without metadata that decodes, the flow is still created below but closed at once.
      decoded = codec->decode(metadata, metadataLength, &metadataObject);
      if (decoded) {
        std::uint64_t groupId = 0;
        // Flows of the group layer go to its controller; without one
        // nobody can take them.
        if (codec->queryId(metadataObject, &groupId)) {
          if (GroupsController* groups = instance->groupsController())
            owner = groups;
          else
            reject = true;
        }
        metadataAccepted = true;
      }
    }
    SendFlow* returnFlow = nullptr;
    if (hasAssociation) {
      // The far end may answer only a send flow that is still open. The new flow then goes to that
      // flow's adapter, even if its metadata named a group.
      returnFlow = sendFlowAt(association);
      if (returnFlow == nullptr || !returnFlow->isOpen()) {
        reject = true;
        returnFlow = nullptr;
      } else {
        owner = returnFlow->getAPIAdapter();
      }
    }
    if (owner == nullptr) owner = instance->getAPIAdapter();
    // A refused flow gets its entry too, so its later data finds that flow instead of being judged
    // anew.
    flow = new RecvFlow(this, flowId, returnFlow, metadataObject, metadataAccepted);
    flow->setAPIAdapter(owner);
    const bool stored = recvFlows_.setValueAtIndex(flow, flowId);
    // The table holds its own reference by now. If storing failed, this drops the last one held
    // here, so the flow must not be touched after that.
    flow->release();
    if (!stored) return true;
    acquireUse();
    if (!decoded || reject)
      flow->close();
    else
      flow->offerToApplication();
    // The first data of a new flow is acknowledged without the usual delay.
    ackNow_ = true;
    // The application may have closed the session from its callback.
    flow = recvFlowAt(flowId);
    if (flow == nullptr || state_ != S_OPEN) return true;
  }
  if (flow->onData(at, std::uint32_t(end - at), flags, sequence, forward, now)) scheduleAck(flow);
  return true;
}

bool Session::onBufferProbe(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  std::uint64_t flowId = 0;
  if (RTMFPUtil::vluDecode(body, &flowId, body + length) == 0) return false;
  if (RecvFlow* flow = recvFlowAt(flowId)) {
    // A probe asks for the current state of the flow, so it is answered at once even if no data
    // arrived. An unknown flow is ignored.
    ackNow_ = true;
    scheduleAck(flow);
  }
  return true;
}

bool Session::onAck(int type, const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  const std::uint8_t* end = body + length;
  std::uint32_t flowId = 0;
  std::uint32_t used = RTMFPUtil::vluDecode32(body, &flowId, end);
  if (used == 0) return false;
  SendFlow* flow = sendFlowAt(flowId);
  // An acknowledgement can arrive after its flow is gone; it is skipped, and the other chunks of
  // the packet still count.
  if (flow == nullptr) return true;
  const std::uint8_t* at = body + used;
  std::uint32_t buffer = 0;
  std::uint64_t cumulative = 0;
  used = RTMFPUtil::vluDecode32(at, &buffer, end);
  if (used == 0) return false;
  at += used;
  used = RTMFPUtil::vluDecode(at, &cumulative, end);
  if (used == 0) return false;
  at += used;
  // The flow reads the rest of the chunk according to its type. packetHighestAck_ is shared by the
  // acknowledgements of the packet and is used once they have all been read.
  if (!flow->onAck(type, bufferFieldToBytes(buffer), cumulative, at, end, &packetHighestAck_)) return false;
  packetHadAcks_ = true;
  return true;
}

bool Session::onFlowException(const std::uint8_t* body, std::uint32_t length) {
  if (state_ != S_OPEN) return false;
  const std::uint8_t* end = body + length;
  std::uint32_t flowId = 0, code = 0;
  const std::uint32_t used = RTMFPUtil::vluDecode32(body, &flowId, end);
  // Both fields must decode before the flow hears of the exception, so a truncated chunk has no
  // effect on it.
  if (used == 0 || RTMFPUtil::vluDecode32(body + used, &code, end) == 0) return false;
  if (SendFlow* flow = sendFlowAt(flowId)) flow->onException(code);
  return true;
}

}  // namespace RTMFP
