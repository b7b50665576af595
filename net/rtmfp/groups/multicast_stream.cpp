// net/rtmfp/groups/multicast_stream.cpp: the fragment store of a multicast
// stream with its window and relay margin, its settings and options
// message, and the exchange with each neighbour: availability maps, push
// masks, pushes, pulls and their time-outs.
#include "net/rtmfp/groups/multicast_stream.h"

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/timer.h"
#include "net/rtmfp/util/vlu.h"

#include <iterator>
#include <utility>
#include <vector>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::Object;
using RTMFPUtil::ReleasePool;
using RTMFPUtil::Timer;

namespace {


// Keeps numbered fragments in an ordered list with a matching index and trades them with
// neighbours through one MulticastPeer each. A fragment enters by onFragmentMessage or
// addFragment, is charged to its sender, stored, pushed to neighbours whose mask asks for it, then
// announced in availability maps. Numbers known only from a neighbour's map get empty records,
// which the fetch timer turns into pulls. The window and relay timers raise the floors and drop
// old records. A peer's control flow must be open before maps, masks or pulls can go out, and
// remove() closes the peers before it drops the records.
double rateOf(const Flow* flow) { return flow != nullptr ? flow->getByteRate() : 0; }

// The next node is read only after the visit returns, so a visitor that unlinks peers must be
// given a copy of the list, as closeAllNeighbors does.
template <typename Visit>
void forEachPeer(const RTMFPUtil::List& list, Visit visit) {
  for (std::int32_t node = list.nextIndex(0); node > 0; node = list.nextIndex(node))
    visit(static_cast<MulticastPeer*>(list.objectAt(node)));
}

}  // namespace

// ---- fragment records ---------------------------------------------------------

bool StreamFragment::charge(RTMFPUtil::PartyAccount* payer, std::uint32_t bytes) {
  // Without a payer nothing is charged and a charge already held by another party stays where it
  // is.
  if (payer == nullptr) return true;
  // A new payer takes over the whole record, not just the new bytes. If A paid 200 for the record
  // and B brings 1000 bytes, B is asked for 1200, A gets its 200 back and charged_ ends at 1200. B
  // is charged before A is refunded, so a refusal leaves A's charge as it was.
  const std::uint32_t moved = payer == account_ ? 0 : charged_;
  if (!payer->tryCharge(std::uint64_t(moved) + bytes)) return false;
  if (payer != account_) {
    dropCharge();
    account_ = static_cast<RTMFPUtil::PartyAccount*>(payer->retain());
    charged_ = moved;
  }
  charged_ += bytes;
  return true;
}

// Refunds exactly what charged_ has added up, then gives up the account. Clearing both fields
// makes a second call harmless and lets charge() start again with another payer.
void StreamFragment::dropCharge() {
  if (account_ != nullptr) {
    account_->refund(charged_);
    account_->release();
    account_ = nullptr;
  }
  charged_ = 0;
}

// ---- the multicast neighbour ------------------------------------------------

MulticastPeer::MulticastPeer(CastStream* stream, Neighbor* neighbor) : stream_(stream), neighbor_(neighbor) {
  // The peer holds its stream while the stream's tables hold the peer. That circle is broken by
  // close(), which has removeNeighbor take the peer out of the tables; dropping outside references
  // alone does not end either of them.
  stream_->retain();
  neighbor_->retain();
}

MulticastPeer::~MulticastPeer() {
  Object::releaseIfNotNull(controlOut_);
  Object::releaseIfNotNull(controlIn_);
  Object::releaseIfNotNull(dataOut_);
  Object::releaseIfNotNull(dataIn_);
  neighbor_->release();
  stream_->release();
}

// Opens the outgoing control flow once, tied to the neighbour's own control flow, and puts the
// options message on it first. It fails without harm while the neighbour has no incoming control
// flow or the stream has no id, and can then be called again; until it succeeds queueControl
// refuses every message.
bool MulticastPeer::openControlFlow() {
  if (controlOut_ != nullptr) return true;
  if (closed_ || neighbor_->controlIn() == nullptr) return false;
  const Data* options = stream_->optionsMessageBytes();
  if (options == nullptr) return false;
  PeerGroupsController* controller = stream_->peerGroup()->controller();
  SendFlow* flow = controller->openGroupFlow(PeerGroupsController::kStreamControlType, neighbor_->controlIn(),
                                             nullptr, 1, this);
  if (flow == nullptr) return false;
  flow->setKind(PeerGroupsController::kKindStreamControlOut);
  flow->setRateWindow(stream_->getFlowRateWindow());
  // Maps, masks and pulls queued to the neighbour are charged to it.
  flow->setAccount(neighbor_->account());
  if (!flow->queueMessage(options->bytes(), options->length(), nullptr)) {
    // The context is cleared before the close so that the flow no longer refers to this peer.
    // controlOut_ is still null here, which leaves a later call free to try again.
    flow->setContext(nullptr);
    flow->close();
    return false;
  }
  controlOut_ = static_cast<SendFlow*>(flow->retain());
  return true;
}

void MulticastPeer::attachControlIn(RecvFlow* flow) {
  // The first control flow wins. Being handed the same flow again changes nothing, while a
  // different one is closed and the attached flow stays.
  if (controlIn_ != nullptr) {
    if (flow != controlIn_) flow->close();
    return;
  }
  controlIn_ = static_cast<RecvFlow*>(flow->retain());
  flow->setKind(PeerGroupsController::kKindStreamControlOut);
  flow->setContext(this);
  flow->setRateWindow(stream_->getFlowRateWindow());
}

void MulticastPeer::attachDataIn(RecvFlow* flow) {
  if (dataIn_ != nullptr || stream_->isClosed() || closed_) {
    flow->close();
    return;
  }
  dataIn_ = static_cast<RecvFlow*>(flow->retain());
  flow->accept(kDataBuffer, this, 1);
  flow->setRateWindow(stream_->getFlowRateWindow());
}

bool MulticastPeer::queueControl(const Data& message, const std::int32_t* lifetime) {
  return controlOut_ != nullptr && controlOut_->queueMessage(message.bytes(), message.length(), lifetime);
}

void MulticastPeer::onControlMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0 || closed_) return;
  ReleasePool hold;
  // Handling a message can close this peer and drop the tables' references to it, so it keeps
  // itself alive until the function returns.
  hold.add(retain());
  const std::uint8_t* p = bytes + 1;
  const std::uint8_t* end = bytes + length;
  std::uint64_t value = 0;
  switch (bytes[0]) {
    case kAvailability: {
      // A map replaces the former one as a whole. A message with nothing after its type byte
      // therefore means that the neighbour holds nothing, and a number that cannot be decoded
      // leaves the set empty without telling the stream.
      peerHave_.removeAll();
      if (p < end) {
        const std::uint32_t used = RTMFPUtil::vluDecode(p, &value, end);
        if (used == 0) return;
        p += used;
        if (value != 0) {
          // At most H - 1 bits count, and never more than the message holds;
          // numbers older than the newest CastStream::kMaxFragments can never
          // be kept, so bits past them are not read.
          std::uint64_t bits = std::uint64_t(end - p) * 8;
          // With H = 10 and four map bytes, 32 bits are cut to 9: bit 0 stands for number 9 and
          // bit 8 for number 1. The cut keeps value - 1 - i from reaching 0 or wrapping round.
          if (bits > value - 1) bits = value - 1;
          if (bits > CastStream::kMaxFragments - 1) bits = CastStream::kMaxFragments - 1;
          // Lowest number first: each lands on top of the set, so a map of
          // scattered bits is read in linear time.
          for (std::uint64_t i = bits; i-- > 0;)
            if ((p[i / 8] >> (i % 8)) & 1) peerHave_.addIndex(value - 1 - i);
          peerHave_.addIndex(value);
        }
      }
      stream_->onNeighborAvailability(this, peerHave_);
      return;
    }
    case kPushMask:
      // The new mask replaces the old one and takes effect with the next fragment stored.
      // Fragments already held are not pushed because of it; the neighbour has to pull those.
      peerPushMask_.setBytes(p, std::uint32_t(end - p));
      return;
    case kFloor:
      if (RTMFPUtil::vluDecode(p, &value, end) == 0) return;
      onFloor(value);
      return;
    case kPull: {
      if (RTMFPUtil::vluDecode(p, &value, end) == 0) return;
      StreamFragment* fragment = stream_->fragmentFor(value, false);
      if (fragment == nullptr || fragment->fragmentBytes() == nullptr) return;
      // A fragment still queued to the neighbour is not queued again.
      if (dataOut_ != nullptr && dataOut_->getBufferedSize() != 0 && queuedFragments_.count(value) != 0) return;
      sendFragment(fragment);
      stream_->bytesRequestedByPeers += fragment->fragmentBytes()->length();
      ++stream_->fragmentsRequestedByPeers;
      return;
    }
    default:
      return;
  }
}

void MulticastPeer::onDataMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (closed_) return;
  ReleasePool hold;
  hold.add(retain());
  stream_->onFragmentMessage(this, bytes, length, nullptr);
}

// Writes the type byte, the highest number held, then one bit for each number below it. Held
// numbers 5, 7 and 10 give a highest of 10 and a map of five bits: 7 is bit 2 and 5 is bit 4, as
// 10 - 1 - 7 = 2 and 10 - 1 - 5 = 4. A lone number is sent without a map, and an empty set as the
// type byte alone.
bool MulticastPeer::buildAvailability(const IndexSet& held, Data* out) const {
  IndexSet copy;
  if (!copy.addIndexSet(&held) || !copy.removeRange(0, peerFloor_)) return false;
  if (!out->appendBytes(&kAvailability, 1)) return false;
  if (copy.isEmpty()) return true;
  const std::uint64_t highest = copy.lastIndex();
  if (!RTMFPUtil::appendVLU(highest, out)) return false;
  copy.removeIndex(highest);
  // Leaves at most kMapSpan numbers below the highest, which bounds the length of the map however
  // far apart the held numbers lie.
  if (highest - 1 > kMapSpan) copy.removeRange(0, highest - 1 - kMapSpan);
  if (copy.isEmpty()) return true;
  const std::uint64_t lowest = copy.firstIndex();
  // The map reaches only as far down as the lowest number left, so that lowest number takes the
  // last bit and no run of zero bits follows it.
  const std::uint32_t bits = std::uint32_t(highest - 1 - lowest + 1);
  struct Marks {
    RTMFPUtil::BitVector map;
    std::uint64_t highest;
  } marks{RTMFPUtil::BitVector(bits), highest};
  copy.enumerateIndices(
      [](std::uint64_t n, void* context) {
        auto* m = static_cast<Marks*>(context);
        m->map.setBit(true, std::uint32_t(m->highest - 1 - n));
        return true;
      },
      &marks);
  const RTMFPUtil::BitVector& map = marks.map;
  return out->appendBytes(map.bytes(), map.byteLength());
}

bool MulticastPeer::sendAvailability(const IndexSet& held, std::uint64_t storedCount) {
  // storedCount grows with each fragment stored, so an equal count means that the neighbour has
  // already been told of everything. If building or queueing fails the count is left alone, and
  // the next availability pass tries again.
  if (controlOut_ == nullptr || lastAvailabilityCount_ >= storedCount) return false;
  Data message;
  if (!buildAvailability(held, &message) || !queueControl(message, nullptr)) return false;
  lastAvailabilityCount_ = storedCount;
  mapQueued_ = true;
  return true;
}

// A floor asks for a fresh map. Building one walks what the stream holds:
// a floor that comes while a map is still queued, or within an
// availability period of the last it had built, only marks the map due for
// the availability timer.
void MulticastPeer::onFloor(std::uint64_t floor) {
  peerFloor_ = floor;
  // Forgetting the last count makes the next sendAvailability go out even if nothing was stored
  // since, provided that the stream has stored anything at all.
  lastAvailabilityCount_ = 0;
  // The flow shows only whether anything at all is still buffered, so the map counts as queued
  // until the whole control flow has drained.
  if (controlOut_ != nullptr && controlOut_->getBufferedSize() == 0) mapQueued_ = false;
  const std::uint32_t now = stream_->peerGroup()->getInstance()->getCurrentTime();
  // The unsigned difference stays right when the clock wraps: a map sent at 0xFFFFFFF0 and a floor
  // arriving at 40 are 56 ms apart. floorMapSent_ is needed because lastFloorMap_ has no meaning
  // before the first such map.
  if (mapQueued_ || (floorMapSent_ && now - lastFloorMap_ < stream_->getAvailabilityUpdatePeriod())) {
    stream_->wakeAvailability();
    return;
  }
  if (sendAvailability(stream_->held(), stream_->storedCount())) {
    floorMapSent_ = true;
    lastFloorMap_ = now;
  }
}

bool MulticastPeer::sendPushMask() {
  Data message;
  return message.appendBytes(&kPushMask, 1) && message.appendBytes(ourPushMask_.bytes(), ourPushMask_.byteLength()) &&
         queueControl(message, nullptr);
}

// Asks the neighbour to push one eighth of the stream: residue 13 sets bit 5, which covers
// fragments 5, 13, 21 and so on. The whole mask is sent each time. False also means that the bit
// was already set, which tells onPushRequestTimer to try the next neighbour.
bool MulticastPeer::requestPush(std::uint32_t residue) {
  const std::uint32_t bit = residue % 8;
  if (ourPushMask_.getBit(bit) || controlOut_ == nullptr) return false;
  ourPushMask_.setBit(true, bit);
  return sendPushMask();
}

// Withdraws the entire residue class of the number, not just that fragment: cancelling for 13 also
// ends pushes of 21 and 29 from this neighbour. Nothing is sent if the bit was not set.
bool MulticastPeer::cancelPush(std::uint64_t number) {
  const std::uint32_t bit = std::uint32_t(number % 8);
  if (!ourPushMask_.getBit(bit)) return false;
  ourPushMask_.setBit(false, bit);
  return sendPushMask();
}

bool MulticastPeer::sendPullRequest(StreamFragment* fragment, std::int32_t timeoutMs) {
  Data message;
  if (!message.appendBytes(&kPull, 1) || !RTMFPUtil::appendVLU(fragment->number, &message)) return false;
  const std::int32_t lifetime[2] = {timeoutMs, -1};
  if (!queueControl(message, lifetime)) return false;
  // The request may wait in the queue for timeoutMs before it expires, and two retransmission
  // time-outs are added for the exchange itself. With 500 ms and an RTO of 250 ms the neighbour
  // has 1000 ms to answer. controlOut_ cannot be null here, since queueControl has just succeeded.
  const std::int32_t timeout = timeoutMs + 2 * std::int32_t(controlOut_->getSessionRTO());
  return fragment->startRequest(timeout, this);
}

void MulticastPeer::sendFragment(StreamFragment* fragment) {
  if (closed_ || controlIn_ == nullptr || fragment->fragmentBytes() == nullptr) return;
  // The data flow is opened with the first fragment to be sent and is tied to the neighbour's
  // incoming control flow, so nothing can be sent before attachControlIn has run.
  if (dataOut_ == nullptr) {
    PeerGroupsController* controller = stream_->peerGroup()->controller();
    dataOut_ = controller->openGroupFlow(PeerGroupsController::kStreamDataType, controlIn_, nullptr, 1, this);
    if (dataOut_ == nullptr) return;
    dataOut_->retain();
    dataOut_->setKind(PeerGroupsController::kKindStreamData);
    dataOut_->setRateWindow(stream_->getFlowRateWindow());
    // Pushes and answers to pulls queued to the neighbour are charged to it.
    dataOut_->setAccount(neighbor_->account());
  }
  // An empty buffer means that no fragment is waiting any more, whether sent or expired, so the
  // set is cleared as a whole. Without this a fragment sent once could later be refused to a pull
  // as still queued.
  if (dataOut_->getBufferedSize() == 0) queuedFragments_.clear();
  std::uint8_t flags = std::uint8_t(fragment->control());
  // The remaining count is written only if it is not 0, and the flag tells the receiver whether to
  // read it. The layout is flags, number, optional count and payload, just as onFragmentMessage
  // reads it.
  if (fragment->controlValue() != 0) flags |= CastStream::kHasRemaining;
  Data message;
  if (!message.appendBytes(&flags, 1) || !RTMFPUtil::appendVLU(fragment->number, &message)) return;
  if ((flags & CastStream::kHasRemaining) != 0 && !RTMFPUtil::appendVLU(fragment->controlValue(), &message)) return;
  if (!message.appendData(fragment->fragmentBytes())) return;
  // A fragment that cannot leave within the smoothed round trip plus a second is given up, as the
  // neighbour can pull it again. The end-of-stream fragment gets no lifetime and stays queued.
  const std::int32_t lifetime[2] = {std::int32_t(dataOut_->getSessionSmoothedRTT()) + 1000, -1};
  const bool reliable = (flags & CastStream::kEndOfStream) != 0;
  if (dataOut_->queueMessage(message.bytes(), message.length(), reliable ? nullptr : lifetime))
    queuedFragments_.insert(fragment->number);
}

bool MulticastPeer::wantsPush(std::uint64_t number) const {
  // The mask repeats over its own length: with 8 bits, number 21 looks at bit 5. The length is
  // tested before the modulo, since a neighbour that has sent no mask, or an empty one, would
  // cause a division by zero.
  const std::uint32_t bits = peerPushMask_.length();
  return number >= peerFloor_ && !peerHave_.containsIndex(number) && bits != 0 &&
         peerPushMask_.getBit(std::uint32_t(number % bits));
}

std::uint32_t MulticastPeer::roundTripTime() const {
  return controlOut_ != nullptr ? controlOut_->getSessionSmoothedRTT() : kNoRoundTrip;
}

double MulticastPeer::dataOutRate() const { return rateOf(dataOut_); }
double MulticastPeer::controlOutRate() const { return rateOf(controlOut_); }
double MulticastPeer::dataInRate() const { return rateOf(dataIn_); }
double MulticastPeer::controlInRate() const { return rateOf(controlIn_); }

void MulticastPeer::close() {
  if (closed_) return;
  // Set before anything is torn down, so that a call coming back in from a closing flow finds the
  // peer closed and returns at once.
  closed_ = true;
  ReleasePool hold;
  hold.add(retain());
  // Each slot is emptied before its flow is closed, so code that runs during the close sees no
  // flow rather than one half closed. The peer's reference is released last.
  const auto drop = [](auto*& slot) {
    if (slot == nullptr) return;
    auto* flow = slot;
    slot = nullptr;
    flow->setContext(nullptr);
    flow->close();
    flow->release();
  };
  drop(controlOut_);
  drop(controlIn_);
  drop(dataOut_);
  drop(dataIn_);
  // Comes last because it takes the peer out of the stream's tables; from then on only the hold
  // above is sure to keep the peer alive.
  stream_->removeNeighbor(this, neighbor_);
}

// ---- the stream -------------------------------------------------------------

CastStream::CastStream(PeerGroup* group) : MulticastStream(group) { pushResidue_ = random() % 8; }

// remove() has normally done this already. Both calls can be repeated: stopped slots are null and
// releaseOpener clears its account on the first call.
CastStream::~CastStream() {
  stopAllTimers();
  releaseOpener();
  Object::releaseIfNotNull(streamId_);
}

PeerGroup* CastStream::peerGroup() const { return static_cast<PeerGroup*>(group()); }
std::uint32_t CastStream::now() const { return group()->getInstance()->getCurrentTime(); }
std::uint32_t CastStream::random() const { return peerGroup()->controller()->random(); }

bool CastStream::setStreamId(Data* id) {
  if (streamId_ != nullptr || id == nullptr) return false;
  streamId_ = static_cast<Data*>(id->retain());
  return true;
}

Timer* CastStream::startTimer(Timer** slot, std::int32_t delay,
                              void (*function)(Timer*, std::uint32_t, Object*)) {
  // Each slot has at most one timer. Starting it again only moves its fire time, counted from now.
  if (*slot != nullptr) {
    (*slot)->setFireTime(now() + std::uint32_t(delay));
    return *slot;
  }
  // Kept periodic so that the pointer stays valid; each action sets the
  // next fire time or stops the timer.
  *slot = group()->getInstance()->scheduleTimer(delay, 0x3fffffff, function, this, false);
  return *slot;
}

void CastStream::stopTimer(Timer** slot) {
  if (*slot == nullptr) return;
  // The slot is emptied before the cancel, so a null slot reliably means that no timer runs and
  // startTimer may make a new one.
  Timer* timer = *slot;
  *slot = nullptr;
  timer->cancel();
}

// Makes a running timer due at once. The setters use it so that a new period counts straight away
// instead of after a fire time worked out from the old one; with no timer running, the new value
// is simply read when one starts.
void CastStream::fireNow(Timer* timer) {
  if (timer != nullptr) timer->setFireTime(timer->timerList() != nullptr ? timer->timerList()->getCurrentTime() : 0);
}

void CastStream::stopAllTimers() {
  for (Timer** slot : {&windowTimer_, &relayTimer_, &fetchTimer_, &availabilityTimer_, &pushRequestTimer_,
                       &removalTimer_, &idleTimer_})
    stopTimer(slot);
}

void CastStream::setWindowDuration(std::uint32_t ms) {
  windowDurationMs_ = clampPeriod(ms, kMinWindowMs);
  fireNow(windowTimer_);
}
void CastStream::setRelayMargin(std::uint32_t ms) {
  relayMarginMs_ = clampPeriod(ms, 0);
  fireNow(relayTimer_);
}
void CastStream::setIdleTimeout(std::uint32_t ms) {
  idleTimeoutMs_ = ms;
  fireNow(idleTimer_);
}
void CastStream::setAvailabilityUpdatePeriod(std::uint32_t ms) {
  availabilityPeriodMs_ = clampPeriod(ms, 1);
  fireNow(availabilityTimer_);
}
void CastStream::setFetchPeriod(std::uint32_t ms) {
  fetchPeriodMs_ = clampPeriod(ms, 1);
  fireNow(fetchTimer_);
}
void CastStream::setLossNotifyMargin(std::uint32_t ms) {
  lossNotifyMarginMs_ = ms;
  fireNow(fetchTimer_);
}

// Returns 0 when the fragment was stored and kept, 1 when it was not taken or was dropped again at
// once, and -1 when it was refused: too large, not paid for, below the window floor, or sent by a
// party to a stream that is published here.
int CastStream::addFragment(MulticastPeer* source, std::uint8_t flags, std::uint64_t number, std::uint32_t remaining,
                            const std::uint8_t* bytes, std::uint32_t length, RTMFPUtil::PartyAccount* payer) {
  if (source != nullptr) payer = source->neighbor()->account();
  // Fragments from a neighbour or the IP-multicast intake are held to the
  // stream's bounds and paid for by their party; the publisher's own and
  // the server's are trusted.
  const bool bounded = payer != nullptr;
  if (publisher_ && bounded) return -1;
  if (bounded && length > kMaxStoredBytes) return -1;
  ReleasePool hold;
  hold.add(retain());
  if (windowTimer_ == nullptr) startTimer(&windowTimer_, std::int32_t(windowDurationMs_), &windowTimerFired);
  if (relayTimer_ == nullptr)
    startTimer(&relayTimer_, std::int32_t(windowDurationMs_ + relayMarginMs_), &relayTimerFired);
  // A new record is made only when the party can pay for it and for its
  // payload: a record left without its payload would stand outside the
  // bounds below.
  StreamFragment* fragment = fragmentFor(number, false);
  if (fragment == nullptr && (payer == nullptr || payer->fits(std::uint64_t(kRecordCost) + length)))
    fragment = recordFor(number, payer);
  if (fragment == nullptr) return -1;
  // Making room further down can drop this very fragment from the store, so it is kept alive for
  // the comparison there.
  hold.add(fragment->retain());
  // Only a record still without payload is charged, so a repeated fragment costs nothing. If
  // another neighbour's map made the record, the sender of the payload takes over that charge as
  // well.
  if (fragment->fragmentBytes() == nullptr && !fragment->charge(payer, length)) return -1;
  if (!fragment->receiveData(source, flags, remaining, bytes, length)) {
    // A fragment that was not taken, from a neighbour that was not asked for it, must have been
    // pushed. Its residue class is cancelled there and the neighbour moves to the end of the push
    // request order, so that the same fragments do not keep arriving twice.
    if (!closed_ && source != nullptr && !fragment->askedNeighbors().contains(source)) {
      pushRequestOrder_.moveToBack(pushRequestOrder_.indexOfObject(source));
      source->cancelPush(number);
    }
    return 1;
  }
  storedBytes_ += length;
  // What parties send is bounded in records and bytes per stream whatever
  // window they set: the oldest records make room. A fragment below every
  // record held is the oldest itself and goes first, or a sender going
  // from the top down would pass the bound.
  if (bounded) {
    while (fragments_.count() > 1 &&
           (std::uint32_t(fragments_.count()) > kMaxFragments || storedBytes_ > kMaxStoredBytes)) {
      auto* oldest = static_cast<StreamFragment*>(fragments_.first());
      dropFragmentsThrough(oldest->number);
      if (oldest == fragment) return 1;
    }
  }
  ++storedCount_;
  pushRequestPending_ = true;
  held_.addIndex(number);
  lastFragmentTime_ = now();
  if (number > highestSeen_) highestSeen_ = number;
  if (availabilityTimer_ == nullptr)
    startTimer(&availabilityTimer_, std::int32_t(availabilityPeriodMs_), &availabilityTimerFired);
  // Neighbours are attached only once there is a fragment or a map to talk about, and before the
  // push, so that the first fragment can already reach them.
  attachNeighbors();
  pushFragment(fragment);
  if (open_)
    if (IGroupAPIAdapter* adapter = peerGroup()->apiAdapter()) adapter->onStreamFragment(this, context_, number);
  onFragmentStored(fragment);
  return 0;
}

// Decodes flags, number, optional remaining count and payload, and passes them to addFragment,
// whose result it returns. A message cut short within its header gives -1.
int CastStream::onFragmentMessage(MulticastPeer* source, const std::uint8_t* bytes, std::uint32_t length,
                                  std::uint64_t* numberOut, RTMFPUtil::PartyAccount* payer) {
  if (length == 0) return -1;
  const std::uint8_t* p = bytes + 1;
  const std::uint8_t* end = bytes + length;
  const std::uint8_t flags = bytes[0];
  std::uint64_t number = 0;
  std::uint32_t used = RTMFPUtil::vluDecode(p, &number, end);
  if (used == 0) return -1;
  p += used;
  std::uint64_t remaining = 0;
  if ((flags & kHasRemaining) != 0) {
    used = RTMFPUtil::vluDecode(p, &remaining, end);
    if (used == 0) return -1;
    p += used;
  }
  if (numberOut != nullptr) *numberOut = number;
  // Neither a number 0 nor a count past 32 bits names a real fragment.
  if (number == 0 || remaining > 0xFFFFFFFFu) return -1;
  // The window moves to the number after a message's last fragment: a
  // number so high that this would wrap round is no fragment of a real
  // stream.
  if (number > ~std::uint64_t(0) - 1 - remaining) return -1;
  // The count travels as its own argument from here on, so its flag is taken out of the stored
  // control bits; sendFragment sets it anew when it relays the fragment.
  return addFragment(source, flags & std::uint8_t(~kHasRemaining), number, std::uint32_t(remaining), p,
                     std::uint32_t(end - p), payer);
}

void CastStream::addServerAvailability(std::uint64_t number) {
  if (!open_) return;
  IndexSet set;
  set.addIndex(number);
  // With no peer given, the record is charged to nobody and gets no holder.
  onNeighborAvailability(nullptr, set);
}

// Finds a record or makes an empty one at its place in number order. Creation is refused below
// windowFloor_ and on a closed stream, which keeps dropped numbers from coming back.
StreamFragment* CastStream::fragmentFor(std::uint64_t number, bool create) {
  const auto known = fragmentIndex_.lower_bound(number);
  if (known != fragmentIndex_.end() && known->first == number) return known->second;
  if (!create || number < windowFloor_ || closed_) return nullptr;
  auto* fragment = new StreamFragment(this, number, now());
  std::int32_t node;
  // lower_bound gives the first record above the number, so the one before it is the place to
  // insert after. With records 3 and 8, number 5 finds 8 and goes behind 3. This avoids a walk
  // along the list.
  if (known == fragmentIndex_.begin())
    node = fragments_.prepend(fragment);
  else
    node = fragments_.insertAfter(fragment, std::prev(known)->second->listNode);
  // The list now holds the record, and if the insertion failed this release frees it. The index
  // entry takes no reference, so whoever drops a record from the list must drop it from the index
  // too.
  fragment->release();
  if (node <= 0) return nullptr;
  fragment->listNode = node;
  fragmentIndex_.emplace_hint(known, number, fragment);
  pushRequestPending_ = true;
  return fragment;
}

StreamFragment* CastStream::recordFor(std::uint64_t number, RTMFPUtil::PartyAccount* payer) {
  if (StreamFragment* known = fragmentFor(number, false)) return known;
  // Tested before the record exists, so that a party without means leaves no unpaid record behind
  // and the charge below can go through.
  if (payer != nullptr && !payer->fits(kRecordCost)) return nullptr;
  StreamFragment* made = fragmentFor(number, true);
  if (made != nullptr) made->charge(payer, kRecordCost);
  return made;
}

bool CastStream::chargeOpener(RTMFPUtil::PartyAccount* opener) {
  // A stream has at most one opener. Further calls succeed without a charge, and the first opener
  // stays liable until releaseOpener.
  if (opener == nullptr || opener_ != nullptr) return true;
  if (!opener->tryCharge(kStreamCost)) return false;
  opener_ = static_cast<RTMFPUtil::PartyAccount*>(opener->retain());
  ++opener_->streamsOpened;
  return true;
}

void CastStream::releaseOpener() {
  if (opener_ == nullptr) return;
  // The field is cleared first, so the refund and the count are undone just once although both
  // remove() and the destructor come here.
  RTMFPUtil::PartyAccount* opener = std::exchange(opener_, nullptr);
  --opener->streamsOpened;
  opener->refund(kStreamCost);
  opener->release();
}

void CastStream::wakeAvailability() {
  if (!closed_ && availabilityTimer_ == nullptr && !held_.isEmpty())
    startTimer(&availabilityTimer_, std::int32_t(availabilityPeriodMs_), &availabilityTimerFired);
}

// Offers a fragment that has just been stored to the neighbours whose push mask covers it and
// whose map does not show it yet. The payload must be present, since its length is counted; a
// limit of 0 turns pushing off.
void CastStream::pushFragment(StreamFragment* fragment) {
  if (pushNeighborLimit_ == 0) return;
  std::uint32_t pushed = 0;
  for (std::int32_t node = pushOrder_.nextIndex(0); node > 0; node = pushOrder_.nextIndex(node)) {
    auto* peer = static_cast<MulticastPeer*>(pushOrder_.objectAt(node));
    if (!peer->wantsPush(fragment->number)) continue;
    peer->sendFragment(fragment);
    bytesPushedToPeers += fragment->fragmentBytes()->length();
    ++fragmentsPushedToPeers;
    if (++pushed > pushNeighborLimit_) break;
  }
}

MulticastPeer* CastStream::neighborFor(Neighbor* neighbor, bool create) {
  if (auto* known = static_cast<MulticastPeer*>(neighbors_.valueForKey(neighbor))) return known;
  if (!create || closed_) return nullptr;
  auto* peer = new MulticastPeer(this, neighbor);
  ReleasePool hold;
  // The pool takes over the reference from construction. After this function the peer lives by the
  // references of the tables it is entered in.
  hold.add(peer);
  if (!neighbors_.setValueForKey(peer, neighbor)) return nullptr;
  pushOrder_.append(peer);
  availabilityOrder_.append(peer);
  // New neighbours go to the front of the request and pull orders and so are asked first, but to
  // the back of the push and availability orders.
  pushRequestOrder_.prepend(peer);
  pullOrder_.prepend(peer);
  // The flow has to come before the map, as sendAvailability does nothing without it. If it cannot
  // be opened yet, the peer stays in the tables all the same.
  peer->openControlFlow();
  peer->sendAvailability(held_, storedCount_);
  return peer;
}

void CastStream::addNeighbor(Neighbor* neighbor) {
  if (!closed_ && neighborsAttached_) neighborFor(neighbor, true);
}

void CastStream::attachNeighbors() {
  if (neighborsAttached_ || closed_) return;
  // Set before the loop because addNeighbor ignores neighbours while it is false. Afterwards
  // neighbours that join later come in through addNeighbor one at a time.
  neighborsAttached_ = true;
  const RTMFPUtil::List& ring = peerGroup()->ringNeighbors();
  // Attaching opens flows and may change the ring, so the walk goes over a copy that holds its
  // neighbours.
  RTMFPUtil::List copy(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  copy.appendList(&ring);
  for (std::int32_t node = copy.nextIndex(0); node > 0; node = copy.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(copy.objectAt(node));
    if (neighbor->isConnected()) addNeighbor(neighbor);
  }
}

void CastStream::closeNeighbor(Neighbor* neighbor) {
  if (auto* peer = static_cast<MulticastPeer*>(neighbors_.valueForKey(neighbor))) peer->close();
}

void CastStream::removeNeighbor(MulticastPeer* peer, Neighbor* neighbor) {
  ReleasePool hold;
  hold.add(peer->retain());
  hold.add(retain());
  RTMFPUtil::List records(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  records.appendList(&fragments_);
  for (std::int32_t node = records.nextIndex(0); node > 0; node = records.nextIndex(node)) {
    auto* fragment = static_cast<StreamFragment*>(records.objectAt(node));
    // Its pending pull times out now, so that it is asked of another.
    if (fragment->askedNeighbor() == peer) fireNow(fragment->requestTimer());
    // A closed peer no longer counts as a source of the fragment. If it was the last holder, a
    // later map that names the number can start the fetch timer again.
    const_cast<RTMFPUtil::Set&>(fragment->holders()).removeIdentical(peer);
  }
  // The entry goes only if it still names this peer, so a newer peer made for the same neighbour
  // is left in place.
  if (neighbors_.valueForKey(neighbor) == peer) neighbors_.removeValueForKey(neighbor);
  for (RTMFPUtil::List* list : {&pushOrder_, &pushRequestOrder_, &pullOrder_, &availabilityOrder_})
    list->remove(list->indexOfObject(peer));
  fireNow(pushRequestTimer_);
}

namespace {

struct RateSum {
  double (MulticastPeer::*rate)() const;
  double total = 0;
};

double sumRates(const RTMFPUtil::Dictionary& peers, double (MulticastPeer::*rate)() const) {
  RateSum sum{rate};
  peers.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* s = static_cast<RateSum*>(context);
        s->total += (static_cast<MulticastPeer*>(value)->*(s->rate))();
        return true;
      },
      &sum);
  return sum.total;
}

}  // namespace

double CastStream::dataOutRate() const { return sumRates(neighbors_, &MulticastPeer::dataOutRate); }
double CastStream::controlOutRate() const { return sumRates(neighbors_, &MulticastPeer::controlOutRate); }
double CastStream::dataInRate() const { return sumRates(neighbors_, &MulticastPeer::dataInRate); }
double CastStream::controlInRate() const { return sumRates(neighbors_, &MulticastPeer::controlInRate); }

void CastStream::closeAllNeighbors() {
  // Each close() takes its peer out of pushOrder_, so the walk needs a copy of its own.
  RTMFPUtil::List all(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  all.appendList(&pushOrder_);
  forEachPeer(all, [](MulticastPeer* peer) { peer->close(); });
}

// Builds the message on first use and hands out the same bytes while optionsReady_ is set. A
// stream without an id has no message yet, which also holds back every control flow.
const Data* CastStream::optionsMessageBytes() {
  if (optionsReady_) return &optionsMessage_;
  if (streamId_ == nullptr) return nullptr;
  const std::uint32_t before = optionsMessage_.length();
  if (before == 0 && !optionsMessage_.appendBytes(&MulticastPeer::kOptions, 1)) return nullptr;
  Data vlu;
  auto vluOption = [&](std::uint64_t type, std::uint64_t value) {
    vlu.setLength(0);
    return RTMFPUtil::appendVLU(value, &vlu) && RTMFPUtil::appendOption(type, vlu.bytes(), vlu.length(), &optionsMessage_);
  };
  const bool ok = RTMFPUtil::appendOption(1, streamId_->bytes(), streamId_->length(), &optionsMessage_) &&
                  (pushNeighborLimit_ == 0 || RTMFPUtil::appendOption(2, nullptr, 0, &optionsMessage_)) &&
                  (availabilitySendToAll_ == 0 || RTMFPUtil::appendOption(6, nullptr, 0, &optionsMessage_)) &&
                  vluOption(3, windowDurationMs_) && vluOption(4, idleTimeoutMs_) &&
                  vluOption(5, availabilityPeriodMs_) && vluOption(7, fetchPeriodMs_);
  if (!ok) {
    // Cuts off whatever was appended before the failure, so that the next attempt does not repeat
    // options.
    optionsMessage_.setLength(before);
    return nullptr;
  }
  optionsReady_ = true;
  return &optionsMessage_;
}

// Makes a record for each number a neighbour holds, notes the neighbour as a holder and starts the
// fetch timer when something is missing. A null peer stands for availability told by the server.
void CastStream::onNeighborAvailability(MulticastPeer* peer, const IndexSet& have) {
  IndexSet copy;
  copy.addIndexSet(&have);
  if (windowFloor_ > 0) copy.removeRange(0, windowFloor_ - 1);
  if (copy.isEmpty()) return;
  attachNeighbors();
  // A map names at most 8193 numbers, but a hostile one may name any: only
  // the newest kMaxFragments of them can ever be kept, so older numbers get
  // no record at all.
  const std::uint64_t highest = copy.lastIndex();
  if (highest > kMaxFragments) copy.removeRange(0, highest - kMaxFragments);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  copy.enumerateRanges(
      [](std::uint64_t start, std::uint64_t end, void* context) {
        static_cast<std::vector<std::pair<std::uint64_t, std::uint64_t>>*>(context)->emplace_back(start, end);
        return true;
      },
      &ranges);
  // Goes from the newest number down. When the neighbour's account runs out the walk stops, and
  // the numbers left without a record are the oldest ones.
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    bool stop = false;
    // The loop ends by the break at the range's first number, not by a condition: with a range
    // starting at 0, an unsigned number >= 0 would always hold and the decrement would wrap round.
    for (std::uint64_t number = range->second;; --number) {
      // Each record a map makes is paid for by the neighbour that sent it.
      StreamFragment* fragment = recordFor(number, peer != nullptr ? peer->neighbor()->account() : nullptr);
      if (fragment == nullptr) {
        stop = true;
        break;
      }
      if (number > highestSeen_) highestSeen_ = number;
      if (!publisher_ && fetchTimer_ == nullptr && number >= windowFloor_ && fragment->fragmentBytes() == nullptr &&
          fragment->holders().count() == 0)
        startTimer(&fetchTimer_, std::int32_t(fetchPeriodMs_) - kFetchSlack, &fetchTimerFired);
      if (peer != nullptr) const_cast<RTMFPUtil::Set&>(fragment->holders()).add(peer);
      if (number == range->first) break;
    }
    if (stop) break;
  }
  if (highestSeen_ > kMaxFragments && std::uint32_t(fragments_.count()) > kMaxFragments)
    dropFragmentsThrough(highestSeen_ - kMaxFragments);
}

void CastStream::onFragmentsAvailable(MulticastNeighbor* neighbor, const IndexSet* set) {
  if (set != nullptr) onNeighborAvailability(static_cast<MulticastPeer*>(neighbor), *set);
}

void CastStream::onRequestAnswered(MulticastData*, MulticastNeighbor* neighbor) {
  // A neighbour that answers moves to the front and is asked first next time; one that times out
  // goes to the back.
  if (!closed_) pullOrder_.moveToFront(pullOrder_.indexOfObject(neighbor));
}

void CastStream::onRequestTimedOut(MulticastData* record, MulticastNeighbor* neighbor) {
  if (closed_) return;
  auto* peer = static_cast<MulticastPeer*>(neighbor);
  if (peer != nullptr && !peer->isClosed()) pullOrder_.moveToBack(pullOrder_.indexOfObject(peer));
  auto* fragment = static_cast<StreamFragment*>(record);
  // The request has ended, so pull() can ask another neighbour. A fragment the window has passed
  // is not worth asking for again.
  if (fragment->number >= windowFloor_) pull(fragment, now());
}

// Asks the first suitable neighbour in pullOrder_, or gives the fragment up for good if there is
// none or too little time is left. For a record made at 10000 with a window of 8000 and a margin
// of 1000, the deadline is 18000 and neighbours are asked until 17000.
void CastStream::pull(StreamFragment* fragment, std::uint32_t time) {
  if (fragment->fragmentBytes() != nullptr || fragment->askedNeighbor() != nullptr || fragment->givenUp) return;
  const std::uint32_t deadline = fragment->createdTime + windowDurationMs_;
  if (RTMFPUtil::timeIsBefore(time, deadline - lossNotifyMarginMs_)) {
    for (std::int32_t node = pullOrder_.nextIndex(0); node > 0; node = pullOrder_.nextIndex(node)) {
      auto* peer = static_cast<MulticastPeer*>(pullOrder_.objectAt(node));
      // A neighbour whose answer would come too late is passed over: at 16900 with a deadline of
      // 18000, a round trip of 1200 ms ends at 18100. So is one whose map does not name the
      // fragment.
      if (!RTMFPUtil::timeIsBefore(time + peer->roundTripTime(), deadline) || !peer->peerHave().containsIndex(fragment->number))
        continue;
      if (peer->sendPullRequest(fragment, kPullTimeout)) {
        // Moving the neighbour to the back at once spreads the pulls of one pass over several
        // neighbours.
        pullOrder_.moveToBack(node);
        return;
      }
    }
  }
  fragment->givenUp = true;
  if (open_ && lossNotifyMarginMs_ != 0)
    if (RecvCast* recv = asRecvCast())
      if (IGroupAPIAdapter* adapter = peerGroup()->apiAdapter())
        adapter->onStreamFragmentLost(recv, context_, fragment->number);
}

void CastStream::startPushRequests() {
  pushRequestPending_ = true;
  if (pushRequestTimer_ == nullptr) startTimer(&pushRequestTimer_, kPushRequestPeriod, &pushRequestTimerFired);
}

void CastStream::scheduleRemoval() {
  if (removalTimer_ == nullptr) startTimer(&removalTimer_, kRemovalDelay, &removalTimerFired);
}

void CastStream::closeFlowsAndRecords() {
  // The peers go first, since removeNeighbor still walks the records to clear their holders and
  // pending requests.
  closeAllNeighbors();
  fragments_.removeAll();
  fragmentIndex_.clear();
  storedBytes_ = 0;
}

// The stream is marked closed and its timers are stopped before the peers are closed, so nothing
// that happens during the closing can start a timer or a pull again. The hold covers removeStream,
// which may drop the last reference from outside.
void CastStream::remove() {
  ReleasePool hold;
  hold.add(retain());
  closed_ = true;
  open_ = false;
  stopAllTimers();
  closeFlowsAndRecords();
  releaseOpener();
  if (streamId_ != nullptr) peerGroup()->removeStream(streamId_, this);
}

// Drops the records up to and including the number and moves both floors to the first record left.
// With records 5, 9 and 12, a call with 9 drops two and sets the store floor to 12; with none left
// it would be 10.
void CastStream::dropFragmentsThrough(std::uint64_t number) {
  while (auto* first = static_cast<StreamFragment*>(fragments_.first())) {
    storeFloor_ = first->number;
    if (first->number > number) break;
    // Marks the record as unlinked for those that still hold it, such as the list copy in
    // onFetchTimer, which skips it by this sign.
    first->listNode = -1;
    if (first->fragmentBytes() != nullptr) storedBytes_ -= first->fragmentBytes()->length();
    held_.removeIndex(first->number);
    // The number is copied because removeFirst may free the record.
    const std::uint64_t gone = first->number;
    fragmentIndex_.erase(gone);
    fragments_.removeFirst();
    storeFloor_ = gone + 1;
  }
  // Everything through `number` is gone: the store starts after it.
  if (storeFloor_ <= number) storeFloor_ = number + 1;
  if (windowFloor_ < storeFloor_) windowFloor_ = storeFloor_;
}

// Moves the window floor up one record at a time and calls onFragmentStored at each stop. From
// floor 3 to 9 with records 4, 7 and 9 it stops at 3, 4, 7 and 9; gaps without records are skipped
// in one step.
void CastStream::advanceWindowTo(std::uint64_t number) {
  for (;;) {
    onFragmentStored(nullptr);
    if (windowFloor_ >= number) return;
    ++windowFloor_;
    // The first record at or above the new floor, found through the index
    // so that a long walk over a full store stays linear.
    const auto found = fragmentIndex_.lower_bound(windowFloor_);
    windowFloor_ = found == fragmentIndex_.end() || found->first > number ? number : found->first;
  }
}

// ---- timers -----------------------------------------------------------------

#define STREAM_TIMER(name, method)                                             \
  void CastStream::name(Timer*, std::uint32_t, Object* context) {             \
    auto* stream = static_cast<CastStream*>(context);                          \
    ReleasePool hold;                                                          \
    hold.add(stream->retain());                                                \
    stream->method();                                                          \
  }
// Each of these turns the timer's context back into the stream and holds it, as the action may
// drop the last other reference. The removal timer calls remove() directly, which stops that timer
// along with the rest.
STREAM_TIMER(windowTimerFired, onWindowTimer)
STREAM_TIMER(relayTimerFired, onRelayTimer)
STREAM_TIMER(fetchTimerFired, onFetchTimer)
STREAM_TIMER(availabilityTimerFired, onAvailabilityTimer)
STREAM_TIMER(pushRequestTimerFired, onPushRequestTimer)
STREAM_TIMER(removalTimerFired, remove)
#undef STREAM_TIMER

void CastStream::onWindowTimer() {
  if (closed_) return stopTimer(&windowTimer_);
  const std::uint32_t time = now();
  const std::uint32_t start = time - windowDurationMs_;
  std::uint32_t t = time;
  // Walks from the highest number down to the first payload older than the window and moves the
  // floor there. With a window of 5000 at time 20000, fragments 12, 11 and 10 made at 18000, 16000
  // and 14000 put the floor at 10, and the timer fires next at 21000, when 11 is due.
  for (std::int32_t node = fragments_.previousIndex(0); node > 0; node = fragments_.previousIndex(node)) {
    auto* fragment = static_cast<StreamFragment*>(fragments_.objectAt(node));
    if (fragment->fragmentBytes() == nullptr) continue;
    if (RTMFPUtil::timeIsBefore(start, fragment->createdTime)) {
      t = fragment->createdTime;
      continue;
    }
    advanceWindowTo(fragment->number);
    break;
  }
  // The slot is read again because advanceWindowTo calls onFragmentStored, in which the stream may
  // have been removed and its timers stopped.
  if (windowTimer_ != nullptr) windowTimer_->setFireTime(t + windowDurationMs_);
}

void CastStream::onRelayTimer() {
  if (closed_) return stopTimer(&relayTimer_);
  const std::uint32_t time = now();
  const std::uint32_t start = time - windowDurationMs_ - relayMarginMs_;
  std::uint32_t t = time;
  for (std::int32_t node = fragments_.previousIndex(0); node > 0; node = fragments_.previousIndex(node)) {
    auto* fragment = static_cast<StreamFragment*>(fragments_.objectAt(node));
    // Only fragments the window has already reached may be dropped here, so the margin cannot take
    // one away before its turn. An end-of-stream fragment does not set off a drop by its own age.
    if (fragment->fragmentBytes() == nullptr || fragment->number > windowFloor_ ||
        (fragment->control() & kEndOfStream) != 0)
      continue;
    if (RTMFPUtil::timeIsBefore(start, fragment->createdTime)) {
      t = fragment->createdTime;
      continue;
    }
    dropFragmentsThrough(fragment->number);
    break;
  }
  if (relayTimer_ != nullptr) relayTimer_->setFireTime(t + windowDurationMs_ + relayMarginMs_);
}

void CastStream::onFetchTimer() {
  if (closed_) return stopTimer(&fetchTimer_);
  const std::uint32_t time = now();
  // At most one fetch period passes until the next run, or less if a record falls due earlier.
  std::uint32_t next = time + fetchPeriodMs_;
  bool keep = false;
  RTMFPUtil::List records(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  records.appendList(&fragments_);
  for (std::int32_t node = records.nextIndex(0); node > 0; node = records.nextIndex(node)) {
    auto* fragment = static_cast<StreamFragment*>(records.objectAt(node));
    // Skips what needs no pull: numbers behind the window, fragments received, given up or already
    // asked for, and records dropped while this pass was running.
    if (fragment->number < windowFloor_ || fragment->fragmentBytes() != nullptr || fragment->givenUp ||
        fragment->askedNeighbor() != nullptr || fragment->listNode < 0)
      continue;
    keep = true;
    // Due kFetchSlack before its fetch period is up, so that records heard
    // of close together go in one pass.
    const std::uint32_t due = fragment->createdTime + fetchPeriodMs_ - kFetchSlack;
    if (!RTMFPUtil::timeIsBefore(time, due))
      pull(fragment, time);
    else if (RTMFPUtil::timeIsBefore(due, next))
      next = due;
  }
  // keep says that something was still missing in this pass. Otherwise the timer stops, and the
  // next map that names an unknown fragment starts it again.
  if (keep && fetchTimer_ != nullptr && !closed_)
    fetchTimer_->setFireTime(next);
  else
    stopTimer(&fetchTimer_);
}

void CastStream::onAvailabilityTimer() {
  if (closed_ || held_.isEmpty()) return stopTimer(&availabilityTimer_);
  RTMFPUtil::List order(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  order.appendList(&availabilityOrder_);
  for (std::int32_t node = order.nextIndex(0); node > 0; node = order.nextIndex(node)) {
    auto* peer = static_cast<MulticastPeer*>(order.objectAt(node));
    // Neighbours without a control flow or already up to date are passed over and use up no turn.
    if (!peer->sendAvailability(held_, storedCount_)) continue;
    // Unless maps go to all, one neighbour is served in each period and then moves to the back, so
    // the others follow in turn. The timer stops once nobody is left to tell; the next stored
    // fragment or floor starts it again.
    if (availabilitySendToAll_ == 0) {
      availabilityOrder_.moveToBack(availabilityOrder_.indexOfObject(peer));
      if (availabilityTimer_ != nullptr) availabilityTimer_->setFireTime(now() + availabilityPeriodMs_);
      return;
    }
  }
  stopTimer(&availabilityTimer_);
}

void CastStream::onPushRequestTimer() {
  if (closed_) return stopTimer(&pushRequestTimer_);
  if (pushRequestPending_) {
    for (std::int32_t node = pushRequestOrder_.nextIndex(0); node > 0; node = pushRequestOrder_.nextIndex(node)) {
      auto* peer = static_cast<MulticastPeer*>(pushRequestOrder_.objectAt(node));
      // One residue is placed per run, with the first neighbour not yet asked for it. If none
      // takes it, the request stays pending and the same residue is tried on the next run.
      if (!peer->requestPush(pushResidue_)) continue;
      pushRequestPending_ = false;
      pushRequestOrder_.moveToBack(node);
      ++pushResidue_;
      break;
    }
  }
  // The random 0 to 99 ms keep streams that started together from sending their requests in step.
  if (pushRequestTimer_ != nullptr) pushRequestTimer_->setFireTime(now() + kPushRequestPeriod + random() % 100);
}

}  // namespace RTMFP
