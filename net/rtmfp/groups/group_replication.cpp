// net/rtmfp/groups/group_replication.cpp: the group's side of object
// replication: its have, want and requested sets, the requests of
// neighbours waiting for the application, received objects and failed
// fetches, and the rarity counts of the rarest-first strategy.
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/swarm_request.h"
#include "net/rtmfp/util/release_pool.h"

namespace RTMFP {

using RTMFPUtil::List;
using RTMFPUtil::Object;

namespace {

// The connected neighbours, held for a walk that may change the ring.
void copyRing(const List& ring, List* out) { out->appendList(&ring); }

}  // namespace

// Moves object indices between the group's sets and passes each change on to the neighbours. A
// neighbour's request waits in pendingRequests_ under a handle until writeRequestedObject or
// denyRequest takes it out; the default here denies it at once. A received object or failed fetch
// counts only while its index is in requestedSet_. Methods that walk the ring and call out work on
// a copy and hold the group, because those calls may change the ring or close the group.
void IGroupAPIAdapter::onReplicationRequest(PeerGroup* group, void*, std::uint64_t, std::int32_t handle) {
  group->denyRequest(handle);
}

void PeerGroup::updateHave(std::uint64_t start, std::uint64_t end, bool add) {
  // Both ends belong to the range, so start equal to end means one index.
  if (closed_ || start > end) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  if (add) {
    haveSet_.addRange(start, end);
    // An index now held need not be fetched. updateWant calls back only when adding, and so does
    // this method, so the pair cannot recurse further.
    updateWant(start, end, false);
  } else {
    haveSet_.removeRange(start, end);
  }
  List ring(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  copyRing(ringNeighbors_, &ring);
  for (std::int32_t node = ring.nextIndex(0); node > 0 && !closed_; node = ring.nextIndex(node))
    static_cast<Neighbor*>(ring.objectAt(node))->sendHaveChange(start, end, add);
}

void PeerGroup::updateWant(std::uint64_t start, std::uint64_t end, bool add) {
  if (closed_ || start > end) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  if (add) {
    wantSet_.addRange(start, end);
    updateHave(start, end, false);
  } else {
    wantSet_.removeRange(start, end);
  }
  List ring(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  copyRing(ringNeighbors_, &ring);
  for (std::int32_t node = ring.nextIndex(0); node > 0 && !closed_; node = ring.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ring.objectAt(node));
    neighbor->checkInterest(add);
    neighbor->requestObjects();
  }
}

void PeerGroup::removeWants(const RTMFPUtil::IndexSet& indices) {
  if (closed_) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  // Drops the whole set with a single walk of the ring, where updateWant would need one for each
  // range. The have set stays as it is.
  wantSet_.removeIndexSet(&indices);
  List ring(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  copyRing(ringNeighbors_, &ring);
  for (std::int32_t node = ring.nextIndex(0); node > 0 && !closed_; node = ring.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ring.objectAt(node));
    neighbor->checkInterest(false);
    neighbor->requestObjects();
  }
}

bool PeerGroup::notifyFetchSend(std::uint64_t index) {
  return apiAdapter_ == nullptr || apiAdapter_->onFetchSendNotify(this, apiContext_, index);
}

void PeerGroup::onReplicationRequest(SwarmRequest* request) {
  if (closed_) return;
  if (haveSet_.containsIndex(request->index())) {
    // The request is stored before the adapter hears of it, so an answer given inside the call
    // finds its handle. Without a positive handle it was not stored and is refused below, as is a
    // request for an index not in the have set.
    const std::int32_t handle = pendingRequests_.append(request);
    if (handle > 0) {
      if (apiAdapter_ != nullptr)
        apiAdapter_->onReplicationRequest(this, apiContext_, request->index(), handle);
      else
        denyRequest(handle);
      // Answered during the call, or later through the handle.
      return;
    }
  }
  request->done = true;
  request->neighbor()->refuseRequest(request->index());
}

void PeerGroup::denyRequest(std::int32_t handle) {
  auto* request = static_cast<SwarmRequest*>(pendingRequests_.objectAt(handle));
  // A handle with no request behind it is ignored, so a repeated answer does nothing once the
  // first has removed the entry.
  if (request == nullptr) return;
  RTMFPUtil::ReleasePool pool;
  // Removal may drop the list's reference, and the request is still used after it.
  pool.add(request->retain());
  pendingRequests_.remove(handle);
  request->done = true;
  request->neighbor()->refuseRequest(request->index());
}

void PeerGroup::writeRequestedObject(std::int32_t handle, const std::uint8_t* bytes, std::uint32_t length) {
  auto* request = static_cast<SwarmRequest*>(pendingRequests_.objectAt(handle));
  if (request == nullptr) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(request->retain());
  pendingRequests_.remove(handle);
  request->done = true;
  request->neighbor()->sendObject(request->index(), bytes, length);
}

void PeerGroup::onObjectReceived(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t length) {
  // The first copy removes the index, so a duplicate or an object nobody requested stops here.
  if (closed_ || !requestedSet_.containsIndex(index)) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  requestedSet_.removeIndex(index);
  // The want goes before the adapter is called, because updateWant makes neighbours request again
  // and they should not pick this index. Acceptance does not add it to the have set; that takes a
  // call to updateHave.
  updateWant(index, index, false);
  const bool accepted =
      apiAdapter_ == nullptr || apiAdapter_->onObjectReceived(this, apiContext_, index, bytes, length);
  // A refused object is wanted again, which also sets the neighbours requesting.
  if (!accepted) updateWant(index, index, true);
}

void PeerGroup::onFetchFailed(std::uint64_t index, Neighbor* neighbor) {
  if (closed_ || !requestedSet_.containsIndex(index)) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  // The index stays in the want set, so once it leaves the requested set it can be fetched again.
  // The other neighbours get their turn first and the one that failed comes last.
  requestedSet_.removeIndex(index);
  if (apiAdapter_ != nullptr) apiAdapter_->onFetchFailed(this, apiContext_, index);
  List ring(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  copyRing(ringNeighbors_, &ring);
  for (std::int32_t node = ring.nextIndex(0); node > 0 && !closed_; node = ring.nextIndex(node))
    if (ring.objectAt(node) != neighbor) static_cast<Neighbor*>(ring.objectAt(node))->requestObjects();
  if (neighbor != nullptr && !closed_) neighbor->requestObjects();
}

void PeerGroup::setReplicationStrategy(std::int32_t mode) {
  replicationStrategy_ = mode;
  // Switching to rarest-first does not force a rebuild: counts younger than the period are kept.
  refreshHaveCounts();
}

void PeerGroup::refreshHaveCounts() {
  if (replicationStrategy_ != kRarestFirst) return;
  const std::uint32_t now = getInstance()->getCurrentTime();
  // haveCountsBuilt_ lets the first build through whatever the clock says, since haveCountsTime_
  // means nothing before it.
  if (haveCountsBuilt_ && std::int32_t(now - (haveCountsTime_ + kHaveCountsPeriod)) < 0) return;
  // Counting restarts from empty, so neighbours that have left or changed their sets are corrected
  // only at the next rebuild.
  haveCounts_.removeAll();
  for (std::int32_t node = ringNeighbors_.nextIndex(0); node > 0; node = ringNeighbors_.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (neighbor->isConnected()) haveCounts_.addIndexSet(&neighbor->peerHave());
  }
  haveCountsTime_ = now;
  haveCountsBuilt_ = true;
}

}  // namespace RTMFP
