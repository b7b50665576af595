// bench_rtmfp_host: the RTMFP connection host's loop: datagrams pumped through its select
// loop into an instance that drops them, against the same poll and
// recvfrom loop written bare (the peer); and 1 MB of stream messages from
// a connection to a server endpoint of the core on loopback (our own
// baseline).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmfp/app/rtmp_metadata.h"
#include "net/rtmfp/core/recv_flow.h"
#include "net/rtmfp/core/send_flow.h"
#include "net/rtmfp/crypto/basic_crypto_adapter.h"
#include "tests/net/rtmfp/core/udp_host.h"
#include "tests/net/rtmfp/player/rtmfp_test_host.h"

namespace rtmfp_host_bench {

// A batch carries 256 * 64 = 16,384 payload bytes. Both pumps report kBatch items per iteration,
// so their rates stay comparable only while they share these constants.
constexpr int kBatch = 256;
constexpr int kDatagram = 64;

// Takes the port in host order and converts it. Port 0 is meant for bind, where it lets the kernel
// choose a free port.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void sendBatch(int fd, const sockaddr_in& to) {
  std::uint8_t datagram[kDatagram] = {0x5a};
  for (int i = 0; i < kBatch; ++i)
    sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Ours: the loop drains the socket before it serves the synchronous call
// (the socket ranks above calls), so the call returns once the batch is in.
void pumpOurs(benchmark::State& state) {
  // Declared before rtmfp and the loop because attach hands out its address: locals are destroyed
  // in reverse, so the loop ends first and the host goes last.
  rtmfp_test::RecordingHost host;
  RTMFPInterface rtmfp;
  rtmfp.attach(&host);
  rtmfp_test::LoopThread loop(rtmfp, "", 0, "rtmfp:");
  const sockaddr_in to = loopback(rtmfp.localPort());
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  for (auto _ : state) {
    sendBatch(fd, to);
    // The empty function serves only as a barrier. Its round trip is part of the timing, just as
    // the pipe byte is in pumpPosix.
    rtmfp.callOnLoopThread([](void*) {}, nullptr);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The peer: the same loop bare: poll on the socket and a wake-up pipe, the
// socket first, one recvfrom per readiness.
void pumpPosix(benchmark::State& state) {
  const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = loopback(0);
  bind(socketFd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  // Leaves room for a batch to queue up while the loop thread is still behind the sender.
  int size = 262144;
  setsockopt(socketFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in to{};
  socklen_t n = sizeof to;
  getsockname(socketFd, reinterpret_cast<sockaddr*>(&to), &n);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  // Guards served, which the loop thread raises and the benchmark thread waits on. asked needs no
  // lock, since only the benchmark thread touches it.
  std::mutex lock;
  std::condition_variable done;
  std::uint64_t served = 0;
  std::atomic<bool> quit{false};
  // The thread uses this function's locals by reference, so it must be joined before they go out
  // of scope.
  std::thread loop([&] {
    std::uint8_t buffer[5000];
    while (!quit.load()) {
      pollfd fds[2] = {{socketFd, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
      if (poll(fds, 2, 1000) <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        recvfrom(socketFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Going back to poll keeps the socket ahead of the pipe: the wake-up byte is read only
        // when no datagram is waiting. A fully queued batch thus takes 256 turns for datagrams and
        // one more for the byte.
        continue;
      }
      char byte = 0;
      if (read(pipeFds[0], &byte, 1) == 1) {
        std::lock_guard<std::mutex> hold(lock);
        ++served;
        done.notify_all();
      }
    }
  });
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  std::uint64_t asked = 0;
  for (auto _ : state) {
    sendBatch(fd, to);
    const char byte = 1;
    if (write(pipeFds[1], &byte, 1) != 1) break;
    ++asked;
    std::unique_lock<std::mutex> hold(lock);
    // The predicate covers a notification that comes before the wait begins. Each iteration writes
    // one byte, so the third one waits for served to reach 3.
    done.wait(hold, [&] { return served == asked; });
  }
  // Set before the wake-up byte is written. In the other order the loop could consume the byte,
  // still see quit as false and sleep in poll for up to its full second.
  quit = true;
  const char byte = 0;
  // A failed write only delays the end: the poll timeout brings the loop back to its quit test.
  if (write(pipeFds[1], &byte, 1) != 1) quit = true;
  loop.join();
  close(fd);
  close(socketFd);
  close(pipeFds[0]);
  close(pipeFds[1]);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_UdpPump(benchmark::State& state, bool ours) {
  if (ours) pumpOurs(state);
  else pumpPosix(state);
}

// A server endpoint that counts the bytes it receives.
class CountingServer : public RTMFP::IAPIAdapter {
 public:
  // 1 << 22 is 4,194,304, four times the 1,048,576 body bytes sent in one iteration.
  void onRecvFlow(RTMFP::RecvFlow* flow) override { flow->accept(1 << 22, nullptr, RTMFP::RecvFlow::kInOrder); }
  void onMessage(RTMFP::RecvFlow*, void*, const std::uint8_t*, std::uint32_t length, std::uint64_t,
                 std::uint32_t) override {
    // The total changes under the same lock the benchmark's wait holds while testing it, so no
    // arrival can slip between that test and the sleep.
    std::lock_guard<std::mutex> hold(lock);
    bytes += length;
    arrived.notify_all();
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::uint64_t bytes = 0;
};

void BM_RtmfpMessages(benchmark::State& state) {
  constexpr std::uint32_t kMessage = 4096;
  constexpr int kMessages = 256;  // 1 MB
  CountingServer api;
  RTMFP::BasicCryptoAdapter crypto(true, nullptr, nullptr);
  RTMFP::RTMPMetadataAdapter metadata(true);
  rtmfp_test::UdpHost server(&api, &crypto, &metadata);
  server.start();
  const int port = ntohs(server.address().sin_port);
  rtmfp_test::RecordingHost host;
  // Set by the benchmark and counted down by the pump. The next iteration sets it only after all
  // earlier messages have arrived, so the two do not compete over a remaining count.
  std::atomic<int> toSend{0};
  RTMFPInterface rtmfp;
  std::vector<std::uint8_t> body(kMessage, 0x11);
  // Must be in place before the loop thread starts. Each call takes one message off the count and
  // returns true; false means that nothing was left to send.
  host.pump = [&] {
    if (toSend.load() == 0) return false;
    --toSend;
    VLMessage* message = VLMessage::create(kMessage);
    message->setType(9);
    message->setStreamId(1);
    if (message->append(body.data(), kMessage)) rtmfp.flows().sendMessage(*message, nullptr);
    VLMessage::deleteMessage(message);
    return true;
  };
  rtmfp.attach(&host);
  const std::string uri = "rtmfp://127.0.0.1:" + std::to_string(port) + "/app";
  rtmfp_test::LoopThread loop(rtmfp, "127.0.0.1", port, uri.c_str());
  while (host.ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A running total, because the server's byte count is not reset between iterations.
  std::uint64_t expected = 0;
  for (auto _ : state) {
    toSend = kMessages;
    // Each message arrives five bytes longer than its body: 256 * 4,101 = 1,049,856 bytes per
    // iteration, so the second iteration waits for 2,099,712.
    expected += std::uint64_t(kMessages) * (kMessage + 5);
    // Comes after toSend is set; a pump woken earlier could find zero and report nothing to send.
    rtmfp.wakeSender();
    std::unique_lock<std::mutex> hold(api.lock);
    if (!api.arrived.wait_for(hold, std::chrono::seconds(30), [&] { return api.bytes >= expected; })) {
      state.SkipWithError("the messages did not arrive");
      break;
    }
  }
  // Counts body bytes only, without the five extra bytes per message that the wait includes.
  state.SetBytesProcessed(state.iterations() * std::int64_t(kMessages) * kMessage);
}

}  // namespace rtmfp_host_bench

using rtmfp_host_bench::BM_RtmfpMessages;
using rtmfp_host_bench::BM_UdpPump;

// Real time is used because much of the work runs on other threads, which the benchmark thread's
// CPU time would leave out.
BENCHMARK_CAPTURE(BM_UdpPump, ours, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_UdpPump, posix, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RtmfpMessages)->Name("BM_RtmfpMessages/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
