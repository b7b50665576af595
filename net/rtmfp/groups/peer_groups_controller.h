// net/rtmfp/groups/peer_groups_controller.h: the group engine of one
// instance: the local group address, the cheap generator every group of
// the instance draws its picks from, the groups it makes when the instance
// joins one, and the table from each neighbour's control send flow to its
// neighbour. As the application adapter of every group flow it takes new
// incoming group flows by their metadata type (joins among them, checked
// against the group key) and passes their messages and events, by the
// flow's kind, to the neighbour that owns the flow. Installed on an
// instance through its factory.
#pragma once
#include <cstdint>

#include "net/rtmfp/core/groups_controller.h"
#include "net/rtmfp/util/junky_random_source.h"
#include "net/rtmfp/util/sorted_collection.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFPUtil {
class List;
}

namespace RTMFP {

class Flow;
class Neighbor;
class PeerGroup;

class PeerGroupsController : public GroupsController {
 public:
  // Metadata types of group flows and the kinds their flows get.
  static constexpr std::uint32_t kControlType = 28;
  static constexpr std::uint32_t kRoutedType = 29;
  static constexpr std::uint32_t kReplicationType = 21;
  static constexpr std::uint32_t kStreamControlType = 17;
  static constexpr std::uint32_t kStreamDataType = 18;
  static constexpr std::uint32_t kPostingControlType = 24;
  static constexpr std::uint32_t kPostingDataType = 25;
  static constexpr std::int32_t kKindJoin = 0x100;
  static constexpr std::int32_t kKindControl = 0x110;
  static constexpr std::int32_t kKindRouted = 0x120;
  static constexpr std::int32_t kKindReplication = 0x130;
  static constexpr std::int32_t kKindStreamControlIn = 0x140;
  static constexpr std::int32_t kKindStreamControlOut = 0x150;
  static constexpr std::int32_t kKindStreamData = 0x160;
  static constexpr std::int32_t kKindPostingControl = 0x170;
  static constexpr std::int32_t kKindPostingData = 0x180;

  // The local group address comes from the instance's crypto adapter and
  // the generator's seed from its random bytes.
  explicit PeerGroupsController(Instance* instance);
  ~PeerGroupsController() override;

  // The factory to install on an instance.
  static GroupsController* make(Instance* instance);

  [[nodiscard]] const RTMFPUtil::UINT256& localAddress() const { return localAddress_; }
  std::uint32_t random() { return random_.next(); }
  static constexpr std::uint32_t randomMax() { return RTMFPUtil::JunkyRandomSource::maxValue(); }
  double randomFraction() { return double(random()) / double(randomMax()); }
  [[nodiscard]] std::uint32_t nowSeconds() const;
  [[nodiscard]] PeerGroup* groupForId(const RTMFPUtil::Data* groupId) const;

  // A group send flow carrying value metadata of `metadataType`: back on
  // returnFlow's session in return association with it, or towards the
  // peer named by `descriptor` with the candidate addresses (Sockaddr).
  // Its upcalls come here with `owner` as context. Null on failure.
  SendFlow* openGroupFlow(std::uint32_t metadataType, RecvFlow* returnFlow, RTMFPUtil::Data* descriptor,
                          std::int32_t priority, RTMFPUtil::Object* owner,
                          const RTMFPUtil::List* addresses = nullptr);
  void setFlowOwner(Neighbor* owner, SendFlow* sendFlow);
  void removeFlowOwner(SendFlow* sendFlow);
  [[nodiscard]] std::int32_t flowOwnerCount() const { return flowOwners_.count(); }

  // Which neighbours may fetch objects from the local peer: of those that
  // declared interest, the three lowest by rate (receive rate while any
  // group wants objects, else send rate) and the one of the rest with the
  // lowest optimism rank are unchoked, every other one is choked.
  static constexpr std::uint32_t kTopByRate = 3;
  static constexpr std::uint32_t kOptimistic = 1;
  void chokeRound(RTMFPUtil::List* neighbors);
  // The neighbours of the list the round unchokes, into `preferred`.
  void selectPreferred(const RTMFPUtil::List* neighbors, RTMFPUtil::Set* preferred);

  // The options of a join message: group identifier (0), authenticator
  // (1) and target descriptor (3), the last of each type counting. False
  // for a message that is not a join, a malformed option or one without
  // a group identifier.
  struct JoinOptions {
    const std::uint8_t* value[4] = {};
    std::uint32_t length[4] = {};
  };
  static bool readJoin(const std::uint8_t* bytes, std::uint32_t length, JoinOptions* options);

  // The descriptor of the far peer of a flow's session (one reference for
  // the caller), or null.
  RTMFPUtil::Data* farDescriptorOf(RecvFlow* flow);

  void onRecvFlow(RecvFlow* flow) override;
  void onMessage(RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                 std::uint64_t firstSequenceNumber, std::uint32_t fragmentCount) override;
  void onRecvFlowClosed(RecvFlow* flow, void* context, int sessionClosed) override;
  bool onSendFlowWritable(SendFlow* flow, void* context) override;
  void onSendFlowClosed(SendFlow* flow, void* context, std::uint64_t code) override;

 protected:
  // The group adapter is an IGroupAPIAdapter; the authorization is the
  // group key (null: joins are not authenticated).
  Group* makeGroup(RTMFPUtil::Data* groupId, RTMFPUtil::Data* groupKey, void* groupAdapter, void* context) override;
  // The choke round over the neighbours of every group.
  void onRound(std::uint32_t now) override;

 private:
  // A multicast flow's end closes its stream neighbour; false for other kinds.
  bool closeStreamPeer(Flow* flow, void* context);
  void onJoin(RecvFlow* flow, const std::uint8_t* bytes, std::uint32_t length);

  RTMFPUtil::UINT256 localAddress_;
  RTMFPUtil::JunkyRandomSource random_;
  RTMFPUtil::Dictionary flowOwners_{RTMFPUtil::pointerLess, RTMFPUtil::pointerEqual};
};

}  // namespace RTMFP
