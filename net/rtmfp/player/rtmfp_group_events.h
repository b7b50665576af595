// net/rtmfp/player/rtmfp_group_events.h: what the group application layer
// reports to the player, and how. Three adapters live in each
// RTMFPInterface and run on its loop thread: the controller's adapter gives
// the controller UDP sockets for native IP multicast; the NetGroup adapter
// turns the events of a NetGroup's member into posted events; the
// NetStream adapter turns a group stream's messages into received messages
// of the stream and its resets into posted events. The records travel to
// the player thread on the connection's event queue (RtmfpConnectionHost::
// postRecord), where the connection's processing pass delivers each as a
// status event of its target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/player/posted_event.h"

class RTMFPInterface;
class ScriptAtom;
struct RtmfpStream;

// What receives a group's status events on the player thread: the core
// object behind a NetGroup.
class RtmfpGroupTarget {
 public:
  virtual ~RtmfpGroupTarget() = default;
  // One status event: code, level and the info fields (names[i] = values[i]).
  virtual void sendGroupStatus(const char* code, const char* level, const char* const* names,
                               const ScriptAtom* values, std::int32_t count) = 0;
  // The value a connection status about this group carries under "group"
  // (the NetGroup's script object); false leaves it out.
  virtual bool groupStatusValue(ScriptAtom* out) { return false; }
};

// 64 lowercase hexadecimal digits of the SHA-256 of the bytes: a posting's
// message id, the same on the poster and every receiver.
std::string groupMessageId(const std::uint8_t* bytes, std::uint32_t length);

class RTMFPSpraxGroupsControllerAdapter : public RTMFP::ISpraxGroupsControllerAdapter {
 public:
  explicit RTMFPSpraxGroupsControllerAdapter(RTMFPInterface* owner) : owner_(owner) {}
  // A socket bound to the group's port on the any-address of its family
  // and joined to it; its handle (4, 5, ...) or -1 (source-specific group,
  // or any socket failure).
  int openMulticastSocket(RTMFP::SpraxGroupsController* controller, void* context,
                          const RTMFPUtil::Sockaddr& groupAddress, const RTMFPUtil::Sockaddr* sourceAddress,
                          std::int32_t interfaceId) override;
  void closeMulticastSocket(RTMFP::SpraxGroupsController* controller, void* context, int handle) override;
  // IPv4 destinations only, from the direct socket.
  void sendMulticastDatagram(RTMFP::SpraxGroupsController* controller, void* context, const std::uint8_t* bytes,
                             std::uint32_t length, const RTMFPUtil::Sockaddr& destination) override;

 private:
  RTMFPInterface* owner_;
};

// Context: the RtmfpGroupTarget of the NetGroup.
class RTMFPNetGroupSpraxGroupsAdapter : public RTMFP::ISpraxGroupAdapter {
 public:
  explicit RTMFPNetGroupSpraxGroupsAdapter(RTMFPInterface* owner) : owner_(owner) {}
  void onNeighborConnected(RTMFP::SpraxGroup* group, void* context, const char* address,
                           const char* peerId) override;
  void onNeighborDisconnected(RTMFP::SpraxGroup* group, void* context, const char* address,
                              const char* peerId) override;
  void onCoverageChanged(RTMFP::SpraxGroup* group, void* context) override;
  void onStreamPublished(RTMFP::SpraxGroup* group, void* context, const char* name) override;
  void onStreamUnpublished(RTMFP::SpraxGroup* group, void* context, const char* name) override;
  void onPosting(RTMFP::SpraxGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length) override;
  void onRoutedMessage(RTMFP::SpraxGroup* group, void* context, const char* destination, bool fromLocal,
                       const std::uint8_t* bytes, std::uint32_t length) override;
  void onFetchSent(RTMFP::SpraxGroup* group, void* context, std::uint64_t index) override;
  void onFetchFailed(RTMFP::SpraxGroup* group, void* context, std::uint64_t index) override;
  void onReplicationRequest(RTMFP::SpraxGroup* group, void* context, std::uint64_t index,
                            std::int32_t handle) override;
  void onObjectReceived(RTMFP::SpraxGroup* group, void* context, std::uint64_t index, const std::uint8_t* bytes,
                        std::uint32_t length) override;

 private:
  PostedEvent* newRecord(void* context, std::int32_t kind, const char* code);
  void post(PostedEvent* record);
  RTMFPInterface* owner_;
};

// Context: the RtmfpStream of the group NetStream.
class RTMFPNetStreamSpraxGroupsAdapter : public RTMFP::ISpraxGroupAdapter {
 public:
  explicit RTMFPNetStreamSpraxGroupsAdapter(RTMFPInterface* owner) : owner_(owner) {}
  // A message of the played stream: type, 32-bit timestamp, body, as a flow
  // message; shorter than 5 bytes is dropped.
  void onPlayMessage(RTMFP::SpraxGroup* group, void* context, const std::uint8_t* bytes, std::uint32_t length,
                     std::uint64_t firstNumber, std::uint32_t fragmentCount) override;
  void onPlayReset(RTMFP::SpraxGroup* group, void* context) override;

 private:
  RTMFPInterface* owner_;
};
