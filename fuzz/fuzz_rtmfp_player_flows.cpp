// The player side of fuzz_rtmfp_flows. Peer bytes through the
// RTMP-over-RTMFP layer: flow metadata through both
// metadata codecs (anything decoded must encode again), flow messages
// through the message mapping, and datagrams through the TURN client while
// idle, while allocating and once allocated. Nothing may read past its
// input, leak an object or leave a timer behind.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <deque>

#include "media/message/vl_message.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/simple_turn_client.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/core/platform_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/player/rtmfp_flows.h"
#include "net/rtmfp/rtmfp_memory.h"

namespace rtmfp_player_fuzz {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A host whose clock only moves when told and whose work runs on demand.
class StillHost : public RTMFP::IPlatformAdapter {
 public:
  std::uint32_t getCurrentTime() override { return now; }
  void postWorkItem(int type, RTMFPUtil::Object* item, std::uintptr_t argument) override {
    work.push_back({type, item, argument});
  }
  void setWakeFlag(std::int32_t) override {}
  void writePacket(const std::uint8_t*, std::uint32_t, const void*, std::uint32_t, std::int32_t) override {}
  // Items run in the order posted, including those that a running item posts. Each entry is copied
  // and popped before it runs, because a push from inside doWorkItem() may change the queue under
  // it.
  void runWork(RTMFP::Instance* instance) {
    while (!work.empty()) {
      const Work w = work.front();
      work.pop_front();
      instance->doWorkItem(w.type, w.item, w.argument);
    }
  }
  struct Work {
    int type;
    RTMFPUtil::Object* item;
    std::uintptr_t argument;
  };
  std::deque<Work> work;
  std::uint32_t now = 1000;
};

class SinkAdapter : public RTMFP::ITURNClientAdapter {
 public:
  void onRelayedPacket(RTMFP::SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void*,
                       std::uint32_t, std::intptr_t) override {
    // Reading every byte lets a memory checker catch a wrong pointer or length.
    for (std::uint32_t i = 0; i < length; ++i) sum += bytes[i];
  }
  void sendToServer(RTMFP::SimpleTURNClient*, void*, const std::uint8_t* bytes, std::uint32_t length, const void*,
                    std::uint32_t) override {
    // A STUN message has a 20-byte header and a total length that is a multiple of 4. The lower
    // bound also covers the copy below.
    check(length >= 20 && length % 4 == 0);
    std::memcpy(last, bytes, 20);
  }
  std::uint8_t last[20] = {};
  std::uint32_t sum = 0;
};

void metadata(const std::uint8_t* data, std::size_t size) {
  RTMFP::RTMPMetadataAdapter groups(true);
  RTMFP::RTMPMetadataAdapter plain(false);
  RTMFP::DataMetadataAdapter bytes;
  RTMFP::IMetadataAdapter* codecs[] = {&groups, &plain, &bytes};
  for (RTMFP::IMetadataAdapter* codec : codecs) {
    void* object = nullptr;
    if (!codec->decode(data, std::uint32_t(size), &object)) continue;
    std::uint8_t* encoded = nullptr;
    std::uint32_t length = 0;
    // Whatever decode() accepted must encode. The encoded block is the caller's to free with
    // rtmfpFree(); the object goes back to the codec that made it.
    check(codec->encode(object, &encoded, &length));
    rtmfpFree(encoded);
    std::uint64_t value = 0;
    codec->queryId(object, &value);
    codec->release(object);
  }
}

void flowMessage(const std::uint8_t* data, std::size_t size) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  const auto kind = RtmfpFlows::classify(data, std::uint32_t(size), &first, &second);
  if (kind != RtmfpFlows::Received::kDeliver) return;
  // kDeliver must imply the 5 bytes in front of the payload; with fewer, size - 5 would wrap to a
  // huge length. Exactly 5 bytes give an empty payload.
  check(size >= 5);
  VLMessage* message = VLMessage::create(std::uint32_t(size - 5));
  message->setType(data[0]);
  check(message->append(data + 5, std::uint32_t(size - 5)));
  check(message->length() == size - 5);
  VLMessage::deleteMessage(message);
}

void turn(const std::uint8_t* data, std::size_t size) {
  StillHost host;
  RTMFP::IAPIAdapter api;
  RTMFP::BasicCryptoAdapter crypto(true, nullptr, nullptr);
  RTMFP::DataMetadataAdapter codec;
  auto* instance = new RTMFP::Instance(&host, &api, &crypto, &codec);
  SinkAdapter adapter;
  auto* client = new RTMFP::SimpleTURNClient(instance, &adapter, nullptr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(3478);
  server.sin_addr.s_addr = htonl(0x7f000001);
  const auto feed = [&] {
    client->onDatagram(data, std::uint32_t(size), &server, sizeof server, 1);
    host.runWork(instance);
  };
  feed();
  client->start(reinterpret_cast<const sockaddr*>(&server), 2);
  // Timers and queued work run before the next feed, so that a request started above can reach
  // sendToServer(), which keeps its header in last.
  instance->fireTimers();
  host.runWork(instance);
  feed();
  // Allocated: a success answer to the last request, then the input again
  // with that request's transaction id.
  std::uint8_t success[20];
  std::memcpy(success, adapter.last, 20);
  // Type 0x0103 is TURN's Allocate success response, and the zero length field makes the header
  // the whole message. Bytes 4 to 19, the magic cookie and transaction id, stay as in the request.
  success[0] = 0x01;
  success[1] = 0x03;
  success[2] = success[3] = 0;
  client->onDatagram(success, 20, &server, sizeof server, 1);
  // Shorter inputs have no complete header to overwrite. The copy leaves the fuzzer's buffer
  // unchanged, and its exact size lets a memory checker catch a read past the end.
  if (size >= 20) {
    std::uint8_t* copy = static_cast<std::uint8_t*>(rtmfpMalloc(size));
    std::memcpy(copy, data, size);
    std::memcpy(copy + 4, adapter.last + 4, 16);
    client->onDatagram(copy, std::uint32_t(size), &server, sizeof server, 1);
    rtmfpFree(copy);
  }
  sockaddr_in peer = server;
  peer.sin_port = htons(9);
  client->sendRelayed(data, std::uint32_t(size), &peer, sizeof peer);
  // The last runWork() follows shutdown() so that items posted by then still find a live instance.
  // The host, API, crypto and codec objects are locals that outlast the final release.
  client->close();
  client->release();
  instance->shutdown();
  host.runWork(instance);
  instance->release();
}

}  // namespace rtmfp_player_fuzz

using namespace rtmfp_player_fuzz;

// An input of only 'P' arrives here with size 0, so all three steps must cope with empty input.
void fuzzRtmfpPlayerFlows(const std::uint8_t* data, std::size_t size) {
  metadata(data, size);
  flowMessage(data, size);
  turn(data, size);
}
