// Messages of a connection over RTMFP flows, against a server endpoint of
// the core on loopback UDP: the command flow and a call's result, the
// slots and priorities of a stream's flows with their synchronisation, the
// keepalive event, short and other user control events, timestamps before
// the time base, and the hex text of bytes.
#include <gtest/gtest.h>

#include <mutex>

#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/app/sprax_groups.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/core/virtual_network.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The server: accepts every flow, answers the command flow with a return
// flow of stream 0, and answers each command with a "_result" command.
class ServerApi : public RTMFP::IAPIAdapter {
 public:
  // One entry per accepted flow, in order of arrival. The flow pointer is borrowed; it identifies
  // the log and lets openBack answer that flow.
  struct FlowLog {
    RTMFP::RecvFlow* flow;
    std::uint32_t streamId;
    std::vector<Bytes> messages;
  };
  void onRecvFlow(RTMFP::RecvFlow* flow) override {
    // 99 is used by no stream in these tests, so a flow whose metadata gives no id is not mistaken
    // for the command flow, id 0.
    std::uint32_t id = 99;
    const auto* metadata = static_cast<const RTMFP::RTMPMetadata*>(flow->getMetadata());
    if (metadata != nullptr) metadata->streamId(&id);
    flow->accept(1 << 20, nullptr, RTMFP::RecvFlow::kInOrder);
    std::lock_guard<std::mutex> hold(lock);
    flows.push_back({flow, id, {}});
    // Just the first flow of stream 0 is answered. Once reply is set, later flows of that id are
    // logged and nothing more.
    if (id == 0 && reply == nullptr) {
      auto* back = new RTMFP::RTMPMetadata(0, 0);
      reply = flow->getSession() != nullptr ? instance->openReturnFlow(flow, back, nullptr, 1 << 20, 7) : nullptr;
      back->release();
      if (reply != nullptr) {
        // This reference keeps the flow for onMessage and sendBack, long after this callback has
        // returned. The destructor of Server gives it up.
        reply->retain();
        reply->setReturnAssociation(flow);
      }
    }
  }
  void onMessage(RTMFP::RecvFlow* flow, void*, const std::uint8_t* bytes, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    // The test's thread reads the logs through messagesOf while messages still arrive, so the
    // bytes are copied in under the lock.
    std::lock_guard<std::mutex> hold(lock);
    for (FlowLog& log : flows)
      if (log.flow == flow) log.messages.emplace_back(bytes, bytes + length);
    // A message on the wire is a type byte, four timestamp bytes and the body, so a command has at
    // least five bytes. Stream flows carry type 20 too: a "play" is answered just like a
    // "connect", which later counts of received messages depend on.
    if (length >= 5 && bytes[0] == 20 && reply != nullptr) {
      // After type 20 and a zero timestamp comes an AMF0 string: marker 2, the length 7 in two
      // bytes, then the text.
      const std::uint8_t result[] = {20, 0, 0, 0, 0, 2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't'};
      reply->queueMessage(result, sizeof result, nullptr);
    }
  }
  // The log of the flow of a stream id whose first message has this type.
  std::vector<Bytes> messagesOf(std::uint32_t streamId, std::uint8_t firstType) {
    std::lock_guard<std::mutex> hold(lock);
    // The type tells apart several flows of one stream. Flows without a message are passed over
    // before messages[0] is read, and the caller gets a copy it can examine without the lock.
    for (const FlowLog& log : flows)
      if (log.streamId == streamId && !log.messages.empty() && log.messages[0][0] == firstType) return log.messages;
    return {};
  }
  std::size_t flowCount() {
    std::lock_guard<std::mutex> hold(lock);
    return flows.size();
  }

  // Guards flows, which the test's thread reads. The pointers instance and reply are used in
  // callbacks and posted tasks instead.
  std::mutex lock;
  std::vector<FlowLog> flows;
  RTMFP::Instance* instance = nullptr;
  RTMFP::SendFlow* reply = nullptr;
};

struct Server {
  // Before the host: its last tasks use them.
  std::vector<RTMFP::SendFlow*> opened;  // the server's thread only
  ServerApi api;
  RTMFP::BasicCryptoAdapter crypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter metadata{true};
  rtmfp_test::UdpHost host{&api, &crypto, &metadata};
  Server() {
    host.start();
    // The callbacks read the instance, so it is stored by a task on the host and not from the
    // constructor's own thread.
    host.post([this](RTMFP::Instance* instance, std::int32_t) { api.instance = instance; });
  }
  ~Server() {
    // The flows are closed and released by a posted task, as they were opened and used there. The
    // task finds the members still alive because the host, declared last, is destroyed first.
    host.post([this](RTMFP::Instance*, std::int32_t) {
      if (api.reply != nullptr) api.reply->release();
      // Cleared so that a command arriving after this task finds no reply flow and goes unanswered
      // instead of using a released one.
      api.reply = nullptr;
      for (RTMFP::SendFlow* flow : opened) {
        flow->close();
        flow->release();
      }
      opened.clear();
    });
  }
  // Sends a message on the server's return flow (its thread).
  void sendBack(Bytes message) {
    // The message is captured by value because the task runs after this call has returned. Without
    // a return flow the message is silently dropped, so a test first waits for an answer from the
    // server.
    host.post([this, message](RTMFP::Instance*, std::int32_t) {
      if (api.reply != nullptr) api.reply->queueMessage(message.data(), std::uint32_t(message.size()), nullptr);
    });
  }
  // Opens a flow of stream id `streamId` in return association with the
  // first flow the client opened for stream `answering`, and sends the
  // messages on it (its thread).
  void openBack(std::uint32_t answering, std::uint32_t streamId, std::vector<Bytes> messages) {
    host.post([this, answering, streamId, messages](RTMFP::Instance* instance, std::int32_t) {
      RTMFP::RecvFlow* to = nullptr;
      {
        // The lock covers the search alone. Logs are kept in order of arrival, so the first match
        // is the earliest flow of that stream.
        std::lock_guard<std::mutex> hold(api.lock);
        for (const ServerApi::FlowLog& log : api.flows)
          if (to == nullptr && log.streamId == answering) to = log.flow;
      }
      // With no such flow nothing is sent and no error is reported; the test then fails on its
      // wait for the messages.
      if (to == nullptr) return;
      auto* metadata = new RTMFP::RTMPMetadata(0, streamId);
      RTMFP::SendFlow* flow = instance->openReturnFlow(to, metadata, nullptr, 1 << 20, 5);
      metadata->release();
      if (flow == nullptr) return;
      // The flow has to outlive this task: it stays in opened until the destructor closes and
      // releases it.
      flow->retain();
      flow->setReturnAssociation(to);
      for (const Bytes& message : messages) flow->queueMessage(message.data(), std::uint32_t(message.size()), nullptr);
      opened.push_back(flow);
    });
  }
  // Runs f on the server's thread and waits for it.
  template <typename F>
  void onServer(F f) {
    // These locals may be captured by reference, f included, because the function does not return
    // before the task has set done.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    host.post([&](RTMFP::Instance*, std::int32_t) {
      f();
      // Setting done and notifying both happen under the lock. Otherwise the waiter could wake
      // early, return and destroy the condition variable while notify_all is still using it.
      std::lock_guard<std::mutex> hold(doneLock);
      done = true;
      doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> hold(doneLock);
    // The predicate covers a task that finished before the wait began, as well as spurious
    // wakeups.
    doneSignal.wait(hold, [&] { return done; });
  }
};

// Messages the engine would write, pulled by the interface's send pump.
struct Outbox {
  // Guards the queue, which push fills on the test's thread and pump empties when the interface
  // calls it.
  std::mutex lock;
  std::vector<std::pair<VLMessage*, RtmfpStream*>> queue;
  RTMFPInterface* rtmfp = nullptr;
  // The timestamp is in milliseconds before the time base is taken off. The queue owns the message
  // from here until pump deletes it, and a null stream is used for commands of the connection
  // itself.
  void push(std::uint8_t type, std::uint32_t timestamp, std::uint32_t streamId, Bytes body, RtmfpStream* stream) {
    VLMessage* message = VLMessage::create(std::uint32_t(body.size()));
    message->setType(type);
    message->setTimestamp(timestamp);
    message->setStreamId(streamId);
    EXPECT_TRUE(message->append(body.data(), std::uint32_t(body.size())));
    {
      std::lock_guard<std::mutex> hold(lock);
      queue.emplace_back(message, stream);
    }
    // Called after the lock is released, so that a pump woken at once does not block on it.
    rtmfp->wakeSender();
  }
  // Sends at most one message per call, oldest first. True means that one was taken and there may
  // be more; false means that the queue was empty.
  bool pump() {
    std::pair<VLMessage*, RtmfpStream*> next{nullptr, nullptr};
    {
      std::lock_guard<std::mutex> hold(lock);
      if (queue.empty()) return false;
      next = queue.front();
      queue.erase(queue.begin());
    }
    // The message is out of the queue by now, so it is sent without the lock and push need not
    // wait. It is deleted afterwards whatever sendMessage returns.
    rtmfp->flows().sendMessage(*next.first, next.second);
    VLMessage::deleteMessage(next.first);
    return true;
  }
};

// Polls every 10 ms on the calling thread. The condition is evaluated again for the result after
// the loop ends, so it should stay true once it has become so, and it must do its own locking.
template <typename Done>
bool eventually(Done done, int ms = 5000) {
  for (int waited = 0; waited < ms && !done(); waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(RtmfpFlowsTest, HexEncodesBytesInLowercase) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // 0x00 and 0x0f show that a byte below 16 keeps its leading zero.
  EXPECT_EQ(hexEncode(bytes, 4), "000fa5ff");
  EXPECT_EQ(hexEncode(bytes, 0), "");
}

TEST(RtmfpFlowsTest, SlotsPrioritiesAndSynchronisationOfAStream) {
  // 0x28 and 0x29 are 8 and 9 with the bit 0x20 set and must share their slots. Types 18 and 20
  // share slot 2, so data and commands of a stream keep their order on one flow.
  struct Row {
    std::uint8_t type;
    std::int32_t slot;
    std::int32_t priority;
  } table[] = {{8, 0, 6}, {0x28, 0, 6}, {9, 1, 4}, {0x29, 1, 4}, {23, 3, 3}, {20, 2, 5}, {18, 2, 5}};
  for (const Row& row : table) {
    EXPECT_EQ(RtmfpFlows::slotOf(row.type), row.slot) << int(row.type);
    EXPECT_EQ(RtmfpFlows::priorityOf(row.slot, false), row.priority) << int(row.type);
  }
  // The second argument lifts slot 2 from 5 to 7, above the 6 of slot 0.
  EXPECT_EQ(RtmfpFlows::priorityOf(2, true), 7);
}

// A peer opening stream flows without end on the virtual switch: the
// flows no stream claims yet are kept only up to a limit, the rest closed.
TEST(RtmfpFlowsTest, FlowsNoStreamClaimsAreKeptOnlyUpToALimit) {
  struct PeerApi : RTMFP::IAPIAdapter {
    // The message goes out when the flow becomes writable: type 20, a zero timestamp and one byte
    // of body.
    bool onSendFlowWritable(RTMFP::SendFlow* flow, void*) override {
      const std::uint8_t message[] = {20, 0, 0, 0, 0, 5};
      flow->queueMessage(message, sizeof message, nullptr);
      return false;
    }
    std::vector<std::uint64_t> closed;
    void onSendFlowClosed(RTMFP::SendFlow*, void*, std::uint64_t code) override { closed.push_back(code); }
  } peerApi;
  RTMFP::BasicCryptoAdapter peerCrypto{true, nullptr, nullptr};
  RTMFP::BasicCryptoAdapter localCrypto{true, nullptr, nullptr};
  RTMFP::RTMPMetadataAdapter peerMetadata{true};
  RTMFP::RTMPMetadataAdapter localMetadata{true};
  // This interface is neither attached nor opened. The flows object needs an owner, and here it
  // serves the virtual host directly as its adapter.
  RTMFPInterface owner;
  RtmfpFlows flows(&owner);
  // After the adapters: the switch and its instances go first.
  rtmfp_test::VirtualNetwork net{1, {}};
  rtmfp_test::VirtualHost* peer = net.addHost();
  rtmfp_test::VirtualHost* local = net.addHost();
  peer->start(&peerApi, &peerCrypto, &peerMetadata);
  local->start(&flows, &localCrypto, &localMetadata);
  // The peer asks for the endpoint by the discriminator of its crypto adapter, so the flows go to
  // the local host and not merely to an address.
  const std::vector<std::uint8_t> wanted = rtmfp_test::discriminatorOf(&localCrypto);
  const sockaddr_in to = local->address();
  const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
  // Opening exactly 40 above the limit lets the test check both numbers: what is kept and what is
  // refused.
  const std::int32_t opened = RtmfpFlows::kMaxUnclaimedFlows + 40;
  std::vector<RTMFP::SendFlow*> sent;
  for (std::int32_t i = 0; i < opened; ++i) {
    // No stream was added to flows, so none can claim id 5 and the incoming flows count as
    // unclaimed.
    auto* metadata = new RTMFP::RTMPMetadata(0, 5);
    RTMFP::SendFlow* flow = peer->instance()->openFlowToDiscriminator(
        addresses, 1, 500, wanted.data(), std::uint32_t(wanted.size()), metadata, nullptr, 1 << 16, 5);
    metadata->release();
    ASSERT_NE(flow, nullptr);
    // Held until the end of the test, since a refused flow is closed while the others are still in
    // use.
    flow->retain();
    flow->notifyWhenWritable();
    sent.push_back(flow);
  }
  // Stops as soon as 40 closings have been seen, and after 200 steps at the latest, so a missing
  // refusal fails the test instead of hanging it.
  for (int step = 0; step < 200 && peerApi.closed.size() < 40; ++step) net.runFor(50);
  EXPECT_EQ(flows.unclaimedFlowCount(), RtmfpFlows::kMaxUnclaimedFlows);
  EXPECT_EQ(peerApi.closed.size(), 40u) << "the flows beyond the limit are refused";
  // The kept flows are closed while the network still exists; net is declared after flows and
  // therefore destroyed before it.
  flows.closeAll();
  for (RTMFP::SendFlow* flow : sent) flow->release();
}

TEST(RtmfpFlowsTest, CarriesACallAndAStreamToAServerEndpoint) {
  Server server;
  ASSERT_TRUE(server.host.isBound());
  // sin_port is in network byte order, while the URI and the loop need the number in host order.
  const int port = ntohs(server.host.address().sin_port);
  rtmfp_test::RecordingHost host;
  Outbox outbox;
  // The pump is set before the interface is attached, so it is there when the loop first asks for
  // messages.
  host.pump = [&] { return outbox.pump(); };
  RTMFPInterface rtmfp;
  outbox.rtmfp = &rtmfp;
  rtmfp.attach(&host);
  const std::string uri = "rtmfp://127.0.0.1:" + std::to_string(port) + "/app";
  rtmfp_test::LoopThread loop(rtmfp, "127.0.0.1", port, uri.c_str());
  ASSERT_EQ(loop.opened, 1);
  ASSERT_TRUE(eventually([&] { return host.ready.load() == 1; })) << "the command flow becomes writable";

  // A call reaches the server; its result comes back.
  outbox.push(20, 0, 0, {2, 0, 4, 'c', 'a', 'l', 'l'}, nullptr);
  const bool gotResult = host.waitFor([&] { return !host.received.empty(); });
  ASSERT_TRUE(gotResult);
  {
    std::lock_guard<std::mutex> hold(host.lock);
    EXPECT_EQ(host.received[0].type, 20);
    EXPECT_EQ(host.received[0].streamId, 0u);
    // The type and the timestamp have been taken off the front and are reported apart from the
    // body.
    EXPECT_EQ(host.received[0].body, (Bytes{2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't'}));
  }

  // A stream: audio opens slot 0, video slot 1 and one synchronisation on both.
  RtmfpStream stream;
  stream.streamId = 1;
  // The time base is in seconds: 10.0 takes 10000 off a timestamp in milliseconds.
  stream.timeBase = 10.0;
  rtmfp.callOnLoopThread([](void* s) {}, nullptr);
  // callOnLoopThread takes a plain function and one pointer, so whatever the function needs
  // travels in a struct. The same one serves to remove the stream at the end.
  struct Add {
    RTMFPInterface* rtmfp;
    RtmfpStream* stream;
  } add{&rtmfp, &stream};
  rtmfp.callOnLoopThread([](void* a) { static_cast<Add*>(a)->rtmfp->flows().addStream(static_cast<Add*>(a)->stream); },
                         &add);
  // The audio is seen to arrive before video is pushed, so slot 0 is already open when slot 1
  // opens and the barrier has two flows to join.
  outbox.push(8, 10000, 1, {0xaf, 1}, &stream);
  ASSERT_TRUE(eventually([&] { return !server.api.messagesOf(1, 8).empty(); }));
  outbox.push(9, 5000, 1, {0x17, 1}, &stream);
  outbox.push(23, 10001, 1, {1}, &stream);
  // The video flow is found by type 4 because the barrier precedes its first video message. On the
  // audio flow, which was open earlier, the barrier is the second message.
  ASSERT_TRUE(eventually([&] { return server.api.messagesOf(1, 4).size() >= 2 && server.api.messagesOf(1, 8).size() >= 2; }));
  struct Priorities {
    RtmfpStream* stream;
    // -1 marks a slot without a flow, so slot 2 can be shown to be unopened.
    std::int32_t value[4] = {-1, -1, -1, -1};
  } priorities{&stream};
  ASSERT_TRUE(eventually([&] {
    // The slots belong to the loop's thread and are read there. Slot 3 is the one waited for
    // because its message was pushed last.
    rtmfp.callOnLoopThread(
        [](void* p) {
          auto* pr = static_cast<Priorities*>(p);
          for (int i = 0; i < 4; ++i)
            if (pr->stream->slots[i].flow != nullptr) pr->value[i] = pr->stream->slots[i].flow->priority();
        },
        &priorities);
    return priorities.value[3] != -1;
  }));
  EXPECT_EQ(priorities.value[0], 6);
  EXPECT_EQ(priorities.value[1], 4);
  EXPECT_EQ(priorities.value[2], -1) << "no command on the stream yet";
  EXPECT_EQ(priorities.value[3], 3);
  const std::vector<Bytes> audio = server.api.messagesOf(1, 8);
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[0], (Bytes{8, 0, 0, 0, 0, 0xaf, 1})) << "the time base is taken off";
  const Bytes sync = audio[1];
  // One type byte, four of timestamp, two of event type 0x0022, four for the barrier's number and
  // four for the count of flows. The number is not fixed here; it just has to match on both flows.
  ASSERT_EQ(sync.size(), 15u);
  EXPECT_EQ(Bytes(sync.begin(), sync.begin() + 7), (Bytes{4, 0, 0, 0, 0, 0, 0x22}));
  // The count is 2, for the audio and the video flow.
  EXPECT_EQ(Bytes(sync.begin() + 11, sync.end()), (Bytes{0, 0, 0, 2}));
  const std::vector<Bytes> video = server.api.messagesOf(1, 4);
  ASSERT_GE(video.size(), 2u);
  EXPECT_EQ(video[0], sync) << "the same barrier on both flows";
  // The difference is -5000, which in 32 bits is 0xffffec78.
  EXPECT_EQ(video[1], (Bytes{9, 0xff, 0xff, 0xec, 0x78, 0x17, 1})) << "5000 - 10000 wraps";

  // The stream's settings decide what goes partially reliably: AVC and
  // Sorenson video without videoReliable, data and type 23 without
  // dataReliable, each expiring after max(RTO, 1000 ms) and never resent.
  struct Case {
    std::uint8_t type;
    // For video the low four bits of the first byte name the codec: 0x17 gives 7, AVC, and 0x22
    // gives 2, Sorenson. 0x14 gives 4, which is neither, so it stays reliable even with
    // videoReliable off.
    std::uint8_t first;
    bool videoReliable;
    bool dataReliable;
    bool partial;
  };
  struct Lifetimes {
    RTMFPInterface* rtmfp;
    RtmfpStream* stream;
    std::vector<Case> cases;
    // Filled in the order of the cases, one entry for each, as is rto. An empty entry means that
    // no queued message was found.
    std::vector<std::vector<std::int32_t>> limits;
    std::vector<std::uint32_t> rto;
  } lifetimes{&rtmfp,
              &stream,
              {{9, 0x17, false, true, true},
               {9, 0x22, false, true, true},
               {9, 0x14, false, false, false},
               {9, 0x17, true, false, false},
               {23, 1, true, false, true},
               {18, 2, true, false, true},
               {18, 2, true, true, false},
               {8, 0xaf, false, false, false}}};
  rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* l = static_cast<Lifetimes*>(argument);
        // The cases run within a single task on the loop's thread, so the loop does no other work
        // between sendMessage and the look at the queue, and its last entry is the message just
        // sent.
        for (const Case& c : l->cases) {
          l->stream->videoReliable.store(c.videoReliable);
          l->stream->dataReliable.store(c.dataReliable);
          VLMessage* message = VLMessage::create(2);
          message->setType(c.type);
          message->setTimestamp(10500);
          message->setStreamId(1);
          const std::uint8_t body[] = {c.first, 1};
          EXPECT_TRUE(message->append(body, 2));
          EXPECT_EQ(l->rtmfp->flows().sendMessage(*message, l->stream), 1);
          VLMessage::deleteMessage(message);
          RTMFP::SendFlow* flow = l->stream->slots[RtmfpFlows::slotOf(c.type)].flow;
          const auto* last = flow != nullptr ? static_cast<const RTMFP::SendData*>(flow->queue().last()) : nullptr;
          // The limits are copied at once, because the queue entry need not exist any more when
          // the test's thread compares them.
          l->limits.push_back(last != nullptr ? std::vector<std::int32_t>{last->lifetime->limits[0], last->lifetime->limits[1]}
                                              : std::vector<std::int32_t>{});
          // The timeout can change while the test runs, so it is recorded with each message and
          // the expectation is worked out from the same value.
          l->rto.push_back(flow != nullptr ? flow->getSessionRTO() : 0);
        }
      },
      &lifetimes);
  // The loop below indexes limits and rto by case, so the sizes must agree before it starts.
  ASSERT_EQ(lifetimes.limits.size(), lifetimes.cases.size());
  for (std::size_t i = 0; i < lifetimes.cases.size(); ++i) {
    const Case& c = lifetimes.cases[i];
    // A timeout of 400 gives 1000 and one of 1500 stays 1500. Reliable messages keep -2 in both
    // limits.
    const std::vector<std::int32_t> expected =
        c.partial ? std::vector<std::int32_t>{std::int32_t(std::max<std::uint32_t>(lifetimes.rto[i], 1000)), -1}
                  : std::vector<std::int32_t>{-2, -2};
    EXPECT_EQ(lifetimes.limits[i], expected) << "case " << i;
  }
  stream.videoReliable.store(true);
  stream.dataReliable.store(true);

  // The server's keepalive periods are clamped; short barriers are
  // dropped; other user control events are delivered.
  server.sendBack({4, 0, 0, 0, 0, 0, 0x29, 0, 0, 0x03, 0xe8, 0, 0x0d, 0xbb, 0xa0});
  // This barrier has its number but lacks the four bytes of the count, which the complete one
  // above had.
  server.sendBack({4, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 1});
  server.sendBack({4, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 1});
  ASSERT_TRUE(host.waitFor([&] { return host.received.size() >= 2; }));
  // The pause gives a message that should have been swallowed time to turn up, so the count of
  // exactly two, the call's result and event 6, means something.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> hold(host.lock);
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(host.received[1].type, 4);
    EXPECT_EQ(host.received[1].body, (Bytes{0, 0x06, 0, 0, 0, 1}));
  }
  struct Keepalive {
    RTMFPInterface* rtmfp;
    std::uint32_t server = 0;
    std::uint32_t peer = 0;
  } keepalive{&rtmfp};
  rtmfp.callOnLoopThread(
      [](void* k) {
        auto* ka = static_cast<Keepalive*>(k);
        // The two periods end up in different places: the server's in the flows object, the peers'
        // as the default of the instance.
        ka->server = ka->rtmfp->flows().serverKeepalive();
        ka->peer = ka->rtmfp->instance()->defaultKeepalivePeriod();
      },
      &keepalive);
  EXPECT_EQ(keepalive.server, 5000u);
  EXPECT_EQ(keepalive.peer, 300000u);
  // The stream is a local of the test and is destroyed before the interface, so the flows must let
  // go of it first.
  rtmfp.callOnLoopThread([](void* a) { static_cast<Add*>(a)->rtmfp->flows().removeStream(static_cast<Add*>(a)->stream); },
                         &add);
  EXPECT_TRUE(rtmfp.closeAndWait(5000));
}

// A stream of the server has flows of its own, in return association with
// the server's flow and named by the id the server gave; that id may be a
// local peer stream's too, and what the server sends for it (on flows that
// answer the stream's, or on flows that answer the command flow) reaches
// only the server's stream.
TEST(RtmfpFlowsTest, AServerStreamHasItsOwnFlowsAndDoesNotMixWithAPeerStreamOfItsId) {
  Server server;
  ASSERT_TRUE(server.host.isBound());
  const int port = ntohs(server.host.address().sin_port);
  rtmfp_test::RecordingHost host;
  Outbox outbox;
  host.pump = [&] { return outbox.pump(); };
  RTMFPInterface rtmfp;
  outbox.rtmfp = &rtmfp;
  rtmfp.attach(&host);
  const std::string uri = "rtmfp://127.0.0.1:" + std::to_string(port) + "/app";
  rtmfp_test::LoopThread loop(rtmfp, "127.0.0.1", port, uri.c_str());
  ASSERT_EQ(loop.opened, 1);
  ASSERT_TRUE(eventually([&] { return host.ready.load() == 1; }));
  // The server answers this on its return flow, which is how the client comes to know the flow
  // that the stream's flows will answer.
  outbox.push(20, 0, 0, {2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't'}, nullptr);
  ASSERT_TRUE(host.waitFor([&] { return !host.received.empty(); })) << "the server's flow is known";

  // The peer stream is registered first: a lookup by id alone finds it.
  const int producers[10] = {};
  // The producers serve as keys by their addresses, so ten distinct elements are enough and their
  // values do not matter.
  const void* peerProducers[RtmfpStream::kProducers] = {&producers[0], &producers[1], &producers[2], &producers[3],
                                                         &producers[4]};
  const void* serverProducers[RtmfpStream::kProducers] = {&producers[5], &producers[6], &producers[7],
                                                           &producers[8], &producers[9]};
  const std::string somePeer(64, 'a');
  RtmfpStream* peer = rtmfp.openStream(2, somePeer, peerProducers);
  RtmfpStream* stream = rtmfp.openStream(2, std::string(), serverProducers);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->server);
  EXPECT_FALSE(peer->server);
  // The element at 7 is the third of the server stream's five, so the lookup has to tell the
  // streams apart by producer, as their ids are equal.
  EXPECT_EQ(rtmfp.flows().streamOfProducer(&producers[7]), stream);

  // "play" and a data message of the server's stream go on a flow of
  // stream 2 that answers the server's flow, not on the command flow.
  outbox.push(20, 0, 2, {2, 0, 4, 'p', 'l', 'a', 'y'}, stream);
  outbox.push(18, 0, 2, {2, 0, 1, 'd'}, stream);
  // Types 20 and 18 share slot 2, so both messages must be on one flow, with the command first.
  ASSERT_TRUE(eventually([&] { return server.api.messagesOf(2, 20).size() == 2; }));
  bool answersServerFlow = false;
  std::size_t commandMessages = 0;
  // getReturnFlow and reply are read on the server's thread, where they are used; the lock is
  // still needed for the logs.
  server.onServer([&] {
    std::lock_guard<std::mutex> hold(server.api.lock);
    for (const ServerApi::FlowLog& log : server.api.flows) {
      if (log.streamId == 2) answersServerFlow = log.flow->getReturnFlow() == server.api.reply;
      if (log.streamId == 0) commandMessages = log.messages.size();
    }
  });
  EXPECT_TRUE(answersServerFlow) << "in return association with the server's flow";
  EXPECT_EQ(commandMessages, 1u) << "only the connect went on the command flow";
  EXPECT_EQ(server.api.messagesOf(2, 20)[1], (Bytes{18, 0, 0, 0, 0, 2, 0, 1, 'd'}));

  // The server answers on a flow of its own for each kind of association;
  // a barrier of one flow on the second is the server stream's.
  server.openBack(2, 2, {{18, 0, 0, 0, 9, 2, 0, 1, 'a'}});
  // Two messages came before: the server answered the "connect" and then the "play", each with a
  // "_result". The first data message is therefore the third, at index 2.
  ASSERT_TRUE(host.waitFor([&] { return host.received.size() >= 3; }));
  // The barrier has number 7 and a count of one flow, so it is complete at once. It is not
  // delivered as a message, which leaves the data message at index 3.
  server.openBack(0, 2, {{4, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 7, 0, 0, 0, 1}, {18, 0, 0, 0, 9, 2, 0, 1, 'b'}});
  ASSERT_TRUE(host.waitFor([&] { return host.received.size() >= 4; }));
  {
    std::lock_guard<std::mutex> hold(host.lock);
    for (std::size_t i = 2; i < 4; ++i) {
      EXPECT_EQ(host.received[i].type, 18) << i;
      EXPECT_EQ(host.received[i].streamId, 2u) << i;
      EXPECT_EQ(host.received[i].stream, stream) << "message " << i << " belongs to the server's stream";
    }
    EXPECT_EQ(host.received[2].body.back(), 'a');
    EXPECT_EQ(host.received[3].body.back(), 'b');
  }
  struct Syncs {
    RtmfpStream* peer;
    RtmfpStream* stream;
    // Both flags start as the opposite of what is expected, so they cannot pass by being left
    // untouched.
    bool peerHas = true;
    bool streamHas = false;
  } syncs{peer, stream};
  ASSERT_TRUE(rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* s = static_cast<Syncs*>(argument);
        s->peerHas = s->peer->sync != nullptr;
        s->streamHas = s->stream->sync != nullptr;
      },
      &syncs));
  EXPECT_TRUE(syncs.streamHas);
  EXPECT_FALSE(syncs.peerHas);
  // Both streams are released while the loop still runs, before the interface is closed.
  rtmfp.releaseStream(peer);
  rtmfp.releaseStream(stream);
  EXPECT_TRUE(rtmfp.closeAndWait(5000));
}

// The server's first answer arrives on its own flow after the command flow
// came up: the group layer is handed that flow when it arrives.
TEST(RtmfpFlowsTest, TheGroupLayerGetsTheServerFlowOnceItArrives) {
  Server server;
  ASSERT_TRUE(server.host.isBound());
  const int port = ntohs(server.host.address().sin_port);
  rtmfp_test::RecordingHost host;
  Outbox outbox;
  host.pump = [&] { return outbox.pump(); };
  RTMFPInterface rtmfp;
  outbox.rtmfp = &rtmfp;
  rtmfp.attach(&host);
  const std::string uri = "rtmfp://127.0.0.1:" + std::to_string(port) + "/app";
  rtmfp_test::LoopThread loop(rtmfp, "127.0.0.1", port, uri.c_str());
  ASSERT_EQ(loop.opened, 1);
  ASSERT_TRUE(eventually([&] { return host.ready.load() == 1; }));
  // The connect makes the server send on its return flow, and receiving the result shows that this
  // flow has arrived.
  outbox.push(20, 0, 0, {2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't'}, nullptr);
  ASSERT_TRUE(host.waitFor([&] { return !host.received.empty(); }));
  struct Read {
    RTMFPInterface* rtmfp;
    RTMFP::RecvFlow* received = nullptr;
    RTMFP::RecvFlow* handed = nullptr;
  } read{&rtmfp};
  ASSERT_TRUE(rtmfp.callOnLoopThread(
      [](void* argument) {
        auto* r = static_cast<Read*>(argument);
        // Both pointers are read in one task, so the loop cannot change one of them between the
        // two reads.
        r->received = r->rtmfp->flows().serverRecvFlow();
        r->handed = r->rtmfp->groupsController()->serverFlow();
      },
      &read));
  // Checked first, because two null pointers would satisfy the comparison that follows.
  ASSERT_NE(read.received, nullptr);
  EXPECT_EQ(read.handed, read.received);
  EXPECT_TRUE(rtmfp.closeAndWait(5000));
}

TEST(RtmfpFlowsTest, ServerSessionTextsNameTheServerOnceKeyed) {
  Server server;
  ASSERT_TRUE(server.host.isBound());
  const int port = ntohs(server.host.address().sin_port);
  rtmfp_test::RecordingHost host;
  Outbox outbox;
  host.pump = [&] { return outbox.pump(); };
  RTMFPInterface rtmfp;
  outbox.rtmfp = &rtmfp;
  rtmfp.attach(&host);
  // Asking before the interface is open must be possible and gives empty texts.
  const RTMFPInterface::ServerSessionTexts before = rtmfp.serverSessionTexts();
  EXPECT_TRUE(before.farPeerId.empty() && before.nearNonce.empty() && before.farNonce.empty()) << "not open";

  const std::string uri = "rtmfp://127.0.0.1:" + std::to_string(port) + "/app";
  rtmfp_test::LoopThread loop(rtmfp, "127.0.0.1", port, uri.c_str());
  ASSERT_EQ(loop.opened, 1);
  ASSERT_TRUE(eventually([&] { return host.ready.load() == 1; }));
  const RTMFPInterface::ServerSessionTexts texts = rtmfp.serverSessionTexts();
  // The far id is compared with the identity of the server's own crypto adapter, and must not be
  // the local one.
  EXPECT_EQ(texts.farPeerId, server.crypto.getIdentityText());
  EXPECT_NE(texts.farPeerId, rtmfp.localPeerId());
  // The nonces are hex text with two digits per byte, so their length is even.
  EXPECT_EQ(texts.nearNonce.size() % 2, 0u);
  EXPECT_FALSE(texts.nearNonce.empty());
  EXPECT_FALSE(texts.farNonce.empty());
  EXPECT_NE(texts.nearNonce, texts.farNonce);
  EXPECT_TRUE(rtmfp.closeAndWait(5000));
  // The loop's thread has ended before the texts are read a last time, so the result is that of a
  // finished connection.
  loop.join();
  EXPECT_TRUE(rtmfp.serverSessionTexts().farPeerId.empty()) << "closed";
}

}  // namespace
