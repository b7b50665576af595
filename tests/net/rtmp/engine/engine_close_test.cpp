// Closing an engine while its threads work: a main thread that read the
// socket around a close, and the player's close paths with a send loop
// stuck in a write to a peer that reads nothing or a connect stuck in its
// name lookup. A scripted peer on loopback; no test servers needed.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/rtmp/connection/net_connection.h"
#include "net/rtmp/connection/rtmp_connection_set.h"
#include "net/rtmp/engine/net_connection_io.h"
#include "tests/gc/heap_test_support.h"
#include "tests/net/rtmp/engine/engine_test_support.h"
#include "tests/net/transport/socket/loopback_support.h"
#include "tests/support/wake_delay.h"

namespace {

using namespace rtmp_test;
using namespace std::chrono_literals;

// A peer that accepts one connection and sends what the test gives it,
// when it gives it; it reads nothing.
class ScriptedPeer {
 public:
  ScriptedPeer() {
    m_thread = std::thread([this] { m_fd.store(m_listener.accept()); });
  }
  ~ScriptedPeer() {
    ::shutdown(m_listener.socket.fd, SHUT_RDWR);
    m_thread.join();
    if (m_fd.load() >= 0) ::close(m_fd.load());
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }
  bool connected() { return waitFor([&] { return m_fd.load() >= 0; }, 10s); }
  bool send(const std::string& bytes) {
    return ::send(m_fd.load(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Bytes the connection holds for the peer unread.
  int unread() {
    int count = 0;
    return ::ioctl(m_fd.load(), FIONREAD, &count) == 0 ? count : -1;
  }

 private:
  net_test::LoopbackListener m_listener;
  std::atomic<int> m_fd{-1};
  std::thread m_thread;
};

// S0, S1 and S2 of a server.
std::string serverHandshake() {
  std::string bytes(1 + 2 * kRtmpHandshakeSize, '\0');
  bytes[0] = char(kRtmpVersion);
  return bytes;
}

// A peer bandwidth the pacer never holds the writer back at.
const std::string kWideBandwidth = std::string("\x02\0\0\0\0\0\x05\x06\0\0\0\0\x7f\xff\xff\xff\0", 17);

// The main thread claimed the socket to read it; the send loop's failed
// flush closed the engine and the receive thread, seeing the close, reset
// the reader in the middle of a chunk; then the socket reported the
// chunk's rest. The main thread's read must leave the reader alone.
TEST(EngineClose, AMainThreadReadAfterTheCloseNeverReachesTheResetReader) {
  vxgc_test::ScopedHeap heap;
  ScriptedPeer peer;
  RtmpConnectionSet set;
  auto* connection = new NetConnection(nullptr, &set);
  set.add(connection);
  NetConnectionIO* engine = connection->m_io;
  ASSERT_TRUE(engine->startConnectThread("127.0.0.1", peer.port(), TransportKind::kRtmp, {}));
  ASSERT_TRUE(peer.connected());
  // A 300-byte message on chunk stream 3: its header and 100 bytes of it.
  const std::string header = std::string("\x03\0\0\0\0\x01\x2c\x09\x01\0\0\0", 12);
  ASSERT_TRUE(peer.send(serverHandshake() + header + std::string(100, 'a')));
  // Whoever reads routes under the read lock; the receive thread steps
  // aside once the main thread claims the socket below, after its pass.
  ASSERT_TRUE(waitFor([&] { return engine->m_socket.plainDescriptor() >= 0; }, 10s));
  int fd = -1;
  ASSERT_TRUE(waitFor(
      [&] {
        fd = engine->beginMainRead();
        if (fd < 0) return false;
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0) return true;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) == 1) static_cast<void>(engine->readOnMainThread());
        engine->endMainRead();
        return false;
      },
      10s));
  std::thread sender([&] { engine->markClosed(); });
  sender.join();
  ASSERT_TRUE(waitFor([&] { return !engine->m_receiveThread.isRunning(); }, 10s));
  ASSERT_TRUE(peer.send(std::string(200, 'b')));
  pollfd entry{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 5000), 1);
  EXPECT_TRUE(engine->readOnMainThread()) << "the socket goes back";
  engine->endMainRead();
  EXPECT_EQ(engine->beginMainRead(), -1);
  EXPECT_FALSE(engine->m_reader.error());
  set.closeAll();
  EXPECT_TRUE(waitFor(
      [&] {
        set.serviceIO();
        return set.m_abandoned == nullptr;
      },
      10s));
}

// A name lookup that answers only when the test lets it (no address).
struct LookupGate {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool open = false;
  static inline int waiting = 0;
  static bool lookup(const char*, in_addr&) {
    std::unique_lock<std::mutex> hold(lock);
    ++waiting;
    changed.notify_all();
    changed.wait_for(hold, 30s, [] { return open; });
    --waiting;
    return false;
  }
  static void reset() {
    std::lock_guard<std::mutex> hold(lock);
    open = false;
  }
  static void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
  static bool entered() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, 10s, [] { return waiting > 0; });
  }
};

// Ends every engine the set holds, also those a bounded close left behind.
void endAll(RtmpConnectionSet& set) {
  set.closeAll();
  EXPECT_TRUE(waitFor(
      [&] {
        set.serviceIO();
        return set.m_abandoned == nullptr && set.m_dying == nullptr;
      },
      20s));
}

// Each way the player's thread closes or looks at a connection returns
// within the teardown bound while the send loop waits for room in a
// connection the peer never reads, or while the connect waits in a name
// lookup that never answers. The peer and the lookup are let go only
// after the call returned (or after 5 s, so that an engine that waits
// does not wait for ever).
// What the close paths may take beyond the machine's measured wake-up
// delay: with a stalled write, the bound asked of a teardown; with a
// lookup that never answers, the set's declared wait and a margin for the
// polls of its reap.
constexpr std::int64_t kStalledWriteBoundMs = 1000;
constexpr std::int64_t kReapMarginMs = 500;

TEST(EngineClose, ThePlayersClosePathsNeverWaitForAStalledWriteOrLookup) {
  vxgc_test::ScopedHeap heap;
  using Close = std::function<void(RtmpConnectionSet&, NetConnection*)>;
  const struct {
    const char* name;
    Close close;
  } paths[] = {
      {"closeAll", [](RtmpConnectionSet& set, NetConnection*) { set.closeAll(); }},
      {"script close", [](RtmpConnectionSet&, NetConnection* c) { c->m_io->closeTransport(1, false); }},
      {"destroy and reap",
       [](RtmpConnectionSet& set, NetConnection* c) {
         delete c;
         set.serviceIO();
       }},
      {"network change", [](RtmpConnectionSet&, NetConnection* c) { c->m_io->onNetworkChange(); }},
  };
  for (const bool lookup : {false, true}) {
    for (const auto& path : paths) {
      SCOPED_TRACE(std::string(path.name) + (lookup ? ", in the lookup" : ", in a write"));
      LookupGate::reset();
      auto peer = std::make_unique<ScriptedPeer>();
      RtmpConnectionSet set;
      auto* connection = new NetConnection(nullptr, &set);
      set.add(connection);
      NetConnectionIO* engine = connection->m_io;
      if (lookup) {
        engine->m_socket.setHostLookup(&LookupGate::lookup);
        ASSERT_TRUE(engine->startConnectThread("media.test", peer->port(), TransportKind::kRtmp, {}));
        ASSERT_TRUE(LookupGate::entered());
      } else {
        ASSERT_TRUE(engine->startConnectThread("127.0.0.1", peer->port(), TransportKind::kRtmp, {}));
        ASSERT_TRUE(peer->connected());
        ASSERT_TRUE(peer->send(serverHandshake() + kWideBandwidth));
        ASSERT_TRUE(waitFor([&] { return engine->m_receiveThread.isRunning(); }, 10s));
        // Far more than the kernel's buffers on both ends hold; the peer's
        // side fills and stays full.
        const std::string big(512 * 1024, '\0');
        for (int i = 0; i < 64; ++i)
          connection->m_controlStream.send(18, reinterpret_cast<const std::uint8_t*>(big.data()),
                                           std::uint32_t(big.size()), 0);
        int last = -1;
        ASSERT_TRUE(waitFor(
            [&] {
              const int now = peer->unread();
              const bool still = now > 0 && now == last;
              last = now;
              std::this_thread::sleep_for(100ms);
              return still;
            },
            10s));
      }
      std::atomic<bool> returned{false};
      std::thread release([&] {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!returned.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        LookupGate::release();
        peer.reset();
      });
      time_bounds::WakeDelayProbe probe;
      const auto start = std::chrono::steady_clock::now();
      path.close(set, connection);
      const auto took = std::chrono::steady_clock::now() - start;
      const auto loaded = probe.stop();
      returned.store(true);
      release.join();
      // Waiting for the stalled write or lookup would take until their
      // release, 5 s on. A stalled write ends at once; an engine whose
      // connect stays in its lookup is waited for up to the declared
      // bound, and its reap's polls may overrun it by a few milliseconds.
      // What a loaded machine adds is measured beside the close.
      const auto bound =
          std::chrono::milliseconds(lookup ? RtmpConnectionSet::kTeardownBoundMs + kReapMarginMs : kStalledWriteBoundMs);
      EXPECT_LT(took, bound + loaded) << "the machine's wake-up delay: " << loaded.count() << " ms";
      endAll(set);
    }
  }
}

}  // namespace
