// net/rtmfp/groups/neighbor_replication.cpp: object replication over one
// link: have sets and interest, at most four requests outstanding towards
// the peer, and serving the peer's requests one at a time while it is
// unchoked.
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/groups/swarm_request.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::Object;

double Neighbor::replicationSendRate() const { return replicationOut_ != nullptr ? replicationOut_->getByteRate() : 0; }
double Neighbor::replicationReceiveRate() const {
  return replicationIn_ != nullptr ? replicationIn_->getByteRate() : 0;
}

bool Neighbor::appendRanges(const IndexSet* set, Data* out) {
  struct Walk {
    Data* out;
    bool first;
    std::uint64_t previousEnd;
    bool ok;
  } walk{out, true, 0, true};
  set->enumerateRanges(
      [](std::uint64_t start, std::uint64_t end, void* context) {
        auto* w = static_cast<Walk*>(context);
        w->ok = w->ok && RTMFPUtil::appendVLU(w->first ? start : start - w->previousEnd - 2, w->out) &&
                RTMFPUtil::appendVLU(end - start, w->out);
        w->first = false;
        w->previousEnd = end;
        return w->ok;
      },
      &walk);
  return walk.ok;
}

bool Neighbor::openReplicationFlow() {
  if (replicationOut_ != nullptr) return false;
  replicationOut_ = openLinkFlow(PeerGroupsController::kReplicationType, PeerGroupsController::kKindReplication, 0);
  if (replicationOut_ == nullptr) return false;
  Data message;
  const std::uint8_t type = kHave;
  if (message.appendBytes(&type, 1) && appendRanges(&group_->haveSet(), &message))
    replicationOut_->queueMessage(message.bytes(), message.length(), nullptr);
  updateInterest();
  return true;
}

bool Neighbor::acceptReplicationFlow(RecvFlow* flow) {
  if (!updateJoined(true) || replicationIn_ != nullptr || !flow->accept(kLargeFlowBuffer, this, 0)) return false;
  replicationIn_ = flow;
  flow->retain();
  // Objects come in bursts: the receive rate that ranks neighbours in the
  // choke round is taken over 30 s.
  flow->setRateWindow(kReplicationRateWindow);
  return true;
}

void Neighbor::sendHaveChange(std::uint64_t start, std::uint64_t end, bool add) {
  if (replicationOut_ == nullptr) {
    openReplicationFlow();
    return;
  }
  Data message;
  const std::uint8_t type = add ? kHave : kHaveNoLonger;
  if (message.appendBytes(&type, 1) && RTMFPUtil::appendVLU(start, &message) &&
      (end <= start || RTMFPUtil::appendVLU(end - start, &message)))
    replicationOut_->queueMessage(message.bytes(), message.length(), nullptr);
}

void Neighbor::checkInterest(bool expected) {
  if (replicationOut_ == nullptr)
    openReplicationFlow();
  else if (((linkFlags & kLocalInterested) != 0) != expected)
    updateInterest();
}

void Neighbor::updateInterest() {
  interestCheckDue_ = false;
  sendInterest(peerHave_->intersects(&group_->wantSet()));
}

void Neighbor::sendInterest(bool interested) {
  if (interested == ((linkFlags & kLocalInterested) != 0)) return;
  if (replicationOut_ == nullptr && !openReplicationFlow()) return;
  if (interested == ((linkFlags & kLocalInterested) != 0)) return;  // opening it said so
  const std::uint8_t type = interested ? kInterested : kNotInterested;
  if (replicationOut_->queueMessage(&type, 1, nullptr)) {
    if (interested)
      linkFlags |= kLocalInterested;
    else
      linkFlags &= std::uint8_t(~kLocalInterested);
  }
}

bool Neighbor::takeWalk() {
  const std::uint32_t now = group_->getInstance()->getCurrentTime();
  if (walked_ && now - lastWalk_ < kWalkPeriod) return false;
  walked_ = true;
  lastWalk_ = now;
  return true;
}

void Neighbor::runDueWalks() {
  if (isClosed() || (!interestCheckDue_ && !requestWalkDue_) || !takeWalk()) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  if (interestCheckDue_) updateInterest();
  if (requestWalkDue_) {
    requestWalkDue_ = false;
    requestObjects();
  }
}

namespace {

// The index the strategy picks among the candidates.
std::uint64_t pickIndex(PeerGroup* group, const IndexSet& candidates) {
  const std::int32_t strategy = group->getReplicationStrategy();
  if (strategy == PeerGroup::kHighestFirst) return candidates.lastIndex();
  if (strategy != PeerGroup::kRarestFirst) return candidates.firstIndex();
  RTMFPUtil::List counted(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  if (!group->haveCounts().getCountsForIndexSet(&candidates, &counted) || counted.count() == 0)
    return candidates.firstIndex();
  auto* best = static_cast<RTMFPUtil::CountedRange*>(counted.first());
  for (std::int32_t node = counted.nextIndex(0); node > 0; node = counted.nextIndex(node)) {
    auto* range = static_cast<RTMFPUtil::CountedRange*>(counted.objectAt(node));
    if (range->getCount() < best->getCount()) best = range;
  }
  return best->start;
}

}  // namespace

void Neighbor::requestObjects(const IndexSet* added) {
  if ((replicationFlags & kPeerUnchoked) == 0 || replicationOut_ == nullptr || isClosed() ||
      (linkFlags & kLocalInterested) == 0 || requested_->indexCount() >= kMaxOutstanding)
    return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  pool.add(group_->retain());
  IndexSet candidates;
  if (added != nullptr) {
    // Only what the message added can be new: the work is that of the
    // message and of the local wants, not of everything the peer holds.
    if (!added->intersects(&group_->wantSet())) return;
    candidates.addIndexSet(added);
    candidates.intersectWith(&group_->wantSet());
    candidates.removeIndexSet(&group_->requestedSet());
  } else {
    candidates.addIndexSet(&group_->wantSet());
    candidates.removeIndexSet(&group_->requestedSet());
    candidates.intersectWith(peerHave_);
  }
  if (candidates.isEmpty()) return;
  group_->refreshHaveCounts();
  IndexSet vetoed;
  while ((linkFlags & kLocalInterested) != 0 && !candidates.isEmpty() && requested_->indexCount() < kMaxOutstanding &&
         !group_->isClosed() && !isClosed()) {
    const std::uint64_t index = pickIndex(group_, candidates);
    if (group_->notifyFetchSend(index)) {
      Data message;
      const std::uint8_t type = kObjectRequest;
      if (message.appendBytes(&type, 1) && RTMFPUtil::appendVLU(index, &message) &&
          replicationOut_->queueMessage(message.bytes(), message.length(), nullptr)) {
        requested_->addIndex(index);
        group_->noteRequested(index);
      }
    } else {
      vetoed.addIndex(index);
    }
    candidates.removeIndex(index);
  }
  // Vetoed indices leave the wants together once the walk is over:
  // dropping each on its own re-runs this walk inside itself, one level
  // deeper and once more over the rest for every veto.
  if (!vetoed.isEmpty()) group_->removeWants(vetoed);
}

void Neighbor::unchoke() {
  if ((replicationFlags & kLocalUnchoked) != 0) return;
  if (replicationOut_ == nullptr && !openReplicationFlow() && replicationOut_ == nullptr) return;
  const std::uint8_t type = kUnchoke;
  replicationOut_->queueMessage(&type, 1, nullptr);
  refusalCount_ = 0;
  replicationFlags |= kLocalUnchoked;
}

void Neighbor::choke() {
  if ((replicationFlags & kLocalUnchoked) == 0) return;
  const std::uint8_t type = kChoke;
  if (replicationOut_ != nullptr) replicationOut_->queueMessage(&type, 1, nullptr);
  replicationFlags &= std::uint8_t(~kLocalUnchoked);
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  while (incomingRequests_.count() > 0) {
    auto* request = static_cast<SwarmRequest*>(incomingRequests_.first());
    pool.add(request->retain());
    incomingRequests_.removeFirst();
    refuseRequest(request->index());
  }
}

void Neighbor::sendObject(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t length) {
  if (replicationOut_ == nullptr) return;
  Data message;
  const std::uint8_t type = kObject;
  if (message.appendBytes(&type, 1) && RTMFPUtil::appendVLU(index, &message) && message.appendBytes(bytes, length))
    replicationOut_->queueMessage(message.bytes(), message.length(), nullptr);
  replicationFlags &= std::uint8_t(~kRequestWithApplication);
  replicationOut_->notifyWhenWritable();
}

void Neighbor::refuseRequest(std::uint64_t index) {
  if (replicationOut_ == nullptr) return;
  Data message;
  const std::uint8_t type = kRefusal;
  if (message.appendBytes(&type, 1) && RTMFPUtil::appendVLU(index, &message))
    replicationOut_->queueMessage(message.bytes(), message.length(), nullptr);
  // A peer is choked at its third refusal since it was last unchoked.
  if (refusalCount_++ >= 2) choke();
  replicationFlags &= std::uint8_t(~kRequestWithApplication);
  if (replicationOut_ != nullptr) replicationOut_->notifyWhenWritable();
}

bool Neighbor::onReplicationWritable() {
  if (isClosed()) return false;
  if (incomingRequests_.count() == 0) {
    replicationFlags &= std::uint8_t(~kRequestWithApplication);
    return false;
  }
  if ((replicationFlags & kRequestWithApplication) != 0) return false;
  auto* request = static_cast<SwarmRequest*>(incomingRequests_.first());
  RTMFPUtil::ReleasePool pool;
  pool.add(request->retain());
  pool.add(retain());
  incomingRequests_.removeFirst();
  replicationFlags |= kRequestWithApplication;
  group_->onReplicationRequest(request);
  if (request->done) replicationFlags &= std::uint8_t(~kRequestWithApplication);
  // Answered at once: the next request follows at the next opportunity
  // (a request made during this call would be lost on a false answer).
  return !isClosed() && (replicationFlags & kRequestWithApplication) == 0 && incomingRequests_.count() > 0;
}

void Neighbor::onReplicationMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0 || isClosed()) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  pool.add(group_->retain());
  const std::uint8_t* p = bytes + 1;
  const std::uint8_t* end = bytes + length;
  std::uint64_t index = 0;
  switch (bytes[0]) {
    case kHave:
    case kHaveNoLonger: {
      const bool add = bytes[0] == kHave;
      const bool wasInterested = (linkFlags & kLocalInterested) != 0;
      // The indices the message names that the local peer wants.
      IndexSet wanted;
      const auto noteWanted = [&](const IndexSet& named) {
        if (!named.intersects(&group_->wantSet())) return;
        IndexSet hit;
        hit.addIndexSet(&named);
        hit.intersectWith(&group_->wantSet());
        wanted.addIndexSet(&hit);
      };
      std::uint64_t start = 0;
      std::uint32_t used = RTMFPUtil::vluDecode(p, &start, end);
      if (used != 0) {
        p += used;
        std::uint64_t count = 0;
        used = RTMFPUtil::vluDecode(p, &count, end);
        if (used == 0) {
          IndexSet index;
          index.addIndex(start);
          if (add) {
            peerHave_->addIndexSet(&index, kMaxPeerHaveRanges);
            noteWanted(index);
          } else if (peerHave_->rangeCount() < kMaxPeerHaveRanges) {
            peerHave_->removeIndex(start);
            noteWanted(index);
          }
        } else {
          // The message's ranges ascend: gathered into a set of their own
          // (each added at its top) and merged in one pass, the work grows
          // with the ranges sent plus the ranges held, not their product.
          // Added ranges that merge into or widen held ones cost no room
          // (a neighbour re-sends its whole set when its flow reopens), so
          // they are gathered a bound's worth at a time and only those that
          // would start a range of their own are held to the bound. Each
          // removed range splits one held range at most: no more are taken
          // than there is room for.
          IndexSet ranges;
          const std::int32_t batch = add ? kMaxPeerHaveRanges : kMaxPeerHaveRanges - peerHave_->rangeCount();
          for (;;) {
            p += used;
            if (ranges.rangeCount() >= batch) {
              if (!add) break;
              peerHave_->addIndexSet(&ranges, kMaxPeerHaveRanges);
              noteWanted(ranges);
              ranges.removeAll();
            }
            const std::uint64_t last = start + count < start ? UINT64_MAX : start + count;
            ranges.addRange(start, last);
            std::uint64_t gap = 0;
            used = RTMFPUtil::vluDecode(p, &gap, end);
            if (used == 0 || gap > UINT64_MAX - 2 || last > UINT64_MAX - 2 - gap) break;
            p += used;
            start = last + 2 + gap;
            used = RTMFPUtil::vluDecode(p, &count, end);
            if (used == 0) break;
          }
          add ? peerHave_->addIndexSet(&ranges, kMaxPeerHaveRanges) : peerHave_->removeIndexSet(&ranges);
          noteWanted(ranges);
        }
      }
      // Interest follows from what the message changed: an addition that
      // meets the wants makes the local peer interested; a removal that
      // meets them may end it, which only a walk over what the peer still
      // holds can tell, and that walk runs once per period at most.
      if (add) {
        if (!wasInterested && !wanted.isEmpty()) sendInterest(true);
        requestObjects(&wanted);
      } else if (wasInterested && !wanted.isEmpty()) {
        interestCheckDue_ = true;
        runDueWalks();
      }
      break;
    }
    case kInterested:
      linkFlags |= kPeerInterested;
      break;
    case kNotInterested:
      linkFlags &= std::uint8_t(~kPeerInterested);
      break;
    case kChoke:
      replicationFlags &= std::uint8_t(~kPeerUnchoked);
      break;
    case kUnchoke:
      // A full look at what the peer holds: once per period however often
      // the peer unchokes; a put-off one runs with the controller's round.
      if ((replicationFlags & kPeerUnchoked) == 0) requestWalkDue_ = true;
      replicationFlags |= kPeerUnchoked;
      runDueWalks();
      break;
    case kObject: {
      const std::uint32_t used = RTMFPUtil::vluDecode(p, &index, end);
      if (used == 0 || !requested_->containsIndex(index)) break;
      requested_->removeIndex(index);
      group_->onObjectReceived(index, p + used, std::uint32_t(end - p - used));
      requestObjects();
      break;
    }
    case kRefusal:
      if (RTMFPUtil::vluDecode(p, &index, end) == 0 || !requested_->containsIndex(index)) break;
      requested_->removeIndex(index);
      group_->onFetchFailed(index, this);
      break;
    case kObjectRequest: {
      if (RTMFPUtil::vluDecode(p, &index, end) == 0) break;
      if ((replicationFlags & kLocalUnchoked) == 0) {
        refuseRequest(index);
        break;
      }
      // At most as many queued as the peer may have outstanding.
      if (incomingRequests_.count() >= std::int32_t(kMaxOutstanding) * 4) {
        refuseRequest(index);
        break;
      }
      auto* request = new SwarmRequest(this, index);
      incomingRequests_.append(request);
      request->release();
      if ((replicationFlags & kRequestWithApplication) == 0 && replicationOut_ != nullptr)
        replicationOut_->notifyWhenWritable();
      break;
    }
    default:
      break;
  }
}

void Neighbor::failRequests() {
  replicationFlags &= std::uint8_t(~kPeerUnchoked);
  if (requested_->isEmpty()) return;
  IndexSet failed;
  failed.addIndexSet(requested_);
  requested_->removeAll();
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  pool.add(group_->retain());
  failed.enumerateIndices(
      [](std::uint64_t index, void* context) {
        auto* self = static_cast<Neighbor*>(context);
        self->group()->onFetchFailed(index, nullptr);
        return true;
      },
      this);
}

void Neighbor::onReplicationFlowClosed() { close(); }

}  // namespace RTMFP
