// net/rtmfp/groups/group_api_adapter.h: how a group reports to the
// application layer. The group's upcalls pass the group and its context
// first; the stream upcalls pass the stream and the stream's context.
// Every operation has a default: nothing, or the answer that keeps the
// group safe (fetches go ahead, requests are denied, received objects and
// postings up to 16384 bytes are accepted, new streams are closed).
#pragma once
#include <cstdint>

#include "net/rtmfp/util/uint256.h"

namespace RTMFP {

class CastStream;
class PeerGroup;
class RecvCast;

class IGroupAPIAdapter {
 public:
  static constexpr std::uint32_t kForwardedPostingLimit = 16384;

  virtual ~IGroupAPIAdapter() = default;

  virtual void onGroupClosed(PeerGroup* group, void* context) {}
  // The identity is valid only during the call.
  virtual void onNeighborConnected(PeerGroup* group, void* context, const RTMFPUtil::UINT256& address,
                                   const std::uint8_t* descriptor, std::uint32_t descriptorLength) {}
  virtual void onNeighborDisconnected(PeerGroup* group, void* context, const RTMFPUtil::UINT256& address,
                                      const std::uint8_t* descriptor, std::uint32_t descriptorLength) {}
  virtual void onCoverageChanged(PeerGroup* group, void* context) {}
  virtual void onRoutedMessage(PeerGroup* group, void* context, const RTMFPUtil::UINT256& destination, bool fromLocal,
                               const std::uint8_t* bytes, std::uint32_t length) {}
  virtual bool onFetchSendNotify(PeerGroup* group, void* context, std::uint64_t index) { return true; }
  virtual void onFetchFailed(PeerGroup* group, void* context, std::uint64_t index) {}
  // Answer now or later through the group's writeRequestedObject or
  // denyRequest with the handle.
  virtual void onReplicationRequest(PeerGroup* group, void* context, std::uint64_t index, std::int32_t handle);
  virtual bool onObjectReceived(PeerGroup* group, void* context, std::uint64_t index, const std::uint8_t* bytes,
                                std::uint32_t length) {
    return true;
  }
  // A receive stream a neighbour announced; the default closes it.
  virtual void onNewStream(PeerGroup* group, void* context, RecvCast* stream);
  // Stream upcalls pass the stream and its own context.
  virtual void onStreamMessage(CastStream* stream, void* context, const std::uint8_t* bytes, std::uint32_t length,
                               std::uint64_t firstNumber, std::uint32_t fragmentCount) {}
  virtual void onStreamClosed(CastStream* stream, void* context, bool closing) {}
  virtual void onStreamFragment(CastStream* stream, void* context, std::uint64_t number) {}
  virtual void onStreamFragmentLost(RecvCast* stream, void* context, std::uint64_t number) {}
  // True forwards the posting to the neighbours.
  virtual bool onPosting(PeerGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) {
    return length <= kForwardedPostingLimit;
  }
};

}  // namespace RTMFP
