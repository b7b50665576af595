// Delivery of results from a worker thread to the main thread: our
// asynchronous operations (a message list under the critical section, one
// eventfd wake-up of the run loop per drained queue, the pump) against the
// common mutex + deque + condition variable queue (a notify per message).
// Each iteration the worker posts a batch of heap-allocated messages and the
// main thread handles all of them; both sides allocate, call and free each
// message alike, so the difference is the queue and the wake-ups.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "gc/gc_heap.h"
#include "platform/host/async_manager.h"
#include "platform/host/run_loop.h"

namespace {

constexpr int kBatch = 1000;

struct CountingOperation;

struct CountMessage : NetworkASyncMessage<CountMessage, CountingOperation> {};

struct CountingOperation : NetworkASync {
  using NetworkASync::NetworkASync;
  void processMessage(CountMessage&) { ++handled; }
  ASyncStream* getStream() override { return nullptr; }
  ASyncCancelTarget* getTarget() override { return nullptr; }
  int handled = 0;
};

// A worker that posts one batch each time it is released, until stopped.
class BatchWorker {
 public:
  template <typename Post>
  explicit BatchWorker(Post post)
      : thread([this, post] {
          for (;;) {
            go.acquire();
            if (stopping.load()) return;
            for (int i = 0; i < kBatch; ++i) post();
          }
        }) {}
  ~BatchWorker() {
    stopping.store(true);
    go.release();
    thread.join();
  }
  void release() { go.release(); }

 private:
  std::binary_semaphore go{0};
  std::atomic<bool> stopping{false};
  std::thread thread;
};

void BM_PostOurs(benchmark::State& state) {
  Vxgc::GCHeapConfig config;
  Vxgc::GCHeap::defaultConfig(config);
  Vxgc::GCHeap::init(config);
  {
    RunLoop mainLoop;
    ASyncManager manager(&mainLoop);
    CountingOperation operation(manager, nullptr);
    operation.m_managed = false;
    BatchWorker worker([&] { operation.postMessage(new CountMessage); });
    for (auto _ : state) {
      operation.handled = 0;
      worker.release();
      while (operation.handled < kBatch) mainLoop.runOnce(1000);
    }
  }
  Vxgc::GCHeap::destroyInstance();
  state.SetItemsProcessed(state.iterations() * kBatch);
}

struct PeerMessage {
  virtual ~PeerMessage() = default;
  virtual void process(int& handled) { ++handled; }
};

void BM_PostMutexDeque(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable available;
  std::deque<PeerMessage*> queue;
  BatchWorker worker([&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      queue.push_back(new PeerMessage);
    }
    available.notify_one();
  });
  for (auto _ : state) {
    int handled = 0;
    worker.release();
    while (handled < kBatch) {
      PeerMessage* message;
      {
        std::unique_lock<std::mutex> guard(lock);
        available.wait(guard, [&] { return !queue.empty(); });
        message = queue.front();
        queue.pop_front();
      }
      message->process(handled);
      delete message;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

const bool kPostRegistered = [] {
  benchmark::RegisterBenchmark("BM_Post/ours", BM_PostOurs)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Post/mutex_deque", BM_PostMutexDeque)->UseRealTime();
  return true;
}();

}  // namespace
