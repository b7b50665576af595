// tests/net/rtmp/stream/stream_publish_queue_test.cpp: the publish queue on a
// virtual clock: the drop policy at the three backlog levels, the producers
// and the byte and length figures, the publish side's buffer events, and a
// status handler that needs the sending thread while the thread pulls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmp/stream/stream_publish_queue.h"
#include "net/rtmp/wire/rtmp_chunk_stream.h"
#include "platform/host/clock.h"
#include "tests/net/rtmp/stream/stream_test_support.h"

namespace {

using stream_test::message;
using stream_test::RecordingStream;
using stream_test::video;

VLMessage* audio(std::uint32_t t) { return message(8, t, {0xAF, 1, 0, 0}); }

struct PublishQueueTest : ::testing::Test {
  VirtualClock clock{1000000000};
  ScopedHostClock scope{clock};
  StreamPublishQueue queue{nullptr};

  void SetUp() override {
    queue.setBufferTime(1000);
    queue.setStreamId(1);
  }
  void advance(std::uint64_t ms) { clock.advanceMilliseconds(ms); }
  // Timestamps of queue kind, oldest first, taken out and destroyed.
  std::vector<std::uint32_t> drain(std::int32_t kind) {
    std::vector<std::uint32_t> out;
    while (VLMessage* m = queue.take(kind)) {
      out.push_back(m->timestamp());
      VLMessage::deleteMessage(m);
    }
    return out;
  }
};

TEST_F(PublishQueueTest, BufferTimeStreamIdAndInactiveQueue) {
  for (auto [given, stored] : {std::pair{0u, 0u}, {100u, 500u}, {499u, 500u}, {1500u, 1500u}}) {
    queue.setBufferTime(given);
    EXPECT_EQ(queue.bufferTime(), stored) << given;
    EXPECT_EQ(queue.isActive(), stored != 0);
  }
  StreamPublishQueue fresh(nullptr);
  fresh.setBufferTime(1000);
  fresh.append(audio(0));
  EXPECT_EQ(fresh.kindBytes(0), 0) << "no stream id yet: destroyed";
  fresh.setStreamId(1);
  fresh.append(audio(0));
  EXPECT_EQ(fresh.kindBytes(0), 4);
  fresh.setBufferTime(0);
  EXPECT_EQ(fresh.take(0), nullptr) << "an inactive queue hands out nothing";
  fresh.append(audio(10));
  fresh.setBufferTime(1000);
  EXPECT_EQ(fresh.kindBytes(0), 4) << "the append to the inactive queue was dropped";
}

TEST_F(PublishQueueTest, DropPolicyByBacklog) {
  // Video after a reset needs a key frame: the first one opens the queue.
  queue.append(video(0, 1));
  queue.append(audio(0));

  // 1200 ms queued: a disposable frame goes, a key frame and inter frames stay.
  queue.append(audio(1200));
  EXPECT_EQ(queue.length(), 1200u);
  queue.append(video(1210, 3));
  queue.append(video(1220, 2));
  queue.append(video(1230, 1));
  EXPECT_EQ(queue.kindLength(1), 1230);
  EXPECT_EQ(queue.kindLength(0), 1200);
  EXPECT_EQ(queue.kindBytes(1), 12) << "three of four video messages kept";

  // 1600 ms: the next append drops the video queue and audio stays; video
  // comes back only with a key frame.
  queue.append(audio(1600));
  queue.append(audio(1610));
  EXPECT_EQ(queue.kindBytes(1), 0);
  EXPECT_EQ(drain(0), (std::vector<std::uint32_t>{0, 1200, 1600, 1610}));
  queue.append(video(1620, 2));
  queue.append(video(1630, 1));
  queue.append(video(1640, 2));
  EXPECT_EQ(drain(1), (std::vector<std::uint32_t>{1630, 1640}));

  // 2100 ms: both queues go.
  queue.append(video(0, 1));
  queue.append(audio(2100));
  queue.append(audio(2110));
  EXPECT_EQ(drain(1), std::vector<std::uint32_t>{});
  EXPECT_EQ(drain(0), std::vector<std::uint32_t>{2110});

  // Messages that are neither audio nor video never enter the queues.
  queue.append(message(18, 0, {2, 0, 1, 'x'}));
  EXPECT_EQ(queue.length(), 0u);
}

TEST_F(PublishQueueTest, ProducersHandOutStreamIdAndTimestamp) {
  queue.append(video(0x01020304, 1));
  RtmpChunkStream* source = queue.source(1);
  ASSERT_NE(source, nullptr);
  std::uint32_t id = 0, time = 0;
  VLMessage* m = source->pullMessage(&id, &time);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(time, 0x01020304u);
  VLMessage::deleteMessage(m);
  EXPECT_EQ(source->pullMessage(&id, &time), nullptr);
  EXPECT_EQ(queue.source(2), nullptr);

  // The stream got another id (it moved to another connection): what
  // waits goes out under the new one, as the stream's channels do.
  queue.append(video(5, 1));
  queue.setStreamId(0);
  EXPECT_EQ(source->pullMessage(&id, &time), nullptr) << "no id, nothing handed out";
  queue.setStreamId(7);
  m = source->pullMessage(&id, &time);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(id, 7u);
  VLMessage::deleteMessage(m);
}

TEST_F(PublishQueueTest, BufferEventsOncePerSecondOldestFirst) {
  RecordingStream owner;
  // Full and Empty due at the same reading: Full first.
  queue.append(audio(0));
  queue.append(audio(1100));
  queue.append(audio(1110));  // found 1100 ms queued: Full due
  drain(0);                    // Empty due at the same reading
  queue.relayStatus(owner);
  EXPECT_TRUE(owner.heard.empty()) << "less than a second since the queue was made";
  advance(1000);
  queue.relayStatus(owner);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}));

  // Empty due first, Full later: Empty first; nothing twice, and no
  // second check within the second.
  owner.heard.clear();
  queue.append(audio(0));
  drain(0);
  advance(10);
  queue.append(audio(0));
  queue.append(audio(1100));
  queue.append(audio(1110));
  queue.relayStatus(owner);
  EXPECT_TRUE(owner.heard.empty());
  advance(1000);
  queue.relayStatus(owner);
  EXPECT_EQ(owner.heard, (std::vector<std::string>{"NetStream.Buffer.Empty", "NetStream.Buffer.Full"}));
  advance(1000);
  queue.relayStatus(owner);
  EXPECT_EQ(owner.heard.size(), 2u);

  // A reset forgets what was due.
  queue.append(audio(5000));
  drain(0);
  queue.reset();
  advance(1000);
  queue.relayStatus(owner);
  EXPECT_EQ(owner.heard.size(), 2u);
}

// A status handler that waits for the sending thread to take a message:
// with the queue's lock held during the handler the thread could never
// take it, and the handler would wait in vain.
class WaitingOwner : public RecordingStream {
 public:
  std::int32_t callStatusHandler(const char* code, const char* level, const char* d, const char* x) override {
    const std::int32_t answer = RecordingStream::callStatusHandler(code, level, d, x);
    if (!handlerSawTake) return answer;  // one wait in vain is enough
    const int before = taken->load();
    queue->append(audio(9000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (taken->load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    handlerSawTake = handlerSawTake && taken->load() != before;
    return answer;
  }
  StreamPublishQueue* queue = nullptr;
  std::atomic<int>* taken = nullptr;
  bool handlerSawTake = true;
};

TEST_F(PublishQueueTest, StatusHandlersRunWithTheQueueUnlocked) {
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  WaitingOwner owner;
  owner.queue = &queue;
  owner.taken = &taken;
  std::thread sender([&] {
    // The send loop: pulls both sources until told to stop.
    while (!stop.load()) {
      std::uint32_t id, time;
      for (std::int32_t k : {0, 1}) {
        if (VLMessage* m = queue.source(k)->pullMessage(&id, &time)) {
          VLMessage::deleteMessage(m);
          taken.fetch_add(1);
        }
      }
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 20; ++round) {
    queue.append(audio(0));
    queue.append(video(0, 1));
    queue.append(audio(1100));
    queue.append(audio(1110));
    // Both queues emptied by the sender: Empty is due.
    while (queue.length() != 0) std::this_thread::yield();
    advance(1000);
    queue.relayStatus(owner);
  }
  stop = true;
  sender.join();
  EXPECT_TRUE(owner.handlerSawTake);
  EXPECT_FALSE(owner.heard.empty());
}

}  // namespace
