// Delivery of results from a worker thread to the main thread: our
// asynchronous operations (a message list under the critical section, a
// wake-up of the sleeping run loop when a post finds the queue empty and no
// pump running, the pump) against the common mutex + deque + condition
// variable queue (a notify per message). Each iteration the worker posts a
// batch of heap-allocated messages and the main thread handles all of them;
// both main threads sleep while nothing is queued, and both sides allocate,
// call and free each message alike, so the difference is the queue and the
// wake-ups.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include <sys/resource.h>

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

// Context switches and processor time of the whole process (both threads):
// on a loaded machine the wall time mostly measures the share of the core
// the two threads get, these what they do with it.
struct ProcessUsage {
  long switches;
  double cpuNs;
};

ProcessUsage processUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ns = [](const timeval& time) { return double(time.tv_sec) * 1e9 + double(time.tv_usec) * 1e3; };
  return {usage.ru_nvcsw + usage.ru_nivcsw, ns(usage.ru_utime) + ns(usage.ru_stime)};
}

// Reports the items, and the context switches and processor time per
// message of the timed loop.
void reportPerMessage(benchmark::State& state, const ProcessUsage& before) {
  const double messages = double(state.iterations()) * kBatch;
  const ProcessUsage after = processUsage();
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["switches_per_message"] = double(after.switches - before.switches) / messages;
  state.counters["process_cpu_ns_per_message"] = (after.cpuNs - before.cpuNs) / messages;
}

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
    const ProcessUsage usage = processUsage();
    for (auto _ : state) {
      operation.handled = 0;
      worker.release();
      while (operation.handled < kBatch) mainLoop.runOnce(1000);
    }
    reportPerMessage(state, usage);
  }
  Vxgc::GCHeap::destroyInstance();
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
  const ProcessUsage usage = processUsage();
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
  reportPerMessage(state, usage);
}

const bool kPostRegistered = [] {
  benchmark::RegisterBenchmark("BM_Post/ours", BM_PostOurs)->UseRealTime();
  benchmark::RegisterBenchmark("BM_Post/mutex_deque", BM_PostMutexDeque)->UseRealTime();
  return true;
}();

}  // namespace
