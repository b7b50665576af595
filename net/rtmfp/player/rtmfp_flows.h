// net/rtmfp/player/rtmfp_flows.h: the messages of a connection and its
// streams over RTMFP flows (RTMP over RTMFP). Each stream sends on up to
// four flows chosen by message type: slot 0 audio (priority 6), slot 1
// video (4), slot 2 everything else (5; the connection's command flow 7),
// slot 3 type 23 (3). A flow message is the RTMP type byte, a 32-bit
// timestamp and the body. When a stream's messages move between the
// command slot and the others, or a stream's second slot opens, a flow
// synchronisation (user control 0x22: barrier id, flow count) goes out on
// every open slot. Received 0x22 events feed the stream's flow barrier;
// 0x29 sets the keepalive periods the server imposes. Everything runs on
// the interface's loop thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/rtmfp/core/api_adapter.h"

class RTMFPInterface;
class VLMessage;

namespace RTMFP {
class FlowSyncController;
class RecvFlow;
class SendFlow;
class SpraxGroup;
}  // namespace RTMFP

struct RtmfpStream;

// What a flow carries as its context: the connection's own record for the
// command flow, one per slot for a stream.
struct RtmfpFlowContext {
  RtmfpStream* stream = nullptr;
  RTMFP::SendFlow* flow = nullptr;
};

// The flow side of one stream of the connection.
struct RtmfpStream {
  static constexpr std::int32_t kSlots = 4;
  std::uint32_t streamId = 0;
  RtmfpFlowContext slots[kSlots];
  // The stream's own settings, written by the player thread whenever the
  // stream changes them and read as messages go out: the time (seconds)
  // its message timestamps count from, and whether its AVC and Sorenson
  // video and its data must arrive (false: they may be dropped once late).
  std::atomic<double> timeBase{0};
  std::atomic<bool> videoReliable{true};
  std::atomic<bool> dataReliable{true};
  RTMFP::FlowSyncController* sync = nullptr;
  std::string nearNonce;
  std::string farNonce;
  std::vector<RTMFP::RecvFlow*> recvFlows;
  RTMFP::RecvFlow* dataRecvFlow = nullptr;
  // Set on the loop thread when the last of the stream's flows went; the
  // player thread takes it (the stream then leaves the direct publisher
  // that served it).
  std::atomic<bool> peerStreamEnded{false};
  // Counted among the interface's peer streams until it ends.
  bool countedPeer = false;
  // The stream's peer or group is gone for good (its flows ended or it left
  // its group): nothing more opens for it, and the player reports the
  // closing once.
  std::atomic<bool> holderClosed{false};
  // The target the script gave: a peer (isPeer with the peer id text) or a
  // stream of the server; peerFlow is the receiving flow whose session a
  // peer stream reuses.
  bool isPeer = false;
  // A stream of the server (no target): its flows go in return association
  // with the server's flow, and its id is the one the server gave, which
  // may equal the id of one of the connection's own peer or group streams.
  // Set before the record is registered.
  bool server = false;
  std::string target;
  RTMFP::RecvFlow* peerFlow = nullptr;
  // The member of the group a stream whose target is a group specifier
  // publishes or plays through; set and cleared on the loop thread.
  std::atomic<RTMFP::SpraxGroup*> group{nullptr};
  // What the connection's writer names as the source of the stream's
  // outgoing messages (its channels and publish queue); compared, never
  // followed.
  static constexpr std::int32_t kProducers = 5;
  const void* producers[kProducers] = {};
  // Set when the stream's owner let go of a record the interface made: the
  // interface frees it once its flows are closed.
  std::atomic<bool> released{false};
  // Closes posted for the stream that the loop has not done yet; a rejoin
  // of its group does them at once and the posted ones then do nothing.
  std::atomic<std::int32_t> closesPosted{0};
  // The video slot's flow took a message it could not send at once; clear
  // again when it becomes writable. Read by the player thread.
  std::atomic<bool> videoFlowFull{false};
};

// A group specifier: "G:" or "g:" and whatever follows.
bool isGroupSpecifierString(const std::string& text);

// Lowercase hexadecimal, two digits a byte, high nibble first.
std::string hexEncode(const std::uint8_t* bytes, std::uint32_t count);

class RtmfpFlows : public RTMFP::IAPIAdapter {
 public:
  static constexpr std::uint32_t kSendBufferCapacity = 131072;
  static constexpr std::uint32_t kReceiveBufferCapacity = 130048;
  static constexpr std::uint32_t kDefaultServerKeepalive = 90000;
  static constexpr std::uint32_t kServerRetransmitLimit = 120000;
  static constexpr std::uint32_t kMinKeepalive = 5000;
  static constexpr std::uint32_t kMaxKeepalive = 300000;
  static constexpr std::int32_t kMaxServerAddresses = 6;
  static constexpr std::uint32_t kSyncMessageSize = 15;
  // Flows a peer opened that no stream has claimed yet, each holding up to
  // a receive buffer of messages; further ones are closed.
  static constexpr std::int32_t kMaxUnclaimedFlows = 64;
  // Messages a serverless connection writes on one send event before it
  // wakes itself for the rest.
  static constexpr std::int32_t kServerlessPumpBound = 64;
  // Bytes of messages a flow whose session is not open yet holds for it;
  // past this a message is dropped.
  static constexpr std::size_t kMaxHeldBytes = 1 << 20;

  explicit RtmfpFlows(RTMFPInterface* owner) : owner_(owner) {}
  ~RtmfpFlows() override;

  // What a received flow message is: too short, one to deliver, a flow
  // barrier (values: barrier id, count), the server's keepalive periods
  // (values: server, peer; unclamped) or a user control event to drop.
  enum class Received { kTooShort, kDeliver, kFlowSync, kKeepalive, kDiscard };
  [[nodiscard]] static Received classify(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* first,
                                         std::uint32_t* second);
  // The slot of an RTMP message type.
  [[nodiscard]] static std::int32_t slotOf(std::uint8_t type);
  // The priority of a new flow of that slot (stream or command flow).
  [[nodiscard]] static std::int32_t priorityOf(std::int32_t slot, bool commandFlow);

  // 0 on success (the flow in *flow, possibly none while closing), 1 on
  // failure. Without a stream this is the command flow, opened towards the
  // server by the URI.
  // A stream whose target is a group specifier has no flow: it joins the
  // group on its first open and *group receives its member (null when the
  // caller passes no place for it, and the open then gives no flow).
  std::int32_t openFlow(std::uint32_t streamId, std::int32_t slot, RtmfpStream* stream, const char* uri,
                        RTMFP::SendFlow** flow, RTMFP::SpraxGroup** group = nullptr);
  // 1 when the message went to a flow or into the stream's group, 0 when
  // there was nowhere to send it.
  std::int32_t sendMessage(const VLMessage& message, RtmfpStream* stream);
  void flushOutgoing();
  void sendFlowSync(RtmfpStream* stream);
  // Forgets a stream's barrier; flows it held deliver again.
  static void dropSync(RtmfpStream* stream);
  void closeAll();

  // Upcalls of the instance.
  void onRecvFlow(RTMFP::RecvFlow* flow) override;
  void onMessage(RTMFP::RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                 std::uint64_t firstSequenceNumber, std::uint32_t fragmentCount) override;
  void onRecvFlowClosed(RTMFP::RecvFlow* flow, void* context, int sessionClosed) override;
  bool onSendFlowWritable(RTMFP::SendFlow* flow, void* context) override;
  void onSendFlowClosed(RTMFP::SendFlow* flow, void* context, std::uint64_t code) override;

  [[nodiscard]] RTMFP::SendFlow* commandFlow() const { return connectionContext_.flow; }
  [[nodiscard]] RTMFP::RecvFlow* serverRecvFlow() const { return serverRecvFlow_; }
  [[nodiscard]] std::uint32_t serverKeepalive() const { return serverKeepalive_; }
  [[nodiscard]] std::int32_t openFlowCount() const { return std::int32_t(openFlows_.size()); }
  [[nodiscard]] std::int32_t unclaimedFlowCount() const { return std::int32_t(unclaimed_.size()); }
  // The unclaimed flow at that position, newest first; null past the end.
  [[nodiscard]] RTMFP::RecvFlow* unclaimedFlow(std::size_t at) const {
    return at < unclaimed_.size() ? unclaimed_[at].flow : nullptr;
  }
  // Takes the flow out of the queue of unclaimed flows; false when it is
  // not there (it closed meanwhile). The queue's reference passes to the
  // caller.
  bool claimUnclaimed(RTMFP::RecvFlow* flow);
  // Whether the flow waits in the queue of unclaimed flows.
  [[nodiscard]] bool isUnclaimed(RTMFP::RecvFlow* flow) const {
    for (const Unclaimed& entry : unclaimed_)
      if (entry.flow == flow) return true;
    return false;
  }
  // Closes and forgets the sending flow of a context.
  void closeContextFlow(RtmfpFlowContext* context);
  // Closes every receiving flow of the stream and the sending flows of its
  // four slots.
  void closeStreamFlows(RtmfpStream* stream);
  // The streams the connection knows, by id; the connection registers them.
  void addStream(RtmfpStream* stream) { streams_.push_back(stream); }
  void removeStream(RtmfpStream* stream);
  // The registered stream of the server with that id; null: none. Peer
  // and group streams are never found by id here: their ids are the
  // connection's own and may equal the server's.
  [[nodiscard]] RtmfpStream* serverStreamById(std::uint32_t id) const;
  // The registered stream whose messages the producer writes; null: none
  // (the message belongs to the connection or a stream the interface was
  // not given).
  [[nodiscard]] RtmfpStream* streamOfProducer(const void* producer) const;
  // The connection's time base of stream-less messages (milliseconds).
  void setConnectionTimeBase(std::uint32_t ms) { connectionTimeBase_ = ms; }

 private:
  void markPeerStreamEnded(RtmfpStream* stream);
  void forgetOpenFlow(RTMFP::SendFlow* flow);
  // Queues the message on the flow, or holds it (in order) while the flow
  // waits for its session; false when dropped.
  bool queueOrHold(RTMFP::SendFlow* flow, const std::uint8_t* bytes, std::uint32_t length, const std::int32_t* limits);
  // Queues what the flow holds, oldest first, as far as it takes it.
  void releaseHeld(RTMFP::SendFlow* flow);

  RTMFPInterface* owner_;
  RtmfpFlowContext connectionContext_;
  RTMFP::RecvFlow* serverRecvFlow_ = nullptr;
  std::vector<RTMFP::SendFlow*> openFlows_;  // newest first
  struct Unclaimed {
    std::uint32_t streamId;
    RTMFP::RecvFlow* flow;
  };
  std::vector<Unclaimed> unclaimed_;
  std::vector<RtmfpStream*> streams_;
  // Messages written to a flow before its session opened (a new flow to a
  // peer): the flow takes them once it becomes writable.
  struct Held {
    std::vector<std::uint8_t> bytes;
    bool hasLimits = false;
    std::int32_t limits[2] = {0, 0};
  };
  struct HeldQueue {
    std::deque<Held> messages;
    std::size_t bytes = 0;
  };
  std::map<RTMFP::SendFlow*, HeldQueue> held_;
  std::int32_t lastMessageClass_ = 0;
  std::uint32_t serverKeepalive_ = kDefaultServerKeepalive;
  std::uint32_t syncCounter_ = 0;
  std::uint32_t connectionTimeBase_ = 0;
};
