// net/rtmfp/core/send_flow.cpp: a send flow's data path (fragmenting,
// writing, lifetimes, acknowledgements, probes, exceptions, close and
// linger) and its binding to a session with writable notifications.
#include "net/rtmfp/core/send_flow.h"

#include <cassert>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

// Fragments ----------------------------------------------------------------

SendDataLifetime::SendDataLifetime(const std::int32_t* given) {
  // With no limits given, bit 0 stays clear and checkExpired() reports expiry only once bit 1 has
  // been set by abandon().
  if (given != nullptr) {
    limits[0] = given[0];
    limits[1] = given[1];
    flags = 1;
  }
}

// Runs when the last fragment sharing this lifetime is freed, since each SendData retains it and
// queueMessage() drops its own reference. The charge is therefore returned once per message, not
// per fragment.
SendDataLifetime::~SendDataLifetime() {
  if (account != nullptr) {
    account->refund(charged);
    account->release();
  }
}

void SendDataLifetime::holdCharge(RTMFPUtil::PartyAccount* to, std::uint64_t bytes) {
  // Retaining the account here means the refund goes to the account that was charged, even if
  // setAccount() has since moved the flow to another one.
  account = static_cast<RTMFPUtil::PartyAccount*>(to->retain());
  charged = bytes;
}

// The flow pointer is not retained, so a fragment must not outlive its flow in the session's
// in-flight records; ~SendFlow() sees to that. The value of firstSendTime set here is replaced by
// noteSent() on the first transmission.
SendData::SendData(SendFlow* flow, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t sequenceNumber,
                   std::uint8_t chunkFlags, SendDataLifetime* lifetime, std::uint32_t time)
    : payload(bytes, length),
      sequenceNumber(sequenceNumber),
      flow(flow),
      lifetime(lifetime),
      queueTime(time),
      firstSendTime(time - 1),
      chunkFlags(chunkFlags) {
  lifetime->retain();
}

SendData::~SendData() { lifetime->release(); }

bool SendData::checkExpired(std::uint32_t time) {
  // Bit 1 is shared by the message's fragments: once one of them expires or is abandoned, the
  // others report expiry too, even if they were sent at a different time.
  if ((lifetime->flags & 2) != 0) return true;
  if ((lifetime->flags & 1) == 0) return false;
  const bool sent = transmissionSequenceNumber != 0;
  // Before the first transmission limits[0] runs from queueTime; afterwards limits[1] runs from
  // firstSendTime. A fragment that was lost and waits to be resent still counts as sent.
  const std::int32_t limit = lifetime->limits[sent ? 1 : 0];
  const std::uint32_t base = sent ? firstSendTime : queueTime;
  if (limit == SendDataLifetime::kNoLimit) return false;
  // The unsigned difference stays correct when the clock wraps; its top bit means the deadline has
  // passed. With base 1000 and limit 500, time 1500 gives 0 and the fragment is still live, while
  // 1501 gives 0xFFFFFFFF and it expires.
  if (((base + std::uint32_t(limit) - time) & 0x80000000u) == 0) return false;
  lifetime->flags |= 2;
  return true;
}

void SendData::noteSent(std::uint32_t time, std::uint64_t transmissionSequence) {
  // Retransmissions leave firstSendTime alone, so resending a fragment does not extend its
  // lifetime.
  if (transmissions == 0) firstSendTime = time;
  transmissionSequenceNumber = transmissionSequence;
  ++transmissions;
  lossCount = 0;
}

std::int32_t SendData::flightSize(Object* object) {
  const auto* fragment = static_cast<SendData*>(object);
  // Adds 32 to the chunk length, with a floor of 64: a 10-byte chunk counts 64, a 100-byte chunk
  // 132. chunkLength must be set before the fragment goes in flight.
  return fragment->chunkLength >= 32 ? std::int32_t(fragment->chunkLength + 32) : 64;
}

// Size callback of queue_, whose total is what getBufferedSize() reports; abandoned fragments
// still queued count with their payload.
std::int32_t SendData::payloadSize(Object* object) {
  return std::int32_t(static_cast<SendData*>(object)->payload.length());
}

// Construction -------------------------------------------------------------

SendFlow::SendFlow(Instance* instance, void* context, RTMFPUtil::Data* endpointDiscriminator,
                   RTMFPUtil::Data* options, std::uint32_t bufferCapacity, std::int32_t priority)
    : Flow(instance),
      endpointDiscriminator_(endpointDiscriminator),
      bufferCapacity_(bufferCapacity),
      priority_(priority < 0 ? 0 : priority > 7 ? 7 : priority),
      queue_(&SendData::payloadSize, &Object::retainIfNotNull, &Object::releaseIfNotNull) {
  if (endpointDiscriminator_ != nullptr) endpointDiscriminator_->retain();
  // Addresses are tracked just for flows that have no discriminator to match sessions by;
  // elsewhere a null candidateAddresses_ has to be expected.
  if (endpointDiscriminator_ == nullptr)
    candidateAddresses_ = new RTMFPUtil::Set(RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual,
                                             &Object::retainIfNotNull, &Object::releaseIfNotNull);
  candidateSessions_ = new RTMFPUtil::Set(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                                         &Object::releaseIfNotNull);
  // Empty options are dropped, so for options given here a non-null options_ means there are bytes
  // to send.
  if (options != nullptr && options->length() != 0) options_ = static_cast<RTMFPUtil::Data*>(options->retain());
  setContext(context);
}

SendFlow::~SendFlow() {
  for (Object* held : {static_cast<Object*>(endpointDiscriminator_), static_cast<Object*>(options_),
                       static_cast<Object*>(candidateAddresses_)})
    Object::releaseIfNotNull(held);
  // Candidate sessions are held by use, dropped before the flow can go.
  Object::releaseIfNotNull(candidateSessions_);
  // The session must not keep fragments whose flow is gone.
  for (std::int32_t node = queue_.nextIndex(0); node > 0 && session_ != nullptr; node = queue_.nextIndex(node)) {
    // Fragments in flight are known to the session and carry a bare pointer to this flow, so they
    // are withdrawn before the queue lets go of them.
    auto* fragment = static_cast<SendData*>(queue_.objectAt(node));
    if (fragment->isInFlight()) session_->removeInFlight(fragment);
  }
  queue_.removeAll();
  Object::releaseIfNotNull(account_);
}

void SendFlow::setAccount(RTMFPUtil::PartyAccount* account) {
  // Retaining the new account before releasing the old keeps the object alive when both are the
  // same. Messages already queued stay charged to the earlier account through their lifetimes.
  Object::retainIfNotNull(account);
  Object::releaseIfNotNull(account_);
  account_ = account;
}

double SendFlow::idleDeliveryRatio() const { return queue_.count() == 0 ? 1.0 : 0.0; }

// Once the flow is closed the application hears no more of address changes.
void SendFlow::onFarAddressChanged() {
  if (isOpen()) getAPIAdapter()->onSendFlowAddressChanged(this, getContext());
}

// Queueing -----------------------------------------------------------------

bool SendFlow::queueMessage(const void* bytes, std::uint32_t length, const std::int32_t* limits) {
  if (session_ == nullptr || session_->state() != Session::S_OPEN || !isOpen()) return false;
  if (length != 0 && bytes == nullptr) return false;
  const std::uint32_t optionBytes = options_ != nullptr ? options_->length() : 0;
  // Options travel with every fragment until the first acknowledgement;
  // options that leave a fragment too little room are refused when added,
  // and a message never goes out in fragments that cannot fit.
  if (optionBytes != 0 && optionBytes + 1 + kMinFragmentPayload > kMaxFragment) return false;
  // The extra byte is the zero that ends the options in writeFragment(). With 10 option bytes the
  // limit is 1164 - 1 - 10 = 1153 bytes of payload.
  const std::uint32_t limit = optionBytes != 0 ? kMaxFragment - 1 - optionBytes : kMaxFragment;
  // Rounds up, and an empty message still takes one fragment. Without options, 2500 bytes give
  // 2499 / 1164 + 1 = 3 fragments, at a cost of 2500 + 3 * 192 = 3076.
  const std::uint32_t fragments = length == 0 ? 1 : (length - 1) / limit + 1;
  const std::uint64_t cost = std::uint64_t(length) + std::uint64_t(fragments) * kFragmentCost;
  // The whole message is charged before anything is allocated or numbered, so a refusal leaves the
  // queue and the sequence numbers untouched.
  if (account_ != nullptr && !account_->tryCharge(cost)) return false;
  auto* lifetime = new SendDataLifetime(limits);
  if (account_ != nullptr) lifetime->holdCharge(account_, cost);
  const std::uint32_t now = instance_->getCurrentTime();
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t remaining = length;
  bool first = true;
  // The test comes last so that an empty message still queues its one fragment.
  do {
    const std::uint32_t size = remaining < limit ? remaining : limit;
    std::uint8_t flags = 0;
    // A message that fits one fragment keeps flags 0. For 2500 bytes the remaining counts 2500,
    // 1336 and 172 give first, middle and last; for exactly 2328 the second piece has 1164 left,
    // not more than the limit, and is the last.
    if (length > limit) flags = first ? SendData::kFirst : remaining > limit ? SendData::kMiddle : SendData::kLast;
    auto* fragment = new SendData(this, at, size, nextSequenceNumber_++, flags, lifetime, now);
    queue_.append(fragment);
    // The queue holds its own reference; this drops the one from creation.
    fragment->release();
    at += size;
    remaining -= size;
    first = false;
  } while (remaining != 0);
  // From here the fragments alone keep the lifetime, and with it the account charge, alive.
  lifetime->release();
  requestTransmission();
  return true;
}

bool SendFlow::addOption(std::uint64_t type, const void* bytes, std::uint32_t length) {
  // Sequence numbers start at 1, so any other value means a fragment was already numbered. Options
  // are fixed from then on, because queueMessage() sized fragments around them.
  if (nextSequenceNumber_ != 1) return false;
  if (options_ == nullptr) options_ = new RTMFPUtil::Data();
  const std::uint32_t before = options_->length();
  if (!RTMFPUtil::appendOption(type, bytes, length, options_)) return false;
  // Checked after appending because the encoded size is known just then. Up to 1099 option bytes
  // pass (1099 + 1 + 64 = 1164); beyond that the list is cut back to its former length.
  if (options_->length() + 1 + kMinFragmentPayload <= kMaxFragment) return true;
  options_->setLength(before);
  return false;
}

// Names a receiving flow by its id in an option, so both flows must belong to the same open
// session, and the option must be added before the first message.
bool SendFlow::setReturnAssociation(RecvFlow* recvFlow) {
  if (recvFlow == nullptr || session_ == nullptr || recvFlow->getSession() != session_ ||
      session_->state() != Session::S_OPEN || nextSequenceNumber_ != 1)
    return false;
  std::uint8_t encoded[10];
  const std::uint32_t used = RTMFPUtil::vluEncode(recvFlow->flowId(), encoded);
  return used != 0 && addOption(kOptionReturnAssociation, encoded, used);
}

bool SendFlow::requestTransmission() {
  if (session_ == nullptr) return false;
  // A full but nonzero peer buffer needs no scheduling, as an acknowledgement or a loss will ask
  // again. Two cases go through regardless: after an exception the abandoned fragments must still
  // be reported, and with a zero buffer transmit() has to run to start the probe timer.
  if (bytesInFlight_ < peerBufferAvailable_ || (flags_ & kException) != 0 || peerBufferAvailable_ == 0)
    return session_->scheduleFlow(this, priority_);
  return true;
}

// Writing ------------------------------------------------------------------

int SendFlow::transmit(std::uint32_t time) {
  if (bytesInFlight_ >= peerBufferAvailable_ && (flags_ & kException) == 0) {
    if (probeTimer_ == nullptr && shouldProbe()) {
      // Zero makes the first onProbeTimer() call fall back to kInitialProbeInterval; the timer
      // itself is due at once.
      probeInterval_ = 0;
      probeTimer_ = instance_->scheduleTimer(0, 0, &SendFlow::onProbeTimer, this, true);
    }
    return 0;
  }
  if (queue_.count() == 0) return 0;
  // Stays true while everything walked so far is expired and not in flight. Only across such a run
  // may the forward sequence number advance, because an earlier live fragment could still be
  // delivered.
  bool front = true;
  bool written = false;
  std::int32_t keep = 0;
  std::uint64_t previousWritten = 0;
  for (std::int32_t node = queue_.nextIndex(0); node > 0;) {
    // Taken before the node can be removed below.
    const std::int32_t next = queue_.nextIndex(node);
    auto* fragment = static_cast<SendData*>(queue_.objectAt(node));
    if (fragment->isInFlight()) {
      front = false;
    } else if (fragment->checkExpired(time)) {
      // The flag makes sure a fragment is reported to noteTransfer() as abandoned once, though
      // later walks meet it again.
      if ((fragment->chunkFlags & SendData::kAbandoned) == 0) {
        fragment->chunkFlags |= SendData::kAbandoned;
        noteTransfer(0, 0, 1, time);
      }
      // Collapses the leading expired run into its last fragment. If 5 and 6 have expired,
      // forwardBase_ becomes 6, 5 is removed and 6 is kept to carry the news should nothing else
      // be written; a live 7 would go out with forward offset 7 - 6 = 1.
      if (front) {
        if (fragment->sequenceNumber > forwardBase_) forwardBase_ = fragment->sequenceNumber;
        if (keep > 0) queue_.remove(keep);
        keep = node;
      }
    } else {
      // The short chunk leaves out the sequence number, so it may only follow the directly
      // preceding number written in this call. A gap, such as a skipped fragment in flight, forces
      // the full form.
      const bool abbreviated = written && fragment->sequenceNumber == previousWritten + 1;
      if (!writeFragment(fragment, time, abbreviated, written)) return written ? 2 : 1;
      previousWritten = fragment->sequenceNumber;
      front = false;
      written = true;
    }
    node = next;
  }
  if (written) return 2;
  // No live fragment carried the new forward sequence number, so the kept one is sent without
  // payload to tell the receiver what it may skip.
  if (keep > 0) return writeFragment(static_cast<SendData*>(queue_.objectAt(keep)), time, false, false) ? 2 : 1;
  return 0;
}

// Builds one chunk and records the fragment as in flight, or abandons the chunk and returns false.
// bytesInFlight_ and the transmission fields change only after success, so a fragment that did not
// fit can simply be tried again.
bool SendFlow::writeFragment(SendData* fragment, std::uint32_t time, bool abbreviated, bool suppressOptions) {
  if (!instance_->startChunk(abbreviated ? Session::kChunkNextData : Session::kChunkData)) return false;
  // Within one transmit() call just the first chunk carries options; they repeat in later calls
  // until onAckHeader() drops them.
  const bool withOptions = options_ != nullptr && !suppressOptions;
  const std::uint8_t flags = std::uint8_t(fragment->chunkFlags | (withOptions ? SendData::kFlagOptions : 0));
  bool ok = instance_->appendChunkBytes(&flags, 1);
  if (ok && !abbreviated)
    ok = instance_->appendChunkVLU(flowId_) && instance_->appendChunkVLU(fragment->sequenceNumber) &&
         instance_->appendChunkVLU(fragment->sequenceNumber - forwardBase_);
  if (ok && withOptions) ok = instance_->appendChunkBytes(options_->bytes(), options_->length()) &&
                              instance_->appendChunkVLU(0);
  if (ok) {
    if ((fragment->chunkFlags & SendData::kAbandoned) != 0) {
      // An abandoned fragment sends no data and so takes up none of the peer's buffer, though it
      // still goes in flight and awaits acknowledgement.
      fragment->bytesInFlight = 0;
    } else {
      ok = instance_->appendChunkBytes(fragment->payload.bytes(), fragment->payload.length());
      fragment->bytesInFlight = fragment->payload.length();
    }
  }
  if (ok) {
    // Set before addInFlight() because flightSize() computes the fragment's weight from it.
    fragment->chunkLength = instance_->chunkBodyLength();
    ok = session_->addInFlight(fragment);
  }
  if (!ok) {
    instance_->abandonChunk();
    return false;
  }
  fragment->noteSent(time, session_->transmissionSequence());
  bytesInFlight_ += fragment->bytesInFlight;
  // Of the priorities 0 to 7, the upper half, 4 to 7, marks the packet time critical.
  if (priority_ > 3) {
    instance_->addPacketFlags(Instance::kFlagTimeCritical);
    session_->noteTimeCriticalSend(time);
  }
  return true;
}

// Acknowledgements ---------------------------------------------------------

bool SendFlow::onAckHeader(std::uint32_t peerBuffer, std::uint64_t cumulativeAck, std::uint64_t* highest) {
  // Refuses an acknowledgement of a number not yet assigned, before any state changes.
  if (cumulativeAck >= nextSequenceNumber_) return false;
  // The first valid acknowledgement ends the sending of options, even one that removes no
  // fragment.
  if (options_ != nullptr) {
    options_->release();
    options_ = nullptr;
  }
  peerBufferAvailable_ = peerBuffer;
  if (probeTimer_ != nullptr && peerBuffer != 0) {
    Timer* timer = probeTimer_;
    // The member is cleared first, so it no longer refers to the timer while cancel() runs.
    probeTimer_ = nullptr;
    timer->cancel();
  }
  if (cumulativeAck > forwardBase_) forwardBase_ = cumulativeAck;
  std::int32_t cursor = queue_.nextIndex(0);
  // With start 0 this takes out whatever is queued up to and including cumulativeAck.
  removeAcked(&cursor, 0, cumulativeAck, highest);
  return true;
}

// Relies on the queue being in ascending sequence order. The cursor moves past fragments below
// `start` and leaves them queued, so ranges must be passed in ascending order. `highest` is only
// ever raised, which lets one value gather the maximum over several calls.
bool SendFlow::removeAcked(std::int32_t* cursor, std::uint64_t start, std::uint64_t end, std::uint64_t* highest) {
  std::int32_t node = *cursor;
  while (node > 0) {
    auto* fragment = static_cast<SendData*>(queue_.objectAt(node));
    if (fragment->sequenceNumber > end) break;
    const std::int32_t next = queue_.nextIndex(node);
    if (fragment->sequenceNumber >= start) {
      if (fragment->transmissionSequenceNumber > *highest) *highest = fragment->transmissionSequenceNumber;
      // A fragment acknowledged after being declared lost is no longer in flight; onFragmentLost()
      // already took its bytes off, and subtracting again would wrap the counter.
      if (fragment->isInFlight()) {
        bytesInFlight_ -= fragment->bytesInFlight;
        session_->removeInFlight(fragment);
      }
      queue_.remove(node);
    }
    node = next;
  }
  *cursor = node;
  return node > 0;
}

bool SendFlow::onAck(int chunkType, std::uint32_t peerBuffer, std::uint64_t cumulativeAck,
                     const std::uint8_t* position, const std::uint8_t* end, std::uint64_t* highest) {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // Both snapshots precede the removals; the differences below are the bytes and fragments this
  // acknowledgement delivered.
  const std::uint32_t flightBefore = bytesInFlight_;
  const std::int32_t countBefore = queue_.count();
  if (!onAckHeader(peerBuffer, cumulativeAck, highest)) return false;
  std::int32_t cursor = queue_.nextIndex(0);
  if (chunkType == Session::kChunkAckRanges) {
    std::uint64_t previous = cumulativeAck;
    while (cursor > 0 && position < end) {
      std::uint64_t holes = 0, received = 0;
      std::uint32_t used = RTMFPUtil::vluDecode(position, &holes, end);
      if (used == 0) break;
      position += used;
      used = RTMFPUtil::vluDecode(position, &received, end);
      if (used == 0) break;
      position += used;
      // Both counts are stored less one. After cumulative 10, holes 0 and received 2 give start 12
      // and last 14, leaving 11 missing; a following 1 and 0 gives 17 to 17, leaving 15 and 16
      // missing.
      const std::uint64_t start = previous + holes + 2;
      const std::uint64_t last = start + received;
      // Ranges that wrap or go backwards name nothing queued.
      if (start <= previous || last < start) break;
      if (!removeAcked(&cursor, start, last, highest)) break;
      previous = last;
    }
  } else {
    // The bitmap starts at cumulativeAck + 2, as the number right after the cumulative one is
    // implied missing. After 10, a byte of 0x05 has bits 0 and 2 set and acknowledges 12 and 14.
    std::uint64_t s = cumulativeAck + 2;
    for (; cursor > 0 && position < end; ++position) {
      const std::uint8_t byte = *position;
      // A full byte is taken as one range of eight numbers instead of bit by bit.
      if (byte == 0xFF) {
        removeAcked(&cursor, s, s + 7, highest);
        s += 8;
        continue;
      }
      for (int bit = 0; bit < 8 && cursor > 0; ++bit, ++s)
        if ((byte & (1 << bit)) != 0) removeAcked(&cursor, s, s, highest);
    }
  }
  noteTransfer(flightBefore - bytesInFlight_, std::uint64_t(countBefore - queue_.count()), 0,
               instance_->getCurrentTime());
  // These three follow the removals they depend on: a shorter queue may make the flow writable, an
  // empty one lets a closed flow linger, and fewer bytes in flight may permit more sending.
  postWritableIfNeeded();
  checkLinger();
  requestTransmission();
  return true;
}

// The fragment stays queued, so the next transmit() resends it or, if its lifetime ran out,
// abandons it. This expects the session to have ended its in-flight state.
void SendFlow::onFragmentLost(SendData* fragment) {
  bytesInFlight_ -= fragment->bytesInFlight;
  requestTransmission();
}

// Probes, exceptions, close ------------------------------------------------

bool SendFlow::shouldProbe() const {
  return peerBufferAvailable_ == 0 && session_ != nullptr && session_->state() == Session::S_OPEN &&
         (flags_ & (kException | kLingering)) == 0;
}

// Sends a probe and rearms itself until shouldProbe() turns false, for instance because the peer
// advertised buffer again or an exception arrived.
void SendFlow::onProbeTimer(Timer* timer, std::uint32_t now, Object* context) {
  auto* self = static_cast<SendFlow*>(context);
  if (!self->shouldProbe()) {
    if (self->probeTimer_ == timer) self->probeTimer_ = nullptr;
    timer->cancel();
    return;
  }
  std::uint8_t body[10];
  const std::uint32_t used = RTMFPUtil::vluEncode(self->flowId_, body);
  if (used != 0) self->session_->sendChunk(Session::kChunkBufferProbe, body, used);
  std::uint32_t interval = self->probeInterval_;
  if (interval < kInitialProbeInterval) {
    interval = kInitialProbeInterval;
  } else {
    // Intervals grow as 1000, 1414, 1999 and so on up to 60000. The session's rto() is applied
    // after the cap, so a longer one still wins.
    interval = std::uint32_t(double(interval) * 1.414);
    if (interval > kMaxProbeInterval) interval = kMaxProbeInterval;
  }
  if (self->session_->rto() > interval) interval = self->session_->rto();
  self->probeInterval_ = interval;
  // Counted from the planned fire time rather than from `now`, so late callbacks do not add up.
  timer->setFireTime(timer->fireTime() + interval);
}

void SendFlow::onException(std::uint32_t code) {
  if ((flags_ & kException) != 0) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // Set before anything else so that a repeated exception returns early and requestTransmission()
  // ignores the peer's buffer.
  flags_ |= kException;
  if (isOpen()) {
    // Closing first means the application finds the flow already closed in its callback, and that
    // the final fragment is queued in time for the loop below to abandon it too.
    close();
    getAPIAdapter()->onSendFlowClosed(this, getContext(), code);
  }
  for (std::int32_t node = queue_.nextIndex(0); node > 0; node = queue_.nextIndex(node))
    static_cast<SendData*>(queue_.objectAt(node))->abandon();
  requestTransmission();
}

void SendFlow::close() {
  if (!isOpen()) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // Cleared first, so a nested close() or fail() returns at once.
  flags_ &= ~kOpen;
  if (session_ != nullptr && session_->state() == Session::S_OPEN && nextSequenceNumber_ > 1) {
    auto* last = static_cast<SendData*>(queue_.last());
    // An unsent last fragment can carry the final mark itself. Otherwise an empty fragment with a
    // new number is queued for it: if 1 to 3 were sent, number 4 carries the mark.
    if (last != nullptr && !last->wasSent() && last->sequenceNumber + 1 == nextSequenceNumber_) {
      last->chunkFlags |= SendData::kFinal;
    } else {
      auto* lifetime = new SendDataLifetime(nullptr);
      auto* fragment = new SendData(this, nullptr, 0, nextSequenceNumber_++, SendData::kAbandoned | SendData::kFinal,
                                    lifetime, instance_->getCurrentTime());
      queue_.append(fragment);
      fragment->release();
      lifetime->release();
    }
    requestTransmission();
  } else if (session_ != nullptr) {
    // Nothing was queued or the session is not open, so no final fragment is sent and the flow
    // leaves the session at once. The local keeps the pointer for releaseUse() whatever removal
    // does to session_.
    Session* session = session_;
    session->removeSendFlow(this, flowId_);
    session->releaseUse();
  } else {
    dropCandidateSessions(nullptr);
    leaveWaiting();
  }
}

// Starts once a closed flow's queue is empty, final fragment included. The flow stays in the
// session's list under its id until the timer fires, but gives up its use of the session now;
// onLingerTimer() must not release it again.
void SendFlow::checkLinger() {
  if (isOpen() || (flags_ & kLingering) != 0 || session_ == nullptr || session_->state() != Session::S_OPEN ||
      queue_.count() != 0)
    return;
  instance_->scheduleTimer(kLingerTime, 0, &SendFlow::onLingerTimer, this, true);
  flags_ |= kLingering;
  session_->releaseUse();
}

void SendFlow::onLingerTimer(Timer*, std::uint32_t, Object* context) {
  auto* self = static_cast<SendFlow*>(context);
  if (self->session_ != nullptr) self->session_->removeSendFlow(self, self->flowId_);
}

// Binding ------------------------------------------------------------------

void SendFlow::open(const sockaddr* const* addresses, std::uint32_t count, std::int32_t delay, std::int32_t step) {
  if (session_ != nullptr) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  RTMFPUtil::List* list =
      hold.add(addresses != nullptr ? RTMFPUtil::Sockaddr::listFromSockaddrs(addresses, count)
                                    : new RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull));
  if (list == nullptr) return;
  ISession* found = endpointDiscriminator_ != nullptr ? instance_->findSession(endpointDiscriminator_, nullptr)
                                                      : instance_->findSession(nullptr, list);
  auto* session = dynamic_cast<Session*>(found);
  // A session that was found but is not open yet is not bound; the flow goes on through the
  // candidate path instead.
  if (session != nullptr && session->state() == Session::S_OPEN) {
    bindToSession(session);
    return;
  }
  openCandidateSessions(list, delay, step);
}

void SendFlow::addCandidateSession(Session* session) {
  if (candidateSessions_ == nullptr || candidateSessions_->contains(session)) return;
  // One use is taken per set entry and is given back by dropCandidateSessions() or
  // onCandidateSessionFailed().
  if (candidateSessions_->add(session)) session->acquireUse();
}

void SendFlow::openCandidateSessions(const RTMFPUtil::List* addresses, std::int32_t delay, std::int32_t step) {
  // With a discriminator there is one candidate session, and the addresses are added to it with
  // growing delays: delay 0 and step 500 give 0, 500, 1000.
  if (endpointDiscriminator_ != nullptr) {
    auto* session = dynamic_cast<Session*>(instance_->sessionForDiscriminator(endpointDiscriminator_));
    if (session == nullptr) {
      session = instance_->newSession();
      if (session == nullptr) return;
      session->open(endpointDiscriminator_);
    }
    // Held while the flow adds to it: a failed use may close it.
    session->retain();
    addCandidateSession(session);
    for (std::int32_t node = addresses->nextIndex(0); node > 0; node = addresses->nextIndex(node)) {
      session->addOpenAddress(static_cast<RTMFPUtil::Sockaddr*>(addresses->objectAt(node)), delay);
      delay += step;
    }
    session->release();
    return;
  }
  for (std::int32_t node = addresses->nextIndex(0); node > 0; node = addresses->nextIndex(node)) {
    auto* address = static_cast<RTMFPUtil::Sockaddr*>(addresses->objectAt(node));
    // Repeated addresses are skipped without advancing the delay.
    if (candidateAddresses_ == nullptr || candidateAddresses_->contains(address)) continue;
    candidateAddresses_->add(address);
    Session* session = instance_->findOpeningSessionForAddress(address);
    if (session == nullptr) {
      session = instance_->newSession();
      if (session == nullptr) return;
      session->open(nullptr);
      session->addOpenAddress(address, delay);
    }
    delay += step;
    session->retain();
    addCandidateSession(session);
    session->release();
  }
}

void SendFlow::dropCandidateSessions(Session* keep) {
  if (candidateSessions_ == nullptr) return;
  // Works on a copy because the set shrinks during the loop. The list's references also keep a
  // session alive between its removal and releaseUse().
  RTMFPUtil::List sessions(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  candidateSessions_->appendToList(&sessions);
  for (std::int32_t node = sessions.nextIndex(0); node > 0; node = sessions.nextIndex(node)) {
    auto* session = static_cast<Session*>(sessions.objectAt(node));
    if (session == keep) continue;
    candidateSessions_->removeObject(session);
    session->releaseUse();
  }
}

void SendFlow::leaveWaiting() { instance_->removeWaitingSendFlow(this); }

void SendFlow::onSessionStateChanged(Session* session, Session* mergedInto, const RTMFPUtil::Data* discriminator,
                                     const RTMFPUtil::Sockaddr* address) {
  if (session_ != nullptr || !isOpen() || session == nullptr) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  const bool candidate = candidateSessions_ != nullptr && candidateSessions_->contains(session);
  // A merge target counts only if it is already a candidate or matches the flow's discriminator;
  // otherwise the flow would follow a session to a peer it did not ask for.
  if (mergedInto != nullptr &&
      !((candidateSessions_ != nullptr && candidateSessions_->contains(mergedInto)) ||
        (endpointDiscriminator_ != nullptr && mergedInto->matchesEndpointDiscriminator(endpointDiscriminator_))))
    mergedInto = nullptr;
  const bool concerned =
      candidate ||
      (discriminator != nullptr && endpointDiscriminator_ != nullptr && discriminator->isEqual(endpointDiscriminator_)) ||
      (endpointDiscriminator_ != nullptr && session->matchesEndpointDiscriminator(endpointDiscriminator_)) ||
      (address != nullptr && candidateAddresses_ != nullptr && candidateAddresses_->contains(address));
  if (!concerned) return;
  Session* chosen = session;
  // The merge target is preferred only when the reported session is not open and the target is
  // itself keying or open.
  if (session->state() != Session::S_OPEN && mergedInto != nullptr &&
      (mergedInto->state() == Session::S_KEYING_SENT || mergedInto->state() == Session::S_OPEN))
    chosen = mergedInto;
  if (chosen->state() == Session::S_OPEN) {
    bindToSession(chosen);
    return;
  }
  chosen->retain();
  // The chosen session gains its use before the other candidates lose theirs, and is then the sole
  // candidate left.
  addCandidateSession(chosen);
  dropCandidateSessions(chosen);
  chosen->release();
}

void SendFlow::bindToSession(Session* session) {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // The binding takes its own use first, so a session that was also a candidate stays in use when
  // dropCandidateSessions() returns the candidate's.
  session->acquireUse();
  setSession(session);
  if (!session->addSendFlow(this)) {
    // Unbound again: the use taken above goes with the failed flow.
    session->releaseUse();
    // Cleared before fail(), so that close() takes its branch for flows without a session and does
    // not release the use a second time.
    setSession(nullptr);
    dropCandidateSessions(nullptr);
    leaveWaiting();
    fail();
    return;
  }
  dropCandidateSessions(nullptr);
  Object::releaseIfNotNull(candidateSessions_);
  // A null set makes later addCandidateSession() and onCandidateSessionFailed() calls return
  // without effect.
  candidateSessions_ = nullptr;
  Object::releaseIfNotNull(candidateAddresses_);
  candidateAddresses_ = nullptr;
  // A request made through notifyWhenWritable() before binding could not be met until now, as
  // isWritable() needs an open session.
  postWritableIfNeeded();
  leaveWaiting();
}

void SendFlow::onCandidateSessionFailed(Session* session) {
  if (candidateSessions_ == nullptr || !candidateSessions_->contains(session)) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  candidateSessions_->removeObject(session);
  session->releaseUse();
  // The flow fails only when its last candidate is gone; until then the others may still open.
  if (candidateSessions_->count() == 0) fail();
}

void SendFlow::fail() {
  if (!isOpen()) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  close();
  // Code 0 is what failures to open or bind report; onException() passes on the code it was given.
  getAPIAdapter()->onSendFlowClosed(this, getContext(), 0);
}

// Writable notifications ---------------------------------------------------

bool SendFlow::isWritable() const {
  // The capacity is a threshold, not a cap: at 999 of 1000 bytes the flow is writable, and
  // queueMessage() does not check the capacity. A capacity of 0 makes it permanently unwritable.
  return session_ != nullptr && session_->state() == Session::S_OPEN && isOpen() &&
         getBufferedSize() < bufferCapacity_;
}

void SendFlow::notifyWhenWritable() {
  flags_ |= kWantsWritable;
  postWritableIfNeeded();
}

void SendFlow::postWritableIfNeeded() {
  // The posted flag keeps a single work item pending, however many acknowledgements arrive before
  // it runs.
  if ((flags_ & kWantsWritable) == 0 || (flags_ & kWritablePosted) != 0 || !isWritable()) return;
  flags_ |= kWritablePosted;
  instance_->postWorkItem(Instance::kWorkSendFlowWritable, this, true, 0);
}

void SendFlow::onWritableWorkItem() {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  // Calls the application until it returns false, which withdraws the request, or until the flow
  // stops being writable. In the latter case the request stands, and a later acknowledgement posts
  // a new item.
  while ((flags_ & kWantsWritable) != 0 && isWritable()) {
    if (!getAPIAdapter()->onSendFlowWritable(this, getContext())) flags_ &= ~kWantsWritable;
  }
  // Cleared after the loop, so messages and requests made inside the callback do not post a second
  // item; the loop condition picks them up.
  flags_ &= ~kWritablePosted;
  instance_->postWorkItem(Instance::kWorkReleaseItem, this, false, 0);
}

}  // namespace RTMFP
