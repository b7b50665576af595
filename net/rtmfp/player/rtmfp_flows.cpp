// net/rtmfp/player/rtmfp_flows.cpp: flows, slots and the message mapping of
// RTMP over RTMFP.
#include "net/rtmfp/player/rtmfp_flows.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "media/message/vl_message.h"
#include "net/rtmfp/app/flow_sync_controller.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/transport/socket/address_resolution.h"

namespace {

// The message type is compared with the first byte of a flow message; the two event codes are
// compared with the event number in its body, whose high byte classify requires to be zero.
constexpr std::uint8_t kUserControl = 4;
constexpr std::uint16_t kEventFlowSync = 0x22;
constexpr std::uint16_t kEventKeepalive = 0x29;

// Big-endian, so the bytes 00 00 01 02 read as 258. Widening the first three bytes before the
// shift keeps a top byte of 0x80 or more out of an int's sign bit.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Seconds as whole milliseconds, modulo 2^32; 0 for what is no time.
std::uint32_t millisecondsOf(double seconds) {
  // NaN fails both comparisons, so the negated range test catches it together with infinities and
  // huge values. The detour through a signed 64-bit integer makes the wrap well defined, where a
  // direct conversion of an out-of-range double would not be: 4294968 seconds are 4294968000 ms
  // and give 704.
  const double ms = seconds * 1000.0;
  if (!(ms > -9.0e18 && ms < 9.0e18)) return 0;
  return std::uint32_t(std::int64_t(ms));
}

// Brings a requested period into the permitted range: 1000 becomes 5000, 400000 becomes 300000.
std::uint32_t clampKeepalive(std::uint32_t v) {
  return std::clamp(v, RtmfpFlows::kMinKeepalive, RtmfpFlows::kMaxKeepalive);
}

// The stream id a receiving flow's metadata names; false for flows that
// are no RTMP stream flows.
bool streamIdOf(RTMFP::RecvFlow* flow, std::uint32_t* id, std::uint32_t* flag) {
  // The type tag is tested before any stream field is read. The flag is written only on success,
  // and a caller that doesn't need it passes null.
  const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
  if (metadata == nullptr || metadata->type() != RTMFP::RTMPMetadata::kRtmpStream) return false;
  if (!metadata->streamId(id)) return false;
  if (flag != nullptr) *flag = metadata->flag();
  return true;
}

}  // namespace

// The length test comes first so that both index reads stay inside the text; a bare "G:" already
// qualifies.
bool isGroupSpecifierString(const std::string& text) {
  return text.size() >= 2 && (text[0] == 'G' || text[0] == 'g') && text[1] == ':';
}

std::string hexEncode(const std::uint8_t* bytes, std::uint32_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::size_t(count) * 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// closeAll asks the owner for its host and walks the registered streams, so the owner must still
// exist here and no record may be deleted before that call. Records not marked released are left
// to their owners.
RtmfpFlows::~RtmfpFlows() {
  closeAll();
  // Records their owners let go of while the loop no longer ran.
  for (RtmfpStream* stream : streams_)
    if (stream->released.load()) delete stream;
  streams_.clear();
}

// Every result is a valid index into a stream's slots; a type without a case of its own shares
// slot 2 with the commands.
std::int32_t RtmfpFlows::slotOf(std::uint8_t type) {
  switch (type) {
    case 8:
    case 0x28: return 0;
    case 9:
    case 0x29: return 1;
    case 23: return 3;
    default: return 2;
  }
}

// The commandFlow argument matters only for slot 2. The connection has a single context, so its
// flow keeps the priority of the message type that opened it, whatever is sent on it later.
std::int32_t RtmfpFlows::priorityOf(std::int32_t slot, bool commandFlow) {
  switch (slot) {
    case 0: return 6;
    case 1: return 4;
    case 3: return 3;
    default: return commandFlow ? 7 : 5;
  }
}

// Id 0 names the connection itself, never a stream. Released records are skipped because they stay
// registered until they are freed.
RtmfpStream* RtmfpFlows::serverStreamById(std::uint32_t id) const {
  if (id == 0) return nullptr;
  for (RtmfpStream* stream : streams_)
    if (stream->server && stream->streamId == id && !stream->released.load()) return stream;
  return nullptr;
}

// Only the registration goes: the record is not deleted, and its flows and barrier stay as they
// are.
void RtmfpFlows::removeStream(RtmfpStream* stream) {
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

RtmfpStream* RtmfpFlows::streamOfProducer(const void* producer) const {
  // Unused producer entries are null, so a null producer would otherwise match the first stream
  // with a free entry.
  if (producer == nullptr) return nullptr;
  for (RtmfpStream* stream : streams_)
    for (const void* p : stream->producers)
      if (p == producer) return stream;
  return nullptr;
}

// Reuses the flow of the context if there is one. Otherwise it opens one in one of four ways: in
// return to a peer's receiving flow, to a peer by its id, in return to the server's flow, or to
// the server by URI. Success does not imply a flow: while closing, and for group streams, *result
// stays null, so callers must test the pointer as well as the return code.
std::int32_t RtmfpFlows::openFlow(std::uint32_t streamId, std::int32_t slot, RtmfpStream* stream, const char* uri,
                                  RTMFP::SendFlow** result, RTMFP::SpraxGroup** group) {
  *result = nullptr;
  if (group != nullptr) *group = nullptr;
  if (owner_->state() == RTMFPInterface::kClosing || owner_->state() == RTMFPInterface::kClosed) return 0;
  RTMFP::Instance* instance = owner_->instance();
  if (instance == nullptr || slot < 0 || slot >= RtmfpStream::kSlots) return 1;
  RtmfpFlowContext* context = &connectionContext_;
  if (stream != nullptr) {
    if (stream->holderClosed.load()) return 1;
    // A group stream's messages go into its group, joined on first use.
    RTMFP::SpraxGroup* member = stream->group.load();
    // Joining is retried on each open while the stream has no member, and a failed join fails the
    // open rather than falling through to an ordinary flow.
    if (member == nullptr && isGroupSpecifierString(stream->target)) {
      member = owner_->joinStreamGroup(stream);
      if (member == nullptr) return 1;
    }
    if (member != nullptr) {
      if (group != nullptr) *group = member;
      return 0;
    }
    // The upcalls receive just the context, so the link back to the stream has to be in place
    // before a flow is opened with it.
    context = &stream->slots[slot];
    context->stream = stream;
  }
  if (context->flow != nullptr) {
    *result = context->flow;
    return 0;
  }
  const std::int32_t priority = priorityOf(slot, stream == nullptr);
  // The reference created here is dropped once after all branches, including those that open
  // nothing.
  auto* metadata = new RTMFP::RTMPMetadata(0, streamId);
  RTMFP::SendFlow* flow = nullptr;
  if (stream != nullptr && stream->peerFlow != nullptr) {
    flow = instance->openReturnFlow(stream->peerFlow, metadata, context, kSendBufferCapacity, priority);
    if (flow != nullptr) flow->setReturnAssociation(stream->peerFlow);
  } else if (stream != nullptr && stream->isPeer) {
    // The peer's own address isn't known here. The open goes to the far address of the command
    // flow, with the peer id as the identity sought, so a peer stream can't open this way before
    // the command flow exists.
    RTMFP::SendFlow* command = connectionContext_.flow;
    if (command != nullptr) {
      auto* identity = new RTMFP::BasicCryptoIdentity();
      sockaddr_storage far{};
      std::uint32_t farLength = sizeof far;
      if (identity->setPeerIdText(stream->target.c_str()) && command->getFarAddress(&far, &farLength)) {
        const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&far)};
        flow = instance->openFlowToIdentity(addresses, 1, 0, identity, metadata, &stream->slots[2],
                                            kSendBufferCapacity, priority);
      }
      identity->release();
    }
  } else if (stream != nullptr) {
    // onRecvFlow records the server's flow when the server first answers with stream id 0. Until
    // then a stream of the server gets no flow and the open returns 1.
    if (serverRecvFlow_ != nullptr) {
      flow = instance->openReturnFlow(serverRecvFlow_, metadata, context, kSendBufferCapacity, priority);
      if (flow != nullptr) flow->setReturnAssociation(serverRecvFlow_);
    }
  } else if (uri != nullptr && *uri != '\0') {
    // The URI travels as the identity's ancillary data; the socket addresses come separately from
    // resolving the host name.
    auto* identity = new RTMFP::BasicCryptoIdentity();
    identity->setAncillaryData(reinterpret_cast<const std::uint8_t*>(uri), std::uint32_t(std::strlen(uri)));
    AddressInfoList resolver;
    const addrinfo* answer =
        resolver.resolve(owner_->serverHost().c_str(), owner_->serverPort(), 0, AF_UNSPEC, SOCK_DGRAM, 0);
    const sockaddr* addresses[kMaxServerAddresses];
    std::uint32_t count = 0;
    // Takes IPv4 answers only, at most kMaxServerAddresses of them. The array points into the
    // answer instead of copying it, so the resolver has to outlive the open call below.
    for (const addrinfo* a = answer; a != nullptr && count < kMaxServerAddresses; a = a->ai_next)
      if (a->ai_family == AF_INET && a->ai_addr != nullptr) addresses[count++] = a->ai_addr;
    if (count != 0)
      flow = instance->openFlowToIdentity(addresses, count, 0, identity, metadata, context, kSendBufferCapacity,
                                          priority);
    identity->release();
  }
  metadata->release();
  if (flow == nullptr) return 1;
  // This reference belongs to the entry in openFlows_. Whoever removes the entry must release it
  // exactly once.
  flow->retain();
  // A flow to a peer was opened with slot 2's context whatever its slot; this gives it the context
  // of the slot it really serves.
  flow->setContext(context);
  flow->notifyWhenWritable();
  context->flow = flow;
  openFlows_.insert(openFlows_.begin(), flow);
  // Runs after the context has its flow, so the new slot is counted and gets the barrier too. For
  // a stream's first slot nothing is sent.
  if (stream != nullptr) sendFlowSync(stream);
  *result = flow;
  return 0;
}

void RtmfpFlows::sendFlowSync(RtmfpStream* stream) {
  if (stream == nullptr) return;
  std::uint32_t count = 0;
  for (const RtmfpFlowContext& slot : stream->slots)
    if (slot.flow != nullptr) ++count;
  // A barrier lines up several flows; with a single one there is nothing to line up.
  if (count <= 1) return;
  // Type byte, four zero timestamp bytes, two event bytes, then barrier id and flow count: 1 + 4 +
  // 2 + 4 + 4 = 15. Barrier 5 over two flows ends in 00 22 00 00 00 05 00 00 00 02.
  std::uint8_t message[kSyncMessageSize] = {kUserControl, 0, 0, 0, 0, 0, std::uint8_t(kEventFlowSync)};
  // One counter serves all streams of the connection and advances only when a barrier is really
  // sent, so the ids one stream sees can have gaps.
  writeU32(message + 7, syncCounter_++);
  writeU32(message + 11, count);
  for (RtmfpFlowContext& slot : stream->slots)
    if (slot.flow != nullptr) static_cast<void>(queueOrHold(slot.flow, message, kSyncMessageSize, nullptr));
}

bool RtmfpFlows::queueOrHold(RTMFP::SendFlow* flow, const std::uint8_t* bytes, std::uint32_t length,
                             const std::int32_t* limits) {
  // Once a flow holds messages, later ones must queue behind them even if the flow would take them
  // now; otherwise they would overtake the held ones.
  auto it = held_.find(flow);
  if (it == held_.end() && flow->queueMessage(bytes, length, limits)) return true;
  // Only a flow still waiting for its session holds messages.
  if (!flow->isOpen()) return false;
  HeldQueue& queue = held_[flow];
  if (queue.bytes + length > kMaxHeldBytes) return false;
  Held message;
  // Bytes and limits are copied because sendMessage frees its buffer, and its limits array goes
  // out of scope, long before the flow becomes writable.
  message.bytes.assign(bytes, bytes + length);
  if (limits != nullptr) {
    message.hasLimits = true;
    message.limits[0] = limits[0];
    message.limits[1] = limits[1];
  }
  queue.bytes += length;
  queue.messages.push_back(std::move(message));
  return true;
}

void RtmfpFlows::releaseHeld(RTMFP::SendFlow* flow) {
  auto it = held_.find(flow);
  if (it == held_.end()) return;
  HeldQueue& queue = it->second;
  // Stops at the first message the flow refuses and leaves it at the front for the next writable
  // upcall. The map entry goes only when the queue is empty, which is what lets queueOrHold write
  // directly again.
  while (!queue.messages.empty()) {
    Held& next = queue.messages.front();
    if (!flow->queueMessage(next.bytes.data(), std::uint32_t(next.bytes.size()),
                            next.hasLimits ? next.limits : nullptr))
      return;
    queue.bytes -= next.bytes.size();
    queue.messages.pop_front();
  }
  held_.erase(it);
}

// Turns an RTMP message into a flow message: choose the slot, send a barrier if the message class
// changed, open the flow or group, prefix type and timestamp, then queue with limits that fit the
// stream's reliability settings.
std::int32_t RtmfpFlows::sendMessage(const VLMessage& message, RtmfpStream* stream) {
  const std::int32_t slot = slotOf(message.type());
  const std::int32_t messageClass = slot == 2 ? 1 : 2;
  // Class 1 is slot 2, class 2 the other slots, and 0 means nothing was sent yet. A command after
  // audio thus sends a barrier ahead of the command. The last class is kept for the whole
  // connection, while the barrier goes out on the stream of the present message.
  if (lastMessageClass_ != 0 && lastMessageClass_ != messageClass) sendFlowSync(stream);
  lastMessageClass_ = messageClass;
  RTMFP::SendFlow* flow = nullptr;
  RTMFP::SpraxGroup* group = nullptr;
  if (openFlow(message.streamId(), slot, stream, nullptr, &flow, &group) != 0) return 0;
  // Reached while the interface is closing, when openFlow reports success but supplies neither
  // flow nor group.
  if (flow == nullptr && group == nullptr) return 0;
  const std::uint32_t length = message.length();
  auto* bytes = static_cast<std::uint8_t*>(rtmfpMalloc(std::size_t(length) + 5));
  if (bytes == nullptr) return 0;
  const std::uint32_t base = stream != nullptr ? millisecondsOf(stream->timeBase.load()) : connectionTimeBase_;
  bytes[0] = message.type();
  // The subtraction is modulo 2^32. A timestamp of 12500 on a stream with time base 10.0 seconds
  // is sent as 2500; one before the base wraps to a large value.
  writeU32(bytes + 1, message.timestamp() - base);
  if (length != 0) std::memcpy(bytes + 5, message.data(), length);
  // A group takes the same framed bytes as a flow, but no limits and no holding queue apply, so
  // this path ends before they are worked out.
  if (group != nullptr) {
    static_cast<void>(group->writeToPublishedStream(bytes, length + 5));
    rtmfpFree(bytes);
    return 1;
  }
  bool partial = false;
  if (stream != nullptr) {
    if (slot == 1 && !stream->videoReliable.load() && length != 0) {
      // The low four bits of the first video byte are the codec id: 0x17 and 0x27 both give 7,
      // AVC, and 2 is Sorenson. Video of other codecs stays reliable even when videoReliable is
      // false.
      const std::uint8_t codec = message.data()[0] & 0x0F;
      partial = codec == 7 || codec == 2;
    } else if ((slot == 2 || slot == 3) && !stream->dataReliable.load()) {
      partial = true;
    }
  }
  std::int32_t limits[2] = {RTMFP::SendDataLifetime::kNoLimit, RTMFP::SendDataLifetime::kNoLimit};
  if (partial) {
    // The lifetime is the session's retransmission timeout but at least 1000: a timeout of 400
    // gives 1000, one of 2500 stays 2500.
    limits[0] = std::int32_t(std::max<std::uint32_t>(flow->getSessionRTO(), 1000));
    limits[1] = -1;
  }
  static_cast<void>(queueOrHold(flow, bytes, length + 5, limits));
  rtmfpFree(bytes);
  // Taken after queueing, so it tells whether this message filled the flow. onSendFlowWritable
  // clears it.
  if (stream != nullptr && slot == 1) stream->videoFlowFull.store(!flow->isWritable());
  return 1;
}

void RtmfpFlows::flushOutgoing() {
  bool anyWritable = false;
  // The upcall below lets the host write messages, which may open or close flows, so the loop
  // walks a copy. The copy holds no references: a flow must be found in openFlows_ again before it
  // is touched.
  const std::vector<RTMFP::SendFlow*> flows = openFlows_;
  for (RTMFP::SendFlow* flow : flows) {
    if (std::find(openFlows_.begin(), openFlows_.end(), flow) == openFlows_.end()) continue;
    if (!flow->isWritable()) continue;
    anyWritable = true;
    // Repeats as long as the host reports another message written, and stops early if writing
    // closed the flow.
    while (flow->isOpen() && onSendFlowWritable(flow, flow->getContext())) {
    }
  }
  // Without a writable flow (a serverless connection's group streams write
  // into their groups) the engine writes its messages here; past the bound
  // the loop wakes itself for the rest.
  if (anyWritable || !owner_->isServerless() || owner_->host() == nullptr) return;
  for (std::int32_t written = 0; owner_->host()->pumpOutgoing();)
    if (++written == kServerlessPumpBound) {
      owner_->wakeSender();
      return;
    }
}

// The result says whether the host wrote a message, which is what keeps the loop in flushOutgoing
// going. Held messages are released before the host is asked for new ones, so the older go first.
bool RtmfpFlows::onSendFlowWritable(RTMFP::SendFlow* flow, void* context) {
  owner_->setConnected();
  auto* record = static_cast<RtmfpFlowContext*>(context);
  releaseHeld(flow);
  // Compares the flow itself, because only the video slot's flow may clear the mark.
  if (record != nullptr && record->stream != nullptr && record->stream->slots[1].flow == flow)
    record->stream->videoFlowFull.store(false);
  if (record == &connectionContext_) {
    flow->setSessionKeepalive(serverKeepalive_);
    flow->setSessionRetransmitLimit(kServerRetransmitLimit);
    // Repeats on each writable upcall of the command flow until the groups are ready.
    if (!owner_->isGroupsReady()) owner_->onConnected();
  } else if (record != nullptr && record->stream != nullptr && record->stream->nearNonce.empty()) {
    std::uint8_t nonce[64];
    std::uint32_t n = flow->getNearNonce(nonce, sizeof nonce);
    record->stream->nearNonce = hexEncode(nonce, std::min<std::uint32_t>(n, 32));
    n = flow->getFarNonce(nonce, sizeof nonce);
    record->stream->farNonce = hexEncode(nonce, std::min<std::uint32_t>(n, 32));
  }
  RtmfpConnectionHost* host = owner_->host();
  return host != nullptr && host->pumpOutgoing();
}

void RtmfpFlows::onRecvFlow(RTMFP::RecvFlow* flow) {
  std::uint32_t streamId = 0;
  std::uint32_t flag = 0;
  if (!streamIdOf(flow, &streamId, &flag)) return;
  RTMFP::SendFlow* associated = flow->getReturnFlow();
  // A flow that returns none of ours was opened by a peer on its own account. It waits in the
  // unclaimed queue until a stream claims it or it closes.
  if (associated == nullptr) {
    // Left unaccepted, the instance refuses the flow.
    if (std::int32_t(unclaimed_.size()) >= kMaxUnclaimedFlows) return;
    // The queue owns this reference. claimUnclaimed hands it on; onRecvFlowClosed and closeAll
    // release it.
    flow->retain();
    unclaimed_.insert(unclaimed_.begin(), Unclaimed{streamId, flow});
    flow->accept(kReceiveBufferCapacity, nullptr, RTMFP::RecvFlow::kHeld);
    RTMFP::BasicCryptoIdentity identity;
    const char* peerId = identity.setFromFlow(flow) ? identity.getPeerIdText() : nullptr;
    // Called last, when the flow is already queued and accepted, so the host may claim it from
    // inside this call.
    if (RtmfpConnectionHost* host = owner_->host()) host->onPeerFlow(flow, peerId != nullptr ? peerId : "");
    return;
  }
  auto* context = static_cast<RtmfpFlowContext*>(associated->getContext());
  // closeContextFlow clears the context of a sending flow it closes, so an answer arriving
  // afterwards finds none and is not accepted.
  if (context == nullptr) return;
  if (context->stream == nullptr && context != &connectionContext_) return;
  // Only the first flow with stream id 0 that answers the command flow becomes the server's flow.
  // The reference taken here lasts until that flow closes or closeAll runs.
  if (context == &connectionContext_ && serverRecvFlow_ == nullptr && streamId == 0) {
    serverRecvFlow_ = flow;
    flow->retain();
    // The command flow comes up before the server answers on a flow of its
    // own: the group layer learns the server's flow now.
    RTMFP::SpraxGroupsController* groups = owner_->groupsController();
    if (owner_->isGroupsReady() && groups != nullptr) groups->setServerFlow(flow);
  }
  // The list holds no reference; onRecvFlowClosed has to take the entry out.
  if (context->stream != nullptr) context->stream->recvFlows.push_back(flow);
  flow->accept(kReceiveBufferCapacity, context, std::int32_t(flag));
}

RtmfpFlows::Received RtmfpFlows::classify(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t* first,
                                          std::uint32_t* second) {
  // Five bytes are the type and the timestamp, so a message of exactly five has an empty body and
  // is still delivered.
  if (bytes == nullptr || length < 5) return Received::kTooShort;
  if (bytes[0] != kUserControl) return Received::kDeliver;
  const std::uint8_t* body = bytes + 5;
  const std::uint32_t bodyLength = length - 5;
  if (bodyLength < 2 || body[0] != 0) return Received::kDeliver;
  const std::uint16_t event = body[1];
  if (event != kEventFlowSync && event != kEventKeepalive) return Received::kDeliver;
  // Two event bytes and two 32-bit values make 10. A shorter barrier or keepalive event is dropped
  // instead of reaching the host, and the outputs stay unwritten.
  if (bodyLength < 10) return Received::kDiscard;
  *first = readU32(body + 2);
  *second = readU32(body + 6);
  return event == kEventFlowSync ? Received::kFlowSync : Received::kKeepalive;
}

void RtmfpFlows::onMessage(RTMFP::RecvFlow* flow, void* context, const std::uint8_t* bytes, std::uint32_t length,
                           std::uint64_t, std::uint32_t) {
  if (length < 5) return;
  std::uint32_t streamId = 0;
  streamIdOf(flow, &streamId, nullptr);
  auto* record = static_cast<RtmfpFlowContext*>(context);
  RtmfpStream* stream = record != nullptr ? record->stream : nullptr;
  if (stream != nullptr) {
    // The stream has no id yet, so its messages can't be addressed and are dropped. Once it has
    // one, the record's id replaces the one in the flow's metadata.
    if (stream->streamId == 0) return;
    streamId = stream->streamId;
  } else {
    // A flow of the connection's (the server answers a stream's command on
    // a flow of its own): the id is the server's, so only a stream of the
    // server can be meant.
    stream = serverStreamById(streamId);
  }
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  switch (classify(bytes, length, &first, &second)) {
    case Received::kTooShort:
    case Received::kDiscard: return;
    case Received::kFlowSync: {
      if (stream == nullptr) return;
      // The barrier controller exists only from the first barrier on; dropSync releases it, and a
      // later barrier makes a new one.
      if (stream->sync == nullptr) stream->sync = new RTMFP::FlowSyncController();
      stream->sync->sync(flow, first, second);
      return;
    }
    case Received::kKeepalive:
      // Keepalive periods are taken only from flows of the connection itself, not from those of a
      // stream. Received values of 1000 and 400000 become 5000 for the server's session and 300000
      // as the instance's default.
      if (record != nullptr && record->stream != nullptr) return;
      serverKeepalive_ = clampKeepalive(first);
      if (RTMFP::Instance* instance = owner_->instance()) instance->setDefaultKeepalivePeriod(clampKeepalive(second));
      flow->setSessionKeepalive(serverKeepalive_);
      return;
    case Received::kDeliver: break;
  }
  RtmfpConnectionHost* host = owner_->host();
  if (host == nullptr) return;
  VLMessage* message = VLMessage::create(length - 5);
  message->setType(bytes[0]);
  message->setTimestamp(readU32(bytes + 1));
  message->setStreamId(streamId);
  // On failure the message is still ours and is deleted here; after a successful append it goes to
  // the host and is not touched again.
  if (!message->append(bytes + 5, length - 5)) {
    VLMessage::deleteMessage(message);
    return;
  }
  host->deliverIncoming(message, flow, stream);
}

void RtmfpFlows::dropSync(RtmfpStream* stream) {
  if (stream != nullptr && stream->sync != nullptr) {
    stream->sync->release();
    stream->sync = nullptr;
  }
}

void RtmfpFlows::onRecvFlowClosed(RTMFP::RecvFlow* flow, void* context, int) {
  auto* record = static_cast<RtmfpFlowContext*>(context);
  if (record != nullptr && record->stream != nullptr) {
    RtmfpStream* stream = record->stream;
    stream->recvFlows.erase(std::remove(stream->recvFlows.begin(), stream->recvFlows.end(), flow),
                            stream->recvFlows.end());
    if (stream->dataRecvFlow == flow) stream->dataRecvFlow = nullptr;
    // No flow answers a flow that went (the stream holds no reference).
    if (stream->peerFlow == flow) stream->peerFlow = nullptr;
    bool anySlot = false;
    for (const RtmfpFlowContext& slot : stream->slots) anySlot = anySlot || slot.flow != nullptr;
    // A receiving flow carries the context of the sending flow it answers. The stream ends here
    // only if that was slot 2's and no slot has a sending flow left; otherwise onSendFlowClosed
    // decides.
    if (record == &stream->slots[2] && !anySlot) markPeerStreamEnded(stream);
  }
  if (flow == serverRecvFlow_) {
    serverRecvFlow_ = nullptr;
    flow->release();
  }
  for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
    if (it->flow == flow) {
      unclaimed_.erase(it);
      // The host is told before the queue's reference is released, so the pointer it receives is
      // still valid.
      if (RtmfpConnectionHost* host = owner_->host()) host->onPeerFlowGone(flow);
      flow->release();
      break;
    }
  }
}

void RtmfpFlows::markPeerStreamEnded(RtmfpStream* stream) {
  // A stream of the server lives on when its flows close: its next message
  // opens them again.
  if (stream->server) return;
  stream->holderClosed.store(true);
  stream->peerStreamEnded.store(true);
  // Cleared before the owner is told, so a stream is subtracted from the peer count only once
  // although several closing paths lead here.
  if (stream->countedPeer) {
    stream->countedPeer = false;
    owner_->onPeerStreamEnded();
  }
}

bool RtmfpFlows::claimUnclaimed(RTMFP::RecvFlow* flow) {
  for (auto it = unclaimed_.begin(); it != unclaimed_.end(); ++it) {
    if (it->flow != flow) continue;
    unclaimed_.erase(it);
    return true;
  }
  return false;
}

void RtmfpFlows::closeContextFlow(RtmfpFlowContext* context) {
  if (context == nullptr || context->flow == nullptr) return;
  RTMFP::SendFlow* flow = context->flow;
  // Cleared before the close, so an upcall coming from within close no longer finds the flow in
  // the context.
  context->flow = nullptr;
  // Membership must be read before forgetOpenFlow removes the entry: it tells whether there is a
  // reference to release at the end.
  const bool known = std::find(openFlows_.begin(), openFlows_.end(), flow) != openFlows_.end();
  forgetOpenFlow(flow);
  // The context may go with its stream before the closing upcall comes.
  flow->setContext(nullptr);
  flow->close();
  if (known) flow->release();
}

void RtmfpFlows::closeStreamFlows(RtmfpStream* stream) {
  if (stream == nullptr) return;
  // The list is moved out first, so nothing that happens during close can change the vector being
  // walked. Clearing each flow's context also keeps its closing upcall away from the stream.
  const std::vector<RTMFP::RecvFlow*> receiving = std::move(stream->recvFlows);
  stream->recvFlows.clear();
  stream->dataRecvFlow = nullptr;
  stream->peerFlow = nullptr;
  for (RTMFP::RecvFlow* flow : receiving) {
    flow->setContext(nullptr);
    flow->close();
  }
  for (RtmfpFlowContext& slot : stream->slots) closeContextFlow(&slot);
  if (stream->countedPeer) markPeerStreamEnded(stream);
}

// Also discards messages still held for the flow. It doesn't release the list's reference; the
// caller does that.
void RtmfpFlows::forgetOpenFlow(RTMFP::SendFlow* flow) {
  held_.erase(flow);
  openFlows_.erase(std::remove(openFlows_.begin(), openFlows_.end(), flow), openFlows_.end());
}

void RtmfpFlows::onSendFlowClosed(RTMFP::SendFlow* flow, void* context, std::uint64_t) {
  auto* record = static_cast<RtmfpFlowContext*>(context);
  const bool known = std::find(openFlows_.begin(), openFlows_.end(), flow) != openFlows_.end();
  forgetOpenFlow(flow);
  if (record == &connectionContext_) {
    if (connectionContext_.flow == flow) connectionContext_.flow = nullptr;
    if (RtmfpConnectionHost* host = owner_->host()) host->onServerFlowLost();
  } else if (record != nullptr && record->stream != nullptr) {
    RtmfpStream* stream = record->stream;
    // Slot 2 carries the stream's commands, and when its flow goes the other slots' flows are
    // closed with it. Each slot is emptied before its flow is closed and its reference released.
    if (stream->slots[2].flow == flow) {
      for (std::int32_t i : {0, 1, 3}) {
        RTMFP::SendFlow* other = stream->slots[i].flow;
        if (other == nullptr) continue;
        stream->slots[i].flow = nullptr;
        forgetOpenFlow(other);
        other->close();
        other->release();
      }
    }
    if (record->flow == flow) record->flow = nullptr;
    bool anySlot = false;
    for (const RtmfpFlowContext& slot : stream->slots) anySlot = anySlot || slot.flow != nullptr;
    // The peer stream ends only when it has neither sending nor receiving flows left.
    if (!anySlot && stream->recvFlows.empty()) markPeerStreamEnded(stream);
  }
  if (known) flow->release();
}

// Gives up the references and forgets the flows without calling close on them. The stream records
// stay registered. A second call, such as the destructor's, finds everything empty and does
// nothing.
void RtmfpFlows::closeAll() {
  RtmfpConnectionHost* host = owner_->host();
  for (Unclaimed& entry : unclaimed_) {
    if (host != nullptr) host->onPeerFlowGone(entry.flow);
    entry.flow->release();
  }
  unclaimed_.clear();
  for (RtmfpStream* stream : streams_) dropSync(stream);
  if (serverRecvFlow_ != nullptr) {
    serverRecvFlow_->release();
    serverRecvFlow_ = nullptr;
  }
  held_.clear();
  std::vector<RTMFP::SendFlow*> flows;
  // The list is emptied and the contexts are cleared before the first release, so no member still
  // points to a flow that a release may destroy.
  flows.swap(openFlows_);
  connectionContext_.flow = nullptr;
  for (RtmfpStream* stream : streams_)
    for (RtmfpFlowContext& slot : stream->slots) slot.flow = nullptr;
  for (RTMFP::SendFlow* flow : flows) flow->release();
}
