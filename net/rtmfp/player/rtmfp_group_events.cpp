// net/rtmfp/player/rtmfp_group_events.cpp: the group layer's adapters on
// the loop thread: IP multicast sockets, and group events turned into
// posted events or into received stream messages.
#include "net/rtmfp/player/rtmfp_group_events.h"

#include <netinet/in.h>

#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmfp/util/sha256.h"

// Each group callback here becomes one heap-allocated PostedEvent, filled from the callback's
// arguments and handed over by pointer, so nothing on the loop thread waits for the player.
// Whoever receives a record through postRecord owns it; this base version simply deletes it. The
// NetGroup callbacks share two steps, newRecord to build and post to hand over, and both treat a
// null pointer as nothing to report. Played stream messages take another path: they are rebuilt as
// a VLMessage and given to the host directly. The controller adapter keeps no sockets itself but
// validates addresses and forwards to its owner.
void RtmfpConnectionHost::postRecord(PostedEvent* record) { delete record; }

// The id depends on nothing but the bytes, so two postings with identical content get the same id.
// Each of the 32 digest bytes gives two digits.
std::string groupMessageId(const std::uint8_t* bytes, std::uint32_t length) {
  std::uint8_t digest[32];
  RTMFPUtil::sha256(bytes, length, digest);
  return hexEncode(digest, sizeof digest);
}

// ---- controller adapter ----

int RTMFPSpraxGroupsControllerAdapter::openMulticastSocket(RTMFP::SpraxGroupsController*, void*,
                                                           const RTMFPUtil::Sockaddr& groupAddress,
                                                           const RTMFPUtil::Sockaddr* sourceAddress,
                                                           std::int32_t interfaceId) {
  // Source-specific groups are not joined.
  if (sourceAddress != nullptr) return -1;
  // A length of zero means the address has no usable sockaddr form, so it is refused before the
  // conversion; isValid then checks the converted result. Both cases return -1, the same answer as
  // a socket failure.
  const socklen_t length = groupAddress.getSockaddrLength();
  if (length == 0) return -1;
  PlatformSocketAddress group;
  group.setSockaddr(groupAddress.sockaddrPointer(), std::int32_t(length));
  if (!group.isValid()) return -1;
  return owner_->openMulticastSocket(group, interfaceId);
}

void RTMFPSpraxGroupsControllerAdapter::closeMulticastSocket(RTMFP::SpraxGroupsController*, void*, int handle) {
  owner_->closeMulticastSocket(handle);
}

void RTMFPSpraxGroupsControllerAdapter::sendMulticastDatagram(RTMFP::SpraxGroupsController*, void*,
                                                              const std::uint8_t* bytes, std::uint32_t length,
                                                              const RTMFPUtil::Sockaddr& destination) {
  // The owner opens its direct socket as AF_INET, so it has no way to reach another family. This
  // and the later checks drop the datagram silently, and the controller gets no failure report.
  if (destination.family() != AF_INET) return;
  PlatformPrimitiveSocketUDP& socket = owner_->directSocket();
  if (!socket.isOpen()) return;
  PlatformSocketAddress to;
  to.setSockaddr(destination.sockaddrPointer(), std::int32_t(destination.getSockaddrLength()));
  if (!to.isValid()) return;
  socket.sendTo(bytes, std::int32_t(length), to);
}

// ---- NetGroup adapter ----

PostedEvent* RTMFPNetGroupSpraxGroupsAdapter::newRecord(void* context, std::int32_t kind, const char* code) {
  // A member registered without a target has nobody to notify, so no record is made. Callers must
  // test for null before they fill in fields.
  if (context == nullptr) return nullptr;
  auto* record = new PostedEvent();
  record->kind = kind;
  record->code = code;
  // The context must have been registered as an RtmfpGroupTarget pointer. A pointer to a derived
  // class turned straight into void* could come back with the wrong address here.
  record->group = static_cast<RtmfpGroupTarget*>(context);
  return record;
}

// Takes ownership in every case: the record goes to the host or is deleted when there is none.
// Callers must not touch it afterwards.
void RTMFPNetGroupSpraxGroupsAdapter::post(PostedEvent* record) {
  if (record == nullptr) return;
  RtmfpConnectionHost* host = owner_->host();
  if (host == nullptr) {
    delete record;
    return;
  }
  host->postRecord(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onNeighborConnected(RTMFP::SpraxGroup*, void* context, const char* address,
                                                          const char* peerId) {
  PostedEvent* record = newRecord(context, PostedEvent::kNeighbor, "NetGroup.Neighbor.Connect");
  if (record == nullptr) return;
  // Null texts become empty strings, so the player side sees an empty field for a missing address
  // or peer id.
  record->neighbor = address != nullptr ? address : "";
  record->peer = peerId != nullptr ? peerId : "";
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onNeighborDisconnected(RTMFP::SpraxGroup*, void* context, const char* address,
                                                             const char* peerId) {
  PostedEvent* record = newRecord(context, PostedEvent::kNeighbor, "NetGroup.Neighbor.Disconnect");
  if (record == nullptr) return;
  record->neighbor = address != nullptr ? address : "";
  record->peer = peerId != nullptr ? peerId : "";
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onCoverageChanged(RTMFP::SpraxGroup*, void* context) {
  // This event carries no fields beyond kind, code and group, so the result of newRecord goes
  // straight on; post ignores the null that a missing context gives.
  post(newRecord(context, PostedEvent::kLocalCoverage, "NetGroup.LocalCoverage.Notify"));
}

void RTMFPNetGroupSpraxGroupsAdapter::onStreamPublished(RTMFP::SpraxGroup*, void* context, const char* name) {
  // Stream notices are dropped, not held back, until the interface is open and onConnected has
  // marked groups ready. The check comes before newRecord, so an early return leaves no record to
  // free.
  if (owner_->state() != RTMFPInterface::kOpen || !owner_->isGroupsReady()) return;
  PostedEvent* record =
      newRecord(context, PostedEvent::kStreamNotify, "NetGroup.MulticastStream.PublishNotify");
  if (record == nullptr) return;
  record->name = name != nullptr ? name : "";
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onStreamUnpublished(RTMFP::SpraxGroup*, void* context, const char* name) {
  if (owner_->state() != RTMFPInterface::kOpen || !owner_->isGroupsReady()) return;
  PostedEvent* record =
      newRecord(context, PostedEvent::kStreamNotify, "NetGroup.MulticastStream.UnpublishNotify");
  if (record == nullptr) return;
  record->name = name != nullptr ? name : "";
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onPosting(RTMFP::SpraxGroup*, void* context, const std::uint8_t* bytes,
                                                std::uint32_t length) {
  PostedEvent* record = newRecord(context, PostedEvent::kPosting, "NetGroup.Posting.Notify");
  if (record == nullptr) return;
  // The bytes are copied, since the record outlives this callback. A null pointer leaves data
  // empty whatever length says.
  if (bytes != nullptr) record->data.assign(bytes, bytes + length);
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onRoutedMessage(RTMFP::SpraxGroup*, void* context, const char* destination,
                                                      bool fromLocal, const std::uint8_t* bytes,
                                                      std::uint32_t length) {
  PostedEvent* record = newRecord(context, PostedEvent::kSendTo, "NetGroup.SendTo.Notify");
  if (record == nullptr) return;
  // For a routed message the peer field holds the destination, not the sender.
  record->peer = destination != nullptr ? destination : "";
  record->fromLocal = fromLocal;
  if (bytes != nullptr) record->data.assign(bytes, bytes + length);
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onFetchSent(RTMFP::SpraxGroup*, void* context, std::uint64_t index) {
  // A sent fetch and a failed one share the kind kFetchSendNotify; only the code string tells them
  // apart, so a consumer cannot decide by kind alone.
  PostedEvent* record =
      newRecord(context, PostedEvent::kFetchSendNotify, "NetGroup.Replication.Fetch.SendNotify");
  if (record == nullptr) return;
  record->index = index;
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onFetchFailed(RTMFP::SpraxGroup*, void* context, std::uint64_t index) {
  PostedEvent* record =
      newRecord(context, PostedEvent::kFetchSendNotify, "NetGroup.Replication.Fetch.Failed");
  if (record == nullptr) return;
  record->index = index;
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onReplicationRequest(RTMFP::SpraxGroup*, void* context, std::uint64_t index,
                                                           std::int32_t handle) {
  PostedEvent* record =
      newRecord(context, PostedEvent::kReplicationRequest, "NetGroup.Replication.Request");
  if (record == nullptr) return;
  record->index = index;
  // The request's handle travels in requestId next to the object index, so both values reach the
  // player with the event.
  record->requestId = handle;
  post(record);
}

void RTMFPNetGroupSpraxGroupsAdapter::onObjectReceived(RTMFP::SpraxGroup*, void* context, std::uint64_t index,
                                                       const std::uint8_t* bytes, std::uint32_t length) {
  PostedEvent* record =
      newRecord(context, PostedEvent::kFetchResult, "NetGroup.Replication.Fetch.Result");
  if (record == nullptr) return;
  record->index = index;
  if (bytes != nullptr) record->data.assign(bytes, bytes + length);
  post(record);
}

// ---- NetStream adapter ----

void RTMFPNetStreamSpraxGroupsAdapter::onPlayMessage(RTMFP::SpraxGroup*, void* context, const std::uint8_t* bytes,
                                                     std::uint32_t length, std::uint64_t, std::uint32_t) {
  auto* stream = static_cast<RtmfpStream*>(context);
  RtmfpConnectionHost* host = owner_->host();
  // Five bytes are the header: one of type and four of timestamp. The length test also protects
  // the subtraction below, as 4 - 5 in unsigned arithmetic would ask for 4294967295 bytes. Exactly
  // 5 gives a message with an empty body.
  if (stream == nullptr || host == nullptr || bytes == nullptr || length < 5) return;
  VLMessage* message = VLMessage::create(length - 5);
  message->setType(bytes[0]);
  // The timestamp is big-endian: bytes 00 01 86 A0 give 0x000186A0, which is 100000.
  message->setTimestamp(std::uint32_t(bytes[1]) << 24 | std::uint32_t(bytes[2]) << 16 |
                        std::uint32_t(bytes[3]) << 8 | bytes[4]);
  message->setStreamId(stream->streamId);
  if (!message->append(bytes + 5, length - 5)) {
    // Until deliverIncoming is called the message belongs to this method, so a failed append has
    // to free it here.
    VLMessage::deleteMessage(message);
    return;
  }
  host->deliverIncoming(message, nullptr, stream);
}

void RTMFPNetStreamSpraxGroupsAdapter::onPlayReset(RTMFP::SpraxGroup*, void* context) {
  auto* stream = static_cast<RtmfpStream*>(context);
  RtmfpConnectionHost* host = owner_->host();
  if (stream == nullptr || host == nullptr) return;
  if (owner_->state() != RTMFPInterface::kOpen || !owner_->isGroupsReady()) return;
  // The record is built by hand because newRecord would cast the context to a group target, while
  // here it is a stream. Unlike messages, resets are held to the open and groups-ready checks.
  auto* record = new PostedEvent();
  record->kind = PostedEvent::kStreamReset;
  record->code = "NetStream.MulticastStream.Reset";
  record->streamId = stream->streamId;
  record->rtmfpStream = stream;
  host->postRecord(record);
}
