// tests/net/rtmfp/player/rtmfp_test_host.h: a connection host that records
// what an RTMFP interface tells it, and a loop thread that opens and runs
// the interface the way the connection's worker thread does.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmfp/player/rtmfp_interface.h"

namespace rtmfp_test {

// Splits a test across two threads: LoopThread opens and runs the interface on a worker,
// RecordingHost collects the callbacks it makes, and Gate holds the worker inside a callback while
// the test thread acts. Construct the host first, attach it, and then create the LoopThread;
// destruction in reverse order closes and joins the loop while the host still exists.
struct Received {
  std::uint8_t type;
  std::uint32_t timestamp;
  std::uint32_t streamId;
  std::vector<std::uint8_t> body;
  // The stream record the interface named; null: the connection's.
  RtmfpStream* stream = nullptr;
};

class RecordingHost : public RtmfpConnectionHost {
 public:
  // Does not signal changed, so wait for a status with waitUntil and statusList; calling
  // statusList inside waitFor would lock the same mutex twice.
  void postStatus(const char* code, const char*) override {
    std::lock_guard<std::mutex> hold(lock);
    statuses.emplace_back(code);
  }
  bool pumpOutgoing() override { return pump ? pump() : false; }
  void deliverIncoming(VLMessage* message, RTMFP::RecvFlow*, RtmfpStream* stream) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      // The body is copied here because this method owns the message and deletes it below.
      received.push_back({message->type(), message->timestamp(), message->streamId(),
                          std::vector<std::uint8_t>(message->data(), message->data() + message->length()), stream});
    }
    VLMessage::deleteMessage(message);
    changed.notify_all();
  }
  void onPeerToPeerReady() override { ++ready; }
  void onNetworkChangeSettled() override {
    ++settled;
    changed.notify_all();
  }
  std::string turnServerName() override { return turnName; }
  std::int32_t turnServerPort() override { return turnPort; }

  std::vector<std::string> statusList() {
    std::lock_guard<std::mutex> hold(lock);
    return statuses;
  }
  // Polls done every 10 ms for up to ms milliseconds.
  template <typename Predicate>
  static bool waitUntil(Predicate done, int ms) {
    // Counts sleeps, not elapsed time: with ms = 25 it sleeps at 0, 10 and 20, then tests done
    // once more.
    for (int waited = 0; waited < ms && !done(); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }
  template <typename Predicate>
  bool waitFor(Predicate done, int ms = 5000) {
    std::unique_lock<std::mutex> hold(lock);
    // done runs with lock held, so it may read statuses and received directly.
    return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return done(); });
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> statuses;
  std::vector<Received> received;
  std::function<bool()> pump;
  std::atomic<int> ready{0};
  std::atomic<int> settled{0};
  std::string turnName;
  std::int32_t turnPort = 3478;
};

// Opens the interface on its own thread, then runs its loop there.
class LoopThread {
 public:
  LoopThread(RTMFPInterface& rtmfp, const char* host, std::int32_t port, const char* uri) : rtmfp_(rtmfp) {
    // Started in the body, not the initializer list, so lock_ and openDone_, declared after
    // thread_, already exist when the worker uses them.
    thread_ = std::thread([this, host = std::string(host), port, uri = std::string(uri)] {
      const bool ok = rtmfp_.open(host.c_str(), port, uri.c_str());
      secondOpen = rtmfp_.open(host.c_str(), port, uri.c_str());
      {
        std::lock_guard<std::mutex> hold(lock_);
        opened = ok ? 1 : -1;
      }
      openDone_.notify_all();
      // After a failed open the loop is not run and result stays 99.
      if (ok) result = rtmfp_.run();
    });
    std::unique_lock<std::mutex> hold(lock_);
    openDone_.wait(hold, [&] { return opened != 0; });
  }
  ~LoopThread() {
    rtmfp_.closeAndWait(5000);
    if (thread_.joinable()) thread_.join();
  }
  // Requests no close itself: without one from elsewhere this blocks as long as run does.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  // 0 while open is pending, then 1 for success or -1 for failure; written under lock_.
  int opened = 0;
  bool secondOpen = false;
  std::atomic<std::int32_t> result{99};

 private:
  RTMFPInterface& rtmfp_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable openDone_;
};

// A latch a loop callback can block on.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void enterAndWait() {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    cv.notify_all();
    // The gate stays open once released, so a callback arriving later passes straight through.
    cv.wait(hold, [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> hold(lock);
    cv.wait(hold, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    cv.notify_all();
  }
};

}  // namespace rtmfp_test
