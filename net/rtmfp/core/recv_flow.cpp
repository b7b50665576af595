// net/rtmfp/core/recv_flow.cpp: a receive flow's bookkeeping of received
// numbers, reassembly and delivery, acknowledgements and exception reports.
#include "net/rtmfp/core/recv_flow.h"

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

std::int32_t payloadSize(Object* object) {
  return std::int32_t(static_cast<RecvFlow::RecvData*>(object)->payload.length());
}

}  // namespace

RecvFlow::RecvData::RecvData(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags,
                             std::uint64_t sequenceNumber)
    : payload(bytes, length), sequenceNumber(sequenceNumber) {
  flags = std::uint8_t((chunkFlags & SendData::kFinal) != 0 ? kFinal : 0);
  if ((chunkFlags & SendData::kAbandoned) != 0) {
    flags |= kAbandoned | kFirst | kLast | kComplete;
    return;
  }
  switch (chunkFlags & SendData::kFragmentMask) {
    case 0x00:
      flags |= kFirst | kLast | kComplete;
      break;
    case SendData::kFirst:
      flags |= kFirst;
      break;
    case SendData::kLast:
      flags |= kLast;
      break;
    default:
      break;
  }
}

RecvFlow::RecvFlow(Session* session, std::uint64_t flowId, SendFlow* returnFlow, void* metadata,
                   bool metadataAccepted)
    : Flow(session->instance),
      metadata_(metadata),
      flowId_(flowId),
      reassembly_(&payloadSize, &Object::retainIfNotNull, &Object::releaseIfNotNull),
      returnFlow_(returnFlow),
      flags_(std::uint8_t(kPending | (metadataAccepted ? kOwnsMetadata : 0))) {
  if (returnFlow_ != nullptr) returnFlow_->retain();
  setSession(session);
}

RecvFlow::~RecvFlow() {
  if ((flags_ & kOwnsMetadata) != 0 && metadata_ != nullptr) instance_->getMetadataAdapter()->release(metadata_);
  if (returnFlow_ != nullptr) returnFlow_->release();
  reassembly_.removeAll();
  noteExcess();
}

void RecvFlow::onFarAddressChanged() {
  if (isOpen()) getAPIAdapter()->onRecvFlowAddressChanged(this, getContext());
}

// Application --------------------------------------------------------------

bool RecvFlow::accept(std::uint32_t bufferCapacity, void* context, std::int32_t deliveryMode) {
  if ((flags_ & kPending) == 0) return false;
  bufferCapacity_ = bufferCapacity;
  flags_ &= ~kPending;
  setContext(context);
  deliveryMode_ = deliveryMode;
  flags_ |= kOpen;
  return true;
}

bool RecvFlow::setDeliveryMode(std::int32_t mode) {
  if (!isOpen()) return false;
  if (mode != deliveryMode_) {
    deliveryMode_ = mode;
    instance_->postWorkItem(Instance::kWorkRecvFlowDeliver, this, true, 0);
  }
  return true;
}

SendFlow* RecvFlow::getReturnFlow() const {
  return returnFlow_ != nullptr && returnFlow_->isOpen() ? returnFlow_ : nullptr;
}

void RecvFlow::closeWithException(std::uint32_t code) {
  if ((flags_ & kClosed) != 0) return;
  flags_ &= ~kOpen;
  flags_ |= kClosed;
  exceptionCode_ = code;
  // A closed flow delivers nothing more: what it holds goes now, and with
  // it any claim past its capacity that would keep the session's other
  // flows within theirs while it lingers.
  reassembly_.removeAll();
  noteExcess();
  startExceptionTimer();
}

void RecvFlow::offerToApplication() {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  getAPIAdapter()->onRecvFlow(this);
  if (!isOpen()) close();
}

void RecvFlow::onSessionClosed() {
  if (!isOpen()) return;
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  close();
  getAPIAdapter()->onRecvFlowClosed(this, getContext(), 1);
}

// Data ---------------------------------------------------------------------

void RecvFlow::setAckNow() {
  if (session_ != nullptr) session_->setAckNow();
}

bool RecvFlow::isDuplicate(std::uint64_t n) const {
  if (receivedAbove_.isEmpty()) return n <= cumulativeAck_;
  if (n > receivedAbove_.lastIndex()) return false;
  if (n <= cumulativeAck_) return true;
  return receivedAbove_.containsIndex(n);
}

bool RecvFlow::hasRoomFor(std::uint64_t n, std::uint32_t length) const {
  const bool fillsGap = n == cumulativeAck_ + 1;
  if (receivedAbove_.rangeCount() >= kMaxRanges && !fillsGap) return false;
  if (!isOpen()) return true;
  const std::uint64_t buffered = std::uint64_t(reassembly_.total()) + length;
  const std::int32_t fragmentsInCapacity =
      std::int32_t((std::uint64_t(bufferCapacity_) + (fillsGap ? kCapacitySlack : 0)) / 32) + 64;
  if (!fillsGap) return buffered <= bufferCapacity_ && reassembly_.count() < fragmentsInCapacity;
  // The fragment that extends the in-order run is what lets the lowest
  // message complete and leave the buffer: refusing it once a message
  // larger than the capacity filled the buffer would stall the flow for
  // ever. It is taken in count up to the capacity's share plus one per 512
  // bytes held, so a message of empty fragments that never ends stays
  // bounded; and past the capacity by one flow of the session at a time,
  // within the largest message. Flows that each held part of a large
  // message past their capacities could fill a shared bound together and
  // then refuse each other's next fragment for ever; the one flow goes on
  // until its message completes and its buffer is back within capacity.
  const std::uint64_t over = buffered > bufferCapacity_ ? buffered - bufferCapacity_ : 0;
  const std::int32_t fragmentsInMessage = std::int32_t(reassembly_.total() / 512);
  if (reassembly_.count() >= fragmentsInCapacity + fragmentsInMessage) return false;
  if (over == 0) return true;
  if (over > kMaxMessageBytes) return false;
  if (session_ == nullptr) return true;
  if (session_->excessHolder() == nullptr) session_->setExcessHolder(this);
  return session_->excessHolder() == this;
}

void RecvFlow::noteExcess() {
  const std::uint32_t total = bufferedSize();
  const std::uint32_t excess = total > bufferCapacity_ ? total - bufferCapacity_ : 0;
  if (session_ != nullptr && excess != excess_) session_->addRecvExcess(std::int64_t(excess) - std::int64_t(excess_));
  excess_ = excess;
  if (excess == 0 && session_ != nullptr && session_->excessHolder() == this) session_->setExcessHolder(nullptr);
}

bool RecvFlow::onData(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags, std::uint64_t n,
                      std::uint64_t forward, std::uint32_t time) {
  if ((flags_ & kFinalSeen) != 0 && n > finalSequenceNumber_) return false;
  const bool abandoned = (chunkFlags & SendData::kAbandoned) != 0;
  const bool final = (chunkFlags & SendData::kFinal) != 0;
  const bool duplicate = isDuplicate(n);
  if (!duplicate && (!abandoned || final) && !hasRoomFor(n, length)) return false;

  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  if (!receivedAbove_.isEmpty() || advertisedKiB_ < 2) setAckNow();
  std::int32_t completed = 0;
  if (duplicate) {
    setAckNow();
  } else if (!abandoned || final) {
    receivedAbove_.addIndex(n);
    noteTransfer(length, 1, 0, time);
    if (isOpen()) completed = insertFragment(bytes, length, chunkFlags, n);
  }
  advanceCumulativeAck(forward);
  if (final && (flags_ & kFinalSeen) == 0) {
    flags_ |= kFinalSeen;
    finalSequenceNumber_ = n;
    setAckNow();
  }
  if ((flags_ & kCompleteFlow) == 0 && (flags_ & kFinalSeen) != 0 && receivedAbove_.isEmpty()) {
    flags_ |= kCompleteFlow;
    instance_->scheduleTimer(kCompletionLinger, 0, &RecvFlow::onCompletionTimer, this, true);
    if (session_ != nullptr) session_->releaseUse();
  }
  if (isOpen()) deliver(completed);
  noteExcess();
  if ((flags_ & kClosed) != 0) flags_ |= kReportWithAcks;
  if (!isOpen() || !receivedAbove_.isEmpty()) setAckNow();
  return true;
}

void RecvFlow::onCompletionTimer(Timer*, std::uint32_t, Object* context) {
  auto* self = static_cast<RecvFlow*>(context);
  if (self->session_ != nullptr) self->session_->removeRecvFlow(self->flowId_, self);
}

void RecvFlow::advanceCumulativeAck(std::uint64_t forward) {
  if (forward > cumulativeAck_) {
    RTMFPUtil::IndexSet given;
    if (given.addRange(cumulativeAck_ + 1, forward)) {
      given.removeIndexSet(&receivedAbove_);
      abandonedInWindow_ += given.indexCount();
    }
    cumulativeAck_ = forward;
  }
  receivedAbove_.removeRange(0, cumulativeAck_);
  RTMFPUtil::Range* lowest = receivedAbove_.firstRange();
  if (lowest != nullptr && lowest->start == cumulativeAck_ + 1) {
    cumulativeAck_ = lowest->end;
    receivedAbove_.removeRange(0, cumulativeAck_);
  }
}

std::int32_t RecvFlow::insertFragment(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t chunkFlags,
                                      std::uint64_t n) {
  auto* fragment = new RecvData(bytes, length, chunkFlags, n);
  std::int32_t before = reassembly_.previousIndex(0);
  while (before > 0 && at(before)->sequenceNumber >= n) before = reassembly_.previousIndex(before);
  const std::int32_t node = before > 0 ? reassembly_.insertAfter(fragment, before) : reassembly_.prepend(fragment);
  fragment->release();
  if (node <= 0) return 0;
  fragment->firstIndex = node;
  fragment->lastIndex = node;
  bool complete = (fragment->flags & RecvData::kComplete) != 0;
  if (!complete) {
    if ((fragment->flags & RecvData::kFirst) == 0) complete = linkFragments(reassembly_.previousIndex(node), node);
    if ((fragment->flags & RecvData::kLast) == 0) complete = linkFragments(node, reassembly_.nextIndex(node));
  }
  return complete ? at(node)->firstIndex : 0;
}

bool RecvFlow::linkFragments(std::int32_t a, std::int32_t b) {
  RecvData* first = at(a);
  RecvData* second = at(b);
  if (first == nullptr || second == nullptr || second->sequenceNumber != first->sequenceNumber + 1) return false;
  // A last fragment ends its message and a first one begins one: flags that
  // say otherwise come from a faulty peer, and a run past a message's end
  // would outlive the message's delivery with a stale first node.
  if ((first->flags & RecvData::kLast) != 0 || (second->flags & RecvData::kFirst) != 0) return false;
  RecvData* r = at(first->firstIndex);
  RecvData* s = at(second->lastIndex);
  const std::int32_t last = s->lastIndex;
  const std::int32_t firstOfRun = r->firstIndex;
  first->lastIndex = last;
  r->lastIndex = last;
  second->firstIndex = firstOfRun;
  s->firstIndex = firstOfRun;
  if ((r->flags & RecvData::kFirst) != 0 && (s->flags & RecvData::kLast) != 0) {
    r->flags |= RecvData::kComplete;
    return true;
  }
  return false;
}

bool RecvFlow::tryDeliver(std::int32_t node) {
  RecvData* p = at(node);
  if (p == nullptr || deliveryMode_ == kHeld) return false;
  RecvData* q = at(p->lastIndex);
  if (q == nullptr) return false;
  if ((p->flags & RecvData::kComplete) == 0) {
    // The rest may still come while the run ends above the cumulative ack,
    // or at it without the message's last fragment; a run ending in its
    // last fragment at or below it lacks a start that was given up.
    if (q->sequenceNumber > cumulativeAck_ ||
        (q->sequenceNumber == cumulativeAck_ && (q->flags & RecvData::kLast) == 0))
      return false;
    const std::int32_t end = p->lastIndex;
    for (std::int32_t at = node; at > 0;) {
      const std::int32_t next = reassembly_.nextIndex(at);
      reassembly_.remove(at);
      if (at == end) break;
      at = next;
    }
    return true;
  }
  if (p->sequenceNumber > cumulativeAck_ && deliveryMode_ != kAsCompleted) return false;
  if ((p->flags & RecvData::kLast) != 0) {
    p->retain();
    reassembly_.remove(node);
    if ((p->flags & RecvData::kAbandoned) == 0)
      getAPIAdapter()->onMessage(this, getContext(), p->payload.bytes(), p->payload.length(), p->sequenceNumber, 1);
    p->release();
    return true;
  }
  RTMFPUtil::Data* buffer = instance_->reassemblyBuffer();
  buffer->setLength(0);
  const std::uint64_t firstSequence = p->sequenceNumber;
  const std::int32_t end = p->lastIndex;
  std::uint32_t count = 0;
  bool abandoned = false;
  bool stored = true;
  for (std::int32_t at = node; at > 0;) {
    const std::int32_t next = reassembly_.nextIndex(at);
    RecvData* fragment = this->at(at);
    stored = stored && buffer->appendData(&fragment->payload);
    ++count;
    if ((fragment->flags & RecvData::kAbandoned) != 0) abandoned = true;
    reassembly_.remove(at);
    if (at == end) break;
    at = next;
  }
  if (!abandoned && stored)
    getAPIAdapter()->onMessage(this, getContext(), buffer->bytes(), buffer->length(), firstSequence, count);
  return true;
}

void RecvFlow::deliver(std::int32_t node) {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  while (isOpen() && tryDeliver(reassembly_.nextIndex(0))) {
  }
  if (node >= 1 && isOpen()) tryDeliver(node);
  if ((flags_ & kCompleteFlow) != 0 && isOpen() && reassembly_.count() == 0) {
    close();
    getAPIAdapter()->onRecvFlowClosed(this, getContext(), 0);
  }
}

void RecvFlow::onDeliverWorkItem() {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  const std::uint32_t before = bufferedSize();
  deliver(0);
  noteExcess();
  instance_->postWorkItem(Instance::kWorkReleaseItem, this, false, 0);
  if (bufferedSize() != before && session_ != nullptr) {
    session_->setAckNow();
    session_->scheduleAck(this);
  }
}

// Acknowledgements and exceptions -----------------------------------------

namespace {

struct RangeWriter {
  Instance* instance;
  std::uint64_t previous;

  static bool write(std::uint64_t start, std::uint64_t end, void* context) {
    auto* self = static_cast<RangeWriter*>(context);
    const std::uint32_t mark = self->instance->chunkBodyLength();
    if (!self->instance->appendChunkVLU(start - self->previous - 2) || !self->instance->appendChunkVLU(end - start)) {
      // Keep the pairs already written; a lone half pair is cut off.
      self->instance->truncateChunkBody(mark);
      return false;
    }
    self->previous = end;
    return true;
  }
};

}  // namespace

bool RecvFlow::writeAck() {
  // Rounded up to whole KiB, but never to 0x400000: a capacity within 1023
  // bytes of 2^32 advertises 0x3FFFFF, the most a sender takes as a limit.
  const std::uint64_t rounded = std::uint64_t(bufferCapacity_) + 1023;
  const std::uint32_t k = rounded > 0xFFFFFFFFull ? 0x3FFFFF : std::uint32_t(rounded / 1024);
  const std::uint32_t b = bufferedSize() / 1024;
  std::uint32_t advertised = 0;
  if (b < k)
    advertised = k - b;
  else
    advertised = k == 0 ? 0 : deliveryMode_ != kHeld ? 1 : 0;
  if (!instance_->startChunk(Session::kChunkAckRanges)) return false;
  if (!instance_->appendChunkVLU(flowId_) || !instance_->appendChunkVLU(advertised) ||
      !instance_->appendChunkVLU(cumulativeAck_)) {
    instance_->abandonChunk();
    return false;
  }
  RangeWriter writer{instance_, cumulativeAck_};
  receivedAbove_.enumerateRanges(&RangeWriter::write, &writer);
  advertisedKiB_ = advertised;
  return true;
}

bool RecvFlow::writeAckOrException() {
  if (isOpen() || isComplete()) return writeAck();
  const std::uint32_t mark = instance_->packetMark();
  if (!instance_->startChunk(Session::kChunkFlowException)) return false;
  if (!instance_->appendChunkVLU(flowId_) || !instance_->appendChunkVLU(exceptionCode_)) {
    instance_->abandonChunk();
    return false;
  }
  if (writeAck()) return true;
  // Without room for the acknowledgement the report waits with it.
  instance_->rewindPacket(mark);
  return false;
}

void RecvFlow::startExceptionTimer() {
  if ((flags_ & (kCompleteFlow | kPending)) != 0 || session_ == nullptr || session_->state() != Session::S_OPEN)
    return;
  instance_->scheduleTimer(0, std::int32_t(session_->rto()), &RecvFlow::onExceptionTimer, this, true);
  flags_ &= ~kReportWithAcks;
}

void RecvFlow::onExceptionTimer(Timer* timer, std::uint32_t, Object* context) {
  auto* self = static_cast<RecvFlow*>(context);
  Session* session = self->session_;
  if (session == nullptr || session->state() != Session::S_OPEN || self->isComplete() ||
      (self->flags_ & kReportWithAcks) != 0) {
    timer->cancel();
    return;
  }
  std::uint8_t body[20];
  std::uint32_t used = RTMFPUtil::vluEncode(self->flowId_, body);
  used += RTMFPUtil::vluEncode(self->exceptionCode_, body + used);
  session->sendChunk(Session::kChunkFlowException, body, used);
  timer->scheduleIn(std::int32_t(2 * session->rto()));
  session->armRetransmitTimer();
}

}  // namespace RTMFP
