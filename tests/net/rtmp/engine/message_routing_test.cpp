// The engine's routing of received messages and the channels' queues, fed
// straight into dispatchIncoming and onControlEvent (no transport).
#include <gtest/gtest.h>

#include <string>

#include "net/rtmfp/player/rtmfp_flows.h"
#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "net/rtmp/wire/received_bytes_budget.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"

namespace {

using namespace rtmp_test;

struct Routing : ::testing::Test {
  vxgc_test::ScopedHeap heap;
  NetConnection connection{nullptr, nullptr};
  NetConnectionIO& engine = *connection.m_io;

  void receive(std::uint8_t type, std::uint32_t streamId, Bytes payload = {1, 2, 3}) {
    CriticalSectionScope hold(engine.m_connectionLock);
    engine.dispatchIncoming(true, makeMessage({type, streamId, 0, std::move(payload)}));
  }
  std::vector<std::uint8_t> takeAll(MessageChannel& channel, std::int32_t type) {
    std::vector<std::uint8_t> types;
    while (VLMessage* message = channel.takeIncoming(type)) {
      types.push_back(message->type());
      VLMessage::deleteMessage(message);
    }
    return types;
  }
};

TEST_F(Routing, AnAmf0RequestAlsoTakesTheAmf3TwinInArrivalOrder) {
  const struct {
    std::int32_t asked;
    std::vector<std::uint8_t> taken;
  } rows[] = {
      {20, {17, 20, 17}},
      {17, {17, 17}},
      {19, {16}},
      {-1, {17, 20, 16, 17}},
  };
  for (const auto& row : rows) {
    for (std::uint8_t type : {17, 20, 16, 17}) receive(type, 0);
    EXPECT_EQ(takeAll(connection.m_controlStream, row.asked), row.taken) << "asked " << row.asked;
    static_cast<void>(takeAll(connection.m_controlStream, -1));
  }
}

// Only what the stream's data channel reads on adoption (its commands)
// waits for it: audio, video, data and the rest would wait for nothing.
TEST_F(Routing, EarlyCommandsOfAStreamMoveInOrderOnAdoptionAndTheRestIsLost) {
  RecordingStream stream;
  connection.addStream(&stream);
  receive(20, 7);
  receive(8, 7);
  receive(9, 7);
  receive(17, 7);
  receive(18, 7);
  receive(22, 7);
  receive(20, 9);  // another id stays pending
  stream.m_streamId = 7;
  stream.m_channels[2].adoptStreamId();
  EXPECT_EQ(takeAll(stream.m_channels[2], -1), (std::vector<std::uint8_t>{20, 17}));
  VLMessage* other = engine.takePending(9);
  ASSERT_NE(other, nullptr);
  VLMessage::deleteMessage(other);
  connection.removeStream(&stream);
}

TEST_F(Routing, KnownStreamsGetMediaByBufferTimeAndKind) {
  RecordingStream stream;
  stream.m_streamId = 3;
  connection.addStream(&stream);
  // The hook null: the stream's data channel, which keeps commands only;
  // "dropped": no channel keeps the type, as nothing reads it there.
  const struct {
    std::uint32_t bufferTime;
    std::uint8_t type;
    const char* hook;
  } rows[] = {
      {0, 8, "audio"},     {0, 40, "audio"},    {0, 9, "hold"},      {0, 18, "hold"},    {0, 15, "hold"},
      {0, 20, nullptr},    {0, 17, nullptr},    {0, 23, "dropped"},  {0, 22, "dropped"}, {0, 19, "dropped"},
      {0, 96, "dropped"},  {500, 8, "play"},    {500, 9, "play"},    {500, 41, "play"},  {500, 50, "play"},
      {500, 20, nullptr},  {500, 23, "dropped"},
  };
  for (const auto& row : rows) {
    stream.routed.clear();
    stream.bufferTime = row.bufferTime;
    receive(row.type, 3);
    const bool dropped = row.hook != nullptr && std::string(row.hook) == "dropped";
    if (row.hook != nullptr && !dropped) {
      ASSERT_EQ(stream.routed.size(), 1u) << int(row.type);
      EXPECT_EQ(stream.routed[0].first, row.hook) << int(row.type);
      continue;
    }
    EXPECT_TRUE(stream.routed.empty()) << int(row.type);
    const auto kept = dropped ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{row.type};
    EXPECT_EQ(takeAll(stream.m_channels[int(VLMessageKind::kData)], -1), kept) << int(row.type);
    for (MessageChannel& channel : stream.m_channels) EXPECT_EQ(channel.countIncoming(-1), 0) << int(row.type);
  }
  EXPECT_EQ(stream.countedBytes, 3u * std::size(rows));
  connection.removeStream(&stream);
}

TEST_F(Routing, QueuingDropsAudioAndVideoOnStreamZeroAndTypes40And41) {
  RecordingStream stream;
  stream.m_streamId = 5;
  connection.addStream(&stream);
  const std::uint8_t payload[1] = {0};
  for (std::uint8_t type : {8, 9, 40, 41, 20}) connection.m_controlStream.send(type, payload, 1, 0);
  for (std::uint8_t type : {40, 41, 9}) stream.m_channels[1].send(type, payload, 1, 0);
  std::uint32_t id = 0;
  std::uint32_t time = 0;
  std::vector<std::uint8_t> control;
  while (VLMessage* message = MessageChannel::nextOutgoing(&connection.m_controlStream, 2, &id, &time)) {
    control.push_back(message->type());
    VLMessage::deleteMessage(message);
  }
  EXPECT_EQ(control, std::vector<std::uint8_t>{20});
  VLMessage* video = MessageChannel::nextOutgoing(&stream.m_channels[1], 1, &id, &time);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->type(), 9);
  EXPECT_EQ(id, 5u);
  VLMessage::deleteMessage(video);
  EXPECT_EQ(MessageChannel::nextOutgoing(&stream.m_channels[1], 1, &id, &time), nullptr);
  connection.removeStream(&stream);
}

TEST_F(Routing, TheConnectCommandGatesEveryChannelUntilItsAnswer) {
  const std::uint8_t payload[1] = {0};
  connection.m_controlStream.send(20, payload, 1, 0);
  connection.setPendingConnect(reinterpret_cast<std::intptr_t>(connectMessage(1935)));
  std::uint32_t id = 0;
  std::uint32_t time = 0;
  VLMessage* first = MessageChannel::nextOutgoing(&connection.m_controlStream, 2, &id, &time);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(commandOf(Bytes(first->data(), first->data() + first->length())).first, "connect");
  VLMessage::deleteMessage(first);
  EXPECT_EQ(MessageChannel::nextOutgoing(&connection.m_controlStream, 2, &id, &time), nullptr);
  connection.clearPendingConnect();
  VLMessage* queued = MessageChannel::nextOutgoing(&connection.m_controlStream, 2, &id, &time);
  EXPECT_NE(queued, nullptr);
  VLMessage::deleteMessage(queued);
}

TEST_F(Routing, PingsAreAnsweredWithSixBytesAndStreamEventsReachTheirStream) {
  RecordingStream stream;
  stream.m_streamId = 4;
  connection.addStream(&stream);
  const auto userControl = [&](Bytes payload) {
    VLMessage* message = makeMessage({4, 0, 0, std::move(payload)});
    RtmpEvent event{RtmpReaderEvent::kUserControl, message};
    EXPECT_TRUE(NetConnectionIO::onControlEvent(&engine, event));
    VLMessage::deleteMessage(message);
  };
  userControl({0, 6, 1, 2, 3, 4, 9, 9, 9});
  void* owner = nullptr;
  VLMessage* answer = engine.m_writer.nextWholeMessage(&owner);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(Bytes(answer->data(), answer->data() + answer->length()), (Bytes{0, 7, 1, 2, 3, 4}));
  VLMessage::deleteMessage(answer);

  userControl({0, 1, 0, 0, 0, 4});                       // EOF of stream 4
  userControl({0, 43, 0, 0, 0, 4, 0, 0, 1, 0});          // with a time
  userControl({0, 45, 0, 0, 0, 4, 0, 0, 1});             // 9 bytes: no time
  userControl({0, 1, 0, 0, 0, 8});                       // no such stream
  userControl({0, 3, 0, 0, 0, 4, 0, 0, 0, 0});           // not a stream event
  userControl({0, 1, 0});                                // cut short
  EXPECT_EQ(stream.events, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{
                               {1, 0xFFFFFFFFu}, {43, 256}, {45, 0xFFFFFFFFu}}));
  connection.removeStream(&stream);
}

// The engine acknowledges once more than half the window arrived (125,000
// bytes of the default 250,000, the handshake counted), checking after each
// batch it routes.
TEST_F(Routing, ReceivedBytesAreAcknowledgedPastHalfTheWindow) {
  Bytes wire(1 + 2 * kRtmpHandshakeSize, 0);
  wire[0] = kRtmpVersion;
  // Set Chunk Size 65536, then a 130,000-byte command message on stream 5
  // (no stream has that id yet) in two chunks.
  const Bytes control = {0x02, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 1, 0, 0};
  wire.insert(wire.end(), control.begin(), control.end());
  const Bytes header = {0x03, 0, 0, 0, 0x01, 0xFB, 0xD0, 20, 5, 0, 0, 0};
  wire.insert(wire.end(), header.begin(), header.end());
  wire.insert(wire.end(), 65536, 0x17);
  wire.push_back(0xC3);
  wire.insert(wire.end(), 130000 - 65536, 0x27);
  const std::size_t half = 125000;
  ASSERT_TRUE(engine.routeReceived(wire.data(), std::int32_t(half)));
  EXPECT_FALSE(engine.m_writer.ackPending()) << "not more than half the window yet";
  ASSERT_TRUE(engine.routeReceived(wire.data() + half, 1));
  EXPECT_TRUE(engine.m_writer.ackPending());
  ASSERT_TRUE(engine.routeReceived(wire.data() + half + 1, std::int32_t(wire.size() - half - 1)));
  VLMessage* command = engine.takePending(5);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->length(), 130000u);
  VLMessage::deleteMessage(command);
}

TEST_F(Routing, MessagesForIdsThatNeverComeAreBounded) {
  const int sent = NetConnectionIO::kMaxPendingMessages + 40;
  for (int i = 0; i < sent; ++i) receive(20, 11, {std::uint8_t(i), std::uint8_t(i >> 8)});
  int kept = 0;
  int first = -1;
  while (VLMessage* message = engine.takePending(11)) {
    if (first < 0) first = message->data()[0] | message->data()[1] << 8;
    ++kept;
    VLMessage::deleteMessage(message);
  }
  EXPECT_EQ(kept, NetConnectionIO::kMaxPendingMessages);
  EXPECT_EQ(first, 40);  // the oldest went

  // The byte bound holds as well: a few large messages keep the newest.
  const std::uint32_t large = std::uint32_t(NetConnectionIO::kMaxPendingBytes / 3);
  for (int i = 0; i < 5; ++i) receive(20, 12, Bytes(large, std::uint8_t(i)));
  std::vector<int> marks;
  while (VLMessage* message = engine.takePending(12)) {
    marks.push_back(message->data()[0]);
    VLMessage::deleteMessage(message);
  }
  EXPECT_EQ(marks, (std::vector<int>{2, 3, 4}));
}

// On an "rtmfp:" connection a message names the flow record it came on: the
// stream holding that record takes it whatever the ids, and a message whose
// record no stream holds any more (its stream let go of it) is dropped
// rather than kept by id for the next stream that gets that id.
TEST_F(Routing, AnRtmfpMessageGoesOnlyToTheStreamOfItsRecord) {
  struct StreamWithRecord : RecordingStream {
    RtmfpStream* record = nullptr;
    RtmfpStream* rtmfpFlows() override { return record; }
  };
  RtmfpStream held;
  RtmfpStream letGo;
  StreamWithRecord peer;
  peer.m_streamId = 3;
  peer.record = &held;
  connection.addStream(&peer);
  auto receiveOn = [&](const RtmfpStream* record, std::uint32_t streamId) {
    CriticalSectionScope hold(engine.m_connectionLock);
    engine.dispatchRtmfpIncoming(makeMessage({20, streamId, 0, {1, 2, 3}}), record);
  };
  receiveOn(&held, 5);
  receiveOn(&letGo, 5);
  EXPECT_EQ(takeAll(peer.m_channels[2], -1), (std::vector<std::uint8_t>{20}));
  VLMessage* kept = engine.takePending(5);
  EXPECT_EQ(kept, nullptr) << "the message of a record no stream holds waits for no one";
  VLMessage::deleteMessage(kept);
  connection.removeStream(&peer);
}

// The server's budget is charged with what the server sent, over RTMP or
// on its own flows of an "rtmfp:" connection, for as long as the message
// lives; a peer's message on the peer's own flow is not the server's.
TEST_F(Routing, TheServersBudgetCarriesWhatTheServerSentWhileItIsKept) {
  struct StreamWithRecord : RecordingStream {
    RtmfpStream* record = nullptr;
    RtmfpStream* rtmfpFlows() override { return record; }
  };
  RtmfpStream serverRecord;
  serverRecord.server = true;
  RtmfpStream peerRecord;
  StreamWithRecord stream;
  stream.m_streamId = 3;
  connection.addStream(&stream);
  const struct {
    const char* name;
    bool rtmfp;
    const RtmfpStream* record;
    bool charged;
  } rows[] = {
      {"RTMP", false, nullptr, true},
      {"the server's command flow", true, nullptr, true},
      {"a flow of the server's stream", true, &serverRecord, true},
      {"a peer's flow", true, &peerRecord, false},
  };
  for (const auto& row : rows) {
    stream.record = const_cast<RtmfpStream*>(row.record);
    VLMessage* message = makeMessage({20, 3, 0, Bytes(1000, 7)});
    const std::uint64_t footprint = message->footprint();
    {
      CriticalSectionScope hold(engine.m_connectionLock);
      if (row.rtmfp) {
        engine.dispatchRtmfpIncoming(message, row.record);
      } else {
        engine.dispatchIncoming(true, message);
      }
    }
    EXPECT_EQ(engine.budget().held(), row.charged ? footprint : 0u) << row.name;
    EXPECT_EQ(takeAll(stream.m_channels[2], -1), std::vector<std::uint8_t>{20}) << row.name;
    EXPECT_EQ(engine.budget().held(), 0u) << row.name << ": given back when the message goes";
  }
  connection.removeStream(&stream);
}

TEST_F(Routing, ReceivedQueuesKeepTheirConsumersBound) {
  // The control channel and each channel of a stream drop their oldest
  // messages past the bound the connection sets, between any two passes.
  const int sent = NetConnection::kMaxControlMessages + 30;
  for (int i = 0; i < sent; ++i) receive(20, 0, {std::uint8_t(i), std::uint8_t(i >> 8)});
  EXPECT_EQ(connection.m_controlStream.countIncoming(-1), NetConnection::kMaxControlMessages);
  VLMessage* oldest = connection.m_controlStream.takeIncoming(-1);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->data()[0] | oldest->data()[1] << 8, 30);
  VLMessage::deleteMessage(oldest);

  RecordingStream stream;
  stream.m_streamId = 7;
  connection.addStream(&stream);
  for (int i = 0; i < NetConnection::kMaxQueuedCommands + 5; ++i) receive(20, 7);
  EXPECT_EQ(stream.m_channels[2].countIncoming(-1), NetConnection::kMaxQueuedCommands);
  connection.removeStream(&stream);
}

}  // namespace
