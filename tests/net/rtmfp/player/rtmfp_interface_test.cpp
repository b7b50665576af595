// The RTMFP connection host: open, the serverless connect, the work queue,
// synchronous calls and their bounds, the close, and network changes.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/host/clock.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"

namespace {

using rtmfp_test::Gate;
using rtmfp_test::LoopThread;
using rtmfp_test::RecordingHost;

// Drives an RTMFPInterface from the test thread while a LoopThread opens it and runs its loop on a
// second thread. The RecordingHost is attached before that thread starts, so it also sees what
// open itself reports. Work enters the loop through postCallback and callOnLoopThread; where order
// matters, a test parks the loop in a Gate, queues records behind it and then releases it.
// Callback arguments point at locals of the test, so a callback has to finish before they go out
// of scope.
TEST(RtmfpInterfaceTest, ServerlessOpenConnectsOnceBeforeReturning) {
  for (const char* uri : {"rtmfp:", "RTMFP:"}) {
    RecordingHost host;
    RTMFPInterface rtmfp;
    rtmfp.attach(&host);
    LoopThread loop(rtmfp, "", 0, uri);
    ASSERT_EQ(loop.opened, 1);
    EXPECT_TRUE(loop.secondOpen) << "a second open of an open interface succeeds";
    EXPECT_TRUE(rtmfp.isServerless());
    EXPECT_TRUE(rtmfp.isConnected());
    // The whole list is compared, so a second open that connected again would show up as an extra
    // entry.
    EXPECT_EQ(host.statusList(), std::vector<std::string>{"NetConnection.Connect.Success"});
    EXPECT_EQ(host.ready.load(), 1);
    EXPECT_EQ(rtmfp.localPeerId().size(), 64u);
    EXPECT_NE(rtmfp.localPort(), 0);
    EXPECT_TRUE(rtmfp.closeAndWait(5000));
    // result keeps its initial 99 until run returns, so the join has to come before the check for
    // 0.
    loop.join();
    EXPECT_EQ(loop.result.load(), 0);
    EXPECT_EQ(rtmfp.state(), RTMFPInterface::kClosed);
    EXPECT_TRUE(rtmfp.localPeerId().empty());
    EXPECT_EQ(host.statusList().size(), 1u) << "closing posts nothing more";
  }
}

TEST(RtmfpInterfaceTest, AServerAddressIsNotServerless) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "127.0.0.1", 1, "rtmfp://127.0.0.1:1/app");
  ASSERT_EQ(loop.opened, 1);
  EXPECT_FALSE(rtmfp.isServerless());
  // open succeeds without a connection: it neither waits for the server nor posts a status.
  EXPECT_FALSE(rtmfp.isConnected());
  EXPECT_TRUE(host.statusList().empty());
}

TEST(RtmfpInterfaceTest, PostedRecordsRunOnePerPassOldestFirst) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  Gate gate;
  struct Step {
    std::mutex lock;
    std::vector<int> order;
  } step;
  rtmfp.postCallback([](void* g) { static_cast<Gate*>(g)->enterAndWait(); }, &gate);
  gate.waitEntered();
  // Both records wait while the loop is busy; then each runs in its own pass.
  struct Arg {
    Step* step;
    int value;
  } first{&step, 1}, second{&step, 2};
  auto record = [](void* a) {
    auto* arg = static_cast<Arg*>(a);
    std::lock_guard<std::mutex> hold(arg->step->lock);
    arg->step->order.push_back(arg->value);
  };
  rtmfp.postCallback(record, &first);
  rtmfp.postCallback(record, &second);
  gate.release();
  int ran = 0;
  // This synchronous call doubles as a fence: it queues behind both records, so once it returns
  // they have run and order can be compared.
  rtmfp.callOnLoopThread([](void* n) { ++*static_cast<int*>(n); }, &ran);
  EXPECT_EQ(ran, 1);
  std::lock_guard<std::mutex> hold(step.lock);
  EXPECT_EQ(step.order, (std::vector<int>{1, 2}));
}

TEST(RtmfpInterfaceTest, SynchronousCallsRunOnTheLoopThreadOnlyWhileOpen) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  int before = 0;
  EXPECT_FALSE(rtmfp.callOnLoopThread([](void* n) { ++*static_cast<int*>(n); }, &before));
  EXPECT_EQ(before, 0) << "a new interface runs no call";
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  std::thread::id where;
  // where needs no lock, because the call returns true only after the loop thread has written it.
  EXPECT_TRUE(rtmfp.callOnLoopThread([](void* w) { *static_cast<std::thread::id*>(w) = std::this_thread::get_id(); },
                                     &where));
  EXPECT_NE(where, std::this_thread::get_id());

  // A call made while closing returns at once without running: a record
  // queued ahead of the close holds the loop in the closing state.
  Gate first;
  Gate closing;
  struct Probe {
    RTMFPInterface* rtmfp;
    Gate* closing;
    // Stays -1 if the callback never runs; waitEntered on closing orders the loop's write before
    // the test's read.
    std::int32_t stateSeen = -1;
  } probe{&rtmfp, &closing};
  rtmfp.postCallback([](void* g) { static_cast<Gate*>(g)->enterAndWait(); }, &first);
  first.waitEntered();
  rtmfp.postCallback(
      [](void* p) {
        auto* probe = static_cast<Probe*>(p);
        probe->stateSeen = probe->rtmfp->state();
        probe->closing->enterAndWait();
      },
      &probe);
  // A timeout of 0 requests the close without waiting for it, which puts the close behind the
  // probe record.
  EXPECT_FALSE(rtmfp.closeAndWait(0)) << "the loop is busy";
  first.release();
  closing.waitEntered();
  EXPECT_EQ(probe.stateSeen, RTMFPInterface::kClosing);
  int ran = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rtmfp.callOnLoopThread([](void* n) { ++*static_cast<int*>(n); }, &ran));
  // The loop stays parked in closing until the release below, so a call that waited for it could
  // not return within this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(ran, 0);
  closing.release();
  loop.join();
  EXPECT_EQ(rtmfp.state(), RTMFPInterface::kClosed);
}

TEST(RtmfpInterfaceTest, WaitsEndWhenTheLoopCannotServeThem) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  Gate stuck;
  rtmfp.postCallback([](void* g) { static_cast<Gate*>(g)->enterAndWait(); }, &stuck);
  stuck.waitEntered();
  // A caller waits on the stuck loop; its results are preset.
  std::atomic<int> result{-7};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    int slot = -7;
    const bool ran = rtmfp.callOnLoopThread([](void* s) { *static_cast<int*>(s) = 1; }, &slot);
    // Encodes both outcomes in one number: a call that ran gives 100 + 1 = 101, a refused one
    // whose slot was still written gives 1, and an untouched refusal gives -7.
    result = ran ? 100 + slot : slot;
    returned = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rtmfp.closeAndWait(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  // Neither the close request nor its timeout frees a caller already waiting on the held loop.
  EXPECT_FALSE(returned.load());
  // Released, the loop closes before it reaches the call: the caller gets
  // its preset results back.
  stuck.release();
  caller.join();
  EXPECT_EQ(result.load(), -7);
  loop.join();
  EXPECT_EQ(rtmfp.state(), RTMFPInterface::kClosed);
}

// Once the loop stops taking work its last pass may still read the stream
// records: a release then leaves the record listed for the interface to
// free, and never frees it on the caller's thread.
TEST(RtmfpInterfaceTest, AStreamReleasedAfterTheCloseIsFreedByTheInterface) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  ASSERT_EQ(loop.opened, 1);
  // The addresses of these elements matter, not their values: each serves as the identity of one
  // producer.
  const int producers[RtmfpStream::kProducers] = {};
  const void* mine[RtmfpStream::kProducers] = {&producers[0], &producers[1], &producers[2], &producers[3],
                                               &producers[4]};
  RtmfpStream* stream = rtmfp.openStream(3, std::string(), mine);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(rtmfp.closeAndWait(5000));
  loop.join();
  rtmfp.releaseStream(stream);
  // Finding the stream through one of its five producers shows the record is still listed, which
  // is also why reading it below is valid.
  EXPECT_EQ(rtmfp.flows().streamOfProducer(&producers[2]), stream);
  EXPECT_TRUE(stream->released.load());
}

TEST(RtmfpInterfaceTest, NetworkChangesWithinTheCheckDelayPostOneCheck) {
  RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  LoopThread loop(rtmfp, "", 0, "rtmfp:");
  const auto start = std::chrono::steady_clock::now();
  rtmfp.onNetworkChange();
  EXPECT_TRUE(rtmfp.addressCheckPending());
  rtmfp.onNetworkChange();
  ASSERT_TRUE(host.waitFor([&] { return host.settled.load() >= 1; }, 8000));
  const auto settledAfter = std::chrono::steady_clock::now() - start;
  // start was taken before the first change, so this bound covers the full delay of about 5 s,
  // less 100 ms of slack.
  EXPECT_GE(settledAfter, std::chrono::milliseconds(4900));
  EXPECT_FALSE(rtmfp.addressCheckPending());
  // A check owed to the second change would fall due almost together with the first, so one quiet
  // second rules it out.
  EXPECT_FALSE(host.waitFor([&] { return host.settled.load() >= 2; }, 1000));
  rtmfp.onNetworkChange();
  ASSERT_TRUE(host.waitFor([&] { return host.settled.load() >= 2; }, 8000)) << "a later change checks again";
}

}  // namespace
