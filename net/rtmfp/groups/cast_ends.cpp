// net/rtmfp/groups/cast_ends.cpp: the publishing end of a multicast stream
// (messages cut into fragments, keep-alives, the end-of-stream marker) and
// the receiving end (options from a neighbour, the start point of a late
// joiner, in-order reassembly and delivery, idle ending).
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/timer.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;
using RTMFPUtil::ReleasePool;
using RTMFPUtil::Timer;

namespace {
// Upper bound in milliseconds for the idle timeout that a neighbour's options may set.
constexpr std::uint32_t kMaxIdleTimeout = 450000;
}  // namespace

// ---- publishing ---------------------------------------------------------------

SendCast::SendCast(PeerGroup* group) : CastStream(group), lastWriteTime_(now()) {
  // The options message opens with its type byte, so setMetadata can append options straight
  // behind it, and RecvCast::initFromOptions checks for that byte first.
  optionsMessage_.appendBytes(&MulticastPeer::kOptions, 1);
  pushNeighborLimit_ = 4;
  availabilitySendToAll_ = 0;
  open_ = true;
  publisher_ = true;
}

SendCast::~SendCast() { stopTimer(&heartbeatTimer_); }

// Metadata goes in as option type 0, and only until the options message is marked ready; after
// that the call returns false and the message stays as it is.
bool SendCast::setMetadata(const std::uint8_t* bytes, std::uint32_t length) {
  return !optionsReady_ && RTMFPUtil::appendOption(0, bytes, length, &optionsMessage_);
}

// The publisher has nothing to reassemble, so its window floor simply follows the number of the
// fragment just stored.
void SendCast::onFragmentStored(StreamFragment* fragment) {
  if (fragment != nullptr) windowFloor_ = fragment->number;
}

// A neighbour cannot hold fragments that were not published yet. If the next number is 8, a map
// reaching 8 or more is ignored as a whole and the peer's push mask is cleared; a map ending at 7
// goes to the base class.
void SendCast::onNeighborAvailability(MulticastPeer* peer, const RTMFPUtil::IndexSet& have) {
  if (!have.isEmpty() && have.lastIndex() >= nextNumber_) {
    if (peer != nullptr) peer->clearPeerPushMask();
    return;
  }
  CastStream::onNeighborAvailability(peer, have);
}

bool SendCast::write(const std::uint8_t* bytes, std::uint32_t length) {
  if (!open_ || (bytes == nullptr && length != 0)) return false;
  // The extra reference keeps the stream alive until the function returns, even if a call made on
  // the way gives up the last other one.
  ReleasePool hold;
  hold.add(retain());
  attachNeighbors();
  // An empty message still takes one fragment, so the receiver sees it as a message of its own.
  const std::uint32_t count = length == 0 ? 1 : (length + kFragmentSize - 1) / kFragmentSize;
  // The remainder is spread over the fragments so that their sizes differ by at most one byte. If
  // a fragment held at most 4 bytes, 10 bytes would need 3 fragments, with base 3 and remainder 1,
  // and come out as 3, 3 and 4.
  const std::uint32_t base = length / count;
  const std::uint32_t rem = length % count;
  std::uint32_t accumulator = 0;
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Counts down to 0 at the last fragment. The receiver finds the end of a message by that zero
    // and, when it joins in the middle, uses the count to skip the rest.
    const std::uint32_t remaining = count - 1 - i;
    std::uint8_t flags = i == 0 ? kFirst : 0;
    if (remaining != 0) flags |= kHasRemaining;
    std::uint32_t size = length - offset;
    if (size > kFragmentSize) {
      size = base;
      if (accumulator + rem > count) {
        ++size;
        accumulator = accumulator + rem - count;
      } else {
        accumulator += rem;
      }
    }
    const std::uint64_t number = nextNumber_++;
    if (addFragment(nullptr, flags & std::uint8_t(~kHasRemaining), number, remaining, bytes + offset, size) < 0)
      return false;
    offset += size;
  }
  // The heartbeat begins with the first write, so a stream that has published nothing sends no
  // keep-alives.
  if (heartbeatPeriodMs_ != 0 && heartbeatTimer_ == nullptr)
    startTimer(&heartbeatTimer_, std::int32_t(heartbeatPeriodMs_), &heartbeatTimerFired);
  lastWriteTime_ = now();
  return true;
}

// A running timer is fired at once, so that its handler works out the next deadline with the new
// period, while period 0 stops it. Without a timer, one is started only if fragments were numbered
// before; otherwise the first write does it.
void SendCast::setHeartbeat(std::uint32_t periodMs, bool silent) {
  heartbeatPeriodMs_ = periodMs;
  heartbeatSilent_ = silent;
  if (heartbeatTimer_ != nullptr) {
    if (periodMs != 0)
      fireNow(heartbeatTimer_);
    else
      stopTimer(&heartbeatTimer_);
  } else if (periodMs != 0 && nextNumber_ > 1) {
    startTimer(&heartbeatTimer_, std::int32_t(periodMs), &heartbeatTimerFired);
  }
}

void SendCast::heartbeatTimerFired(Timer*, std::uint32_t, Object* context) {
  auto* stream = static_cast<SendCast*>(context);
  ReleasePool hold;
  hold.add(stream->retain());
  stream->onHeartbeatTimer();
}

void SendCast::onHeartbeatTimer() {
  if (!open_ || heartbeatPeriodMs_ == 0) return stopTimer(&heartbeatTimer_);
  const std::uint32_t time = now();
  // Writes do not touch the timer; it corrects itself when it fires. With a period of 1000, a last
  // write at 5400 and a firing at 6000, it is set to 6400 and nothing is sent.
  if (RTMFPUtil::timeIsBefore(time, lastWriteTime_ + heartbeatPeriodMs_)) {
    heartbeatTimer_->setFireTime(lastWriteTime_ + heartbeatPeriodMs_);
    return;
  }
  // The heartbeat is an empty message that is complete in one fragment. It takes a number like any
  // other, and receivers advance past it; the silent flag keeps them from handing it to the
  // application.
  addFragment(nullptr, heartbeatSilent_ ? kFirst | kSilent : kFirst, nextNumber_++, 0, nullptr, 0);
  lastWriteTime_ = time;
  // The timer is tested again because it may have been stopped during addFragment.
  if (heartbeatTimer_ != nullptr) heartbeatTimer_->setFireTime(time + heartbeatPeriodMs_);
}

void SendCast::close() {
  stopTimer(&heartbeatTimer_);
  if (!open_) return;
  ReleasePool hold;
  hold.add(retain());
  // Cleared before the last fragment is added, so a write arriving from within that call is
  // refused and nothing follows the end marker. It also makes a second close stop at the test
  // above.
  open_ = false;
  addFragment(nullptr, kFirst | kEndOfStream, nextNumber_++, 0, nullptr, 0);
  scheduleRemoval();
}

// ---- receiving ----------------------------------------------------------------

RecvCast::RecvCast(PeerGroup* group) : CastStream(group) {}

RecvCast::~RecvCast() { Object::releaseIfNotNull(metadata_); }

// Walks the options after the type byte until the list ends or a zero-length option appears. The
// result is true only if a stream id was among them; options read before a malformed one have
// already taken effect.
bool RecvCast::initFromOptions(const std::uint8_t* bytes, std::uint32_t length) {
  if (bytes == nullptr || length == 0 || bytes[0] != MulticastPeer::kOptions) return false;
  const std::uint8_t* p = bytes + 1;
  const std::uint8_t* end = bytes + length;
  bool haveId = false;
  while (p < end) {
    std::uint32_t optionLength = 0;
    const std::uint32_t used = RTMFPUtil::vluDecodeField(p, &optionLength, end);
    if (used == 0) return false;
    p += used;
    if (optionLength == 0) break;
    const std::uint8_t* optionEnd = p + optionLength;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(p, &type, optionEnd);
    if (typeLength == 0) return false;
    const std::uint8_t* value = p + typeLength;
    const std::uint32_t valueLength = std::uint32_t(optionEnd - value);
    std::uint64_t number = 0;
    // Types 3, 4, 5 and 7 must carry a VLU number. Types above 7 are not decoded and are skipped
    // by the default case, so unknown options do no harm.
    const bool numeric = type >= 3 && type != 6;
    if (numeric && type <= 7 && RTMFPUtil::vluDecode(value, &number, optionEnd) == 0) return false;
    // Limited before the casts to 32 bits below: without this, 2^32 + 5 would turn into 5 instead
    // of a very large value.
    if (number > 0xFFFFFFFFu) number = 0xFFFFFFFFu;
    switch (type) {
      case 0:
        Object::releaseIfNotNull(metadata_);
        metadata_ = new Data(value, valueLength);
        break;
      case 1: {
        // A second id is refused, so the stream cannot change its identity halfway through the
        // list. Repeated metadata, in contrast, replaces the earlier value.
        if (haveId) return false;
        auto* id = new Data(value, valueLength);
        setStreamId(id);
        id->release();
        haveId = true;
        break;
      }
      case 2:
        pushNeighborLimit_ = 4;
        break;
      case 3:
        // A neighbour's window sets how long pushed fragments are kept.
        windowDurationMs_ = clampPeriod(std::uint32_t(number), kMinWindowMs);
        if (windowDurationMs_ > kMaxPeerWindowMs) windowDurationMs_ = kMaxPeerWindowMs;
        break;
      case 4:
        // Zero is kept as it is and means no idle timeout: armIdleTimer then starts no timer.
        idleTimeoutMs_ = number > kMaxIdleTimeout ? kMaxIdleTimeout : std::uint32_t(number);
        break;
      case 5:
        availabilityPeriodMs_ = clampPeriod(std::uint32_t(number), 1);
        break;
      case 6:
        availabilitySendToAll_ = 1;
        break;
      case 7:
        fetchPeriodMs_ = clampPeriod(std::uint32_t(number), 1);
        break;
      default:
        break;
    }
    p = optionEnd;
  }
  // The message is stored byte for byte, including options that the switch skipped.
  optionsMessage_.setLength(0);
  if (!optionsMessage_.appendBytes(bytes, length)) return false;
  optionsReady_ = true;
  return haveId;
}

// Works only while the stream is waiting, so a second play fails. Mode 0 delivers messages; with
// another mode the window floor advances over them without delivery.
bool RecvCast::play(void* context, std::int32_t mode) {
  if (!waiting_) return false;
  open_ = true;
  setContext(context);
  playMode_ = mode;
  waiting_ = false;
  return true;
}

// Clearing waiting_ as well means that a stream stopped before it was played can no longer be
// started by play.
void RecvCast::stop() {
  open_ = false;
  waiting_ = false;
}

void RecvCast::close() {
  ReleasePool hold;
  hold.add(retain());
  closed_ = true;
  stop();
  closeAllNeighbors();
  scheduleRemoval();
}

// Ends playback and tells the adapter at most once, since open_ is cleared before the callback.
// When not closing, the stream stays in place until the idle timer closes it.
void RecvCast::end(bool closing) {
  ReleasePool hold;
  hold.add(retain());
  if (open_) {
    stop();
    if (IGroupAPIAdapter* adapter = peerGroup()->apiAdapter()) adapter->onStreamClosed(this, getContext(), closing);
  }
  if (closing)
    close();
  else
    armIdleTimer();
}

// Moves the deadline of a running timer or starts a new one. Setting the last fragment time to now
// gives a new timer its full period, since onIdleTimer measures from that time.
void RecvCast::armIdleTimer() {
  if (idleTimer_ != nullptr) {
    idleTimer_->setFireTime(now() + idleTimeoutMs_);
    return;
  }
  if (idleTimeoutMs_ == 0) return;
  lastFragmentTime_ = now();
  startTimer(&idleTimer_, std::int32_t(idleTimeoutMs_), &idleTimerFired);
}

void RecvCast::idleTimerFired(Timer*, std::uint32_t, Object* context) {
  auto* stream = static_cast<RecvCast*>(context);
  ReleasePool hold;
  hold.add(stream->retain());
  stream->onIdleTimer();
}

void RecvCast::onIdleTimer() {
  if (closed_ || idleTimeoutMs_ == 0) return stopTimer(&idleTimer_);
  // As with the heartbeat, an early firing only moves the deadline. With a timeout of 3000 and a
  // last fragment at 8000, a firing at 10000 is put off to 11000.
  if (RTMFPUtil::timeIsBefore(now(), lastFragmentTime_ + idleTimeoutMs_)) {
    idleTimer_->setFireTime(lastFragmentTime_ + idleTimeoutMs_);
    return;
  }
  stopTimer(&idleTimer_);
  end(true);
}

// A null peer marks a fragment that did not come from a neighbour. Unlike the neighbour path, it
// is refused with -1 when the stream is not open.
int RecvCast::onServerFragmentMessage(const std::uint8_t* bytes, std::uint32_t length, std::uint64_t* numberOut,
                                      RTMFPUtil::PartyAccount* payer) {
  if (!open_) return -1;
  return onFragmentMessage(nullptr, bytes, length, numberOut, payer);
}

void RecvCast::onNeighborAvailability(MulticastPeer* peer, const RTMFPUtil::IndexSet& have) {
  // The first non-empty map fixes where a late joiner starts: at the newest fragment. With a
  // highest index of 40, everything through 39 is dropped. The flag is shared with
  // chooseStartFromFirstRecord, so whichever runs first decides.
  if (!startChosen_ && !have.isEmpty()) {
    startChosen_ = true;
    const std::uint64_t highest = have.lastIndex();
    if (highest >= 2) dropFragmentsThrough(highest - 1);
  }
  CastStream::onNeighborAvailability(peer, have);
}

// Covers the case where a fragment arrives before any availability map: the start is the first
// stored number. If that is 12, numbers through 11 are given up, so the floor does not wait for
// them.
void RecvCast::chooseStartFromFirstRecord() {
  if (startChosen_ || fragments_.count() == 0) return;
  startChosen_ = true;
  const std::uint64_t first = static_cast<StreamFragment*>(fragments_.first())->number;
  if (first > 1) dropFragmentsThrough(first - 1);
}

void RecvCast::onFragmentStored(StreamFragment*) {
  if (endOfStream_ || !open_) return;
  ReleasePool hold;
  hold.add(retain());
  chooseStartFromFirstRecord();
  // One stored fragment may fill a gap and complete several messages, so the loop goes on from the
  // floor until a fragment is missing or a message is incomplete.
  for (;;) {
    StreamFragment* fragment = fragmentFor(windowFloor_, false);
    if (fragment == nullptr || fragment->fragmentBytes() == nullptr) return;
    std::uint64_t count;
    // A floor fragment that does not start a message belongs to one whose beginning was missed, so
    // the rest is skipped: at floor 12 with 3 remaining, the floor moves to 16.
    if ((fragment->control() & kFirst) != 0)
      count = deliverMessageAt(fragment, playMode_ == 0 && open_);
    else
      count = std::uint64_t(fragment->controlValue()) + 1;
    if (count == 0) return;
    windowFloor_ += count;
    // Delivery calls the adapter, which may stop the stream, so the state is tested again before
    // the next message.
    if (endOfStream_ || !open_) return;
  }
}

// Returns how many fragments the message spans, or 0 while it cannot be delivered. It walks back
// to the first fragment, forward to the one with 0 remaining, and then joins them. Fragments 5, 6
// and 7 with 2, 1 and 0 remaining give 3, which moves the floor from 5 to 8.
std::uint32_t RecvCast::deliverMessageAt(StreamFragment* fragment, bool deliver) {
  StreamFragment* first = nullptr;
  std::uint64_t expected = fragment->number;
  for (std::int32_t node = fragment->listNode; node > 0; node = fragments_.previousIndex(node), --expected) {
    auto* record = static_cast<StreamFragment*>(fragments_.objectAt(node));
    // List neighbours need not have consecutive numbers, so each step compares the number as well;
    // a difference means a fragment is still missing.
    if (record->number != expected || record->fragmentBytes() == nullptr) return 0;
    if ((record->control() & kFirst) != 0) {
      first = record;
      break;
    }
  }
  if (first == nullptr) return 0;
  // The run after the message's first fragment was found whole and without
  // its last fragment up to scanNext_ by earlier passes: the scan resumes
  // there, so a message that never ends costs each stored fragment one
  // look, not a walk over the whole pending run; and it stops at the
  // fragment limit, past which the message can never be delivered.
  expected = fragment->number;
  std::int32_t node = fragment->listNode;
  // If 5 and 7 are stored, the first pass stops with scanNext_ at 6. Later passes return at once
  // until 6 is there, and then go on from it.
  if (scanFirst_ == first->number && scanNext_ > expected) {
    StreamFragment* resume = fragmentFor(scanNext_, false);
    if (resume == nullptr || resume->listNode <= 0) return 0;
    expected = scanNext_;
    node = resume->listNode;
  } else {
    scanFirst_ = first->number;
    scanNext_ = expected;
  }
  StreamFragment* last = nullptr;
  for (; node > 0; node = fragments_.nextIndex(node), ++expected) {
    if (expected - first->number >= kMaxFragments) return 0;
    auto* record = static_cast<StreamFragment*>(fragments_.objectAt(node));
    if (record->number != expected || record->fragmentBytes() == nullptr) return 0;
    // A later record that starts a message of its own ends this one's run
    // before its last fragment: the message can never complete, and the
    // walk stops there, so that a run of fragments that each claim to start
    // a message is looked at once per record as the floor moves over it.
    if (record != first && (record->control() & kFirst) != 0) return 0;
    if (record->controlValue() == 0) {
      last = record;
      break;
    }
    scanNext_ = expected + 1;
  }
  if (last == nullptr) return 0;
  // The remembered scan belongs to a message that is now complete, so it is cleared and the next
  // message starts its own.
  scanFirst_ = 0;
  const auto count = std::uint32_t(last->number - first->number + 1);
  // A caller that does not deliver needs just the count to move the floor, so the joining is
  // skipped.
  if (!deliver) return count;
  Data message;
  bool ok = true;
  expected = first->number;
  for (std::int32_t node = first->listNode;; node = fragments_.nextIndex(node), ++expected) {
    auto* record = static_cast<StreamFragment*>(fragments_.objectAt(node));
    if (record == nullptr || record->number != expected || record->fragmentBytes() == nullptr) return 0;
    ok = ok && message.appendData(record->fragmentBytes());
    if ((record->control() & kEndOfStream) != 0) endOfStream_ = true;
    if (record == last) break;
  }
  if (!ok) return 0;
  // Taken before the callback, which may lead to the fragments being released.
  const std::uint64_t firstNumber = first->number;
  const bool silent = (first->control() & kSilent) != 0;
  // A bare end marker is not passed on as an empty message, but an end fragment with data is.
  // Silent heartbeats are held back, while ordinary ones reach the adapter as empty messages.
  if (!(endOfStream_ && message.length() == 0) && !silent)
    if (IGroupAPIAdapter* adapter = peerGroup()->apiAdapter())
      adapter->onStreamMessage(this, getContext(), message.bytes(), message.length(), firstNumber, count);
  // Comes after the delivery, so the adapter gets the last message before it is told that the
  // stream has closed.
  if (endOfStream_) end(false);
  return count;
}

}  // namespace RTMFP
