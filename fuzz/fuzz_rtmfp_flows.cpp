// Inputs that start with 'P' go, without that byte, to the player's
// RTMP-over-RTMFP layer (fuzz_rtmfp_player_flows.cpp); all others are
// flow chunks into an open session that holds flows. Instance a opens a
// flow to b and sends two messages; b accepts it and opens a return flow,
// so b's session holds a receive flow (id 1 from a) and a send flow. The
// input then becomes packets that a sends to b, sealed under the session's
// key: after the first byte (b's delivery mode, and whether b's adapter
// closes a flow or changes its mode from inside a delivery), each chunk is
// a type selector (data, next data, bitmap and range acknowledgements,
// flow exception, buffer probe, ping; the top bit ends the packet), a
// length byte and that many body bytes. The switch then runs a minute;
// b's receive flows must stay within their bounds, and both ends must shut
// down and finish.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/core/session.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/one_byte_metadata.h"
#include "tests/net/rtmfp/core/virtual_network.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class Api : public RTMFP::IAPIAdapter {
 public:
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    flow->accept(capacity, nullptr, mode);
    flows.push_back(flow);
  }
  void onMessage(RTMFP::RecvFlow* flow, void*, const std::uint8_t*, std::uint32_t, std::uint64_t,
                 std::uint32_t) override {
    ++messages;
    if (meddle == 1 && messages == 3) flow->close();
    if (meddle == 2) flow->setDeliveryMode(messages % 3);
  }
  bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
    const std::uint8_t bytes[3000] = {};
    return flow->queueMessage(bytes, sizeof bytes, nullptr) && ++queued < 4;
  }

  std::uint32_t capacity = 130048;
  std::int32_t mode = RTMFP::RecvFlow::kInOrder;
  int meddle = 0;
  int messages = 0;
  int queued = 0;
  std::vector<RTMFP::RecvFlow*> flows;
};

constexpr int kChunkTypes[8] = {0x10, 0x11, 0x50, 0x51, 0x5e, 0x18, 0x01, 0x10};

}  // namespace

void fuzzRtmfpPlayerFlows(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8000) return 0;
  if (data[0] == 'P') {
    fuzzRtmfpPlayerFlows(data + 1, size - 1);
    return 0;
  }
  Api apiA, apiB;
  apiB.mode = data[0] % 3;
  apiB.meddle = (data[0] >> 2) % 3;
  rtmfp_test::OneByteMetadata metadata('f');
  RTMFP::BasicCryptoAdapter cryptoA(true, nullptr, nullptr);
  RTMFP::BasicCryptoAdapter cryptoB(true, nullptr, nullptr);
  rtmfp_test::VirtualNetwork net(7, {});
  rtmfp_test::VirtualHost* a = net.addHost();
  rtmfp_test::VirtualHost* b = net.addHost();
  a->start(&apiA, &cryptoA, &metadata);
  b->start(&apiB, &cryptoB, &metadata);

  const std::vector<std::uint8_t> wanted = rtmfp_test::discriminatorOf(&cryptoB);
  check(!wanted.empty());
  const sockaddr_in to = b->address();
  const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
  RTMFP::SendFlow* flow = a->instance()->openFlowToDiscriminator(addresses, 1, 0, wanted.data(),
                                                                std::uint32_t(wanted.size()), nullptr, nullptr,
                                                                65536, 3);
  check(flow != nullptr);
  flow->retain();
  net.runFor(1000);
  const std::uint8_t hello[2000] = {1};
  check(flow->queueMessage(hello, sizeof hello, nullptr));
  check(flow->queueMessage(hello, 10, nullptr));
  net.runFor(1000);
  RTMFP::Session* responder = rtmfp_test::openSessionOf(b);
  check(responder != nullptr && apiB.flows.size() == 1);
  RTMFP::SendFlow* back = b->instance()->openReturnFlow(apiB.flows[0], nullptr, nullptr, 65536, 3);
  check(back != nullptr);
  back->notifyWhenWritable();
  net.runFor(0);
  RTMFP::Session* initiator = flow->getSession();
  check(initiator != nullptr);

  std::vector<std::uint8_t> plaintext{0x01};
  const sockaddr_in source = a->address();
  auto sendPacket = [&] {
    if (plaintext.size() <= 1) return;
    std::vector<std::uint8_t> buffer(plaintext);
    buffer.resize(plaintext.size() + 32);
    std::uint8_t datagram[8192 + 16] = {};
    std::uint32_t sealed = 8192 - 4;
    if (cryptoA.encryptPacket(initiator->getSessionKey(0, 0), buffer.data(), std::uint32_t(plaintext.size()),
                              datagram + 4, &sealed)) {
      const std::uint32_t id = responder->nearSessionId();
      for (int i = 0; i < 4; ++i) datagram[i] = std::uint8_t(id >> (8 * i)) ^ datagram[4 + i] ^ datagram[8 + i];
      b->instance()->onPacket(datagram, sealed + 4, &source, sizeof source, b->interfaceHandle());
      net.runFor(0);
    }
    plaintext.resize(1);
  };
  for (std::size_t at = 1; at + 1 < size;) {
    const std::uint8_t selector = data[at];
    const std::uint32_t length = data[at + 1];
    at += 2;
    const std::uint32_t available = std::uint32_t(size - at) < length ? std::uint32_t(size - at) : length;
    const int type = kChunkTypes[selector & 7];
    plaintext.push_back(std::uint8_t(type));
    plaintext.push_back(std::uint8_t(available >> 8));
    plaintext.push_back(std::uint8_t(available));
    plaintext.insert(plaintext.end(), data + at, data + at + available);
    at += available;
    if ((selector & 0x80) != 0 || plaintext.size() > 1100) sendPacket();
  }
  sendPacket();
  net.runFor(60000);

  for (RTMFP::RecvFlow* received : apiB.flows) {
    if (responder->recvFlowAt(received->flowId()) != received) continue;
    check(received->bufferedSize() <= 130048 + RTMFP::RecvFlow::kMaxMessageBytes);
    check(received->receivedAbove().rangeCount() <= RTMFP::RecvFlow::kMaxRanges);
  }
  check(responder->recvFlowCount() <= RTMFP::Session::kMaxRecvFlows);
  flow->release();
  a->instance()->shutdown();
  b->instance()->shutdown();
  net.runFor(100000);
  check(a->isStopped() && b->isStopped());
  check(a->instance()->sessionCount() == 0 && b->instance()->sessionCount() == 0);
  return 0;
}
