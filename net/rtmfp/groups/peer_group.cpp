// net/rtmfp/groups/peer_group.cpp: membership, neighbour topology,
// coverage and routing of one group.
#include "net/rtmfp/groups/peer_group.h"

#include <utility>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/group_orderers.h"
#include "net/rtmfp/groups/group_posting.h"
#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/timer.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::List;
using RTMFPUtil::Object;
using RTMFPUtil::Set;
using RTMFPUtil::UINT256;

namespace {

// The cast is unchecked, so the list must hold nothing but HeardRecord objects. The callers below
// pass lists that were filled from heard_.
HeardRecord* recordAt(const List& list, std::int32_t node) { return static_cast<HeardRecord*>(list.objectAt(node)); }

}  // namespace

// The id and the key are shared with the caller and retained here, and the destructor gives both
// references back. The budget account is created here, so its first reference belongs to the
// group.
PeerGroup::PeerGroup(PeerGroupsController* controller, Data* groupId, Data* groupKey, IGroupAPIAdapter* adapter,
                     void* context)
    : Group(controller->getInstance()),
      controller_(controller),
      apiAdapter_(adapter),
      apiContext_(context),
      groupId_(groupId),
      groupKey_(groupKey),
      account_(new RTMFPUtil::PartyAccount(kGroupBudget)) {
  Object::retainIfNotNull(groupId_);
  Object::retainIfNotNull(groupKey_);
  lastTopologyTime_ = getInstance()->getCurrentTime() - 1;
  // This runs last, when the controller and adapter are already set: the local address comes from
  // the controller, and a changed coverage is reported to the adapter. That call can therefore
  // arrive before the creator has the finished group in hand.
  recomputeCoverage();
}

PeerGroup::~PeerGroup() {
  cancelTimers();
  Object::releaseIfNotNull(groupId_);
  Object::releaseIfNotNull(groupKey_);
  account_->release();
}

// Either both periodic timers run on return or neither does: if the second cannot be scheduled,
// the first is cancelled again and the caller gets false.
bool PeerGroup::startTimers() {
  topologyTimer_ =
      getInstance()->scheduleTimer(kTopologyPeriod, kTopologyPeriod, &PeerGroup::onTopologyTimer, this, false);
  if (topologyTimer_ == nullptr) return false;
  expiryTimer_ = getInstance()->scheduleTimer(kExpiryPeriod, kExpiryPeriod, &PeerGroup::onExpiryTimer, this, false);
  if (expiryTimer_ != nullptr) return true;
  cancelTimers();
  return false;
}

// The timers hold no reference to the group: they are cancelled before it
// goes (at leave, or at the latest in its destructor).
void PeerGroup::cancelTimers() {
  // The member is set to null before the timer is cancelled, so a second call finds nothing to do.
  // That matters because leaving, a tick on a closed group and the destructor all come through
  // here.
  for (RTMFPUtil::Timer** timer : {&topologyTimer_, &expiryTimer_, &fetchTimer_, &sendTimer_, &postingExpiryTimer_})
    if (*timer != nullptr) std::exchange(*timer, nullptr)->cancel();
}

void PeerGroup::onTopologyTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  static_cast<PeerGroup*>(context)->topologyTick();
}

void PeerGroup::onExpiryTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  static_cast<PeerGroup*>(context)->pruneHeard();
}

const UINT256& PeerGroup::localAddress() const { return controller_->localAddress(); }
std::uint32_t PeerGroup::nowSeconds() const { return controller_->nowSeconds(); }
double PeerGroup::randomFraction() const { return controller_->randomFraction(); }

Neighbor* PeerGroup::neighborFor(const Data* descriptor) const {
  return descriptor != nullptr ? static_cast<Neighbor*>(neighbors_.valueForKey(descriptor)) : nullptr;
}

// ---- members -------------------------------------------------------------

HeardRecord* PeerGroup::heardRecordFor(Data* descriptor, bool create) {
  // The record returned is borrowed: the reference held by heard_ keeps it alive, so a caller that
  // may remove it from the table must retain it first. A closed group still finds old records but
  // makes no new ones, and a full table refuses unknown descriptors while known ones are still
  // found.
  if (descriptor == nullptr) return nullptr;
  auto* record = static_cast<HeardRecord*>(heard_.valueForKey(descriptor));
  if (record != nullptr || !create || closed_) return record;
  // Peers name members in their lists: the table does not grow without end.
  if (heard_.count() >= kMaxHeardRecords) return nullptr;
  UINT256 address;
  if (!getInstance()->getCryptoAdapter()->hashToUINT256(descriptor->bytes(), descriptor->length(), &address))
    return nullptr;
  // The key is a copy: a caller's buffer may change later.
  auto* key = new Data();
  if (!key->init(descriptor->bytes(), descriptor->length(), 0)) {
    key->release();
    return nullptr;
  }
  record = new HeardRecord(key, address, std::int32_t(nowSeconds()));
  const bool stored = heard_.setValueForKey(record, key);
  // The table holds its own references once the pair is stored, so the two from creation are
  // dropped here. If storing failed, the record may be gone after this, hence null is returned
  // instead of the pointer.
  key->release();
  record->release();
  return stored ? record : nullptr;
}

// The first known time is taken whatever it is; after that the time can just move forward. With
// 120 on record, a report of 100 or 120 returns false and leaves the flags alone, while 121 is
// stored and also ends the hint-only state.
bool PeerGroup::updateLastHeard(HeardRecord* record, std::int32_t time) {
  if ((record->flags & HeardRecord::kFlagHeardKnown) != 0 && record->lastHeard >= time) return false;
  record->lastHeard = time;
  record->flags = std::uint8_t((record->flags | HeardRecord::kFlagHeardKnown) & ~HeardRecord::kFlagHintOnly);
  return true;
}

// Returns false only when an address could not be stored. A duplicate makes add fail too, but
// contains tells the two apart. Reaching kMaxAddresses ends the loop quietly with true, and
// replace with a null list simply empties the record.
bool PeerGroup::addAddresses(HeardRecord* record, const List* addresses, bool replace) {
  if (replace) record->addresses().removeAll();
  if (addresses == nullptr) return true;
  for (std::int32_t node = addresses->nextIndex(0); node > 0; node = addresses->nextIndex(node)) {
    if (record->addresses().count() >= HeardRecord::kMaxAddresses) break;
    if (!record->addresses().add(addresses->objectAt(node)) && !record->addresses().contains(addresses->objectAt(node)))
      return false;
  }
  return true;
}

bool PeerGroup::addPeer(Data* descriptor, const List* addresses, int kind) {
  if (closed_) return false;
  HeardRecord* record = heardRecordFor(descriptor, true);
  if (record == nullptr) return false;
  // Addresses passed in are used just to fill a record that has none and no link; they do not add
  // to or replace what is already known. A failure to store them does not stop the peer from being
  // added.
  if (record->neighbor() == nullptr && record->addresses().count() == 0) addAddresses(record, addresses, false);
  // Once a time has been heard for this member, a later hint must not push it back to hint-only,
  // because dropUnsuitable would then pass it over while it has no link.
  if ((record->flags & HeardRecord::kFlagHeardKnown) == 0) {
    if (kind == kHintOnly)
      record->flags |= HeardRecord::kFlagHintOnly;
    else
      record->flags &= std::uint8_t(~HeardRecord::kFlagHintOnly);
  }
  // The explicit mark follows the latest call: adding the same peer again with another kind takes
  // it away, and with it the protection in pruneHeard and the fixed place in the desired set.
  if (kind == kConnectExplicit)
    record->flags |= HeardRecord::kFlagExplicit;
  else
    record->flags &= std::uint8_t(~HeardRecord::kFlagExplicit);
  if (kind == kHintOnly) return true;
  return connectToPeer(record->descriptor());
}

// True means that a link object exists or was started, not that the peer is connected. The limit
// kMaxLinks counts links still being set up as well, since they are in neighbors_ from this point
// on.
bool PeerGroup::connectToPeer(Data* descriptor) {
  if (closed_ || descriptor == nullptr) return false;
  if (neighbors_.valueForKey(descriptor) != nullptr) return true;
  if (neighbors_.count() >= kMaxLinks) return false;
  HeardRecord* record = heardRecordFor(descriptor, true);
  if (record == nullptr) return false;
  Neighbor* neighbor = newNeighbor(record->descriptor(), record->address());
  if (neighbor == nullptr) return false;
  RTMFPUtil::ReleasePool pool;
  // The pool takes over the reference from creation. If the neighbour cannot be stored, it goes
  // away when the pool does; otherwise neighbors_ keeps it.
  pool.add(neighbor);
  if (!neighbors_.setValueForKey(neighbor, record->descriptor())) return false;
  return neighbor->connect(nullptr);
}

Neighbor* PeerGroup::newNeighbor(Data* descriptor, const UINT256& address) {
  return new Neighbor(this, descriptor, address, nowSeconds());
}

void PeerGroup::onNeighborConnected(Neighbor* neighbor) {
  // The record can be null when the table is full, and the neighbour then still joins the ring and
  // the rotations. A success resets the backoff, so an earlier row of failures does not count
  // against the next attempt.
  HeardRecord* record = heardRecordFor(neighbor->descriptor(), true);
  if (record != nullptr) {
    record->backoff = HeardRecord::kInitialBackoff;
    updateLastHeard(record, std::int32_t(nowSeconds()));
    // updateLastHeard returns early when the stored time is not older than now, and then leaves
    // the hint flag set, so it is cleared here as well.
    record->flags &= std::uint8_t(~HeardRecord::kFlagHintOnly);
    record->setNeighbor(neighbor);
  }
  // Forward ring order from the local address: in front of the first
  // neighbour that lies beyond the new one.
  std::int32_t before = 0;
  for (std::int32_t node = ringNeighbors_.nextIndex(0); node > 0; node = ringNeighbors_.nextIndex(node)) {
    auto* other = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (UINT256::isOnArc(localAddress(), other->groupAddress(), neighbor->groupAddress())) {
      before = node;
      break;
    }
  }
  if (before != 0)
    ringNeighbors_.insertBefore(neighbor, before);
  else
    ringNeighbors_.append(neighbor);
  // From here until onNeighborClosed the neighbour is in the ring and in both rotations. The three
  // lists must change together: the ring drives routing and coverage, the rotations share out
  // posting fetches and offers.
  fetchRotation_.append(neighbor);
  sendRotation_.append(neighbor);
  forEachStream([](CastStream* stream, Neighbor* n) { stream->addNeighbor(n); }, neighbor);
  if (!closed_ && apiAdapter_ != nullptr)
    apiAdapter_->onNeighborConnected(this, apiContext_, neighbor->groupAddress(), neighbor->descriptor()->bytes(),
                                     neighbor->descriptor()->length());
}

void PeerGroup::onNeighborClosed(Neighbor* neighbor, bool wasConnected) {
  // The link stored under the descriptor must be this very neighbour. A repeated close, or one for
  // a link that has since been replaced, then leaves the present link's entries alone and just
  // falls through to the coverage check.
  if (neighbors_.valueForKey(neighbor->descriptor()) == neighbor) {
    RTMFPUtil::ReleasePool pool;
    // The neighbour is used for the rest of the block, while removing it from neighbors_ may drop
    // the last other reference.
    pool.add(neighbor->retain());
    neighbors_.removeValueForKey(neighbor->descriptor());
    HeardRecord* record = heardRecordFor(neighbor->descriptor(), false);
    if (record != nullptr && record->neighbor() == neighbor) record->setNeighbor(nullptr);
    forEachStream([](CastStream* stream, Neighbor* n) { stream->closeNeighbor(n); }, neighbor);
    // A link that never came up doubles the wait before the next attempt, up to kMaxBackoff: 10
    // seconds become 20, then 40. isEligible measures that wait from lastFailure. A link that was
    // connected leaves both values as they are.
    if (!wasConnected) {
      if (record != nullptr) {
        record->backoff =
            record->backoff * 2 > HeardRecord::kMaxBackoff ? HeardRecord::kMaxBackoff : record->backoff * 2;
        record->lastFailure = nowSeconds();
      }
    } else {
      for (List* list : {&ringNeighbors_, &fetchRotation_, &sendRotation_}) {
        const std::int32_t node = list->indexOfObject(neighbor);
        if (node > 0) list->remove(node);
      }
      if (!closed_ && apiAdapter_ != nullptr)
        apiAdapter_->onNeighborDisconnected(this, apiContext_, neighbor->groupAddress(),
                                            neighbor->descriptor()->bytes(), neighbor->descriptor()->length());
    }
  }
  // With the neighbour gone from the ring, the local share may reach further. The call does
  // nothing on a closed group, so a group that is leaving reports no change for each link it
  // drops.
  recomputeCoverage();
}

void PeerGroup::noteLearnedPeers() {
  // The first two reports of learned peers connect at once, which gets a new group going quickly.
  // Later ones wait for the next topology tick, so frequent member lists do not set off a full
  // pass each time.
  if (++learnedPeerCalls_ <= 2) connectPass();
}

// ---- routing ---------------------------------------------------------------

void PeerGroup::deliverRoutedMessage(const UINT256& from, const std::uint8_t* bytes, std::uint32_t length) {
  if (apiAdapter_ != nullptr) apiAdapter_->onRoutedMessage(this, apiContext_, from, false, bytes, length);
}

// The argument which selects the first ring neighbour for 0, all of them for 2, and the last one
// for any other value. For 2, one successful send is enough for kSent, and kNoRoute also covers
// the case where every send failed.
int PeerGroup::sendToNeighbor(int which, const std::uint8_t* bytes, std::uint32_t length) {
  if (closed_) return kError;
  if (ringNeighbors_.count() == 0) return kNoRoute;
  if (which == 2) {
    // Sending goes over a retained copy, so a neighbour that closes during the loop can leave the
    // ring without upsetting the walk. The send stands to the left of the ||, so the remaining
    // neighbours are still served after the first success.
    List copy(&Object::retainIfNotNull, &Object::releaseIfNotNull);
    if (!copy.appendList(&ringNeighbors_)) return kError;
    bool any = false;
    for (std::int32_t node = copy.nextIndex(0); node > 0; node = copy.nextIndex(node))
      any = static_cast<Neighbor*>(copy.objectAt(node))->sendRouted(bytes, length) || any;
    return any ? kSent : kNoRoute;
  }
  auto* neighbor = static_cast<Neighbor*>(which == 0 ? ringNeighbors_.first() : ringNeighbors_.last());
  return neighbor->sendRouted(bytes, length) ? kSent : kError;
}

PeerGroup::Best PeerGroup::findNearest(const UINT256& target, const UINT256& arcStart, const UINT256& arcEnd,
                                       Neighbor** best) const {
  Best result = Best::kNone;
  UINT256 bestScore;
  bestScore.setMax();
  *best = nullptr;
  // The local peer competes only if the target lies on the arc, and in exact mode only for its own
  // address. Being scored first, it also wins ties: with target 100 and local address 90, a
  // neighbour at 104 wins with 4 against 10, one at 110 does not.
  if (UINT256::isOnArc(arcStart, arcEnd, target) &&
      (receiveMode_ == kReceiveNearest || target.isEqual(localAddress()))) {
    UINT256::ringDistance(target, localAddress(), bestScore);
    result = Best::kLocal;
  }
  for (std::int32_t node = ringNeighbors_.nextIndex(0); node > 0; node = ringNeighbors_.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (!UINT256::isOnArc(arcStart, arcEnd, neighbor->groupAddress())) continue;
    UINT256 d;
    UINT256::ringDistance(target, neighbor->groupAddress(), d);
    // A neighbour that is not in nearest mode can be chosen just for its own exact address, which
    // is what the zero distance stands for. Other neighbours need a distance strictly below the
    // best so far.
    if ((neighbor->peerIsNearest() && d.isLessThan(bestScore)) || d.isZero()) {
      bestScore = d;
      *best = neighbor;
      result = Best::kNeighbor;
    }
  }
  return result;
}

int PeerGroup::sendToNearest(const UINT256& target, const UINT256& arcStart, const UINT256& arcEnd,
                             const std::uint8_t* bytes, std::uint32_t length) {
  if (closed_) return kError;
  Neighbor* neighbor = nullptr;
  // The neighbour pointer is set only together with kNeighbor, so it must not be used in the other
  // cases.
  switch (findNearest(target, arcStart, arcEnd, &neighbor)) {
    case Best::kNeighbor:
      return neighbor->sendRouted(bytes, length) ? kSent : kError;
    case Best::kLocal:
      if (apiAdapter_ != nullptr) apiAdapter_->onRoutedMessage(this, apiContext_, localAddress(), true, bytes, length);
      return kDeliveredLocally;
    case Best::kNone:
      break;
  }
  return kNoRoute;
}

// ---- rate totals -----------------------------------------------------------

double PeerGroup::sumOverNeighbors(double (Neighbor::*rate)() const) const {
  struct Sum {
    double (Neighbor::*rate)() const;
    double total;
  } sum{rate, 0};
  neighbors_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* s = static_cast<Sum*>(context);
        s->total += (static_cast<const Neighbor*>(value)->*(s->rate))();
        return true;
      },
      &sum);
  return sum.total;
}

double PeerGroup::postingControlReceiveRate() const { return sumOverNeighbors(&Neighbor::postingControlReceiveRate); }
double PeerGroup::postingDataReceiveRate() const { return sumOverNeighbors(&Neighbor::postingDataReceiveRate); }
double PeerGroup::postingControlSendRate() const { return sumOverNeighbors(&Neighbor::postingControlSendRate); }
double PeerGroup::postingDataSendRate() const { return sumOverNeighbors(&Neighbor::postingDataSendRate); }
double PeerGroup::replicationReceiveRate() const { return sumOverNeighbors(&Neighbor::replicationReceiveRate); }
double PeerGroup::replicationSendRate() const { return sumOverNeighbors(&Neighbor::replicationSendRate); }
double PeerGroup::routedReceiveRate() const { return sumOverNeighbors(&Neighbor::routedReceiveRate); }
double PeerGroup::routedSendRate() const { return sumOverNeighbors(&Neighbor::routedSendRate); }

// ---- topology --------------------------------------------------------------

bool PeerGroup::isEligible(const HeardRecord* record, std::uint32_t now) const {
  // Zero in lastFailure stands for no failure so far. After a failure at second 1000 with a
  // backoff of 60, the record qualifies again from second 1060 on. A record that has a link
  // qualifies whatever its past.
  return record->neighbor() != nullptr || record->lastFailure == 0 || now - record->lastFailure >= record->backoff;
}

// Sorts the heard records around address, so the front of the list holds the successors and its
// end the predecessors, as computeDesiredSet expects. Without connectedOnly, links still being set
// up and members that may be tried again count too. On false, the list must not be used.
bool PeerGroup::collectRing(List* out, const UINT256& address, bool connectedOnly) {
  RingOrderer orderer(address);
  RTMFPUtil::SortedCollection sorted(&orderer, false, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  struct Walk {
    PeerGroup* group;
    RTMFPUtil::SortedCollection* sorted;
    bool connectedOnly;
    std::uint32_t now;
    bool failed;
  } walk{this, &sorted, connectedOnly, nowSeconds(), false};
  heard_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* w = static_cast<Walk*>(context);
        auto* record = static_cast<HeardRecord*>(value);
        const bool keep = w->connectedOnly ? record->neighbor() != nullptr && record->neighbor()->isConnected()
                                           : w->group->isEligible(record, w->now);
        if (keep && !w->sorted->add(record)) w->failed = true;
        return !w->failed;
      },
      &walk);
  return !walk.failed && sorted.appendToList(out);
}

// Takes connected members only, so a caller may use neighbor() on the results without a null
// check, as computeDesiredSet does.
bool PeerGroup::collectLatency(List* out, const UINT256& address) {
  LatencyOrderer orderer(address);
  RTMFPUtil::SortedCollection sorted(&orderer, false, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  struct Walk {
    RTMFPUtil::SortedCollection* sorted;
    bool failed;
  } walk{&sorted, false};
  heard_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* w = static_cast<Walk*>(context);
        auto* record = static_cast<HeardRecord*>(value);
        if (record->neighbor() != nullptr && record->neighbor()->isConnected() && !w->sorted->add(record))
          w->failed = true;
        return !w->failed;
      },
      &walk);
  return !walk.failed && sorted.appendToList(out);
}

void PeerGroup::dropUnsuitable(List* list, bool keepAll) const {
  if (keepAll) return;
  const std::int32_t now = std::int32_t(nowSeconds());
  std::int32_t node = list->nextIndex(0);
  while (node > 0) {
    // The next node is read before a possible removal, because the current one is no longer usable
    // afterwards.
    const std::int32_t next = list->nextIndex(node);
    const HeardRecord* record = recordAt(*list, node);
    // Members with a link stay in the list whatever their age. Others go when they are known by
    // hint alone or are stale: one last heard at second 1000 is kept up to and including 1000 +
    // kStaleSeconds and dropped a second later.
    if (record->neighbor() == nullptr && (std::int32_t(record->lastHeard + kStaleSeconds - now) < 0 ||
                                          (record->flags & HeardRecord::kFlagHintOnly) != 0))
      list->remove(node);
    node = next;
  }
}

// Returns null when no record qualifies. The starting distance is the largest possible, so the
// first suitable record replaces it, and between two at equal distance the one met first stays.
HeardRecord* PeerGroup::nearestRecord(const UINT256& point, bool connectedOnly) const {
  struct Walk {
    const PeerGroup* group;
    const UINT256* point;
    bool connectedOnly;
    std::uint32_t now;
    UINT256 best;
    HeardRecord* record;
  } walk{this, &point, connectedOnly, nowSeconds(), {}, nullptr};
  walk.best.setMax();
  heard_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* w = static_cast<Walk*>(context);
        auto* record = static_cast<HeardRecord*>(value);
        UINT256 d;
        UINT256::ringDistance(*w->point, record->address(), d);
        if (d.isLessThan(w->best) &&
            (record->neighbor() != nullptr || (!w->connectedOnly && w->group->isEligible(record, w->now)))) {
          w->best = d;
          w->record = record;
        }
        return true;
      },
      &walk);
  return walk.record;
}

// Builds the set of members that the member at address should be linked to: explicit peers (for
// the local address), ring successors and predecessors, fingers across the ring, low round trips
// and a few random ones. connectPass asks over the known members and prunePass over the connected
// ones. False means that a list could not be built.
bool PeerGroup::computeDesiredSet(Set* set, const UINT256& address, bool connectedOnly) {
  const bool self = address.isEqual(localAddress());
  const std::uint32_t now = nowSeconds();
  if (self) {
    struct Walk {
      PeerGroup* group;
      Set* set;
      bool connectedOnly;
      std::uint32_t now;
    } walk{this, set, connectedOnly, now};
    heard_.enumerateKeysAndValues(
        [](Object*, Object* value, void* context) {
          auto* w = static_cast<Walk*>(context);
          auto* record = static_cast<HeardRecord*>(value);
          if ((record->flags & HeardRecord::kFlagExplicit) == 0) return true;
          const bool qualifies = w->connectedOnly ? record->neighbor() != nullptr && record->neighbor()->isConnected()
                                                  : w->group->isEligible(record, w->now);
          if (qualifies) w->set->add(record);
          return true;
        },
        &walk);
  }
  List l1(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  if (!collectRing(&l1, address, connectedOnly)) return false;
  // For the local address nothing is dropped, so a member known by hint alone can still become a
  // ring neighbour. For another address, stale and hint-only members without a link are left out.
  dropUnsuitable(&l1, self);
  if (l1.count() == 0) return true;
  // The nearest successor is retained because l1 is emptied below, while the finger loop still
  // compares against this pointer.
  HeardRecord* first = static_cast<HeardRecord*>(l1.first());
  RTMFPUtil::ReleasePool pool;
  pool.add(first->retain());
  // The copy is for the random picks at the end, since the next two loops consume l1 from both
  // sides.
  List l2(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  if (!l2.appendList(&l1)) return false;

  // Successors, then predecessors.
  for (int added = 0; added < 3 && l1.count() > 0;) {
    HeardRecord* record = static_cast<HeardRecord*>(l1.first());
    // A record with the address itself may be in the table. It is removed from the list but
    // neither added nor counted, so there are still three real successors if enough members are
    // known.
    if (!record->address().isEqual(address)) {
      set->add(record);
      ++added;
    }
    l1.removeFirst();
  }
  for (int added = 0; added < 3 && l1.count() > 0; ++added) {
    set->add(l1.last());
    l1.removeLast();
  }
  // Fingers at half, a quarter, an eighth ... of the ring ahead.
  double h = 1.0;
  // After 256 halvings the offset has shrunk to the smallest step on a 256-bit ring. The loop
  // mostly ends much earlier: once the nearest record is the first successor, closer points would
  // find the same one again. Points that share a record add it to the set just once.
  for (int i = 0; i < 256; ++i) {
    h /= 2;
    UINT256 offset;
    offset.setFraction(h);
    UINT256 point;
    address.add(offset, point);
    HeardRecord* nearest = nearestRecord(point, connectedOnly);
    if (nearest == nullptr || nearest == first) break;
    set->add(nearest);
  }
  // Lowest round trips.
  l1.removeAll();
  if (!collectLatency(&l1, address)) return false;
  std::uint32_t latencyAdded = 0;
  while (latencyAdded < kLatencyPicks && l1.count() > 0) {
    HeardRecord* record = static_cast<HeardRecord*>(l1.first());
    // Members already in the set do not use up a pick. A neighbour that reports too many links is
    // passed over, except that for the local address it is still taken about nine times in ten.
    if (!set->contains(record) && (!record->neighbor()->peerIsOverConnected() || (self && randomFraction() < 0.9))) {
      set->add(record);
      ++latencyAdded;
    }
    l1.removeFirst();
  }
  // Random picks among the rest.
  dropUnsuitable(&l2, false);
  // Members not yet chosen, roughly. Stopping below one also keeps the division that follows away
  // from zero and negative values.
  const std::int32_t spare = l2.count() - set->count();
  if (spare < 1) return true;
  // Latency picks that were not filled above are made up here, plus one more, so need is at least
  // 1. With need 4 and spare 40 each candidate is taken with probability 0.1; if need exceeds
  // spare, p is above 1 and the first suitable ones are taken.
  const std::uint32_t need = kLatencyPicks + 1 - latencyAdded;
  const double p = double(need) / double(spare);
  std::uint32_t added = 0;
  while (l2.count() > 0 && added < need) {
    HeardRecord* record = static_cast<HeardRecord*>(l2.first());
    if (!set->contains(record) && (record->neighbor() == nullptr || !record->neighbor()->peerIsOverConnected()) &&
        p > randomFraction()) {
      set->add(record);
      ++added;
    }
    l2.removeFirst();
  }
  return true;
}

void PeerGroup::connectPass() {
  if (closed_) return;
  Set desired(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  if (!computeDesiredSet(&desired, localAddress(), false)) return;
  List members(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  desired.appendToList(&members);
  // The list holds references to its records, so heard_ and neighbors_ may change while links are
  // started. closed_ is tested on each turn, so a group closed during the pass opens no more
  // links.
  for (std::int32_t node = members.nextIndex(0); node > 0 && !closed_; node = members.nextIndex(node)) {
    HeardRecord* record = recordAt(members, node);
    if (record->neighbor() == nullptr && !record->address().isEqual(localAddress()))
      connectToPeer(record->descriptor());
  }
}

void PeerGroup::prunePass() {
  if (closed_) return;
  Set desired(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  if (!computeDesiredSet(&desired, localAddress(), true)) return;
  Set wanted(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  List members(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  desired.appendToList(&members);
  for (std::int32_t node = members.nextIndex(0); node > 0; node = members.nextIndex(node))
    if (Neighbor* neighbor = recordAt(members, node)->neighbor()) wanted.add(neighbor);
  // With 10 wanted neighbours, 26 links make the group over-connected, while 25 do not. From 31
  // links on, each unwanted one is also dropped with probability 0.1 instead of probed. Links
  // still being set up count in the total.
  const double total = neighbors_.count();
  overConnected_ = total > 2.5 * wanted.count();
  const double p = total > 3.0 * wanted.count() ? 0.1 : 0.0;
  // The loop below works on a copy, because a neighbour that closes takes itself out of neighbors_
  // through onNeighborClosed.
  List all(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  neighbors_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        static_cast<List*>(context)->append(value);
        return true;
      },
      &all);
  const std::uint32_t now = nowSeconds();
  for (std::int32_t node = all.nextIndex(0); node > 0; node = all.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(all.objectAt(node));
    if (!neighbor->isConnected() || wanted.contains(neighbor)) continue;
    // When p is 0 this test fails for every draw, so each unwanted link gets a probe and none is
    // dropped directly.
    if (p > randomFraction())
      neighbor->dropIfSettled(now);
    else
      neighbor->sendPruneProbe(now);
  }
}

void PeerGroup::topologyTick() {
  if (closed_) {
    cancelTimers();
    return;
  }
  const std::uint32_t now = getInstance()->getCurrentTime();
  // What is left of a full period since the last tick, plus a random share of another, so that
  // members do not tick in step. With a period of 10000 and a tick after 4000, the wait is 6000
  // plus up to 10000. The clamps cover late ticks and a clock difference that comes out too large.
  std::int32_t wait = std::int32_t(lastTopologyTime_ - now) + kTopologyPeriod;
  if (wait < 0) wait = 0;
  if (wait > kTopologyPeriod) wait = kTopologyPeriod;
  const std::int32_t delay = wait + std::int32_t(randomFraction() * kTopologyPeriod);
  if (topologyTimer_ != nullptr) topologyTimer_->scheduleIn(delay);
  lastTopologyTime_ = now;
  RTMFPUtil::ReleasePool pool;
  // Connecting, sending and pruning below can lead to calls that release the group, so it holds
  // itself until the tick is over.
  pool.add(retain());
  connectPass();
  if (closed_) return;
  // A member list, asking for one back, to one connected neighbour at random.
  const std::int32_t k = std::int32_t(randomFraction() * ringNeighbors_.count());
  struct Pick {
    std::int32_t skip;
    Neighbor* chosen;
  } pick{k, nullptr};
  neighbors_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* p = static_cast<Pick*>(context);
        auto* neighbor = static_cast<Neighbor*>(value);
        if (!neighbor->isConnected()) return true;
        if (p->skip-- > 0) return true;
        p->chosen = neighbor;
        return false;
      },
      &pick);
  if (pick.chosen != nullptr) {
    pool.add(pick.chosen->retain());
    pick.chosen->sendMemberList(true);
  }
  prunePass();
}

void PeerGroup::pruneHeard() {
  if (closed_) {
    cancelTimers();
    return;
  }
  // The expiry time is rounded up to whole seconds, so 1500 ms count as 2. At second 1000 the
  // cutoff is then 998: a record last heard at 997 expires, one at 998 stays.
  const std::int32_t cutoff = std::int32_t(nowSeconds()) - std::int32_t((heardExpiryMs_ + 999) / 1000);
  LastHeardOrderer orderer;
  RTMFPUtil::SortedCollection loose(&orderer, false, &Object::retainIfNotNull, &Object::releaseIfNotNull);
  heard_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        auto* record = static_cast<HeardRecord*>(value);
        // Records with a link are left out of the clean-up, so a live neighbour keeps its record
        // and the backoff in it.
        if (record->neighbor() == nullptr) static_cast<RTMFPUtil::SortedCollection*>(context)->add(record);
        return true;
      },
      &loose);
  List oldestFirst(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  loose.appendToList(&oldestFirst);
  const std::int32_t c = oldestFirst.count();
  // A crowded table is thinned even before records expire: 40 loose records with 20 links allow up
  // to 5 removals, while 40 with 21 links allow none.
  const std::int32_t extra = (c >= 20 && c >= 2 * neighbors_.count()) ? c / 8 : 0;
  std::int32_t removed = 0;
  for (std::int32_t node = oldestFirst.nextIndex(0); node > 0; node = oldestFirst.nextIndex(node)) {
    HeardRecord* record = recordAt(oldestFirst, node);
    // Peers added explicitly are kept however long they have been silent.
    if ((record->flags & HeardRecord::kFlagExplicit) != 0) continue;
    const bool expired = record->lastHeard < cutoff;
    // Expired records go without limit and count towards extra. The rest go with a chance of about
    // one in four until extra is reached, and the walk from the oldest on puts that loss on the
    // members heard least recently.
    if (expired || (removed < extra && controller_->random() < PeerGroupsController::randomMax() / 4)) {
      heard_.removeValueForKey(record->descriptor());
      ++removed;
    }
  }
}

// Estimates the group size from how densely members sit around the local address. The arc from the
// second neighbour behind to the second ahead spans four gaps: if it covers 0.04 of the ring, the
// result is 4 / 0.04 + 1 = 101. With fewer than four neighbours, or an empty arc, it counts the
// neighbours and the local peer.
double PeerGroup::estimatedMemberCount() const {
  const std::int32_t n = ringNeighbors_.count();
  if (n < 4) return n + 1;
  auto* second = static_cast<Neighbor*>(ringNeighbors_.objectAt(ringNeighbors_.nextIndex(ringNeighbors_.nextIndex(0))));
  auto* secondToLast =
      static_cast<Neighbor*>(ringNeighbors_.objectAt(ringNeighbors_.previousIndex(ringNeighbors_.previousIndex(0))));
  UINT256 arc;
  second->groupAddress().subtract(secondToLast->groupAddress(), arc);
  const double span = arc.toFraction();
  return span > 0 ? 4 / span + 1 : n + 1;
}

void PeerGroup::setReceiveMode(std::int32_t mode) {
  if (mode != receiveMode_) {
    receiveMode_ = mode;
    // The neighbours are told through a retained copy, so one that closes while sending does not
    // disturb the walk. Coverage is worked out after the new mode is in place, because
    // computeCoverage depends on it.
    List copy(&Object::retainIfNotNull, &Object::releaseIfNotNull);
    copy.appendList(&ringNeighbors_);
    for (std::int32_t node = copy.nextIndex(0); node > 0; node = copy.nextIndex(node)) {
      auto* neighbor = static_cast<Neighbor*>(copy.objectAt(node));
      if (neighbor->isConnected()) neighbor->sendReceiveMode();
    }
  }
  recomputeCoverage();
}

// Gives the arc of addresses the local peer answers for. In exact mode that is its own address
// alone; otherwise it reaches halfway to the closest neighbour in nearest mode on either side.
// Neighbours in exact mode are skipped, since they take no share beyond their own address.
void PeerGroup::computeCoverage(UINT256& from, UINT256& to) const {
  const UINT256& local = localAddress();
  if (receiveMode_ == kReceiveExact) {
    from = local;
    to = local;
    return;
  }
  Neighbor* successor = nullptr;
  Neighbor* predecessor = nullptr;
  for (std::int32_t node = ringNeighbors_.nextIndex(0); node > 0; node = ringNeighbors_.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (neighbor->peerIsNearest()) {
      successor = neighbor;
      break;
    }
  }
  for (std::int32_t node = ringNeighbors_.previousIndex(0); node > 0; node = ringNeighbors_.previousIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (neighbor->peerIsNearest()) {
      predecessor = neighbor;
      break;
    }
  }
  // Both searches use the same test on the same list, so a successor implies a predecessor,
  // possibly the same neighbour, and one null check is enough. With neither, the arc starts
  // opposite the local address and ends one step before its start, which is the whole ring.
  if (successor == nullptr) {
    UINT256 half;
    half.setHalf();
    local.add(half, from);
    UINT256 one;
    one.setOne();
    from.subtract(one, to);
    return;
  }
  // Halves the gap on each side: with the predecessor at 60, the local peer at 100 and the
  // successor at 140, the arc runs from 80 to 120. Gaps are taken as ring differences, so this
  // also works where addresses wrap past zero.
  UINT256 gap;
  local.subtract(predecessor->groupAddress(), gap);
  gap.shiftRightOne(gap);
  local.subtract(gap, from);
  successor->groupAddress().subtract(local, gap);
  gap.shiftRightOne(gap);
  local.add(gap, to);
}

void PeerGroup::recomputeCoverage() {
  if (closed_) return;
  UINT256 from;
  UINT256 to;
  computeCoverage(from, to);
  // The adapter hears of real changes only, so callers may run this freely after anything that
  // could have moved the borders. The new borders are stored before the call, and the adapter can
  // read them from the group.
  if (from.isEqual(coverageFrom_) && to.isEqual(coverageTo_)) return;
  coverageFrom_ = from;
  coverageTo_ = to;
  if (apiAdapter_ != nullptr) apiAdapter_->onCoverageChanged(this, apiContext_);
}

// ---- joins and addresses ---------------------------------------------------

bool PeerGroup::adoptJoinFlow(RecvFlow* flow, bool addressedToUs) {
  if (closed_) return false;
  RTMFPUtil::ReleasePool pool;
  Data* descriptor = pool.add(controller_->farDescriptorOf(flow));
  if (descriptor == nullptr) return false;
  auto* neighbor = static_cast<Neighbor*>(neighbors_.valueForKey(descriptor));
  if (neighbor == nullptr) {
    if (neighbors_.count() >= kMaxLinks) return false;
    HeardRecord* record = heardRecordFor(descriptor, true);
    if (record == nullptr) return false;
    neighbor = pool.add(newNeighbor(record->descriptor(), record->address()));
    if (!neighbors_.setValueForKey(neighbor, record->descriptor())) return false;
    // A join for another member still gets a link back to its sender.
    if (!addressedToUs) {
      neighbor->connect(flow);
      return false;
    }
  }
  pool.add(neighbor->retain());
  return addressedToUs && neighbor->attachJoinFlow(flow);
}

void PeerGroup::addBootstrapAddress(const sockaddr* address, std::int32_t kind) {
  if (address == nullptr) return;
  auto* copy = new RTMFPUtil::Sockaddr();
  // An address that cannot be copied is skipped without notice to the caller. The set holds its
  // own reference to the copy, so the one from creation is dropped in either case.
  if (copy->setSockaddr(address)) {
    copy->setOrigin(kind);
    bootstrapAddresses_.add(copy);
  }
  copy->release();
}

bool PeerGroup::collectAddresses(Set* set) {
  if (set == nullptr) return false;
  // Gathers the public addresses of the ring neighbours and then the bootstrap addresses. One that
  // is already in the set is no failure, which is why contains is asked after add has refused.
  for (std::int32_t node = ringNeighbors_.nextIndex(0); node > 0; node = ringNeighbors_.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(ringNeighbors_.objectAt(node));
    if (const RTMFPUtil::Sockaddr* address = neighbor->publicAddress())
      if (!set->add(const_cast<RTMFPUtil::Sockaddr*>(address)) && !set->contains(address)) return false;
  }
  return set->unionSet(&bootstrapAddresses_);
}

// ---- postings --------------------------------------------------------------

bool PeerGroup::post(const std::uint8_t* bytes, std::uint32_t length, bool doNotForward) {
  // An empty posting is allowed and may come with a null pointer; null with a length is refused.
  if (closed_ || (bytes == nullptr && length != 0)) return false;
  return onPostingData(bytes, length, nullptr, doNotForward);
}

// Looks a posting up by its id and, with create, makes an entry. The party is the neighbour that
// pays for the entry; null means that the local peer makes it. The result is borrowed, so callers
// that go on to call out must retain it.
GroupPosting* PeerGroup::postingFor(const std::uint8_t* id, std::uint32_t length, bool create, Neighbor* party) {
  if (id == nullptr || length != GroupPosting::kIdLength) return nullptr;
  const Data key(id, length);
  auto* posting = static_cast<GroupPosting*>(postings_.valueForKey(&key));
  if (posting != nullptr || !create || closed_) return posting;
  if (party != nullptr) {
    // A neighbour pays for new entries with its own old ones. At its own limit its oldest
    // announced posting is dropped; if the group is full as well, another of its own must go, and
    // with none left the new one is refused. One neighbour can thus not push out what others
    // announced.
    if (party->postingsAnnounced() >= Neighbor::kMaxPostingsAnnounced) removePosting(party->oldestAnnounced());
    if (postings_.count() >= kMaxPostings) {
      GroupPosting* own = party->oldestAnnounced();
      if (own == nullptr) return nullptr;
      removePosting(own);
    }
    if (!party->account()->fits(Neighbor::kPostingEntryCost)) return nullptr;
  } else if (postings_.count() >= kMaxPostings && !dropPostingWithoutData()) {
    return nullptr;
  }
  auto* stored = new Data(id, length);
  posting = new GroupPosting(stored, getInstance()->getCurrentTime());
  stored->release();
  RTMFPUtil::ReleasePool pool;
  pool.add(posting);
  if (!postings_.setValueForKey(posting, posting->id())) return nullptr;
  posting->ageNode = postingAges_.append(posting);
  if (posting->ageNode > 0) posting->withoutDataNode = postingsWithoutData_.append(posting);
  // Any failure after the entry is in the table is undone by removePosting, which skips list
  // places that are not positive. The charge comes last, so it is not tried for an entry that
  // could not be listed.
  if (posting->ageNode <= 0 || posting->withoutDataNode <= 0 ||
      (party != nullptr && !posting->charge(party->account(), Neighbor::kPostingEntryCost))) {
    removePosting(posting);
    return nullptr;
  }
  if (party != nullptr) party->noteAnnounced(posting);
  // One timer serves all postings: it starts with the first and is set again for the oldest
  // remaining one when it fires.
  if (postingExpiryTimer_ == nullptr)
    startPostingTimer(&postingExpiryTimer_, std::int32_t(kPostingLifetime), &PeerGroup::onPostingExpiryTimer);
  return posting;
}

bool PeerGroup::dropPostingWithoutData() {
  auto* oldest = static_cast<GroupPosting*>(postingsWithoutData_.first());
  if (oldest == nullptr) return false;
  removePosting(oldest);
  return true;
}

// With its data in place, the entry may no longer be dropped to make room, and it stops counting
// against its announcer's limit. Clearing the node as it is used makes a repeated call harmless.
void PeerGroup::noteData(GroupPosting* posting) {
  if (posting->withoutDataNode > 0) postingsWithoutData_.remove(std::exchange(posting->withoutDataNode, 0));
  if (posting->announcer != nullptr) posting->announcer->forgetAnnounced(posting);
}

void PeerGroup::removePosting(GroupPosting* posting) {
  if (posting == nullptr) return;
  RTMFPUtil::ReleasePool pool;
  // The lists and the table may hold the last references, and the posting is still used after
  // being taken out of them.
  pool.add(posting->retain());
  if (posting->announcer != nullptr) posting->announcer->forgetAnnounced(posting);
  posting->setFetchTimer(nullptr);
  posting->setFetcher(nullptr);
  if (posting->fetchNode > 0) fetchQueue_.remove(posting->fetchNode);
  posting->fetchNode = 0;
  posting->flags &= std::uint8_t(~GroupPosting::kQueued);
  if (posting->ageNode > 0) postingAges_.remove(posting->ageNode);
  posting->ageNode = 0;
  if (posting->withoutDataNode > 0) postingsWithoutData_.remove(posting->withoutDataNode);
  posting->withoutDataNode = 0;
  // This takes back what onPostingData added when the bytes were first stored. It would be
  // subtracted again on a second call, so a stored posting must be removed just once.
  if (posting->data() != nullptr) postingBytes_ -= posting->data()->length();
  if (postings_.valueForKey(posting->id()) == posting) postings_.removeValueForKey(posting->id());
}

// Takes in a posting from the local peer (source is null) or from a neighbour. The id is the hash
// of the bytes, so equal data meets the same entry whoever sends it. False means that it was
// refused, could not be stored, or that the group closed meanwhile.
bool PeerGroup::onPostingData(const std::uint8_t* bytes, std::uint32_t length, Neighbor* source, bool doNotForward) {
  std::uint8_t digest[32];
  // For an empty posting with a null pointer, the digest buffer lends a valid address; with a
  // length of 0 nothing is read from it.
  if (!getInstance()->getCryptoAdapter()->hash(bytes != nullptr ? bytes : digest, length, digest)) return false;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  GroupPosting* posting = postingFor(digest, GroupPosting::kIdLength, false);
  // Data a neighbour sends is refused before it makes an entry: the bytes
  // count against the group's posting bytes, and, sent unasked, against
  // the neighbour's budget too.
  if (source != nullptr && (posting == nullptr || posting->data() == nullptr)) {
    if (postingBytes_ + length > kMaxPostingBytes) return false;
    if (posting == nullptr && !source->account()->fits(std::uint64_t(Neighbor::kPostingEntryCost) + length))
      return false;
  }
  const bool made = posting == nullptr;
  if (made) posting = postingFor(digest, GroupPosting::kIdLength, true, source);
  if (posting == nullptr) return false;
  pool.add(posting->retain());
  bool forward;
  if (source != nullptr) {
    const bool had = posting->hasData();
    // The sender is noted as a holder even when the data is already here, so it can be asked for
    // the posting later.
    posting->holders().add(source);
    forward = false;
    if (!had) {
      // The length is added to postingBytes_ just when no bytes were stored before, or the total
      // would drift away from what removePosting subtracts. The sender's budget is charged only if
      // this message made the entry; data for an entry that already existed is not charged.
      const bool hadBytes = posting->data() != nullptr;
      if (!posting->setData(bytes, length)) return false;
      if (!hadBytes) {
        postingBytes_ += length;
        if (made) posting->charge(source->account(), length);
      }
      noteData(posting);
      // The application decides whether a neighbour's posting travels on; without an adapter it
      // does. The application may close the group in this call, so closed_ is tested before any
      // offer is queued.
      forward = apiAdapter_ == nullptr || apiAdapter_->onPosting(this, apiContext_, bytes, length);
      if (closed_) return false;
    }
  } else {
    forward = !doNotForward;
    const bool hadBytes = posting->data() != nullptr;
    if (!posting->setData(bytes, length)) return false;
    if (!hadBytes) postingBytes_ += length;
    noteData(posting);
  }
  if (forward) {
    // The offer is only queued with the neighbours here. The send timer passes the offers on,
    // which lets postings that arrive close together go out in one round.
    for (std::int32_t node = sendRotation_.nextIndex(0); node > 0; node = sendRotation_.nextIndex(node))
      static_cast<Neighbor*>(sendRotation_.objectAt(node))->queuePostingOffer(posting);
    if (sendTimer_ == nullptr) startPostingTimer(&sendTimer_, randomSendDelay(), &PeerGroup::onSendTimer);
  }
  return true;
}

// With a setting of 400 ms the delay lies between 200 and 599 ms. A setting of 0 gives 0, with the
// spread raised to 1 so that the remainder is defined.
std::int32_t PeerGroup::randomSendDelay() {
  const std::uint32_t spread = sendDelayMs_ != 0 ? sendDelayMs_ : 1;
  return std::int32_t(controller_->random() % spread + sendDelayMs_ / 2);
}

// A repeat period of 0 makes this a one-shot timer. Its callbacks therefore set the member to null
// first, as a non-null member is taken elsewhere to mean that a timer is still pending.
void PeerGroup::startPostingTimer(RTMFPUtil::Timer** timer, std::int32_t delay,
                                  void (*function)(RTMFPUtil::Timer*, std::uint32_t, Object*)) {
  *timer = getInstance()->scheduleTimer(delay, 0, function, this, false);
}

void PeerGroup::onSendTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  auto* self = static_cast<PeerGroup*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(self->retain());
  self->sendTimer_ = nullptr;
  if (self->closed_) return;
  // One neighbour is served per firing. The rotation then continues after it, so the next firing
  // starts with the following one. Sending may remove the neighbour from the list, hence the check
  // of the node. When nobody has offers left, the timer stays off until onPostingData starts it.
  List& rotation = self->sendRotation_;
  for (std::int32_t node = rotation.nextIndex(0); node > 0; node = rotation.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(rotation.objectAt(node));
    if (neighbor->sendPendingPostings() > 0) {
      if (rotation.isValidIndex(node)) rotation.rotateAfterIndex(node);
      self->startPostingTimer(&self->sendTimer_, self->randomSendDelay(), &PeerGroup::onSendTimer);
      return;
    }
  }
}

void PeerGroup::queuePostingFetch(GroupPosting* posting) {
  // The flag kQueued outlasts the place in the queue: it stays set while a neighbour fetches the
  // posting, so the posting is not queued twice. fetchPosting clears it when no holder takes the
  // fetch.
  if (closed_ || !posting->needsFetch(getInstance()->getCurrentTime()) || (posting->flags & GroupPosting::kQueued) != 0)
    return;
  posting->fetchNode = fetchQueue_.append(posting);
  if (posting->fetchNode <= 0) {
    posting->fetchNode = 0;
    return;
  }
  posting->flags |= GroupPosting::kQueued;
  if (fetchTimer_ == nullptr) startPostingTimer(&fetchTimer_, std::int32_t(fetchDelayMs_), &PeerGroup::onFetchTimer);
}

void PeerGroup::onFetchTimer(RTMFPUtil::Timer*, std::uint32_t now, Object* context) {
  auto* self = static_cast<PeerGroup*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(self->retain());
  self->fetchTimer_ = nullptr;
  while (!self->closed_ && self->fetchQueue_.count() > 0) {
    auto* posting = static_cast<GroupPosting*>(self->fetchQueue_.first());
    // A posting is fetched no sooner than the fetch delay after its creation, which gives more
    // holders time to announce it. Created at 1000 with a delay of 500, it is due at 1500; at 1200
    // the timer is set for another 300. The signed difference stays right when the clock wraps.
    const std::uint32_t due = posting->createdTime() + self->fetchDelayMs_;
    if (std::int32_t(now - due) < 0) {
      self->startPostingTimer(&self->fetchTimer_, std::int32_t(due - now), &PeerGroup::onFetchTimer);
      return;
    }
    pool.add(posting->retain());
    // The node number is cleared along with the queue place, because removePosting would otherwise
    // use it to remove an entry that is no longer this posting's.
    posting->fetchNode = 0;
    self->fetchQueue_.removeFirst();
    self->fetchPosting(posting);
  }
}

void PeerGroup::fetchPosting(GroupPosting* posting) {
  if (closed_ || !posting->needsFetch(getInstance()->getCurrentTime())) return;
  // The first neighbour in the rotation that holds the posting and accepts the fetch gets it, then
  // moves to the back, which spreads fetches over the holders. If none accepts, the flag is
  // cleared, so a later announcement can queue the posting again.
  for (std::int32_t node = fetchRotation_.nextIndex(0); node > 0; node = fetchRotation_.nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(fetchRotation_.objectAt(node));
    if (posting->holders().contains(neighbor) && neighbor->fetchPosting(posting)) {
      fetchRotation_.moveToBack(node);
      return;
    }
  }
  posting->flags &= std::uint8_t(~GroupPosting::kQueued);
}

void PeerGroup::onPostingExpiryTimer(RTMFPUtil::Timer*, std::uint32_t now, Object* context) {
  auto* self = static_cast<PeerGroup*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(self->retain());
  self->postingExpiryTimer_ = nullptr;
  // Postings are listed in the order they were made, so the first one not yet due ends the loop
  // and sets the timer for itself. An empty list leaves the timer off until postingFor starts it
  // with the next entry.
  while (self->postingAges_.count() > 0) {
    auto* posting = static_cast<GroupPosting*>(self->postingAges_.first());
    const std::uint32_t due = posting->createdTime() + kPostingLifetime;
    if (std::int32_t(now - due) < 0) {
      self->startPostingTimer(&self->postingExpiryTimer_, std::int32_t(due - now), &PeerGroup::onPostingExpiryTimer);
      return;
    }
    self->removePosting(posting);
  }
}

// ---- closing ---------------------------------------------------------------

void PeerGroup::close() {
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  if (!closed_) {
    closed_ = true;
    if (apiAdapter_ != nullptr) apiAdapter_->onGroupClosed(this, apiContext_);
  }
  leave();
}

void PeerGroup::leave() {
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  // Set before anything is taken down, so that the closing neighbours cause no adapter calls about
  // lost links or coverage and no new records, links or postings appear meanwhile.
  closed_ = true;
  cancelTimers();
  List all(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  neighbors_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        static_cast<List*>(context)->append(value);
        return true;
      },
      &all);
  // Closing a neighbour removes it from neighbors_, so the walk goes over a copy that also keeps
  // the neighbours alive.
  for (std::int32_t node = all.nextIndex(0); node > 0; node = all.nextIndex(node))
    static_cast<Neighbor*>(all.objectAt(node))->close();
  closeStreams();
  // A posting's fetch timer reaches the group through its fetcher: both
  // go before the group may.
  postings_.enumerateKeysAndValues(
      [](Object*, Object* value, void*) {
        auto* posting = static_cast<GroupPosting*>(value);
        posting->setFetchTimer(nullptr);
        posting->setFetcher(nullptr);
        return true;
      },
      nullptr);
  postings_.removeAll();
  fetchQueue_.removeAll();
  postingAges_.removeAll();
  postingsWithoutData_.removeAll();
  postingBytes_ = 0;
  pendingRequests_.removeAll();
  // The controller is told last, as it may give up its reference to the group; the pool keeps the
  // group alive until this method returns.
  controller_->forgetGroup(this, groupId_);
}

}  // namespace RTMFP
