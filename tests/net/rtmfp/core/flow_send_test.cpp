// Send flows: fragmenting, acknowledgement forms, close, buffer probes,
// binding to sessions and writable notifications, and a receiver's
// rejection or exception reaching the sender.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "net/rtmfp/util/vlu.h"
#include "tests/net/rtmfp/core/flow_test_support.h"

namespace {

using rtmfp_test::Bytes;
using rtmfp_test::FlowPair;
using RTMFP::SendData;
using RTMFP::SendFlow;

// A flow from a to b bound to its open session.
SendFlow* boundFlow(FlowPair& pair, const char* meta) {
  SendFlow* flow = pair.openFlow(meta);
  EXPECT_NE(flow, nullptr);
  // Opening a flow does not bind it at once. Two seconds of virtual time let the handshake finish,
  // after which getSession answers and messages can be queued.
  pair.net.runFor(2000);
  EXPECT_NE(flow->getSession(), nullptr);
  return flow;
}

// Lists payload length and chunk flags of the fragments still queued, in queue order. nextIndex(0)
// gives the first node, and a result of zero or less ends the walk.
std::vector<std::pair<std::uint32_t, int>> fragmentsOf(const SendFlow* flow) {
  std::vector<std::pair<std::uint32_t, int>> out;
  for (std::int32_t node = flow->queue().nextIndex(0); node > 0; node = flow->queue().nextIndex(node)) {
    const auto* fragment = static_cast<SendData*>(flow->queue().objectAt(node));
    out.emplace_back(fragment->payload.length(), fragment->chunkFlags);
  }
  return out;
}

// The sequence numbers still in the queue. Acknowledged fragments leave it, so the acknowledgement
// tests read their result from here.
std::vector<std::uint64_t> queuedSequences(const SendFlow* flow) {
  std::vector<std::uint64_t> out;
  for (std::int32_t node = flow->queue().nextIndex(0); node > 0; node = flow->queue().nextIndex(node))
    out.push_back(static_cast<SendData*>(flow->queue().objectAt(node))->sequenceNumber);
  return out;
}

// In the flags 0x10 marks a first fragment, 0x30 a middle one, 0x20 a last one and 0x00 a message
// that fits in one fragment.
TEST(RtmfpSendFlowTest, MessagesAreCutToTheFragmentLimit) {
  struct Case {
    const char* metadata;  // "12345678" encodes to 10 bytes of options
    std::uint32_t length;
    std::vector<std::pair<std::uint32_t, int>> fragments;
  };
  // Without options a fragment holds 1164 bytes, so 3000 bytes become 1164 + 1164 + 672. Ten bytes
  // of options take eleven from that limit, which leaves 1153. An empty message still takes one
  // fragment of length 0.
  const Case cases[] = {
      {nullptr, 0, {{0, 0x00}}},
      {nullptr, 1164, {{1164, 0x00}}},
      {nullptr, 1165, {{1164, 0x10}, {1, 0x20}}},
      {nullptr, 3000, {{1164, 0x10}, {1164, 0x30}, {672, 0x20}}},
      {"12345678", 1153, {{1153, 0x00}}},
      {"12345678", 1154, {{1153, 0x10}, {1, 0x20}}},
  };
  for (const Case& c : cases) {
    FlowPair pair;
    SendFlow* flow = boundFlow(pair, c.metadata);
    EXPECT_EQ(flow->options() != nullptr ? flow->options()->length() : 0u, c.metadata != nullptr ? 10u : 0u);
    const Bytes message(c.length, 7);
    ASSERT_TRUE(flow->queueMessage(message.data(), c.length, nullptr));
    EXPECT_EQ(fragmentsOf(flow), c.fragments) << c.length;
    // Numbering starts at 1 and each fragment uses one number, so after three fragments the next
    // number is 4.
    EXPECT_EQ(flow->nextSequenceNumber(), 1 + c.fragments.size());
    flow->release();
  }
}

TEST(RtmfpSendFlowTest, OptionsThatLeaveAFragmentNoRoomAreRefused) {
  struct Case {
    std::uint32_t valueLength;  // one type byte and a two-byte length go with it
    bool added;
    std::uint32_t fragmentPayload;  // of a 3000-byte message queued afterwards
  };
  // The arithmetic of the previous test applies: 1164 - 1099 - 1 leaves 64 bytes of payload, and
  // one more byte of value falls below the least. A refused option must leave no trace, so later
  // fragments keep their full size.
  const Case cases[] = {
      {1096, true, SendFlow::kMinFragmentPayload},  // options of 1099 bytes leave exactly the least payload
      {1097, false, SendFlow::kMaxFragment},
      {1160, false, SendFlow::kMaxFragment},  // 1163 bytes of options would leave none
      {5000, false, SendFlow::kMaxFragment},
  };
  for (const Case& c : cases) {
    FlowPair pair;
    SendFlow* flow = boundFlow(pair, nullptr);
    const Bytes value(c.valueLength, 9);
    EXPECT_EQ(flow->addOption(0x55, value.data(), c.valueLength), c.added) << c.valueLength;
    EXPECT_EQ(flow->options() != nullptr ? flow->options()->length() : 0u, c.added ? c.valueLength + 3 : 0u);
    const Bytes message(3000, 7);
    ASSERT_TRUE(flow->queueMessage(message.data(), 3000, nullptr));
    const auto fragments = fragmentsOf(flow);
    ASSERT_FALSE(fragments.empty());
    EXPECT_EQ(fragments.front().first, c.fragmentPayload) << c.valueLength;
    // Rounds the division up: 3000 bytes make 47 fragments of 64 bytes, or 3 of 1164.
    EXPECT_EQ(fragments.size(), (3000 + c.fragmentPayload - 1) / c.fragmentPayload);
    flow->release();
  }
}

TEST(RtmfpSendFlowTest, RefusesWithoutAnOpenSessionOrBytes) {
  FlowPair pair;
  SendFlow* flow = pair.openFlow();
  const std::uint8_t byte = 1;
  EXPECT_FALSE(flow->queueMessage(&byte, 1, nullptr));  // still unbound
  EXPECT_FALSE(flow->isWritable());
  pair.net.runFor(2000);
  // A null pointer with a nonzero length is refused before a sequence number is used up. A number
  // spent here would leave a gap that the receiver waits for.
  EXPECT_FALSE(flow->queueMessage(nullptr, 1, nullptr));
  EXPECT_EQ(flow->nextSequenceNumber(), 1u);
  EXPECT_TRUE(flow->isWritable());
  flow->release();
}

TEST(RtmfpSendFlowTest, AcknowledgementFormsRemoveWhatTheyName) {
  struct Case {
    int type;
    Bytes rest;
    std::vector<std::uint64_t> remaining;
  };
  // The cumulative number is 10, and 11 counts as missing in both forms. In 0x50 the lowest bit of
  // the first byte stands for 12, so 0x05 names 12 and 14. In 0x51 pairs of counts follow, each
  // one less than its real value: missing numbers, then received ones. {0, 1} means 11 missing and
  // 12 to 13 received; {0, 0, 1, 0} means 11 missing, 12 received, 13 to 14 missing and 15
  // received. In the last case 0x80 announces another byte that is not there, so just the pair
  // before it counts.
  const Case cases[] = {
      {0x50, {0x05}, {11, 13, 15, 16, 17, 18, 19, 20}},
      {0x50, {0xFF}, {11, 20}},
      {0x50, {0xFF, 0x01}, {11}},
      {0x51, {0, 1}, {11, 14, 15, 16, 17, 18, 19, 20}},
      {0x51, {0, 0, 1, 0}, {11, 13, 14, 16, 17, 18, 19, 20}},
      {0x51, {0, 0, 0x80}, {11, 13, 14, 15, 16, 17, 18, 19, 20}},  // a cut tail ends the chunk
  };
  for (const Case& c : cases) {
    FlowPair pair;
    SendFlow* flow = boundFlow(pair, "m");
    // Twenty one-byte messages take the sequence numbers 1 to 20, one fragment each.
    for (std::uint8_t i = 0; i < 20; ++i) flow->queueMessage(&i, 1, nullptr);
    std::uint64_t highest = 0;
    ASSERT_TRUE(flow->onAck(c.type, 8192, 10, c.rest.data(), c.rest.data() + c.rest.size(), &highest));
    EXPECT_EQ(queuedSequences(flow), c.remaining) << c.type << " " << int(c.rest[0]);
    EXPECT_EQ(flow->peerBufferAvailable(), 8192u);
    EXPECT_EQ(flow->forwardBase(), 10u);
    // The options go with the flow's first fragments. Once the far end has acknowledged some, it
    // knows the flow and they are dropped.
    EXPECT_EQ(flow->options(), nullptr);
    flow->release();
  }
}

TEST(RtmfpSendFlowTest, AcknowledgementOfUnsentNumbersChangesNothing) {
  FlowPair pair;
  SendFlow* flow = boundFlow(pair, "m");
  for (std::uint8_t i = 0; i < 3; ++i) flow->queueMessage(&i, 1, nullptr);
  std::uint64_t highest = 0;
  const std::uint8_t rest = 0xFF;
  // Just 1 to 3 were given out, so a cumulative number of 4 is impossible. The whole chunk is
  // refused, including its buffer size of 0, which would otherwise stop the sender.
  EXPECT_FALSE(flow->onAck(0x50, 0, 4, &rest, &rest + 1, &highest));
  EXPECT_EQ(queuedSequences(flow), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(flow->peerBufferAvailable(), SendFlow::kInitialPeerBuffer);
  EXPECT_NE(flow->options(), nullptr);
  flow->release();
}

TEST(RtmfpSendFlowTest, CloseMarksTheLastUnsentFragmentOrAddsAFinalOne) {
  FlowPair pair;
  SendFlow* unsent = boundFlow(pair, "m");
  const std::uint8_t byte = 1;
  unsent->queueMessage(&byte, 1, nullptr);
  // No time has passed since the message was queued, so its fragment can still be changed and
  // takes the final flag 0x01 itself.
  unsent->close();
  EXPECT_EQ(fragmentsOf(unsent), (std::vector<std::pair<std::uint32_t, int>>{{1, 0x01}}));

  SendFlow* sent = pair.openFlow("n");
  pair.net.runFor(100);
  sent->queueMessage(&byte, 1, nullptr);
  pair.net.runFor(5);  // written, not yet acknowledged
  sent->close();
  // A fragment already written can no longer be marked. An empty one follows it with 0x03, final
  // and abandoned, which ends the flow without making a message.
  EXPECT_EQ(fragmentsOf(sent), (std::vector<std::pair<std::uint32_t, int>>{{1, 0x00}, {0, 0x03}}));
  pair.net.runFor(2000);
  // Both finished: every message arrived and both receive flows closed.
  EXPECT_EQ(pair.apiB.messages.size(), 2u);
  // The zeros say that the flows ended by themselves and not because their session closed.
  EXPECT_EQ(pair.apiB.recvClosed, (std::vector<int>{0, 0}));
  EXPECT_TRUE(unsent->isLingering() && sent->isLingering());
  unsent->release();
  sent->release();
}

TEST(RtmfpSendFlowTest, ProbesAReceiverWithoutBufferOnAGrowingSchedule) {
  FlowPair pair;
  pair.apiB.capacity = 0;  // advertises no buffer at all
  SendFlow* flow = boundFlow(pair, "m");
  const std::uint8_t byte = 1;
  // The first message goes out on the buffer a sender assumes before any acknowledgement. The
  // answer then advertises 0, which holds back the second one.
  flow->queueMessage(&byte, 1, nullptr);
  pair.net.runFor(1000);
  flow->queueMessage(&byte, 1, nullptr);  // waits for buffer that never comes
  // The first twelve gaps add up to about 152 s, so 400 s leaves room for several at the 60 s
  // ceiling.
  pair.net.runFor(400000);
  ASSERT_NE(flow->getSession(), nullptr);
  // The far end's session key reads what a sent.
  const auto responders = rtmfp_test::SessionPair::sessionsIn(pair.b, RTMFP::Session::S_OPEN);
  ASSERT_EQ(responders.size(), 1u);
  std::vector<std::uint64_t> probes;
  for (const auto& send : pair.net.sends()) {
    if (send.from != 0) continue;
    // Packets that do not open under this key, such as those of the handshake, are passed over.
    auto packet = rtmfp_test::openDatagram(&pair.cryptoB, responders[0]->getSessionKey(0, 0), send.bytes);
    if (packet && packet->has(RTMFP::Session::kChunkBufferProbe)) probes.push_back(send.time);
  }
  std::vector<std::uint64_t> gaps;
  for (std::size_t i = 1; i < probes.size(); ++i) gaps.push_back(probes[i] - probes[i - 1]);
  std::vector<std::uint64_t> expected;
  // Each interval is cut to whole milliseconds before it grows again: 1414 * 1.414 = 1999.4 gives
  // 1999, and that gives 2826. The thirteenth would be 63822 and is held at 60000.
  for (std::uint32_t interval = 1000; expected.size() < gaps.size();) {
    expected.push_back(interval);
    interval = std::min<std::uint32_t>(std::uint32_t(interval * 1.414), 60000);
  }
  // This has to stop the test on failure, as the next line reads five gaps by iterator.
  ASSERT_GE(gaps.size(), 12u);
  EXPECT_EQ(std::vector(gaps.begin(), gaps.begin() + 5), (std::vector<std::uint64_t>{1000, 1414, 1999, 2826, 3995}));
  EXPECT_EQ(gaps, expected);
  EXPECT_EQ(gaps.back(), 60000u);
  EXPECT_EQ(pair.apiB.messages.size(), 1u);
  flow->release();
}

TEST(RtmfpSendFlowBindingTest, CandidateAddressesStartOneStepApart) {
  FlowPair pair;
  sockaddr_in far[3] = {};
  const sockaddr* addresses[3];
  for (int i = 0; i < 3; ++i) {
    far[i] = pair.b->address();
    far[i].sin_addr.s_addr = htonl(0x0A000007 + i);  // nobody there
    addresses[i] = reinterpret_cast<const sockaddr*>(&far[i]);
  }
  const Bytes wanted = rtmfp_test::discriminatorOf(&pair.cryptoB);
  // The flow is not retained here, so the test does not touch it again once the network has run.
  SendFlow* flow = pair.a->instance()->openFlowToDiscriminator(addresses, 3, 500, wanted.data(),
                                                              std::uint32_t(wanted.size()), nullptr, nullptr, 0, 0);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(pair.a->instance()->waitingSendFlowCount(), 1);
  pair.net.runFor(2000);
  // The largest value marks a candidate that has not been sent to yet, since 0 is a valid send
  // time.
  std::vector<std::uint64_t> firstHello(3, ~0ull);
  for (const auto& send : pair.net.sends())
    for (int i = 0; i < 3; ++i)
      if (send.to.sin_addr.s_addr == far[i].sin_addr.s_addr && firstHello[i] == ~0ull) firstHello[i] = send.time;
  EXPECT_EQ(firstHello, (std::vector<std::uint64_t>{0, 500, 1000}));
  EXPECT_EQ(pair.a->instance()->sessionCount(), 1);  // one session to the discriminator
}

TEST(RtmfpSendFlowBindingTest, AFlowFailsWhenEveryCandidateFails) {
  FlowPair pair;
  sockaddr_in nowhere = pair.b->address();
  nowhere.sin_addr.s_addr = htonl(0x0A000009);
  const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&nowhere)};
  SendFlow* flow = pair.a->instance()->openFlowToDiscriminator(addresses, 1, 0, nullptr, 0, nullptr, nullptr, 0, 0);
  EXPECT_EQ(flow, nullptr);  // no discriminator
  const std::uint8_t peer[] = {1, 2, 3};
  flow = pair.a->instance()->openFlowToDiscriminator(addresses, 1, 0, peer, 3, nullptr, nullptr, 0, 0);
  ASSERT_NE(flow, nullptr);
  // Keeps the flow alive past its failure, so that its state can still be read below.
  flow->retain();
  pair.net.runFor(100000);  // the opening limit ends the session
  EXPECT_FALSE(flow->isOpen());
  EXPECT_EQ(pair.apiA.sendClosed, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(pair.a->instance()->waitingSendFlowCount(), 0);
  flow->release();
}

TEST(RtmfpSendFlowBindingTest, OpenOperationsRefuseBadArgumentsLongMetadataAndUnopenedSessions) {
  FlowPair pair;
  RTMFP::Instance* instance = pair.a->instance();
  const sockaddr_in to = pair.b->address();
  const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
  const Bytes wanted = rtmfp_test::discriminatorOf(&pair.cryptoB);
  // The two texts sit on either side of the limit: the longest one is accepted and one more byte
  // is refused.
  const std::string longest(RTMFP::Instance::kMaxMetadataLength, 'm');
  const std::string tooLong(RTMFP::Instance::kMaxMetadataLength + 1, 'm');
  auto open = [&](const sockaddr* const* list, const std::string& metadata) {
    return instance->openFlowToDiscriminator(list, 1, 0, wanted.data(), std::uint32_t(wanted.size()),
                                             const_cast<char*>(metadata.c_str()), nullptr, 0, 0);
  };
  EXPECT_EQ(open(nullptr, "m"), nullptr);  // a count without addresses
  EXPECT_EQ(instance->openFlowToIdentity(nullptr, 1, 0, nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(open(addresses, tooLong), nullptr);
  SendFlow* flow = open(addresses, longest);
  ASSERT_NE(flow, nullptr);
  flow->retain();
  EXPECT_EQ(instance->waitingSendFlowCount(), 1);

  pair.net.runFor(2000);
  // The far end creates its receive flow when the first data arrives, so a message has to go
  // through before there is one to answer on.
  const Bytes message(10, 1);
  ASSERT_TRUE(flow->queueMessage(message.data(), 10, nullptr));
  pair.net.runFor(1000);
  RTMFP::RecvFlow* atB = pair.firstRecvFlow();
  ASSERT_NE(atB, nullptr);
  EXPECT_EQ(instance->openReturnFlow(nullptr, nullptr, nullptr, 0, 0), nullptr);
  // Another instance's receive flow is refused.
  EXPECT_EQ(instance->openReturnFlow(atB, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(pair.b->instance()->openReturnFlow(atB, const_cast<char*>(tooLong.c_str()), nullptr, 0, 0), nullptr);
  EXPECT_NE(pair.b->instance()->openReturnFlow(atB, nullptr, nullptr, 0, 0), nullptr);
  // A return flow needs the receive flow's session open; the flow is held
  // here, as its session lets it go.
  atB->retain();
  atB->getSession()->close(RTMFP::Session::CLOSE_NORMAL);
  EXPECT_EQ(pair.b->instance()->openReturnFlow(atB, nullptr, nullptr, 0, 0), nullptr);
  atB->release();

  instance->shutdown();
  EXPECT_EQ(open(addresses, "m"), nullptr);
  flow->release();
}

TEST(RtmfpSendFlowBindingTest, WritableIsReportedOnlyFromTheWorkItem) {
  FlowPair pair;
  int calls = 0;
  // Answering true asks to be called again. Calls one and two do so and the third answers false,
  // which ends the series at 3.
  pair.apiA.writable = [&](SendFlow*) { return ++calls < 3; };
  SendFlow* flow = pair.openFlow();
  pair.apiA.insideNotify = true;
  flow->notifyWhenWritable();  // unbound: nothing yet
  pair.apiA.insideNotify = false;
  pair.net.runFor(2000);
  EXPECT_EQ(calls, 3);  // called while it answered true
  // While this flag is set the adapter counts callbacks as made from inside notifyWhenWritable.
  // That count has to stay 0, since an application may hold state that a nested call would upset.
  pair.apiA.insideNotify = true;
  flow->notifyWhenWritable();
  pair.apiA.insideNotify = false;
  EXPECT_EQ(calls, 3);
  pair.net.runFor(10);
  // The fourth call answers false at once, so the new request brings exactly one.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(pair.apiA.callsInsideNotify, 0);
  flow->release();
}

TEST(RtmfpSendFlowBindingTest, TheReceiversRejectionOrExceptionCodeReachesTheSender) {
  struct Case {
    bool accept;
    std::uint32_t code;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 42}}) {
    FlowPair pair;
    pair.apiB.accept = c.accept;
    // Closes the flow from inside its own delivery callback. When the flow is rejected no message
    // arrives and this does not run, so the code 0 comes from the rejection itself.
    pair.apiB.onEachMessage = [&](RTMFP::RecvFlow* flow) { flow->closeWithException(c.code); };
    SendFlow* flow = boundFlow(pair, "m");
    Bytes message(5000, 1);
    for (int i = 0; i < 3; ++i) flow->queueMessage(message.data(), 5000, nullptr);
    pair.net.runFor(5000);
    EXPECT_EQ(pair.apiA.sendClosed, (std::vector<std::uint64_t>{c.code}));
    EXPECT_FALSE(flow->isOpen());
    // The exception is raised during the first message, so the other two are not delivered
    // although they were queued before it.
    EXPECT_EQ(pair.apiB.messages.size(), c.accept ? 1u : 0u);
    // Everything was given up and the receiver learnt of the end.
    EXPECT_EQ(flow->getBufferedSize(), 0u);
    flow->release();
  }
}

}  // namespace
