// net/rtmfp/app/sprax_groups.cpp: joining groups by specifier, the group
// managers with their members, replayed neighbours and stream names, IP
// multicast announcements and datagrams, and the application groups.
#include "net/rtmfp/app/sprax_groups.h"

#include <sys/socket.h>

#include <cstring>
#include <utility>

#include "net/rtmfp/app/group_specifier.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/flow.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/metadata_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/crypto_adapter.h"
#include "net/rtmfp/groups/multicast_stream.h"
#include "net/rtmfp/groups/peer_group.h"
#include "net/rtmfp/groups/peer_groups_controller.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/release_pool.h"
#include "net/rtmfp/util/timer.h"
#include "net/rtmfp/util/vlu.h"

namespace RTMFP {

using Bytes = std::vector<std::uint8_t>;
using RTMFPUtil::Object;
using RTMFPUtil::ReleasePool;

namespace {

// The times here are in milliseconds. The play margin is added to a stream's window duration in
// SpraxGroup::deliver.
constexpr std::uint32_t kHeardAgeLimit = 360000;
constexpr std::uint32_t kPublishIdleTimeout = 300000;
constexpr std::uint32_t kPlayIdleMargin = 5000;
constexpr std::int32_t kAnnouncePeriod = 1000;

// Two lower-case digits per byte, high half first: 0x0f becomes "0f". Group ids and addresses are
// compared and used as map keys in this form.
std::string hexText(const std::uint8_t* bytes, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string addressText(const RTMFPUtil::UINT256& address) {
  std::uint8_t bytes[32];
  address.getBytes(bytes);
  return hexText(bytes, 32);
}

// The peer id of a descriptor (the option holding it), as text.
std::string peerIdText(const std::uint8_t* descriptor, std::uint32_t length) {
  // A 34-byte descriptor is two head bytes and the 32-byte id, as descriptorOf builds it. One of
  // another size is shown whole.
  return length == 34 ? hexText(descriptor + 2, 32) : hexText(descriptor, length);
}

// The reverse of peerIdText: puts the two head bytes before a 32-byte id. The caller owns the
// result; an id of another length gives null.
RTMFPUtil::Data* descriptorOf(const std::uint8_t* peerId, std::uint32_t length) {
  if (peerId == nullptr || length != 32) return nullptr;
  auto* descriptor = new RTMFPUtil::Data();
  const std::uint8_t head[2] = {0x21, 0x0f};
  if (!descriptor->appendBytes(head, 2) || !descriptor->appendBytes(peerId, 32)) {
    descriptor->release();
    return nullptr;
  }
  return descriptor;
}

// Null before joinGroup has set the manager as the group's context and again after the manager's
// destructor has cleared it, so callers have to test it.
SpraxGroupManager* managerOf(PeerGroup* group) { return static_cast<SpraxGroupManager*>(group->getContext()); }

// The protocol groups' upcalls, each to the manager it was joined for.
class GroupAdapter : public IGroupAPIAdapter {
 public:
  void onNeighborConnected(PeerGroup* group, void* context, const RTMFPUtil::UINT256& address,
                           const std::uint8_t* descriptor, std::uint32_t length) override {
    if (context != nullptr) static_cast<SpraxGroupManager*>(context)->onNeighbor(true, address, descriptor, length);
  }
  void onNeighborDisconnected(PeerGroup* group, void* context, const RTMFPUtil::UINT256& address,
                              const std::uint8_t* descriptor, std::uint32_t length) override {
    if (context != nullptr) static_cast<SpraxGroupManager*>(context)->onNeighbor(false, address, descriptor, length);
  }
  void onCoverageChanged(PeerGroup*, void* context) override {
    if (context == nullptr) return;
    auto* manager = static_cast<SpraxGroupManager*>(context);
    manager->refreshCoverage();
  }
  void onRoutedMessage(PeerGroup*, void* context, const RTMFPUtil::UINT256& destination, bool fromLocal,
                       const std::uint8_t* bytes, std::uint32_t length) override {
    auto* manager = static_cast<SpraxGroupManager*>(context);
    // Routing belongs to the group as a whole; without it the message ends here and reaches no
    // member.
    if (manager == nullptr || !manager->routingEnabled()) return;
    const std::string text = addressText(destination);
    manager->forEachOpenMember([&](SpraxGroup* m) {
      m->adapter()->onRoutedMessage(m, m->context(), text.c_str(), fromLocal, bytes, length);
    });
  }
  bool onFetchSendNotify(PeerGroup*, void* context, std::uint64_t index) override {
    if (auto* manager = static_cast<SpraxGroupManager*>(context))
      manager->forEachOpenMember([&](SpraxGroup* m) { m->adapter()->onFetchSent(m, m->context(), index); });
    return true;
  }
  void onFetchFailed(PeerGroup*, void* context, std::uint64_t index) override {
    if (auto* manager = static_cast<SpraxGroupManager*>(context))
      manager->forEachOpenMember([&](SpraxGroup* m) { m->adapter()->onFetchFailed(m, m->context(), index); });
  }
  void onReplicationRequest(PeerGroup* group, void* context, std::uint64_t index, std::int32_t handle) override {
    auto* manager = static_cast<SpraxGroupManager*>(context);
    // While no manager is set, the base class decides. Otherwise every open member is told of the
    // same request handle.
    if (manager == nullptr) return IGroupAPIAdapter::onReplicationRequest(group, context, index, handle);
    manager->forEachOpenMember(
        [&](SpraxGroup* m) { m->adapter()->onReplicationRequest(m, m->context(), index, handle); });
  }
  bool onObjectReceived(PeerGroup*, void* context, std::uint64_t index, const std::uint8_t* bytes,
                        std::uint32_t length) override {
    if (auto* manager = static_cast<SpraxGroupManager*>(context))
      manager->forEachOpenMember(
          [&](SpraxGroup* m) { m->adapter()->onObjectReceived(m, m->context(), index, bytes, length); });
    return true;
  }
  bool onPosting(PeerGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) override {
    auto* manager = static_cast<SpraxGroupManager*>(context);
    // False without posting rights in the specifier. Otherwise the members see the posting first
    // and the base class then supplies the result.
    if (manager == nullptr || !manager->postingEnabled()) return false;
    manager->forEachOpenMember([&](SpraxGroup* m) { m->adapter()->onPosting(m, m->context(), bytes, length); });
    return IGroupAPIAdapter::onPosting(group, context, bytes, length);
  }
  void onNewStream(PeerGroup* group, void* context, RecvCast* stream) override {
    if (context == nullptr) return IGroupAPIAdapter::onNewStream(group, context, stream);
    static_cast<SpraxGroupManager*>(context)->onNewStream(stream);
  }
  void onStreamMessage(CastStream* stream, void*, const std::uint8_t* bytes, std::uint32_t length,
                       std::uint64_t first, std::uint32_t count) override {
    if (SpraxGroupManager* manager = managerOf(stream->peerGroup())) {
      // Counted before delivery, since a member's callback may close the stream and with it the
      // fill-in state that keeps these counters.
      manager->countDelivery(stream, first, count, length);
      manager->onStreamMessage(stream, bytes, length, first, count);
    }
  }
  void onStreamFragmentLost(RecvCast* stream, void*, std::uint64_t number) override {
    // A lost fragment is asked for from the server, which has an effect for streams that have a
    // fill-in state.
    if (SpraxGroupManager* manager = managerOf(stream->peerGroup())) manager->onFillinRequest(stream, number);
  }
  void onStreamClosed(CastStream* stream, void*, bool) override {
    if (SpraxGroupManager* manager = managerOf(stream->peerGroup())) manager->onStreamClosed(stream);
  }
};

}  // namespace

// ---- controller -----------------------------------------------------------------

SpraxGroupsController::SpraxGroupsController(Instance* instance, ISpraxGroupsControllerAdapter* hostAdapter,
                                             void* hostContext)
    : instance_(instance), groupAdapter_(new GroupAdapter()), hostAdapter_(hostAdapter), hostContext_(hostContext) {
  if (instance_ == nullptr) __builtin_trap();
  instance_->retain();
  instance_->setGroupsControllerFactory(&PeerGroupsController::make);
  // The own peer id: the 32 bytes of the own descriptor's option.
  ICryptoAdapter* crypto = instance_->getCryptoAdapter();
  std::uint8_t* certificateBytes = nullptr;
  std::uint32_t certificateLength = 0;
  if (crypto->copyOwnCertificate(&certificateBytes, &certificateLength)) {
    Object* certificate = crypto->decodeCertificate(certificateBytes, certificateLength);
    std::uint8_t* identity = nullptr;
    std::uint32_t identityLength = 0;
    // Two head bytes and the 32-byte id are expected. If a step fails, ownPeerId_ stays empty, and
    // announce then sends nothing.
    if (certificate != nullptr && crypto->encodeCertificateIdentity(certificate, &identity, &identityLength) &&
        identityLength == 34)
      ownPeerId_.assign(identity + 2, identity + 34);
    rtmfpFree(identity);
    if (certificate != nullptr) crypto->releaseCertificate(certificate);
  }
  rtmfpFree(certificateBytes);
}

SpraxGroupsController::~SpraxGroupsController() {
  // The managers' groups call through groupAdapter_, so the managers are closed before it is
  // deleted.
  closeManagers();
  delete groupAdapter_;
  instance_->release();
}

SpraxGroupManager* SpraxGroupsController::managerFor(const std::string& groupId) const {
  const auto found = managers_.find(groupId);
  return found != managers_.end() ? found->second : nullptr;
}

// The pointer is compared as well as the id: a manager closing late must not remove a newer one
// joined under the same id. The map's reference is released after the entry is gone.
void SpraxGroupsController::forgetManager(const std::string& groupId, SpraxGroupManager* manager) {
  const auto found = managers_.find(groupId);
  if (found == managers_.end() || found->second != manager) return;
  managers_.erase(found);
  manager->release();
}

bool SpraxGroupsController::serverAddress(RTMFPUtil::Sockaddr* out) const {
  sockaddr_storage storage{};
  std::uint32_t length = sizeof storage;
  return serverFlow_ != nullptr && serverFlow_->getFarAddress(&storage, &length) &&
         out->setSockaddr(reinterpret_cast<const sockaddr*>(&storage));
}

// Parses the specifier, finds or makes the manager for its group id and adds a new member to it.
// The id is the hash of the identity text, so specifiers with the same identity text share one
// manager, whose own flags come from the first of them; a member's rights come from its own
// specifier.
SpraxGroup* SpraxGroupsController::joinGroup(const char* specifier, void* groupContext, ISpraxGroupAdapter* adapter) {
  if (adapter == nullptr || specifier == nullptr) return nullptr;
  GroupSpecifier parsed;
  if (!parsed.parse(specifier)) return nullptr;
  ICryptoAdapter* crypto = instance_->getCryptoAdapter();
  std::uint8_t digest[32];
  if (!crypto->hash(reinterpret_cast<const std::uint8_t*>(parsed.identityText.data()),
                    std::uint32_t(parsed.identityText.size()), digest))
    return nullptr;
  const std::string groupId = hexText(digest, 32);
  std::string joinText = parsed.identityText;
  // With peer-to-peer off, random text is added to what the group is joined with, so two members
  // do not join with the same text. groupId was computed before this and still names the group.
  if (parsed.peerToPeerDisabled) {
    std::uint8_t nonce[32];
    if (!crypto->randomBytes(nonce, sizeof nonce)) return nullptr;
    joinText += hexText(nonce, sizeof nonce);
  }
  RTMFPUtil::Sockaddr server;
  const bool haveServer = serverAddress(&server);
  ReleasePool pool;
  SpraxGroupManager* manager = managerFor(groupId);
  if (manager == nullptr) {
    auto* group =
        static_cast<PeerGroup*>(instance_->joinGroup(groupId.c_str(), joinText.c_str(), groupAdapter_, nullptr));
    if (group == nullptr) return nullptr;
    group->setHeardExpiry(kHeardAgeLimit);
    if (haveServer) group->addBootstrapAddress(server.sockaddrPointer(), 3);
    manager = new SpraxGroupManager(groupId, parsed.identityText, group, this, parsed.routing, parsed.multicast,
                                    parsed.replication, parsed.posting, parsed.memberUpdates);
    // The group was joined with a null context because the manager needs the group to be
    // constructed. Upcalls that arrive before this line find no manager, which GroupAdapter allows
    // for.
    group->setContext(manager);
    managers_.emplace(groupId, manager);
    manager->setKeys(digest);
    if (parsed.serverChannel) manager->openServerChannel();
    group->setReceiveMode(PeerGroup::kReceiveExact);
    // Just schedules the streams: they are opened from a timer, after the member made below has
    // been added.
    manager->openStreamsByName(parsed.streamNames);
  }
  std::vector<NativeMulticastInterface*> interfaces;
  // Runs for a manager that already exists too, so a later specifier can add interfaces.
  // addMulticastInterfaces takes over the references in the vector and skips addresses it already
  // has.
  for (const Bytes& value : parsed.ipMulticastAddresses) {
    auto* interface = new NativeMulticastInterface();
    interface->address.parse(value.data(), std::uint32_t(value.size()));
    interfaces.push_back(interface);
  }
  manager->addMulticastInterfaces(&interfaces);
  if (haveServer)
    for (const Bytes& peer : parsed.bootstrapPeers)
      manager->introducePeer(peer.data(), std::uint32_t(peer.size()),
                             manager->group()->getNeighborCount() < 10 ? PeerGroup::kConnect : PeerGroup::kHintOnly);
  auto* member = new SpraxGroup(manager, groupContext, adapter, parsed.publishAllowed(), parsed.postingAllowed(),
                                parsed.routing, parsed.replication);
  // The pool gives up the creating reference on return. The pointer handed back is kept alive by
  // the reference addMember took, so it is borrowed by the caller.
  pool.add(member);
  if (!manager->addMember(member)) {
    // A closed manager refuses members. removeMember then closes a manager that is left without
    // members.
    manager->removeMember(member);
    return nullptr;
  }
  // Replays known neighbours and streams from a timer, so that the caller has the returned pointer
  // before the first callback about it comes.
  instance_->scheduleTimer(
      0, 0, [](RTMFPUtil::Timer*, std::uint32_t, Object* context) { static_cast<SpraxGroup*>(context)->firstContact(); },
      member, true);
  return member;
}

void SpraxGroupsController::setServerFlow(RecvFlow* flow) {
  ReleasePool pool;
  // The old reference is released at the end of the method, after the new one is taken, so passing
  // the current flow again does not destroy it.
  if (serverFlow_ != nullptr) pool.add(serverFlow_);
  serverFlow_ = static_cast<RecvFlow*>(Object::retainIfNotNull(flow));
}

void SpraxGroupsController::shutdown() {
  ReleasePool pool;
  // Closing the managers calls out to members and host, which may drop the controller meanwhile.
  pool.add(retain());
  closeManagers();
}

void SpraxGroupsController::closeManagers() {
  ReleasePool pool;
  // Starts from begin() again each round because close removes the manager's own entry. The
  // forgetManager call covers a manager that was already closed, for which close returns at once,
  // and so keeps the loop advancing.
  while (!managers_.empty()) {
    SpraxGroupManager* manager = managers_.begin()->second;
    pool.add(manager->retain());
    manager->close();
    forgetManager(manager->groupId(), manager);
  }
  setServerFlow(nullptr);
}

void SpraxGroupsController::onMulticastDatagram(const std::uint8_t* bytes, std::uint32_t length,
                                                const sockaddr* source, std::int32_t interfaceId) {
  if (interfaceId <= 0) return;
  // Walks to the interfaceId-th place: for id 3 it takes two steps from the first node. A
  // placeholder left by a removed interface has no manager, and its datagram is dropped.
  std::int32_t node = interfaces_.nextIndex(0);
  for (std::int32_t i = 1; node > 0 && i < interfaceId; ++i) node = interfaces_.nextIndex(node);
  auto* interface = static_cast<NativeMulticastInterface*>(interfaces_.objectAt(node));
  if (interface == nullptr || interface->interfaceId != interfaceId || interface->manager == nullptr) return;
  ReleasePool pool;
  pool.add(interface->manager->retain());
  interface->manager->onMulticastDatagram(bytes, length, source);
}

std::int32_t SpraxGroupsController::addMulticastInterface(NativeMulticastInterface* interface) {
  // Ids count from 1 in order of addition; a removed interface leaves an
  // empty place so that the others keep theirs.
  if (interfaces_.append(interface) <= 0) return -1;
  // The count works as an id because removal swaps in a placeholder: after adding A, B, C and
  // removing B the next one gets 4. It is set before the socket is opened, since the host is given
  // it.
  interface->interfaceId = interfaces_.count();
  if (hostAdapter_ != nullptr)
    interface->socketHandle = hostAdapter_->openMulticastSocket(
        this, hostContext_, interface->address.group(),
        interface->address.hasSource() ? &interface->address.source() : nullptr, interface->interfaceId);
  return interface->interfaceId;
}

// Closes the host's socket and puts an empty interface in the same place. Were the node just
// removed, later interfaces would move up one place and onMulticastDatagram would look them up
// under the wrong id.
void SpraxGroupsController::removeMulticastInterface(NativeMulticastInterface* interface) {
  const std::int32_t node = interfaces_.indexOfObject(interface);
  if (node <= 0) return;
  if (interface->socketHandle >= 0 && hostAdapter_ != nullptr)
    hostAdapter_->closeMulticastSocket(this, hostContext_, interface->socketHandle);
  interface->socketHandle = -1;
  auto* placeholder = new NativeMulticastInterface();
  interfaces_.insertBefore(placeholder, node);
  placeholder->release();
  interfaces_.remove(node);
}

// ---- manager ----------------------------------------------------------------------

SpraxGroupManager::SpraxGroupManager(const std::string& groupId, const std::string& identityText, PeerGroup* group,
                                     SpraxGroupsController* controller, bool routing, bool multicast,
                                     bool /*replication*/, bool posting, bool memberUpdates)
    : groupId_(groupId),
      identityText_(identityText),
      group_(static_cast<PeerGroup*>(group->retain())),
      controller_(controller),
      routing_(routing),
      multicast_(multicast),
      posting_(posting),
      memberUpdates_(memberUpdates),
      multicastIntake_(new RTMFPUtil::PartyAccount(kMulticastIntakeBudget, group->account())),
      datagramBuffer_(MulticastDatagramCodec::kMaxDatagram) {
  // There are no members yet, so this just fills in the two coverage texts.
  refreshCoverage();
}

SpraxGroupManager::~SpraxGroupManager() {
  Object::releaseIfNotNull(serverChannelOut_);
  Object::releaseIfNotNull(serverChannelIn_);
  for (RecvFlow* flow : pendingFillinFlows_) flow->release();
  for (auto& [stream, state] : fillins_) state->release();
  for (SpraxGroup* m : members_) m->release();
  for (SpraxGroup* m : waiting_) m->release();
  for (auto& [name, streams] : streamsByName_)
    for (CastStream* s : streams) s->release();
  for (NativeMulticastInterface* i : interfaces_) i->release();
  // The group may outlive the manager, and its upcalls find this object through the context.
  group_->setContext(nullptr);
  group_->release();
  multicastIntake_->release();
}

bool SpraxGroupManager::setKeys(const std::uint8_t digest[32]) { return codec_.setKeys(digest, identityText_); }

// Falls back to the group controller's generator when the crypto adapter gives no bytes. The
// callers here use it to spread announcement times.
std::uint32_t SpraxGroupManager::random() const {
  std::uint32_t r = 0;
  if (!group_->getInstance()->getCryptoAdapter()->randomBytes(&r, sizeof r)) r = group_->controller()->random();
  return r;
}

std::string SpraxGroupManager::nameOf(const CastStream* stream) {
  const RTMFPUtil::Data* id = stream->streamId();
  return id != nullptr ? std::string(reinterpret_cast<const char*>(id->bytes()), id->length()) : std::string();
}

std::vector<std::string> SpraxGroupManager::streamNames() const {
  std::vector<std::string> names;
  for (const auto& entry : streamsByName_) names.push_back(entry.first);
  return names;
}

// Calls out for members that are still open. The set is copied and the members retained first,
// because a callback may close itself or others and change members_; isOpen is tested just before
// a member's turn, so one closed meanwhile is skipped.
template <typename Call>
void SpraxGroupManager::forEachOpenMember(Call call) {
  std::vector<SpraxGroup*> all(members_.begin(), members_.end());
  ReleasePool pool;
  for (SpraxGroup* m : all) pool.add(m->retain());
  for (SpraxGroup* m : all)
    if (m->isOpen()) call(m);
}

bool SpraxGroupManager::addMember(SpraxGroup* member) {
  // False for a closed manager and for a member added twice; the reference is taken just when the
  // set really gained an entry.
  if (closed_ || !members_.insert(member).second) return false;
  member->retain();
  return true;
}

// waiting_ and members_ hold one reference each, released as the member leaves them; the sets in
// attached_ hold bare pointers, so the member must be taken out of them before it can go. The last
// member to leave closes the manager.
void SpraxGroupManager::removeMember(SpraxGroup* member) {
  ReleasePool pool;
  pool.add(retain());
  if (waiting_.erase(member) != 0) member->release();
  for (auto& [stream, set] : attached_) set.erase(member);
  if (members_.erase(member) != 0) member->release();
  if (members_.empty()) close();
}

void SpraxGroupManager::close() {
  if (closed_) return;
  ReleasePool pool;
  pool.add(retain());
  // Set before anything calls out: a second close then returns at once, and members told of
  // vanishing streams cannot start waiting again.
  closed_ = true;
  group_->leave();
  // The fields are emptied and the contexts cleared before the flows close, so a callback from
  // close finds neither. The pool takes over the references the fields held.
  for (Flow* flow : {static_cast<Flow*>(std::exchange(serverChannelOut_, nullptr)),
                     static_cast<Flow*>(std::exchange(serverChannelIn_, nullptr))})
    if (flow != nullptr) {
      flow->setContext(nullptr);
      flow->close();
      pool.add(flow);
    }
  // Copied first because onStreamClosed erases from the sets being walked. With closed_ set it
  // detaches members without reporting the names as unpublished.
  std::vector<CastStream*> streams;
  for (auto& [name, set] : streamsByName_)
    for (CastStream* s : set) streams.push_back(s);
  for (CastStream* s : streams) {
    pool.add(s->retain());
    onStreamClosed(s);
  }
  std::vector<SpraxGroup*> all(members_.begin(), members_.end());
  // The set's references move to the pool and the set is emptied before the members close. Their
  // removeMember then finds nothing to erase, so no reference is released twice.
  for (SpraxGroup* m : all) pool.add(m);
  members_.clear();
  for (SpraxGroup* m : all) m->close();
  for (RecvFlow* flow : pendingFillinFlows_) {
    flow->close();
    pool.add(flow);
  }
  pendingFillinFlows_.clear();
  while (!fillins_.empty()) {
    FillinState* state = fillins_.begin()->second;
    // Taken out of the map first, so a forgetFillin that comes out of state->close finds no entry
    // to release a second time.
    fillins_.erase(fillins_.begin());
    pool.add(state);
    state->close();
  }
  for (NativeMulticastInterface* i : interfaces_) {
    controller_->removeMulticastInterface(i);
    // Other holders may keep the interface longer, and its manager pointer owns no reference, so
    // it is cleared.
    i->manager = nullptr;
    pool.add(i);
  }
  interfaces_.clear();
  for (SpraxGroup* m : waiting_) pool.add(m);
  waiting_.clear();
  nativeStats_.clear();
  if (announceTimer_ != nullptr) std::exchange(announceTimer_, nullptr)->cancel();
  if (pendingStreamTimer_ != nullptr) std::exchange(pendingStreamTimer_, nullptr)->cancel();
  controller_->forgetManager(groupId_, this);
}

void SpraxGroupManager::refreshCoverage() {
  RTMFPUtil::UINT256 from;
  RTMFPUtil::UINT256 to;
  group_->computeCoverage(from, to);
  coverageFrom_ = addressText(from);
  coverageTo_ = addressText(to);
  // The texts are brought up to date even when closed; members are then no longer told.
  if (closed_) return;
  forEachOpenMember([](SpraxGroup* m) { m->adapter()->onCoverageChanged(m, m->context()); });
}

// Gives the server's address as the one to reach the peer at, since nothing else is known here.
// Fails without a server flow or when the id is not 32 bytes long.
bool SpraxGroupManager::introducePeer(const std::uint8_t* peerId, std::uint32_t length, int kind) {
  RTMFPUtil::Sockaddr server;
  if (closed_ || !controller_->serverAddress(&server)) return false;
  RTMFPUtil::Data* descriptor = descriptorOf(peerId, length);
  if (descriptor == nullptr) return false;
  ReleasePool pool;
  pool.add(descriptor);
  RTMFPUtil::List addresses(&Object::retainIfNotNull, &Object::releaseIfNotNull);
  auto* address = pool.add(new RTMFPUtil::Sockaddr());
  address->copyFrom(&server);
  addresses.append(address);
  return group_->addPeer(descriptor, &addresses, kind);
}

void SpraxGroupManager::openStreamsByName(const std::vector<Bytes>& names) {
  if (names.empty()) return;
  pendingStreamNames_ = names;
  if (pendingStreamTimer_ != nullptr) return;
  pendingStreamTimer_ = group_->getInstance()->scheduleTimer(
      0, 0,
      [](RTMFPUtil::Timer*, std::uint32_t, Object* context) {
        auto* manager = static_cast<SpraxGroupManager*>(context);
        // Cleared first, so that a call of openStreamsByName from a callback below schedules a new
        // timer rather than relying on the one that has fired.
        manager->pendingStreamTimer_ = nullptr;
        std::vector<Bytes> names = std::move(manager->pendingStreamNames_);
        for (const Bytes& name : names) {
          // Opening a stream can call back into members, which may close the manager between two
          // names.
          if (manager->closed_) break;
          RecvCast* stream = manager->group_->receiveStreamForName(name.data(), std::uint32_t(name.size()));
          if (stream != nullptr) stream->setIdleTimeout(0);
        }
      },
      this, true);
}

// Moves a member from the stream it was attached to into waiting_. It gets messages again when
// onStreamMessage sees a stream with its play name. waiting_ holds its own reference, taken just
// for a new entry.
void SpraxGroupManager::waitForStream(SpraxGroup* member, CastStream* previous) {
  if (previous != nullptr) {
    const auto found = attached_.find(previous);
    if (found != attached_.end()) found->second.erase(member);
  }
  if (!closed_ && waiting_.insert(member).second) member->retain();
}

// Undoes both states, attached and waiting. With a null stream just the waiting entry goes.
void SpraxGroupManager::stopWaiting(SpraxGroup* member, CastStream* stream) {
  if (stream != nullptr) {
    const auto found = attached_.find(stream);
    if (found != attached_.end()) found->second.erase(member);
  }
  if (waiting_.erase(member) != 0) member->release();
}

void SpraxGroupManager::onNeighbor(bool connected, const RTMFPUtil::UINT256& address, const std::uint8_t* descriptor,
                                   std::uint32_t length) {
  const std::string text = addressText(address);
  const std::string peer = peerIdText(descriptor, length);
  // Kept up to date before members are told, because firstContact replays from this set and must
  // already find the new neighbour in it.
  if (connected)
    neighbors_.insert(text);
  else
    neighbors_.erase(text);
  if (closed_) return;
  forEachOpenMember([&](SpraxGroup* m) {
    if (!connected) {
      m->adapter()->onNeighborDisconnected(m, m->context(), text.c_str(), peer.c_str());
    } else if (!m->hadFirstContact()) {
      m->firstContact();  // replays this neighbour with the others
    } else {
      m->adapter()->onNeighborConnected(m, m->context(), text.c_str(), peer.c_str());
    }
  });
}

// Takes a stream the group has opened into the books: the set of its name, an empty set of
// attached members and its statistics. Streams without a name, or in a group without multicast,
// are closed instead.
void SpraxGroupManager::onNewStream(RecvCast* stream) {
  const std::string name = nameOf(stream);
  if (name.empty() || !multicast_ || closed_) {
    stream->close();
    return;
  }
  auto& set = streamsByName_[name];
  // Several streams may carry one name, for instance from two publishers. Members hear of a name
  // when its first stream comes and again when its last one goes.
  const bool first = set.empty();
  if (set.insert(stream).second) stream->retain();
  attached_[stream];
  ++streamCount_;
  nativeStats_.try_emplace(stream, group_->getInstance()->getCurrentTime());
  if (!stream->play(nullptr, 0) || !first) return;
  const std::string announced = name;
  forEachOpenMember([&](SpraxGroup* m) {
    // The name is already in streamsByName_, so the replay in firstContact reports it; telling the
    // member here as well would report it twice.
    if (!m->hadFirstContact())
      m->firstContact();
    else
      m->adapter()->onStreamPublished(m, m->context(), announced.c_str());
  });
}

// Delivers to the members playing this stream. Members waiting for its name are attached first, so
// a waiting member starts with the message at hand, from whichever stream of that name speaks
// first.
void SpraxGroupManager::onStreamMessage(CastStream* stream, const std::uint8_t* bytes, std::uint32_t length,
                                        std::uint64_t first, std::uint32_t count) {
  RecvCast* recv = stream->asRecvCast();
  if (recv == nullptr || closed_) return;
  ReleasePool pool;
  pool.add(retain());
  pool.add(stream->retain());
  const std::string name = nameOf(stream);
  std::vector<SpraxGroup*> waiting(waiting_.begin(), waiting_.end());
  for (SpraxGroup* m : waiting) {
    if (!m->isOpen() || !m->playing() || m->playName() != name) continue;
    // The pool takes over the reference waiting_ held, so none is lost or released twice when the
    // entry is erased.
    pool.add(m);
    waiting_.erase(m);
    m->attach(recv);
    attached_[stream].insert(m);
  }
  const auto found = attached_.find(stream);
  if (found == attached_.end()) return;
  std::vector<SpraxGroup*> targets(found->second.begin(), found->second.end());
  for (SpraxGroup* m : targets) pool.add(m->retain());
  for (SpraxGroup* m : targets)
    if (m->isOpen() && m->recvCast() == recv) m->deliver(recv, bytes, length, first, count);
}

void SpraxGroupManager::onStreamClosed(CastStream* stream) {
  const std::string name = nameOf(stream);
  auto entry = streamsByName_.find(name);
  // A stream can be reported closed more than once, by close and by the group. The second time it
  // is no longer in the set and nothing happens.
  if (entry == streamsByName_.end() || entry->second.count(stream) == 0) return;
  ReleasePool pool;
  pool.add(retain());
  pool.add(stream);  // the name's set held it
  --streamCount_;
  nativeStats_.erase(stream);
  const auto fillin = fillins_.find(stream);
  if (fillin != fillins_.end()) {
    FillinState* state = fillin->second;
    fillins_.erase(fillin);
    pool.add(state);
    state->close();
  }
  entry->second.erase(stream);
  // entry is used again below, so onStreamGone must not change streamsByName_. It does not: it
  // lets go of the stream and, if the member still wants the name, puts it back in waiting_.
  forEachOpenMember([&](SpraxGroup* m) { m->onStreamGone(stream); });
  attached_.erase(stream);
  if (!entry->second.empty()) return;
  // Erased before members are told, so a member that asks for the names in its callback no longer
  // sees this one.
  streamsByName_.erase(entry);
  if (closed_) return;
  forEachOpenMember([&](SpraxGroup* m) { m->adapter()->onStreamUnpublished(m, m->context(), name.c_str()); });
}

SpraxGroupManager::NativeStats SpraxGroupManager::nativeStatsFor(CastStream* stream) const {
  const auto found = nativeStats_.find(stream);
  if (found == nativeStats_.end()) return NativeStats();
  return {found->second.fragments, found->second.bytes,
          found->second.rate.getRateAt(group_->getInstance()->getCurrentTime())};
}

// ---- server channel and fill-in ------------------------------------------------------

namespace {

// Metadata of one of the application layer's server flow types, from the
// instance's codec; null when it cannot be made.
RTMPMetadata* serverMetadata(std::int32_t type) {
  // The caller owns the metadata and releases it once the flow is opened.
  auto* metadata = new RTMPMetadata();
  if (!metadata->setType(type)) {
    metadata->release();
    return nullptr;
  }
  return metadata;
}

// Opens a flow to the other end of `related`, tied to it as its return flow. On success the caller
// holds a reference of its own; on failure nothing is left open.
SendFlow* openBack(Instance* instance, RecvFlow* related, std::int32_t type, void* context, IAPIAdapter* adapter) {
  RTMPMetadata* metadata = serverMetadata(type);
  if (metadata == nullptr || related == nullptr) {
    Object::releaseIfNotNull(metadata);
    return nullptr;
  }
  SendFlow* flow = instance->openReturnFlow(related, metadata, context, 0x10000, type == 2 ? 3 : 1);
  metadata->release();
  if (flow == nullptr) return nullptr;
  if (!flow->setReturnAssociation(related) || !flow->setAPIAdapter(adapter)) {
    flow->close();
    return nullptr;
  }
  flow->setKind(type);
  return static_cast<SendFlow*>(flow->retain());
}

}  // namespace

// Opens the flow that tells the server of the group's identity text, once per manager. True also
// when the channel already exists; false without a server flow, and a later call may then try
// again.
bool SpraxGroupManager::openServerChannel() {
  if (serverChannelOut_ != nullptr || closed_) return serverChannelOut_ != nullptr;
  RecvFlow* server = controller_->serverFlow();
  if (server == nullptr) return false;
  // Byte 0x01, then the identity text as an option of type 0x10.
  RTMFPUtil::Data message;
  const std::uint8_t head = 0x01;
  if (!message.appendBytes(&head, 1) ||
      !RTMFPUtil::appendOption(0x10, identityText_.data(), std::uint32_t(identityText_.size()), &message))
    return false;
  SendFlow* flow = openBack(group_->getInstance(), server, kKindServerChannel, nullptr, &flows_);
  if (flow == nullptr) return false;
  if (!flow->queueMessage(message.bytes(), message.length(), nullptr)) {
    flow->close();
    flow->release();
    return false;
  }
  serverChannelOut_ = flow;
  return true;
}

FillinState* SpraxGroupManager::fillinFor(CastStream* stream) const {
  const auto found = fillins_.find(stream);
  return found != fillins_.end() ? found->second : nullptr;
}

void SpraxGroupManager::onFillinRequest(RecvCast* stream, std::uint64_t number) {
  if (FillinState* state = fillinFor(stream)) state->requestFragment(number);
}

void SpraxGroupManager::countDelivery(CastStream* stream, std::uint64_t first, std::uint32_t count,
                                      std::uint32_t bytes) {
  if (FillinState* state = fillinFor(stream)) state->countDelivery(first, count, bytes);
}

void SpraxGroupManager::forgetFillin(FillinState* state) {
  const auto found = fillins_.find(state->stream());
  if (found == fillins_.end() || found->second != state) return;
  fillins_.erase(found);
  state->release();
}

// Sorts incoming flows by the type in their metadata and stores it as the flow's kind, by which
// onMessage and the close callbacks route. A flow that is not accepted here is just left.
void SpraxGroupManager::Flows::onRecvFlow(RecvFlow* flow) {
  if (manager_->closed_ || flow->getMetadata() == nullptr) return;
  const std::int32_t type = static_cast<const RTMPMetadata*>(flow->getMetadata())->type();
  flow->setKind(type);
  if (type == kKindServerChannel) {
    // One incoming server channel per manager; a second is not accepted.
    if (manager_->serverChannelIn_ != nullptr || !flow->accept(kServerFlowBuffer, nullptr, 0)) return;
    manager_->serverChannelIn_ = static_cast<RecvFlow*>(flow->retain());
  } else if (type == kKindFillinData) {
    // A fill-in flow does not say which stream it serves until its first message. Until then it
    // waits in this set, whose size is limited because such flows cost a buffer each.
    if (manager_->pendingFillinFlows_.size() >= kMaxPendingFillinFlows || !flow->accept(kServerFlowBuffer, nullptr, 0))
      return;
    if (manager_->pendingFillinFlows_.insert(flow).second) flow->retain();
  }
}

void SpraxGroupManager::Flows::onMessage(RecvFlow* flow, void* context, const std::uint8_t* bytes,
                                         std::uint32_t length, std::uint64_t, std::uint32_t) {
  ReleasePool pool;
  pool.add(manager_->retain());
  if (manager_->closed_) return;
  if (flow->getKind() == kKindServerChannel) {
    std::uint64_t type = 0;
    const std::uint32_t used = RTMFPUtil::vluDecode(bytes, &type, bytes + length);
    if (used == 0) return;
    // The number in front is of variable length; what follows it is the peer id. Type 11 asks for
    // a connection, 27 gives just a hint.
    if (type == 11 || type == 27)
      manager_->introducePeer(bytes + used, length - used, type == 11 ? PeerGroup::kConnect : PeerGroup::kHintOnly);
  } else if (flow->getKind() == kKindFillinData) {
    // The flow's context tells the two phases apart: null until the first message has named the
    // stream, the fill-in state afterwards.
    if (context != nullptr)
      static_cast<FillinState*>(context)->onMessage(bytes, length);
    else
      manager_->onFillinFirstMessage(flow, bytes, length);
  }
}

void SpraxGroupManager::Flows::onRecvFlowClosed(RecvFlow* flow, void* context, int) {
  ReleasePool pool;
  pool.add(manager_->retain());
  if (flow->getKind() != kKindFillinData) return;
  if (context != nullptr) {
    auto* state = static_cast<FillinState*>(context);
    // close and forgetFillin both let go of references to the state, so one is held across the two
    // calls.
    pool.add(state->retain());
    state->close();
    manager_->forgetFillin(state);
  } else if (manager_->pendingFillinFlows_.erase(flow) != 0) {
    pool.add(flow);
  }
}

void SpraxGroupManager::Flows::onSendFlowClosed(SendFlow* flow, void* context, std::uint64_t) {
  // A report flow the server refused: no more fill-in for that stream.
  if (flow->getKind() == kKindFillinReport && context != nullptr)
    static_cast<FillinState*>(context)->stream()->setLossNotifyMargin(0);
}

// Reads the first message as a stream name, opens that stream and binds the flow to it. A second
// fill-in flow for the same stream is closed.
void SpraxGroupManager::onFillinFirstMessage(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length) {
  ReleasePool pool;
  if (pendingFillinFlows_.erase(flow) != 0) pool.add(flow);
  RecvCast* stream = closed_ ? nullptr : group_->receiveStreamForName(bytes, length);
  if (stream == nullptr || fillinFor(stream) != nullptr) {
    flow->close();
    return;
  }
  auto* state = new FillinState(this, stream, flow);
  flow->setContext(state);
  // Set after the state has become the flow's context, so that messages delivered from now on go
  // to the state.
  flow->setDeliveryMode(1);
  fillins_.emplace(stream, state);
  // A margin above 0 asks the stream to report missing fragments, which arrive at requestFragment;
  // 0 stops the reports.
  stream->setLossNotifyMargin(2000);
}

// Holds the stream and the data flow by reference but the manager by a bare pointer. The manager
// closes its states in its own close, before it goes.
FillinState::FillinState(SpraxGroupManager* manager, RecvCast* stream, RecvFlow* dataFlow)
    : manager_(manager),
      stream_(static_cast<RecvCast*>(stream->retain())),
      dataFlow_(static_cast<RecvFlow*>(Object::retainIfNotNull(dataFlow))) {}

FillinState::~FillinState() {
  Object::releaseIfNotNull(reportFlow_);
  Object::releaseIfNotNull(dataFlow_);
  stream_->release();
}

void FillinState::countDelivery(std::uint64_t first, std::uint32_t count, std::uint32_t bytes) {
  // With a count of 0 the last number, first + count - 1, would lie before first and wrap around
  // for 0. For first 10 and count 3 it is 12.
  if (count == 0) return;
  fragmentsDelivered_ += count;
  bytesDelivered_ += bytes;
  if (first + count - 1 > highestDelivered_) highestDelivered_ = first + count - 1;
}

void FillinState::onMessage(const std::uint8_t* bytes, std::uint32_t length) {
  if (closed_) return;
  ReleasePool pool;
  pool.add(retain());
  std::uint64_t type = 0;
  const std::uint32_t used = RTMFPUtil::vluDecode(bytes, &type, bytes + length);
  if (used == 0) return;
  const std::uint8_t* body = bytes + used;
  const std::uint32_t bodyLength = length - used;
  switch (type) {
    case kFragment: {
      std::uint64_t number = 0;
      const int result = stream_->onServerFragmentMessage(body, bodyLength, &number);
      // 0 means the fragment was new and is counted; 1 means the stream already had it, and the
      // server is told its number. Other results are dropped without an answer.
      if (result == 0) {
        ++fragmentsFromServer_;
        bytesFromServer_ += bodyLength;
      } else if (result == 1) {
        RTMFPUtil::Data notice;
        const std::uint8_t head = kAlreadyHeld;
        if (notice.appendBytes(&head, 1) && RTMFPUtil::appendVLU(number, &notice)) queueReport(notice, nullptr);
      }
      return;
    }
    case kAvailable: {
      std::uint64_t number = 0;
      if (RTMFPUtil::vluDecode(body, &number, body + bodyLength) != 0) stream_->addServerAvailability(number);
      return;
    }
    case kStatistics:
      sendReport();
      return;
    default:
      return;
  }
}

// Opens the report flow at the first report rather than with the state. It is opened once: if the
// server has closed it, this returns false and does not try again.
bool FillinState::openReportFlow() {
  if (reportFlow_ != nullptr) return reportFlow_->isOpen();
  if (closed_ || dataFlow_ == nullptr) return false;
  reportFlow_ = openBack(dataFlow_->getInstance(), dataFlow_, SpraxGroupManager::kKindFillinReport, this,
                         dataFlow_->getAPIAdapter());
  return reportFlow_ != nullptr;
}

bool FillinState::queueReport(const RTMFPUtil::Data& message, const std::int32_t* lifetime) {
  return openReportFlow() && reportFlow_->queueMessage(message.bytes(), message.length(), lifetime);
}

bool FillinState::requestFragment(std::uint64_t number) {
  RTMFPUtil::Data message;
  const std::uint8_t head = kRequest;
  // A request is worth sending for a limited time, so it carries a lifetime, unlike the other
  // reports, which pass null.
  const std::int32_t lifetime[2] = {kRequestLifetime, kRequestLifetime};
  if (message.appendBytes(&head, 1) && RTMFPUtil::appendVLU(number, &message) && queueReport(message, lifetime))
    return true;
  // Without a report flow no request can get through, so the stream is told to stop reporting
  // losses.
  stream_->setLossNotifyMargin(0);
  return false;
}

// Builds the byte kStatistics followed by one option per counter, its number as the type and the
// value as a variable-length integer. After a failure `ok` stays false: the remaining counters are
// skipped and nothing is queued.
bool FillinState::sendReport() {
  RTMFPUtil::Data report;
  const std::uint8_t head = kStatistics;
  bool ok = report.appendBytes(&head, 1);
  RTMFPUtil::Data vlu;
  const auto counter = [&](std::uint32_t type, std::uint64_t value) {
    vlu.setLength(0);
    ok = ok && RTMFPUtil::appendVLU(value, &vlu) && RTMFPUtil::appendOption(type, vlu.bytes(), vlu.length(), &report);
  };
  // Counters 13 and 14 cover IP multicast and are left out for a stream the manager keeps no such
  // statistics for.
  if (manager_->nativeStats_.count(stream_) != 0) {
    const SpraxGroupManager::NativeStats stats = manager_->nativeStatsFor(stream_);
    counter(13, stats.fragments);
    counter(14, stats.bytes);
  }
  counter(0, highestDelivered_);
  counter(1, fragmentsDelivered_);
  counter(2, bytesDelivered_);
  counter(3, fragmentsFromServer_);
  counter(4, bytesFromServer_);
  counter(5, stream_->fragmentsPushedToPeers);
  counter(6, stream_->bytesPushedToPeers);
  counter(7, stream_->fragmentsRequestedByPeers);
  counter(8, stream_->bytesRequestedByPeers);
  counter(9, stream_->fragmentsPushedFromPeers());
  counter(10, stream_->bytesPushedFromPeers());
  counter(11, stream_->fragmentsRequestedFromPeers());
  counter(12, stream_->bytesRequestedFromPeers());
  return ok && queueReport(report, nullptr);
}

void FillinState::close() {
  if (closed_) return;
  ReleasePool pool;
  pool.add(retain());
  if (dataFlow_ != nullptr) {
    // Cleared before the flow closes, so that the close callback does not find this state and
    // close it again.
    dataFlow_->setContext(nullptr);
    dataFlow_->close();
  }
  // A last report goes out if the server was ever sent one; no flow is opened just for that.
  if (reportFlow_ != nullptr) {
    sendReport();
    reportFlow_->setContext(nullptr);
    reportFlow_->close();
  }
  closed_ = true;
  stream_->setLossNotifyMargin(0);
}

// ---- IP multicast -----------------------------------------------------------------

void SpraxGroupManager::addMulticastInterfaces(std::vector<NativeMulticastInterface*>* interfaces) {
  bool added = false;
  for (NativeMulticastInterface* interface : *interfaces) {
    ReleasePool pool;
    pool.add(interface);
    if (closed_) continue;
    bool known = false;
    for (NativeMulticastInterface* mine : interfaces_) {
      const bool sameSource =
          mine->address.hasSource() == interface->address.hasSource() &&
          (!mine->address.hasSource() ||
           RTMFPUtil::Sockaddr::sockaddrsEqual(mine->address.source().sockaddrPointer(),
                                               interface->address.source().sockaddrPointer()));
      known = known || (sameSource && RTMFPUtil::Sockaddr::sockaddrsEqual(mine->address.group().sockaddrPointer(),
                                                                          interface->address.group().sockaddrPointer()));
    }
    if (known) continue;
    // Set before the controller opens the socket, because incoming datagrams are passed on through
    // this pointer.
    interface->manager = this;
    interfaces_.push_back(static_cast<NativeMulticastInterface*>(interface->retain()));
    controller_->addMulticastInterface(interface);
    added = true;
  }
  interfaces->clear();
  if (!added || !memberUpdates_) return;
  // The next two announcements ask other members to answer. The first leaves after 20 to 79 ms,
  // spread so that members starting together do not all send at once.
  announceRequests_ = 2;
  scheduleAnnouncement(20 + random() % 60);
}

// One timer serves all announcements: made at the first call, moved at later ones. Its own period
// of 1 s matters just when announce does not move it.
void SpraxGroupManager::scheduleAnnouncement(std::uint32_t delay) {
  if (announceTimer_ == nullptr) {
    announceTimer_ = group_->getInstance()->scheduleTimer(std::int32_t(delay), kAnnouncePeriod, &onAnnounceTimer,
                                                          this, false);
    return;
  }
  announceTimer_->setFireTime(group_->getInstance()->getCurrentTime() + delay);
}

void SpraxGroupManager::onAnnounceTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  auto* manager = static_cast<SpraxGroupManager*>(context);
  ReleasePool pool;
  pool.add(manager->retain());
  manager->announce();
}

// Seals one announcement of the own peer id and sends it on the interfaces. With announceRequests_
// at 2 it goes out as a request, then again 1000 ms later, and after that as a plain announcement
// every 25 to 30 s.
void SpraxGroupManager::announce() {
  if (closed_) return;
  const bool request = announceRequests_ > 0;
  if (request) --announceRequests_;
  RTMFPUtil::Data plaintext;
  if (controller_->ownPeerId().size() == 32 &&
      MulticastDatagramCodec::buildAnnouncement(controller_->ownPeerId().data(), request, &plaintext) &&
      codec_.seal(plaintext.bytes(), plaintext.length(), datagramBuffer_.data())) {
    const std::uint32_t length = plaintext.length() + MulticastDatagramCodec::kMacSize;
    if (ISpraxGroupsControllerAdapter* host = controller_->hostAdapter())
      for (NativeMulticastInterface* i : interfaces_)
        if (!i->address.hasSource())
          host->sendMulticastDatagram(controller_, controller_->hostContext(), datagramBuffer_.data(), length,
                                      i->address.group());
    postponeSkips_ = 0;
  }
  // Reached even when nothing could be sent, so the announcements go on once the own peer id or
  // the keys are there.
  scheduleAnnouncement(announceRequests_ > 0 ? 1000 : 25000 + random() % 5000);
}

// Opens a datagram with the group's keys and acts on its parts in turn: announced peers,
// introduced peers, stream names, a request to announce, and fragments. One that does not open is
// dropped whole.
void SpraxGroupManager::onMulticastDatagram(const std::uint8_t* bytes, std::uint32_t length, const sockaddr* source) {
  if (closed_ || !MulticastDatagramCodec::acceptableLength(length)) return;
  Bytes plain(length);
  const std::int32_t n = codec_.open(bytes, length, plain.data());
  if (n < 0) return;
  MulticastPlaintext read;
  read.read(plain.data(), std::uint32_t(n));
  bool own = false;
  const std::uint32_t now = group_->getInstance()->getCurrentTime();
  if (memberUpdates_) {
    for (const Bytes& peer : read.announcedPeers) {
      RTMFPUtil::Data* descriptor = descriptorOf(peer.data(), std::uint32_t(peer.size()));
      if (descriptor == nullptr) continue;
      ReleasePool pool;
      pool.add(descriptor);
      RTMFPUtil::UINT256 address;
      if (!group_->getInstance()->getCryptoAdapter()->hashToUINT256(descriptor->bytes(), descriptor->length(),
                                                                    &address))
        continue;
      // Multicast may loop back what this host sent. The own announcement adds no peer, and `own`
      // keeps its request from being answered below.
      if (address.isEqual(group_->localAddress())) {
        own = true;
        continue;
      }
      RTMFPUtil::List addresses(&Object::retainIfNotNull, &Object::releaseIfNotNull);
      auto* from = pool.add(new RTMFPUtil::Sockaddr());
      if (source != nullptr && from->setSockaddr(source)) addresses.append(from);
      // The first kDirectIntroductions peers are connected to, later ones become hints. This
      // bounds how many connections datagrams alone can cause.
      const int kind = introducedByMulticast_ < kDirectIntroductions ? PeerGroup::kConnect : PeerGroup::kHintOnly;
      if (kind == PeerGroup::kConnect) ++introducedByMulticast_;
      group_->addPeer(descriptor, &addresses, kind);
      // Hearing another member puts the own announcement off to 15 to 30 s from now, so that in a
      // large group few need to speak. The first postponeSkips_ peers heard do not do so; they let
      // a promised answer go out.
      if (postponeSkips_ > 0)
        --postponeSkips_;
      else if (announceRequests_ == 0 && announceTimer_ != nullptr)
        announceTimer_->setFireTime(now + 15000 + random() % 15000);
    }
    for (const Bytes& peer : read.introducedPeers)
      introducePeer(peer.data(), std::uint32_t(peer.size()), PeerGroup::kHintOnly);
  }
  if (multicast_)
    for (const Bytes& name : read.openStreams)
      if (streamCount_ < kMaxIpMulticastStreams)
        group_->receiveStreamForName(name.data(), std::uint32_t(name.size()), multicastIntake_,
                                     kMaxIpMulticastStreams);
  // Answers a request after 125 to 499 ms, spread so that the answers do not collide. Setting 5
  // skips keeps the first five other answers from pushing this one back. A member still sending
  // requests of its own announces soon anyway.
  if (read.announceRequested && !own && announceTimer_ != nullptr && announceRequests_ == 0) {
    announceTimer_->setFireTime(now + 125 + random() % 375);
    postponeSkips_ = 5;
  }
  if (read.fragments.empty() || !read.haveStreamName || read.streamName.empty()) return;
  // Looked up by id, which for these streams is the name. Fragments of a stream that is not open
  // are dropped.
  RecvCast* stream = group_->receiveStreamForId(read.streamName.data(), std::uint32_t(read.streamName.size()));
  if (stream == nullptr) return;
  ReleasePool pool;
  pool.add(stream->retain());
  for (const Bytes& fragment : read.fragments) {
    // Any holder of the specifier on the scope can seal these: they are
    // bounded and paid for as the intake's, not trusted as the server's.
    stream->onServerFragmentMessage(fragment.data(), std::uint32_t(fragment.size()), nullptr, multicastIntake_);
    // Looked up again for each fragment: handing one to the stream can deliver messages to
    // members, who may close it and so erase this entry.
    const auto stats = nativeStats_.find(stream);
    if (stats != nativeStats_.end()) {
      ++stats->second.fragments;
      stats->second.bytes += fragment.size();
      stats->second.rate.addBytes(fragment.size(), now);
    }
  }
}

// ---- application group -------------------------------------------------------------

SpraxGroup::SpraxGroup(SpraxGroupManager* manager, void* context, ISpraxGroupAdapter* adapter, bool publishAllowed,
                       bool postingAllowed, bool routing, bool /*replication*/)
    : manager_(static_cast<SpraxGroupManager*>(manager->retain())),
      context_(context),
      adapter_(adapter),
      publishAllowed_(publishAllowed),
      postingAllowed_(postingAllowed),
      routing_(routing) {}

SpraxGroup::~SpraxGroup() {
  stopIdleTimer();
  Object::releaseIfNotNull(sendCast_);
  Object::releaseIfNotNull(recvCast_);
  manager_->release();
}

void SpraxGroup::close() {
  ReleasePool pool;
  pool.add(retain());
  if (!open_) return;
  // Cleared first, so that callbacks and loops that test isOpen pass this member over while it
  // takes itself apart.
  open_ = false;
  stopPublishing();
  play(nullptr);
  manager_->removeMember(this);
}

// Tells the member of neighbours and streams that were there before it. It runs once, from the
// timer set in joinGroup or earlier if a neighbour or stream turns up first; the flag is set
// before the callbacks so that they cannot start it again.
void SpraxGroup::firstContact() {
  if (firstContact_ || !open_) return;
  firstContact_ = true;
  ReleasePool pool;
  pool.add(retain());
  // A copy, because a callback may change the manager's set. The callbacks may also close the
  // member, so open_ is tested before each one.
  const std::set<std::string> neighbors = manager_->neighborTexts();
  for (const std::string& address : neighbors) {
    if (!open_) return;
    adapter_->onNeighborConnected(this, context_, address.c_str(), "");
  }
  for (const std::string& name : manager_->streamNames()) {
    if (!open_) return;
    adapter_->onStreamPublished(this, context_, name.c_str());
  }
}

void SpraxGroup::applySettings(CastStream* stream) {
  stream->setPushNeighborLimit(pushNeighborLimit_);
  stream->setWindowDuration(windowDurationMs_);
  stream->setRelayMargin(relayMarginMs_);
  stream->setAvailabilityUpdatePeriod(availabilityPeriodMs_);
  stream->setFetchPeriod(fetchPeriodMs_);
  stream->setAvailabilitySendToAll(availabilitySendToAll_);
}

// A member publishes or plays, not both: either call ends the other. What ran before is stopped
// even if the new request is then refused.
bool SpraxGroup::publish(const char* name) {
  stopPublishing();
  play(nullptr);
  if (!publishAllowed_ || !open_ || name == nullptr || manager_->isClosed()) return false;
  SendCast* stream = manager_->group()->publishNamed(reinterpret_cast<const std::uint8_t*>(name),
                                                     std::uint32_t(std::strlen(name)), nullptr, 0);
  if (stream == nullptr) return false;
  sendCast_ = stream;
  stream->setIdleTimeout(kPublishIdleTimeout);
  stream->setHeartbeat(60000, true);
  // Gives the new stream the settings made through the setters, including those made before there
  // was a stream.
  applySettings(stream);
  stream->buildOptions();
  return true;
}

void SpraxGroup::stopPublishing() {
  if (sendCast_ == nullptr) return;
  // The field is emptied first, so a callback during close no longer sees a published stream.
  SendCast* stream = std::exchange(sendCast_, nullptr);
  stream->close();
  stream->release();
}

bool SpraxGroup::writeToPublishedStream(const std::uint8_t* bytes, std::uint32_t length) {
  return sendCast_ != nullptr && sendCast_->write(bytes, length);
}

// Leaves the current stream and, for a name, waits for one that carries it; null just stops. No
// stream need exist yet: attaching happens at the first message. True means that waiting was
// possible, not that data is coming.
bool SpraxGroup::play(const char* name) {
  stopPublishing();
  stopIdleTimer();
  if (recvCast_ != nullptr) {
    RecvCast* stream = std::exchange(recvCast_, nullptr);
    manager_->stopWaiting(this, stream);
    stream->release();
    // The member had a stream, so its next message, from whichever stream, is preceded by
    // onPlayReset.
    resetPending_ = true;
  }
  // Needed for a member that was waiting without a stream, which the block above does not reach.
  manager_->stopWaiting(this, nullptr);
  havePlayName_ = false;
  playName_.clear();
  if (!manager_->multicastEnabled() || !open_ || manager_->isClosed()) return false;
  if (name != nullptr) {
    playName_ = name;
    havePlayName_ = true;
    manager_->waitForStream(this, nullptr);
  }
  return true;
}

// Returning to the same stream is no change and causes no reset. With a new one the member takes
// over the stream's settings, so its fields describe what it is now attached to.
void SpraxGroup::attach(RecvCast* stream) {
  if (recvCast_ == stream) return;
  Object::releaseIfNotNull(recvCast_);
  recvCast_ = static_cast<RecvCast*>(stream->retain());
  resetPending_ = true;
  pushNeighborLimit_ = stream->getPushNeighborLimit();
  windowDurationMs_ = stream->getWindowDuration();
  relayMarginMs_ = stream->getRelayMargin();
  availabilityPeriodMs_ = stream->getAvailabilityUpdatePeriod();
  fetchPeriodMs_ = stream->getFetchPeriod();
  availabilitySendToAll_ = stream->getAvailabilitySendToAll();
}

void SpraxGroup::deliver(RecvCast* stream, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t first,
                         std::uint32_t count) {
  // The reset is reported just before the first message from a new stream, not when the old one
  // ends. The callback may close the member, hence the test after it.
  if (resetPending_) {
    resetPending_ = false;
    adapter_->onPlayReset(this, context_);
    if (!open_) return;
  }
  adapter_->onPlayMessage(this, context_, bytes, length, first, count);
  // The callback may have closed the member or played another name; the idle timer must not be
  // started for a stream it has left.
  if (!open_ || recvCast_ != stream) return;
  // A stream is idle when nothing came for its window and 5 s more: a window of 8000 ms gives
  // 13000. The running timer is moved on each message rather than made anew.
  const std::int32_t delay = std::int32_t(stream->getWindowDuration() + kPlayIdleMargin);
  if (idleTimer_ != nullptr) {
    idleTimer_->setFireTime(manager_->group()->getInstance()->getCurrentTime() + std::uint32_t(delay));
    return;
  }
  idleTimer_ = manager_->group()->getInstance()->scheduleTimer(delay, 0x3fffffff, &onIdleTimer, this, false);
}

void SpraxGroup::onIdleTimer(RTMFPUtil::Timer*, std::uint32_t, Object* context) {
  auto* member = static_cast<SpraxGroup*>(context);
  ReleasePool pool;
  pool.add(member->retain());
  member->stopIdleTimer();
  // The member waits again but keeps recvCast_. If the old stream resumes, attach sees the same
  // one and play goes on without a reset; if another stream of that name speaks first, the member
  // changes over.
  if (member->open_) member->manager_->waitForStream(member, member->recvCast_);
}

void SpraxGroup::stopIdleTimer() {
  // Cancelled but not released: the field holds no reference of its own, unlike the timers of
  // SimpleTURNClient.
  if (idleTimer_ != nullptr) std::exchange(idleTimer_, nullptr)->cancel();
}

void SpraxGroup::onStreamGone(CastStream* stream) {
  if (recvCast_ == nullptr || recvCast_ != stream) return;
  resetPending_ = true;
  RecvCast* gone = std::exchange(recvCast_, nullptr);
  stopIdleTimer();
  // Waits for another stream of the same name. `gone` is released after this, since waitForStream
  // uses the pointer to find the attached set.
  if (open_ && havePlayName_) manager_->waitForStream(this, gone);
  gone->release();
}

bool SpraxGroup::post(const std::uint8_t* bytes, std::uint32_t length) {
  return postingAllowed_ && open_ && manager_->group()->post(bytes, length, false);
}

int SpraxGroup::sendToNeighbors(const std::uint8_t* bytes, std::uint32_t length, int mode) {
  // Modes 0 to 2 are passed on as they are; others are refused here, as is a member without
  // routing or one that is closed.
  if (!routing_ || !open_ || mode < 0 || mode > 2) return PeerGroup::kError;
  return manager_->group()->sendToNeighbor(mode, bytes, length);
}

// Reads up to 64 hex digits from the high end; a shorter text leaves the rest 0, so "abc" gives ab
// c0 00 and so on. Both letter cases count. Callers that need a full id check the length of 64
// themselves.
bool SpraxGroup::parseAddressText(const char* text, std::uint8_t out[32]) {
  std::memset(out, 0, 32);
  if (text == nullptr) return false;
  for (int i = 0; i < 64 && text[i] != 0; ++i) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return false;
    out[i / 2] |= std::uint8_t(i % 2 == 0 ? v << 4 : v);
  }
  return true;
}

int SpraxGroup::sendToNearest(const std::uint8_t* bytes, std::uint32_t length, const char* target,
                              const char* rangeFrom, const char* rangeTo) {
  // The range is given by both ends or by neither. Without it the defaults below, 32 bytes of 00
  // to 32 bytes of ff, take in every address.
  if ((rangeFrom == nullptr) != (rangeTo == nullptr)) return PeerGroup::kError;
  std::uint8_t targetBytes[32];
  std::uint8_t fromBytes[32] = {};
  std::uint8_t toBytes[32];
  std::memset(toBytes, 0xff, sizeof toBytes);
  if (!parseAddressText(target, targetBytes)) return PeerGroup::kError;
  if (rangeFrom != nullptr && (!parseAddressText(rangeFrom, fromBytes) || !parseAddressText(rangeTo, toBytes)))
    return PeerGroup::kError;
  if (!routing_ || !open_) return PeerGroup::kError;
  RTMFPUtil::UINT256 to256;
  RTMFPUtil::UINT256 from256;
  RTMFPUtil::UINT256 target256;
  target256.setBytes(targetBytes);
  from256.setBytes(fromBytes);
  to256.setBytes(toBytes);
  return manager_->group()->sendToNearest(target256, from256, to256, bytes, length);
}

bool SpraxGroup::addNeighbor(const char* peerId, int kind) {
  std::uint8_t id[32];
  // The length is tested because parseAddressText would fill up a shorter text with zeros and so
  // name another peer.
  if (peerId == nullptr || std::strlen(peerId) != 64 || !parseAddressText(peerId, id)) return false;
  return manager_->introducePeer(id, 32, kind);
}

// A peer's address in the group is the hash of its descriptor, not of the bare id, the same way
// onMulticastDatagram finds it. out is written just on success.
bool SpraxGroup::getGroupAddressOfPeer(const char* peerId, std::uint8_t out[32]) {
  std::uint8_t id[32];
  if (peerId == nullptr || std::strlen(peerId) != 64 || !parseAddressText(peerId, id)) return false;
  RTMFPUtil::Data* descriptor = descriptorOf(id, 32);
  if (descriptor == nullptr) return false;
  RTMFPUtil::UINT256 address;
  const bool ok = manager_->group()->getInstance()->getCryptoAdapter()->hashToUINT256(descriptor->bytes(),
                                                                                       descriptor->length(), &address);
  descriptor->release();
  if (ok) address.getBytes(out);
  return ok;
}

// Describes the published stream or else the played one; false with neither. The counters come
// from the stream, its fill-in state and the manager's IP multicast statistics.
bool SpraxGroup::getMulticastInfo(MulticastInfo* info) const {
  CastStream* stream =
      sendCast_ != nullptr ? static_cast<CastStream*>(sendCast_) : static_cast<CastStream*>(recvCast_);
  if (stream == nullptr || info == nullptr) return false;
  *info = MulticastInfo();
  info->sendDataBytesPerSecond = stream->dataOutRate();
  info->sendControlBytesPerSecond = stream->controlOutRate();
  info->receiveDataBytesPerSecond = stream->dataInRate();
  info->receiveControlBytesPerSecond = stream->controlInRate();
  info->bytesPushedToPeers = stream->bytesPushedToPeers;
  info->fragmentsPushedToPeers = stream->fragmentsPushedToPeers;
  info->bytesRequestedByPeers = stream->bytesRequestedByPeers;
  info->fragmentsRequestedByPeers = stream->fragmentsRequestedByPeers;
  info->bytesPushedFromPeers = stream->bytesPushedFromPeers();
  info->fragmentsPushedFromPeers = stream->fragmentsPushedFromPeers();
  info->bytesRequestedFromPeers = stream->bytesRequestedFromPeers();
  info->fragmentsRequestedFromPeers = stream->fragmentsRequestedFromPeers();
  if (const FillinState* state = manager_->fillinFor(stream)) {
    if (state->reportFlow() != nullptr) info->sendControlBytesPerSecondToServer = state->reportFlow()->getByteRate();
    if (state->dataFlow() != nullptr) info->receiveDataBytesPerSecondFromServer = state->dataFlow()->getByteRate();
    info->bytesReceivedFromServer = state->bytesFromServer();
    info->fragmentsReceivedFromServer = state->fragmentsFromServer();
  }
  const SpraxGroupManager::NativeStats native = manager_->nativeStatsFor(stream);
  info->receiveDataBytesPerSecondFromIPMulticast = native.rate;
  info->bytesReceivedFromIPMulticast = native.bytes;
  info->fragmentsReceivedFromIPMulticast = native.fragments;
  // Added last, when the parts are known. The stream's own rates are joined by those from server
  // and IP multicast: 1000, 200 and 300 bytes per second give 1500 received.
  info->sendControlBytesPerSecond += info->sendControlBytesPerSecondToServer;
  info->receiveDataBytesPerSecond +=
      info->receiveDataBytesPerSecondFromServer + info->receiveDataBytesPerSecondFromIPMulticast;
  return true;
}

// Makes a setter that stores the value and passes it to the current stream, published before
// played. A stored value reaches a later published stream through applySettings, while attach
// replaces it with the setting of the stream being played.
#define SPRAX_SETTER(name, field, type, call)                       \
  void SpraxGroup::name(type value) {                               \
    field = value;                                                  \
    CastStream* stream = sendCast_ != nullptr                       \
                             ? static_cast<CastStream*>(sendCast_)  \
                             : static_cast<CastStream*>(recvCast_); \
    if (stream != nullptr) stream->call(value);                     \
  }
SPRAX_SETTER(setMulticastPushNeighborLimit, pushNeighborLimit_, std::uint32_t, setPushNeighborLimit)
SPRAX_SETTER(setMulticastWindowDuration, windowDurationMs_, std::uint32_t, setWindowDuration)
SPRAX_SETTER(setMulticastRelayMarginDuration, relayMarginMs_, std::uint32_t, setRelayMargin)
SPRAX_SETTER(setMulticastAvailabilityUpdatePeriod, availabilityPeriodMs_, std::uint32_t, setAvailabilityUpdatePeriod)
SPRAX_SETTER(setMulticastFetchPeriod, fetchPeriodMs_, std::uint32_t, setFetchPeriod)
SPRAX_SETTER(setMulticastAvailabilitySendToAll, availabilitySendToAll_, bool, setAvailabilitySendToAll)
#undef SPRAX_SETTER

}  // namespace RTMFP
