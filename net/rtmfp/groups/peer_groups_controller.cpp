// net/rtmfp/groups/peer_groups_controller.cpp: the group engine's state
// shared by the groups of one instance, group flows and joins.
#include "net/rtmfp/groups/peer_groups_controller.h"

#include <openssl/crypto.h>

#include <vector>

#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/group_api_adapter.h"
#include "net/rtmfp/groups/group_orderers.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/neighbor.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/list.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/sockaddr.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;

// Sets the local group address and seeds the generator that random() draws from. Both come from
// the instance's crypto adapter, so the adapter must be in place before a controller is made.
PeerGroupsController::PeerGroupsController(Instance* instance) : GroupsController(instance) {
  ICryptoAdapter* crypto = instance->getCryptoAdapter();
  // Without an own group address the local address becomes zero. A join that names a target is
  // then compared with zero in onJoin.
  if (!crypto->getOwnGroupAddress(&localAddress_)) localAddress_.setZero();
  std::uint32_t seed = 0;
  // The current time stands in when the adapter gives no random bytes, so construction goes on
  // with a weaker seed.
  if (!crypto->randomBytes(&seed, sizeof seed)) seed = instance->getCurrentTime();
  // The remainder lies between 0 and randomMax() - 1. A raw seed equal to randomMax() gives 0 here
  // and so ends up as 1 below.
  seed %= randomMax();
  // The generator stays at 0 for ever from a seed of 0.
  random_.setSeed(seed != 0 ? seed : 1);
}

PeerGroupsController::~PeerGroupsController() = default;

GroupsController* PeerGroupsController::make(Instance* instance) { return new PeerGroupsController(instance); }

std::uint32_t PeerGroupsController::nowSeconds() const { return getInstance()->secondsCounter(); }

// The downcast holds because makeGroup, the override that supplies this controller's groups, makes
// PeerGroup objects.
PeerGroup* PeerGroupsController::groupForId(const Data* groupId) const {
  return static_cast<PeerGroup*>(groupForSpecifier(groupId));
}

// A group is handed out only once its timers run. On failure the half-made group is left and its
// reference released here, so the caller gets null and has nothing to clean up.
Group* PeerGroupsController::makeGroup(Data* groupId, Data* groupKey, void* groupAdapter, void* context) {
  auto* group = new PeerGroup(this, groupId, groupKey, static_cast<IGroupAPIAdapter*>(groupAdapter), context);
  if (group->startTimers()) return group;
  group->leave();
  group->release();
  return nullptr;
}

// ---- flows -----------------------------------------------------------------

SendFlow* PeerGroupsController::openGroupFlow(std::uint32_t metadataType, RecvFlow* returnFlow, Data* descriptor,
                                              std::int32_t priority, Object* owner,
                                              const RTMFPUtil::List* addresses) {
  // A given returnFlow wins over a descriptor. With neither, no flow is opened and the result is
  // null, but the metadata is still disposed of.
  Instance* instance = getInstance();
  IMetadataAdapter* codec = instance->getMetadataAdapter();
  void* metadata = codec->makeMetadata(&metadataType);
  if (metadata == nullptr) return nullptr;
  SendFlow* flow = nullptr;
  if (returnFlow != nullptr) {
    flow = instance->openReturnFlow(returnFlow, metadata, owner, Neighbor::kFlowBuffer, priority);
    // A return flow that cannot be tied to returnFlow is useless to the far side, which finds the
    // owner by that association, so it is closed and reported as a failure.
    if (flow != nullptr && !flow->setReturnAssociation(returnFlow)) {
      flow->close();
      flow = nullptr;
    }
  } else if (descriptor != nullptr) {
    // A null address list leaves this empty, and the open call then gets a count of 0 and must
    // find the peer by the descriptor alone.
    std::vector<const sockaddr*> candidates;
    if (addresses != nullptr)
      for (std::int32_t node = addresses->nextIndex(0); node > 0; node = addresses->nextIndex(node))
        candidates.push_back(static_cast<RTMFPUtil::Sockaddr*>(addresses->objectAt(node))->sockaddrPointer());
    flow =
        instance->openFlowToDiscriminator(candidates.data(), std::uint32_t(candidates.size()), 0, descriptor->bytes(),
                                          descriptor->length(), metadata, owner, Neighbor::kFlowBuffer, priority);
  }
  // Reached on success and failure alike, so the metadata made above is given back exactly once.
  // An early return added between the two would leak it.
  codec->dispose(metadata, nullptr);
  // The adapter is set only on a flow that is returned. From then on its messages and events
  // arrive at the on... methods of this class, with owner as their context.
  if (flow != nullptr) flow->setAPIAdapter(this);
  return flow;
}

// The send flow is the key and the neighbour the value. onRecvFlow looks up this table by the
// return flow of an incoming flow, and onRound takes its neighbours from it.
void PeerGroupsController::setFlowOwner(Neighbor* owner, SendFlow* sendFlow) {
  flowOwners_.setValueForKey(owner, sendFlow);
}

void PeerGroupsController::removeFlowOwner(SendFlow* sendFlow) { flowOwners_.removeValueForKey(sendFlow); }

// Null when the flow has no session, the session has no far certificate, or encoding fails.
// Otherwise the caller owns the one reference to the new Data.
Data* PeerGroupsController::farDescriptorOf(RecvFlow* flow) {
  Session* session = flow->getSession();
  if (session == nullptr || session->farCertificate() == nullptr) return nullptr;
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!getInstance()->getCryptoAdapter()->encodeCertificateIdentity(session->farCertificate(), &bytes, &length) ||
      bytes == nullptr)
    return nullptr;
  auto* descriptor = new Data(bytes, length);
  // The encoded bytes belong to this method and go back through rtmfpFree, the counterpart of the
  // allocator the adapter is expected to use.
  rtmfpFree(bytes);
  return descriptor;
}

// Maps the metadata type to a flow kind, then finds who takes the flow through its return flow.
// For example, type 21 becomes kind 0x130, the return flow is looked up in flowOwners_, and the
// neighbour found gets acceptReplicationFlow.
void PeerGroupsController::onRecvFlow(RecvFlow* flow) {
  std::uint64_t type = 0;
  if (flow->getMetadata() == nullptr || !getInstance()->getMetadataAdapter()->queryId(flow->getMetadata(), &type))
    return;
  std::int32_t kind = 0;
  switch (type) {
    case kControlType:
      // A join comes before any neighbour is known, so it is accepted with a null context.
      // onMessage recognises an unhandled join by exactly that pair: this kind and no context.
      flow->setKind(kKindJoin);
      flow->accept(Neighbor::kFlowBuffer, nullptr, 0);
      return;
    case kRoutedType:
      kind = kKindRouted;
      break;
    case kReplicationType:
      kind = kKindReplication;
      break;
    case kStreamControlType:
      kind = kKindStreamControlIn;
      break;
    case kStreamDataType:
      kind = kKindStreamData;
      break;
    case kPostingControlType:
      kind = kKindPostingControl;
      break;
    case kPostingDataType:
      kind = kKindPostingData;
      break;
    default:
      return;
  }
  // The kind is set before the flow is handed on, because later events choose both the handler and
  // the type to cast the context to by it.
  flow->setKind(kind);
  // Apart from joins, a group flow is taken only as an answer to a local send flow. Without one
  // there is nothing to tell which neighbour it belongs to.
  SendFlow* returnFlow = flow->getReturnFlow();
  if (returnFlow == nullptr) return;
  if (kind == kKindStreamData) {
    // A fragment flow answers the local multicast control flow it came back on.
    if (returnFlow->getKind() == kKindStreamControlOut && returnFlow->getContext() != nullptr)
      static_cast<MulticastPeer*>(returnFlow->getContext())->attachDataIn(flow);
    else
      flow->close();
    return;
  }
  // Only send flows registered through setFlowOwner are found here, so a return flow of another
  // use yields null and goes no further.
  auto* owner = static_cast<Neighbor*>(flowOwners_.valueForKey(returnFlow));
  if (owner == nullptr) return;
  switch (kind) {
    case kKindRouted:
      owner->acceptRoutedFlow(flow);
      break;
    case kKindReplication:
      owner->acceptReplicationFlow(flow);
      break;
    case kKindPostingControl:
      owner->acceptPostingControlFlow(flow);
      break;
    case kKindPostingData:
      owner->acceptPostingDataFlow(flow);
      break;
    case kKindStreamControlIn:
      if (!owner->acceptStreamFlow(flow)) flow->close();
      break;
    default:
      break;
  }
}

// After the leading kJoin byte each option is a length, a type and a value, where the length
// covers type and value. With the bytes 5, 0, a, b, c, d after kJoin, optionLength is 5,
// typeLength is 1, and value[0] points at a with length 4. The pointers lead into the message, so
// the options are valid only as long as its bytes are.
bool PeerGroupsController::readJoin(const std::uint8_t* bytes, std::uint32_t length, JoinOptions* options) {
  if (length < 2 || bytes[0] != Neighbor::kJoin) return false;
  const std::uint8_t* p = bytes + 1;
  const std::uint8_t* end = bytes + length;
  while (p < end) {
    std::uint32_t optionLength = 0;
    const std::uint32_t used = RTMFPUtil::vluDecodeField(p, &optionLength, end);
    if (used == 0) return false;
    p += used;
    // A zero length ends the option list, and bytes after it are ignored.
    if (optionLength == 0) break;
    std::uint64_t type = 0;
    const std::uint32_t typeLength = RTMFPUtil::vluDecode(p, &type, p + optionLength);
    if (typeLength == 0) return false;
    // The test also keeps type a valid index into the four-element arrays. Options of other types
    // are skipped by their length without failing the join.
    if (type == 0 || type == 1 || type == 3) {
      // An option without a value still gets a non-null pointer, with length 0, so presence and
      // length must be tested separately.
      options->value[type] = p + typeLength;
      options->length[type] = optionLength - typeLength;
    }
    p += optionLength;
  }
  return options->value[0] != nullptr;
}

// Takes the first message of a join flow through parsing, target check, group lookup and key
// check, then hands the flow to the group. A failure at any of these steps closes the flow.
void PeerGroupsController::onJoin(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length) {
  JoinOptions options;
  if (!readJoin(bytes, length, &options)) {
    flow->close();
    return;
  }
  const std::uint8_t* const* value = options.value;
  const std::uint32_t* valueLength = options.length;
  // A join without a target option counts as meant for the local peer. A target that does not
  // match is no refusal here: the result is passed to adoptJoinFlow, which decides.
  bool addressedToUs = true;
  if (value[3] != nullptr) {
    RTMFPUtil::UINT256 target;
    if (!getInstance()->getCryptoAdapter()->hashToUINT256(value[3], valueLength[3], &target)) {
      flow->close();
      return;
    }
    addressedToUs = target.isEqual(localAddress_);
  }
  const Data groupId(value[0], valueLength[0]);
  PeerGroup* group = groupForId(&groupId);
  if (group == nullptr || group->isClosed()) {
    flow->close();
    return;
  }
  // The expected authenticator is the HMAC, under the group key, of this flow's near nonce, so one
  // made for another nonce does not match. The 32-byte length test must stay ahead of the
  // comparison, which reads that many bytes from the message. A group without a key skips the
  // check.
  if (Data* key = group->groupKey()) {
    std::uint8_t nonce[32];
    std::uint8_t expected[32];
    // Compared in constant time: the time taken tells a prober nothing of
    // how much of a guess was right.
    const bool accepted =
        flow->getNearNonce(nonce, sizeof nonce) == sizeof nonce && value[1] != nullptr &&
        valueLength[1] == sizeof expected &&
        getInstance()->getCryptoAdapter()->hmac(key->bytes(), key->length(), nonce, sizeof nonce, expected) &&
        CRYPTO_memcmp(expected, value[1], sizeof expected) == 0;
    if (!accepted) {
      flow->close();
      return;
    }
  }
  RTMFPUtil::ReleasePool pool;
  // This reference keeps the group alive until the method returns, even if adopting the flow makes
  // others let go of it.
  pool.add(group->retain());
  if (!group->adoptJoinFlow(flow, addressedToUs)) flow->close();
}

// The context is an untyped pointer: a MulticastPeer for outgoing stream control and stream data,
// a Neighbor for the other kinds handled here. The kind must therefore be tested before the cast.
void PeerGroupsController::onMessage(RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                                     std::uint64_t, std::uint32_t) {
  if (flow->getKind() == kKindJoin && context == nullptr) {
    onJoin(flow, bytes, length);
    return;
  }
  if (context == nullptr) return;
  if (flow->getKind() == kKindStreamControlOut || flow->getKind() == kKindStreamData) {
    auto* peer = static_cast<MulticastPeer*>(context);
    RTMFPUtil::ReleasePool pool;
    pool.add(peer->retain());
    if (flow->getKind() == kKindStreamData)
      peer->onDataMessage(bytes, length);
    else
      peer->onControlMessage(bytes, length);
    return;
  }
  auto* owner = static_cast<Neighbor*>(context);
  RTMFPUtil::ReleasePool pool;
  // Handling a message may close the neighbour and drop other references to it. The pool holds one
  // until this method is done.
  pool.add(owner->retain());
  switch (flow->getKind()) {
    case kKindStreamControlIn:
      owner->onStreamFlowMessage(flow, bytes, length);
      break;
    // onRecvFlow gives no flow this kind, since the control type arrives there as kKindJoin.
    case kKindControl:
      owner->onNeighborMessage(bytes, length);
      break;
    case kKindRouted:
      owner->onRoutedFlowMessage(bytes, length);
      break;
    case kKindReplication:
      owner->onReplicationMessage(bytes, length);
      break;
    case kKindPostingControl:
      owner->onPostingControlMessage(bytes, length);
      break;
    case kKindPostingData:
      owner->onPostingDataMessage(bytes, length);
      break;
    default:
      break;
  }
}

void PeerGroupsController::onRecvFlowClosed(RecvFlow* flow, void* context, int) {
  if (context == nullptr) return;
  // Must come before the cast below, since a multicast flow's context is no Neighbor.
  if (closeStreamPeer(flow, context)) return;
  auto* owner = static_cast<Neighbor*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(owner->retain());
  switch (flow->getKind()) {
    // Losing an incoming stream control or routed flow only detaches that flow, and the neighbour
    // lives on. The end of a control, replication or posting flow closes the whole neighbour.
    case kKindStreamControlIn:
      owner->forgetStreamFlow(flow);
      break;
    case kKindRouted:
      owner->forgetRoutedFlow(flow);
      break;
    case kKindControl:
    case kKindReplication:
    case kKindPostingControl:
    case kKindPostingData:
      owner->close();
      break;
    default:
      break;
  }
}

bool PeerGroupsController::onSendFlowWritable(SendFlow* flow, void* context) {
  // Multicast flows are turned away before the cast, as their context is a MulticastPeer. Of the
  // remaining kinds only control and replication flows are written from this event.
  if (flow->getKind() == kKindStreamControlOut || flow->getKind() == kKindStreamData) return false;
  auto* owner = static_cast<Neighbor*>(context);
  if (owner == nullptr) return false;
  RTMFPUtil::ReleasePool pool;
  pool.add(owner->retain());
  if (flow->getKind() == kKindControl) return owner->onControlFlowWritable();
  if (flow->getKind() == kKindReplication) return owner->onReplicationWritable();
  return false;
}

// Callers must rule out a null context first, as the peer is used unchecked. True means the event
// is dealt with and the context must not be treated as a Neighbor.
bool PeerGroupsController::closeStreamPeer(Flow* flow, void* context) {
  if (flow->getKind() != kKindStreamControlOut && flow->getKind() != kKindStreamData) return false;
  auto* peer = static_cast<MulticastPeer*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(peer->retain());
  peer->close();
  return true;
}

void PeerGroupsController::onSendFlowClosed(SendFlow* flow, void* context, std::uint64_t) {
  if (context == nullptr || closeStreamPeer(flow, context)) return;
  auto* owner = static_cast<Neighbor*>(context);
  RTMFPUtil::ReleasePool pool;
  pool.add(owner->retain());
  // Unlike on the receiving side, the end of a routed flow closes the neighbour here too.
  switch (flow->getKind()) {
    case kKindControl:
    case kKindRouted:
    case kKindReplication:
    case kKindPostingControl:
    case kKindPostingData:
      owner->close();
      break;
    default:
      break;
  }
}

void PeerGroupsController::onRound(std::uint32_t) {
  // The round works on a copy of the table's values that retains them. Neighbours may then close
  // and remove their entries while it runs, without disturbing the walk or being freed under it.
  RTMFPUtil::List all(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  flowOwners_.enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        static_cast<RTMFPUtil::List*>(context)->append(value);
        return true;
      },
      &all);
  chokeRound(&all);
}

// Ranks interested, connected neighbours by rate, takes the first three, then re-ranks the rest by
// optimism and takes one. Of six candidates, three enter by rate and one by optimism, and two stay
// out. With three or fewer, all enter by rate.
void PeerGroupsController::selectPreferred(const RTMFPUtil::List* neighbors, RTMFPUtil::Set* preferred) {
  bool wantSomething = false;
  groups().enumerateKeysAndValues(
      [](Object*, Object* value, void* context) {
        *static_cast<bool*>(context) = !static_cast<PeerGroup*>(value)->wantSet().isEmpty();
        // Returning false stops at the first group that wants something. The flag is overwritten
        // for each group, so going on could let a later group with an empty want set reset it.
        return !*static_cast<bool*>(context);
      },
      &wantSomething);
  RTMFPUtil::SortedCollection byRate(wantSomething ? receiveRateOrderer() : sendRateOrderer(), false,
                                     &Object::retainIfNotNull, &Object::releaseIfNotNull);
  for (std::int32_t node = neighbors->nextIndex(0); node > 0; node = neighbors->nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(neighbors->objectAt(node));
    // Neighbours left out here never reach the preferred set, so chokeRound chokes those still
    // open.
    if (neighbor->peerIsInterested() && neighbor->isConnected()) byRate.add(neighbor);
  }
  RTMFPUtil::List ranked(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  byRate.appendToList(&ranked);
  RTMFPUtil::SortedCollection byOptimism(optimismRankOrderer(), false, &Object::retainIfNotNull,
                                         &Object::releaseIfNotNull);
  std::uint32_t taken = 0;
  for (std::int32_t node = ranked.nextIndex(0); node > 0; node = ranked.nextIndex(node)) {
    if (taken++ < kTopByRate)
      preferred->add(ranked.objectAt(node));
    else
      byOptimism.add(ranked.objectAt(node));
  }
  RTMFPUtil::List optimistic(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  byOptimism.appendToList(&optimistic);
  // The counter is reused for the optimistic picks and must start again from 0, as the loop above
  // has counted every ranked neighbour.
  taken = 0;
  for (std::int32_t node = optimistic.nextIndex(0); node > 0 && taken < kOptimistic;
       node = optimistic.nextIndex(node)) {
    preferred->add(optimistic.objectAt(node));
    ++taken;
  }
}

void PeerGroupsController::chokeRound(RTMFPUtil::List* neighbors) {
  RTMFPUtil::Set preferred(RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual, &Object::retainIfNotNull,
                           &Object::releaseIfNotNull);
  // The ranks are drawn anew before selecting, because selectPreferred orders by them. This lets
  // the optimistic place move between neighbours from round to round.
  for (std::int32_t node = neighbors->nextIndex(0); node > 0; node = neighbors->nextIndex(node))
    static_cast<Neighbor*>(neighbors->objectAt(node))->drawOptimismRank();
  selectPreferred(neighbors, &preferred);
  for (std::int32_t node = neighbors->nextIndex(0); node > 0; node = neighbors->nextIndex(node)) {
    auto* neighbor = static_cast<Neighbor*>(neighbors->objectAt(node));
    // Checked at each step rather than once beforehand, since handling one neighbour may close
    // another further down the list.
    if (neighbor->isClosed()) continue;
    if (preferred.contains(neighbor))
      neighbor->unchoke();
    else
      neighbor->choke();
    // Due walks run for open neighbours whether they were choked or unchoked, after that state has
    // been settled for this round.
    neighbor->runDueWalks();
  }
}

}  // namespace RTMFP
