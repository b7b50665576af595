// Multicast fragment records against a stream that records what they tell
// it: storing bytes, the one pending request and its time-out, and the
// announcement of an available fragment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/rtmfp/core/multicast_data.h"
#include "tests/net/rtmfp/core/core_test_support.h"

namespace {

using RTMFP::MulticastData;
using RTMFP::MulticastNeighbor;

// Logs the calls as text in the order they arrive. Counting is also passed on to the base class,
// while the other three overrides replace the base behaviour.
class RecordingStream : public RTMFP::MulticastStream {
 public:
  using MulticastStream::MulticastStream;
  void countReceivedFragment(std::uint32_t length, bool unrequested) override {
    log.push_back("count " + std::to_string(length) + (unrequested ? " unrequested" : " requested"));
    MulticastStream::countReceivedFragment(length, unrequested);
  }
  void onRequestAnswered(MulticastData*, MulticastNeighbor* neighbor) override {
    log.push_back(std::string("answered ") + name(neighbor));
  }
  void onRequestTimedOut(MulticastData* record, MulticastNeighbor* neighbor) override {
    log.push_back(std::string("timed out ") + name(neighbor));
    // With retryWith set, a new request starts inside the callback. It can succeed only if the
    // record has cleared the old request before reporting the time-out.
    if (retryWith != nullptr) EXPECT_TRUE(record->startRequest(100, retryWith));
  }
  void onFragmentsAvailable(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet* set) override {
    log.push_back("available " + std::string(neighbor == nullptr ? "none " : "some ") +
                  std::to_string(set->indexCount()) + " " + std::to_string(set->firstIndex()));
  }
  const char* name(MulticastNeighbor* neighbor) const {
    return neighbor == first ? "first" : neighbor == second ? "second" : "other";
  }

  MulticastNeighbor* first = nullptr;
  MulticastNeighbor* second = nullptr;
  MulticastNeighbor* retryWith = nullptr;
  std::vector<std::string> log;
};

struct MulticastFixture {
  rtmfp_test::InstanceFixture host;
  RTMFP::Group* group = new RTMFP::Group(host.instance);
  RecordingStream* stream = new RecordingStream(group);
  MulticastNeighbor* first = new MulticastNeighbor();
  MulticastNeighbor* second = new MulticastNeighbor();
  MulticastData* record = new MulticastData(stream);

  MulticastFixture() {
    stream->first = first;
    stream->second = second;
  }
  // Releases run from the dependent objects to those they were built on: record, neighbours,
  // stream, group. The host is a member, so it is destroyed after this body and the instance
  // outlasts them all.
  ~MulticastFixture() {
    record->release();
    for (RTMFPUtil::Object* object : {static_cast<RTMFPUtil::Object*>(first), static_cast<RTMFPUtil::Object*>(second),
                                      static_cast<RTMFPUtil::Object*>(stream), static_cast<RTMFPUtil::Object*>(group)})
      object->release();
  }
  void advance(std::uint32_t ms) {
    host.platform.now += ms;
    host.instance->fireTimers();
  }
};

using Log = std::vector<std::string>;
const std::uint8_t kBytes[] = {1, 2, 3, 4};

TEST(RtmfpMulticastDataTest, TheAskedNeighbourAnswersBeforeTheBytesAreCounted) {
  MulticastFixture f;
  ASSERT_TRUE(f.record->startRequest(1000, f.first));
  EXPECT_TRUE(f.record->receiveData(f.first, 7, 9, kBytes, 4));
  // The order matters to the stream: it hears that the request is answered before the bytes are
  // counted, and they still count as requested although the request is over.
  EXPECT_EQ(f.stream->log, (Log{"answered first", "count 4 requested"}));
  EXPECT_EQ(f.record->askedNeighbor(), nullptr);
  EXPECT_EQ(f.record->requestTimer(), nullptr);
  EXPECT_EQ(f.record->control(), 7u);
  EXPECT_EQ(f.record->controlValue(), 9u);
  f.advance(2000);  // the cancelled timer never fires
  EXPECT_EQ(f.stream->log.size(), 2u);
}

TEST(RtmfpMulticastDataTest, ADuplicateFromTheAskedNeighbourStillEndsTheRequest) {
  MulticastFixture f;
  EXPECT_TRUE(f.record->receiveData(f.second, 1, 0, kBytes, 4));
  ASSERT_TRUE(f.record->startRequest(1000, f.first));
  // The result is false because the record already holds bytes, and these two are neither stored
  // nor counted. The request must end all the same, or its timer would later report a neighbour
  // that did answer.
  EXPECT_FALSE(f.record->receiveData(f.first, 2, 5, kBytes, 2));
  EXPECT_EQ(f.stream->log, (Log{"count 4 unrequested", "answered first"}));
  EXPECT_EQ(f.record->requestTimer(), nullptr);
  EXPECT_EQ(f.record->control(), 1u);  // the first bytes stay
  EXPECT_EQ(f.record->fragmentBytes()->length(), 4u);
  // The sender of a duplicate has the fragment too and joins the holders; a neighbour already
  // among them is not added twice.
  EXPECT_EQ(f.record->holders().count(), 2);
  EXPECT_FALSE(f.record->receiveData(f.second, 1, 0, kBytes, 4));
  EXPECT_EQ(f.record->holders().count(), 2);
}

TEST(RtmfpMulticastDataTest, OneRequestAtATimeUntilItTimesOut) {
  MulticastFixture f;
  ASSERT_TRUE(f.record->startRequest(500, f.first));
  // The refused request leaves no mark: the second neighbour is not recorded as asked.
  EXPECT_FALSE(f.record->startRequest(500, f.second));
  EXPECT_EQ(f.record->askedNeighbors().count(), 1);
  // Bytes from another neighbour, or from none, leave the request pending.
  EXPECT_TRUE(f.record->receiveData(nullptr, 0, 0, kBytes, 0));
  // The empty fragment just received counts as held, so these four bytes are refused. Neither call
  // reaches the log: the empty one is not counted, the other is a duplicate from a neighbour that
  // was not asked.
  EXPECT_FALSE(f.record->receiveData(f.second, 0, 0, kBytes, 4));
  EXPECT_EQ(f.record->askedNeighbor(), f.first);
  EXPECT_TRUE(f.stream->log.empty());

  // The stream may ask again from inside the time-out.
  f.stream->retryWith = f.first;
  f.advance(500);
  EXPECT_EQ(f.stream->log, (Log{"timed out first"}));
  EXPECT_EQ(f.record->askedNeighbor(), f.first);
  // The asked neighbours form a set that outlives the requests: asking the first again keeps the
  // count at 1, and asking the second later makes it 2.
  EXPECT_EQ(f.record->askedNeighbors().count(), 1);
  f.stream->retryWith = nullptr;
  // The retry was made at 500 for 100 ms, so it runs out at 600. With retryWith cleared, the
  // record is left with no pending request.
  f.advance(100);
  EXPECT_EQ(f.stream->log, (Log{"timed out first", "timed out first"}));
  EXPECT_EQ(f.record->askedNeighbor(), nullptr);
  EXPECT_TRUE(f.record->startRequest(100, f.second));
  EXPECT_EQ(f.record->askedNeighbors().count(), 2);
}

TEST(RtmfpMulticastDataTest, AnAnnouncedFragmentReachesOnlyAnActiveStream) {
  MulticastFixture f;
  f.stream->addAvailableFragment(41);
  EXPECT_TRUE(f.stream->log.empty());
  f.stream->setActive(true);
  f.stream->addAvailableFragment(41);
  // The set passed on holds the single index 41, and the null neighbour means that no particular
  // neighbour is addressed.
  EXPECT_EQ(f.stream->log, (Log{"available none 1 41"}));
}

}  // namespace
