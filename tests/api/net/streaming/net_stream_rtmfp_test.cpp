// tests/api/net/streaming/net_stream_rtmfp_test.cpp: script NetStreams over
// real RTMFP. Two connections of one player each run their own RTMFP
// interface (with an identity of its own) to a server endpoint of the core
// on loopback UDP, which answers "connect" and introduces a peer by
// redirecting the hello meant for it. One connection publishes "cam"
// directly; the other plays it through a peer stream to the first one's
// peer ID: the peer's flow reaches the publisher as a peer request, the
// admitted peer stream takes the flow, and the statuses go back over the
// return flow.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/net/streaming/net_stream_object.h"
#include "net/rtmfp/core/api_adapter.h"
#include "net/rtmfp/core/instance.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/no_session.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/player/rtmfp_interface.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmfp/util/sockaddr.h"
#include "tests/api/net/streaming/net_connection_test_support.h"
#include "tests/net/rtmfp/core/udp_host.h"

namespace net_stream_rtmfp_test {

using net_connection_test::Fixture;
using zemplar::Atom;
using zemplar::NetConnectionObject;
using zemplar::NetStreamObject;
namespace atom = zemplar::atom;
using Bytes = std::vector<std::uint8_t>;

void putString(Bytes& out, const std::string& text) {
  out.push_back(std::uint8_t(text.size() >> 8));
  out.push_back(std::uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The "_result" of a connect: transaction 1, null, and an info object with
// level "status", code "NetConnection.Connect.Success" and the script's
// object encoding 3, as a flow
// message of type 20. With capabilities, the server's properties name
// capability 32 (its streams may move between its connections).
Bytes connectAnswer(bool capabilities = false) {
  Bytes m = {20, 0, 0, 0, 0};
  m.push_back(2);
  putString(m, "_result");
  m.push_back(0);
  const std::uint8_t one[8] = {0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
  m.insert(m.end(), one, one + 8);
  if (capabilities) {
    m.push_back(3);
    putString(m, "capabilities");
    m.push_back(0);
    const std::uint8_t thirtyTwo[8] = {0x40, 0x40, 0, 0, 0, 0, 0, 0};
    m.insert(m.end(), thirtyTwo, thirtyTwo + 8);
    m.insert(m.end(), {0, 0, 9});
  } else {
    m.push_back(5);
  }
  m.push_back(3);
  putString(m, "level");
  m.push_back(2);
  putString(m, "status");
  putString(m, "code");
  m.push_back(2);
  putString(m, "NetConnection.Connect.Success");
  putString(m, "objectEncoding");
  m.push_back(0);
  const std::uint8_t three[8] = {0x40, 0x08, 0, 0, 0, 0, 0, 0};
  m.insert(m.end(), three, three + 8);
  m.insert(m.end(), {0, 0, 9});
  return m;
}

Bytes bytesOfHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A command of the stream's: "onStatus", 0, null and an info object with
// level "status" and the code, as a flow message of type 20.
Bytes onStatus(const std::string& code) {
  Bytes m = {20, 0, 0, 0, 0, 2};
  putString(m, "onStatus");
  m.insert(m.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 3});
  putString(m, "level");
  m.push_back(2);
  putString(m, "status");
  putString(m, "code");
  m.push_back(2);
  putString(m, code);
  m.insert(m.end(), {0, 0, 9});
  return m;
}

// The "_result" of a createStream: the request's transaction (its 8 AMF0
// number bytes), null and the stream id.
Bytes createStreamAnswer(const std::uint8_t* transaction, double streamId) {
  Bytes m = {20, 0, 0, 0, 0, 2};
  putString(m, "_result");
  m.push_back(0);
  m.insert(m.end(), transaction, transaction + 8);
  m.push_back(5);
  m.push_back(0);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &streamId, 8);
  for (int i = 7; i >= 0; --i) m.push_back(std::uint8_t(bits >> (8 * i)));
  return m;
}

// The server: answers each client's command flow on a return flow, answers
// "connect" and "createStream" (giving kServerStreamId), answers a play on
// a stream's own flow with "NetStream.Play.Start" on a flow that answers
// the stream's and "NetStream.Play.Reset" on one that answers the command
// flow, and redirects a hello for a client's peer ID to that client.
class ServerApi : public RTMFP::IAPIAdapter {
 public:
  struct Client {
    RTMFP::RecvFlow* flow;
    RTMFP::SendFlow* reply;
    Bytes peerId;
    sockaddr_storage address;
  };
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    flow->accept(1 << 20, nullptr, RTMFP::RecvFlow::kInOrder);
    std::uint32_t id = 99;
    const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
    if (metadata == nullptr || !metadata->streamId(&id) || id != 0 || flow->getSession() == nullptr) return;
    auto* back = new RTMFP::RTMPMetadata(0, 0);
    RTMFP::SendFlow* reply = instance->openReturnFlow(flow, back, nullptr, 1 << 20, 7);
    back->release();
    if (reply == nullptr) return;
    reply->retain();
    reply->setReturnAssociation(flow);
    Client client{flow, reply, {}, {}};
    RTMFP::BasicCryptoIdentity identity;
    if (identity.setFromFlow(flow) && identity.getPeerIdText() != nullptr)
      client.peerId = bytesOfHex(identity.getPeerIdText());
    std::uint32_t length = sizeof client.address;
    reply->getFarAddress(&client.address, &length);
    clients.push_back(client);
  }
  void onMessage(RTMFP::RecvFlow* flow, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    // Type 20 (or 17 with its leading 0), then the command's AMF0 string
    // and its transaction number.
    const std::uint32_t at = length > 5 && bytes[0] == 17 ? 6 : 5;
    if (length < at + 3 || (bytes[0] != 20 && bytes[0] != 17) || bytes[at] != 2) return;
    const std::uint32_t nameLength = std::uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
    if (length < at + 3 + nameLength) return;
    const std::string name(reinterpret_cast<const char*>(bytes + at + 3), nameLength);
    const std::uint32_t number = at + 3 + nameLength;
    for (Client& client : clients) {
      if (client.flow == flow && name == "connect") {
        const Bytes answer = connectAnswer(capabilities);
        client.reply->queueMessage(answer.data(), std::uint32_t(answer.size()), nullptr);
      } else if (client.flow == flow && name == "createStream" && length >= number + 9 && bytes[number] == 0) {
        const Bytes answer = createStreamAnswer(bytes + number + 1, kServerStreamId);
        client.reply->queueMessage(answer.data(), std::uint32_t(answer.size()), nullptr);
      } else if (name == "play" && flow->getReturnFlow() == client.reply) {
        std::uint32_t id = 0;
        const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
        if (metadata == nullptr || !metadata->streamId(&id)) return;
        playStreamId = std::int32_t(id);
        answerOn(flow, id, onStatus("NetStream.Play.Start"));
        answerOn(client.flow, id, onStatus("NetStream.Play.Reset"));
      }
    }
  }
  // A new flow of the stream id in return association with `to`, carrying
  // the message.
  void answerOn(RTMFP::RecvFlow* to, std::uint32_t streamId, const Bytes& message) {
    auto* metadata = new RTMFP::RTMPMetadata(0, streamId);
    RTMFP::SendFlow* flow = instance->openReturnFlow(to, metadata, nullptr, 1 << 20, 5);
    metadata->release();
    if (flow == nullptr) return;
    flow->retain();
    flow->setReturnAssociation(to);
    flow->queueMessage(message.data(), std::uint32_t(message.size()), nullptr);
    answers.push_back(flow);
  }
  void onUnmatchedIHello(const std::uint8_t* discriminator, std::uint32_t discriminatorLength, const std::uint8_t* tag,
                         std::uint32_t tagLength, const void* address, std::int32_t interfaceHandle) override {
    for (const Client& client : clients) {
      if (client.peerId.size() != 32 || discriminatorLength < 32) continue;
      const std::uint8_t* end = discriminator + discriminatorLength;
      if (std::search(discriminator, end, client.peerId.begin(), client.peerId.end()) == end) continue;
      // Redirect: the tag, then the client's address.
      Bytes body = {std::uint8_t(tagLength)};
      body.insert(body.end(), tag, tag + tagLength);
      RTMFPUtil::Sockaddr target;
      target.setSockaddr(reinterpret_cast<const sockaddr*>(&client.address));
      std::uint8_t encoded[32];
      const std::uint32_t used = target.encode(encoded);
      body.insert(body.end(), encoded, encoded + used);
      RTMFPUtil::Sockaddr sender;
      sender.setSockaddr(static_cast<const sockaddr*>(address));
      instance->startupHandler()->queueChunk(RTMFP::NoSession::kChunkRedirect, body.data(),
                                             std::uint32_t(body.size()), nullptr, 0, interfaceHandle, &sender, true);
      ++redirects;
      return;
    }
  }
  static constexpr double kServerStreamId = 2;
  RTMFP::Instance* instance = nullptr;
  bool capabilities = false;
  std::vector<Client> clients;
  std::vector<RTMFP::SendFlow*> answers;
  int redirects = 0;
  // The stream id of the flow a play came on, in return association with
  // the client's server flow; -1 before.
  std::atomic<std::int32_t> playStreamId{-1};
};

// The host thread writes the server's state while the players' collector
// scans the test's stack as a root: tests keep a server on the heap
// (makeServer), and what the thread reads is set before it starts.
struct Server {
  ServerApi api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  rtmfp_test::UdpHost host{&api, &crypto, &metadata};
  explicit Server(bool capabilities) {
    api.capabilities = capabilities;
    host.start();
    host.post([this](RTMFP::Instance* instance, std::int32_t) { api.instance = instance; });
  }
  ~Server() {
    host.post([this](RTMFP::Instance*, std::int32_t) {
      for (ServerApi::Client& client : api.clients) client.reply->release();
      api.clients.clear();
      for (RTMFP::SendFlow* flow : api.answers) flow->release();
      api.answers.clear();
    });
  }
  std::string uri() const { return "rtmfp://127.0.0.1:" + std::to_string(ntohs(host.address().sin_port)) + "/app"; }
};

std::unique_ptr<Server> makeServer(bool capabilities = false) { return std::make_unique<Server>(capabilities); }

class PeerFixture : public Fixture {
 public:
  bool passUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pass();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool heardEntry(const std::string& entry) {
    return std::find(heard.begin(), heard.end(), entry) != heard.end();
  }
  NetStreamObject* stream(NetConnectionObject* nc, const char* peer, const std::string& tag) {
    auto* ns = static_cast<NetStreamObject*>(p.kept->keep(top->constructWithFormat<"oS">(
        top->playerClass(NetStreamObject::kPlayerClassId), nc, str(peer))));
    listenStream(ns, tag);
    return ns;
  }
  // Records "<tag>:<code>:<description>" for each netStatus of the object.
  void listenStream(NetStreamObject* object, const std::string& tag) {
    auto* listener = function([this, tag](Atom, std::int32_t argc, Atom* args) {
      const Atom info = argc > 0 ? get(args[0], "info") : atom::kUndefined;
      const Atom description = get(info, "description");
      heard.push_back(tag + ":" + text(get(info, "code")) +
                      (atom::isNullOrUndefined(description) ? "" : ":" + text(description)));
      return atom::kUndefined;
    });
    EXPECT_TRUE(object->addEventListener(str("netStatus"), listener, false, 0, false));
  }
  // The entries of the tag, in order, without the tag.
  std::vector<std::string> heardBy(const std::string& tag) {
    std::vector<std::string> out;
    for (const std::string& line : heard)
      if (line.rfind(tag + ":", 0) == 0) out.push_back(line.substr(tag.size() + 1));
    return out;
  }
};

// Direct publishing between two real RTMFP endpoints: the subscriber's play
// of "cam" through a peer stream reaches the publisher's connection as a
// peer, whose admitted stream plays the name; "NetStream.Play.Reset" then
// "NetStream.Play.Start" reach the subscriber over the peer's return flow.
TEST(NetStreamRtmfpTest, APeersPlayOfADirectPublisherStartsOnBothSides) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* publisherConnection = f.connection();
  NetConnectionObject* subscriberConnection = f.connection();
  f.listen(publisherConnection);
  f.listen(subscriberConnection);
  f.call(publisherConnection, "connect", {f.s(server->uri().c_str())});
  f.call(subscriberConnection, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] {
    return std::count(f.heard.begin(), f.heard.end(), "netStatus:NetConnection.Connect.Success") == 2;
  })) << testing::PrintToString(f.heard);
  const std::string publisherId = f.text(f.get(publisherConnection->toAtom(), "nearID"));
  ASSERT_EQ(publisherId.size(), 64u);
  ASSERT_NE(publisherId, f.text(f.get(subscriberConnection->toAtom(), "nearID")));

  NetStreamObject* publisher = f.stream(publisherConnection, "directConnections", "publisher");
  f.call(publisher, "publish", {f.s("cam")});
  ASSERT_TRUE(f.passUntil([&] { return f.heardEntry("publisher:NetStream.Publish.Start:cam is now published."); }))
      << testing::PrintToString(f.heard);

  NetStreamObject* subscriber = f.stream(subscriberConnection, publisherId.c_str(), "subscriber");
  f.call(subscriber, "play", {f.s("cam")});
  EXPECT_TRUE(f.passUntil([&] { return f.heardBy("subscriber").size() >= 2 && f.heardBy("publisher").size() >= 3; }))
      << testing::PrintToString(f.heard);
  const std::vector<std::string> played = {"NetStream.Play.Reset:Playing and resetting cam",
                                           "NetStream.Play.Start:Started playing cam"};
  EXPECT_EQ(f.heardBy("subscriber"), played) << "over the peer's return flow";
  std::vector<std::string> published = {"NetStream.Publish.Start:cam is now published."};
  published.insert(published.end(), played.begin(), played.end());
  EXPECT_EQ(f.heardBy("publisher"), published);
  EXPECT_TRUE(f.heardEntry("netStatus:NetStream.Connect.Success")) << "the publisher's connection admitted the peer";
  // The subscriber's stream reads the nonces of its session with the peer.
  const std::string nearNonce = f.text(f.get(subscriber->toAtom(), "nearNonce"));
  const std::string farNonce = f.text(f.get(subscriber->toAtom(), "farNonce"));
  EXPECT_EQ(nearNonce.size(), 64u);
  EXPECT_EQ(farNonce.size(), 64u);
  EXPECT_NE(nearNonce, farNonce);

  // The admitted peer stream's messages count from the publisher's time at
  // the play, and the script's reliability settings of a stream reach the
  // flows that carry it.
  const Atom admitted = f.get(f.get(publisher->toAtom(), "peerStreams"), "0");
  ASSERT_TRUE(atom::isNonNull(admitted, zemplar::AtomKind::Object));
  ::NetStream* peerCore = atom::pointer<NetStreamObject>(admitted)->coreStream();
  ASSERT_NE(peerCore, nullptr);
  ASSERT_NE(peerCore->rtmfpFlows(), nullptr);
  EXPECT_GT(peerCore->m_startTime, 0);
  EXPECT_DOUBLE_EQ(peerCore->rtmfpFlows()->timeBase.load(), peerCore->m_startTime);
  RtmfpStream* record = subscriber->coreStream()->rtmfpFlows();
  ASSERT_NE(record, nullptr);
  struct Case {
    const char* property;
    bool value;
  };
  for (const Case& c : {Case{"videoReliable", false}, Case{"dataReliable", false}, Case{"videoReliable", true},
                        Case{"dataReliable", true}}) {
    f.set(subscriber->toAtom(), c.property, c.value ? atom::kTrue : atom::kFalse);
    EXPECT_EQ(f.get(subscriber->toAtom(), c.property), c.value ? atom::kTrue : atom::kFalse) << c.property;
    const bool copied = std::string(c.property) == "videoReliable" ? record->videoReliable.load()
                                                                   : record->dataReliable.load();
    EXPECT_EQ(copied, c.value) << c.property;
  }
}

// Closing the subscriber's peer stream closes its flows: the publisher's
// connection no longer counts the peer.
TEST(NetStreamRtmfpTest, ClosingAPeerStreamEndsThePeerOnThePublisher) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* publisherConnection = f.connection();
  NetConnectionObject* subscriberConnection = f.connection();
  f.listen(publisherConnection);
  f.listen(subscriberConnection);
  f.call(publisherConnection, "connect", {f.s(server->uri().c_str())});
  f.call(subscriberConnection, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] {
    return std::count(f.heard.begin(), f.heard.end(), "netStatus:NetConnection.Connect.Success") == 2;
  })) << testing::PrintToString(f.heard);
  const std::string publisherId = f.text(f.get(publisherConnection->toAtom(), "nearID"));
  NetStreamObject* publisher = f.stream(publisherConnection, "directConnections", "publisher");
  f.call(publisher, "publish", {f.s("cam")});
  NetStreamObject* subscriber = f.stream(subscriberConnection, publisherId.c_str(), "subscriber");
  f.call(subscriber, "play", {f.s("cam")});
  RTMFPInterface* publisherSide = publisherConnection->connection()->rtmfpInterface();
  ASSERT_NE(publisherSide, nullptr);
  ASSERT_TRUE(f.passUntil([&] { return f.heardBy("subscriber").size() >= 2 && publisherSide->peerStreamCount() == 1; }))
      << testing::PrintToString(f.heard);

  const Atom admitted = f.get(f.get(publisher->toAtom(), "peerStreams"), "0");
  ASSERT_TRUE(atom::isNonNull(admitted, zemplar::AtomKind::Object));
  std::vector<Atom> closedStreams;
  std::vector<bool> listedAtReport;
  auto* closings = f.function([&](Atom, std::int32_t argc, Atom* args) {
    const Atom info = argc > 0 ? f.get(args[0], "info") : atom::kUndefined;
    if (f.text(f.get(info, "code")) != "NetStream.Connect.Closed") return atom::kUndefined;
    closedStreams.push_back(f.get(info, "stream"));
    const Atom served = f.get(f.get(publisher->toAtom(), "peerStreams"), "0");
    const Atom waiting = f.get(f.get(publisherConnection->toAtom(), "unconnectedPeerStreams"), "0");
    listedAtReport.push_back(served == admitted || waiting == admitted);
    return atom::kUndefined;
  });
  ASSERT_TRUE(publisherConnection->addEventListener(f.str("netStatus"), closings, false, 0, false));

  f.call(subscriber, "close", {});
  EXPECT_TRUE(f.passUntil([&] { return publisherSide->peerStreamCount() == 0; }))
      << "the peer's flows stay open after its stream closed";
  // The publisher's connection hears once that the peer's stream closed;
  // the stream leaves the publisher and waits in no list.
  EXPECT_TRUE(f.passUntil([&] { return !closedStreams.empty(); })) << testing::PrintToString(f.heard);
  f.passUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(closedStreams.size(), 1u);
  EXPECT_EQ(closedStreams[0], admitted);
  // The peer's "closeStream" may have moved the stream from the publisher's
  // peers to the connection's unconnected ones before its flows ended; the
  // connection lets go of it only after the report, so the listener still
  // finds it in one of the two lists.
  EXPECT_TRUE(listedAtReport[0]);
  EXPECT_EQ(f.get(f.get(publisher->toAtom(), "peerStreams"), "length"), atom::kZero);
  EXPECT_EQ(f.get(f.get(publisherConnection->toAtom(), "unconnectedPeerStreams"), "length"), atom::kZero);
}

// A connection whose "maxPeerConnections" is 0 refuses a peer's play: no
// stream is made for it and its flow is closed, which ends the peer's
// stream on the other side.
TEST(NetStreamRtmfpTest, NoPeerConnectionsAllowedRefusesAPeerAndClosesItsFlow) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* publisherConnection = f.connection();
  NetConnectionObject* subscriberConnection = f.connection();
  f.listen(publisherConnection);
  f.listen(subscriberConnection);
  f.set(publisherConnection->toAtom(), "maxPeerConnections", atom::kZero);
  f.call(publisherConnection, "connect", {f.s(server->uri().c_str())});
  f.call(subscriberConnection, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] {
    return std::count(f.heard.begin(), f.heard.end(), "netStatus:NetConnection.Connect.Success") == 2;
  })) << testing::PrintToString(f.heard);
  const std::string publisherId = f.text(f.get(publisherConnection->toAtom(), "nearID"));
  NetStreamObject* publisher = f.stream(publisherConnection, "directConnections", "publisher");
  f.call(publisher, "publish", {f.s("cam")});
  NetStreamObject* subscriber = f.stream(subscriberConnection, publisherId.c_str(), "subscriber");
  f.call(subscriber, "play", {f.s("cam")});
  RtmfpStream* record = subscriber->coreStream()->rtmfpFlows();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(f.passUntil([&] { return record->holderClosed.load(); })) << "the refused peer's flow stays open";
  RTMFPInterface* publisherSide = publisherConnection->connection()->rtmfpInterface();
  ASSERT_NE(publisherSide, nullptr);
  EXPECT_EQ(publisherSide->peerStreamCount(), 0);
  EXPECT_FALSE(f.heardEntry("netStatus:NetStream.Connect.Success"));
  EXPECT_EQ(f.get(f.get(publisherConnection->toAtom(), "unconnectedPeerStreams"), "length"), atom::kZero);
  EXPECT_TRUE(f.heardBy("subscriber").empty()) << testing::PrintToString(f.heard);
  EXPECT_TRUE(f.passUntil([&] { return f.heardEntry("netStatus:NetStream.Connect.Closed"); }))
      << "the subscriber's connection hears that its peer stream closed";
}

// A peer stream moved to another connection of the server lets go of its
// flow record on the connection it leaves: that connection's interface
// goes on sending without the record of a stream that is gone.
TEST(NetStreamRtmfpTest, APeerStreamMovedToAnotherConnectionLeavesItsRecordBehindSafely) {
  const auto server = makeServer(true);
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* first = f.connection();
  NetConnectionObject* second = f.connection();
  f.listen(first);
  f.listen(second);
  f.call(first, "connect", {f.s(server->uri().c_str())});
  f.call(second, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] {
    return std::count(f.heard.begin(), f.heard.end(), "netStatus:NetConnection.Connect.Success") == 2;
  })) << testing::PrintToString(f.heard);
  ASSERT_TRUE(first->connection()->hasServerCapability32());
  const std::string peer = f.text(f.get(second->toAtom(), "nearID"));
  NetStreamObject* moved = f.stream(first, peer.c_str(), "moved");
  f.call(moved, "attach", {second->toAtom()});
  ASSERT_EQ(moved->coreStream()->m_connection, second->connection());
  EXPECT_EQ(moved->coreStream()->rtmfpFlows(), nullptr) << "the record stays with the first connection's interface";
  // The second connection closes and goes with its streams.
  f.call(second, "close", {});
  ASSERT_TRUE(f.passUntil([&] { return moved->coreStream() == nullptr || moved->coreStream()->m_connection == nullptr; }));
  // The first connection's interface sends, looking for the stream of each
  // message among those it was given.
  for (int i = 0; i < 5; ++i) f.call(first, "call", {f.s("ping"), atom::kNullObject});
  f.passUntil([] { return false; }, std::chrono::milliseconds(300));
}

// A group stream keeps its group through a close: after publishing, its play
// (which closes the publication first) and a later publish go on in the
// group.
TEST(NetStreamRtmfpTest, AClosedGroupStreamPlaysAndPublishesAgain) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* connection = f.connection();
  f.listen(connection);
  f.call(connection, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] { return f.heardEntry("netStatus:NetConnection.Connect.Success"); }))
      << testing::PrintToString(f.heard);
  NetStreamObject* group = f.stream(connection, "G:0100010101020103090e7370656369666965", "group");
  ASSERT_NE(group->coreStream()->rtmfpFlows(), nullptr);
  const auto heardCode = [&](const std::string& code) {
    const std::vector<std::string> lines = f.heardBy("group");
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(code, 0) == 0; });
  };
  f.call(group, "publish", {f.s("cam")});
  ASSERT_TRUE(heardCode("NetStream.Publish.Start")) << testing::PrintToString(f.heard);
  f.call(group, "play", {f.s("cam")});
  EXPECT_FALSE(heardCode("NetStream.Play.Failed")) << testing::PrintToString(f.heard);
  EXPECT_TRUE(heardCode("NetStream.Play.Start")) << testing::PrintToString(f.heard);
  f.passUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_NE(group->coreStream()->rtmfpFlows(), nullptr);
  EXPECT_NE(group->coreStream()->rtmfpFlows()->group.load(), nullptr) << "the posted close took the new member";
  f.call(group, "close", {});
  f.heard.clear();
  f.call(group, "publish", {f.s("cam")});
  EXPECT_TRUE(heardCode("NetStream.Publish.Start")) << testing::PrintToString(f.heard);
}

// The multicast parameters of a group stream are those of its member of the
// group on the connection's RTMFP thread: a getter reads the member's value
// (the defaults first), a setter reaches the member. multicastInfo reports
// the member's figures once it publishes. A stream without a group reads 0
// and keeps nothing.
TEST(NetStreamRtmfpTest, MulticastParametersAndInfoAreTheGroupMembers) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* connection = f.connection();
  f.listen(connection);
  f.call(connection, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] { return f.heardEntry("netStatus:NetConnection.Connect.Success"); }))
      << testing::PrintToString(f.heard);
  NetStreamObject* group = f.stream(connection, "G:0100010101020103090e7370656369666965", "group");
  RTMFPInterface* rtmfp = group->coreStream()->liveRtmfp();
  RtmfpStream* record = group->coreStream()->rtmfpFlows();
  ASSERT_NE(rtmfp, nullptr);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->group.load(), nullptr);
  NetStreamObject* plain = f.stream(connection, "directConnections", "plain");

  struct Case {
    const char* name;
    std::int32_t index;  // the interface's number of the parameter
    double value;
  };
  const Case cases[] = {
      {"multicastPushNeighborLimit", 0, 5},         {"multicastWindowDuration", 1, 12},
      {"multicastRelayMarginDuration", 2, 3.5},     {"multicastAvailabilityUpdatePeriod", 3, 0.25},
      {"multicastFetchPeriod", 4, 6},               {"multicastAvailabilitySendToAll", 5, 1},
  };
  const auto read = [&](NetStreamObject* stream, const char* name) {
    return f.p.core->toNumber(f.get(stream->toAtom(), name));
  };
  for (const Case& c : cases) {
    const Atom value = c.index == 5 ? atom::kTrue : f.p.core->doubleToAtom(c.value);
    EXPECT_EQ(read(group, c.name), rtmfp->netStreamGetMulticastProperty(record, c.index)) << c.name << ": default";
    f.set(group->toAtom(), c.name, value);
    EXPECT_EQ(read(group, c.name), c.value) << c.name;
    EXPECT_EQ(rtmfp->netStreamGetMulticastProperty(record, c.index), c.value) << c.name << ": the member's";
    f.set(plain->toAtom(), c.name, value);
    EXPECT_EQ(read(plain, c.name), 0) << c.name << ": no group";
  }

  EXPECT_EQ(f.get(group->toAtom(), "multicastInfo"), atom::kNullObject) << "neither publishing nor playing";
  f.call(group, "publish", {f.s("cam")});
  const Atom info = f.get(group->toAtom(), "multicastInfo");
  EXPECT_TRUE(f.top->isPlayerClassInstance(info, 148)) << "a NetStreamMulticastInfo";
  EXPECT_EQ(f.p.core->toNumber(f.get(info, "bytesPushedToPeers")), 0);
  EXPECT_EQ(f.get(plain->toAtom(), "multicastInfo"), atom::kNullObject);
}

// A stream of the server on an RTMFP connection: the server gives it the id
// 2, which the connection's first peer stream has as well. The stream's play
// goes on a flow of its own in return association with the server's flow;
// what the server answers, on a flow answering the stream's and on one
// answering the command flow, reaches that stream and not the peer stream.
TEST(NetStreamRtmfpTest, AServerStreamHasItsOwnFlowsAndItsOwnIds) {
  const auto server = makeServer();
  ASSERT_TRUE(server->host.isBound());
  PeerFixture f;
  NetConnectionObject* nc = f.connection();
  f.listen(nc);
  f.call(nc, "connect", {f.s(server->uri().c_str())});
  ASSERT_TRUE(f.passUntil([&] { return f.heardEntry("netStatus:NetConnection.Connect.Success"); }))
      << testing::PrintToString(f.heard);
  NetStreamObject* ofServer = f.stream(nc, "connectToQMS", "server");
  ASSERT_TRUE(f.passUntil([&] { return ofServer->coreStream()->m_streamId == 2; })) << "createStream answered";
  // Made later, the peer stream comes first in the connection's list.
  NetStreamObject* peer = f.stream(nc, std::string(64, 'a').c_str(), "peer");
  ASSERT_EQ(peer->coreStream()->m_streamId, 2u);
  RtmfpStream* record = ofServer->coreStream()->rtmfpFlows();
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->server);
  f.call(ofServer, "play", {f.s("clip")});
  ASSERT_TRUE(f.passUntil([&] { return f.heardBy("server").size() >= 2; })) << testing::PrintToString(f.heard);
  EXPECT_EQ(server->api.playStreamId.load(), 2) << "the play came on the stream's own flow";
  std::vector<std::string> heard = f.heardBy("server");
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Play.Reset", "NetStream.Play.Start"}));
  f.passUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(f.heardBy("peer").empty()) << testing::PrintToString(f.heard);
}

}  // namespace net_stream_rtmfp_test
