// The session's side of receive flows: which new flows it creates and
// offers or rejects by their options, the flows of the group layer, data
// chunks that stop their packet, and the flows told once when a checked
// new far address is taken.
#include <gtest/gtest.h>

#include "net/rtmfp/core/groups_controller.h"
#include "net/rtmfp/crypto/basic_crypto_identity.h"
#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/flow_test_support.h"

namespace {

using rtmfp_test::Bytes;
using rtmfp_test::FlowPair;
using RTMFP::RecvFlow;
using RTMFP::Session;

// An open session from a to b, and packets forged in a's name.
struct SessionFlowPair {
  FlowPair pair;
  RTMFP::SendFlow* opener = pair.openFlow();
  Session* initiator = nullptr;
  Session* responder = nullptr;

  SessionFlowPair() {
    pair.net.runFor(2000);
    initiator = opener->getSession();
    responder = rtmfp_test::SessionPair::sessionsIn(pair.b, Session::S_OPEN)[0];
  }
  ~SessionFlowPair() { opener->release(); }

  void send(const Bytes& chunks) {
    Bytes plain{0x01};
    plain.insert(plain.end(), chunks.begin(), chunks.end());
    const Bytes datagram = rtmfp_test::sealDatagram(&pair.cryptoA, initiator->getSessionKey(0, 0),
                                                    responder->nearSessionId(), plain);
    const sockaddr_in from = pair.a->address();
    pair.b->instance()->onPacket(datagram.data(), std::uint32_t(datagram.size()), &from, sizeof from,
                                 pair.b->interfaceHandle());
  }
};

// A first data chunk: flags, flow id, sequence number, offset, then the
// options (when given, ended by an empty entry) and 4 bytes of data.
Bytes newFlowChunk(std::uint64_t flowId, const Bytes* options, std::uint64_t sequence = 1, std::uint64_t offset = 1) {
  Bytes body{std::uint8_t(options != nullptr ? 0x80 : 0x00)};
  std::uint8_t vlu[10];
  for (std::uint64_t value : {flowId, sequence, offset}) {
    const std::uint32_t used = RTMFPUtil::vluEncode(value, vlu);
    body.insert(body.end(), vlu, vlu + used);
  }
  if (options != nullptr) {
    body.insert(body.end(), options->begin(), options->end());
    body.push_back(0);
  }
  body.insert(body.end(), {1, 2, 3, 4});
  return rtmfp_test::chunk(Session::kChunkData, body);
}

Bytes joinBytes(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(RtmfpSessionFlowsTest, NewFlowsAreOfferedOrRejectedByTheirOptions) {
  const Bytes metadata{4, 0, 'm', 'd', 'x'};
  const Bytes groupMetadata{4, 0, 'G', 'R', 'x'};
  const Bytes mustUnderstand{2, 5, 0};
  const Bytes ignored{3, 0xC6, 0x28, 1};  // type 9000
  const Bytes missingReturn{2, 0x0a, 77};
  struct Case {
    const char* name;
    Bytes options;
    bool hasOptions;
    bool offered;
  };
  const Case cases[] = {
      {"metadata", metadata, true, true},
      {"metadata_and_type_9000", joinBytes({metadata, ignored}), true, true},
      {"type_5_must_be_understood", joinBytes({metadata, mustUnderstand}), true, false},
      {"no_metadata", {}, false, false},
      {"return_flow_that_does_not_exist", joinBytes({metadata, missingReturn}), true, false},
      {"group_flow_without_a_controller", groupMetadata, true, false},
  };
  SessionFlowPair p;
  p.pair.metadata.groupMarks = true;
  std::uint64_t flowId = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t offeredBefore = p.pair.apiB.offered.size();
    const std::int32_t flowsBefore = p.responder->recvFlowCount();
    p.send(newFlowChunk(++flowId, c.hasOptions ? &c.options : nullptr));
    // Every new flow is created, a rejected one to answer with its exception.
    EXPECT_EQ(p.responder->recvFlowCount(), flowsBefore + 1);
    EXPECT_EQ(p.pair.apiB.offered.size(), offeredBefore + (c.offered ? 1 : 0));
  }

  // A next-data chunk first, or an offset beyond the sequence number, ends
  // the packet: the valid chunk behind it is never read.
  const std::int32_t flowsBefore = p.responder->recvFlowCount();
  const Bytes orphanNext = rtmfp_test::chunk(Session::kChunkNextData, {0x00, 9});
  p.send(joinBytes({orphanNext, newFlowChunk(++flowId, &metadata)}));
  p.send(joinBytes({newFlowChunk(++flowId, &metadata, 2, 3), newFlowChunk(++flowId, &metadata)}));
  EXPECT_EQ(p.responder->recvFlowCount(), flowsBefore);
}

// Takes every flow it is given and keeps its messages.
class AcceptingController : public RTMFP::GroupsController {
 public:
  using GroupsController::GroupsController;
  void onRecvFlow(RecvFlow* flow) override {
    ++flows;
    flow->accept(65536, nullptr, RecvFlow::kInOrder);
  }
  void onMessage(RecvFlow*, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    messages.emplace_back(bytes, bytes + length);
  }
  int flows = 0;
  std::vector<Bytes> messages;
};

AcceptingController* gAcceptingController = nullptr;

RTMFP::GroupsController* makeAcceptingController(RTMFP::Instance* instance) {
  gAcceptingController = new AcceptingController(instance);
  return gAcceptingController;
}

TEST(RtmfpSessionFlowsTest, GroupFlowsGoToTheGroupsControllerOrAreRejected) {
  FlowPair pair;
  pair.metadata.groupMarks = true;
  const Bytes message(100, 7);
  RTMFP::SendFlow* early = pair.openFlow("GR-early");
  pair.net.runFor(2000);
  ASSERT_TRUE(early->queueMessage(message.data(), 100, nullptr));
  pair.net.runFor(2000);
  EXPECT_EQ(pair.apiA.sendClosed, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(pair.apiB.offered.empty());

  pair.b->instance()->setGroupsControllerFactory(&makeAcceptingController);
  ASSERT_TRUE(pair.b->instance()->enableGroups());
  RTMFP::SendFlow* group = pair.openFlow("GR-late");
  RTMFP::SendFlow* plain = pair.openFlow("plain");
  ASSERT_TRUE(group->queueMessage(message.data(), 100, nullptr));
  ASSERT_TRUE(plain->queueMessage(message.data(), 100, nullptr));
  pair.net.runFor(2000);
  EXPECT_EQ(gAcceptingController->flows, 1);
  EXPECT_EQ(gAcceptingController->messages, (std::vector<Bytes>{message}));
  EXPECT_EQ(pair.apiB.offered.size(), 1u);
  EXPECT_EQ(pair.apiB.messages.size(), 1u);
  for (RTMFP::SendFlow* flow : {early, group, plain}) flow->release();
  gAcceptingController = nullptr;
}

TEST(RtmfpSessionFlowsTest, FlowsLearnOnceOfACheckedNewFarAddress) {
  FlowPair pair;
  const Bytes message(100, 7);
  RTMFP::SendFlow* out = pair.openFlow();
  pair.net.runFor(2000);
  ASSERT_TRUE(out->queueMessage(message.data(), 100, nullptr));
  pair.net.runFor(1000);
  // b answers on a flow of its own, so that a has a receive flow as well.
  RecvFlow* atB = pair.firstRecvFlow();
  ASSERT_NE(atB, nullptr);
  RTMFP::SendFlow* back = pair.b->instance()->openReturnFlow(atB, const_cast<char*>("back"), nullptr, 65536, 3);
  ASSERT_NE(back, nullptr);
  back->retain();
  ASSERT_TRUE(back->queueMessage(message.data(), 100, nullptr));
  pair.net.runFor(1000);
  ASSERT_EQ(pair.apiA.offered.size(), 1u);

  pair.b->moveTo(11);
  const std::size_t sendsBefore = pair.net.sends().size();
  ASSERT_TRUE(back->queueMessage(message.data(), 100, nullptr));
  pair.net.runFor(3000);
  const rtmfp_test::Address moved(pair.b->address());
  EXPECT_TRUE(out->getSession()->farAddress()->isEqual(&moved));
  EXPECT_EQ(pair.apiA.sendAddressChanges, 1);
  EXPECT_EQ(pair.apiA.recvAddressChanges, 1);
  EXPECT_EQ(pair.apiB.sendAddressChanges + pair.apiB.recvAddressChanges, 0);

  // Everything b sent since it moved, replayed, includes the answer to the
  // check: a number already taken moves nothing and tells nobody again.
  const std::vector<rtmfp_test::VirtualNetwork::Send> sends(pair.net.sends().begin() + long(sendsBefore),
                                                              pair.net.sends().end());
  const sockaddr_in from = pair.b->address();
  for (const auto& send : sends)
    if (send.from == 1)
      pair.a->instance()->onPacket(send.bytes.data(), std::uint32_t(send.bytes.size()), &from, sizeof from,
                                   pair.a->interfaceHandle());
  pair.net.runFor(1000);
  EXPECT_EQ(pair.apiA.sendAddressChanges, 1);
  EXPECT_EQ(pair.apiA.recvAddressChanges, 1);
  out->release();
  back->release();
}

}  // namespace

namespace {

// Takes back the certificates it hands out through the flow, counting them.
class CertificateCopies : public RTMFP::IFarCertificateSource {
 public:
  explicit CertificateCopies(const RTMFP::Flow* flow) : flow_(flow) {}
  RTMFPUtil::Object* copyFarCertificate() const override {
    RTMFPUtil::Object* copy = flow_->copyFarCertificate();
    if (copy != nullptr) ++copies;
    return copy;
  }
  RTMFP::ICryptoAdapter* certificateAdapter() const override { return flow_->certificateAdapter(); }
  mutable int copies = 0;

 private:
  const RTMFP::Flow* flow_;
};

TEST(RtmfpSessionFlowsTest, AnIdentityNamesThePeerAtTheFarEndOfAFlow) {
  FlowPair pair;
  RTMFP::SendFlow* out = pair.openFlow();
  RTMFP::BasicCryptoIdentity identity;
  // Still opening: no certificate yet.
  EXPECT_FALSE(identity.setFromFlow(out));
  EXPECT_FALSE(identity.setFromFlow(nullptr));
  pair.net.runFor(2000);
  CertificateCopies source(out);
  ASSERT_TRUE(identity.setFromFlow(&source));
  EXPECT_EQ(source.copies, 1);
  ASSERT_NE(identity.getPeerIdText(), nullptr);
  EXPECT_STREQ(identity.getPeerIdText(), pair.cryptoB.getIdentityText());
  out->release();
}

}  // namespace
