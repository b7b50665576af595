// net/rtmfp/groups/neighbor.cpp: opening and joining a link, its control
// messages (joins, member lists, receive modes, prune probes), routed
// messages, the offering and fetching of postings, and closing.
#include "net/rtmfp/groups/neighbor.h"

#include <sys/socket.h>

#include <utility>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/group_posting.h"
#include "net/rtmfp/groups/heard_record.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/util/index_set.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/timer.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

namespace {

// One option of an options block: VLU length, then within it the VLU
// type and the value.
struct Option {
  std::uint64_t type;
  // Points into the received message, so an option must be used before that buffer goes away.
  const std::uint8_t* value;
  std::uint32_t length;
};

// Reads the option at `p`: null when malformed; `done` at a zero length.
const std::uint8_t* readOption(const std::uint8_t* p, const std::uint8_t* end, Option* option, bool* done) {
  // Both the header options and each member's options in a member list go through here. At the end
  // marker `option` is left as it was, so callers test `done` before they look at it.
  std::uint32_t length = 0;
  const std::uint32_t used = RTMFPUtil::vluDecodeField(p, &length, end);
  if (used == 0) return nullptr;
  p += used;
  *done = length == 0;
  // The pointer returned here already stands past the end marker, so the caller goes on reading
  // with whatever follows the block.
  if (*done) return p;
  // The length covers the type as well as the value. For the bytes 03 0a 11 22 the length is 3,
  // type 10 takes one of them, and the value is the remaining two, 11 22.
  const std::uint8_t* optionEnd = p + length;
  // The type is decoded against the end of this option, not of the message, so it cannot run on
  // into the next option.
  const std::uint32_t typeLength = RTMFPUtil::vluDecode(p, &option->type, optionEnd);
  if (typeLength == 0) return nullptr;
  option->value = p + typeLength;
  option->length = std::uint32_t(optionEnd - option->value);
  return optionEnd;
}

// An encoded IPv6 address is one flag byte with the high bit set, 16 address bytes and 2 port
// bytes, 19 in all. The prefix fe80::/10 fixes only the top two bits of the second address byte:
// fe80 and febf match, while fec0 gives 0xc0 after the mask and does not.
bool isLinkLocalIPv6(const std::uint8_t* wire, std::uint32_t length) {
  return length == 19 && (wire[0] & 0x80) != 0 && wire[1] == 0xfe && (wire[2] & 0xc0) == 0x80;
}

// Whether an address read from a peer may be dialled: a unicast address
// with a port (no unspecified, broadcast, multicast or reserved address).
bool isDiallable(const Sockaddr& address) {
  if (address.getPort() == 0) return false;
  const std::uint8_t* a = address.getAddressBytes();
  if (address.getAddressLength() == 4) {
    if (a[0] == 0 || a[0] >= 224) return false;
    return true;
  }
  if (address.getAddressLength() == 16) {
    // IPv6 multicast is ff00::/8, so the first byte decides.
    if (a[0] == 0xff) return false;
    // An address of sixteen zero bytes is the unspecified one (::).
    bool zero = true;
    for (int i = 0; i < 16; ++i) zero = zero && a[i] == 0;
    return !zero;
  }
  return false;
}

// Reads the wire addresses of an option value into `list`, at most
// `limit` in all; false at a malformed address.
bool readAddresses(const std::uint8_t* p, const std::uint8_t* end, RTMFPUtil::List* list, std::int32_t limit) {
  // An empty value is a success that adds nothing. The limit counts what the list held before the
  // call too, so a list that comes in with one entry has room for `limit` - 1 more.
  while (p < end) {
    Sockaddr address;
    const std::uint32_t used = address.decode(p, end);
    if (used == 0) return false;
    // This looks at the wire bytes, so it has to run before `p` moves past them.
    const bool linkLocal = isLinkLocalIPv6(p, used);
    p += used;
    // Skipped addresses do not end the loop: the rest of the value is still decoded, and a
    // malformed address after the limit still makes the whole value fail.
    if (linkLocal || !isDiallable(address) || list->count() >= limit) continue;
    auto* copy = new Sockaddr();
    copy->copyFrom(&address);
    list->append(copy);
    // The list took its own reference on append; giving up ours leaves the list as the owner.
    copy->release();
  }
  return true;
}

// Link-local addresses mean something only on the sender's own link, so they are left out; `out`
// can therefore stay empty, and callers that must not send an empty option test its length.
void appendAddress(const Sockaddr* address, Data* out) {
  std::uint8_t wire[19];
  const std::uint32_t length = address->encode(wire);
  if (!isLinkLocalIPv6(wire, length)) out->appendBytes(wire, length);
}

// The far address of a flow's session.
bool farAddressOf(const Flow* flow, Sockaddr* out) {
  // sockaddr_storage is large enough for either address family. A null flow yields false, so
  // callers can pass a flow member without testing it first.
  sockaddr_storage buffer{};
  std::uint32_t length = sizeof buffer;
  return flow != nullptr && flow->getFarAddress(&buffer, &length) &&
         out->setSockaddr(reinterpret_cast<const sockaddr*>(&buffer));
}

// Closes a flow held by a member and gives up the member's reference. The member is nulled and the
// flow's context cleared before close(), so code reached from the close finds neither the old
// pointer nor a context leading back to the neighbour. A null member is left alone, which makes a
// second call harmless.
template <typename T>
void dropFlow(T*& flow) {
  if (flow == nullptr) return;
  T* held = flow;
  flow = nullptr;
  held->setContext(nullptr);
  held->close();
  held->release();
}

}  // namespace

// Both times start at creation, so the first prune probe waits a full kProbeSeconds from here;
// joinedTime is set again when the link joins.
Neighbor::Neighbor(PeerGroup* group, Data* descriptor, const RTMFPUtil::UINT256& address, std::uint32_t nowSeconds)
    : joinedTime(nowSeconds),
      lastProbeTime(nowSeconds),
      group_(group),
      descriptor_(descriptor),
      account_(new RTMFPUtil::PartyAccount(PeerGroup::kNeighborBudget, group != nullptr ? group->account() : nullptr)),
      groupAddress_(address),
      peerHave_(new RTMFPUtil::IndexSet()),
      requested_(new RTMFPUtil::IndexSet()) {
  // The initialiser list only copied the pointer; this reference is the one the destructor gives
  // back.
  descriptor_->retain();
}

// Only gives up references and does not close flows, which is the work of close(). After a close()
// the flow members are already null and the release calls pass over them.
Neighbor::~Neighbor() {
  if (joinTimer_ != nullptr) joinTimer_->cancel();
  for (Object* flow :
       {static_cast<Object*>(controlOut_), static_cast<Object*>(controlIn_), static_cast<Object*>(routedOut_),
        static_cast<Object*>(postingControlOut_), static_cast<Object*>(postingControlIn_),
        static_cast<Object*>(postingDataOut_), static_cast<Object*>(postingDataIn_)})
    Object::releaseIfNotNull(flow);
  Object::releaseIfNotNull(publicAddress_);
  Object::releaseIfNotNull(replicationOut_);
  Object::releaseIfNotNull(replicationIn_);
  // Announced postings point back at their neighbour without holding a reference. The pointers are
  // cleared here so that none outlives this object.
  for (std::int32_t node = postingsAnnounced_.nextIndex(0); node > 0; node = postingsAnnounced_.nextIndex(node)) {
    auto* posting = static_cast<GroupPosting*>(postingsAnnounced_.objectAt(node));
    posting->announcer = nullptr;
    posting->announcerNode = 0;
  }
  peerHave_->release();
  requested_->release();
  descriptor_->release();
  account_->release();
}

std::uint32_t Neighbor::roundTripTime() const {
  // Until the outgoing control flow exists there is no session to measure, and 200 is given
  // instead.
  return controlOut_ != nullptr ? controlOut_->getSessionSmoothedRTT() : 200;
}

void Neighbor::drawOptimismRank() { optimismRank = group_->controller()->random(); }

// ---- opening and joining ---------------------------------------------------

SendFlow* Neighbor::openLinkFlow(std::uint32_t metadataType, std::int32_t kind, std::int32_t priority) {
  // Further flows are opened as return flows of the peer's control flow, so none can be opened
  // before the peer has opened its own, even if ours is already up.
  if (controlIn_ == nullptr || isClosed()) return nullptr;
  SendFlow* flow = group_->controller()->openGroupFlow(metadataType, controlIn_, nullptr, priority, this);
  if (flow != nullptr) {
    flow->setKind(kind);
    // This reference passes to the caller, which keeps the flow in a member; dropFlow() or the
    // destructor releases it.
    flow->retain();
  }
  return flow;
}

// Opens the outgoing control flow in one of two ways: as the return of a control flow the peer
// opened, or, with a null `returnFlow`, by dialling the peer's descriptor. A link that already has
// the flow reports success and changes nothing. Any failure to open closes the whole link.
bool Neighbor::connect(RecvFlow* returnFlow) {
  if (controlOut_ != nullptr) return true;
  if (isClosed()) return false;
  PeerGroupsController* controller = group_->controller();
  RTMFPUtil::List* addresses = nullptr;
  // The pool holds the address list until this function returns, past the call that opens the
  // flow.
  RTMFPUtil::ReleasePool pool;
  if (returnFlow == nullptr) {
    // The member's learned addresses are the candidates of the session.
    addresses = pool.add(new RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull));
    // The record is looked up without creating it; a member never heard of is dialled with an
    // empty candidate list.
    if (HeardRecord* record = group_->heardRecordFor(descriptor_, false)) record->addresses().appendToList(addresses);
  }
  SendFlow* flow = controller->openGroupFlow(PeerGroupsController::kControlType, returnFlow,
                                             returnFlow == nullptr ? this->descriptor_ : nullptr, 3, this, addresses);
  if (flow == nullptr) {
    close();
    return false;
  }
  controlOut_ = flow;
  flow->retain();
  flow->setKind(PeerGroupsController::kKindControl);
  // close() takes this entry out again before it drops the flow.
  controller->setFlowOwner(this, flow);
  // Bounds the time a link may stay half open. onJoined() cancels the timer; if it fires first,
  // the link is closed.
  joinTimer_ =
      controller->getInstance()->scheduleTimer(std::int32_t(kJoinTimeout), 0, &Neighbor::onJoinTimer, this, true);
  // The join message is not sent here but from onControlFlowWritable().
  flow->notifyWhenWritable();
  return true;
}

void Neighbor::onJoinTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  auto* self = static_cast<Neighbor*>(context);
  // The timer has fired, so the member is cleared before close() could try to cancel it.
  self->joinTimer_ = nullptr;
  if ((self->linkFlags & kJoined) == 0) self->close();
}

bool Neighbor::attachJoinFlow(RecvFlow* flow) {
  // A link takes one incoming control flow; a second one is refused while the first stays.
  if (controlIn_ != nullptr || isClosed()) return false;
  controlIn_ = flow;
  flow->retain();
  flow->setContext(this);
  flow->setKind(PeerGroupsController::kKindControl);
  // When the peer came to us, this opens our way back. When we dialled first, connect() returns
  // true at once and keeps the flow it has.
  if (!connect(flow)) return false;
  // A flow that sent its join earlier could not send the ready message while controlIn_ was null.
  // Waking it again lets onControlFlowWritable() finish the handshake.
  if (controlOut_ != nullptr) controlOut_->notifyWhenWritable();
  return true;
}

bool Neighbor::queueControl(const Data& message) {
  return controlOut_ != nullptr && controlOut_->queueMessage(message.bytes(), message.length(), nullptr);
}

bool Neighbor::sendJoin() {
  Data message;
  const std::uint8_t type = kJoin;
  // Each append runs only if the ones before it succeeded, so a message that could not be built
  // whole is never queued, and the caller closes the link.
  bool ok = message.appendBytes(&type, 1) &&
            RTMFPUtil::appendOption(0, group_->groupId()->bytes(), group_->groupId()->length(), &message);
  // With a group key the join carries an HMAC of the session's far nonce under that key. This
  // shows knowledge of the key without sending it, and ties the value to this session. Groups
  // without a key leave option 1 out.
  if (ok && group_->groupKey() != nullptr) {
    std::uint8_t nonce[32];
    std::uint8_t authenticator[32];
    ICryptoAdapter* crypto = group_->getInstance()->getCryptoAdapter();
    // A nonce of another length than 32 bytes fails the join, so the HMAC is never taken over a
    // partly filled buffer.
    ok = controlOut_->getFarNonce(nonce, sizeof nonce) == sizeof nonce &&
         crypto->hmac(group_->groupKey()->bytes(), group_->groupKey()->length(), nonce, sizeof nonce, authenticator) &&
         RTMFPUtil::appendOption(1, authenticator, sizeof authenticator, &message);
  }
  ok = ok && RTMFPUtil::appendOption(3, descriptor_->bytes(), descriptor_->length(), &message) && queueControl(message);
  return ok;
}

// Moves the handshake on as far as the link's state allows. Each message has its own flag, so
// repeated calls send it once. On a dialled link the first call usually sends the join alone, and
// a later one, after attachJoinFlow(), sends the ready message.
bool Neighbor::onControlFlowWritable() {
  if (isClosed() || controlOut_ == nullptr) return false;
  RTMFPUtil::ReleasePool pool;
  // Closing and the group's callbacks can drop other references to this neighbour; this one keeps
  // it alive until the function returns.
  pool.add(retain());
  if ((linkFlags & kJoinSent) == 0) {
    if (!sendJoin()) {
      close();
      return false;
    }
    linkFlags |= kJoinSent;
  }
  if ((linkFlags & kReadySent) == 0 && controlIn_ != nullptr) {
    Data ready;
    const std::uint8_t type = kReady;
    ready.appendBytes(&type, 1);
    if (!queueControl(ready)) {
      close();
      return false;
    }
    // Set only once the message is queued, as with kJoinSent; the receive mode then follows on the
    // same flow.
    linkFlags |= kReadySent;
    sendReceiveMode();
  }
  updateJoined(true);
  return false;
}

// With `tryJoin` false this only asks whether the link is joined and open. With true it first
// completes the join if both control flows exist and our join has gone out, and this runs
// onJoined() once.
bool Neighbor::updateJoined(bool tryJoin) {
  if (tryJoin && (linkFlags & kJoined) == 0 && controlIn_ != nullptr && controlOut_ != nullptr &&
      (linkFlags & kJoinSent) != 0 && !isClosed()) {
    // The flag has to be set before onJoined(), because sendMemberList() there asks
    // updateJoined(false) and would send nothing otherwise.
    linkFlags |= kJoined;
    onJoined();
  }
  // Tested afresh because onJoined() calls into the group and may have closed the link.
  return (linkFlags & kJoined) != 0 && !isClosed();
}

void Neighbor::onJoined() {
  // Restarts the clock for the settled period, which counts from the join and not from the
  // creation of the link.
  joinedTime = group_->controller()->nowSeconds();
  if (joinTimer_ != nullptr) std::exchange(joinTimer_, nullptr)->cancel();
  group_->onNeighborConnected(this);
  sendMemberList(false);
  // The member list is sent first and checks the link for itself; the replication flow needs the
  // test here, since either call before it may have closed the link.
  if (!isClosed() && group_->hasOrWantsObjects()) openReplicationFlow();
}

void Neighbor::sendReceiveMode() {
  Data message;
  // Every mode other than kReceiveNearest is announced as exact. The peer keeps the answer in its
  // kPeerNearest flag.
  const std::uint8_t type = group_->getReceiveMode() == PeerGroup::kReceiveNearest ? kNearestMode : kExactMode;
  message.appendBytes(&type, 1);
  queueControl(message);
}

// ---- control messages ------------------------------------------------------

void Neighbor::onNeighborMessage(const std::uint8_t* bytes, std::uint32_t length) {
  // Nothing is taken from the peer before our own join has been queued.
  if ((linkFlags & kJoinSent) == 0 || isClosed()) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  // Any message, even an empty one, can complete the join and refreshes the time the peer was last
  // heard. That is why the length is tested only further down.
  updateJoined(true);
  if (isClosed()) return;
  if (HeardRecord* record = group_->heardRecordFor(descriptor_, false))
    group_->updateLastHeard(record, std::int32_t(group_->controller()->nowSeconds()));
  if (length == 0 || !updateJoined(false)) return;
  switch (bytes[0]) {
    case kMemberList:
      readMemberList(bytes + 1, bytes + length);
      break;
    case kPruneProbe:
      onPruneProbe();
      break;
    case kExactMode:
      linkFlags &= std::uint8_t(~kPeerNearest);
      // Coverage is worked out again because the peer's receive mode has just been set.
      group_->recomputeCoverage();
      break;
    case kNearestMode:
      linkFlags |= kPeerNearest;
      group_->recomputeCoverage();
      break;
    default:
      break;
  }
}

void Neighbor::sendPruneProbe(std::uint32_t nowSeconds) {
  // The unsigned difference of two times in seconds is compared, so at most one probe leaves per
  // kProbeSeconds.
  if (!updateJoined(false) || nowSeconds - lastProbeTime < kProbeSeconds) return;
  Data message;
  const std::uint8_t type = kPruneProbe;
  message.appendBytes(&type, 1);
  // A probe that could not be queued leaves the time alone, and the next call may try again.
  if (queueControl(message)) lastProbeTime = nowSeconds;
}

// The peer asks whether this link may go. It is closed only if our own desired set does not
// contain the peer either; if the set cannot be computed, the link stays.
void Neighbor::onPruneProbe() {
  const std::uint32_t now = group_->controller()->nowSeconds();
  // A link that joined a moment ago is kept whatever the peer asks.
  if (now - joinedTime < kSettledSeconds) return;
  // The desired set walks the whole member table: once per topology
  // period for each peer, however often it probes.
  const std::uint32_t time = group_->getInstance()->getCurrentTime();
  // The flag covers the first probe, when lastPruneProbe_ has no meaning yet. The unsigned
  // difference stays right when the 32-bit clock wraps: from 0xffffff00 to 0x00000100 it gives
  // 512.
  if (pruneProbeHandled_ && time - lastPruneProbe_ < std::uint32_t(PeerGroup::kTopologyPeriod)) return;
  pruneProbeHandled_ = true;
  lastPruneProbe_ = time;
  RTMFPUtil::Set desired(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                         &Object::releaseIfNotNull);
  if (!group_->computeDesiredSet(&desired, group_->localAddress(), false)) return;
  HeardRecord* record = group_->heardRecordFor(descriptor_, false);
  // A peer missing from the member table counts as not wanted.
  if (record == nullptr || !desired.contains(record)) close();
}

// Closes without consulting the desired set; the caller has to have decided that the link is not
// needed. Links that are not joined or not yet settled are left alone.
void Neighbor::dropIfSettled(std::uint32_t nowSeconds) {
  if (updateJoined(false) && nowSeconds - joinedTime >= kSettledSeconds) close();
}

// Sends the members this neighbour should know. The message is the type byte, options about the
// sender, a zero byte, then for each member its descriptor with length, its age, its own options
// and another zero byte. readMemberList() reads the same order.
void Neighbor::sendMemberList(bool requestReply) {
  if (!updateJoined(false)) return;
  RTMFPUtil::Set desired(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                         &Object::releaseIfNotNull);
  // The set is computed around the neighbour's group address, not ours, so the list holds the
  // members that matter from its place in the group.
  if (!group_->computeDesiredSet(&desired, groupAddress_, false)) return;
  Data message;
  const std::uint8_t type = kMemberList;
  bool ok = message.appendBytes(&type, 1);
  // An option with no value works as a flag: 0 asks for a list in return, 15 says that we are
  // over-connected.
  if (requestReply) ok = ok && RTMFPUtil::appendOption(0, nullptr, 0, &message);
  if (group_->isOverConnected()) ok = ok && RTMFPUtil::appendOption(15, nullptr, 0, &message);
  Sockaddr far;
  // Option 13 tells the peer the address we see it at, which it keeps as its public address.
  if (farAddressOf(controlOut_, &far)) {
    Data wire;
    appendAddress(&far, &wire);
    ok = ok && RTMFPUtil::appendOption(13, wire.bytes(), wire.length(), &message);
  }
  RTMFPUtil::Set own(RTMFPUtil::sockaddrLess, RTMFPUtil::sockaddrEqual, &Object::retainIfNotNull,
                     &Object::releaseIfNotNull);
  group_->collectAddresses(&own);
  if (own.count() > 0) {
    RTMFPUtil::List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
    own.appendToList(&list);
    Data wire;
    for (std::int32_t node = list.nextIndex(0); node > 0; node = list.nextIndex(node))
      appendAddress(static_cast<Sockaddr*>(list.objectAt(node)), &wire);
    ok = ok && RTMFPUtil::appendOption(10, wire.bytes(), wire.length(), &message);
  }
  // A zero length ends an options block; the same byte closes the header and each member.
  const std::uint8_t zero = 0;
  ok = ok && message.appendBytes(&zero, 1);
  RTMFPUtil::List members(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  desired.appendToList(&members);
  const std::int32_t now = std::int32_t(group_->controller()->nowSeconds());
  for (std::int32_t node = members.nextIndex(0); ok && node > 0; node = members.nextIndex(node)) {
    auto* record = static_cast<HeardRecord*>(members.objectAt(node));
    // Ages are sent and not times, since the two clocks need not agree. With now 1000 and
    // lastHeard 940 the age is 60, and a receiver whose clock says 5000 records 4940. A lastHeard
    // ahead of now is sent as 0.
    ok = RTMFPUtil::appendVLU(record->descriptor()->length(), &message) && message.appendData(record->descriptor()) &&
         RTMFPUtil::appendVLU(std::uint32_t(now - record->lastHeard < 0 ? 0 : now - record->lastHeard), &message);
    if (record->addresses().count() > 0) {
      RTMFPUtil::List list(&Object::retainIfNotNull, &Object::releaseIfNotNull);
      record->addresses().appendToList(&list);
      Data wire;
      for (std::int32_t a = list.nextIndex(0); a > 0; a = list.nextIndex(a))
        appendAddress(static_cast<Sockaddr*>(list.objectAt(a)), &wire);
      // If a member's addresses were all link-local nothing is left to send, and the option is
      // omitted.
      if (wire.length() > 0) ok = ok && RTMFPUtil::appendOption(10, wire.bytes(), wire.length(), &message);
    }
    ok = ok && message.appendBytes(&zero, 1);
  }
  // A list that failed to build at any point is not sent in part.
  if (ok) queueControl(message);
}

// Reads what sendMemberList() writes: first the options about the peer itself, then the member
// records. A malformed header returns before any address or member has been passed to the group.
void Neighbor::readMemberList(const std::uint8_t* p, const std::uint8_t* end) {
  RTMFPUtil::ReleasePool pool;
  auto* own = pool.add(new RTMFPUtil::List(&Object::retainIfNotNull, &Object::releaseIfNotNull));
  bool replyDue = false;
  bool ownListed = false;
  // Option 15 is present only while the peer is over-connected, so a list without it has to clear
  // the flag.
  linkFlags &= std::uint8_t(~kPeerOverConnected);
  Sockaddr far;
  // The address the session really uses goes in first, so the peer has a candidate address even if
  // it lists none.
  if (controlOut_ != nullptr && farAddressOf(controlOut_, &far) && isDiallable(far)) {
    auto* copy = new Sockaddr();
    copy->copyFrom(&far);
    own->append(copy);
    copy->release();
  }
  for (;;) {
    Option option{};
    bool done = false;
    p = readOption(p, end, &option, &done);
    if (p == nullptr) return;
    if (done) break;
    const std::uint8_t* valueEnd = option.value + option.length;
    switch (option.type) {
      case 0:
        replyDue = true;
        break;
      case 10:
        // Tells addAddresses() whether the peer listed its addresses itself or the list holds only
        // the one we observed.
        ownListed = true;
        if (!readAddresses(option.value, valueEnd, own, kMaxAddressesPerMember)) return;
        break;
      case 13: {
        auto* address = new Sockaddr();
        if (address->decode(option.value, valueEnd) == 0) {
          address->release();
          return;
        }
        address->setOrigin(2);
        // If the option comes again, the latest address replaces the one before it.
        Object::releaseIfNotNull(publicAddress_);
        publicAddress_ = address;
        break;
      }
      case 15:
        linkFlags |= kPeerOverConnected;
        break;
      default:
        break;
    }
  }
  if (HeardRecord* self = group_->heardRecordFor(descriptor_, false)) group_->addAddresses(self, own, ownListed);
  // Rounds milliseconds up to whole seconds, so that a member is not taken as expired early: 1500
  // gives 2, and 2000 stays 2.
  const std::uint32_t expirySeconds = (group_->heardExpiry() + 999) / 1000;
  const std::int32_t now = std::int32_t(group_->controller()->nowSeconds());
  // A peer's list is taken only up to a bound: it cannot fill the member
  // table in one message.
  for (std::int32_t records = 0; p < end && records < kMaxRecordsPerList; ++records) {
    std::uint32_t descriptorLength = 0;
    std::uint32_t used = RTMFPUtil::vluDecodeField(p, &descriptorLength, end);
    // A malformed record ends the reading at once. Members read before it stay learned, but
    // neither the reply nor noteLearnedPeers() further down is reached.
    if (used == 0 || descriptorLength == 0) return;
    const std::uint8_t* descriptorBytes = p + used;
    p += used + descriptorLength;
    std::uint32_t age = 0;
    used = RTMFPUtil::vluDecode32(p, &age, end);
    if (used == 0) return;
    p += used;
    RTMFPUtil::List addresses(&Object::retainIfNotNull, &Object::releaseIfNotNull);
    // The options are read to their end mark even for a record that is then skipped, because only
    // this brings `p` to the next record.
    for (;;) {
      Option option{};
      bool done = false;
      p = readOption(p, end, &option, &done);
      if (p == nullptr) return;
      if (done) break;
      if (option.type == 10 &&
          !readAddresses(option.value, option.value + option.length, &addresses, kMaxAddressesPerMember))
        return;
    }
    // A member's descriptor is its peer id option and little else: longer
    // ones would let a list fill the member table with large records.
    if (age > expirySeconds || descriptorLength > kMaxDescriptorLength) continue;
    Data descriptor(descriptorBytes, descriptorLength);
    HeardRecord* record = group_->heardRecordFor(&descriptor, true);
    if (record == nullptr) continue;
    // The age is turned back into a time on our clock. Addresses are taken only if
    // updateLastHeard() accepts that time.
    if (group_->updateLastHeard(record, now - std::int32_t(age)) && addresses.count() > 0)
      group_->addAddresses(record, &addresses, true);
  }
  RTMFPUtil::ReleasePool keep;
  // Sending the reply and telling the group can both lead to a close, so the neighbour is held
  // until the end.
  keep.add(retain());
  // A reply walks the whole member table: one per topology period, however
  // often the peer asks.
  const std::uint32_t time = group_->getInstance()->getCurrentTime();
  // As with prune probes, the flag lets the first request through before there is a time to
  // compare with.
  if (replyDue && (!memberListReplied_ || time - lastMemberListReply_ >= std::uint32_t(PeerGroup::kTopologyPeriod))) {
    memberListReplied_ = true;
    lastMemberListReply_ = time;
    // The reply does not ask for one itself; otherwise two peers would answer each other without
    // end.
    sendMemberList(false);
  }
  if (!isClosed()) group_->noteLearnedPeers();
}

// ---- flows of the link -----------------------------------------------------

namespace {

double flowByteRate(const Flow* flow) { return flow != nullptr ? flow->getByteRate() : 0; }

}  // namespace

double Neighbor::postingControlSendRate() const { return flowByteRate(postingControlOut_); }
double Neighbor::postingControlReceiveRate() const { return flowByteRate(postingControlIn_); }
double Neighbor::postingDataSendRate() const { return flowByteRate(postingDataOut_); }
double Neighbor::postingDataReceiveRate() const { return flowByteRate(postingDataIn_); }
double Neighbor::routedSendRate() const { return flowByteRate(routedOut_); }

double Neighbor::routedReceiveRate() const {
  double sum = 0;
  // Routed flows from the peer are kept in a set, as there may be several. The running sum travels
  // through the context pointer, and returning true goes on to the next flow.
  routedIn_.enumerate(
      [](Object* flow, void* context) {
        *static_cast<double*>(context) += static_cast<const RecvFlow*>(flow)->getByteRate();
        return true;
      },
      &sum);
  return sum;
}

bool Neighbor::acceptRoutedFlow(RecvFlow* flow) {
  // A flow the peer opens can itself complete the join, hence the true; the flow is refused if the
  // link is still not joined afterwards.
  if (!updateJoined(true)) return false;
  if (!flow->accept(kFlowBuffer, this, 0)) return false;
  routedIn_.add(flow);
  return true;
}

bool Neighbor::acceptStreamFlow(RecvFlow* flow) {
  // Flows wait here until their first message shows which stream they belong to. The bound keeps a
  // peer from piling up flows that never send one.
  if (!updateJoined(true) || pendingStreamFlows_.count() >= kMaxPendingStreamFlows) return false;
  if (!flow->accept(kFlowBuffer, this, 0)) return false;
  pendingStreamFlows_.add(flow);
  return true;
}

void Neighbor::forgetStreamFlow(RecvFlow* flow) { pendingStreamFlows_.removeIdentical(flow); }

void Neighbor::onStreamFlowMessage(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length) {
  RTMFPUtil::ReleasePool pool;
  // Taking the flow out of the pending set may drop its last other reference, and it is still used
  // below.
  pool.add(flow->retain());
  pendingStreamFlows_.removeIdentical(flow);
  // The stream is opened on this neighbour's account, with kMaxStreamsOpened as the limit, so a
  // peer cannot make us open streams without bound.
  CastStream* stream = isClosed() ? nullptr : group_->openReceiveStream(bytes, length, account_, kMaxStreamsOpened);
  MulticastPeer* peer = stream != nullptr && !stream->isClosed() ? stream->neighborFor(this, true) : nullptr;
  if (peer == nullptr) {
    // With no stream to serve, the flow is cut loose from the neighbour before it is closed.
    flow->setContext(nullptr);
    flow->close();
    return;
  }
  peer->attachControlIn(flow);
  peer->openControlFlow();
}

bool Neighbor::acceptPostingControlFlow(RecvFlow* flow) {
  // One such flow is kept per link. The accept comes last in the condition, so a second flow is
  // refused without having been accepted.
  if (!updateJoined(true) || postingControlIn_ != nullptr || !flow->accept(kLargeFlowBuffer, this, 0)) return false;
  postingControlIn_ = flow;
  flow->retain();
  return true;
}

bool Neighbor::acceptPostingDataFlow(RecvFlow* flow) {
  if (!updateJoined(true) || postingDataIn_ != nullptr || !flow->accept(kLargeFlowBuffer, this, 0)) return false;
  postingDataIn_ = flow;
  flow->retain();
  return true;
}

void Neighbor::forgetRoutedFlow(RecvFlow* flow) { routedIn_.removeObject(flow); }

bool Neighbor::sendRouted(const std::uint8_t* bytes, std::uint32_t length) {
  if (!updateJoined(false)) return false;
  // The flow is opened at the first routed message. If that fails the member stays null, and the
  // next call tries again.
  if (routedOut_ == nullptr)
    routedOut_ = openLinkFlow(PeerGroupsController::kRoutedType, PeerGroupsController::kKindRouted, 2);
  return routedOut_ != nullptr && routedOut_->queueMessage(bytes, length, nullptr);
}

void Neighbor::onRoutedFlowMessage(const std::uint8_t* bytes, std::uint32_t length) {
  group_->deliverRoutedMessage(groupAddress_, bytes, length);
}

// ---- postings --------------------------------------------------------------

// The posting flows carry the answers to the peer's requests: what they
// hold is charged to the peer.
SendFlow* Neighbor::postingControlFlow() {
  if (postingControlOut_ == nullptr) {
    postingControlOut_ =
        openLinkFlow(PeerGroupsController::kPostingControlType, PeerGroupsController::kKindPostingControl, 1);
    // The account is set once, right after opening and before anything is queued, so no answer
    // goes uncharged.
    if (postingControlOut_ != nullptr) postingControlOut_->setAccount(account_);
  }
  return postingControlOut_;
}

SendFlow* Neighbor::postingDataFlow() {
  if (postingDataOut_ == nullptr) {
    postingDataOut_ = openLinkFlow(PeerGroupsController::kPostingDataType, PeerGroupsController::kKindPostingData, 1);
    if (postingDataOut_ != nullptr) postingDataOut_->setAccount(account_);
  }
  return postingDataOut_;
}

// Postings are appended as they are announced, so the first one is the oldest.
GroupPosting* Neighbor::oldestAnnounced() const { return static_cast<GroupPosting*>(postingsAnnounced_.first()); }

void Neighbor::noteAnnounced(GroupPosting* posting) {
  // The first neighbour to announce a posting stays its announcer until it is forgotten; later
  // ones are not recorded here.
  if (posting->announcer != nullptr || isClosed()) return;
  const std::int32_t node = postingsAnnounced_.append(posting);
  if (node <= 0) return;
  posting->announcer = this;
  // Keeping the node lets forgetAnnounced() remove the entry without searching the list.
  posting->announcerNode = node;
}

void Neighbor::forgetAnnounced(GroupPosting* posting) {
  if (posting->announcer != this) return;
  // Copied first, since the field is reset before the entry is removed.
  const std::int32_t node = posting->announcerNode;
  posting->announcer = nullptr;
  posting->announcerNode = 0;
  postingsAnnounced_.remove(node);
}

void Neighbor::queuePostingOffer(GroupPosting* posting) { pendingPostings_.add(posting); }

// Offers the queued postings in one pass: the ids of large ones go together in one announcement,
// small ones are sent whole. On a link that is not joined the queue is discarded.
std::int32_t Neighbor::sendPendingPostings() {
  if (!updateJoined(false)) {
    pendingPostings_.removeAll();
    return 0;
  }
  RTMFPUtil::List postings(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  // The queue is moved to a local list and emptied before anything is sent, so a posting queued
  // meanwhile waits for the next pass and cannot disturb this walk.
  pendingPostings_.appendToList(&postings);
  pendingPostings_.removeAll();
  Data announcement;
  const std::uint8_t type = kAnnounce;
  announcement.appendBytes(&type, 1);
  std::int32_t offered = 0;
  for (std::int32_t node = postings.nextIndex(0); node > 0; node = postings.nextIndex(node)) {
    auto* posting = static_cast<GroupPosting*>(postings.objectAt(node));
    // Nothing can be offered without data, and a peer that announced the posting already has it.
    if (!posting->hasData() || posting->holders().contains(this)) continue;
    // An announcement and the request it brings each carry an id. A posting no longer than two ids
    // is therefore cheaper to send at once, which also saves the round trip.
    if (posting->data()->length() > 2 * GroupPosting::kIdLength) {
      announcement.appendData(posting->id());
      ++offered;
    } else if (SendFlow* flow = postingDataFlow()) {
      if (flow->queueMessage(posting->data()->bytes(), posting->data()->length(), nullptr)) ++offered;
    }
  }
  // A length of 1 is the type byte alone: no posting was large enough to be announced.
  if (announcement.length() > 1) {
    SendFlow* flow = postingControlFlow();
    if (flow == nullptr || !flow->queueMessage(announcement.bytes(), announcement.length(), nullptr)) return 0;
  }
  return offered;
}

namespace {

// Runs when a fetch has waited too long, or at once when the holder declines. It clears the
// fetcher and lets the group choose again.
void onPostingFetchTimer(RTMFPUtil::Timer* timer, std::uint32_t, Object* context) {
  auto* posting = static_cast<GroupPosting*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(posting->retain());
  Neighbor* fetcher = posting->fetcher();
  // The group is read and retained before setFetcher(nullptr), after which the neighbour that
  // leads to it may no longer be reachable.
  PeerGroup* group = fetcher != nullptr ? fetcher->group() : nullptr;
  if (group != nullptr) pool.add(group->retain());
  // A timer set since for another fetch is left in place.
  if (posting->fetchTimer() == timer) posting->setFetchTimer(nullptr);
  posting->setFetcher(nullptr);
  if (group != nullptr) group->fetchPosting(posting);
}

}  // namespace

bool Neighbor::fetchPosting(GroupPosting* posting) {
  SendFlow* flow = postingControlFlow();
  if (flow == nullptr) return false;
  Data request;
  const std::uint8_t type = kRequest;
  request.appendBytes(&type, 1);
  request.appendData(posting->id());
  const std::int32_t lifetime[2] = {5000, -2};
  // The fetcher and its timer are set only once the request is queued; on failure the posting is
  // unchanged and the caller can turn to another holder.
  if (!flow->queueMessage(request.bytes(), request.length(), lifetime)) return false;
  posting->setFetcher(this);
  // The wait grows with the session's retransmission timeout: 500 gives 10500 ms before the fetch
  // moves on.
  posting->setFetchTimer(group_->getInstance()->scheduleTimer(std::int32_t(flow->getSessionRTO() + 10000), 0,
                                                              &onPostingFetchTimer, posting, true));
  return true;
}

void Neighbor::onPostingControlMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0 || !updateJoined(false)) return;
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  const std::uint8_t* body = bytes + 1;
  const std::uint32_t bodyLength = length - 1;
  switch (bytes[0]) {
    case kAnnounce:
      // Ids follow one another without separators, and a rest shorter than one id is ignored: two
      // and a half ids give two. The loop also stops if handling an id closes the link.
      for (std::uint32_t at = 0; at + GroupPosting::kIdLength <= bodyLength && !isClosed();
           at += GroupPosting::kIdLength) {
        GroupPosting* posting = group_->postingFor(body + at, GroupPosting::kIdLength, true, this);
        // If no record can be had for this id, the rest of the announcement is dropped as well.
        if (posting == nullptr) break;
        // The peer is noted as a holder before the fetch is queued, so that it can be chosen for
        // it.
        posting->holders().add(this);
        group_->queuePostingFetch(posting);
      }
      break;
    case kRequest: {
      // The lookup does not create, so asking for unknown ids leaves no records behind.
      GroupPosting* posting = group_->postingFor(body, bodyLength, false);
      if (posting != nullptr && posting->hasData()) {
        answerPostingRequest(posting);
      } else if (SendFlow* control = postingControlFlow()) {
        Data answer;
        const std::uint8_t type = kNotAvailable;
        answer.appendBytes(&type, 1);
        // The asked id is sent back, as the peer uses it to find its own posting.
        answer.appendBytes(body, bodyLength);
        control->queueMessage(answer.bytes(), answer.length(), nullptr);
      }
      break;
    }
    case kNotAvailable:
    case kAbandon: {
      GroupPosting* posting = group_->postingFor(body, bodyLength, false);
      if (posting == nullptr) break;
      // Both answers end a running fetch from this peer, but only kNotAvailable says that it does
      // not have the posting; after kAbandon it remains a holder.
      if (bytes[0] == kNotAvailable) posting->holders().removeObject(this);
      // Bringing the timer forward reuses onPostingFetchTimer() for the move to another holder.
      // Only the neighbour being fetched from can do so, so an answer from another peer does not
      // cut the fetch short.
      if (posting->fetcher() == this && posting->fetchTimer() != nullptr) posting->fetchTimer()->scheduleIn(0);
      break;
    }
    default:
      break;
  }
}

// A request of a few bytes would otherwise queue a whole copy of the
// posting each time it is asked: a posting still queued to the peer is not
// queued again, and the answer's bytes are charged to the peer, so past
// its budget requests go unanswered (its fetch moves on to another holder).
void Neighbor::answerPostingRequest(GroupPosting* posting) {
  SendFlow* data = postingDataFlow();
  if (data == nullptr) return;
  // Once the flow's buffer is empty, the earlier answers are no longer queued and may be asked for
  // again.
  if (data->getBufferedSize() == 0)
    answeredPostings_.removeAll();
  else if (answeredPostings_.contains(posting))
    return;
  // The answer's lifetime allows for the round trip: with a smoothed RTT of 200 it is 5200 ms.
  const std::int32_t lifetime[2] = {std::int32_t(data->getSessionSmoothedRTT() + 5000), -2};
  // Remembered only if queued, so a request refused now can be answered when the peer asks again.
  if (data->queueMessage(posting->data()->bytes(), posting->data()->length(), lifetime)) answeredPostings_.add(posting);
}

void Neighbor::onPostingDataMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (!updateJoined(false)) return;
  group_->onPostingData(bytes, length, this, false);
}

// ---- closing ---------------------------------------------------------------

void Neighbor::close() {
  // Makes the close run once, also when something called below comes back here.
  if (isClosed()) return;
  // The group lets go of the neighbour while it is told.
  RTMFPUtil::ReleasePool pool;
  pool.add(retain());
  const bool wasJoined = (linkFlags & kJoined) != 0;
  // Set before the flows are dropped: from here on updateJoined() answers false and openLinkFlow()
  // opens nothing, so no callback can bring the link back to life.
  linkFlags |= kClosed;
  if (joinTimer_ != nullptr) std::exchange(joinTimer_, nullptr)->cancel();
  // The owner entry is found by the flow pointer, so it goes before dropFlow() nulls the member.
  if (controlOut_ != nullptr) group_->controller()->removeFlowOwner(controlOut_);
  dropFlow(controlOut_);
  dropFlow(controlIn_);
  dropFlow(routedOut_);
  // The flows are copied to a retaining list and the set is emptied first, so a forgetRoutedFlow()
  // during the closing does not disturb the walk.
  RTMFPUtil::List routed(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  routedIn_.appendToList(&routed);
  routedIn_.removeAll();
  for (std::int32_t node = routed.nextIndex(0); node > 0; node = routed.nextIndex(node)) {
    auto* flow = static_cast<RecvFlow*>(routed.objectAt(node));
    flow->setContext(nullptr);
    flow->close();
  }
  dropFlow(replicationOut_);
  incomingRequests_.removeAll();
  // The peer's replication flow goes with the link; what was asked of it
  // is asked of other neighbours.
  dropFlow(replicationIn_);
  failRequests();
  dropFlow(postingControlOut_);
  dropFlow(postingControlIn_);
  dropFlow(postingDataOut_);
  dropFlow(postingDataIn_);
  pendingPostings_.removeAll();
  answeredPostings_.removeAll();
  // The back pointers are cleared while the postings can still be reached through the list.
  for (std::int32_t node = postingsAnnounced_.nextIndex(0); node > 0; node = postingsAnnounced_.nextIndex(node)) {
    auto* posting = static_cast<GroupPosting*>(postingsAnnounced_.objectAt(node));
    posting->announcer = nullptr;
    posting->announcerNode = 0;
  }
  postingsAnnounced_.removeAll();
  // Flows whose stream was never named are closed in the same way as the routed ones.
  RTMFPUtil::List pendingStreams(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  pendingStreamFlows_.appendToList(&pendingStreams);
  pendingStreamFlows_.removeAll();
  for (std::int32_t node = pendingStreams.nextIndex(0); node > 0; node = pendingStreams.nextIndex(node)) {
    auto* flow = static_cast<RecvFlow*>(pendingStreams.objectAt(node));
    flow->setContext(nullptr);
    flow->close();
  }
  // The group is told last, when the link holds no flows or postings any more, and learns whether
  // the link had ever joined.
  group_->onNeighborClosed(this, wasJoined);
}

}  // namespace RTMFP
