// The RTMP chunk layer against librtmp (the peer; never linked into the
// product): the same messages (audio, video and data, chunk size 128, three
// chunk streams) moved over a socketpair. BM_ChunkWrite sends them while a
// thread drains the other end: ours through the chunk writer into an
// 8 KiB send buffer flushed with send(), librtmp with RTMP_SendPacket.
// BM_ChunkRead receives them while a thread feeds the same chunk bytes: ours
// through recv() into a 16 KiB buffer (librtmp's own) and the chunk reader, librtmp with
// RTMP_ReadPacket.
// BM_ConnectToResult opens a connection to the test script's nginx RTMP
// server (SPRAX_TEST_RTMP_PORT) and waits for the "_result" of its connect
// command: ours through the connection engine (its connect thread, receive
// thread and control channel), librtmp with RTMP_Connect and then
// RTMP_ReadPacket until the answer. Closing is outside the timing.
// BM_VodPull pulls a 20 MB recorded FLV (made by ffmpeg in nginx's "vod"
// directory) to the end of its data, both clients announcing a one-hour
// buffer so that nginx sends without pacing: ours through the older model's
// connection and stream, whose script buffer time is that hour, until the
// stream has handled nginx's "NetStream.Play.Stop" that follows the last
// frame (every frame taken into the play buffer by then, and counted
// there; their real-time delivery is not timed), librtmp with RTMP_Connect,
// RTMP_ConnectStream and RTMP_Read until it reads nothing more (it stops at
// the same status).
// BM_CallRoundTrip sends "createStream" on a connection to the same server
// and waits for its "_result": ours through the older model's call method
// and the service pass in a loop, waiting on the connection set while idle
// (which reads the answer off the socket itself), until the responder's
// "onResult", librtmp with RTMP_SendPacket and RTMP_ReadPacket until the
// "_result" that carries the call's own transaction id.
// BM_PublishFlv publishes a 20 MB FLV (22 s of noisy Sorenson video and MP3
// audio that Debian ffmpeg encodes once) to the "live" application of the
// test script's second nginx RTMP server (SPRAX_TEST_RTMP_WIDE_PORT, which
// announces 100 MB/s: our engine paces its output by the announced
// bandwidth, librtmp does not, and the first server's 5 MB/s would measure
// only that) under a new name each time, from connect to close: ours through the older
// model's connection and stream, the file's tags handed to the stream's
// send path as a capture source would (through its publish queue, whose
// buffer time is long enough to keep every tag) until the queue is empty and
// the engine has written everything, librtmp with RTMP_Connect,
// RTMP_ConnectStream in write mode and RTMP_Write of the file's bytes.
// BM_FlvDemux cuts a 50 MB FLV (17 s of noisy Sorenson video and MP3 audio
// that Debian ffmpeg encodes once) into messages: ours appended to a stream's byte stream
// in 64 KB pieces, the messages discarded; libavformat's FLV demuxer (the
// peer, never linked into the product) reading the same bytes from memory
// with av_read_frame.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <librtmp/rtmp.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <bit>
#include <cstdlib>
#include <string>

#include "older/older_model.h"
#include "gc/gc_heap.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "platform/host/clock.h"
#include "player/core/core_player.h"
#include "tests/net/rtmp/stream/flv_publish_source.h"
#include "tests/player/swf/headless_player.h"
#include "media/message/vl_message.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/stream/byte_stream.h"
#include "net/rtmp/stream/net_stream.h"
#include "net/rtmp/wire/rtmp_chunk_reader.h"
#include "net/rtmp/wire/rtmp_chunk_writer.h"
#include "platform/host/worker_thread.h"

namespace {

struct MessageShape {
  std::uint8_t type;
  std::uint32_t length;
  int channel;  // 0 audio, 1 video, 2 data
};

// One round: 300 audio messages of 100 bytes, 30 video of 4000, 30 data of
// 300, in that interleaving.
std::vector<MessageShape> messageShapes() {
  std::vector<MessageShape> shapes;
  for (int i = 0; i < 300; ++i) {
    shapes.push_back({8, 100, 0});
    if (i % 10 == 0) {
      shapes.push_back({9, 4000, 1});
      shapes.push_back({18, 300, 2});
    }
  }
  return shapes;
}

const std::vector<MessageShape>& shapes() {
  static const std::vector<MessageShape> all = messageShapes();
  return all;
}

struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fds[0] = fds[1] = -1;
  }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

bool sendAll(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    n -= std::size_t(sent);
  }
  return true;
}

// Reads and drops everything until the socket closes.
void drain(int fd) {
  std::uint8_t buffer[65536];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

// ---- our writer ----

// Hands out pre-built messages and takes them back when sent, so neither
// side allocates per message.
struct Pool {
  std::vector<VLMessage*> queue;
  std::size_t next = 0;
  static VLMessage* produce(void* context, std::int32_t, std::uint32_t* streamId, std::uint32_t* timestamp) {
    auto& self = *static_cast<Pool*>(context);
    if (self.next == self.queue.size()) return nullptr;
    VLMessage* m = self.queue[self.next++];
    *streamId = m->streamId();
    *timestamp = m->timestamp();
    return m;
  }
};

struct SendBuffer {
  explicit SendBuffer(int fd) : fd(fd) {}
  int fd;
  std::uint8_t bytes[8192];
  std::int32_t used = 0;
  static std::int32_t write(void* context, const std::uint8_t* source, std::int32_t count) {
    auto& self = *static_cast<SendBuffer*>(context);
    const std::int32_t n = std::min<std::int32_t>(count, std::int32_t(sizeof self.bytes) - self.used);
    std::memcpy(self.bytes + self.used, source, std::size_t(n));
    self.used += n;
    return n;
  }
  bool flush() {
    const bool ok = sendAll(fd, bytes, std::size_t(used));
    used = 0;
    return ok;
  }
};

std::int32_t discardBytes(void*, const std::uint8_t*, std::int32_t count) { return count; }

// A writer past its handshake, with a window that never closes.
void openWriter(RtmpChunkWriter& writer) {
  writer.setWriteFunction(&discardBytes, nullptr);
  bool progress = false;
  VLMessage::deleteMessage(writer.sendStep(&progress));
  const std::vector<std::uint8_t> s1(kRtmpHandshakeSize, 0);
  writer.onServerHandshake1(s1.data(), 0);
  VLMessage::deleteMessage(writer.sendStep(&progress));
  writer.onPeerBandwidth(0x7FFFFFFF, 0);
  VLMessage::deleteMessage(writer.sendStep(&progress));  // the window size it queued
}

struct OurSender {
  RtmpChunkWriter writer;
  Pool pools[3];
  std::vector<VLMessage*> messages;
  explicit OurSender() {
    openWriter(writer);
    const std::uint32_t weights[3] = {RtmpChunkWriter::kAudioWeight, RtmpChunkWriter::kVideoWeight,
                                      RtmpChunkWriter::kDataWeight};
    for (int c = 0; c < 3; ++c) {
      auto* stream = new RtmpChunkStream;
      stream->setProducer(&Pool::produce, &pools[c]);
      writer.addChunkStream(stream, weights[c], c);
    }
    std::uint32_t timestamp = 1;
    for (const MessageShape& s : shapes()) {
      VLMessage* m = VLMessage::create(s.length);
      static_cast<void>(m->resize(s.length));
      std::memset(m->data(), 0x5A, s.length);
      m->setType(s.type);
      m->setStreamId(1);
      m->setTimestamp(timestamp += 23);
      messages.push_back(m);
      pools[s.channel].queue.push_back(m);
    }
  }
  ~OurSender() {
    for (VLMessage* m : messages) VLMessage::deleteMessage(m);
  }
  // Sends every message once; false on a socket failure.
  bool round(SendBuffer& buffer) {
    for (Pool& p : pools) p.next = 0;
    std::size_t done = 0;
    while (done < messages.size()) {
      bool progress = false;
      if (writer.sendStep(&progress) != nullptr) ++done;
      if (buffer.used == std::int32_t(sizeof buffer.bytes) && !buffer.flush()) return false;
    }
    return buffer.flush();
  }
};

// ---- librtmp ----

struct PeerPackets {
  std::vector<RTMPPacket> packets;
  PeerPackets() {
    std::uint32_t timestamp = 1;
    for (const MessageShape& s : shapes()) {
      RTMPPacket p;
      std::memset(&p, 0, sizeof p);
      RTMPPacket_Alloc(&p, s.length);
      std::memset(p.m_body, 0x5A, s.length);
      p.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
      p.m_packetType = s.type;
      p.m_nChannel = 3 + s.channel;
      p.m_nTimeStamp = timestamp += 23;
      p.m_nInfoField2 = 1;
      p.m_nBodySize = s.length;
      packets.push_back(p);
    }
  }
  ~PeerPackets() {
    for (RTMPPacket& p : packets) RTMPPacket_Free(&p);
  }
};

RTMP* peerSession(int fd) {
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  r->m_sb.sb_socket = fd;
  return r;
}

void closePeerSession(RTMP* r) {
  r->m_sb.sb_socket = -1;  // the socket pair closes it
  RTMP_Free(r);
}

void BM_ChunkWrite(benchmark::State& state, bool ours) {
  SocketPair pair;
  std::thread drainer(drain, pair.fds[1]);
  std::size_t bytes = 0;
  if (ours) {
    OurSender sender;
    SendBuffer buffer(pair.fds[0]);
    for (auto _ : state) {
      const std::uint32_t before = sender.writer.bytesSent();
      if (!sender.round(buffer)) state.SkipWithError("send failed");
      bytes += sender.writer.bytesSent() - before;
    }
  } else {
    PeerPackets packets;
    RTMP* r = peerSession(pair.fds[0]);
    for (auto _ : state) {
      for (RTMPPacket& p : packets.packets) {
        if (!RTMP_SendPacket(r, &p, 0)) state.SkipWithError("RTMP_SendPacket failed");
      }
    }
    closePeerSession(r);
  }
  ::shutdown(pair.fds[0], SHUT_RDWR);
  drainer.join();
  state.SetItemsProcessed(std::int64_t(state.iterations() * shapes().size()));
  if (bytes > 0) state.counters["bytes_per_round"] = double(bytes) / double(state.iterations());
}

// ---- reading ----

// The chunk bytes of one round, as our writer makes them.
std::vector<std::uint8_t> roundBytes() {
  OurSender sender;
  std::vector<std::uint8_t> out;
  sender.writer.setWriteFunction(
      [](void* context, const std::uint8_t* source, std::int32_t count) {
        auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
        bytes.insert(bytes.end(), source, source + count);
        return count;
      },
      &out);
  std::size_t done = 0;
  while (done < sender.messages.size()) {
    bool progress = false;
    if (sender.writer.sendStep(&progress) != nullptr) ++done;
  }
  return out;
}

// Writes the round's bytes each time it is asked to.
class Feeder {
 public:
  Feeder(int fd, std::vector<std::uint8_t> bytes) : fd(fd), bytes(std::move(bytes)), thread([this] { run(); }) {}
  ~Feeder() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }
  void feed(const std::vector<std::uint8_t>& prefix = {}) {
    std::lock_guard<std::mutex> lock(mutex);
    pendingPrefix = prefix;
    ++requested;
    wake.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || requested > served; });
      if (stopping) return;
      ++served;
      const std::vector<std::uint8_t> prefix = std::move(pendingPrefix);
      lock.unlock();
      if (!prefix.empty()) sendAll(fd, prefix.data(), prefix.size());
      sendAll(fd, bytes.data(), bytes.size());
      lock.lock();
    }
  }
  int fd;
  std::vector<std::uint8_t> bytes;
  std::mutex mutex;
  std::condition_variable wake;
  std::uint64_t requested = 0;
  std::uint64_t served = 0;
  bool stopping = false;
  std::vector<std::uint8_t> pendingPrefix;
  std::thread thread;
};

struct ReceiveBuffer {
  explicit ReceiveBuffer(int fd) : fd(fd) {}
  int fd;
  std::uint8_t bytes[16384];
  std::int32_t at = 0;
  std::int32_t end = 0;
  static std::int32_t read(void* context, std::uint8_t* destination, std::int32_t count, bool* more) {
    auto& self = *static_cast<ReceiveBuffer*>(context);
    const std::int32_t n = std::min(count, self.end - self.at);
    std::memcpy(destination, self.bytes + self.at, std::size_t(n));
    self.at += n;
    *more = self.at < self.end;
    return n;
  }
  bool fill() {
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
    at = 0;
    end = n > 0 ? std::int32_t(n) : 0;
    return n > 0;
  }
};

void BM_ChunkRead(benchmark::State& state, bool ours) {
  SocketPair pair;
  const std::vector<std::uint8_t> chunks = roundBytes();
  const std::size_t count = shapes().size();
  if (ours) {
    RtmpChunkReader reader;
    ReceiveBuffer buffer(pair.fds[0]);
    reader.setReadFunction(&ReceiveBuffer::read, &buffer);
    std::vector<std::uint8_t> handshake(1 + 2 * kRtmpHandshakeSize, 0);
    handshake[0] = kRtmpVersion;
    Feeder feeder(pair.fds[1], chunks);
    bool first = true;
    for (auto _ : state) {
      feeder.feed(first ? handshake : std::vector<std::uint8_t>());
      first = false;
      std::size_t got = 0;
      while (got < count) {
        if (buffer.at == buffer.end && !buffer.fill()) {
          state.SkipWithError("recv failed");
          break;
        }
        bool more = true;
        while (more) {
          VLMessage* m = reader.readMessage(&more);
          if (m == nullptr) {
            if (reader.error()) state.SkipWithError("reader error");
            if (reader.error() || !more) break;
            continue;
          }
          ++got;
          VLMessage::deleteMessage(m);
        }
        reader.acknowledgeIfDue(1);
      }
    }
    ::shutdown(pair.fds[0], SHUT_RDWR);
  } else {
    RTMP* r = peerSession(pair.fds[0]);
    std::thread acks(drain, pair.fds[1]);  // librtmp acknowledges what it reads
    {
      Feeder feeder(pair.fds[1], chunks);
      for (auto _ : state) {
        feeder.feed();
        std::size_t got = 0;
        while (got < count) {
          RTMPPacket packet;
          std::memset(&packet, 0, sizeof packet);
          // A fresh packet counts as ready (nothing read of nothing):
          // read a chunk before asking.
          bool failed = false;
          do {
            if (!RTMP_ReadPacket(r, &packet)) {
              failed = true;
              break;
            }
          } while (!RTMPPacket_IsReady(&packet));
          if (failed) {
            state.SkipWithError("RTMP_ReadPacket failed");
            break;
          }
          ++got;
          RTMPPacket_Free(&packet);
        }
      }
      ::shutdown(pair.fds[0], SHUT_RDWR);
    }
    acks.join();
    closePeerSession(r);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * count));
  state.SetBytesProcessed(std::int64_t(state.iterations() * chunks.size()));
}

// ---- connect to "_result" ----

void appendAmfString(std::vector<std::uint8_t>& out, const std::string& text, bool marker = true) {
  if (marker) out.push_back(0x02);
  out.push_back(std::uint8_t(text.size() >> 8));
  out.push_back(std::uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void appendAmfNumber(std::vector<std::uint8_t>& out, double value) {
  out.push_back(0x00);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(std::uint8_t(bits >> shift));
}

// The connect command's AMF0 payload for application "live".
std::vector<std::uint8_t> connectPayload(int port) {
  std::vector<std::uint8_t> out;
  appendAmfString(out, "connect");
  appendAmfNumber(out, 1);
  out.push_back(0x03);
  appendAmfString(out, "app", false);
  appendAmfString(out, "live");
  appendAmfString(out, "tcUrl", false);
  appendAmfString(out, "rtmp://127.0.0.1:" + std::to_string(port) + "/live");
  out.insert(out.end(), {0x00, 0x00, 0x09});
  return out;
}

bool isResult(const std::uint8_t* body, std::uint32_t length) {
  return length >= 10 && body[0] == 0x02 && body[1] == 0 && body[2] == 7 && std::memcmp(body + 3, "_result", 7) == 0;
}

// A "_result" that answers the given transaction id.
bool isResultOf(const std::uint8_t* body, std::uint32_t length, double transaction) {
  if (!isResult(body, length) || length < 19 || body[10] != 0x00) return false;
  std::uint64_t bits = 0;
  for (int i = 11; i < 19; ++i) bits = bits << 8 | body[i];
  return std::bit_cast<double>(bits) == transaction;
}

// librtmp: reads packets until the "_result" of the transaction, handing
// the others (chunk size, window, bandwidth, other commands) to librtmp's
// client. False when the connection ended first.
bool readResultOf(RTMP* r, double transaction) {
  RTMPPacket packet;
  std::memset(&packet, 0, sizeof packet);
  while (RTMP_ReadPacket(r, &packet)) {
    if (!RTMPPacket_IsReady(&packet)) continue;
    const auto* body = reinterpret_cast<const std::uint8_t*>(packet.m_body);
    const bool answer = packet.m_packetType == 20 && isResultOf(body, packet.m_nBodySize, transaction);
    // Other answers are dropped: librtmp's client would act on them (its
    // connect result sends a createStream of its own).
    if (!answer && !(packet.m_packetType == 20 && isResult(body, packet.m_nBodySize))) RTMP_ClientPacket(r, &packet);
    RTMPPacket_Free(&packet);
    if (answer) return true;
  }
  return false;
}

struct BenchHeap {
  BenchHeap() {
    if (Vxgc::GCHeap::getInstance() != nullptr) return;
    Vxgc::GCHeapConfig config;
    Vxgc::GCHeap::defaultConfig(config);
    Vxgc::GCHeap::init(config);
  }
};

void BM_ConnectToResult(benchmark::State& state, bool ours) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_PORT");
  if (portText == nullptr) {
    state.SkipWithError("SPRAX_TEST_RTMP_PORT is not set (start the test servers)");
    return;
  }
  const int port = std::atoi(portText);
  static BenchHeap heap;
  const std::vector<std::uint8_t> payload = connectPayload(port);
  for (auto _ : state) {
    if (ours) {
      auto* connection = new NetConnection(nullptr, nullptr);
      VLMessage* command = VLMessage::create(std::uint32_t(payload.size()));
      static_cast<void>(command->append(payload.data(), std::uint32_t(payload.size())));
      command->setType(20);
      connection->m_io->m_connectDirect = command;
      connection->m_io->startConnectThread("127.0.0.1", port, TransportKind::kRtmp, {});
      bool answered = false;
      while (!answered && connection->m_io->isOpen()) {
        VLMessage* message = connection->m_controlStream.takeIncoming(20);
        if (message == nullptr) {
          yieldThread();
          continue;
        }
        answered = isResult(message->data(), message->length());
        VLMessage::deleteMessage(message);
      }
      state.PauseTiming();
      delete connection;
      state.ResumeTiming();
      if (!answered) {
        state.SkipWithError("no _result");
        break;
      }
    } else {
      RTMP* r = RTMP_Alloc();
      RTMP_Init(r);
      std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
      bool answered = false;
      if (RTMP_SetupURL(r, url.data()) && RTMP_Connect(r, nullptr)) {
        RTMPPacket packet;
        std::memset(&packet, 0, sizeof packet);
        while (!answered && RTMP_ReadPacket(r, &packet)) {
          if (!RTMPPacket_IsReady(&packet)) continue;
          answered = packet.m_packetType == 20 && isResult(reinterpret_cast<const std::uint8_t*>(packet.m_body),
                                                           packet.m_nBodySize);
          // Chunk size, window and bandwidth take effect as librtmp's
          // client handles them.
          if (!answered) RTMP_ClientPacket(r, &packet);
          RTMPPacket_Free(&packet);
        }
      }
      state.PauseTiming();
      RTMP_Close(r);
      RTMP_Free(r);
      state.ResumeTiming();
      if (!answered) {
        state.SkipWithError("librtmp saw no _result");
        break;
      }
    }
  }
}

// ---- one call to "_result" on a connected connection ----

// The responder's "onResult" counts answers.
std::int32_t g_results = 0;
void countResult(NativeCallInfo&) { ++g_results; }

// Runs service passes until the older-model connection object is connected
// (or 5 s passed), waiting on the connection set between passes as a
// player does while idle: the connect's answer wakes the wait. The
// connection's core, or null when it is gone or did not connect.
NetConnection* awaitConnected(CorePlayer& player, RtmpConnectionSet& set, ScriptObjectBase* connection) {
  const std::int64_t deadline = getMillisecondClock() + 5000;
  for (;;) {
    // A pass deletes a connection whose engine stopped: read the core again.
    auto* core = static_cast<NetConnection*>(connection->nativeData());
    if (core == nullptr || core->isConnected()) return core;
    if (getMillisecondClock() >= deadline) return nullptr;
    NetConnection::serviceAll(player, set);
    core = static_cast<NetConnection*>(connection->nativeData());
    if (core != nullptr && !core->isConnected()) set.waitForWork(50);
  }
}

// A player with an older-model connection object connected to nginx: the
// call goes through native class 2100's call, the answer through the
// service pass to the responder.
void callRoundTripOurs(benchmark::State& state, int port) {
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  {
    Vxgc::GCAutoEnter enter(gc);
    ASyncManager async;
    Dud1Model model;
    auto* player = new HeadlessPlayer(async, gc, &model);
    OpenSecurityContext world;
    player->setCurrentSecurityContext(&world);
    RtmpConnectionSet set;
    player->m_rtmpConnectionSet = &set;
    ScriptObjectBase* connection = player->newScriptObject(nullptr);
    ScriptObjectBase* responder = player->newScriptObject(nullptr);
    connection->incrementRef();
    responder->incrementRef();
    connection->setSecurityContext(&world);
    connection->m_nativeKind = 15;
    connection->setMember(player->names().constant("isConnected"), ScriptAtom(false), 7);
    ScriptObjectBase* onResult = player->newScriptObject(nullptr);
    onResult->setNativeFunction(&countResult, 0);
    ScriptAtom function;
    function.setObject(onResult);
    responder->setMember(player->names().constant("onResult"), function, 0);
    auto invoke = [&](std::int32_t index, ScriptAtom* args, std::int32_t argc) {
      NativeCallInfo call{};
      call.player = player;
      call.argc = argc;
      call.argv = args;
      call.thisObject = connection;
      call.methodIndex = index;
      NetConnection::nativeMethod(call);
    };
    ScriptAtom url;
    url.setString(*player, ("rtmp://127.0.0.1:" + std::to_string(port) + "/live").c_str(), 10);
    invoke(0, &url, 1);
    NetConnection* core = awaitConnected(*player, set, connection);
    if (core == nullptr) {
      state.SkipWithError("no connection to nginx");
    } else {
      ScriptAtom args[2];
      args[0].setString(*player, "createStream", 10);
      args[1].setObject(responder);
      for (auto _ : state) {
        const std::int32_t before = g_results;
        invoke(2, args, 2);
        while (g_results == before && core->m_io != nullptr && core->m_io->isOpen()) {
          NetConnection::serviceAll(*player, set);
          // Idle: the wait reads the answer when it comes.
          if (g_results == before) set.waitForWork(100);
        }
        if (g_results == before) {
          state.SkipWithError("no _result");
          break;
        }
      }
    }
    set.closeAll();
    connection->decrementRef();
    responder->decrementRef();
    player->m_rtmpConnectionSet = nullptr;
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }
  delete gc;
}

// The same command with librtmp on one connection: once the connect's
// "_result" came (as ours waits for "NetConnection.Connect.Success"),
// RTMP_SendPacket, then RTMP_ReadPacket until the "_result" of that call's
// own transaction id, so that every round trip waits for its answer.
void callRoundTripLibrtmp(benchmark::State& state, int port) {
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  if (!RTMP_SetupURL(r, url.data()) || !RTMP_Connect(r, nullptr) || !readResultOf(r, 1)) {
    state.SkipWithError("librtmp could not connect");
  } else {
    double transaction = 1000;
    for (auto _ : state) {
      std::vector<std::uint8_t> body;
      appendAmfString(body, "createStream");
      appendAmfNumber(body, ++transaction);
      body.push_back(0x05);
      RTMPPacket out;
      std::memset(&out, 0, sizeof out);
      RTMPPacket_Alloc(&out, std::uint32_t(body.size()));
      std::memcpy(out.m_body, body.data(), body.size());
      out.m_nChannel = 3;
      out.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
      out.m_packetType = 20;
      out.m_nBodySize = std::uint32_t(body.size());
      const bool sent = RTMP_SendPacket(r, &out, FALSE) != 0;
      RTMPPacket_Free(&out);
      if (!sent || !readResultOf(r, transaction)) {
        state.SkipWithError("librtmp saw no _result");
        break;
      }
    }
  }
  RTMP_Close(r);
  RTMP_Free(r);
}

void BM_CallRoundTrip(benchmark::State& state, bool ours) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_PORT");
  if (portText == nullptr) {
    state.SkipWithError("SPRAX_TEST_RTMP_PORT is not set (start the test servers)");
    return;
  }
  static BenchHeap heap;
  if (ours) callRoundTripOurs(state, std::atoi(portText));
  else callRoundTripLibrtmp(state, std::atoi(portText));
}

// ---- a recorded file pulled to its end ----

// The 20 MB FLV both clients play: noisy Sorenson video at a fixed high
// quality, made by
// ffmpeg into nginx's "vod" directory once. False when it cannot be made.
bool vodFile(std::string& name) {
  const char* dir = std::getenv("SPRAX_TEST_RTMP_VOD_DIR");
  if (dir == nullptr) return false;
  name = "pull.flv";
  const std::string path = std::string(dir) + "/" + name;
  if (::access(path.c_str(), R_OK) == 0) return true;
  const std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i "
                              "\"testsrc=size=320x240:rate=30:duration=22,noise=alls=60:allf=t\" -c:v flv -q:v 4 "
                              "-g 60 -an -f flv -y '" + path + "'";
  return std::system(command.c_str()) == 0 && ::access(path.c_str(), R_OK) == 0;
}

// The video tags of the file: what a pull takes in.
std::int64_t vodFileFrames(const std::string& name) {
  const publish_test::FlvTags tags(publish_test::readFile(std::string(std::getenv("SPRAX_TEST_RTMP_VOD_DIR")) + "/" + name));
  std::int64_t frames = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) frames += tags.at(i).type() == 9 ? 1 : 0;
  return frames;
}

// The buffer length both clients announce: nginx sends the whole file
// at once instead of pacing it in real time.
constexpr std::uint32_t kPullBufferMs = 3600000;

struct CountingVideo : StreamConsumer {
  std::int64_t frames = 0;
  std::int32_t consumeVideo(NetStream&, VLMessage&, bool) override {
    ++frames;
    return 1;
  }
};

bool g_pullStopped = false;
void pullStatus(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  ScriptAtom code;
  if (info != nullptr && player.getMemberByName(info, "code", code, 0, nullptr)) {
    char* text = player.toStringValue(code);
    if (text != nullptr && std::strcmp(text, "NetStream.Play.Stop") == 0) g_pullStopped = true;
    if (text != nullptr) Vxgc::systemFree(text);
  }
}
std::string g_pullStreamId;
void pullResult(NativeCallInfo& call) {
  g_pullStreamId = call.argc > 0 && call.argv[0].unwrapped().kind() == ScriptAtom::kInt
                       ? std::to_string(call.argv[0].unwrapped().intValue())
                       : call.argc > 0 && call.argv[0].unwrapped().kind() == ScriptAtom::kNumber
                             ? std::to_string(std::int64_t(call.argv[0].unwrapped().doubleValue()))
                             : "?";
}

// Ours: an older-model connection (class 2100) and stream (class 2101):
// connect, createStream, bufferTime of an hour, bind the id, play, until
// the stream has handled "NetStream.Play.Stop"; the frames counted are
// those taken into the play buffer (a counting video consumer sees the few
// it may already have shown).
void vodPullOurs(benchmark::State& state, int port, const std::string& name, std::int64_t fileFrames) {
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  std::int64_t frames = 0;
  {
    Vxgc::GCAutoEnter enter(gc);
    ASyncManager async;
    Dud1Model model;
    auto* player = new HeadlessPlayer(async, gc, &model);
    OpenSecurityContext world;
    player->setCurrentSecurityContext(&world);
    RtmpConnectionSet set;
    player->m_rtmpConnectionSet = &set;
    auto function = [&](ScriptNativeHandler handler) {
      ScriptObjectBase* f = player->newScriptObject(nullptr);
      f->setNativeFunction(handler, 0);
      ScriptAtom v;
      v.setObject(f);
      return v;
    };
    auto call = [&](ScriptNativeHandler dispatcher, ScriptObjectBase* self, std::int32_t index,
                    std::vector<ScriptAtom> args) {
      NativeCallInfo info{};
      info.player = player;
      info.argc = std::int32_t(args.size());
      info.argv = args.data();
      info.thisObject = self;
      info.methodIndex = index;
      dispatcher(info);
    };
    for (auto _ : state) {
      ScriptObjectBase* connection = player->newScriptObject(nullptr);
      ScriptObjectBase* responder = player->newScriptObject(nullptr);
      ScriptObjectBase* streamObject = player->newScriptObject(nullptr);
      for (ScriptObjectBase* o : {connection, responder, streamObject}) {
        o->incrementRef();
        o->setSecurityContext(&world);
      }
      connection->m_nativeKind = 15;
      connection->setMember(player->names().constant("isConnected"), ScriptAtom(false), 7);
      responder->setMember(player->names().constant("onResult"), function(&pullResult), 0);
      streamObject->setMember(player->names().constant("onStatus"), function(&pullStatus), 0);
      ScriptAtom url;
      url.setString(*player, ("rtmp://127.0.0.1:" + std::to_string(port) + "/vod").c_str(), 10);
      call(&NetConnection::nativeMethod, connection, 0, {url});
      NetConnection* core = awaitConnected(*player, set, connection);
      ScriptAtom self, other, text;
      self.setObject(streamObject);
      other.setObject(connection);
      call(&NetStream::nativeMethod, nullptr, 200, {self, other});
      auto* stream = NetStream::fromNativeData(streamObject->nativeData());
      CountingVideo consumer;
      std::intptr_t link = 0;
      // A pass deletes a connection whose engine stopped, and its streams
      // with it: both cores are read again after each pass.
      auto open = [&] {
        core = static_cast<NetConnection*>(connection->nativeData());
        stream = NetStream::fromNativeData(streamObject->nativeData());
        return core != nullptr && stream != nullptr && core->m_io != nullptr && core->m_io->isOpen();
      };
      // Nothing waits past a minute: not the stream's creation, not the
      // end of the pull.
      const std::int64_t limit = getMillisecondClock() + 60000;
      bool ok = core != nullptr && core->isConnected() && stream != nullptr;
      if (ok) {
        stream->addVideoConsumer(&consumer, &link, false);
        g_pullStreamId.clear();
        g_pullStopped = false;
        text.setString(*player, "createStream", 10);
        ScriptAtom r;
        r.setObject(responder);
        call(&NetConnection::nativeMethod, connection, 2, {text, r});
        while (g_pullStreamId.empty() && getMillisecondClock() < limit && open()) {
          NetConnection::serviceAll(*player, set);
          if (g_pullStreamId.empty() && open()) set.waitForWork(50);
        }
      }
      std::string why;
      if (!ok) why = "no connection";
      ok = ok && !g_pullStreamId.empty() && open();
      if (why.empty() && !ok) why = g_pullStreamId.empty() ? "no stream id within the minute" : "the connection closed";
      if (ok) {
        // The script's buffer time announces the hour to nginx, as
        // librtmp's does, so that nginx sends the file without pacing;
        // given before the id is bound, as a script sets bufferTime before
        // it plays, the binding carries it to the server.
        ScriptAtom seconds;
        seconds.setDouble(kPullBufferMs / 1000.0, *player);
        call(&NetStream::nativeMethod, streamObject, 4, {seconds});
        ScriptAtom id;
        id.setDouble(std::atof(g_pullStreamId.c_str()), *player);
        call(&NetStream::nativeMethod, nullptr, 201, {self, id});
        text.setString(*player, "play", 10);
        ScriptAtom file;
        file.setString(*player, name.c_str(), 10);
        call(&NetStream::nativeMethod, nullptr, 202, {self, text, ScriptAtom::null(), file});
        // The pull ends with the data: nginx says "NetStream.Play.Stop"
        // after the file's last frame on the same stream, and the receive
        // thread routes every frame before it into the play buffer first,
        // so once the pass has handled it every frame has been taken in.
        // The buffer plays them at the file's own pace, which is not timed.
        while (!g_pullStopped && getMillisecondClock() < limit && open()) {
          NetConnection::serviceAll(*player, set);
          if (!g_pullStopped) set.waitForWork(5);
        }
        // A stream its connection took with it is gone.
        stream = NetStream::fromNativeData(streamObject->nativeData());
        // Frames taken in: those the buffer still holds and those it has
        // already shown; each must be one the stream received (its intake
        // count of video messages), and they are the file's but for the
        // frame or two nginx at times starts a recorded play into the file
        // (librtmp's byte count varies the same way).
        if (stream != nullptr) {
          const std::int64_t takenIn = stream->m_buffer.kindCount(1) + consumer.frames;
          const auto received = std::int64_t(stream->bytesByKind(51) / 100);
          ok = g_pullStopped && takenIn == received && takenIn + 2 >= fileFrames;
          if (!ok) {
            why = (g_pullStopped ? std::string() : std::string("no stop within the minute; ")) + "frames taken in " +
                  std::to_string(takenIn) + ", received " + std::to_string(received) + ", in the file " +
                  std::to_string(fileFrames);
          }
          frames += takenIn;
          stream->removeVideoConsumer(&consumer);
        } else {
          ok = false;
          why = "the stream went with its connection";
        }
      }
      if (!ok) state.SkipWithError(("the recorded file was not taken in to its end: " + why).c_str());
      set.closeAll();
      for (ScriptObjectBase* o : {connection, responder, streamObject}) o->decrementRef();
      if (!ok) break;
    }
    player->m_rtmpConnectionSet = nullptr;
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }
  delete gc;
  state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

// librtmp: RTMP_Connect, RTMP_ConnectStream and RTMP_Read to the end.
void vodPullLibrtmp(benchmark::State& state, int port, const std::string& name) {
  std::vector<char> buffer(1 << 16);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/vod/" + name;
    bool ok = RTMP_SetupURL(r, url.data()) != 0;
    RTMP_SetBufferMS(r, int(kPullBufferMs));
    ok = ok && RTMP_Connect(r, nullptr) && RTMP_ConnectStream(r, 0);
    while (ok) {
      const int n = RTMP_Read(r, buffer.data(), int(buffer.size()));
      if (n <= 0) break;
      bytes += n;
    }
    RTMP_Close(r);
    RTMP_Free(r);
    if (!ok) {
      state.SkipWithError("librtmp could not play the file");
      break;
    }
  }
  state.counters["bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}

void BM_VodPull(benchmark::State& state, bool ours) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_PORT");
  std::string name;
  if (portText == nullptr || !vodFile(name)) {
    state.SkipWithError("needs the test servers (SPRAX_TEST_RTMP_PORT, SPRAX_TEST_RTMP_VOD_DIR) and ffmpeg");
    return;
  }
  static BenchHeap heap;
  if (ours) vodPullOurs(state, std::atoi(portText), name, vodFileFrames(name));
  else vodPullLibrtmp(state, std::atoi(portText), name);
}

// ---- a file published ----

const std::vector<std::uint8_t>& publishClip() {
  static const std::vector<std::uint8_t> bytes = [] {
    char pattern[] = "/tmp/sprax-bench-publish-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/publish.flv";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -f lavfi -i \"testsrc=size=320x240:rate=30:duration=22,noise=alls=60:allf=t\" "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=22 -c:v flv -q:v 4 -g 60 -c:a libmp3lame "
        "-ar 44100 -f flv -y '" + path + "'";
    std::vector<std::uint8_t> out;
    if (std::system(command.c_str()) == 0) out = publish_test::readFile(path);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return out;
  }();
  return bytes;
}

// The publish buffer time of ours: the whole file fits, nothing is dropped.
constexpr double kPublishBufferSeconds = 3600;

bool g_publishStarted = false;
void publishStatus(NativeCallInfo& call) {
  CorePlayer& player = *call.player->corePlayer();
  ScriptObjectBase* info = call.argc > 0 ? call.argv[0].unwrapped().object() : nullptr;
  ScriptAtom code;
  if (info != nullptr && player.getMemberByName(info, "code", code, 0, nullptr)) {
    char* text = player.toStringValue(code);
    if (text != nullptr && std::strcmp(text, "NetStream.Publish.Start") == 0) g_publishStarted = true;
    if (text != nullptr) Vxgc::systemFree(text);
  }
}

void publishOurs(benchmark::State& state, int port, const std::vector<std::uint8_t>& file) {
  Vxgc::EnterFrame frame;
  auto* gc = new Vxgc::GC(Vxgc::GCHeap::getInstance(), Vxgc::CollectorMode::kIncremental);
  const publish_test::FlvTags tags(file);
  double bandwidth = 0;
  {
    Vxgc::GCAutoEnter enter(gc);
    ASyncManager async;
    Dud1Model model;
    auto* player = new HeadlessPlayer(async, gc, &model);
    OpenSecurityContext world;
    player->setCurrentSecurityContext(&world);
    RtmpConnectionSet set;
    player->m_rtmpConnectionSet = &set;
    auto function = [&](ScriptNativeHandler handler) {
      ScriptObjectBase* f = player->newScriptObject(nullptr);
      f->setNativeFunction(handler, 0);
      ScriptAtom v;
      v.setObject(f);
      return v;
    };
    auto call = [&](ScriptNativeHandler dispatcher, ScriptObjectBase* self, std::int32_t index,
                    std::vector<ScriptAtom> args) {
      NativeCallInfo info{};
      info.player = player;
      info.argc = std::int32_t(args.size());
      info.argv = args.data();
      info.thisObject = self;
      info.methodIndex = index;
      dispatcher(info);
    };
    int round = 0;
    for (auto _ : state) {
      ScriptObjectBase* connection = player->newScriptObject(nullptr);
      ScriptObjectBase* responder = player->newScriptObject(nullptr);
      ScriptObjectBase* streamObject = player->newScriptObject(nullptr);
      for (ScriptObjectBase* o : {connection, responder, streamObject}) {
        o->incrementRef();
        o->setSecurityContext(&world);
      }
      connection->m_nativeKind = 15;
      connection->setMember(player->names().constant("isConnected"), ScriptAtom(false), 7);
      responder->setMember(player->names().constant("onResult"), function(&pullResult), 0);
      streamObject->setMember(player->names().constant("onStatus"), function(&publishStatus), 0);
      ScriptAtom url;
      url.setString(*player, ("rtmp://127.0.0.1:" + std::to_string(port) + "/live").c_str(), 10);
      call(&NetConnection::nativeMethod, connection, 0, {url});
      NetConnection* core = awaitConnected(*player, set, connection);
      ScriptAtom self, other, text;
      self.setObject(streamObject);
      other.setObject(connection);
      call(&NetStream::nativeMethod, nullptr, 200, {self, other});
      auto* stream = NetStream::fromNativeData(streamObject->nativeData());
      bool ok = core != nullptr && core->isConnected() && stream != nullptr;
      if (ok) {
        g_pullStreamId.clear();
        g_publishStarted = false;
        text.setString(*player, "createStream", 10);
        ScriptAtom r;
        r.setObject(responder);
        call(&NetConnection::nativeMethod, connection, 2, {text, r});
        while (g_pullStreamId.empty() && core->m_io != nullptr && core->m_io->isOpen()) {
          NetConnection::serviceAll(*player, set);
          if (g_pullStreamId.empty()) set.waitForWork(50);
        }
        ScriptAtom id;
        id.setDouble(std::atof(g_pullStreamId.c_str()), *player);
        call(&NetStream::nativeMethod, nullptr, 201, {self, id});
        ScriptAtom seconds;
        seconds.setDouble(kPublishBufferSeconds, *player);
        call(&NetStream::nativeMethod, nullptr, 4, {self, seconds});
        text.setString(*player, "publish", 10);
        ScriptAtom name;
        name.setString(*player, ("bench-ours-" + std::to_string(round++)).c_str(), 10);
        call(&NetStream::nativeMethod, nullptr, 202, {self, text, ScriptAtom::null(), name});
        while (!g_publishStarted && core->m_io != nullptr && core->m_io->isOpen()) {
          NetConnection::serviceAll(*player, set);
          if (!g_publishStarted) set.waitForWork(50);
        }
        for (std::size_t i = 0; i < tags.size(); ++i) tags.publish(*stream, i);
        // Until the queue is empty and the engine has written what the
        // chunk writer still held.
        const std::int64_t limit = getMillisecondClock() + 60000;
        while (getMillisecondClock() < limit && core->m_io != nullptr && core->m_io->isOpen()) {
          NetConnection::serviceAll(*player, set);
          if (stream->getBufferLength() == 0 && core->m_io->sendNow()) break;
          set.waitForWork(1);
        }
        ok = g_publishStarted && stream->getBufferLength() == 0;
        bandwidth = core->m_io->m_writer.peerBandwidth();
      }
      if (!ok) state.SkipWithError("the file was not published");
      set.closeAll();
      for (ScriptObjectBase* o : {connection, responder, streamObject}) o->decrementRef();
      if (!ok) break;
    }
    player->m_rtmpConnectionSet = nullptr;
    player->setCurrentSecurityContext(nullptr);
    delete player;
  }
  delete gc;
  state.counters["peer_bandwidth"] = bandwidth;
}

void publishLibrtmp(benchmark::State& state, int port, const std::vector<std::uint8_t>& file) {
  int round = 0;
  for (auto _ : state) {
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/bench-librtmp-" + std::to_string(round++);
    bool ok = RTMP_SetupURL(r, url.data()) != 0;
    RTMP_EnableWrite(r);
    ok = ok && RTMP_Connect(r, nullptr) && RTMP_ConnectStream(r, 0);
    constexpr std::size_t kPiece = 65536;
    for (std::size_t at = 0; ok && at < file.size(); at += kPiece) {
      const int n = int(std::min(kPiece, file.size() - at));
      ok = RTMP_Write(r, reinterpret_cast<const char*>(file.data() + at), n) > 0;
    }
    RTMP_Close(r);
    RTMP_Free(r);
    if (!ok) {
      state.SkipWithError("librtmp could not publish the file");
      break;
    }
  }
}

void BM_PublishFlv(benchmark::State& state, bool ours) {
  const char* portText = std::getenv("SPRAX_TEST_RTMP_WIDE_PORT");
  if (portText == nullptr) {
    state.SkipWithError("SPRAX_TEST_RTMP_WIDE_PORT is not set (start the test servers)");
    return;
  }
  const std::vector<std::uint8_t>& file = publishClip();
  if (file.empty()) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  static BenchHeap heap;
  if (ours) publishOurs(state, std::atoi(portText), file);
  else publishLibrtmp(state, std::atoi(portText), file);
  state.SetBytesProcessed(std::int64_t(state.iterations() * file.size()));
  state.counters["file_MB"] = double(file.size()) / 1e6;
}

// Messages per second from a stream's intake to a counting video consumer
// on a virtual clock: a second of 25 fps video with audio every 20 ms and a
// data message every 200 ms is received, then the service pass steps the
// clock and takes every due video and data message. Our own baseline: no
// other client exposes this path.
class CountingVideoConsumer final : public StreamConsumer {
 public:
  std::int32_t consumeVideo(NetStream&, VLMessage&, bool) override {
    ++taken;
    return 1;
  }
  std::int64_t taken = 0;
};

VLMessage* streamMessage(std::uint8_t type, std::uint32_t t, const std::uint8_t* bytes, std::uint32_t n) {
  VLMessage* m = VLMessage::create(n);
  static_cast<void>(m->append(bytes, n));
  m->setType(type);
  m->setTimestamp(t);
  m->setStreamId(1);
  return m;
}

void BM_StreamDelivery(benchmark::State& state, bool) {
  VirtualClock clock(1000000000);
  ScopedHostClock scope(clock);
  static const std::uint8_t key[64] = {0x12, 0x80};
  static const std::uint8_t inter[64] = {0x22, 0x80};
  static const std::uint8_t audio[32] = {0x3E};
  static const std::uint8_t data[] = {2, 0, 6, 'o', 'n', 'T', 'i', 'c', 'k'};
  std::int64_t messages = 0;
  CountingVideoConsumer consumer;
  for (auto _ : state) {
    NetStream stream(nullptr, nullptr);
    stream.addVideoConsumer(&consumer, nullptr, false);
    stream.setBufferTimeCommand(100);
    for (std::uint32_t t = 0; t < 1000; t += 20) {
      if (t % 40 == 0) stream.enqueuePlay(streamMessage(9, t, t % 400 == 0 ? key : inter, 64));
      stream.enqueuePlay(streamMessage(8, t, audio, 32));
      if (t % 200 == 0) stream.enqueuePlay(streamMessage(18, t, data, sizeof(data)));
      messages += t % 200 == 0 ? 3 : t % 40 == 0 ? 2 : 1;
    }
    stream.m_buffer.markDataComplete();
    for (int step = 0; step < 60; ++step) {
      static_cast<void>(stream.serviceVideo());
      while (stream.serviceData()) {
      }
      clock.advanceMilliseconds(20);
    }
    stream.removeVideoConsumer(&consumer);
  }
  state.SetItemsProcessed(messages);
  state.counters["shown"] = double(consumer.taken) / double(state.iterations());
}

// ---- FLV demultiplexing of appended bytes ----

const std::vector<std::uint8_t>& demuxClip() {
  static const std::vector<std::uint8_t> bytes = [] {
    char pattern[] = "/tmp/sprax-bench-flv-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/clip.flv";
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=640x480:rate=25,noise=alls=30:allf=t "
        "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 17 -c:v flv -q:v 2 -g 50 -c:a libmp3lame -ar 44100 "
        "-y " + path;
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), {});
    std::remove(path.c_str());
    rmdir(dir.c_str());
    return out;
  }();
  return bytes;
}

class DiscardingOwner final : public ByteStreamOwner {
 public:
  void takeAppendedMessage(VLMessage* message) override {
    bytes += message->length();
    ++count;
    VLMessage::deleteMessage(message);
  }
  std::uint32_t appendedStreamId() override { return 1; }
  std::uint64_t bytes = 0, count = 0;
};

void demuxOurs(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = demuxClip();
  constexpr std::size_t kPiece = 65536;
  std::uint64_t messages = 0;
  for (auto _ : state) {
    DiscardingOwner owner;
    ByteStream stream(&owner);
    for (std::size_t at = 0; at < file.size(); at += kPiece)
      stream.append(file.data() + at, std::uint32_t(std::min(kPiece, file.size() - at)));
    benchmark::DoNotOptimize(owner.bytes);
    messages = owner.count;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * file.size()));
  state.counters["messages"] = double(messages);
  state.counters["file_MB"] = double(file.size()) / 1e6;
}

struct DemuxReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<DemuxReader*>(opaque);
    const std::size_t n = std::min<std::size_t>(std::size_t(size), self->bytes->size() - self->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, self->bytes->data() + self->at, n);
    self->at += n;
    return int(n);
  }
};

void demuxLibavformat(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = demuxClip();
  std::uint64_t messages = 0;
  for (auto _ : state) {
    DemuxReader reader{&file};
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &DemuxReader::read, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format("flv"), nullptr) != 0) std::abort();
    AVPacket* packet = av_packet_alloc();
    std::uint64_t bytes = 0, count = 0;
    while (av_read_frame(format, packet) >= 0) {
      bytes += std::uint64_t(packet->size);
      ++count;
      av_packet_unref(packet);
    }
    benchmark::DoNotOptimize(bytes);
    messages = count;
    av_packet_free(&packet);
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * file.size()));
  state.counters["messages"] = double(messages);
}

}  // namespace

BENCHMARK(demuxOurs)->Name("BM_FlvDemux/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(demuxLibavformat)->Name("BM_FlvDemux/libavformat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StreamDelivery, ours, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_PublishFlv, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_PublishFlv, librtmp, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_CAPTURE(BM_VodPull, ours, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_VodPull, librtmp, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_CAPTURE(BM_CallRoundTrip, ours, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CallRoundTrip, librtmp, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectToResult, ours, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectToResult, librtmp, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChunkRead, ours, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChunkRead, librtmp, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChunkWrite, ours, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ChunkWrite, librtmp, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
