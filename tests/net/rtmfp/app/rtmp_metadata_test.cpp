// Flow metadata: the RTMP-stream, signature and value forms both ways, and
// flow barriers over real receiving flows of two instances.
#include <gtest/gtest.h>

#include "net/rtmfp/app/flow_sync_controller.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/rtmfp_memory.h"
#include "net/rtmfp/util/data.h"
#include "tests/net/rtmfp/core/flow_test_support.h"

namespace {

using RTMFP::RecvFlow;
using RTMFP::RTMPMetadata;
using RTMFP::RTMPMetadataAdapter;
using rtmfp_test::Bytes;

// Takes flow metadata through its codecs in both directions and drives flow barriers over
// receiving flows. An encoder hands out a buffer that the caller frees with rtmfpFree, and decoded
// metadata goes back through the codec's release. The barrier tests let one instance open two
// flows to another, then call the sync controller on the receiving side and read each flow's
// delivery mode to see whether it is held.
Bytes encode(RTMFP::IMetadataAdapter& codec, void* metadata) {
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  EXPECT_TRUE(codec.encode(metadata, &bytes, &length));
  Bytes out(bytes, bytes + length);
  rtmfpFree(bytes);
  return out;
}

TEST(RtmpMetadataTest, EncodesEachKind) {
  RTMPMetadataAdapter codec(true);
  // The byte after "TC" joins the flag with 0x04, which says that a stream id follows: flag 1 and
  // id 5 give 05 05. Without an id, as in the next case, neither the bit nor the id is written.
  RTMPMetadata stream(1, 5);
  EXPECT_EQ(encode(codec, &stream), (Bytes{'T', 'C', 0x05, 0x05}));
  RTMPMetadata noId(0);
  EXPECT_EQ(encode(codec, &noId), (Bytes{'T', 'C', 0x00}));
  // An id above 127 takes more than one byte, seven bits at a time with the high bit set on all
  // but the last: 300 = 2 * 128 + 44 gives 82 2c.
  RTMPMetadata big(0, 300);
  EXPECT_EQ(encode(codec, &big), (Bytes{'T', 'C', 0x04, 0x82, 0x2c}));
  struct Signed {
    std::int32_t type;
    Bytes bytes;
  } table[] = {{RTMPMetadata::kServerChannel, {'G', 'C'}},
               {RTMPMetadata::kFillinReport, {'F', 'C'}},
               {RTMPMetadata::kFillinData, {'F', 'D'}}};
  for (const Signed& row : table) {
    RTMPMetadata m;
    ASSERT_TRUE(m.setType(row.type));
    EXPECT_FALSE(m.setType(row.type)) << "a type is set once";
    EXPECT_EQ(encode(codec, &m), row.bytes);
  }
  const std::uint32_t seven = 7;
  // The value is passed by pointer, and the metadata made from it has to be released through the
  // codec.
  auto* value = static_cast<RTMPMetadata*>(codec.makeMetadata(&seven));
  EXPECT_EQ(encode(codec, value), (Bytes{'G', 'R', 0x07}));
  codec.release(value);
  // Metadata without a type cannot be encoded, and the stream kind cannot be given to it through
  // setType.
  RTMPMetadata none;
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  EXPECT_FALSE(codec.encode(&none, &bytes, &length));
  EXPECT_FALSE(none.setType(RTMPMetadata::kRtmpStream));
}

TEST(RtmpMetadataTest, DecodesAndRefuses) {
  // The constructor flag decides whether the bare signatures such as "GC" and "FD" are accepted.
  // The stream and "GR" forms pass either way.
  RTMPMetadataAdapter strict(false);
  RTMPMetadataAdapter groups(true);
  // The refused rows stop short in different places: "TC" lacks its flag byte, 04 promises an id
  // that is missing, and 04 80 starts an id whose last byte never comes.
  struct Row {
    Bytes bytes;
    bool strictOk;
    bool groupsOk;
    std::int32_t type;
  } table[] = {
      {{'T', 'C', 0x05, 0x05}, true, true, RTMPMetadata::kRtmpStream},
      {{'T', 'C', 0x01}, true, true, RTMPMetadata::kRtmpStream},
      {{'T', 'C'}, false, false, 0},
      {{'T', 'C', 0x04}, false, false, 0},
      {{'T', 'C', 0x04, 0x80}, false, false, 0},
      {{'G', 'C'}, false, true, RTMPMetadata::kServerChannel},
      {{'F', 'D'}, false, true, RTMPMetadata::kFillinData},
      {{'G', 'R', 0x09}, true, true, RTMPMetadata::kValue},
      {{'G', 'R'}, false, false, 0},
      {{'X', 'Y', 0}, false, false, 0},
      {{'T'}, false, false, 0},
  };
  for (const Row& row : table) {
    for (int g = 0; g < 2; ++g) {
      RTMPMetadataAdapter& codec = g != 0 ? groups : strict;
      void* m = nullptr;
      const bool ok = codec.decode(row.bytes.data(), std::uint32_t(row.bytes.size()), &m);
      // The row is a reference into the table, so the pointer difference gives its index.
      EXPECT_EQ(ok, g != 0 ? row.groupsOk : row.strictOk) << "row " << &row - table << " groups " << g;
      if (!ok) continue;
      EXPECT_EQ(static_cast<RTMPMetadata*>(m)->type(), row.type);
      codec.release(m);
    }
  }
  void* m = nullptr;
  const Bytes stream = {'T', 'C', 0x05, 0x05};
  ASSERT_TRUE(strict.decode(stream.data(), 4, &m));
  std::uint32_t id = 0;
  EXPECT_TRUE(static_cast<RTMPMetadata*>(m)->streamId(&id));
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(static_cast<RTMPMetadata*>(m)->flag(), 1u);
  std::uint64_t value = 0;
  EXPECT_FALSE(strict.queryId(m, &value)) << "a stream flow is no group flow";
  strict.release(m);
  const Bytes gr = {'G', 'R', 0x09};
  ASSERT_TRUE(strict.decode(gr.data(), 3, &m));
  // Only the value form yields an id here; stream metadata and a null pointer both give false.
  EXPECT_TRUE(strict.queryId(m, &value));
  EXPECT_EQ(value, 9u);
  strict.release(m);
  EXPECT_FALSE(strict.queryId(nullptr, &value));
}

TEST(DataMetadataTest, CopiesBytesBothWays) {
  RTMFP::DataMetadataAdapter codec;
  void* m = nullptr;
  const Bytes in = {1, 2, 3};
  ASSERT_TRUE(codec.decode(in.data(), 3, &m));
  EXPECT_EQ(encode(codec, m), in);
  codec.release(m);
  RTMFPUtil::Data empty;
  // The outputs start with values that no correct result has, so the checks below prove that
  // encoding empty data overwrites both of them. Empty data is a success with a null buffer, while
  // null metadata is a failure.
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(1);
  std::uint32_t length = 9;
  EXPECT_TRUE(codec.encode(&empty, &bytes, &length));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(codec.encode(nullptr, &bytes, &length));
}

// Two receiving flows on b, from two flows a opened.
struct SyncFixture {
  // The pair comes first because the two initializers below open their flows on it.
  rtmfp_test::FlowPair pair;
  RTMFP::SendFlow* one = pair.openFlow("one");
  RTMFP::SendFlow* two = pair.openFlow("two");

  SyncFixture() {
    pair.apiA.writable = [](RTMFP::SendFlow* flow) {
      const std::uint8_t byte = 1;
      // A flow is offered to the other side only once something arrives on it, so each flow sends
      // one byte.
      flow->queueMessage(&byte, 1, nullptr);
      return false;
    };
    one->notifyWhenWritable();
    two->notifyWhenWritable();
    // The wait ends after 5000 ms at the latest, whether or not both flows have come. The tests
    // therefore assert the count before they use the flows.
    pair.runUntil([&] { return pair.apiB.offered.size() == 2; }, 5000);
  }
  ~SyncFixture() {
    // This runs before the pair is destroyed, so the flows are given back while their instances
    // still exist.
    one->release();
    two->release();
  }
  // The index follows the order in which the flows were offered, and an index past the end throws.
  RecvFlow* recv(std::size_t i) { return pair.apiB.offered.at(i); }
};

TEST(FlowSyncControllerTest, ABarrierHoldsFlowsUntilAllArrive) {
  SyncFixture f;
  ASSERT_EQ(f.pair.apiB.offered.size(), 2u);
  auto* sync = new RTMFP::FlowSyncController();
  RecvFlow* a = f.recv(0);
  RecvFlow* b = f.recv(1);
  // The arguments are the flow, the barrier's number and how many flows it waits for.
  EXPECT_TRUE(sync->sync(a, 1, 1));
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kInOrder) << "a barrier of one never holds";
  EXPECT_TRUE(sync->sync(a, 2, 2));
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kHeld);
  // The second arrival asks for five flows, but the barrier keeps the two it was opened with, so
  // it is complete and both flows deliver again.
  EXPECT_TRUE(sync->sync(b, 2, 5)) << "the first count holds";
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kInOrder);
  EXPECT_EQ(b->getDeliveryMode(), RecvFlow::kInOrder);
  EXPECT_EQ(sync->openBarriers(), 0);
  // A flow delivering as completed is counted, never held, keeps its mode.
  ASSERT_TRUE(b->setDeliveryMode(RecvFlow::kAsCompleted));
  // Barrier 2 was closed when it completed, so its number can be used again and counts from the
  // start.
  EXPECT_TRUE(sync->sync(b, 2, 2));
  EXPECT_EQ(b->getDeliveryMode(), RecvFlow::kAsCompleted);
  EXPECT_TRUE(sync->sync(a, 2, 2));
  EXPECT_EQ(b->getDeliveryMode(), RecvFlow::kAsCompleted);
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kInOrder);
  // A flow that reaches a barrier again is not counted twice: the barrier
  // still waits for the other flow.
  EXPECT_TRUE(sync->sync(a, 4, 2));
  EXPECT_TRUE(sync->sync(a, 4, 2));
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kHeld);
  EXPECT_EQ(sync->openBarriers(), 1);
  EXPECT_TRUE(sync->sync(b, 4, 2));
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kInOrder);
  EXPECT_EQ(sync->openBarriers(), 0);
  // Held flows deliver again when the controller goes.
  EXPECT_TRUE(sync->sync(a, 3, 2));
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kHeld);
  // The second flow never reaches barrier 3, so only the release can free the held one.
  sync->release();
  EXPECT_EQ(a->getDeliveryMode(), RecvFlow::kInOrder);
}

TEST(FlowSyncControllerTest, APeerCannotOpenBarriersWithoutEnd) {
  SyncFixture f;
  ASSERT_EQ(f.pair.apiB.offered.size(), 2u);
  auto* sync = new RTMFP::FlowSyncController();
  // One flow opens all the barriers, each waiting for 1000 flows, so none of them completes and
  // the limit is reached exactly.
  for (std::uint32_t i = 0; i < RTMFP::FlowSyncController::kMaxOpenBarriers; ++i)
    EXPECT_TRUE(sync->sync(f.recv(0), 100 + i, 1000));
  EXPECT_FALSE(sync->sync(f.recv(0), 99999, 1000));
  EXPECT_TRUE(sync->sync(f.recv(1), 100, 1000)) << "joining an open barrier is still allowed";
  sync->release();
  // The flow was held at many barriers at once, and the release must still bring it back to normal
  // delivery.
  EXPECT_EQ(f.recv(0)->getDeliveryMode(), RecvFlow::kInOrder);
}

}  // namespace
