// Server bytes through the connection engine's routing: the chunk reader
// feeds dispatchIncoming, whose user control messages reach onControlEvent,
// with one known stream (id 1) and one that adopts its id afterwards; then
// the same input read as a CONNECT proxy's reply and as RTMPT reply bodies
// (ident, session id, poll byte, the pipelining header). Nothing may read
// past its input, grow without bound or leave a message unowned.
//
// The streams keep every message routed to them (as their hold queues and
// play buffers would), and nothing takes what waits in the channels: what
// the server makes the connection hold is bounded by the connection's
// budget of received bytes (set to kBudget here). After every slice routed
// the budget is within its limit and the heap the connection holds beyond
// what it held at its start is within the budget and kSlack.
//
// A second byte 'L' makes a long run, far past the fuzzer's input size: the
// next two bytes split the rest into a head, routed once, and a run routed
// again and again until kLongRunBytes went in or the connection failed (a
// server that pings on and on, or sends two-byte messages without end, say).
// Beside the budget's bound, what the engine holds outside the budget is
// bounded: by its last quarter a repeated run has filled every bounded
// queue it does not charge (the writer's answers), so the memory that
// quarter adds beyond the budget's growth is at most the bytes it fed, the
// partial payloads held at its end and a little more.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <string>

#include "gc/gc_heap.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/engine/rtmpt_tunnel.h"
#include "net/rtmp/engine/stream_link.h"
#include "net/rtmp/wire/received_bytes_budget.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Keeps what it is given, linked through the messages' own links (no
// memory of its own per message), until it goes.
struct SinkStream : RtmpStreamLink {
  std::uint32_t bufferTime = 0;
  VLMessage* kept = nullptr;
  ~SinkStream() override {
    while (VLMessage* message = kept) {
      kept = message->m_next;
      VLMessage::deleteMessage(message);
    }
  }
  std::uint32_t playBufferTime() override { return bufferTime; }
  void deliverAudio(VLMessage* message) override { keep(message); }
  void enqueuePlay(VLMessage* message) override { keep(message); }
  void holdReceivedMessage(VLMessage* message) override { keep(message); }
  void keep(VLMessage* message) {
    message->m_next = kept;
    kept = message;
  }
};

void drain(MessageChannel& channel) {
  while (VLMessage* message = channel.takeIncoming(-1)) VLMessage::deleteMessage(message);
}

// Bytes a long run routes, and the memory its last quarter may add beyond
// the bytes that quarter fed and what the budget took.
constexpr std::size_t kLongRunBytes = 2u << 20;
constexpr std::size_t kLongRunSlack = 256u << 10;
// The connection's budget here, and what the connection may hold beside
// it (the writer's answers, the chunk stream index's buckets).
constexpr std::uint64_t kBudget = 1u << 20;
constexpr std::int64_t kSlack = 512 << 10;

std::int64_t heapInUse() { return std::int64_t(__sanitizer_get_current_allocated_bytes()); }

struct Heap {
  Heap() {
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Heap heap;
  if (size < 2) return 0;
  // The first byte: the slice size bytes are served in, and the known
  // stream's buffer time (odd: a play buffer).
  const std::int32_t slice = 1 + data[0] * 17;
  {
    NetConnection connection(nullptr, nullptr);
    SinkStream known;
    known.m_streamId = 1;
    known.bufferTime = (data[0] & 1) != 0 ? 500 : 0;
    SinkStream late;
    connection.addStream(&known);
    connection.addStream(&late);
    NetConnectionIO& engine = *connection.m_io;
    engine.setReceivedBytesLimit(kBudget);
    const std::int64_t start = heapInUse();
    // Routes the bytes in slices; false once the engine failed.
    const auto route = [&](const std::uint8_t* bytes, std::size_t count) {
      for (std::size_t at = 0; at < count;) {
        const std::int32_t n = std::int32_t(std::min<std::size_t>(std::size_t(slice), count - at));
        const bool open = engine.routeReceived(bytes + at, n);
        check(engine.budget().held() <= kBudget);
        check(heapInUse() - start <= std::int64_t(kBudget) + kSlack);
        if (!open) return false;
        at += std::size_t(n);
      }
      return true;
    };
    if (size >= 4 && data[1] == 'L') {
      const std::size_t body = size - 4;
      const std::size_t split = std::min<std::size_t>(std::size_t(data[2]) << 8 | data[3], body);
      const std::uint8_t* run = data + 4 + split;
      const std::size_t runSize = body - split;
      if (route(data + 4, split) && runSize > 0) {
        std::size_t fed = 0;
        bool routed = true;
        while (fed < kLongRunBytes * 3 / 4 && (routed = route(run, runSize))) fed += runSize;
        const std::int64_t before = heapInUse() - std::int64_t(engine.budget().held());
        const std::size_t quarterStart = fed;
        while (routed && fed < kLongRunBytes && (routed = route(run, runSize))) fed += runSize;
        const std::int64_t added = heapInUse() - std::int64_t(engine.budget().held()) - before;
        if (routed && quarterStart >= kLongRunBytes / 2) {
          check(added <= std::int64_t(fed - quarterStart + engine.m_reader.partialBytes() + kLongRunSlack));
        }
      }
    } else {
      static_cast<void>(route(data + 1, size - 1));
    }
    late.m_streamId = 2;
    late.m_channels[2].adoptStreamId();
    check(engine.budget().held() <= kBudget);
    drain(connection.m_controlStream);
    for (SinkStream* stream : {&known, &late}) {
      for (MessageChannel& channel : stream->m_channels) drain(channel);
    }
    void* owner = nullptr;
    while (VLMessage* answer = engine.m_writer.nextWholeMessage(&owner)) VLMessage::deleteMessage(answer);
    connection.removeStream(&known);
    connection.removeStream(&late);
  }

  const auto* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  const std::int32_t status = NetConnectionIO::proxyReplyStatus(text, length);
  check(status >= 0 && status <= 999);

  std::size_t at = 1;
  const RtmptTunnel::BodyReader reader = [&](std::uint8_t* buffer, std::int32_t count) -> std::int32_t {
    if (at >= size || count <= 0) return -1;
    buffer[0] = data[at++];
    return 1;
  };
  const std::string ident = RtmptTunnel::readIdentReply(reader);
  check(ident.empty() || (ident.size() >= 8 && ident.size() <= 39));
  const std::string id = RtmptTunnel::readSessionReply(reader, [] { return false; });
  check(id.size() <= 31);
  if (at < size) check(RtmptTunnel::pollIntervalOf(data[at]) <= 127 * 32);
  std::string headers(text, length);
  std::int32_t value = 0;
  static_cast<void>(RtmptTunnel::findHeaderInt(headers.c_str(), "X-RTMPT-Max-Pipelined-Requests", value));
  return 0;
}
