// net/rtmfp/groups/neighbor.h: the local end of one link between two
// members of a group. This file holds what the group's topology and the
// controller's orderers read of a link: the far member's descriptor and
// group address, the link flags (joined, closed, what the peer announced),
// its round-trip time and replication rates, and its optimism rank.
#pragma once
#include <cstdint>

#include "net/rtmfp/util/data.h"
#include "net/rtmfp/util/uint256.h"

namespace RTMFP {

class PeerGroup;

class Neighbor : public RTMFPUtil::Object {
 public:
  static constexpr std::uint8_t kJoined = 0x01;
  static constexpr std::uint8_t kClosed = 0x02;
  static constexpr std::uint8_t kJoinSent = 0x04;
  static constexpr std::uint8_t kReadySent = 0x08;
  static constexpr std::uint8_t kPeerOverConnected = 0x10;
  static constexpr std::uint8_t kPeerNearest = 0x20;
  static constexpr std::uint8_t kLocalInterested = 0x40;
  static constexpr std::uint8_t kPeerInterested = 0x80;

  // The address is the group address of the descriptor; joinedTime and
  // lastProbeTime start at `nowSeconds`.
  Neighbor(PeerGroup* group, RTMFPUtil::Data* descriptor, const RTMFPUtil::UINT256& address,
           std::uint32_t nowSeconds);
  ~Neighbor() override;

  [[nodiscard]] PeerGroup* group() const { return group_; }
  [[nodiscard]] RTMFPUtil::Data* descriptor() const { return descriptor_; }
  [[nodiscard]] const RTMFPUtil::UINT256& groupAddress() const { return groupAddress_; }
  [[nodiscard]] bool isConnected() const { return (linkFlags & (kJoined | kClosed)) == kJoined; }
  [[nodiscard]] bool isClosed() const { return (linkFlags & kClosed) != 0; }
  [[nodiscard]] bool peerIsNearest() const { return (linkFlags & kPeerNearest) != 0; }
  [[nodiscard]] bool peerIsOverConnected() const { return (linkFlags & kPeerOverConnected) != 0; }

  // The smoothed round-trip time of the link's session in milliseconds.
  [[nodiscard]] virtual std::uint32_t roundTripTime() const { return 200; }
  // Byte rates of the replication flows; 0 without the flow.
  [[nodiscard]] virtual double replicationSendRate() const { return 0.0; }
  [[nodiscard]] virtual double replicationReceiveRate() const { return 0.0; }

  // Closes the link once; the group is told through onNeighborClosed.
  virtual void close();
  // The group's prune pass: closes a link joined for at least 45 s.
  virtual void dropIfSettled(std::uint32_t nowSeconds);
  virtual void sendPruneProbe(std::uint32_t nowSeconds) {}
  virtual void sendMemberList(bool requestReply) {}
  virtual void sendReceiveMode() {}

  std::uint8_t linkFlags = 0;
  std::uint8_t replicationFlags = 0;
  std::uint32_t optimismRank = 0xFFFFFFFFu;
  std::uint32_t joinedTime;
  std::uint32_t lastProbeTime;

 private:
  PeerGroup* group_;
  RTMFPUtil::Data* descriptor_;
  RTMFPUtil::UINT256 groupAddress_;
};

}  // namespace RTMFP
