// net/rtmfp/core/session_transmit.cpp: how an open session sends: the ready
// queues of its send flows by priority, one packet of acknowledgements and
// data per write opportunity, packet headers, the delayed acknowledgement,
// the round-trip estimate, the congestion window with loss detection, the
// retransmission timer with back-off and give-up, the time-critical
// windows and the keepalive ping.
#include <cassert>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

// Timer callbacks are static and get their session back through this cast, so the context handed
// to them has to be a Session.
Session* transmitter(Object* context) { return static_cast<Session*>(context); }

}  // namespace

// Ready queues and write opportunities --------------------------------------

bool Session::scheduleFlow(SendFlow* flow, int priority) {
  // A session that no longer sends keeps no flow (which would also keep it).
  if (flow == nullptr || priority < 0 || priority >= kPriorities || state_ != S_OPEN) return false;
  RTMFPUtil::List& queue = priorityQueues_[priority];
  // Valid list positions are above zero, so zero or less means the flow is absent or could not be
  // added. A flow already queued at this priority keeps its place.
  if (queue.indexOfObject(flow) <= 0 && queue.append(flow) <= 0) return false;
  // With the window full no write is requested and the flow just waits in its queue;
  // onAcksProcessed calls requestWritesForQueues again once acknowledgements have been handled.
  if (bytesInFlight() < cwnd_ || cwndOverride_) return requestWritesForQueues();
  return true;
}

// Works from the highest priority down and stops at the first refusal, so lower queues may be left
// without a request when this returns false.
bool Session::requestWritesForQueues() {
  for (int priority = kPriorities - 1; priority >= 0; --priority)
    if (priorityQueues_[priority].count() != 0 && !requestWrite(priority)) return false;
  return true;
}

bool Session::requestWrite(int priority) { return instance->requestInterfaceWrite(this, priority, interfaceId_); }

// Builds at most one packet. The answer 2 keeps the session waiting in Interface::onWritable, so
// it is called again even if this packet emptied its queues; that later call then finds nothing,
// abandons its packet and answers 0, which ends the waiting.
int Session::sendQueued(std::int32_t interfaceHandle, std::int32_t platformInterfaceId, int priority) {
  if (priority < 0 || priority >= kPriorities) return 0;
  if (interfaceHandle != interfaceId_ || state_ != S_OPEN) {
    if (state_ != S_OPEN) priorityQueues_[priority].removeAll();
    return 0;
  }
  RTMFPUtil::ReleasePool hold;
  // A flow's callback may close the session during transmit, so a reference is held until this
  // function returns.
  hold.add(retain());
  instance->startPacket(maxChunkBytes_, false);
  bool wrote = false;
  // Acknowledgements that are due go in ahead of data. Otherwise they are added after data has
  // been written, so they ride along but do not cause a packet of their own.
  if (ackNow_) wrote = writeAcks();
  if (writeData(priority)) {
    armRetransmitTimer();
    if (!ackNow_) writeAcks();
    wrote = true;
  }
  if (ackPendingFlows_.count() == 0) {
    ackNow_ = false;
    ackPending_ = false;
  }
  if (!wrote) {
    instance->abandonPacket();
    return 0;
  }
  if (prepareHeader(true) && instance->finishPacket(keyContext_, farSessionId_))
    instance->getPlatformAdapter()->writePacket(instance->datagram(), instance->datagramLength(),
                                                farAddress_.sockaddrPointer(), farAddress_.getSockaddrLength(),
                                                platformInterfaceId);
  else
    instance->abandonPacket();
  return 2;
}

bool Session::writeData(int priority) {
  // packetsSinceAck_ limits how many data packets leave without feedback, even when the window has
  // room. onRetransmitTimeout sets it back to zero, so sending can resume after a timeout.
  if ((bytesInFlight() >= cwnd_ && !cwndOverride_) || packetsSinceAck_ >= kMaxPacketsWithoutAck) return false;
  const std::uint32_t now = instance->getCurrentTime();
  RTMFPUtil::List& queue = priorityQueues_[priority];
  for (;;) {
    const std::int32_t node = queue.nextIndex(0);
    if (node <= 0) return false;
    auto* flow = static_cast<SendFlow*>(queue.objectAt(node));
    // An answer of 0 takes the flow off the queue and lets the next one try, 1 ends the attempt
    // with the flow still in front, and other values mean that data went into the packet.
    const int answer = flow->transmit(now);
    if (answer == 0) {
      // The flow may have left the queue already (closed from a callback).
      if (queue.objectAt(node) == flow) queue.remove(node);
      continue;
    }
    if (answer == 1) return false;
    if (queue.objectAt(node) == flow) queue.moveToBack(node);
    ++transmissionSequence_;
    ++packetsSinceAck_;
    // The override set after a loss is good for one data packet; after that the window counts
    // again.
    cwndOverride_ = false;
    return true;
  }
}

bool Session::writeAcks() {
  if (ackPendingFlows_.count() == 0) return false;
  while (ackPendingFlows_.count() != 0) {
    auto* flow = static_cast<RecvFlow*>(ackPendingFlows_.firstObject());
    // A flow that cannot write its acknowledgement stays pending and is tried again with a later
    // packet.
    if (!flow->writeAckOrException()) break;
    ackPendingFlows_.removeObject(flow);
  }
  lastAckTime_ = instance->getCurrentTime();
  return true;
}

void Session::scheduleAck(RecvFlow* flow) {
  if (state_ != S_OPEN) return;
  if (flow != nullptr && !ackPendingFlows_.contains(flow)) ackPendingFlows_.add(flow);
  if (ackPendingFlows_.count() == 0) return;
  if (ackNow_) {
    requestWrite(kAckPriority);
  } else if (ackTimer_ == nullptr) {
    // Starting one millisecond back makes the first firing count as due: scheduled at 1000, the
    // stored time is 999, and at 1000 + kAckDelay the elapsed time is kAckDelay + 1.
    lastAckTime_ = instance->getCurrentTime() - 1;
    ackTimer_ = schedule(std::int32_t(kAckDelay), 0, &Session::onAckTimer);
  }
}

void Session::onAckTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = transmitter(context);
  // A data packet may have carried acknowledgements since the timer was set, which moved
  // lastAckTime_. The timer then waits a full kAckDelay from that moment. The unsigned difference
  // stays correct when the clock wraps.
  if (now - self->lastAckTime_ < kAckDelay) {
    timer->setFireTime(self->lastAckTime_ + kAckDelay);
    return;
  }
  self->ackTimer_ = nullptr;
  if (self->ackPendingFlows_.count() != 0) {
    // With ackNow_ set, scheduleAck requests a write at kAckPriority instead of starting another
    // timer.
    self->ackNow_ = true;
    self->scheduleAck(nullptr);
  }
}

// In flight ----------------------------------------------------------------

bool Session::addInFlight(SendData* fragment) {
  if (fragment == nullptr || fragment->inFlightIndex > 0) return false;
  fragment->inFlightIndex = inFlight_.append(fragment);
  return fragment->inFlightIndex > 0;
}

void Session::removeInFlight(SendData* fragment) {
  if (fragment->inFlightIndex < 0) return;
  const std::int32_t node = fragment->inFlightIndex;
  // The index is cleared before the entry is removed, because the removal may drop the last
  // reference to the fragment. It also makes a second call return at once.
  fragment->inFlightIndex = -1;
  inFlight_.remove(node);
}

void Session::clearInFlight() {
  // The fragments are marked first, while the list still holds them; a later removeInFlight on one
  // of them then does nothing.
  for (std::int32_t node = inFlight_.nextIndex(0); node > 0; node = inFlight_.nextIndex(node))
    static_cast<SendData*>(inFlight_.objectAt(node))->inFlightIndex = -1;
  inFlight_.removeAll();
}

// Headers and timestamps ---------------------------------------------------

bool Session::prepareHeader(bool sessionForm) {
  const std::uint32_t now = instance->getCurrentTime();
  // Timestamps count in units of 4 ms, and one is added to a packet just when the count has
  // changed since the last one sent.
  const std::uint32_t timestamp = now / 4;
  if (timestamp != lastTimestampSent_) {
    instance->addPacketFlags(Instance::kFlagTimestamp);
    lastTimestampSent_ = timestamp;
  }
  const std::uint32_t elapsed = now - timestampReceivedAt_;
  if (elapsed < kEchoWindow) {
    // The time the peer's timestamp was held here is added to the echo, so the peer's measurement
    // leaves it out. A timestamp of 500 received 40 ms ago is echoed as 510.
    const std::uint32_t echo = lastTimestampReceived_ + elapsed / 4;
    if (echo != lastEchoSent_) {
      instance->addPacketFlags(Instance::kFlagTimestampEcho);
      instance->setPacketTimestampEcho(echo);
      lastEchoSent_ = echo;
    }
  }
  instance->addPacketFlags(initiator_ ? 0x01 : 0x02);
  const std::uint32_t receivers = instance->timeCriticalReceivers();
  if (receivers > 1 || (receivers == 1 && tcSendTimer_ == nullptr))
    instance->addPacketFlags(Instance::kFlagTimeCriticalReverse);
  if (sessionForm) lastSendTime_ = now;
  return true;
}

void Session::onTimestamps(std::uint32_t now) {
  const std::uint32_t flags = instance->packetFlags();
  // A repeated timestamp does not move timestampReceivedAt_, so the holding time in prepareHeader
  // runs from its first arrival.
  if ((flags & Instance::kFlagTimestamp) != 0 && instance->packetTimestamp() != lastTimestampReceived_) {
    timestampReceivedAt_ = now;
    lastTimestampReceived_ = instance->packetTimestamp();
  }
  // A repeated echo would give a longer time with each arrival, so a given echo value is measured
  // once.
  if ((flags & Instance::kFlagTimestampEcho) == 0 || instance->packetTimestampEcho() == lastEchoReceived_) return;
  lastEchoReceived_ = instance->packetTimestampEcho();
  // The mask keeps the difference right when the 16-bit echo has wrapped: a clock of 131080 units
  // and an echo of 65530 give 14 units, a sample of 56 ms.
  const std::uint32_t ticks = (now / 4 - lastEchoReceived_) & 0xFFFF;
  if (ticks > kMaxSampleTicks) return;
  const std::uint32_t sample = ticks * 4;
  if (!rttValid_) {
    smoothedRTT_ = sample != 0 ? sample : 1;
    rttVariation_ = sample / 2;
    rttValid_ = true;
  } else {
    // The difference uses the old average, so the variation has to be updated before smoothedRTT_.
    // After a first sample of 100 (average 100, variation 50), a sample of 140 gives a difference
    // of 40, variation 47, average 105 and a computed timeout of 105 + 188 + 1 = 294.
    const std::uint32_t difference = smoothedRTT_ > sample ? smoothedRTT_ - sample : sample - smoothedRTT_;
    rttVariation_ = (3 * rttVariation_ + difference) / 4;
    smoothedRTT_ = (7 * smoothedRTT_ + sample) / 8;
    if (smoothedRTT_ == 0) smoothedRTT_ = 1;
  }
  computedRTO_ = smoothedRTT_ + 4 * rttVariation_ + 1;
  // A fresh sample replaces rto_ outright, which also ends any back-off from onRetransmitTimeout.
  rto_ = computedRTO_ > kMinimumRTO ? computedRTO_ : kMinimumRTO;
}

// Time-critical windows ----------------------------------------------------

void Session::onTimeCritical(std::uint32_t now) {
  const std::uint32_t flags = instance->packetFlags();
  if ((flags & Instance::kFlagTimeCritical) != 0) {
    lastTcReceived_ = now;
    if (tcReceiveTimer_ == nullptr) {
      tcReceiveTimer_ = schedule(std::int32_t(kTimeCriticalWindow), 0, &Session::onTcReceiveTimer);
      // The instance-wide count goes up only together with a new timer, and onTcReceiveTimer takes
      // it down again, so this session counts at most once.
      if (tcReceiveTimer_ != nullptr) instance->adjustTimeCritical(1, 0);
    }
  }
  if ((flags & Instance::kFlagTimeCriticalReverse) != 0)
    lastTcrReceived_ = now;
  else if (RTMFPUtil::timeIsBefore(lastTcrReceived_, now - kTimeCriticalReverseFloor))
    lastTcrReceived_ = now - kTimeCriticalReverseFloor;
}

void Session::noteTimeCriticalSend(std::uint32_t now) {
  lastTcSent_ = now;
  if (tcSendTimer_ == nullptr) {
    tcSendTimer_ = schedule(std::int32_t(kTimeCriticalWindow), 0, &Session::onTcSendTimer);
    if (tcSendTimer_ != nullptr) instance->adjustTimeCritical(0, 1);
  }
}

void Session::onTcReceiveTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = transmitter(context);
  // Packets just update lastTcReceived_ and leave the timer alone. The timer moves itself on here
  // until a whole window has passed without one.
  if (RTMFPUtil::timeIsBefore(now, self->lastTcReceived_ + kTimeCriticalWindow)) {
    timer->setFireTime(self->lastTcReceived_ + kTimeCriticalWindow);
    return;
  }
  self->instance->adjustTimeCritical(-1, 0);
  self->tcReceiveTimer_ = nullptr;
}

void Session::onTcSendTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = transmitter(context);
  if (RTMFPUtil::timeIsBefore(now, self->lastTcSent_ + kTimeCriticalWindow)) {
    timer->setFireTime(self->lastTcSent_ + kTimeCriticalWindow);
    return;
  }
  self->instance->adjustTimeCritical(0, -1);
  self->tcSendTimer_ = nullptr;
}

// Congestion control -------------------------------------------------------

void Session::onAcksProcessed(std::uint64_t highestAcked, std::uint32_t flightBefore) {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  bool walked = false;
  bool lost = false;
  for (std::int32_t node = inFlight_.nextIndex(0); node > 0;) {
    auto* fragment = static_cast<SendData*>(inFlight_.objectAt(node));
    // addInFlight appends, so the list runs in sending order and the walk can stop at the first
    // fragment sent after the highest acknowledged packet.
    if (fragment->transmissionSequenceNumber > highestAcked) break;
    // The next position is read before the fragment may be removed from the list.
    const std::int32_t next = inFlight_.nextIndex(node);
    walked = true;
    // Fragments still here were sent no later than a packet that has been acknowledged. One such
    // pass is not enough to call them lost, since packets may arrive out of order; kLossThreshold
    // passes are.
    if (++fragment->lossCount >= kLossThreshold) {
      // The list may hold the last reference, so the fragment is retained until its flow has been
      // told.
      fragment->retain();
      removeInFlight(fragment);
      fragment->flow->onFragmentLost(fragment);
      fragment->release();
      lost = true;
    }
    // A flow's callback may have emptied the list (a session closed).
    if (!inFlight_.isValidIndex(next) && next != 0) break;
    node = next;
  }
  // The window is about to shrink, perhaps below what is in flight; the override still lets one
  // data packet out.
  if (lost) cwndOverride_ = true;
  // The window grows when no older fragment is outstanding and shrinks on loss. Gaps that are not
  // yet counted as loss leave it unchanged.
  if (!walked || lost) updateCongestionWindow(flightBefore, lost);
  requestWritesForQueues();
  if (state_ == S_OPEN) armRetransmitTimer();
}

bool Session::mayGrowNormally() const {
  return tcSendTimer_ == nullptr && instance->timeCriticalSenders() == 0;
}

void Session::updateCongestionWindow(std::uint32_t flightBefore, bool lost) {
  if (lost) {
    const bool sevenEighths = flightBefore > kLargeFlight || tcSendTimer_ != nullptr;
    // The product is taken in 64 bits so that a large flight does not overflow. A flight of 40000
    // gives 35000 by the gentler cut and 20000 by the other, before the floor of kInitialCwnd.
    ssthresh_ = sevenEighths ? std::uint32_t(std::uint64_t(flightBefore) * 7 / 8) : flightBefore / 2;
    if (ssthresh_ < kInitialCwnd) ssthresh_ = kInitialCwnd;
    cwnd_ = ssthresh_;
    ackedBytes_ = 0;
    return;
  }
  // A window that was not filled has not been tested by the traffic, so it does not grow.
  if (flightBefore < cwnd_) return;
  const std::uint32_t now = bytesInFlight();
  const std::uint32_t acked = flightBefore > now ? flightBefore - now : 0;
  const bool normal = mayGrowNormally();
  if (normal && cwnd_ < ssthresh_) {
    cwnd_ += acked < kMaxGrowthPerPacket ? acked : kMaxGrowthPerPacket;
  } else {
    // Slow growth earns a fixed amount per step of acknowledged bytes and carries the rest over.
    // With a window of 32000 the step is 2000, so 5000 acknowledged bytes make two steps, leave
    // 1000, and add 96 bytes, or 32 while time-critical sending goes on.
    ackedBytes_ += acked;
    std::uint32_t step = cwnd_ / 16;
    if (step < 64) step = 64;
    if (step > 4800) step = 4800;
    const std::uint64_t steps = ackedBytes_ / step;
    ackedBytes_ %= step;
    const std::uint64_t growth = steps * (normal ? 48 : 16);
    cwnd_ += growth < kMaxGrowthPerPacket ? std::uint32_t(growth) : kMaxGrowthPerPacket;
  }
  if (cwnd_ < kInitialCwnd) cwnd_ = kInitialCwnd;
}

// Retransmission -----------------------------------------------------------

void Session::armRetransmitTimer() {
  const std::uint32_t now = instance->getCurrentTime();
  retransmitDeadline_ = now + rto_;
  if (retransmitTimer_ == nullptr) {
    retransmitTimer_ = schedule(std::int32_t(rto_), 0, &Session::onRetransmitTimer);
  } else if (RTMFPUtil::timeIsBefore(retransmitDeadline_, retransmitTimer_->fireTime())) {
    retransmitTimer_->setFireTime(retransmitDeadline_);
  }
  // The start of the wait is kept across calls, so the give-up limit counts from the first arming
  // and not from the latest retransmission.
  if (!waitingForProgress_) {
    progressWaitStart_ = now;
    waitingForProgress_ = true;
  }
}

void Session::onRetransmitTimer(Timer* timer, std::uint32_t now, Object* context) {
  Session* self = transmitter(context);
  // Cleared first, so that armRetransmitTimer creates a new timer if it is called from here on;
  // the early case below puts the pointer back.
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
  // The state is tested again because flow callbacks in onRetransmitTimeout may have closed the
  // session. The ping is repeated at each timeout while keepalivePending_ is set.
  if (self->keepalivePending_ && self->state_ == S_OPEN) {
    self->sendChunk(kChunkPing, nullptr, 0);
    self->armRetransmitTimer();
  }
}

void Session::onRetransmitTimeout() {
  RTMFPUtil::ReleasePool hold;
  hold.add(retain());
  const std::int32_t outstanding = inFlight_.count();
  const std::uint32_t threeQuarters = std::uint32_t(std::uint64_t(cwnd_) * 3 / 4);
  // The threshold is raised to three quarters of the old window but not lowered, so fast growth
  // can lead back towards the former rate.
  if (threeQuarters > ssthresh_) ssthresh_ = threeQuarters;
  ackedBytes_ = 0;
  packetsSinceAck_ = 0;
  cwnd_ = outstanding > 0 ? kTimeoutCwndInFlight : kInitialCwnd;
  // Back-off by 1.414, capped at the larger of 10 s and the computed RTO.
  const std::uint64_t backedOff = std::uint64_t(rto_) * 1414 / 1000 + 1;
  const std::uint32_t cap = computedRTO_ > kBackoffCap ? computedRTO_ : kBackoffCap;
  rto_ = backedOff < cap ? std::uint32_t(backedOff) : cap;
  // Every fragment in flight goes back to its flow as lost.
  while (inFlight_.count() != 0) {
    // Taking the first entry each time, with no stored position, stays correct if a callback
    // changes the list.
    auto* fragment = static_cast<SendData*>(inFlight_.first()->retain());
    removeInFlight(fragment);
    fragment->flow->onFragmentLost(fragment);
    fragment->release();
  }
}

void Session::sendKeepalive() {
  sendChunk(kChunkPing, nullptr, 0);
  // The flag makes onRetransmitTimer send the ping again if no progress is seen.
  keepalivePending_ = true;
  armRetransmitTimer();
}

}  // namespace RTMFP
