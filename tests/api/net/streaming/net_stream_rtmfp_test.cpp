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

// The server: answers each client's command flow on a return flow, answers
// "connect", and redirects a hello for a client's peer ID to that client.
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
    static const char kConnect[] = "connect";
    // Type 20 (or 17 with its leading 0), then the AMF0 string "connect".
    const std::uint32_t at = length > 5 && bytes[0] == 17 ? 6 : 5;
    if (length < at + 10 || (bytes[0] != 20 && bytes[0] != 17) || bytes[at] != 2 ||
        std::memcmp(bytes + at + 3, kConnect, 7) != 0)
      return;
    for (Client& client : clients) {
      if (client.flow != flow) continue;
      const Bytes answer = connectAnswer(capabilities);
      client.reply->queueMessage(answer.data(), std::uint32_t(answer.size()), nullptr);
    }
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
  RTMFP::Instance* instance = nullptr;
  bool capabilities = false;
  std::vector<Client> clients;
  int redirects = 0;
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
  std::vector<Atom> servedAtReport;
  auto* closings = f.function([&](Atom, std::int32_t argc, Atom* args) {
    const Atom info = argc > 0 ? f.get(args[0], "info") : atom::kUndefined;
    if (f.text(f.get(info, "code")) != "NetStream.Connect.Closed") return atom::kUndefined;
    closedStreams.push_back(f.get(info, "stream"));
    servedAtReport.push_back(f.get(f.get(publisher->toAtom(), "peerStreams"), "0"));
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
  // The listener still finds the stream among the publisher's peers; it
  // leaves them after the report.
  EXPECT_EQ(servedAtReport[0], admitted);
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

}  // namespace net_stream_rtmfp_test
